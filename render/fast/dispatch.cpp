// The row functions a frame runs on: the C twins everywhere; on x86 and WebAssembly SIMD the SSE2
// rows, which every shipped x86 build and the web build have, and on x86 the SSSE3 and AVX2 rows
// where the CPU says it has them.
#include "render/fast/rows.h"

namespace foldfx::fastrow {

const RowFunctions& PlainRowFunctions() {
  static const RowFunctions functions{RampRowMul_C,       AverageRows_C,      AverageRowsWide_C,
                                      SelectPixelPairs_C, SelectPixelBoxes_C, PairColumns_C};
  return functions;
}

const RowFunctions& BaselineRowFunctions() {
#if defined(FOLDFX_HAVE_SSE2)
  // SSE2 is the baseline of every build we ship (x86-64, i686 built with -msse2, and the web
  // build on WebAssembly SIMD).
  static const RowFunctions sse2{RampRowMul_SSE2,       AverageRows_SSE2,      AverageRowsWide_SSE2,
                                 SelectPixelPairs_SSE2, SelectPixelBoxes_SSE2, nullptr};
  return sse2;
#else
  return PlainRowFunctions();
#endif
}

const RowFunctions& BestRowFunctions() {
#if defined(FOLDFX_HAVE_AVX2)
  // The wide sums (counts above 257, a few lines next to the hinge) stay on SSE2.
  static const RowFunctions avx2{RampRowMul_AVX2,       AverageRows_AVX2,      AverageRowsWide_SSE2,
                                 SelectPixelPairs_AVX2, SelectPixelBoxes_AVX2, PairColumns_AVX2};
  // The CPU model is read here rather than trusted to a constructor: in a DLL the order of the
  // runtime's constructors is not ours to rely on.
  static const bool hasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  if (hasAvx2) return avx2;
#endif
#if defined(FOLDFX_HAVE_SSSE3)
  static const RowFunctions ssse3{RampRowMul_SSE2,       AverageRows_SSE2,
                                  AverageRowsWide_SSE2,  SelectPixelPairs_SSE2,
                                  SelectPixelBoxes_SSE2, PairColumns_SSSE3};
  static const bool hasSsse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  if (hasSsse3) return ssse3;
#endif
  return BaselineRowFunctions();
}

}  // namespace foldfx::fastrow
