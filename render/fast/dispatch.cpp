// The row functions a frame runs on: the C twins everywhere; on x86 and WebAssembly SIMD the SSE2
// rows, which every shipped x86 build and the web build have, and on x86 the SSSE3, AVX2 and
// AVX-512 rows where the CPU says it has them.
#include "render/fast/rows.h"

namespace foldfx::fastrow {

const RowFunctions& PlainRowFunctions() {
  static const RowFunctions functions{RampRowMul_C,       AverageRows_C,      AverageRowsWide_C,
                                      SelectPixelPairs_C, SelectPixelBoxes_C, PairColumns_C,
                                      PairBlocks_C,       AverageGroups_C,    GatherValues_C};
  return functions;
}

const RowFunctions& BaselineRowFunctions() {
#if defined(FOLDFX_HAVE_SSE2)
  // SSE2 is the baseline of every build we ship (x86-64, i686 built with -msse2, and the web
  // build on WebAssembly SIMD).
  static const RowFunctions sse2{RampRowMul_SSE2,
                                 AverageRows_SSE2,
                                 AverageRowsWide_SSE2,
                                 SelectPixelPairs_SSE2,
                                 SelectPixelBoxes_SSE2,
                                 nullptr,
                                 nullptr,
                                 AverageGroups_C,
                                 GatherValues_C};
  return sse2;
#else
  return PlainRowFunctions();
#endif
}

namespace {

enum class Isa { Ssse3, Avx2, Avx512 };

// The CPU model is read on first use rather than trusted to a constructor: in a DLL the order of
// the runtime's constructors is not ours to rely on.
[[maybe_unused]] bool CpuHas(Isa isa) {
#if defined(FOLDFX_HAVE_SSSE3)
  __builtin_cpu_init();
  switch (isa) {
    case Isa::Ssse3: return __builtin_cpu_supports("ssse3") != 0;
    case Isa::Avx2: return __builtin_cpu_supports("avx2") != 0;
    case Isa::Avx512:
      return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
             __builtin_cpu_supports("avx512vbmi") != 0;
  }
#endif
  (void)isa;
  return false;
}

}  // namespace

const RowFunctions& Avx2RowFunctions() {
#if defined(FOLDFX_HAVE_AVX2)
  // The wide sums (counts above 257, a few lines next to the hinge) stay on SSE2.
  static const RowFunctions avx2{RampRowMul_AVX2,
                                 AverageRows_AVX2,
                                 AverageRowsWide_SSE2,
                                 SelectPixelPairs_AVX2,
                                 SelectPixelBoxes_AVX2,
                                 PairColumns_AVX2,
                                 nullptr,
                                 AverageGroups_C,
                                 GatherValues_C};
  static const bool hasAvx2 = CpuHas(Isa::Avx2);
  if (hasAvx2) return avx2;
#endif
#if defined(FOLDFX_HAVE_SSSE3)
  static const RowFunctions ssse3{RampRowMul_SSE2,
                                  AverageRows_SSE2,
                                  AverageRowsWide_SSE2,
                                  SelectPixelPairs_SSE2,
                                  SelectPixelBoxes_SSE2,
                                  PairColumns_SSSE3,
                                  nullptr,
                                  AverageGroups_C,
                                  GatherValues_C};
  static const bool hasSsse3 = CpuHas(Isa::Ssse3);
  if (hasSsse3) return ssse3;
#endif
  return BaselineRowFunctions();
}

const RowFunctions& BestRowFunctions() {
#if defined(FOLDFX_HAVE_AVX512)
  static const RowFunctions avx512{
      RampRowMul_AVX512,     AverageRows_AVX512,      AverageRowsWide_SSE2,
      SelectPixelPairs_AVX2, SelectPixelBoxes_AVX512, PairColumns_AVX2,
      PairBlocks_AVX512,     AverageGroups_AVX512,    GatherValues_AVX512};
  static const bool hasAvx512 = CpuHas(Isa::Avx512);
  if (hasAvx512) return avx512;
#endif
  return Avx2RowFunctions();
}

}  // namespace foldfx::fastrow
