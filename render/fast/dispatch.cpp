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

// What each set does better than the sets below it; null fields keep the function from below.
constexpr RowFunctions kC{
    RampRowMul_C,   AverageRows_C,       AverageRowsWide_C, SelectPixelPairs_C, SelectPixelBoxes_C,
    PairColumns_C,  PairBlocks_C,        PairLanes_C,       PairSums_C,         AverageGroups_C,
    GatherValues_C, SelectPixelBoxes4_C, AverageGroups4_C,  GatherValues4_C,    PairWords4_C};
#if defined(FOLDFX_HAVE_SSE2)
constexpr RowFunctions kSse2{.rampRowMul = RampRowMul_SSE2,
                             .averageRows = AverageRows_SSE2,
                             .averageRowsWide = AverageRowsWide_SSE2,
                             .selectPixelPairs = SelectPixelPairs_SSE2,
                             .selectPixelBoxes = SelectPixelBoxes_SSE2,
                             .selectPixelBoxes4 = SelectPixelBoxes4_SSE2,
                             .gatherValues4 = GatherValues4_SSE2,
                             .pairWords4 = PairWords4_SSE2};
#endif
#if defined(FOLDFX_HAVE_SSSE3)
constexpr RowFunctions kSsse3{
    .pairColumns = PairColumns_SSSE3, .pairLanes = PairLanes_SSSE3, .pairSums = PairSums_SSSE3};
constexpr RowFunctions kAvx2{.rampRowMul = RampRowMul_AVX2,
                             .averageRows = AverageRows_AVX2,
                             .selectPixelPairs = SelectPixelPairs_AVX2,
                             .selectPixelBoxes = SelectPixelBoxes_AVX2,
                             .pairColumns = PairColumns_AVX2,
                             .pairLanes = PairLanes_AVX2,
                             .pairSums = PairSums_AVX2,
                             .averageGroups = AverageGroups_AVX2,
                             .gatherValues = GatherValues_AVX2,
                             .selectPixelBoxes4 = SelectPixelBoxes4_AVX2,
                             .gatherValues4 = GatherValues4_AVX2,
                             .pairWords4 = PairWords4_AVX2};
constexpr RowFunctions kAvx512{.rampRowMul = RampRowMul_AVX512,
                               .averageRows = AverageRows_AVX512,
                               .selectPixelPairs = SelectPixelPairs_AVX512,
                               .selectPixelBoxes = SelectPixelBoxes_AVX512,
                               .pairBlocks = PairBlocks_AVX512,
                               .averageGroups = AverageGroups_AVX512,
                               .gatherValues = GatherValues_AVX512,
                               .selectPixelBoxes4 = SelectPixelBoxes4_AVX512,
                               .averageGroups4 = AverageGroups4_AVX512,
                               .gatherValues4 = GatherValues4_AVX512,
                               .pairWords4 = PairWords4_AVX512};
#endif

template <class F>
void Keep(F& field, F better) {
  if (better != nullptr) field = better;
}

void Upgrade(RowFunctions& f, const RowFunctions& u) {
  Keep(f.rampRowMul, u.rampRowMul);
  Keep(f.averageRows, u.averageRows);
  Keep(f.averageRowsWide, u.averageRowsWide);
  Keep(f.selectPixelPairs, u.selectPixelPairs);
  Keep(f.selectPixelBoxes, u.selectPixelBoxes);
  Keep(f.pairColumns, u.pairColumns);
  Keep(f.pairBlocks, u.pairBlocks);
  Keep(f.pairLanes, u.pairLanes);
  Keep(f.pairSums, u.pairSums);
  Keep(f.averageGroups, u.averageGroups);
  Keep(f.gatherValues, u.gatherValues);
  Keep(f.selectPixelBoxes4, u.selectPixelBoxes4);
  Keep(f.averageGroups4, u.averageGroups4);
  Keep(f.gatherValues4, u.gatherValues4);
  Keep(f.pairWords4, u.pairWords4);
}

void Upgrade(RowFunctions& f, RowIsa isa) {
  switch (isa) {
    case RowIsa::C: return;
    case RowIsa::Sse2:
#if defined(FOLDFX_HAVE_SSE2)
      Upgrade(f, kSse2);
      // Without a byte shuffle, the column pairs are faster selected and gathered.
      f.pairColumns = nullptr;
      f.pairBlocks = nullptr;
      f.pairLanes = nullptr;
      f.pairSums = nullptr;
#endif
      return;
    case RowIsa::Ssse3:
    case RowIsa::Avx2:
    case RowIsa::Avx512:
#if defined(FOLDFX_HAVE_SSSE3)
      Upgrade(f, isa == RowIsa::Ssse3 ? kSsse3 : isa == RowIsa::Avx2 ? kAvx2 : kAvx512);
#endif
      return;
  }
}

struct Chain {
  RowFunctions upTo[kRowIsaCount];
};

Chain MakeChain() {
  Chain chain{};
  RowFunctions f = kC;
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
