// Rectangles that reach out of the window, are empty or inside out, or sit at the ends of the
// 32-bit range. Every access must stay inside the three pictures and the grid (the guards and,
// in the asan preset, the sanitizers watch), nothing outside the halves may change, and where the
// rectangle is small enough to be held in memory the visible part must be what the literal
// transcription draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ostream>
#include <random>
#include <vector>

#include "frame_fixture.h"
#include "literal_frame.h"
#include "render/compose.h"
#include "render/reference/reference.h"

namespace foldfx {
namespace {

using test::MakeParams;
using test::ShadeSideFor;
using test::Window;

constexpr int32_t kW = 13;
constexpr int32_t kH = 9;

struct HostileRect {
  int32_t left, top, width, height;
};

void PrintTo(const HostileRect& r, std::ostream* os) {
  *os << r.left << ',' << r.top << ',' << r.width << 'x' << r.height;
}

// Small enough for the literal transcription on a canvas that holds the whole rectangle.
const HostileRect kCanvasRects[] = {
    {-4, 2, 10, 5},                     // negative left
    {3, -3, 6, 8},                      // negative top
    {8, 1, 10, 6},                      // right beyond W
    {2, 5, 7, 9},                       // bottom beyond H
    {-5, -4, 25, 19},                   // beyond every edge
    {-3, -2, 7, 30},    {-7, 3, 9, 3},  // hinge column outside, on the left
    {-20, -20, 15, 15},                 // wholly above and to the left
    {20, 3, 5, 5},                      // wholly to the right
    {3, 12, 4, 4},                      // wholly below
    {3, 3, 0, 5},                       // empty and inside-out rectangles
    {3, 3, 5, 0},       {3, 3, -5, 4}, {3, 3, 4, -7}, {10, 8, -6, -6},
};

// Near the ends of the range: the sums wrap, and the centres with them. Too large to hold in
// memory, so these are checked by the guards, the sanitizers and the mask of the halves only.
const HostileRect kExtremeRects[] = {
    {INT_MIN, 0, 10, 5},
    {0, INT_MIN, 5, 10},
    {INT_MAX, 0, 1, 5},
    {2147483647, 2147483647, 1, 1},
    {INT_MAX - 5, INT_MAX - 5, 10, 10},
    {0, 0, INT_MAX, INT_MAX},
    {-5, 1, INT_MAX, 7},
    {INT_MIN, INT_MIN, -1, -1},
    {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
    {INT_MIN + 3, -2, INT_MAX, 12},
    {5, 3, INT_MIN, INT_MIN},
    // The line map's product (e - s) * i reaches 10^12 here: beyond 32 bits.
    {-1000000, -1000000, 2000000, 2000000},
    {-1000000, 2, 1000013, 5},
};

struct Half {
  int64_t x0, y0, x1, y1;
};

// The two halves as the parameters define them, from the wrapped 32-bit edges and centres,
// written out here again so the mask of pixels a frame may touch does not come from render/.
void HalvesOf(Side side, const HostileRect& r, Half& nearHalf, Half& farHalf) {
  const auto wrap = [](int64_t v) { return static_cast<int64_t>(static_cast<int32_t>(v)); };
  const int64_t right = wrap(int64_t{r.left} + r.width);
  const int64_t bottom = wrap(int64_t{r.top} + r.height);
  const int64_t cx = wrap(right + r.left) / 2;
  const int64_t cy = wrap(bottom + r.top) / 2;
  switch (side) {
    case Side::Top:
      nearHalf = {r.left, r.top, right, cy}, farHalf = {r.left, cy, right, bottom};
      break;
    case Side::Right:
      nearHalf = {cx, r.top, right, bottom}, farHalf = {r.left, r.top, cx, bottom};
      break;
    case Side::Bottom:
      nearHalf = {r.left, cy, right, bottom}, farHalf = {r.left, r.top, right, cy};
      break;
    case Side::Left:
      nearHalf = {r.left, r.top, cx, bottom}, farHalf = {cx, r.top, right, bottom};
      break;
  }
}

bool Inside(const Half& h, int32_t x, int32_t y) {
  return x >= h.x0 && x < h.x1 && y >= h.y0 && y < h.y1;
}

struct HostileCase {
  Side side;
  ShadeMode mode;
  HostileRect rect;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << SideName(c.side) << ' ' << ShadeModeName(c.mode) << ' ';
  PrintTo(c.rect, os);
}

class HostileRectTest : public ::testing::TestWithParam<HostileCase> {};
class CanvasRectTest : public ::testing::TestWithParam<HostileCase> {};

constexpr int32_t kD = 60;
constexpr int32_t kTimes[] = {0, 9, 29, 31, 50, 60};

TEST_P(HostileRectTest, StaysInsideTheBuffersAndTheHalves) {
  const HostileCase& c = GetParam();
  Half nearHalf{}, farHalf{};
  HalvesOf(c.side, c.rect, nearHalf, farHalf);
  Window w(kW, kH);
  const Scene scene = MakeScene(MakeParams(c.side, ShadeSideFor(c.side, c.mode), c.rect.left,
                                           c.rect.top, c.rect.width, c.rect.height),
                                kD, w.MakePictures());
  for (const int32_t t : kTimes) {
    SCOPED_TRACE(testing::Message() << "t=" << t);
    w.FillPatterns(static_cast<uint32_t>(t + 1));
    const std::vector<uint8_t> before = w.backBuffer.Copy();
    AccumGrid grid = w.Grid();
    ComposeFrameReference(scene, grid, t);
    ASSERT_TRUE(w.GuardsIntact());
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        if (Inside(nearHalf, x, y) || Inside(farHalf, x, y)) continue;
        for (int32_t k = 0; k < 3; ++k) {
          const int32_t o = w.Offset(x, y) + k;
          ASSERT_EQ(w.backBuffer.data()[o], before[static_cast<size_t>(o)])
              << "outside the halves: " << x << "," << y;
        }
      }
      for (int32_t o = y * w.stride + 3 * kW; o < (y + 1) * w.stride; ++o) {
        ASSERT_EQ(w.backBuffer.data()[o], before[static_cast<size_t>(o)]) << "padding " << o;
      }
    }
  }
}

// The window is embedded in a canvas that holds the whole rectangle, with random bytes around
// it. The literal transcription tests source lines and pixels against the window, exactly as a
// frame is defined, so what lies outside the window contributes nothing; its fills and its
// destination lines are not tested against the window and land on the canvas. Hence the window
// part of its canvas is the frame as defined with what falls outside the window dropped, which
// is the renderer's rule (clip the fills, skip destination lines outside the window).
//
// A plain larger window would not do: the visible destination lines near the window's edge
// would then also gather the source lines beyond it, which a frame leaves out.
TEST_P(CanvasRectTest, VisiblePartMatchesTheLiteralTranscription) {
  const HostileCase& c = GetParam();
  const HostileRect& r = c.rect;
  const int32_t x0 = std::min({0, r.left, r.left + r.width});
  const int32_t y0 = std::min({0, r.top, r.top + r.height});
  const int32_t x1 = std::max({kW, r.left, r.left + r.width});
  const int32_t y1 = std::max({kH, r.top, r.top + r.height});
  const int32_t originX = 1 - x0;
  const int32_t originY = 1 - y0;
  const int32_t cw = x1 - x0 + 2;
  const int32_t ch = y1 - y0 + 2;
  const int32_t cstride = literal::Stride(cw);
  const auto canvasBytes = static_cast<size_t>(cstride) * static_cast<size_t>(ch);

  Window w(kW, kH);
  const Scene scene =
      MakeScene(MakeParams(c.side, ShadeSideFor(c.side, c.mode), r.left, r.top, r.width, r.height),
                kD, w.MakePictures());
  for (const int32_t t : kTimes) {
    SCOPED_TRACE(testing::Message() << "t=" << t);
    w.FillPatterns(static_cast<uint32_t>(100 + t));
    std::mt19937 rng(static_cast<uint32_t>(t));
    std::vector<uint8_t> canvasOld(canvasBytes), canvasNew(canvasBytes), canvasBack(canvasBytes);
    for (size_t i = 0; i < canvasBytes; ++i) {
      canvasOld[i] = static_cast<uint8_t>(rng());
      canvasNew[i] = static_cast<uint8_t>(rng());
      canvasBack[i] = static_cast<uint8_t>(rng());
    }
    const auto canvasOffset = [&](int32_t x, int32_t y) {
      return static_cast<size_t>(ch - 1 - (y + originY)) * static_cast<size_t>(cstride) +
             3 * static_cast<size_t>(x + originX);
    };
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        for (int32_t k = 0; k < 3; ++k) {
          const size_t o = canvasOffset(x, y) + static_cast<size_t>(k);
          canvasOld[o] = w.Pixel(w.oldPicture, x, y)[k];
          canvasNew[o] = w.Pixel(w.newPicture, x, y)[k];
          canvasBack[o] = w.Pixel(w.backBuffer, x, y)[k];
        }
      }
    }
    literal::Frame f{};
    f.foldSide = static_cast<int32_t>(c.side);
    f.shadeSide = static_cast<int32_t>(ShadeSideFor(c.side, c.mode));
    f.left = r.left;
    f.top = r.top;
    f.width = r.width;
    f.height = r.height;
    f.duration = kD;
    f.windowWidth = kW;
    f.windowHeight = kH;
    f.canvasWidth = cw;
    f.canvasHeight = ch;
    f.originX = originX;
    f.originY = originY;
    f.oldPicture = canvasOld.data();
    f.newPicture = canvasNew.data();
    f.backBuffer = canvasBack.data();
    literal::ComposeFrame(f, t);

    AccumGrid grid = w.Grid();
    ComposeFrameReference(scene, grid, t);
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kW; ++x) {
        for (int32_t k = 0; k < 3; ++k) {
          ASSERT_EQ(w.Pixel(w.backBuffer, x, y)[k],
                    canvasBack[canvasOffset(x, y) + static_cast<size_t>(k)])
              << x << "," << y << " channel " << k;
        }
      }
    }
    ASSERT_TRUE(w.GuardsIntact());
  }
}

template <size_t N>
std::vector<HostileCase> CasesOf(const HostileRect (&rects)[N]) {
  std::vector<HostileCase> cases;
  for (const HostileRect& r : rects) {
    for (const Side side : test::kSides) {
      for (const ShadeMode mode : test::kModes) {
        cases.push_back({side, mode, r});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Outside, HostileRectTest, ::testing::ValuesIn(CasesOf(kCanvasRects)));
INSTANTIATE_TEST_SUITE_P(Extreme, HostileRectTest, ::testing::ValuesIn(CasesOf(kExtremeRects)));
INSTANTIATE_TEST_SUITE_P(Outside, CanvasRectTest, ::testing::ValuesIn(CasesOf(kCanvasRects)));

}  // namespace
}  // namespace foldfx
