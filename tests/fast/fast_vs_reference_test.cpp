// The fast path against the reference path, byte for byte over the whole back buffer (padding
// included) after every frame, with guard bytes around every buffer and the fast path's work
// block starting as noise. Several frames share one scene and one work block, as in a play.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "params/transition.h"
#include "render/bands.h"
#include "render/compose.h"
#include "render/fast/fast.h"
#include "render/pixels.h"
#include "support/guarded_buffer.h"
#include "support/transition_text.h"

namespace foldfx {
namespace {

using test::GuardedBuffer;
// 32-bit results on every platform (mt19937's result_type is unsigned long).
using Rng = std::mersenne_twister_engine<uint32_t, 32, 624, 397, 31, 0x9908b0df, 11, 0xffffffff, 7,
                                         0x9d2c5680, 15, 0xefc60000, 18, 1812433253>;

constexpr Side kSides[] = {Side::Top, Side::Right, Side::Bottom, Side::Left};
constexpr ShadeMode kModes[] = {ShadeMode::SameSide, ShadeMode::OppositeSide,
                                ShadeMode::AdjacentSide};

struct Rect {
  int32_t left, top, width, height;
};

// The rectangle kinds: inside, on the edges, across them, degenerate, huge, far away, random.
Rect ChooseRect(int32_t kind, int32_t w, int32_t h, Rng& rng) {
  auto below = [&](int32_t n) {
    return n <= 0 ? 0 : static_cast<int32_t>(rng() % static_cast<uint32_t>(n));
  };
  switch (kind % 10) {
    case 0: return {0, 0, w, h};
    case 1: {
      const int32_t l = below(w);
      const int32_t t = below(h);
      return {l, t, 1 + below(w - l), 1 + below(h - t)};
    }
    case 2: {  // one corner on the window's corner, the other inside
      const int32_t rw = 1 + below(w);
      const int32_t rh = 1 + below(h);
      return (rng() & 1) ? Rect{0, 0, rw, rh} : Rect{w - rw, h - rh, rw, rh};
    }
    case 3:  // across the edges
      return {-below(w + 3) - 1, -below(h + 3) - 1, w + 2 + below(2 * w + 4),
              h + 2 + below(2 * h + 4)};
    case 4:  // empty, negative or one line
      switch (rng() % 4) {
        case 0: return {below(w), below(h), 0, below(h + 1)};
        case 1: return {below(w), below(h), below(w + 1), 0};
        case 2: return {below(w), below(h), -below(w + 2), below(h + 2) - 1};
        default: return {below(w), below(h), 1 + below(w), 1};
      }
    case 5: return {0, 0, INT_MAX, INT_MAX};
    case 6: return {-1000000000, -1000000000, 2000000000, 2000000001};
    case 7:  // entirely outside, beyond each side in turn
      return {(rng() & 1) ? w + below(5) : -7 - below(5), below(h), 1 + below(w + 3),
              1 + below(h + 3)};
    case 8: return {INT_MIN + below(3), INT_MIN, INT_MAX, -1 - below(3)};
    default:
      return {static_cast<int32_t>(rng()), static_cast<int32_t>(rng()), static_cast<int32_t>(rng()),
              static_cast<int32_t>(rng())};
  }
}

TransitionParams ParamsFor(Side fold, ShadeMode mode, const Rect& r) {
  const TransitionParams params = test::MakeParams(fold, mode, r.left, r.top, r.width, r.height);
  EXPECT_EQ(params.foldSide, fold);
  EXPECT_EQ(params.width, r.width);
  return params;
}

// The elapsed times around the ends and the change of phase, two random ones, and one just
// outside each end, where neither path may draw.
std::vector<int32_t> TimesFor(int32_t d, Rng& rng) {
  const int32_t h = d / 2;
  std::vector<int32_t> ts = {0,
                             1,
                             h - 1,
                             h,
                             h + 1,
                             d - 1,
                             d,
                             -1,
                             static_cast<int32_t>(rng() % (static_cast<uint32_t>(d) + 1)),
                             static_cast<int32_t>(rng() % (static_cast<uint32_t>(d) + 1))};
  if (d < INT_MAX) ts.push_back(d + 1);
  return ts;
}

// The pixels every case is composed in (see the fixture below): 3 bytes, the plug-in's layout, or
// 4 in bottom-up packed rows with the fourth byte first or last, random like the colours.
struct PixelFormat {
  int32_t bytes = 3;
  FourthByte fourth = FourthByte::Last;
};
PixelFormat gPixels;

// One window's pictures for both paths: the same old and new pictures, two back buffers that
// start alike, the reference's grid and the fast path's work block.
struct Bench {
  int32_t w, h, stride;
  PixelFormat pixels = gPixels;
  GuardedBuffer oldPicture, newPicture, refBack, fastBack;
  Bench(int32_t width, int32_t height, uint32_t seed)
      : w(width),
        h(height),
        stride(gPixels.bytes == 3 ? RowStride(width) : 4 * width),
        oldPicture(Bytes()),
        newPicture(Bytes()),
        refBack(Bytes()),
        fastBack(Bytes()) {
    oldPicture.FillRandom(seed);
    newPicture.FillRandom(seed + 1);
    refBack.FillRandom(seed + 2);
    std::memcpy(fastBack.data(), refBack.data(), Bytes());
  }
  size_t Bytes() const { return static_cast<size_t>(stride) * static_cast<size_t>(h); }
  Pictures PicturesFor(GuardedBuffer& back) {
    Pictures p = BottomUpPictures(oldPicture.data(), newPicture.data(), back.data(), w, h);
    if (pixels.bytes == 3) return p;
    const ptrdiff_t last = static_cast<ptrdiff_t>(h - 1) * stride;
    return {oldPicture.data() + last,
            newPicture.data() + last,
            back.data() + last,
            w,
            h,
            -stride,
            -stride,
            -stride,
            4,
            pixels.fourth};
  }
};

std::string Describe(const Bench& b, Side side, ShadeMode mode, const Rect& r, int32_t d,
                     int32_t t) {
  return std::to_string(b.w) + "x" + std::to_string(b.h) + " " + SideName(side) + " " +
         ShadeModeName(mode) + " rect " + std::to_string(r.left) + "," + std::to_string(r.top) +
         "," + std::to_string(r.width) + "," + std::to_string(r.height) +
         " d=" + std::to_string(d) + " t=" + std::to_string(t);
}

// Where the two back buffers first differ, as window coordinates.
std::string FirstDifference(const Bench& b) {
  for (size_t i = 0; i < b.Bytes(); ++i) {
    if (b.refBack.data()[i] != b.fastBack.data()[i]) {
      const auto row = static_cast<int32_t>(i / static_cast<size_t>(b.stride));
      const auto col = static_cast<int32_t>(i % static_cast<size_t>(b.stride));
      return "first difference at x=" + std::to_string(col / b.pixels.bytes) +
             " y=" + std::to_string(b.h - 1 - row) + " byte " +
             std::to_string(col % b.pixels.bytes) + ": reference " +
             std::to_string(b.refBack.data()[i]) + ", fast " + std::to_string(b.fastBack.data()[i]);
    }
  }
  return "no difference";
}

// Plays the times through both paths on one scene and compares after every frame.
// Every case runs once for each set of row functions (see the fixture below).
RowSet gRows = RowSet::Best;

// The fast frame for t in `bands` bands, the last band first, each with its own scratch: a band
// that leaned on rows or scratch of another would show. While a band composes, every row outside
// it holds noise, which must still be there afterwards: a band writes only its own rows (checked
// up to 8 bands; with more, only the result is).
void ComposeInBands(const Bench& b, GuardedBuffer& back, const Scene& fast, void* work, int32_t t,
                    BackContent held, int32_t bands, uint32_t seed) {
  PlanFrameFast(gRows, fast, work, t, held);
  const auto rowBytes = static_cast<size_t>(b.stride);
  std::vector<uint8_t> saved(b.Bytes());
  std::vector<uint8_t> noise(b.Bytes());
  Rng rng(seed);
  for (uint8_t& v : noise) v = static_cast<uint8_t>(rng() >> 24);
  for (int32_t band = bands - 1; band >= 0; --band) {
    int32_t rowBegin = 0;
    int32_t rowEnd = 0;
    BandRows(b.h, bands, band, rowBegin, rowEnd);
    if (bands > 8) {
      ComposeBandFast(fast, work, band, rowBegin, rowEnd);
      continue;
    }
    // Window row y is memory row h - 1 - y.
    auto outside = [&](int32_t memoryRow) {
      const int32_t y = b.h - 1 - memoryRow;
      return y < rowBegin || y >= rowEnd;
    };
    std::memcpy(saved.data(), back.data(), b.Bytes());
    for (int32_t m = 0; m < b.h; ++m) {
      const size_t at = static_cast<size_t>(m) * rowBytes;
      if (outside(m)) std::memcpy(back.data() + at, noise.data() + at, rowBytes);
    }
    ComposeBandFast(fast, work, band, rowBegin, rowEnd);
    for (int32_t m = 0; m < b.h; ++m) {
      if (!outside(m)) continue;
      const size_t at = static_cast<size_t>(m) * rowBytes;
      ASSERT_EQ(std::memcmp(back.data() + at, noise.data() + at, rowBytes), 0)
          << "band " << band << " of " << bands << " (rows " << rowBegin << ".." << rowEnd
          << ") wrote window row " << b.h - 1 - m << " at t=" << t;
      std::memcpy(back.data() + at, saved.data() + at, rowBytes);
    }
  }
}

// How the fast path plays: in how many bands, and whether each frame is planned against the one
// the back buffer holds (skipping the lines it holds already), from the set-up copies on (the back
// buffer starts as the new picture) or from a back buffer of noise.
struct PlayWay {
  int32_t bands = 1;
  bool skipping = false;
  bool fromSetup = false;
};

void PlayBoth(Bench& b, Side side, ShadeMode mode, const Rect& r, int32_t d,
              const std::vector<int32_t>& ts, uint32_t seed, PlayWay way = {}) {
  const TransitionParams params = ParamsFor(side, mode, r);
  const Scene ref = MakeScene(params, d, b.PicturesFor(b.refBack));
  const Scene fast = MakeScene(params, d, b.PicturesFor(b.fastBack));
  GuardedBuffer grid(static_cast<size_t>(FrameWorkBytes(RenderPath::Reference, ref)));
  const int64_t fastBytes = FrameWorkBytes(RenderPath::Fast, fast, way.bands);
  ASSERT_GE(fastBytes, 0);
  GuardedBuffer work(static_cast<size_t>(fastBytes));
  work.FillRandom(seed);
  BackContent shown = kBackUnknown;
  if (way.fromSetup) {
    std::memcpy(b.refBack.data(), b.newPicture.data(), b.Bytes());
    std::memcpy(b.fastBack.data(), b.newPicture.data(), b.Bytes());
    shown = kBackNewPicture;
  }
  const std::string wayText = " bands " + std::to_string(way.bands) +
                              (way.skipping ? " skipping" : "") + (way.fromSetup ? " set-up" : "");
  for (const int32_t t : ts) {
    ComposeFrame(RenderPath::Reference, ref, grid.data(), t);
    const BackContent planned = way.skipping ? shown : kBackUnknown;
    if (way.bands == 1) {
      PlanFrameFast(gRows, fast, work.data(), t, planned);
      ComposeBandFast(fast, work.data(), 0, 0, b.h);
    } else {
      ComposeInBands(b, b.fastBack, fast, work.data(), t, planned, way.bands,
                     seed + static_cast<uint32_t>(t));
      if (::testing::Test::HasFatalFailure()) return;
    }
    if (t >= 0 && t <= d) shown = BackHoldsFrame(t);
    ASSERT_EQ(std::memcmp(b.refBack.data(), b.fastBack.data(), b.Bytes()), 0)
        << Describe(b, side, mode, r, d, t) << wayText << ": " << FirstDifference(b);
    ASSERT_TRUE(b.fastBack.GuardsIntact() && work.GuardsIntact() && b.oldPicture.GuardsIntact() &&
                b.newPicture.GuardsIntact())
        << Describe(b, side, mode, r, d, t);
  }
}

constexpr int32_t kDurations[] = {1, 2, 3, 401, INT_MAX, 100, 1000, 77777};

// Every side and mode on every window of one dimension 1..70 against a few of the other; the
// rectangle kind and the duration turn with the case, and a random duration joins them.
void SweepWindows(bool widths) {
  Rng rng(widths ? 101 : 202);
  int32_t caseIndex = 0;
  for (int32_t a = 1; a <= 70; ++a) {
    for (const int32_t other : {1, 2, 7, 33}) {
      const int32_t w = widths ? a : other;
      const int32_t h = widths ? other : a;
      Bench b(w, h, rng());
      for (const Side side : kSides) {
        for (const ShadeMode mode : kModes) {
          const int32_t kind = caseIndex;
          int32_t d = kDurations[static_cast<size_t>(caseIndex) % std::size(kDurations)];
          if (caseIndex % 9 == 8) d = 4 + static_cast<int32_t>(rng() % 5000);
          ++caseIndex;
          const Rect r = ChooseRect(kind, w, h, rng);
          PlayBoth(b, side, mode, r, d, TimesFor(d, rng), rng());
          if (::testing::Test::HasFatalFailure()) return;
        }
      }
    }
  }
}

// The machine picks one set of row functions for the plug-in; the others are composed here too,
// so a CPU without SSSE3 or AVX2 is held to the same bytes. The last case composes column folds
// column by column, the path of a plan whose segments overflowed. Every case runs on 3-byte
// pixels, and again on 4-byte ones with the fourth byte in either place.
struct Composer {
  RowSet rows;
  bool columnsOneByOne;
  const char* name;
  PixelFormat pixels = {};
};

void PrintTo(const Composer& composer, std::ostream* os) { *os << composer.name; }

class FastVsReference : public ::testing::TestWithParam<Composer> {
 protected:
  void SetUp() override {
    gRows = GetParam().rows;
    gPixels = GetParam().pixels;
    SetColumnsOneByOneForTesting(GetParam().columnsOneByOne);
  }
  void TearDown() override {
    SetColumnsOneByOneForTesting(false);
    gPixels = {};
  }
};

TEST_P(FastVsReference, EveryWidthFrom1To70) { SweepWindows(true); }
TEST_P(FastVsReference, EveryHeightFrom1To70) { SweepWindows(false); }

// Every rectangle kind on a mid-sized window with the full set of times, for every side and mode.
TEST_P(FastVsReference, EveryRectangleKindSideAndMode) {
  Rng rng(303);
  Bench b(61, 47, 9);
  for (int32_t kind = 0; kind < 10; ++kind) {
    for (const Side side : kSides) {
      for (const ShadeMode mode : kModes) {
        for (const int32_t d : {1, 2, 3, 401, INT_MAX}) {
          const Rect r = ChooseRect(kind, b.w, b.h, rng);
          PlayBoth(b, side, mode, r, d, TimesFor(d, rng), rng());
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// A whole play of one short transition, every millisecond, so every span the ease produces on a
// tall and a wide window is met, including the collapsed ones next to the hinge. The long lines
// (997) give the column folds every ratio of source to destination columns over runs long enough
// for whole vectors, with the flap's source running to the picture's last byte (a rectangle
// reaching the right edge) or past the window (one reaching across both edges).
TEST_P(FastVsReference, EveryMillisecondOfAPlay) {
  Rng rng(404);
  struct Case {
    int32_t along;   // window size along the fold's axis
    int32_t across;  // and across it
    int32_t inset;   // rectangle: inset on every side; negative reaches past the window
  };
  for (const Case c : {Case{300, 37, 2}, Case{997, 2, 0}, Case{997, 3, -7}}) {
    for (const Side side : kSides) {
      Bench b(FoldsRows(side) ? c.across : c.along, FoldsRows(side) ? c.along : c.across, rng());
      std::vector<int32_t> ts;
      for (int32_t t = 0; t <= 250; ++t) ts.push_back(t);
      const Rect r = c.inset == 2 ? Rect{3, 2, b.w - 5, b.h - 4}
                                  : Rect{c.inset, c.inset, b.w - 2 * c.inset, b.h - 2 * c.inset};
      for (const ShadeMode mode : kModes) PlayBoth(b, side, mode, r, 250, ts, rng());
      if (HasFatalFailure()) return;
    }
  }
}

// Large windows, where the counts per destination line pass 257 next to the hinge and the rows
// run long: a few frames each.
TEST_P(FastVsReference, LargeWindows) {
  Rng rng(505);
  struct Size {
    int32_t w, h;
  };
  for (const Size s : {Size{640, 480}, Size{1920, 1080}, Size{1283, 3}, Size{5, 1211}}) {
    Bench b(s.w, s.h, rng());
    for (const Side side : kSides) {
      const ShadeMode mode = kModes[static_cast<size_t>(side) % 3];
      const Rect full{0, 0, s.w, s.h};
      const Rect centred{s.w / 4, s.h / 4, s.w / 2, s.h / 2};
      // 1000 ms: 499 and 501 put the edge next to the hinge (counts in the hundreds).
      PlayBoth(b, side, mode, full, 1000, {0, 137, 499, 501, 777, 1000}, rng());
      PlayBoth(b, side, mode, centred, 401, {3, 199, 201, 350}, rng());
      if (HasFatalFailure()) return;
    }
  }
}

// Whole plays split into 1, 2, 3, 7 and one band a row, on windows whose flap rows and column
// segments cross the band edges at every phase; the rectangles inside, across the edges and huge.
TEST_P(FastVsReference, PlaysInBands) {
  Rng rng(606);
  struct Size {
    int32_t w, h;
  };
  for (const Size s : {Size{61, 47}, Size{300, 19}, Size{19, 300}}) {
    Bench b(s.w, s.h, rng());
    std::vector<int32_t> ts;
    for (int32_t t = 0; t <= 120; t += (t % 11) + 4) ts.push_back(t);
    ts.push_back(60);
    ts.push_back(120);
    for (const int32_t bands : {1, 2, 3, 7, s.h}) {
      for (const Side side : kSides) {
        const ShadeMode mode = kModes[static_cast<size_t>(static_cast<int32_t>(side) + bands) % 3];
        const Rect rects[] = {{0, 0, s.w, s.h},
                              {3, 2, s.w - 5, s.h - 4},
                              {-5, -9, s.w + 11, s.h + 13},
                              {0, 0, INT_MAX, INT_MAX}};
        for (const Rect& r : rects) PlayBoth(b, side, mode, r, 120, ts, rng(), {bands});
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Plays whose frames are planned against the frame the back buffer holds: only the lines that
// change are rewritten, and every frame must still be the whole frame. Regular plays, and
// irregular ones that jump back and forth, repeat a frame, cross the change of phase both ways,
// reach d, fall outside [0, d] and start again; from the set-up copies and from noise; in one band
// and in three.
TEST_P(FastVsReference, SkippingKeepsEveryFrameWhole) {
  Rng rng(707);
  struct Size {
    int32_t w, h;
  };
  for (const Size s : {Size{61, 47}, Size{300, 19}, Size{19, 300}}) {
    Bench b(s.w, s.h, rng());
    for (const int32_t d : {120, 3, 5000}) {
      const int32_t h = d / 2;
      std::vector<int32_t> every;
      for (int32_t t = 0; t <= d && t <= 130; ++t) every.push_back(t);
      const std::vector<int32_t> irregular = {0,     1,     1,     h / 3, 0,     h - 1, h + 1,
                                              h,     h - 1, h + 2, d,     d,     -1,    d + 1,
                                              d - 1, 0,     d / 3, d,     h + 3, 2,     h};
      for (const Side side : kSides) {
        for (const ShadeMode mode : kModes) {
          const Rect rects[] = {{0, 0, s.w, s.h},
                                {2, 1, s.w - 3, s.h - 2},
                                {-4, -3, s.w + 9, s.h + 7},
                                {0, 0, INT_MAX, INT_MAX}};
          const Rect& r = rects[static_cast<size_t>(rng() % 4)];
          PlayBoth(b, side, mode, r, d, every, rng(), {1, true, true});
          for (const bool fromSetup : {true, false}) {
            PlayBoth(b, side, mode, r, d, irregular, rng(), {fromSetup ? 1 : 3, true, fromSetup});
          }
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FastVsReference,
                         ::testing::Values(Composer{RowSet::Best, false, "Best"},
                                           Composer{RowSet::Avx2, false, "Avx2"},
                                           Composer{RowSet::Ssse3, false, "Ssse3"},
                                           Composer{RowSet::Baseline, false, "Baseline"},
                                           Composer{RowSet::Plain, false, "Plain"},
                                           Composer{RowSet::Best, true, "BestColumnByColumn"}),
                         [](const ::testing::TestParamInfo<Composer>& composer) {
                           return std::string(composer.param.name);
                         });

constexpr PixelFormat kLast{4, FourthByte::Last};
constexpr PixelFormat kFirst{4, FourthByte::First};
INSTANTIATE_TEST_SUITE_P(
    FourBytes, FastVsReference,
    ::testing::Values(Composer{RowSet::Best, false, "BestFourthLast", kLast},
                      Composer{RowSet::Avx2, false, "Avx2FourthLast", kLast},
                      Composer{RowSet::Ssse3, false, "Ssse3FourthLast", kLast},
                      Composer{RowSet::Baseline, false, "BaselineFourthLast", kLast},
                      Composer{RowSet::Plain, false, "PlainFourthLast", kLast},
                      Composer{RowSet::Best, true, "BestColumnByColumnFourthLast", kLast},
                      Composer{RowSet::Best, false, "BestFourthFirst", kFirst},
                      Composer{RowSet::Avx2, false, "Avx2FourthFirst", kFirst},
                      Composer{RowSet::Ssse3, false, "Ssse3FourthFirst", kFirst},
                      Composer{RowSet::Baseline, false, "BaselineFourthFirst", kFirst},
                      Composer{RowSet::Plain, false, "PlainFourthFirst", kFirst},
                      Composer{RowSet::Best, true, "BestColumnByColumnFourthFirst", kFirst}),
    [](const ::testing::TestParamInfo<Composer>& composer) {
      return std::string(composer.param.name);
    });

}  // namespace
}  // namespace foldfx
