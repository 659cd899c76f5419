// The plan of a fast frame: made once per frame by PlanFrameFast at the start of the work block,
// then only read while the bands compose their rows from it (compose_fast.cpp). It holds what
// every row needs alike: the ramps as multipliers and tables, the line map grouped into
// destination lines, which lines must be rewritten at all, and for column folds the list of column
// segments every row runs through.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "render/fast/fast.h"
#include "render/fast/rows.h"
#include "render/frame_rule.h"
#include "render/geometry.h"
#include "render/pixels.h"
#include "render/scene.h"

namespace foldfx::fast {

struct FrameRamps {
  fastrow::RampPlan far;   // far half, from the old picture
  fastrow::RampPlan near;  // near half, from the new picture
  fastrow::RampPlan flap;  // the flap factor on each averaged value
};

void PlanFrameRamps(ShadeMode mode, int32_t t, int32_t h, int32_t d, FrameRamps& ramps);

// A half-open range of lines.
struct Range {
  int32_t begin;
  int32_t end;
  bool Contains(int32_t v) const { return v >= begin && v < end; }
};
// The lines of a half inside the window along the fold's axis (rows of a row fold, columns of a
// column fold), and across it.
inline Range Along(bool foldsRows, const HalfRect& half, const Pictures& p) {
  const HalfRect c = ClipToWindow(half, p.width, p.height);
  return foldsRows ? Range{c.y0, c.y1} : Range{c.x0, c.x1};
}
inline Range Across(bool foldsRows, const HalfRect& half, const Pictures& p) {
  return Along(!foldsRows, half, p);
}

// What a frame writes on a line along the fold's axis (a row of a row fold, a column of a column
// fold): nothing, a fill from one half, or the flap.
enum class LineKind : uint8_t { None = 0, Far = 1, Near = 2, Flap = 3 };

// The kind of every line of the frame for t (0 <= t <= d, d >= 1), from its geometry alone: the
// lines of each half inside the window, and over them the destinations of the visible source
// lines. lines = H for row folds, W for column folds.
void ClassifyLines(const Scene& scene, int32_t t, LineKind* kinds, int32_t lines);

// rewrite[i] = 1 for every line the frame for t writes whose bytes the back buffer does not hold
// already (see PlanFrame), 0 otherwise. shown: room for `lines` kinds of the frame shown.
void PlanRewrite(const Scene& scene, int32_t t, BackContent back, const FrameRamps& ramps,
                 uint8_t* rewrite, LineKind* shown, int32_t lines);

// The kinds of column segment of a column fold; every row of the rectangle is the same list.
enum class SegmentKind : int32_t { Far, Near, FlapCopy, FlapPairs, FlapBoxes, FlapAverage };

struct Segment {
  SegmentKind kind;
  int32_t x0;  // destination columns x0 <= x < x1
  int32_t x1;
  int32_t k;         // FlapBoxes: every column gathers k or k + 1 source columns
  int32_t patterns;  // FlapPairs: index of its first chunk pattern, or -1 to select and gather
  int32_t blocks;    // FlapPairs: index of its first shuffle-plan block, or -1 for the patterns
  int32_t lanes;     // FlapPairs: index of its first lane plan (see PairLanes), or -1
  int32_t sums;      // FlapPairs: index of its first sum group plan (see PairSums), or -1
  fastrow::RowDivisor divK;
  fastrow::RowDivisor divK1;
};

constexpr int32_t kMaxSegments = 128;

// The frame's line map grouped by destination line, in the work block: for every destination
// line, the first visible source line it gathers (-1: none) and how many. Column folds add the
// byte mask of the pair starts, the chunk patterns (see PairColumns) and the shuffle plans made
// from them (see PairBlocks, PairLanes and PairSums), all the frame's, and a row of group values
// for each band: in it each source pixel that starts a group holds the group's average and every
// other pixel itself, indexed by P * source column (P the bytes of a pixel).
struct LineGroups {
  int32_t* first;
  int32_t* count;
  uint8_t* mask;  // column folds: P * W bytes, 0xFF where a pair starts
  uint8_t* patterns;
  int32_t patternCapacity;     // a segment that finds too little room left selects and gathers
  fastrow::PairBlock* blocks;  // the shuffle plans of pair segments, where the CPU can use them
  int32_t* blockOffsets;
  int32_t blockCapacity;
  uint8_t* laneIndex;  // the lane plans of pair segments (see PairLanes), 16 bytes a lane
  int32_t* laneAt;
  int32_t laneCapacity;
  uint8_t* sumIndex;  // the sum plans of pair segments (see PairSums), by group
  int32_t* sumWindows;
  int32_t sumCapacity;
  uint8_t* pairs;  // column folds: P * W bytes, the band's row of group values
};

struct FramePlan {
  bool drawn;  // false when the frame has nothing to compose
  bool foldsRows;
  const fastrow::RowFunctions* fn;
  FrameRamps ramps;
  Pictures pics;
  int32_t pixel;  // P, the bytes of a pixel: 3, or 4 with a fourth byte that is never shaded
  uint32_t keep;  // the bytes of a row the shades leave as they are (RowShade's pattern)
  const uint8_t* source;  // window row 0 of the old picture (fold) or the new one (unfold)
  int32_t sourceStep;
  const uint8_t* sourceEnd;  // one past the source's last byte in memory: reads stop there
  int32_t lines;             // along the fold's axis: H for row folds, W for column folds
  Range cross;               // the range every line covers across the axis
  Range farLines;            // the lines of each half inside the window
  Range nearLines;
  // For every line: 1 where the frame must write it, 0 where the back buffer holds its bytes.
  const uint8_t* rewrite;
  // Column folds: the segments of every row, or overflow when there would be too many (only a
  // rectangle far outside the window scatters the flap this finely): rows go column by column.
  bool overflow;
  int32_t count;
  Segment segments[kMaxSegments];

  ptrdiff_t SourceOffset(int32_t x, int32_t y) const {
    return WindowOffset(x, y, sourceStep, pixel);
  }
  ptrdiff_t BackOffset(int32_t x, int32_t y) const {
    return WindowOffset(x, y, pics.backStep, pixel);
  }
  ptrdiff_t OldOffset(int32_t x, int32_t y) const {
    return WindowOffset(x, y, pics.oldStep, pixel);
  }
  ptrdiff_t NewOffset(int32_t x, int32_t y) const {
    return WindowOffset(x, y, pics.newStep, pixel);
  }
  // Bytes from a row's first pixel to pixel x.
  ptrdiff_t Bytes(int32_t x) const { return pixel * static_cast<ptrdiff_t>(x); }
  // The bytes of the source from p on that may be read.
  int32_t Readable(const uint8_t* p) const {
    const ptrdiff_t n = sourceEnd - p;
    return n < INT32_MAX ? static_cast<int32_t>(n) : INT32_MAX;
  }
};

// The plan in a work block PlanFrameFast has planned, and its line groups with band's scratch.
const FramePlan& PlanIn(const void* work);
LineGroups LineGroupsIn(void* work, const FramePlan& plan, int32_t band);

}  // namespace foldfx::fast
