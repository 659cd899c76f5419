// The fast path's arithmetic pieces: ramp plans against the ramp formula for every value, the
// row divisor against division for every sum it can meet, and each SIMD row function against its
// C twin at every width 1..70 from unaligned pointers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "render/fast/rows.h"
#include "support/guarded_buffer.h"

namespace foldfx::fastrow {
namespace {

using test::GuardedBuffer;
// 32-bit results on every platform (mt19937's result_type is unsigned long).
using Rng = std::mersenne_twister_engine<uint32_t, 32, 624, 397, 31, 0x9908b0df, 11, 0xffffffff, 7,
                                         0x9d2c5680, 15, 0xefc60000, 18, 1812433253>;

struct Fraction {
  int64_t num;
  int64_t den;
};

// Small and long durations, the ends of a ramp, and fractions whose products need 64 bits.
std::vector<Fraction> Fractions() {
  std::vector<Fraction> f = {{0, 1},
                             {1, 1},
                             {1, 2},
                             {1, 400},
                             {399, 400},
                             {199, 200},
                             {1, 200},
                             {0, 400},
                             {200, 401},
                             {1, 3},
                             {2, 3},
                             {65535, 65536},
                             {1, 65793},
                             {12345, 99999},
                             {INT_MAX - 1, INT_MAX},
                             {1, INT_MAX},
                             {INT_MAX / 2, INT_MAX}};
  Rng rng(7);
  for (int32_t i = 0; i < 300; ++i) {
    const int64_t den = 1 + static_cast<int64_t>(rng() % (i < 200 ? 70000u : 2147483647u));
    f.push_back({static_cast<int64_t>(rng() % static_cast<uint32_t>(den + 1)), den});
  }
  return f;
}

// Every fraction of every duration has a 16-bit multiplier (the ends through Plain and a Rise
// through 0), and the table and the multiplier both give the formula for every value.
TEST(RampPlan, TableAndMultiplierGiveTheFormulaForEveryValue) {
  for (const Fraction& fr : Fractions()) {
    for (const RampKind kind : {RampKind::Rise, RampKind::Fall}) {
      const RampPlan plan = PlanRamp(kind, fr.num, fr.den);
      ASSERT_TRUE(plan.exactMul) << fr.num << "/" << fr.den;
      const RowShade shade{plan.kind, plan.mul};
      for (int64_t c = 0; c < 256; ++c) {
        const int64_t q = c * fr.num / fr.den;
        const int64_t want = kind == RampKind::Rise ? q : c - q;
        ASSERT_EQ(plan.table[c], want) << fr.num << "/" << fr.den << " c=" << c;
        ASSERT_EQ(ShadeValue(static_cast<uint32_t>(c), shade), want)
            << fr.num << "/" << fr.den << " c=" << c;
      }
    }
  }
}

TEST(RowDivisor, ExactForEverySumOfItsRows) {
  for (int32_t k = 2; k <= 257; ++k) {
    const RowDivisor div = PlanRowDivisor(k);
    for (uint32_t s = 0; s <= 255u * static_cast<uint32_t>(k); ++s) {
      ASSERT_EQ(DivideRowSum(s, div), s / static_cast<uint32_t>(k)) << "k=" << k << " s=" << s;
    }
  }
}

TEST(DivideExact, MatchesDivisionAtTheEdgesOfEveryRemainder) {
  Rng rng(11);
  std::vector<uint32_t> counts = {
      2, 3, 7, 255, 256, 257, 258, 1000, 65535, 65536, 1u << 23, (1u << 24) - 1, 1u << 24};
  for (int32_t i = 0; i < 200; ++i) counts.push_back(2 + rng() % (1u << 24));
  for (const uint32_t k : counts) {
    const uint32_t recip = Reciprocal(k);
    for (uint32_t q = 0; q <= 255; ++q) {
      for (const uint32_t s : {q * k, q * k + k - 1, q * k + k / 2}) {
        if (s > 255u * k) continue;
        ASSERT_EQ(DivideExact(s, k, recip), s / k) << "k=" << k << " s=" << s;
      }
    }
  }
}

#if defined(FOLDFX_HAVE_SSE2)

#if defined(FOLDFX_HAVE_AVX512)
bool HasAvx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}
#endif

// Every SIMD row set this CPU can run, each held to the C twins.
struct Implementation {
  const char* name;
  void (*rampRowMul)(const uint8_t*, uint8_t*, int32_t, RowShade);
  void (*averageRows)(const uint8_t*, ptrdiff_t, int32_t, uint8_t*, int32_t, RowDivisor, RowShade);
  void (*selectPixelPairs)(const uint8_t*, const uint8_t*, uint8_t*, int32_t);
  void (*selectPixelBoxes)(const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t, int32_t,
                           RowDivisor, RowDivisor);
};

std::vector<Implementation> Implementations() {
  std::vector<Implementation> list = {
      {"SSE2", RampRowMul_SSE2, AverageRows_SSE2, SelectPixelPairs_SSE2, SelectPixelBoxes_SSE2}};
#if defined(FOLDFX_HAVE_AVX2)
  if (__builtin_cpu_supports("avx2")) {
    list.push_back(
        {"AVX2", RampRowMul_AVX2, AverageRows_AVX2, SelectPixelPairs_AVX2, SelectPixelBoxes_AVX2});
  }
#endif
#if defined(FOLDFX_HAVE_AVX512)
  if (HasAvx512()) {
    list.push_back({"AVX-512", RampRowMul_AVX512, AverageRows_AVX512, SelectPixelPairs_AVX2,
                    SelectPixelBoxes_AVX512});
  }
#endif
  return list;
}

// Random rows from an offset of 0..3 bytes past an aligned start, so loads and stores of every
// alignment run; the output buffer is guarded.
struct RowCase {
  int32_t bytes;
  int32_t offset;
};

std::vector<RowCase> RowCases() {
  std::vector<RowCase> cases;
  for (int32_t bytes = 1; bytes <= 70; ++bytes) {
    for (int32_t offset = 0; offset < 4; ++offset) cases.push_back({bytes, offset});
  }
  return cases;
}

std::vector<RowShade> Shades() {
  std::vector<RowShade> shades = {{RampKind::Plain, 0}};
  for (const Fraction& fr : Fractions()) {
    for (const RampKind kind : {RampKind::Rise, RampKind::Fall}) {
      const RampPlan plan = PlanRamp(kind, fr.num, fr.den);
      if (plan.exactMul && shades.size() < 40) shades.push_back({plan.kind, plan.mul});
    }
  }
  return shades;
}

TEST(RowTwins, RampRowMul) {
  Rng rng(3);
  for (const RowShade& shade : Shades()) {
    for (const RowCase& c : RowCases()) {
      GuardedBuffer src(80);
      src.FillRandom(rng());
      GuardedBuffer a(80);
      GuardedBuffer b(80);
      RampRowMul_C(src.data() + c.offset, a.data() + c.offset, c.bytes, shade);
      for (const Implementation& impl : Implementations()) {
        impl.rampRowMul(src.data() + c.offset, b.data() + c.offset, c.bytes, shade);
        ASSERT_EQ(a.Copy(), b.Copy())
            << impl.name << " bytes " << c.bytes << " offset " << c.offset;
        ASSERT_TRUE(b.GuardsIntact());
        // In place, where no byte may be shaded twice.
        GuardedBuffer inPlace(80);
        std::copy(src.data(), src.data() + src.size(), inPlace.data());
        impl.rampRowMul(inPlace.data() + c.offset, inPlace.data() + c.offset, c.bytes, shade);
        for (int32_t j = 0; j < c.bytes; ++j) {
          ASSERT_EQ(inPlace.data()[c.offset + j], a.data()[c.offset + j])
              << impl.name << " in place, bytes " << c.bytes << " offset " << c.offset;
        }
        ASSERT_TRUE(inPlace.GuardsIntact());
      }
    }
  }
}

TEST(RowTwins, SelectPixelPairs) {
  Rng rng(17);
  for (const RowCase& c : RowCases()) {
    GuardedBuffer src(80);
    src.FillRandom(rng());
    GuardedBuffer mask(80);
    for (size_t j = 0; j < mask.size(); ++j) mask.data()[j] = (rng() & 1) ? 0xFF : 0x00;
    GuardedBuffer a(80);
    GuardedBuffer b(80);
    SelectPixelPairs_C(src.data() + c.offset, mask.data() + c.offset, a.data() + c.offset, c.bytes);
    for (const Implementation& impl : Implementations()) {
      impl.selectPixelPairs(src.data() + c.offset, mask.data() + c.offset, b.data() + c.offset,
                            c.bytes);
      ASSERT_EQ(a.Copy(), b.Copy()) << impl.name << " bytes " << c.bytes << " offset " << c.offset;
      ASSERT_TRUE(b.GuardsIntact());
    }
    for (int32_t j = 0; j < c.bytes; ++j) {
      const uint8_t* s = src.data() + c.offset + j;
      const bool pair = mask.data()[c.offset + j] != 0;
      ASSERT_EQ(a.data()[c.offset + j], pair ? (s[0] + s[3]) / 2 : s[0]);
    }
  }
}

// Boxes of k or k + 1 pixels against the plain sum, for every k the fast path uses. The source
// vector ends exactly where reads may end, so ASan reports any read past it.
TEST(RowTwins, SelectPixelBoxes) {
  Rng rng(19);
  for (int32_t k = 2; k <= kMaxBox; ++k) {
    const RowDivisor divK = PlanRowDivisor(k);
    const RowDivisor divK1 = PlanRowDivisor(k + 1);
    for (const RowCase& c : RowCases()) {
      const int32_t readable = c.bytes + 3 * k;
      std::vector<uint8_t> src(static_cast<size_t>(readable + c.offset));
      for (uint8_t& b : src) b = static_cast<uint8_t>(rng() >> 24);
      std::vector<uint8_t> mask(static_cast<size_t>(c.bytes + c.offset));
      for (uint8_t& b : mask) b = (rng() & 1) ? 0xFF : 0x00;
      GuardedBuffer a(80);
      GuardedBuffer b(80);
      const uint8_t* s0 = src.data() + c.offset;
      const uint8_t* m0 = mask.data() + c.offset;
      SelectPixelBoxes_C(s0, m0, a.data() + c.offset, c.bytes, readable, k, divK, divK1);
      for (const Implementation& impl : Implementations()) {
        impl.selectPixelBoxes(s0, m0, b.data() + c.offset, c.bytes, readable, k, divK, divK1);
        ASSERT_EQ(a.Copy(), b.Copy())
            << impl.name << " k " << k << " bytes " << c.bytes << " offset " << c.offset;
        ASSERT_TRUE(b.GuardsIntact());
      }
      for (int32_t j = 0; j < c.bytes; ++j) {
        const int32_t n = m0[j] != 0 ? k + 1 : k;
        int32_t sum = 0;
        for (int32_t i = 0; i < n; ++i) sum += s0[j + 3 * i];
        ASSERT_EQ(a.data()[c.offset + j], sum / n) << "k " << k << " j " << j;
      }
    }
  }
}

// Column pairs from random chunk patterns, against the plain average of each destination pixel's
// one or two source pixels, for every shade and width 1..70 at every alignment. The source ends
// exactly where reads may end (ASan reports any read past it); the SIMD rows are also given only
// part of the source that the pixels use, which leaves more to their C tails.
TEST(RowTwins, PairColumns) {
  Rng rng(23);
  const std::vector<RowShade> shades = Shades();
#if defined(FOLDFX_HAVE_SSSE3)
  const bool hasSsse3 = __builtin_cpu_supports("ssse3") != 0;
#endif
#if defined(FOLDFX_HAVE_AVX2)
  const bool hasAvx2 = __builtin_cpu_supports("avx2") != 0;
#endif
  for (const RowCase& c : RowCases()) {
    for (const uint32_t density : {0u, 1u, 2u, 3u}) {
      // density 0: no pairs, 3: all pairs, else random.
      const int32_t chunks = (c.bytes + kPairChunk - 1) / kPairChunk;
      std::vector<uint8_t> patterns(static_cast<size_t>(chunks));
      int32_t used = 0;  // source pixels the destination pixels use
      for (int32_t k = 0; k < chunks; ++k) {
        uint32_t p = density == 0 ? 0u : density == 3 ? 31u : (rng() & 31u);
        patterns[static_cast<size_t>(k)] = static_cast<uint8_t>(p);
        for (int32_t j = 0; j < kPairChunk && kPairChunk * k + j < c.bytes; ++j) {
          used += 1 + static_cast<int32_t>((p >> j) & 1u);
        }
      }
      // c.bytes destination pixels here, so up to 210 bytes out.
      const int32_t pixels = c.bytes;
      for (const int32_t slack : {0, 7, 40}) {
        const int32_t readable = 3 * used + slack;
        std::vector<uint8_t> src(static_cast<size_t>(readable + c.offset));
        for (uint8_t& b : src) b = static_cast<uint8_t>(rng() >> 24);
        const uint8_t* s0 = src.data() + c.offset;
        const RowShade& shade = shades[(static_cast<size_t>(c.bytes) + density) % shades.size()];
        GuardedBuffer a(3 * 70 + 8);
        GuardedBuffer b(3 * 70 + 8);
        PairColumns_C(s0, readable, patterns.data(), a.data() + c.offset, pixels, shade);
        int32_t o = 0;
        for (int32_t x = 0; x < pixels; ++x) {
          const int32_t pair =
              static_cast<int32_t>((uint32_t{patterns[static_cast<size_t>(x / kPairChunk)]} >>
                                    static_cast<uint32_t>(x % kPairChunk)) &
                                   1u);
          for (int32_t ch = 0; ch < 3; ++ch) {
            const uint32_t v = (s0[3 * o + ch] + s0[3 * (o + pair) + ch]) / 2u;
            ASSERT_EQ(a.data()[c.offset + 3 * x + ch], ShadeValue(v, shade)) << "x " << x;
          }
          o += 1 + pair;
        }
        // The same pixels through the frame's shuffle plan.
        std::vector<PairBlock> blocks(static_cast<size_t>(PairBlockCount(pixels)));
        std::vector<int32_t> offsets(blocks.size());
        PlanPairBlocks(patterns.data(), pixels, blocks.data(), offsets.data());
        PairBlocks_C(s0, readable, blocks.data(), offsets.data(), b.data() + c.offset, pixels,
                     shade);
        ASSERT_EQ(a.Copy(), b.Copy()) << "blocks, C twin, pixels " << pixels;
#if defined(FOLDFX_HAVE_AVX512)
        if (HasAvx512()) {
          b.Fill(GuardedBuffer::kPattern);
          PairBlocks_AVX512(s0, readable, blocks.data(), offsets.data(), b.data() + c.offset,
                            pixels, shade);
          ASSERT_EQ(a.Copy(), b.Copy()) << "AVX-512 pixels " << pixels << " offset " << c.offset
                                        << " slack " << slack << " density " << density;
          ASSERT_TRUE(b.GuardsIntact());
        }
#endif
#if defined(FOLDFX_HAVE_SSSE3)
        if (hasSsse3) {
          PairColumns_SSSE3(s0, readable, patterns.data(), b.data() + c.offset, pixels, shade);
          ASSERT_EQ(a.Copy(), b.Copy()) << "SSSE3 pixels " << pixels << " offset " << c.offset
                                        << " slack " << slack << " density " << density;
          ASSERT_TRUE(b.GuardsIntact());
        }
#endif
#if defined(FOLDFX_HAVE_AVX2)
        if (hasAvx2) {
          PairColumns_AVX2(s0, readable, patterns.data(), b.data() + c.offset, pixels, shade);
          ASSERT_EQ(a.Copy(), b.Copy()) << "AVX2 pixels " << pixels << " offset " << c.offset
                                        << " slack " << slack << " density " << density;
          ASSERT_TRUE(b.GuardsIntact());
        }
#endif
      }
    }
  }
}

// Runs of 1 to 1200 source pixels (the 16-pixel steps of the SIMD row and their ends among them)
// averaged into destination columns: the C twin against the sums written out, the SIMD row
// against the C twin. The source ends at the last pixel used (ASan reports any read past it).
// The later cases have 17 to 56 columns, mostly of short runs (1 to 16 pixels), which the SIMD
// row takes 16 columns at a time, with a long run here and there among them.
TEST(RowTwins, AverageGroups) {
  Rng rng(29);
  std::vector<uint8_t> table(256);
  for (int32_t c = 0; c < 256; ++c) table[static_cast<size_t>(c)] = static_cast<uint8_t>(255 - c);
  for (int32_t caseIndex = 0; caseIndex < 120; ++caseIndex) {
    const bool manyShort = caseIndex >= 60;
    const int32_t columns =
        manyShort ? 17 + static_cast<int32_t>(rng() % 40) : 1 + static_cast<int32_t>(rng() % 12);
    std::vector<int32_t> first(static_cast<size_t>(columns));
    std::vector<int32_t> count(static_cast<size_t>(columns));
    int32_t used = 0;
    for (int32_t dx = 0; dx < columns; ++dx) {
      if (manyShort && rng() % 16 != 0) {
        const int32_t k = 1 + static_cast<int32_t>(rng() % 16);
        first[static_cast<size_t>(dx)] = used;
        count[static_cast<size_t>(dx)] = k;
        used += k;
        continue;
      }
      const uint32_t pick = rng() % 4;
      const int32_t k = pick == 0   ? 1 + static_cast<int32_t>(rng() % 3)
                        : pick == 1 ? 15 + static_cast<int32_t>(rng() % 4)
                        : pick == 2 ? 31 + static_cast<int32_t>(rng() % 4)
                                    : 1 + static_cast<int32_t>(rng() % 1200);
      first[static_cast<size_t>(dx)] = used;
      count[static_cast<size_t>(dx)] = k;
      used += k;
    }
    GuardedBuffer src(3 * static_cast<size_t>(used));
    src.FillRandom(rng());
    if (caseIndex % 5 == 0) src.Fill(255);  // the largest sums
    GuardedBuffer a(3 * static_cast<size_t>(columns));
    AverageGroups_C(src.data(), first.data(), count.data(), 0, columns, a.data(), table.data());
    for (int32_t dx = 0; dx < columns; ++dx) {
      for (int32_t ch = 0; ch < 3; ++ch) {
        uint32_t sum = 0;
        for (int32_t i = 0; i < count[static_cast<size_t>(dx)]; ++i) {
          sum += src.data()[3 * (first[static_cast<size_t>(dx)] + i) + ch];
        }
        const uint32_t want = table[sum / static_cast<uint32_t>(count[static_cast<size_t>(dx)])];
        ASSERT_EQ(a.data()[3 * dx + ch], want) << "column " << dx << " channel " << ch;
      }
    }
#if defined(FOLDFX_HAVE_AVX512)
    if (HasAvx512()) {
      GuardedBuffer b(3 * static_cast<size_t>(columns));
      AverageGroups_AVX512(src.data(), first.data(), count.data(), 0, columns, b.data(),
                           table.data());
      ASSERT_EQ(a.Copy(), b.Copy()) << "case " << caseIndex;
      ASSERT_TRUE(b.GuardsIntact() && src.GuardsIntact());
    }
#endif
  }
}

// One value a column, gathered from rising positions 1..9 values apart (up to 70 columns, the
// 16-column steps of the SIMD row and their ends among them), through every shade: the C twin
// against the values written out, the SIMD row against the C twin. The values end at the last
// one gathered (ASan reports any read past it), and nothing outside the columns is written.
TEST(RowTwins, GatherValues) {
  Rng rng(31);
  const std::vector<RowShade> shades = Shades();
  for (int32_t columns = 1; columns <= 70; ++columns) {
    for (const uint32_t spread : {1u, 3u, 9u}) {
      std::vector<int32_t> first(static_cast<size_t>(columns));
      int32_t at = static_cast<int32_t>(rng() % 3);
      for (int32_t dx = 0; dx < columns; ++dx) {
        first[static_cast<size_t>(dx)] = at;
        at += 1 + static_cast<int32_t>(rng() % spread);
      }
      GuardedBuffer values(3 * static_cast<size_t>(first.back() + 1));
      values.FillRandom(rng());
      const int32_t x0 = columns > 3 ? static_cast<int32_t>(rng() % 3) : 0;
      const RowShade& shade = shades[static_cast<size_t>(columns) % shades.size()];
      GuardedBuffer a(3 * static_cast<size_t>(columns));
      GatherValues_C(values.data(), first.data(), x0, columns, a.data(), shade);
      for (int32_t dx = 0; dx < columns; ++dx) {
        for (int32_t ch = 0; ch < 3; ++ch) {
          const uint8_t want =
              dx < x0 ? GuardedBuffer::kPattern
                      : static_cast<uint8_t>(ShadeValue(
                            values.data()[3 * first[static_cast<size_t>(dx)] + ch], shade));
          ASSERT_EQ(a.data()[3 * dx + ch], want) << "column " << dx << " channel " << ch;
        }
      }
      ASSERT_TRUE(a.GuardsIntact());
#if defined(FOLDFX_HAVE_AVX512)
      if (HasAvx512()) {
        GuardedBuffer b(3 * static_cast<size_t>(columns));
        GatherValues_AVX512(values.data(), first.data(), x0, columns, b.data(), shade);
        ASSERT_EQ(a.Copy(), b.Copy()) << "columns " << columns << " spread " << spread;
        ASSERT_TRUE(b.GuardsIntact() && values.GuardsIntact());
      }
#endif
    }
  }
}

// rows source rows of 80 bytes, 84 bytes apart, read from the first window row on: going down in
// memory (a bottom-up picture, step -84) or up (top-down, step 84).
struct Rows {
  GuardedBuffer block;
  ptrdiff_t step;
  Rows(int32_t rows, uint32_t seed, bool bottomUp)
      : block(static_cast<size_t>(rows) * 84), step(bottomUp ? -84 : 84) {
    block.FillRandom(seed);
  }
  // The row where the average starts: the last in memory for a bottom-up picture.
  const uint8_t* Top(int32_t offset) const {
    const size_t first = step < 0 ? (block.size() / 84 - 1) * 84 : 0;
    return block.data() + first + static_cast<size_t>(offset);
  }
};

TEST(RowTwins, AverageRows) {
  Rng rng(5);
  const std::vector<RowShade> shades = Shades();
  for (const int32_t rows : {2, 3, 4, 5, 16, 63, 64, 100, 255, 256, 257}) {
    const RowDivisor div = PlanRowDivisor(rows);
    for (const RowCase& c : RowCases()) {
      const Rows src(rows, rng(), c.bytes % 2 == 0);
      const RowShade& shade = shades[static_cast<size_t>(c.bytes) % shades.size()];
      GuardedBuffer a(80);
      GuardedBuffer b(80);
      AverageRows_C(src.Top(c.offset), src.step, rows, a.data() + c.offset, c.bytes, div, shade);
      for (const Implementation& impl : Implementations()) {
        impl.averageRows(src.Top(c.offset), src.step, rows, b.data() + c.offset, c.bytes, div,
                         shade);
        ASSERT_EQ(a.Copy(), b.Copy()) << impl.name << " rows " << rows << " bytes " << c.bytes;
        ASSERT_TRUE(b.GuardsIntact());
      }
    }
  }
}

TEST(RowTwins, AverageRowsWide) {
  Rng rng(9);
  const std::vector<RowShade> shades = Shades();
  for (const int32_t rows : {2, 257, 258, 514, 515, 700}) {
    const uint32_t recip = Reciprocal(static_cast<uint32_t>(rows));
    for (const RowCase& c : RowCases()) {
      const Rows src(rows, rng(), c.bytes % 2 == 0);
      const RowShade& shade = shades[static_cast<size_t>(c.bytes) % shades.size()];
      GuardedBuffer a(80);
      GuardedBuffer b(80);
      AverageRowsWide_C(src.Top(c.offset), src.step, rows, a.data() + c.offset, c.bytes, recip,
                        shade);
      AverageRowsWide_SSE2(src.Top(c.offset), src.step, rows, b.data() + c.offset, c.bytes, recip,
                           shade);
      ASSERT_EQ(a.Copy(), b.Copy()) << "rows " << rows << " bytes " << c.bytes;
      ASSERT_TRUE(b.GuardsIntact());
    }
  }
}

// The narrow and the wide average agree wherever both apply: the 16-bit division is the 32-bit
// one for sums of up to 257 rows.
TEST(RowTwins, NarrowAndWideAverageAgree) {
  Rng rng(13);
  for (const int32_t rows : {2, 3, 9, 128, 257}) {
    const Rows src(rows, rng(), rows % 2 == 0);
    GuardedBuffer a(80);
    GuardedBuffer b(80);
    const RowShade plain{RampKind::Plain, 0};
    AverageRows_C(src.Top(0), src.step, rows, a.data(), 80, PlanRowDivisor(rows), plain);
    AverageRowsWide_C(src.Top(0), src.step, rows, b.data(), 80,
                      Reciprocal(static_cast<uint32_t>(rows)), plain);
    ASSERT_EQ(a.Copy(), b.Copy()) << "rows " << rows;
  }
}

#endif

}  // namespace
}  // namespace foldfx::fastrow
