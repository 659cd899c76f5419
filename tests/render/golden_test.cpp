// Whole frames of small odd pictures, byte for byte, against frames that do not come from the
// renderer: the literal transcription in literal_frame.cpp, and one frame worked out by hand.
#include <gtest/gtest.h>

#include <ostream>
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

struct Rect {
  int32_t left, top, width, height;
};

struct GoldenCase {
  Side side;
  ShadeMode mode;
  Rect rect;
  int32_t d;
  int32_t t;
};

void PrintTo(const GoldenCase& c, std::ostream* os) {
  *os << SideName(c.side) << ' ' << ShadeModeName(c.mode) << " rect " << c.rect.left << ','
      << c.rect.top << ',' << c.rect.width << 'x' << c.rect.height << " d=" << c.d << " t=" << c.t;
}

literal::Frame LiteralFrame(const GoldenCase& c, Window& w, uint8_t* back) {
  literal::Frame f{};
  f.foldSide = static_cast<int32_t>(c.side);
  f.shadeSide = static_cast<int32_t>(ShadeSideFor(c.side, c.mode));
  f.left = c.rect.left;
  f.top = c.rect.top;
  f.width = c.rect.width;
  f.height = c.rect.height;
  f.duration = c.d;
  f.windowWidth = f.canvasWidth = w.width;
  f.windowHeight = f.canvasHeight = w.height;
  f.oldPicture = w.oldPicture.data();
  f.newPicture = w.newPicture.data();
  f.backBuffer = back;
  return f;
}

class GoldenFrameTest : public ::testing::TestWithParam<GoldenCase> {};

// 13 x 9 pictures, every pixel of a channel a different byte; the back buffer starts random
// (padding included), and the whole buffer must come out identical.
TEST_P(GoldenFrameTest, MatchesTheLiteralTranscription) {
  const GoldenCase& c = GetParam();
  Window w(13, 9);
  ASSERT_EQ(literal::Stride(13), w.stride);
  w.FillPatterns(static_cast<uint32_t>(c.t * 16 + static_cast<int32_t>(c.side)));
  std::vector<uint8_t> expected = w.backBuffer.Copy();
  literal::ComposeFrame(LiteralFrame(c, w, expected.data()), c.t);

  const Scene scene = MakeScene(MakeParams(c.side, ShadeSideFor(c.side, c.mode), c.rect.left,
                                           c.rect.top, c.rect.width, c.rect.height),
                                c.d, w.MakePictures());
  ASSERT_EQ(scene.mode, c.mode);
  AccumGrid grid = w.Grid();
  ComposeFrameReference(scene, grid, c.t);
  const std::vector<uint8_t> got = w.backBuffer.Copy();
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], expected[i])
        << "byte " << i << " (row from bottom " << i / 40 << ", byte " << i % 40 << ")";
  }
  EXPECT_TRUE(w.GuardsIntact());
}

std::vector<GoldenCase> AllGoldenCases() {
  // d = 41, h = 20: t = 0, an early fold frame, the last fold frame, the first unfold frame, a
  // late unfold frame and t = d. The same for an even d = 40 where h - 1 and h + 1 sit one step
  // off the middle on both sides.
  const Rect kRects[] = {{0, 0, 13, 9}, {2, 1, 9, 7}, {1, 2, 10, 6}};
  std::vector<GoldenCase> cases;
  for (const Side side : test::kSides) {
    for (const ShadeMode mode : test::kModes) {
      for (const Rect& rect : kRects) {
        for (const int32_t t : {0, 6, 19, 21, 35, 41}) cases.push_back({side, mode, rect, 41, t});
        for (const int32_t t : {3, 19, 21, 38}) cases.push_back({side, mode, rect, 40, t});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllSidesModesPhases, GoldenFrameTest,
                         ::testing::ValuesIn(AllGoldenCases()));

// A 4 x 6 window, rectangle = window, folded from the top with the shade side on the right
// (adjacent-side shading), d = 6, t = 2, so h = 3 and the frame is in the fold phase.
//
// Old picture, channel k of (x, y): 10 + 3y + x + 50k.  New picture: 31 + 3x + 60k.
//
// centreY = 3: near half rows 0..2 (n = 3), far half rows 3..5.
// Edge: theta = 2 pi / 6, cos = 0.5 (a hair above), edge = 0 - (0.5 - 1) * 6 * 0.5 = 1.4999.. -> 1.
// Span rows 1..2 (e - s = 2). Row i of the near half lands on 1 + (2 i) / 3: rows 0 and 1 on row
// 1, row 2 on row 2. Row 0 is left to the near fill.
//
// Channel 0, column x:
//   row 0: near fill, new * t / h = (31 + 3x) * 2 / 3: 62/3 = 20, 68/3 = 22, 74/3 = 24, 80/3 = 26
//   row 1: flap, (old row 0 + old row 1) / 2 = (10 + x + 13 + x) / 2 = 11 + x (23/2 truncates)
//   row 2: flap, old row 2 alone: 16 + x
//   rows 3..5: far fill, old unchanged: 19 + x, 22 + x, 25 + x
// Channel 1 adds 50 to the old rows; row 0 is (91 + 3x) * 2 / 3 = 60, 62, 64, 66.
// Channel 2 adds 100 to the old rows; row 0 is (151 + 3x) * 2 / 3 = 100, 102, 104, 106.
// The flap is plain in the adjacent-side fold phase, so the averages are written as they are.
constexpr uint8_t kHandFrame[6][4][3] = {
    {{20, 60, 100}, {22, 62, 102}, {24, 64, 104}, {26, 66, 106}},
    {{11, 61, 111}, {12, 62, 112}, {13, 63, 113}, {14, 64, 114}},
    {{16, 66, 116}, {17, 67, 117}, {18, 68, 118}, {19, 69, 119}},
    {{19, 69, 119}, {20, 70, 120}, {21, 71, 121}, {22, 72, 122}},
    {{22, 72, 122}, {23, 73, 123}, {24, 74, 124}, {25, 75, 125}},
    {{25, 75, 125}, {26, 76, 126}, {27, 77, 127}, {28, 78, 128}},
};

TEST(HandFrameTest, FourBySixTopFold) {
  Window w(4, 6);
  ASSERT_EQ(w.stride, 12);  // 4 pixels fill their row exactly: no padding
  w.backBuffer.Fill(0xEE);
  w.oldPicture.Fill(0);
  w.newPicture.Fill(0);
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      for (int32_t k = 0; k < 3; ++k) {
        w.oldPicture.data()[w.Offset(x, y) + k] = static_cast<uint8_t>(10 + 3 * y + x + 50 * k);
        w.newPicture.data()[w.Offset(x, y) + k] = static_cast<uint8_t>(31 + 3 * x + 60 * k);
      }
    }
  }
  const GoldenCase c{Side::Top, ShadeMode::AdjacentSide, {0, 0, 4, 6}, 6, 2};
  std::vector<uint8_t> literalOut = w.backBuffer.Copy();
  literal::ComposeFrame(LiteralFrame(c, w, literalOut.data()), c.t);

  const Scene scene =
      MakeScene(MakeParams(Side::Top, Side::Right, 0, 0, 4, 6), 6, w.MakePictures());
  AccumGrid grid = w.Grid();
  ComposeFrameReference(scene, grid, 2);
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t o = w.Offset(x, y) + k;
        EXPECT_EQ(w.backBuffer.data()[o], kHandFrame[y][x][k]) << x << "," << y << " ch " << k;
        EXPECT_EQ(literalOut[static_cast<size_t>(o)], kHandFrame[y][x][k]) << "literal";
      }
    }
  }
}

}  // namespace
}  // namespace foldfx
