// The fast frame's plan on its own, before any pixel is written: the line groups cover every
// visible source line once and in order, the column segments cover exactly the columns to rewrite
// with kinds their groups allow, and the rewrite flags keep what the frame shown already holds.
#include "render/fast/plan.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "params/transition.h"
#include "render/compose.h"
#include "render/fast/fast.h"
#include "support/guarded_buffer.h"
#include "support/transition_text.h"

namespace foldfx::fast {
namespace {

using test::GuardedBuffer;

TransitionParams ParamsFor(Side fold, ShadeMode mode, int32_t left, int32_t top, int32_t width,
                           int32_t height) {
  const TransitionParams params = test::MakeParams(fold, mode, left, top, width, height);
  EXPECT_EQ(params.foldSide, fold);
  EXPECT_EQ(params.height, height);
  return params;
}

// A scene on a window whose pictures are never touched: the plan reads none of their bytes.
struct PlanBench {
  std::vector<uint8_t> pictures;
  Scene scene;
  GuardedBuffer work;
  PlanBench(int32_t w, int32_t h, const TransitionParams& params, int32_t d)
      : pictures(static_cast<size_t>(PictureBytes(w, h))),
        scene(MakeScene(params, d,
                        BottomUpPictures(pictures.data(), pictures.data(), pictures.data(), w, h))),
        work(static_cast<size_t>(FrameWorkBytes(RenderPath::Fast, scene))) {
    work.FillRandom(static_cast<uint32_t>(w * 7 + h));
  }
  const FramePlan& Plan(int32_t t, BackContent back, RowSet rows = RowSet::Best) {
    PlanFrameFast(rows, scene, work.data(), t, back);
    return PlanIn(work.data());
  }
};

struct Rect {
  int32_t left, top, width, height;
};

// Rectangles inside, on the window, across its edges, and far larger than it.
std::vector<Rect> RectsFor(int32_t w, int32_t h) {
  return {{0, 0, w, h}, {3, 1, w - 7, h - 3}, {-9, -4, w + 20, h + 9}, {0, 0, INT_MAX, INT_MAX}};
}

// The visible source lines of the frame: the source half along the axis, clipped to the window.
Range VisibleSource(const Scene& scene, int32_t t) {
  const int32_t d = scene.duration;
  const FrameGeometry g = PrepareFrame(scene.params, scene.halves, t, d, d / 2, nullptr, nullptr);
  const HalfRect& r = g.sourceHalf;
  const bool rows = FoldsRows(scene.params.foldSide);
  if (rows ? r.y0 >= r.y1 : r.x0 >= r.x1) return {0, 0};
  return Along(rows, r, scene.pictures);
}

TEST(FramePlan, LineGroupsTakeEveryVisibleSourceLineOnceAndInOrder) {
  for (const Side side : {Side::Top, Side::Right, Side::Bottom, Side::Left}) {
    for (const Rect& r : RectsFor(97, 61)) {
      PlanBench b(97, 61, ParamsFor(side, ShadeMode::SameSide, r.left, r.top, r.width, r.height),
                  200);
      for (int32_t t = 0; t <= 200; t += 7) {
        const FramePlan& f = b.Plan(t, kBackUnknown);
        ASSERT_TRUE(f.drawn);
        const LineGroups m = LineGroupsIn(b.work.data(), f, 0);
        // The groups in destination order take consecutive source lines: the map never decreases
        // and never skips a visible source line.
        int32_t next = -1;
        int32_t taken = 0;
        for (int32_t i = 0; i < f.lines; ++i) {
          if (m.first[i] < 0) continue;
          ASSERT_GE(m.count[i], 1);
          if (next >= 0) {
            ASSERT_EQ(m.first[i], next) << SideName(side) << " t=" << t << " line " << i;
          }
          next = m.first[i] + m.count[i];
          taken += m.count[i];
        }
        // Every visible source line lands inside the window for these rectangles, whose span
        // stays inside it whenever the source does.
        const Range source = VisibleSource(b.scene, t);
        if (r.left >= 0 && r.top >= 0 && r.width < INT_MAX) {
          ASSERT_EQ(taken, source.end - source.begin) << SideName(side) << " t=" << t;
        }
      }
    }
  }
}

// Each column of a column fold is written by exactly one segment if its rewrite flag is set and
// by none otherwise, and each segment's kind is one its columns' groups allow.
void CheckSegments(const FramePlan& f, const LineGroups& m, const std::string& what) {
  ASSERT_FALSE(f.overflow) << what;
  std::vector<int32_t> writers(static_cast<size_t>(f.lines), 0);
  int32_t previousEnd = 0;
  int32_t patternsSeen = 0;
  for (int32_t s = 0; s < f.count; ++s) {
    const Segment& seg = f.segments[s];
    ASSERT_LE(previousEnd, seg.x0) << what << " segment " << s;
    ASSERT_LT(seg.x0, seg.x1) << what << " segment " << s;
    previousEnd = seg.x1;
    for (int32_t x = seg.x0; x < seg.x1; ++x) {
      ++writers[static_cast<size_t>(x)];
      const int32_t first = m.first[x];
      const int32_t count = first >= 0 ? m.count[x] : 0;
      switch (seg.kind) {
        case SegmentKind::Far:
          ASSERT_TRUE(first < 0 && f.farLines.Contains(x)) << what << " far column " << x;
          break;
        case SegmentKind::Near:
          ASSERT_TRUE(first < 0 && f.nearLines.Contains(x)) << what << " near column " << x;
          break;
        case SegmentKind::FlapCopy:
          ASSERT_EQ(count, 1) << what << " copy column " << x;
          if (x > seg.x0) {
            ASSERT_EQ(first, m.first[x - 1] + 1) << what << " copy column " << x;
          }
          break;
        case SegmentKind::FlapPairs:
          ASSERT_TRUE(count == 1 || count == 2) << what << " pair column " << x;
          if (seg.patterns >= 0) {
            const int32_t j = x - seg.x0;
            const uint32_t pattern = m.patterns[seg.patterns + j / fastrow::kPairChunk];
            const uint32_t bit = (pattern >> static_cast<uint32_t>(j % fastrow::kPairChunk)) & 1u;
            ASSERT_EQ(bit, count == 2 ? 1u : 0u) << what << " pattern of column " << x;
          }
          break;
        case SegmentKind::FlapBoxes:
          ASSERT_TRUE(seg.k >= 2 && seg.k <= fastrow::kMaxBox) << what;
          ASSERT_TRUE(count == seg.k || count == seg.k + 1) << what << " box column " << x;
          break;
        case SegmentKind::FlapAverage:
          ASSERT_GE(count, 1) << what << " average column " << x;
          break;
      }
    }
    if (seg.kind == SegmentKind::FlapPairs && seg.patterns >= 0) {
      // Each segment's patterns follow the last one's, inside the room there is.
      ASSERT_EQ(seg.patterns, patternsSeen) << what;
      patternsSeen += (seg.x1 - seg.x0 + fastrow::kPairChunk - 1) / fastrow::kPairChunk;
      ASSERT_LE(patternsSeen, m.patternCapacity) << what;
    }
  }
  for (int32_t x = 0; x < f.lines; ++x) {
    ASSERT_EQ(writers[static_cast<size_t>(x)], f.rewrite[x]) << what << " column " << x;
  }
}

TEST(FramePlan, SegmentsCoverExactlyTheColumnsToRewrite) {
  for (const RowSet rows : {RowSet::Best, RowSet::Avx2, RowSet::Plain}) {
    for (const Side side : {Side::Right, Side::Left}) {
      for (const ShadeMode mode :
           {ShadeMode::SameSide, ShadeMode::OppositeSide, ShadeMode::AdjacentSide}) {
        for (const Rect& r : RectsFor(613, 5)) {
          PlanBench b(613, 5, ParamsFor(side, mode, r.left, r.top, r.width, r.height), 300);
          BackContent shown = kBackNewPicture;
          for (int32_t t = 0; t <= 300; t += 1 + t % 13) {
            for (const BackContent back : {kBackUnknown, shown}) {
              const FramePlan& f = b.Plan(t, back, rows);
              ASSERT_TRUE(f.drawn);
              CheckSegments(f, LineGroupsIn(b.work.data(), f, 0),
                            std::string(SideName(side)) + " " + ShadeModeName(mode) +
                                " t=" + std::to_string(t) + " holds " +
                                std::to_string(static_cast<int32_t>(back.holds)) + " " +
                                std::to_string(back.t));
              if (::testing::Test::HasFatalFailure()) return;
            }
            shown = BackHoldsFrame(t);
          }
        }
      }
    }
  }
}

// What the rewrite flags must say for the lines that keep their kind from the frame shown to the
// frame planned (lines whose kind changes are always rewritten): the far and near fills by mode
// and phase, and the flap, whose edge moves between the two frames here.
struct RewriteCase {
  const char* what;
  ShadeMode mode;
  int32_t t;
  BackContent back;
  uint8_t far, near, flap;
};

// d = 1000, h = 500.
const RewriteCase kRewriteCases[] = {
    {"same side: the far half darkens, the new picture stays", ShadeMode::SameSide, 100,
     BackHoldsFrame(60), 1, 0, 1},
    {"same side, unfolding", ShadeMode::SameSide, 700, BackHoldsFrame(660), 1, 0, 1},
    {"opposite side: the near half brightens, the old far half stays", ShadeMode::OppositeSide, 100,
     BackHoldsFrame(60), 0, 1, 1},
    {"opposite side, unfolding", ShadeMode::OppositeSide, 700, BackHoldsFrame(660), 0, 1, 1},
    {"adjacent side, folding: only the near half's ramp moves", ShadeMode::AdjacentSide, 100,
     BackHoldsFrame(60), 0, 1, 1},
    {"adjacent side, unfolding: only the far half's ramp moves", ShadeMode::AdjacentSide, 700,
     BackHoldsFrame(660), 1, 0, 1},
    {"adjacent side across the change of phase: both ramps change", ShadeMode::AdjacentSide, 600,
     BackHoldsFrame(499), 1, 1, 1},
    {"same side, the same frame again: nothing to write", ShadeMode::SameSide, 300,
     BackHoldsFrame(300), 0, 0, 0},
    {"opposite side, the same frame again", ShadeMode::OppositeSide, 1000, BackHoldsFrame(1000), 0,
     0, 0},
    {"same side after the set-up copies: the new picture is there", ShadeMode::SameSide, 0,
     kBackNewPicture, 1, 0, 1},
    {"opposite side after the set-up copies: the near half starts black", ShadeMode::OppositeSide,
     0, kBackNewPicture, 1, 1, 1},
    {"nothing known: everything", ShadeMode::SameSide, 100, kBackUnknown, 1, 1, 1},
};

TEST(FramePlan, RewriteFlagsKeepWhatTheFrameShownHolds) {
  for (const RewriteCase& c : kRewriteCases) {
    for (const Side side : {Side::Top, Side::Right}) {
      const int32_t w = 83;
      const int32_t h = 57;
      PlanBench b(w, h, ParamsFor(side, c.mode, 2, 1, w - 4, h - 3), 1000);
      const int32_t lines = FoldsRows(side) ? h : w;
      std::vector<LineKind> now(static_cast<size_t>(lines));
      std::vector<LineKind> before(static_cast<size_t>(lines));
      ClassifyLines(b.scene, c.t, now.data(), lines);
      const bool heldFrame = c.back.holds == BackHolds::Frame;
      if (heldFrame) ClassifyLines(b.scene, c.back.t, before.data(), lines);
      const FramePlan& f = b.Plan(c.t, c.back);
      int32_t checked[4] = {0, 0, 0, 0};
      for (int32_t i = 0; i < lines; ++i) {
        const LineKind k = now[static_cast<size_t>(i)];
        uint8_t want = 0;
        if (k == LineKind::None) {
          want = 0;
        } else if (heldFrame && before[static_cast<size_t>(i)] != k) {
          want = 1;
        } else {
          want = k == LineKind::Far ? c.far : k == LineKind::Near ? c.near : c.flap;
        }
        ++checked[static_cast<int32_t>(k)];
        ASSERT_EQ(f.rewrite[i], want) << c.what << ", " << SideName(side) << " line " << i;
      }
      // The window and rectangle give lines of every kind.
      EXPECT_GT(checked[static_cast<int32_t>(LineKind::None)], 0) << c.what;
      EXPECT_GT(checked[static_cast<int32_t>(LineKind::Flap)], 0) << c.what;
      EXPECT_GT(checked[static_cast<int32_t>(LineKind::Far)] +
                    checked[static_cast<int32_t>(LineKind::Near)],
                0)
          << c.what;
    }
  }
}

// The frame API promises hosts that a transition of 4-byte pixels takes at most 2 * width + 32
// bytes more than FoldfxTransitionBytes, which sizes 3-byte ones: hold the work block to it.
TEST(FramePlan, FourBytePixelsNeedAtMostTwoBytesAColumnMore) {
  for (const int32_t w : {1, 2, 5, 63, 640, 1920, 4097}) {
    for (const Side fold : {Side::Top, Side::Right, Side::Bottom, Side::Left}) {
      const int32_t h = 9;
      const TransitionParams params = ParamsFor(fold, ShadeMode::SameSide, 0, 0, w, h);
      Pictures pictures = BottomUpPictures(nullptr, nullptr, nullptr, w, h);
      const int64_t three = FrameWorkBytes(RenderPath::Fast, MakeScene(params, 100, pictures));
      pictures.pixelBytes = 4;
      const int64_t four = FrameWorkBytes(RenderPath::Fast, MakeScene(params, 100, pictures));
      EXPECT_LE(four, three + 2 * int64_t{w} + 32) << "width " << w << ", fold " << int(fold);
    }
  }
}

}  // namespace
}  // namespace foldfx::fast
