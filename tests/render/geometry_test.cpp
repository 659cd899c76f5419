// Halves of the rectangle, the eased moving edge and the destination span.
#include "render/geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "frame_fixture.h"

namespace foldfx {
namespace {

using test::MakeParams;

TEST(GeometryTest, PiIsComputedFromTheArcsine) { EXPECT_EQ(kPi, 6.0 * std::asin(0.5)); }

TEST(HalfRegionsTest, EachFoldSideSplitsAtTheCentre) {
  // left 3, top 4, width 5, height 7: right 8, bottom 11, centreX 5, centreY 7. The centre line
  // belongs to the lower and to the right half.
  struct Row {
    Side side;
    HalfRect nearHalf, farHalf;
  };
  const Row kRows[] = {
      {Side::Top, {3, 4, 8, 7}, {3, 7, 8, 11}},
      {Side::Right, {5, 4, 8, 11}, {3, 4, 5, 11}},
      {Side::Bottom, {3, 7, 8, 11}, {3, 4, 8, 7}},
      {Side::Left, {3, 4, 5, 11}, {5, 4, 8, 11}},
  };
  for (const Row& r : kRows) {
    const HalfRegions halves = BuildHalfRegions(MakeParams(r.side, Side::Top, 3, 4, 5, 7));
    SCOPED_TRACE(SideName(r.side));
    const HalfRect* got[] = {&halves.nearHalf, &halves.farHalf};
    const HalfRect* want[] = {&r.nearHalf, &r.farHalf};
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(got[i]->x0, want[i]->x0);
      EXPECT_EQ(got[i]->y0, want[i]->y0);
      EXPECT_EQ(got[i]->x1, want[i]->x1);
      EXPECT_EQ(got[i]->y1, want[i]->y1);
    }
  }
}

struct EdgeCase {
  Side side;
  int32_t t;
  int32_t edge;
  int32_t spanStart;
  int32_t spanEnd;
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << SideName(c.side) << " t=" << c.t; }

// Rectangle left 40, top 20, 300 x 200 (right 340, bottom 220, centreX 190, centreY 120), d 100.
const EdgeCase kWorkedEdges[] = {
    {Side::Top, 0, 20, 20, 120},      {Side::Top, 25, 49, 49, 120},
    {Side::Top, 49, 116, 116, 120},   {Side::Top, 51, 123, 120, 123},
    {Side::Top, 75, 190, 120, 190},   {Side::Top, 100, 220, 120, 220},
    {Side::Right, 0, 340, 190, 340},  {Side::Right, 25, 296, 190, 296},
    {Side::Right, 75, 83, 83, 190},   {Side::Right, 100, 40, 40, 190},
    {Side::Bottom, 0, 220, 120, 220}, {Side::Bottom, 25, 190, 120, 190},
    {Side::Bottom, 75, 49, 49, 120},  {Side::Bottom, 100, 20, 20, 120},
    {Side::Left, 0, 40, 40, 190},     {Side::Left, 25, 83, 83, 190},
    {Side::Left, 75, 296, 190, 296},  {Side::Left, 100, 340, 190, 340},
};

class WorkedEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(WorkedEdgeTest, EdgeAndSpan) {
  const EdgeCase& c = GetParam();
  const TransitionParams p = MakeParams(c.side, Side::Top, 40, 20, 300, 200);
  const HalfRegions halves = BuildHalfRegions(p);
  const uint8_t oldPicture = 0;
  const uint8_t newPicture = 0;
  EXPECT_EQ(MovingEdge(p, c.t, 100), c.edge);
  const FrameGeometry g = PrepareFrame(p, halves, c.t, 100, 50, &oldPicture, &newPicture);
  EXPECT_EQ(g.edge, c.edge);
  EXPECT_EQ(g.spanStart, c.spanStart);
  EXPECT_EQ(g.spanEnd, c.spanEnd);
  const bool fold = c.t < 50;
  EXPECT_EQ(g.phase, fold ? Phase::Fold : Phase::Unfold);
  EXPECT_EQ(g.source, fold ? &oldPicture : &newPicture);
  const HalfRect& want = fold ? halves.nearHalf : halves.farHalf;
  EXPECT_EQ(g.sourceHalf.x0, want.x0);
  EXPECT_EQ(g.sourceHalf.y0, want.y0);
  EXPECT_EQ(g.sourceHalf.x1, want.x1);
  EXPECT_EQ(g.sourceHalf.y1, want.y1);
}

INSTANTIATE_TEST_SUITE_P(Rect40x20, WorkedEdgeTest, ::testing::ValuesIn(kWorkedEdges));

TEST(MovingEdgeTest, OddHeightCollapsesOntoTheHingeAroundTheMiddle) {
  // top 0, height 101: centreY 50. Both sides of t = 500 the edge sits on row 50.
  for (const Side side : {Side::Top, Side::Bottom}) {
    const TransitionParams p = MakeParams(side, Side::Top, 0, 0, 7, 101);
    ASSERT_EQ(p.centreY, 50);
    const HalfRegions halves = BuildHalfRegions(p);
    for (int32_t t = 497; t <= 503; ++t) {
      if (t == 500) continue;
      const FrameGeometry g = PrepareFrame(p, halves, t, 1000, 500, nullptr, nullptr);
      EXPECT_EQ(g.edge, 50) << SideName(side) << " t=" << t;
      EXPECT_EQ(g.spanStart, 50);
      EXPECT_EQ(g.spanEnd, 50);
      EXPECT_EQ(g.phase, t < 500 ? Phase::Fold : Phase::Unfold);
    }
  }
}

TEST(MovingEdgeTest, DurationOneDrawsOnlyTheUnfoldEnd) {
  // d = 1: h = 0, so t = 1 is an unfold frame with the edge on the opposite side.
  struct Row {
    Side side;
    int32_t edge, spanStart, spanEnd;
  };
  const Row kRows[] = {{Side::Top, 220, 120, 220},
                       {Side::Right, 40, 40, 190},
                       {Side::Bottom, 20, 20, 120},
                       {Side::Left, 340, 190, 340}};
  for (const Row& r : kRows) {
    const TransitionParams p = MakeParams(r.side, Side::Top, 40, 20, 300, 200);
    const HalfRegions halves = BuildHalfRegions(p);
    const FrameGeometry g = PrepareFrame(p, halves, 1, 1, 1 / 2, nullptr, nullptr);
    SCOPED_TRACE(SideName(r.side));
    EXPECT_EQ(g.phase, Phase::Unfold);
    EXPECT_EQ(g.edge, r.edge);
    EXPECT_EQ(g.spanStart, r.spanStart);
    EXPECT_EQ(g.spanEnd, r.spanEnd);
    // The span is the far half along the axis.
    const bool rows = r.side == Side::Top || r.side == Side::Bottom;
    EXPECT_EQ(g.spanStart, rows ? halves.farHalf.y0 : halves.farHalf.x0);
    EXPECT_EQ(g.spanEnd, rows ? halves.farHalf.y1 : halves.farHalf.x1);
  }
}

TEST(MovingEdgeTest, OddDurationChangesPhaseAroundItsHalf) {
  // d = 401: h = 200. t = 199 is the last fold frame, t = 201 the first unfold frame. The edge
  // is 118.8 before and 120.4 after the middle: the unfold frame's span starts collapsed.
  const TransitionParams p = MakeParams(Side::Top, Side::Top, 40, 20, 300, 200);
  const HalfRegions halves = BuildHalfRegions(p);
  const int32_t d = 401;
  const int32_t h = d / 2;
  ASSERT_EQ(h, 200);
  const FrameGeometry before = PrepareFrame(p, halves, 199, d, h, nullptr, nullptr);
  const FrameGeometry after = PrepareFrame(p, halves, 201, d, h, nullptr, nullptr);
  EXPECT_EQ(before.phase, Phase::Fold);
  EXPECT_EQ(after.phase, Phase::Unfold);
  EXPECT_EQ(before.edge, 118);
  EXPECT_EQ(before.spanEnd, 120);
  EXPECT_EQ(after.edge, 120);
  EXPECT_EQ(after.spanStart, 120);
  EXPECT_EQ(after.spanEnd, 120);
}

TEST(MovingEdgeTest, ExtremeRectanglesStayInRange) {
  // A rectangle spanning the whole 32-bit range: the edge runs from one end to the other and
  // never leaves it (the conversion of an out-of-range double would be undefined).
  TransitionParams p = MakeParams(Side::Top, Side::Top, INT_MIN, INT_MIN, -1, -1);
  ASSERT_EQ(p.bottom, INT_MAX);
  for (const Side side : test::kSides) {
    p.foldSide = side;
    const bool forward = side == Side::Top || side == Side::Left;
    EXPECT_EQ(MovingEdge(p, 0, 1000), forward ? INT_MIN : INT_MAX) << SideName(side);
    EXPECT_EQ(MovingEdge(p, 1000, 1000), forward ? INT_MAX : INT_MIN) << SideName(side);
    for (int32_t t = 1; t < 1000; t += 37) {
      const int32_t edge = MovingEdge(p, t, 1000);
      EXPECT_GT(edge, INT_MIN);
      EXPECT_LT(edge, INT_MAX);
    }
  }
}

}  // namespace
}  // namespace foldfx
