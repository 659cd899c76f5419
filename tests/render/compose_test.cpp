// Whole frames through the reference path: the two ends of the duration, empty halves and the
// frames it refuses to draw.
#include "render/compose.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "frame_fixture.h"
#include "render/reference/reference.h"

namespace foldfx {
namespace {

using test::MakeParams;
using test::ShadeSideFor;
using test::Window;

// 13 x 9 window, rectangle left 2, top 1, 9 x 7 (right 11, bottom 8): odd both ways, with a
// margin on every side that no frame may touch.
constexpr int32_t kW = 13;
constexpr int32_t kH = 9;
constexpr int32_t kLeft = 2;
constexpr int32_t kTop = 1;
constexpr int32_t kRight = 11;
constexpr int32_t kBottom = 8;

bool InRect(int32_t x, int32_t y) { return x >= kLeft && x < kRight && y >= kTop && y < kBottom; }

struct EndCase {
  Side side;
  ShadeMode mode;
  int32_t d;
  int32_t t;
  bool showsNew;  // the rectangle must equal the new picture (else the old one)
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << SideName(c.side) << ' ' << ShadeModeName(c.mode) << " d=" << c.d << " t=" << c.t;
}

class EndFrameTest : public ::testing::TestWithParam<EndCase> {};

// At t = 0 the span is the near half and the flap an unscaled copy of it, drawn over the near
// fill; the far half is the old picture in every mode, so the rectangle shows the old picture.
// At t = d the flap copies the far half and the near half is the new picture: the rectangle
// shows the new picture. With d = 1 the one frame, t = 1, is that last frame.
TEST_P(EndFrameTest, RectangleIsAnUnscaledPicture) {
  const EndCase& c = GetParam();
  Window w(kW, kH);
  w.FillPatterns(5);
  const std::vector<uint8_t> before = w.backBuffer.Copy();
  const Scene scene = MakeScene(
      MakeParams(c.side, ShadeSideFor(c.side, c.mode), kLeft, kTop, kRight - kLeft, kBottom - kTop),
      c.d, w.MakePictures());
  ASSERT_EQ(scene.mode, c.mode);
  AccumGrid grid = w.Grid();
  ComposeFrameReference(scene, grid, c.t);
  const test::GuardedBuffer& want = c.showsNew ? w.newPicture : w.oldPicture;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t o = w.Offset(x, y) + k;
        const uint8_t expected = InRect(x, y) ? want.data()[o] : before[static_cast<size_t>(o)];
        ASSERT_EQ(w.backBuffer.data()[o], expected) << x << "," << y << " channel " << k;
      }
    }
  }
  for (int32_t y = 0; y < kH; ++y) {  // padding bytes of every row
    EXPECT_EQ(w.backBuffer.data()[y * w.stride + 39],
              before[static_cast<size_t>(y * w.stride + 39)]);
  }
  EXPECT_TRUE(w.GuardsIntact());
}

std::vector<EndCase> AllEndCases() {
  std::vector<EndCase> cases;
  for (const Side side : test::kSides) {
    for (const ShadeMode mode : test::kModes) {
      cases.push_back({side, mode, 40, 0, false});
      cases.push_back({side, mode, 40, 40, true});
      cases.push_back({side, mode, 41, 41, true});
      cases.push_back({side, mode, 1, 1, true});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllSidesAndModes, EndFrameTest, ::testing::ValuesIn(AllEndCases()));

TEST(ComposeReferenceTest, DrawsNothingOutsideTheDuration) {
  struct Row {
    int32_t d, t;
  };
  const Row kRows[] = {{0, 0}, {-5, 0}, {-5, -5}, {40, -1}, {40, 41}, {1, 2}, {INT32_MIN, 0}};
  for (const Row& r : kRows) {
    Window w(kW, kH);
    w.FillPatterns(9);
    w.gridBlock.FillRandom(3);
    const std::vector<uint8_t> back = w.backBuffer.Copy();
    const std::vector<uint8_t> cells = w.gridBlock.Copy();
    const Scene scene =
        MakeScene(MakeParams(Side::Top, Side::Top, 0, 0, kW, kH), r.d, w.MakePictures());
    AccumGrid grid = w.Grid();
    ComposeFrameReference(scene, grid, r.t);
    EXPECT_EQ(w.backBuffer.Copy(), back) << "d=" << r.d << " t=" << r.t;
    EXPECT_EQ(w.gridBlock.Copy(), cells) << "d=" << r.d << " t=" << r.t;
  }
}

TEST(ComposeReferenceTest, EmptyNearHalfDrawsOnlyTheFarFill) {
  // Height 1 folded from the top: centreY = top, the near half (the fold phase's source) is
  // empty, so a fold frame draws no flap and only the far row's same-side ramp.
  Window w(kW, kH);
  w.FillPatterns(11);
  const std::vector<uint8_t> before = w.backBuffer.Copy();
  const Scene scene = MakeScene(MakeParams(Side::Top, Side::Top, 2, 4, 9, 1), 40, w.MakePictures());
  AccumGrid grid = w.Grid();
  ComposeFrameReference(scene, grid, 10);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t o = w.Offset(x, y) + k;
        const int32_t c = w.oldPicture.data()[o];
        const int32_t expected =
            (y == 4 && x >= 2 && x < 11) ? c - c * 10 / 40 : before[static_cast<size_t>(o)];
        ASSERT_EQ(w.backBuffer.data()[o], expected) << x << "," << y;
      }
    }
  }
}

TEST(ComposeReferenceTest, EmptyRectangleDrawsNothing) {
  for (const Side side : test::kSides) {
    for (const auto& size : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
      Window w(kW, kH);
      w.FillPatterns(13);
      const std::vector<uint8_t> before = w.backBuffer.Copy();
      const Scene scene = MakeScene(MakeParams(side, Side::Top, 3, 3, size.first, size.second), 40,
                                    w.MakePictures());
      AccumGrid grid = w.Grid();
      for (const int32_t t : {0, 10, 19, 21, 30, 40}) ComposeFrameReference(scene, grid, t);
      EXPECT_EQ(w.backBuffer.Copy(), before) << SideName(side);
    }
  }
}

}  // namespace
}  // namespace foldfx
