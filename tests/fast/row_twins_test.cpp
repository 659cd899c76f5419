// The fast path's arithmetic pieces: ramp plans against the ramp formula for every value, the
// row divisor against division for every sum it can meet; then every row function of every set
// this machine runs against its C twin, and the C twins against the sums written out, at every
// width up to past three of the widest vectors and every offset 0..63 within a cache line, in
// fenced buffers that end where reads and writes must end.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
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

// ---- Every row function of every set against its C twin, the twins against the sums.

// Plain and up to 39 rises and falls with a multiplier, from the fractions above.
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

// The same shades keeping the fourth byte of 4-byte pixels, last and first in turn.
std::vector<RowShade> FourthShades() {
  std::vector<RowShade> shades = Shades();
  for (size_t i = 0; i < shades.size(); ++i) shades[i].keep = i % 2 == 0 ? 0xFF000000u : 0xFFu;
  return shades;
}

// Widths 1..kWidths bytes (1..kWidthPixels where a function counts pixels or columns), then a few
// long ones, each at every offset 0..63 of the inputs from a 64-byte boundary and another offset
// of the output, so every vector loop meets every alignment and every tail.
constexpr int32_t kWidths = 3 * 64 + 1;
constexpr int32_t kWidthPixels = kWidths / 3 + 1;
constexpr int32_t kOffsets = 64;
const std::vector<int32_t> kLongBytes = {255, 256, 257, 640, 1001};
const std::vector<int32_t> kLongPixels = {85, 86, 213, 334};

struct Case {
  int32_t width;
  int32_t offset;     // of the inputs, from a 64-byte boundary
  int32_t outOffset;  // of the output
  uint32_t index;     // picks shades, counts and densities, so they vary across the cases
};

template <class Check>
void ForEachCase(int32_t widths, const std::vector<int32_t>& longWidths, Check&& check) {
  uint32_t index = 0;
  auto at = [&](int32_t width) {
    for (int32_t offset = 0; offset < kOffsets && !::testing::Test::HasFatalFailure(); ++offset) {
      check(Case{width, offset, (offset * 37 + width) % kOffsets, index++});
    }
  };
  for (int32_t width = 1; width <= widths && !::testing::Test::HasFatalFailure(); ++width) {
    at(width);
  }
  for (const int32_t width : longWidths) at(width);
}

// Random bytes from one pool, at a place the seed picks: filling in the tests' own (unoptimised)
// code would take longer than the functions tested.
void FillFrom(uint32_t seed, uint8_t* p, size_t n) {
  static const std::vector<uint8_t> pool = [] {
    std::vector<uint8_t> bytes(size_t{1} << 20);
    Rng rng(41);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng() >> 24);
    return bytes;
  }();
  for (size_t done = 0; done < n;) {
    const size_t from = (seed * size_t{2654435761u} + done) % (pool.size() / 2);
    const size_t take = std::min(n - done, pool.size() - from);
    std::memcpy(p + done, pool.data() + from, take);
    done += take;
  }
}

// A fenced buffer of n random bytes, `alignment` past a 64-byte boundary.
std::unique_ptr<GuardedBuffer> RandomBuffer(size_t n, int32_t alignment, uint32_t seed) {
  auto b = std::make_unique<GuardedBuffer>(n, static_cast<size_t>(alignment));
  FillFrom(seed, b->data(), n);
  return b;
}

// Masks of 0x00 and 0xFF.
std::unique_ptr<GuardedBuffer> RandomMask(size_t n, int32_t alignment, uint32_t seed) {
  auto b = RandomBuffer(n, alignment, seed);
  for (size_t j = 0; j < n; ++j) b->data()[j] = (b->data()[j] & 1u) != 0 ? 0xFF : 0x00;
  return b;
}

const RowFunctions& Twins() { return RowFunctionsUpTo(RowIsa::C); }

// What one kernel's check is handed: the set's functions, and whether they are the C twins
// themselves, which are then held to the sums written out instead.
struct Subject {
  const RowFunctions& fn;
  bool twins;
  const char* name;
};

// Runs f into a fresh output of `bytes` at the case's output offset, and either holds the result
// to `want(j)` (the twins) or to the twins' output from `twin`.
template <class Run, class RunTwin, class Want>
void Compare(const Subject& s, const Case& c, int32_t bytes, Run&& run, RunTwin&& twin, Want&& want,
             const std::string& what) {
  GuardedBuffer got(static_cast<size_t>(bytes), static_cast<size_t>(c.outOffset));
  run(got.data());
  ASSERT_TRUE(got.GuardsIntact()) << s.name << " wrote outside its output; " << what;
  if (s.twins) {
    for (int32_t j = 0; j < bytes; ++j) {
      ASSERT_EQ(got.data()[j], want(j)) << "C twin, byte " << j << "; " << what;
    }
    return;
  }
  GuardedBuffer expected(static_cast<size_t>(bytes), static_cast<size_t>(c.outOffset));
  twin(expected.data());
  for (int32_t j = 0; j < bytes; ++j) {
    ASSERT_EQ(got.data()[j], expected.data()[j]) << s.name << ", byte " << j << "; " << what;
  }
}

std::string Describe(const Case& c) {
  return "width " + std::to_string(c.width) + ", offset " + std::to_string(c.offset) +
         ", output offset " + std::to_string(c.outOffset);
}

// kShades: Shades, or FourthShades for the rows of 4-byte pixels.
template <std::vector<RowShade> (*kShades)()>
void CheckRampRowMul(const Subject& s) {
  const std::vector<RowShade> shades = kShades();
  ForEachCase(kWidths, kLongBytes, [&](const Case& c) {
    const RowShade shade = shades[c.index % shades.size()];
    const auto src = RandomBuffer(static_cast<size_t>(c.width), c.offset, c.index);
    const uint8_t* in = src->data();
    Compare(
        s, c, c.width, [&](uint8_t* out) { s.fn.rampRowMul(in, out, c.width, shade); },
        [&](uint8_t* out) { Twins().rampRowMul(in, out, c.width, shade); },
        [&](int32_t j) { return ShadeValueAt(in[j], shade, j); }, Describe(c));
    // In place, where no byte may be shaded twice.
    const auto inPlace = RandomBuffer(static_cast<size_t>(c.width), c.offset, c.index);
    s.fn.rampRowMul(inPlace->data(), inPlace->data(), c.width, shade);
    for (int32_t j = 0; j < c.width; ++j) {
      ASSERT_EQ(inPlace->data()[j], ShadeValueAt(in[j], shade, j))
          << s.name << " in place, byte " << j << "; " << Describe(c);
    }
    ASSERT_TRUE(inPlace->GuardsIntact());
  });
}

// `rows` source rows of the case's width, `stride` bytes apart, read from the first window row
// on: down in memory (a bottom-up picture, negative step) or up; the buffer ends at the last byte
// read.
struct SourceRows {
  std::unique_ptr<GuardedBuffer> block;
  const uint8_t* top;
  ptrdiff_t step;
};

SourceRows MakeRows(const Case& c, int32_t rows) {
  const int32_t stride = c.width + static_cast<int32_t>(c.index % 7);
  SourceRows r{RandomBuffer(static_cast<size_t>(rows - 1) * static_cast<size_t>(stride) +
                                static_cast<size_t>(c.width),
                            c.offset, c.index),
               nullptr, c.index % 2 == 0 ? -stride : stride};
  r.top =
      r.step < 0 ? r.block->data() + (rows - 1) * static_cast<ptrdiff_t>(stride) : r.block->data();
  return r;
}

uint32_t SumOfRows(const SourceRows& r, int32_t rows, int32_t j) {
  uint32_t sum = 0;
  for (int32_t i = 0; i < rows; ++i) sum += r.top[j + i * r.step];
  return sum;
}

template <std::vector<RowShade> (*kShades)()>
void CheckAverageRows(const Subject& s) {
  const std::vector<RowShade> shades = kShades();
  const int32_t counts[] = {2, 3, 4, 5, 16, 63, 64, 100, 255, 256, 257};
  ForEachCase(kWidths, kLongBytes, [&](const Case& c) {
    const int32_t rows = counts[c.index % std::size(counts)];
    const RowShade shade = shades[(c.index / 3) % shades.size()];
    const RowDivisor div = PlanRowDivisor(rows);
    const SourceRows r = MakeRows(c, rows);
    Compare(
        s, c, c.width,
        [&](uint8_t* out) { s.fn.averageRows(r.top, r.step, rows, out, c.width, div, shade); },
        [&](uint8_t* out) { Twins().averageRows(r.top, r.step, rows, out, c.width, div, shade); },
        [&](int32_t j) {
          return ShadeValueAt(SumOfRows(r, rows, j) / static_cast<uint32_t>(rows), shade, j);
        },
        Describe(c) + ", rows " + std::to_string(rows));
  });
}

template <std::vector<RowShade> (*kShades)()>
void CheckAverageRowsWide(const Subject& s) {
  const std::vector<RowShade> shades = kShades();
  const int32_t counts[] = {2, 257, 258, 514, 515, 700};
  ForEachCase(kWidths, kLongBytes, [&](const Case& c) {
    const int32_t rows = counts[c.index % std::size(counts)];
    const RowShade shade = shades[(c.index / 3) % shades.size()];
    const uint32_t recip = Reciprocal(static_cast<uint32_t>(rows));
    const SourceRows r = MakeRows(c, rows);
    Compare(
        s, c, c.width,
        [&](uint8_t* out) {
          s.fn.averageRowsWide(r.top, r.step, rows, out, c.width, recip, shade);
        },
        [&](uint8_t* out) {
          Twins().averageRowsWide(r.top, r.step, rows, out, c.width, recip, shade);
        },
        [&](int32_t j) {
          return ShadeValueAt(SumOfRows(r, rows, j) / static_cast<uint32_t>(rows), shade, j);
        },
        Describe(c) + ", rows " + std::to_string(rows));
  });
}

void CheckSelectPixelPairs(const Subject& s) {
  ForEachCase(kWidths, kLongBytes, [&](const Case& c) {
    // Each byte may be averaged with the same channel of the next pixel, 3 bytes on.
    const auto src = RandomBuffer(static_cast<size_t>(c.width) + 3, c.offset, c.index);
    const auto mask = RandomMask(static_cast<size_t>(c.width), c.outOffset, c.index + 1);
    const uint8_t* in = src->data();
    const uint8_t* m = mask->data();
    Compare(
        s, c, c.width, [&](uint8_t* out) { s.fn.selectPixelPairs(in, m, out, c.width); },
        [&](uint8_t* out) { Twins().selectPixelPairs(in, m, out, c.width); },
        [&](int32_t j) { return m[j] != 0 ? (in[j] + in[j + 3]) / 2 : in[j]; }, Describe(c));
  });
}

// Boxes of k or k + 1 pixels for every k the fast path uses; the source ends exactly where reads
// may end, or a little or a vector later. kPixel: 3, or 4 for the rows of 4-byte pixels.
template <int32_t kPixel>
void CheckSelectPixelBoxes(const Subject& s) {
  const auto row = kPixel == 4 ? &RowFunctions::selectPixelBoxes4 : &RowFunctions::selectPixelBoxes;
  ForEachCase(kWidths, kLongBytes, [&](const Case& c) {
    const int32_t k = 2 + static_cast<int32_t>(c.index % (kMaxBox - 1));
    const int32_t slacks[] = {0, 5, 64};
    const int32_t readable = c.width + kPixel * k + slacks[(c.index / 7) % 3];
    const RowDivisor divK = PlanRowDivisor(k);
    const RowDivisor divK1 = PlanRowDivisor(k + 1);
    const auto src = RandomBuffer(static_cast<size_t>(readable), c.offset, c.index);
    const auto mask = RandomMask(static_cast<size_t>(c.width), c.outOffset, c.index + 1);
    const uint8_t* in = src->data();
    const uint8_t* m = mask->data();
    Compare(
        s, c, c.width,
        [&](uint8_t* out) { (s.fn.*row)(in, m, out, c.width, readable, k, divK, divK1); },
        [&](uint8_t* out) { (Twins().*row)(in, m, out, c.width, readable, k, divK, divK1); },
        [&](int32_t j) {
          const int32_t n = m[j] != 0 ? k + 1 : k;
          int32_t sum = 0;
          for (int32_t i = 0; i < n; ++i) sum += in[j + kPixel * i];
          return sum / n;
        },
        Describe(c) + ", k " + std::to_string(k) + ", readable " + std::to_string(readable));
  });
}

// Column pairs from chunk patterns of no pairs, all pairs or random ones; the source ends where
// the pixels used end, or a little or a vector later (the functions may read whole windows only
// inside what is readable).
struct PairCase {
  std::vector<uint8_t> patterns;
  std::vector<int32_t> sourcePixel;  // of every destination pixel, and whether it pairs
  std::vector<int32_t> pairs;
  int32_t readable;
  std::unique_ptr<GuardedBuffer> src;
};

// allowed: the pixels of each chunk that may pair.
PairCase MakePairCase(const Case& c, uint32_t allowed = 31u) {
  PairCase p;
  const int32_t pixels = c.width;
  const uint32_t density = c.index % 4;  // 0: no pairs, 3: all pairs, else random
  const auto chunks = static_cast<size_t>((pixels + kPairChunk - 1) / kPairChunk);
  const auto random = RandomBuffer(chunks, 0, c.index);
  int32_t o = 0;
  for (size_t k = 0; k < chunks; ++k) {
    const uint32_t pattern = (density == 0   ? 0u
                              : density == 3 ? 31u
                                             : random->data()[k] & 31u) &
                             allowed;
    p.patterns.push_back(static_cast<uint8_t>(pattern));
    for (int32_t j = 0; j < kPairChunk && kPairChunk * static_cast<int32_t>(k) + j < pixels; ++j) {
      const auto pair = static_cast<int32_t>((pattern >> j) & 1u);
      p.sourcePixel.push_back(o);
      p.pairs.push_back(pair);
      o += 1 + pair;
    }
  }
  const int32_t slacks[] = {0, 7, 40};
  p.readable = 3 * o + slacks[(c.index / 4) % 3];
  p.src = RandomBuffer(static_cast<size_t>(p.readable), c.offset, c.index + 1);
  return p;
}

uint32_t PairValue(const PairCase& p, int32_t j, RowShade shade) {
  const uint8_t* in = p.src->data();
  const int32_t x = j / 3;
  const int32_t ch = j % 3;
  const int32_t a = 3 * p.sourcePixel[static_cast<size_t>(x)] + ch;
  const int32_t b = a + 3 * p.pairs[static_cast<size_t>(x)];
  return ShadeValue((in[a] + in[b]) / 2u, shade);
}

void CheckPairColumns(const Subject& s) {
  const std::vector<RowShade> shades = Shades();
  ForEachCase(kWidthPixels, kLongPixels, [&](const Case& c) {
    const PairCase p = MakePairCase(c);
    const RowShade shade = shades[(c.index / 5) % shades.size()];
    const uint8_t* in = p.src->data();
    Compare(
        s, c, 3 * c.width,
        [&](uint8_t* out) {
          s.fn.pairColumns(in, p.readable, p.patterns.data(), out, c.width, shade);
        },
        [&](uint8_t* out) {
          Twins().pairColumns(in, p.readable, p.patterns.data(), out, c.width, shade);
        },
        [&](int32_t j) { return PairValue(p, j, shade); },
        Describe(c) + " pixels, readable " + std::to_string(p.readable));
  });
}

// The same pixels through the frame's shuffle plan.
void CheckPairBlocks(const Subject& s) {
  const std::vector<RowShade> shades = Shades();
  ForEachCase(kWidthPixels, kLongPixels, [&](const Case& c) {
    const PairCase p = MakePairCase(c);
    const RowShade shade = shades[(c.index / 5) % shades.size()];
    std::vector<PairBlock> blocks(static_cast<size_t>(PairBlockCount(c.width)));
    std::vector<int32_t> offsets(blocks.size());
    PlanPairBlocks(p.patterns.data(), c.width, blocks.data(), offsets.data());
    const uint8_t* in = p.src->data();
    Compare(
        s, c, 3 * c.width,
        [&](uint8_t* out) {
          s.fn.pairBlocks(in, p.readable, blocks.data(), offsets.data(), out, c.width, shade);
        },
        [&](uint8_t* out) {
          Twins().pairBlocks(in, p.readable, blocks.data(), offsets.data(), out, c.width, shade);
        },
        [&](int32_t j) { return PairValue(p, j, shade); },
        Describe(c) + " pixels, readable " + std::to_string(p.readable));
  });
}

// The same pixels in source order through the frame's lane plan.
void CheckPairLanes(const Subject& s) {
  const std::vector<RowShade> shades = Shades();
  ForEachCase(kWidthPixels, kLongPixels, [&](const Case& c) {
    const PairCase p = MakePairCase(c);
    const RowShade shade = shades[(c.index / 5) % shades.size()];
    const auto sourceBytes = static_cast<int32_t>(3 * (p.sourcePixel.back() + 1 + p.pairs.back()));
    const auto lanes = static_cast<size_t>(PairLaneCount(sourceBytes));
    // The plan in fenced buffers too: the rows read no byte of it past the run's lanes.
    GuardedBuffer mask(static_cast<size_t>(sourceBytes), static_cast<size_t>(c.outOffset));
    GuardedBuffer index(kPairLaneBytes * lanes, static_cast<size_t>(c.offset));
    std::vector<int32_t> at(lanes);
    ASSERT_EQ(PlanPairLanes(p.patterns.data(), c.width, mask.data(), index.data(), at.data()),
              sourceBytes);
    ASSERT_TRUE(mask.GuardsIntact() && index.GuardsIntact());
    const uint8_t* in = p.src->data();
    auto run = [&](const RowFunctions& fn, uint8_t* out) {
      fn.pairLanes(in, mask.data(), p.readable, index.data(), at.data(), sourceBytes, out, c.width,
                   shade);
    };
    Compare(
        s, c, 3 * c.width, [&](uint8_t* out) { run(s.fn, out); },
        [&](uint8_t* out) { run(Twins(), out); }, [&](int32_t j) { return PairValue(p, j, shade); },
        Describe(c) + " pixels, readable " + std::to_string(p.readable));
  });
}

// The same pixels summed in 16-bit lanes through the frame's sum plan. Its windows hold up to two
// pairs among the pixels of a slot: patterns without pairs or with pairs at most every other pixel
// always fit, and the other densities where they happen to.
void CheckPairSums(const Subject& s) {
  const std::vector<RowShade> shades = Shades();
  ForEachCase(kWidthPixels, kLongPixels, [&](const Case& c) {
    // Pairs at most every other pixel: only on the odd pixels of each chunk.
    const bool sparse = c.index % 8 < 4;
    const PairCase p = MakePairCase(c, sparse ? 0b01010u : 31u);
    const RowShade shade = shades[(c.index / 5) % shades.size()];
    const auto groups = static_cast<size_t>(PairSumGroups(c.width));
    GuardedBuffer index(kPairSumGroupIndexBytes * groups, static_cast<size_t>(c.offset));
    GuardedBuffer windows(sizeof(int32_t) * kPairSumSlots * groups,
                          static_cast<size_t>(c.outOffset) & ~size_t{3});
    auto* w = reinterpret_cast<int32_t*>(windows.data());
    const bool fits = PlanPairSums(p.patterns.data(), c.width, index.data(), w);
    ASSERT_TRUE(index.GuardsIntact() && windows.GuardsIntact());
    if (sparse) {
      ASSERT_TRUE(fits) << Describe(c);
    }
    if (!fits) return;
    const uint8_t* in = p.src->data();
    auto run = [&](const RowFunctions& fn, uint8_t* out) {
      fn.pairSums(in, p.readable, index.data(), w, out, c.width, shade);
    };
    Compare(
        s, c, 3 * c.width, [&](uint8_t* out) { run(s.fn, out); },
        [&](uint8_t* out) { run(Twins(), out); }, [&](int32_t j) { return PairValue(p, j, shade); },
        Describe(c) + " pixels, readable " + std::to_string(p.readable));
  });
}

// Runs of neighbouring source pixels, one a column: mostly short (1 to 16 pixels, which the
// vector rows take many columns at a time), or of the lengths around their steps and now and then
// up to 600. The source ends at the last pixel used. kPixel: 3, or 4 for the rows of 4-byte
// pixels, which leave the fourth byte, last or first in turn, out of the table.
template <int32_t kPixel>
void CheckAverageGroups(const Subject& s) {
  std::vector<uint8_t> table(256);
  for (int32_t v = 0; v < 256; ++v) table[static_cast<size_t>(v)] = static_cast<uint8_t>(255 - v);
  ForEachCase(kWidthPixels, kLongPixels, [&](const Case& c) {
    const auto random = RandomBuffer(2 * static_cast<size_t>(c.width), 0, c.index);
    std::vector<int32_t> first;
    std::vector<int32_t> count;
    int32_t used = 0;
    for (int32_t dx = 0; dx < c.width; ++dx) {
      const uint8_t* pick = random->data() + 2 * static_cast<ptrdiff_t>(dx);
      const uint32_t r = pick[0] * 256u + pick[1];
      int32_t k = 1 + static_cast<int32_t>(r % 16);
      if (c.index % 2 == 0 && r % 8 == 0) {
        const int32_t around[] = {15, 16, 17, 31, 32, 33, 47, 48, 49};
        k = r % 16 == 0 ? 1 + static_cast<int32_t>(r % 600) : around[(r / 16) % 9];
      }
      first.push_back(used);
      count.push_back(k);
      used += k;
    }
    const auto src = RandomBuffer(kPixel * static_cast<size_t>(used), c.offset, c.index + 1);
    if (c.index % 5 == 0) src->Fill(255);  // the largest sums
    const uint32_t keep = kPixel == 3 ? 0 : c.index % 4 < 2 ? 0xFF000000u : 0xFFu;
    const uint8_t* in = src->data();
    const auto row = [&](const RowFunctions& fn, uint8_t* out) {
      if constexpr (kPixel == 4) {
        fn.averageGroups4(in, first.data(), count.data(), 0, c.width, out, table.data(), keep);
      } else {
        fn.averageGroups(in, first.data(), count.data(), 0, c.width, out, table.data());
      }
    };
    Compare(
        s, c, kPixel * c.width, [&](uint8_t* out) { row(s.fn, out); },
        [&](uint8_t* out) { row(Twins(), out); },
        [&](int32_t j) {
          const auto dx = static_cast<size_t>(j / kPixel);
          uint32_t sum = 0;
          for (int32_t i = 0; i < count[dx]; ++i) sum += in[kPixel * (first[dx] + i) + j % kPixel];
          const uint32_t v = sum / static_cast<uint32_t>(count[dx]);
          return KeepsByte(keep, j) ? v : table[v];
        },
        Describe(c) + " columns");
  });
}

// Pairs of 4-byte pixels, one or two neighbouring source pixels a column, the runs following each
// other or 1..3 pixels apart, through every shade keeping the fourth byte; the source ends at the
// last pixel used.
void CheckPairWords4(const Subject& s) {
  const std::vector<RowShade> shades = FourthShades();
  ForEachCase(kWidthPixels, kLongPixels, [&](const Case& c) {
    const auto random = RandomBuffer(static_cast<size_t>(c.width), 0, c.index);
    const uint32_t density = c.index % 4;  // 0: no pairs, 3: all pairs, else random
    std::vector<int32_t> first;
    std::vector<int32_t> count;
    int32_t at = 0;
    for (int32_t dx = 0; dx < c.width; ++dx) {
      const uint8_t r = random->data()[dx];
      const int32_t k = density == 0 ? 1 : density == 3 ? 2 : 1 + (r & 1);
      first.push_back(at);
      count.push_back(k);
      at += k + (c.index % 3 == 1 ? (r >> 1) % 3 : 0);
    }
    const int32_t used = first.back() + count.back();
    const auto src = RandomBuffer(4 * static_cast<size_t>(used), c.offset, c.index + 1);
    const RowShade shade = shades[(c.index / 4) % shades.size()];
    const uint8_t* in = src->data();
    const auto row = [&](const RowFunctions& fn, uint8_t* out) {
      fn.pairWords4(in, first.data(), count.data(), 0, c.width, out, shade);
    };
    Compare(
        s, c, 4 * c.width, [&](uint8_t* out) { row(s.fn, out); },
        [&](uint8_t* out) { row(Twins(), out); },
        [&](int32_t j) {
          const auto dx = static_cast<size_t>(j / 4);
          const uint32_t a = in[4 * first[dx] + j % 4];
          const uint32_t b = in[4 * (first[dx] + count[dx] - 1) + j % 4];
          return ShadeValueAt((a + b) / 2, shade, j);
        },
        Describe(c) + " columns");
  });
}

// One value a column from rising positions 1..9 values apart, through every shade; the columns
// before x0 are left as they are. The values end at the last one gathered. kPixel: 3, or 4 for
// the rows of 4-byte pixels, whose shades keep the fourth byte.
template <int32_t kPixel>
void CheckGatherValues(const Subject& s) {
  const std::vector<RowShade> shades = kPixel == 4 ? FourthShades() : Shades();
  const auto row = kPixel == 4 ? &RowFunctions::gatherValues4 : &RowFunctions::gatherValues;
  ForEachCase(kWidthPixels, kLongPixels, [&](const Case& c) {
    const uint32_t spreads[] = {1, 3, 9};
    const uint32_t spread = spreads[c.index % 3];
    const auto random = RandomBuffer(static_cast<size_t>(c.width), 0, c.index);
    std::vector<int32_t> first;
    int32_t at = static_cast<int32_t>(c.index % 3);
    for (int32_t dx = 0; dx < c.width; ++dx) {
      first.push_back(at);
      at += 1 + static_cast<int32_t>(random->data()[dx] % spread);
    }
    const auto values =
        RandomBuffer(kPixel * static_cast<size_t>(first.back() + 1), c.offset, c.index + 1);
    const int32_t x0 = c.width > 3 ? static_cast<int32_t>((c.index / 3) % 3) : 0;
    const RowShade shade = shades[(c.index / 9) % shades.size()];
    const uint8_t* v = values->data();
    Compare(
        s, c, kPixel * c.width,
        [&](uint8_t* out) { (s.fn.*row)(v, first.data(), x0, c.width, out, shade); },
        [&](uint8_t* out) { (Twins().*row)(v, first.data(), x0, c.width, out, shade); },
        [&](int32_t j) {
          const int32_t dx = j / kPixel;
          if (dx < x0) return uint32_t{GuardedBuffer::kPattern};
          return ShadeValueAt(v[kPixel * first[static_cast<size_t>(dx)] + j % kPixel], shade, j);
        },
        Describe(c) + " columns, x0 " + std::to_string(x0));
  });
}

// The narrow and the wide average agree wherever both apply: the 16-bit division is the 32-bit
// one for sums of up to 257 rows.
TEST(RowTwins, NarrowAndWideAverageAgree) {
  for (const int32_t rows : {2, 3, 9, 128, 257}) {
    const SourceRows src = MakeRows(Case{80, 0, 0, static_cast<uint32_t>(rows)}, rows);
    GuardedBuffer a(80);
    GuardedBuffer b(80);
    const RowShade plain{RampKind::Plain, 0};
    AverageRows_C(src.top, src.step, rows, a.data(), 80, PlanRowDivisor(rows), plain);
    AverageRowsWide_C(src.top, src.step, rows, b.data(), 80,
                      Reciprocal(static_cast<uint32_t>(rows)), plain);
    ASSERT_EQ(a.Copy(), b.Copy()) << "rows " << rows;
  }
}

// The kernels: each field of RowFunctions with the check that holds it to its twin.
template <auto kField>
bool Same(const RowFunctions& a, const RowFunctions& b) {
  return a.*kField == b.*kField;
}
template <auto kField>
bool Present(const RowFunctions& a) {
  return a.*kField != nullptr;
}

struct Kernel {
  const char* name;
  bool (*same)(const RowFunctions&, const RowFunctions&);
  bool (*present)(const RowFunctions&);
  void (*check)(const Subject&);
};

template <auto kField>
constexpr Kernel KernelOf(const char* name, void (*check)(const Subject&)) {
  return {name, Same<kField>, Present<kField>, check};
}

constexpr Kernel kKernels[] = {
    KernelOf<&RowFunctions::rampRowMul>("RampRowMul", CheckRampRowMul<Shades>),
    KernelOf<&RowFunctions::averageRows>("AverageRows", CheckAverageRows<Shades>),
    KernelOf<&RowFunctions::averageRowsWide>("AverageRowsWide", CheckAverageRowsWide<Shades>),
    KernelOf<&RowFunctions::selectPixelPairs>("SelectPixelPairs", CheckSelectPixelPairs),
    KernelOf<&RowFunctions::selectPixelBoxes>("SelectPixelBoxes", CheckSelectPixelBoxes<3>),
    KernelOf<&RowFunctions::pairColumns>("PairColumns", CheckPairColumns),
    KernelOf<&RowFunctions::pairBlocks>("PairBlocks", CheckPairBlocks),
    KernelOf<&RowFunctions::pairLanes>("PairLanes", CheckPairLanes),
    KernelOf<&RowFunctions::pairSums>("PairSums", CheckPairSums),
    KernelOf<&RowFunctions::averageGroups>("AverageGroups", CheckAverageGroups<3>),
    KernelOf<&RowFunctions::gatherValues>("GatherValues", CheckGatherValues<3>),
    // 4-byte pixels: the shared rows with the fourth byte kept, and the rows of their own.
    KernelOf<&RowFunctions::rampRowMul>("RampRowMulFourth", CheckRampRowMul<FourthShades>),
    KernelOf<&RowFunctions::averageRows>("AverageRowsFourth", CheckAverageRows<FourthShades>),
    KernelOf<&RowFunctions::averageRowsWide>("AverageRowsWideFourth",
                                             CheckAverageRowsWide<FourthShades>),
    KernelOf<&RowFunctions::pairWords4>("PairWords4", CheckPairWords4),
    KernelOf<&RowFunctions::selectPixelBoxes4>("SelectPixelBoxes4", CheckSelectPixelBoxes<4>),
    KernelOf<&RowFunctions::averageGroups4>("AverageGroups4", CheckAverageGroups<4>),
    KernelOf<&RowFunctions::gatherValues4>("GatherValues4", CheckGatherValues<4>),
};

// Whether this build has the set's rows at all (whether the CPU runs them is RowIsaRuns).
bool Built(RowIsa isa) {
  bool built[kRowIsaCount] = {true};
#if defined(FOLDFX_HAVE_SSE2)
  built[static_cast<int32_t>(RowIsa::Sse2)] = true;
#endif
#if defined(FOLDFX_HAVE_SSSE3)
  built[static_cast<int32_t>(RowIsa::Ssse3)] = true;
#endif
#if defined(FOLDFX_HAVE_AVX2)
  built[static_cast<int32_t>(RowIsa::Avx2)] = true;
#endif
#if defined(FOLDFX_HAVE_AVX512)
  built[static_cast<int32_t>(RowIsa::Avx512)] = true;
#endif
  return built[static_cast<int32_t>(isa)];
}

std::string WhySkipped(RowIsa isa) {
  return std::string(RowIsaName(isa)) +
         (Built(isa) ? ": this CPU does not run it" : ": not built for this target");
}

// Printed before the tests: which sets run here, and over what.
class RowSetsReport : public ::testing::Environment {
 public:
  void SetUp() override {
    std::printf("[ row sets ]");
    for (int32_t i = 0; i < kRowIsaCount; ++i) {
      const auto isa = static_cast<RowIsa>(i);
      std::printf(" %s %s;", RowIsaName(isa), RowIsaRuns(isa) ? "runs" : "SKIPPED");
    }
    std::printf(
        "\n[ row sets ] widths 1..%d bytes (1..%d pixels or columns) and longer, offsets 0..%d, "
        "%zu guard bytes each side\n",
        kWidths, kWidthPixels, kOffsets - 1, GuardedBuffer::kGuard);
  }
};

[[maybe_unused]] ::testing::Environment* const kReport =
    ::testing::AddGlobalTestEnvironment(new RowSetsReport);

struct KernelCase {
  RowIsa isa;
  int32_t kernel;
};

class RowKernels : public ::testing::TestWithParam<KernelCase> {};

// The set's own function (not the one it keeps from the set below) against the C twin; for the C
// set, the twins against the sums written out.
TEST_P(RowKernels, MatchTheirTwins) {
  const RowIsa isa = GetParam().isa;
  const Kernel& kernel = kKernels[GetParam().kernel];
  // Each reason starts a line with "SKIPPED: ", which the test command collects.
  if (!RowIsaRuns(isa)) GTEST_SKIP() << "SKIPPED: " << WhySkipped(isa);
  const RowFunctions& set = RowFunctionsUpTo(isa);
  if (!kernel.present(set)) {
    GTEST_SKIP() << "SKIPPED: " << RowIsaName(isa) << " has no " << kernel.name
                 << ": it composes those pixels "
                 << "another way";
  }
  if (isa != RowIsa::C) {
    const auto below = static_cast<RowIsa>(static_cast<int32_t>(isa) - 1);
    const RowFunctions& lower = RowFunctionsUpTo(below);
    if (kernel.present(lower) && kernel.same(set, lower)) {
      GTEST_SKIP() << "SKIPPED: " << RowIsaName(isa) << " keeps the " << RowIsaName(below) << " "
                   << kernel.name << ", checked there";
    }
  }
  kernel.check(Subject{set, isa == RowIsa::C, RowIsaName(isa)});
}

std::vector<KernelCase> KernelCases() {
  std::vector<KernelCase> cases;
  for (int32_t i = 0; i < kRowIsaCount; ++i) {
    for (int32_t k = 0; k < static_cast<int32_t>(std::size(kKernels)); ++k) {
      cases.push_back({static_cast<RowIsa>(i), k});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sets, RowKernels, ::testing::ValuesIn(KernelCases()),
                         [](const ::testing::TestParamInfo<KernelCase>& param) {
                           std::string set = RowIsaName(param.param.isa);
                           set.erase(std::remove(set.begin(), set.end(), '-'), set.end());
                           return set + "_" + kKernels[param.param.kernel].name;
                         });

}  // namespace
}  // namespace foldfx::fastrow
