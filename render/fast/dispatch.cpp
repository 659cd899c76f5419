// The row functions a frame runs on: one chain that starts from the C twins and upgrades set by
// set (SSE2, SSSE3, AVX2, AVX-512) while the build has the next set and the CPU runs it. Each set
// replaces only the functions it does better; the rest it inherits from the set below.
#include "render/fast/rows.h"

namespace foldfx::fastrow {

namespace {

// The CPU model is read on first use rather than trusted to a constructor: in a DLL the order of
// the runtime's constructors is not ours to rely on.
bool CpuRuns(RowIsa isa) {
  if (isa == RowIsa::C) return true;
#if defined(FOLDFX_HAVE_SSE2)
  // The baseline of every build that has these rows (x86-64, i686 built with -msse2, and the web
  // build on WebAssembly SIMD).
  if (isa == RowIsa::Sse2) return true;
#endif
#if defined(FOLDFX_HAVE_SSSE3)
  __builtin_cpu_init();
  if (isa == RowIsa::Ssse3) return __builtin_cpu_supports("ssse3") != 0;
  if (isa == RowIsa::Avx2) return __builtin_cpu_supports("avx2") != 0;
  if (isa == RowIsa::Avx512) {
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("avx512vbmi") != 0;
  }
#endif
  return false;
}

// Replaces in f what `isa` does better than the sets below it.
void Upgrade(RowFunctions& f, RowIsa isa) {
  switch (isa) {
    case RowIsa::C: return;
    case RowIsa::Sse2:
#if defined(FOLDFX_HAVE_SSE2)
      f.rampRowMul = RampRowMul_SSE2;
      f.averageRows = AverageRows_SSE2;
      f.averageRowsWide = AverageRowsWide_SSE2;
      f.selectPixelPairs = SelectPixelPairs_SSE2;
      f.selectPixelBoxes = SelectPixelBoxes_SSE2;
      // Without a byte shuffle, the column pairs are faster selected and gathered.
      f.pairColumns = nullptr;
      f.pairBlocks = nullptr;
#endif
      return;
    case RowIsa::Ssse3:
#if defined(FOLDFX_HAVE_SSSE3)
      f.pairColumns = PairColumns_SSSE3;
#endif
      return;
    case RowIsa::Avx2:
#if defined(FOLDFX_HAVE_AVX2)
      f.rampRowMul = RampRowMul_AVX2;
      f.averageRows = AverageRows_AVX2;
      f.selectPixelPairs = SelectPixelPairs_AVX2;
      f.selectPixelBoxes = SelectPixelBoxes_AVX2;
      f.pairColumns = PairColumns_AVX2;
      f.averageGroups = AverageGroups_AVX2;
      f.gatherValues = GatherValues_AVX2;
#endif
      return;
    case RowIsa::Avx512:
#if defined(FOLDFX_HAVE_AVX512)
      f.rampRowMul = RampRowMul_AVX512;
      f.averageRows = AverageRows_AVX512;
      f.selectPixelPairs = SelectPixelPairs_AVX512;
      f.selectPixelBoxes = SelectPixelBoxes_AVX512;
      f.pairBlocks = PairBlocks_AVX512;
      f.averageGroups = AverageGroups_AVX512;
      f.gatherValues = GatherValues_AVX512;
#endif
      return;
  }
}

struct Chain {
  RowFunctions upTo[kRowIsaCount];
};

Chain MakeChain() {
  Chain chain{};
  RowFunctions f{RampRowMul_C,       AverageRows_C,      AverageRowsWide_C,
                 SelectPixelPairs_C, SelectPixelBoxes_C, PairColumns_C,
                 PairBlocks_C,       AverageGroups_C,    GatherValues_C};
  bool runs = true;
  for (int32_t i = 0; i < kRowIsaCount; ++i) {
    const auto isa = static_cast<RowIsa>(i);
    runs = runs && CpuRuns(isa);
    if (runs) Upgrade(f, isa);
    chain.upTo[i] = f;
  }
  return chain;
}

}  // namespace

const char* RowIsaName(RowIsa isa) {
  switch (isa) {
    case RowIsa::C: return "C";
    case RowIsa::Sse2: return "SSE2";
    case RowIsa::Ssse3: return "SSSE3";
    case RowIsa::Avx2: return "AVX2";
    case RowIsa::Avx512: return "AVX-512";
  }
  return "?";
}

bool RowIsaRuns(RowIsa isa) {
  static const bool runs[kRowIsaCount] = {CpuRuns(RowIsa::C), CpuRuns(RowIsa::Sse2),
                                          CpuRuns(RowIsa::Ssse3), CpuRuns(RowIsa::Avx2),
                                          CpuRuns(RowIsa::Avx512)};
  return runs[static_cast<int32_t>(isa)];
}

const RowFunctions& RowFunctionsUpTo(RowIsa top) {
  static const Chain chain = MakeChain();
  return chain.upTo[static_cast<int32_t>(top)];
}

}  // namespace foldfx::fastrow
