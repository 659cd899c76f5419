// The flap's line map and its averages: the reduction of the worked rectangle, full coverage of
// the span, the collapsed span and the unscaled copies at both ends of the duration.
#include "render/reference/flap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame_fixture.h"
#include "render/compose.h"
#include "render/geometry.h"
#include "render/reference/reference.h"

namespace foldfx {
namespace {

using test::MakeParams;
using test::Window;

// Window 340 x 220 holds the rectangle left 40, top 20, 300 x 200 exactly; d = 100.
constexpr int32_t kW = 340;
constexpr int32_t kH = 220;
constexpr int32_t kD = 100;

TEST(ReductionTest, TopFoldAtQuarterTime) {
  Window w(kW, kH);
  w.oldPicture.Fill(0);
  // Byte 0 of every old pixel holds its row, so a cell's count and sum name the run of source
  // rows it gathered: rows a .. a + count - 1 sum to count * a + count * (count - 1) / 2.
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) w.oldPicture.data()[w.Offset(x, y)] = static_cast<uint8_t>(y);
  }
  // Byte 1 of rows 20 and 21 holds 10 and 13, which share destination row 49.
  for (int32_t x = 40; x < 340; ++x) {
    w.oldPicture.data()[w.Offset(x, 20) + 1] = 10;
    w.oldPicture.data()[w.Offset(x, 21) + 1] = 13;
  }
  const TransitionParams p = MakeParams(Side::Top, Side::Right, 40, 20, 300, 200);
  const HalfRegions halves = BuildHalfRegions(p);
  AccumGrid grid = w.Grid();
  grid.Clear();
  const FrameGeometry g = PrepareFrame(p, halves, 25, kD, kD / 2, w.MakePictures().oldPicture,
                                       w.MakePictures().newPicture);
  ASSERT_EQ(g.phase, Phase::Fold);
  ASSERT_EQ(g.spanStart, 49);
  ASSERT_EQ(g.spanEnd, 120);
  AccumulateFlap(g, p.foldSide, grid, kW, kH, -w.stride);

  // Destination row of every source row, read off column 40 and checked on every column.
  int32_t destOf[kH];
  for (int32_t& d : destOf) d = -1;
  int32_t twos = 0;
  int32_t ones = 0;
  for (int32_t dy = 0; dy < kH; ++dy) {
    const AccumCell& cell = grid.Cell(40, dy);
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t want = x >= 40 ? cell.count : 0;
      ASSERT_EQ(grid.Cell(x, dy).count, want) << x << "," << dy;
    }
    if (cell.count == 0) continue;
    const uint32_t first = (cell.sum0 - cell.count * (cell.count - 1) / 2) / cell.count;
    for (uint32_t k = 0; k < cell.count; ++k) destOf[first + k] = dy;
    if (cell.count == 2) ++twos;
    if (cell.count == 1) ++ones;
  }
  EXPECT_EQ(twos, 29);
  EXPECT_EQ(ones, 42);
  EXPECT_EQ(destOf[20], 49);
  EXPECT_EQ(destOf[21], 49);
  EXPECT_EQ(destOf[22], 50);
  EXPECT_EQ(destOf[23], 51);
  EXPECT_EQ(destOf[24], 51);
  EXPECT_EQ(destOf[25], 52);
  EXPECT_EQ(destOf[119], 119);
  // Every near-half row lands once, in order, on consecutive rows; nothing else lands.
  for (int32_t y = 0; y < kH; ++y) {
    if (y < 20 || y >= 120) {
      EXPECT_EQ(destOf[y], -1) << y;
    } else if (y > 20) {
      EXPECT_GE(destOf[y] - destOf[y - 1], 0) << y;
      EXPECT_LE(destOf[y] - destOf[y - 1], 1) << y;
    }
  }

  // 10 and 13 average to 11 (truncated), written plain in the adjacent-side fold phase.
  w.backBuffer.Fill(0);
  WriteBackFlap(grid, w.MakePictures().backBuffer, kW, kH, -w.stride, ShadeMode::AdjacentSide, 25,
                50, kD);
  EXPECT_EQ(w.Pixel(w.backBuffer, 40, 49)[1], 11);
  EXPECT_EQ(w.Pixel(w.backBuffer, 339, 49)[1], 11);
  EXPECT_EQ(w.Pixel(w.backBuffer, 40, 49)[0], 20);  // (20 + 21) / 2
  EXPECT_TRUE(w.GuardsIntact());
}

struct SpanCase {
  Side side;
  int32_t t;
};

void PrintTo(const SpanCase& c, std::ostream* os) { *os << SideName(c.side) << " t=" << c.t; }

class SpanCoverageTest : public ::testing::TestWithParam<SpanCase> {};

// Whatever the side and time: every line of the span gathers at least one source line, no line
// outside it gathers any, each cell gathers at most ceil(n / span) lines, and every source line
// is counted once.
TEST_P(SpanCoverageTest, EveryLineOfTheSpanGathersWholeSourceLines) {
  const SpanCase& c = GetParam();
  Window w(kW, kH);
  w.oldPicture.Fill(1);
  w.newPicture.Fill(2);
  const TransitionParams p = MakeParams(c.side, Side::Top, 40, 20, 300, 200);
  const HalfRegions halves = BuildHalfRegions(p);
  AccumGrid grid = w.Grid();
  grid.Clear();
  const FrameGeometry g = PrepareFrame(p, halves, c.t, kD, kD / 2, w.MakePictures().oldPicture,
                                       w.MakePictures().newPicture);
  AccumulateFlap(g, p.foldSide, grid, kW, kH, -w.stride);
  const bool rows = FoldsRows(c.side);
  const HalfRect& r = g.sourceHalf;
  const int32_t n = rows ? r.y1 - r.y0 : r.x1 - r.x0;
  const int32_t span = g.spanEnd - g.spanStart;
  const uint32_t most =
      span == 0 ? static_cast<uint32_t>(n) : static_cast<uint32_t>((n + span - 1) / span);
  const uint8_t value = g.phase == Phase::Fold ? 1 : 2;
  // Walk one line across the axis, in the middle of the other axis's extent.
  const int32_t across = rows ? (r.x0 + r.x1) / 2 : (r.y0 + r.y1) / 2;
  uint32_t total = 0;
  const int32_t lines = rows ? kH : kW;
  for (int32_t line = 0; line < lines; ++line) {
    const AccumCell& cell = rows ? grid.Cell(across, line) : grid.Cell(line, across);
    const bool inSpan = span == 0 ? line == g.spanStart : line >= g.spanStart && line < g.spanEnd;
    if (inSpan) {
      EXPECT_GE(cell.count, 1u) << line;
      EXPECT_LE(cell.count, most) << line;
    } else {
      EXPECT_EQ(cell.count, 0u) << line;
    }
    EXPECT_EQ(cell.sum1, value * cell.count);
    total += cell.count;
  }
  EXPECT_EQ(total, static_cast<uint32_t>(n));
}

std::vector<SpanCase> AllSpanCases() {
  std::vector<SpanCase> cases;
  for (const Side side : test::kSides) {
    for (const int32_t t : {0, 1, 13, 25, 49, 51, 75, 99, 100}) cases.push_back({side, t});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Rect40x20, SpanCoverageTest, ::testing::ValuesIn(AllSpanCases()));

struct CollapseCase {
  Side side;
  int32_t t;
};

void PrintTo(const CollapseCase& c, std::ostream* os) { *os << SideName(c.side) << " t=" << c.t; }

class CollapsedSpanTest : public ::testing::TestWithParam<CollapseCase> {};

// An odd rectangle 101 lines long with d = 1000: near the middle the edge sits on the hinge
// line 50 and the whole source half averages into that line, one average per row or column.
TEST_P(CollapsedSpanTest, HingeLineHoldsTheAverageAcrossTheAxis) {
  const CollapseCase& c = GetParam();
  const bool rows = FoldsRows(c.side);
  const int32_t width = rows ? 5 : 101;
  const int32_t height = rows ? 101 : 5;
  Window w(width, height);
  w.FillPatterns(17);
  // Adjacent shade keeps the flap plain in both phases.
  const TransitionParams p =
      MakeParams(c.side, test::ShadeSideFor(c.side, ShadeMode::AdjacentSide), 0, 0, width, height);
  const Scene scene = MakeScene(p, 1000, w.MakePictures());
  AccumGrid grid = w.Grid();
  ComposeFrameReference(scene, grid, c.t);

  const bool fold = c.t < 500;
  const test::GuardedBuffer& source = fold ? w.oldPicture : w.newPicture;
  const HalfRect& half = fold ? scene.halves.nearHalf : scene.halves.farHalf;
  const int32_t across = rows ? width : height;
  for (int32_t a = 0; a < across; ++a) {
    for (int32_t k = 0; k < 3; ++k) {
      uint32_t sum = 0;
      uint32_t count = 0;
      for (int32_t line = rows ? half.y0 : half.x0; line < (rows ? half.y1 : half.x1); ++line) {
        sum += rows ? w.Pixel(source, a, line)[k] : w.Pixel(source, line, a)[k];
        ++count;
      }
      const uint8_t got = rows ? w.Pixel(w.backBuffer, a, 50)[k] : w.Pixel(w.backBuffer, 50, a)[k];
      EXPECT_EQ(got, sum / count) << a << " channel " << k;
    }
  }
  EXPECT_TRUE(w.GuardsIntact());
}

std::vector<CollapseCase> AllCollapseCases() {
  std::vector<CollapseCase> cases;
  for (const Side side : test::kSides) {
    for (int32_t t = 497; t <= 503; ++t) {
      if (t != 500) cases.push_back({side, t});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(OddLength, CollapsedSpanTest, ::testing::ValuesIn(AllCollapseCases()));

}  // namespace
}  // namespace foldfx

namespace foldfx {
namespace {

TEST(LineMapTest, LongSourceHalfMapsWithoutOverflow) {
  // left -1000000, width 1000013: right 13, centreX -499993. A left fold's far half runs from
  // the hinge to column 13, so only its last 13 columns are visible, at positions i near 500000
  // of n = 500006. One step before the end of a long unfold the span is one column short of the
  // half, and (e - s) * i passes 2^31: visible column x must land on x - 1 as the exact product
  // gives, so column 0 drops out on the left and column 12 receives nothing.
  test::Window w(13, 9);
  w.newPicture.Fill(1);
  const TransitionParams p = test::MakeParams(Side::Left, Side::Top, -1000000, 2, 1000013, 5);
  const HalfRegions halves = BuildHalfRegions(p);
  ASSERT_EQ(halves.farHalf.x0, -499993);
  AccumGrid grid = w.Grid();
  grid.Clear();
  const FrameGeometry g = PrepareFrame(p, halves, 5999, 6000, 3000, w.MakePictures().oldPicture,
                                       w.MakePictures().newPicture);
  ASSERT_EQ(g.phase, Phase::Unfold);
  AccumulateFlap(g, p.foldSide, grid, 13, 9, -w.stride);

  const int64_t s = g.spanStart;
  const int64_t e = g.spanEnd;
  const int64_t n = int64_t{halves.farHalf.x1} - halves.farHalf.x0;
  ASSERT_GT((e - s) * (0 - int64_t{halves.farHalf.x0}), int64_t{INT32_MAX});
  uint32_t expected[13] = {};
  for (int32_t x = 0; x < 13; ++x) {
    const int64_t dest = s + (e - s) * (x - int64_t{halves.farHalf.x0}) / n;
    if (dest >= 0 && dest < 13) ++expected[dest];
  }
  for (int32_t x = 0; x < 13; ++x) ASSERT_EQ(expected[x], x < 12 ? 1u : 0u) << x;
  for (int32_t x = 0; x < 13; ++x) {
    for (int32_t y = 0; y < 9; ++y) {
      const uint32_t want = (y >= 2 && y < 7) ? expected[x] : 0;
      EXPECT_EQ(grid.Cell(x, y).count, want) << x << "," << y;
    }
  }
  EXPECT_TRUE(w.GuardsIntact());
}

}  // namespace
}  // namespace foldfx
