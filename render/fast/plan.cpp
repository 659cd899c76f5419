#include "render/fast/plan.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>

namespace foldfx {

namespace fast {

using fastrow::PlanRamp;
using fastrow::RampKind;
using fastrow::RampPlan;

void PlanFrameRamps(ShadeMode mode, int32_t t, int32_t h, int32_t d, FrameRamps& r) {
  const bool fold = t < h;
  const RampPlan plain = PlanRamp(RampKind::Plain, 0, 1);
  r.far = plain;
  r.near = plain;
  r.flap = plain;
  switch (mode) {
    case ShadeMode::SameSide:
      r.far = PlanRamp(RampKind::Fall, t, d);
      if (fold) r.flap = PlanRamp(RampKind::Fall, t, h);
      break;
    case ShadeMode::OppositeSide:
      r.near = PlanRamp(RampKind::Rise, t, d);
      if (!fold) r.flap = PlanRamp(RampKind::Rise, t - h, d - h);
      break;
    case ShadeMode::AdjacentSide:
      if (fold) {
        r.near = PlanRamp(RampKind::Rise, t, h);
      } else {
        r.far = PlanRamp(RampKind::Fall, t - h, d - h);
      }
      break;
  }
}

namespace {

// bytes rounded up to a multiple of to.
constexpr int64_t RoundUp(int64_t bytes, int64_t to) { return (bytes + to - 1) / to * to; }
constexpr int64_t kLineBytes = 64;

// The work block: the plan, the rewrite flags and the kinds of the frame shown (a byte each per
// line), the line groups, and for column folds the arrays of ColumnLayout, then a group row per
// band.
constexpr int64_t kPlanBytes = RoundUp(static_cast<int64_t>(sizeof(FramePlan)), kLineBytes);

int64_t Round16(int64_t bytes) { return RoundUp(bytes, 16); }
int64_t FlagBytes(int32_t lines) { return Round16(2 * static_cast<int64_t>(lines)); }
int64_t GroupBytes(int32_t lines) { return Round16(8 * static_cast<int64_t>(lines)); }
int32_t PatternCapacity(int32_t width) { return width / fastrow::kPairChunk + 8; }
int32_t BlockCapacity(int32_t width) { return width / fastrow::kPairBlockPixels + 8; }
// A segment's lanes cover its source bytes, and the segments' source columns do not overlap.
int32_t LaneCapacity(int32_t width) { return fastrow::PairLaneCount(3 * width) + kMaxSegments; }
// A segment's groups cover its output bytes, and the segments' columns do not overlap.
int32_t SumCapacity(int32_t width) { return fastrow::PairSumGroups(width) + kMaxSegments; }

// Where a column fold's arrays lie, in bytes from a 64-byte boundary: the shuffle plans start on
// one, so that no vector load of theirs splits a cache line. The arrays sized by the pixel's bytes
// come last, so that 4-byte pixels need no more than their own extra bytes (see frame.h).
int64_t RoundLine(int64_t bytes) { return RoundUp(bytes, kLineBytes); }
struct ColumnLayout {
  int64_t blocks;  // the patterns come first, at 0
  int64_t blockOffsets;
  int64_t laneIndex;
  int64_t laneAt;
  int64_t sumIndex;
  int64_t sumWindows;
  int64_t mask;
  int64_t pairs;    // the first band's row of group values
  int64_t pairRow;  // the bytes of each band's row
};
ColumnLayout ColumnLayoutFor(int32_t width, int32_t pixel) {
  auto times = [](int32_t count, int64_t each) { return static_cast<int64_t>(count) * each; };
  ColumnLayout c{};
  c.blocks = RoundLine(PatternCapacity(width));
  c.blockOffsets =
      c.blocks + times(BlockCapacity(width), static_cast<int64_t>(sizeof(fastrow::PairBlock)));
  c.laneIndex = RoundLine(c.blockOffsets + times(BlockCapacity(width), sizeof(int32_t)));
  c.laneAt = c.laneIndex + times(LaneCapacity(width), fastrow::kPairLaneBytes);
  c.sumIndex = RoundLine(c.laneAt + times(LaneCapacity(width), sizeof(int32_t)));
  c.sumWindows = c.sumIndex + times(SumCapacity(width), fastrow::kPairSumGroupIndexBytes);
  c.mask = c.sumWindows + times(SumCapacity(width), fastrow::kPairSumSlots * sizeof(int32_t));
  c.pairRow = Round16(pixel * static_cast<int64_t>(width));
  c.pairs = c.mask + c.pairRow;
  return c;
}
// The column arrays start at the first 64-byte boundary after the line groups, wherever the work
// block lies (the kernels' unaligned loads need no alignment, they only run faster with it).
constexpr int64_t kLineSlack = kLineBytes - 1;

uint8_t* FlagsIn(void* work) { return static_cast<uint8_t*>(work) + kPlanBytes; }

// Calls visit(line, dest) for every source line of [begin, end) in order, dest its destination.
// The map is stepped along: the quotient and remainder of span * i by n, one subtraction a line
// where span < n (every rectangle with a proper hinge), one division otherwise.
template <class Visit>
void ForEachMappedLine(const LineMap& map, int32_t begin, int32_t end, Visit&& visit) {
  if (begin >= end) return;
  if (map.span >= map.n) {
    for (int32_t line = begin; line < end; ++line) visit(line, map.Map(line));
    return;
  }
  const int64_t num = map.span * (begin - map.origin);
  int64_t q = num / map.n;
  int64_t rem = num % map.n;
  for (int32_t line = begin; line < end; ++line) {
    visit(line, map.s + q);
    rem += map.span;
    if (rem >= map.n) {
      rem -= map.n;
      ++q;
    }
  }
}

bool HalfEmpty(bool foldsRows, const HalfRect& half) {
  return foldsRows ? half.y0 >= half.y1 : half.x0 >= half.x1;
}

bool SameTable(const RampPlan& a, const RampPlan& b) {
  return std::memcmp(a.table, b.table, sizeof a.table) == 0;
}

bool IdentityTable(const RampPlan& r) {
  for (int32_t c = 0; c < 256; ++c) {
    if (r.table[c] != c) return false;
  }
  return true;
}

// first[i] and count[i] of every destination line.
void GroupLines(const FramePlan& f, const LineMap& map, const HalfRect& sourceHalf,
                const LineGroups& m) {
  // In locals: the stores through first and count might otherwise reload f.lines every time.
  const int32_t lines = f.lines;
  int32_t* first = m.first;
  int32_t* count = m.count;
  std::fill_n(first, lines, -1);
  if (HalfEmpty(f.foldsRows, sourceHalf)) return;
  const Range source = Along(f.foldsRows, sourceHalf, f.pics);
  ForEachMappedLine(map, source.begin, source.end, [=](int32_t line, int64_t dest) {
    if (dest < 0 || dest >= lines) return;
    const auto i = static_cast<size_t>(dest);
    if (first[i] < 0) {
      first[i] = line;
      count[i] = 1;
    } else {
      ++count[i];
    }
  });
}

// Whether pair segments may go through the chunk patterns: the shuffles are laid out for 3-byte
// pixels; 4-byte ones select and gather, a word a column.
bool PairChunks(const FramePlan& f) { return f.fn->pairColumns != nullptr && f.pixel == 3; }

// Runs of one-to-one columns shorter than this stay in a gathering segment: a short SIMD row
// costs more than it saves. Through the chunk patterns a single column costs little more than a
// copy, and fewer, longer segments pay more than the copy saves.
constexpr int32_t kMinCopyRun = 16;
constexpr int32_t kMinCopyRunBetweenChunks = 96;

// The mask of the source pixels that start a longer group in the columns [x0, x1): per row the
// group row is formed with SIMD over the segment's source columns, and each destination pixel
// then takes its bytes from it.
void MarkLongerGroups(const FramePlan& f, const LineGroups& m, int32_t x0, int32_t x1,
                      int32_t longer) {
  const int32_t xa = m.first[x0];
  const int32_t xe = m.first[x1 - 1] + m.count[x1 - 1];
  std::memset(m.mask + f.Bytes(xa), 0, static_cast<size_t>(f.Bytes(xe - xa)));
  for (int32_t dx = x0; dx < x1; ++dx) {
    if (m.count[dx] == longer) {
      std::memset(m.mask + f.Bytes(m.first[dx]), 0xFF, static_cast<size_t>(f.pixel));
    }
  }
}

// The chunk patterns of the pair segment [x0, x1) from patterns[at]; false when its source runs
// do not follow each other (they always do for a line map, which never skips a source column
// inside the window) or the room is short.
bool PlanPairChunks(const LineGroups& m, int32_t x0, int32_t x1, int32_t at) {
  const int32_t chunks = (x1 - x0 + fastrow::kPairChunk - 1) / fastrow::kPairChunk;
  if (at + chunks > m.patternCapacity) return false;
  for (int32_t dx = x0 + 1; dx < x1; ++dx) {
    if (m.first[dx] != m.first[dx - 1] + m.count[dx - 1]) return false;
  }
  for (int32_t c = 0; c < chunks; ++c) {
    uint32_t pattern = 0;
    for (int32_t j = 0; j < fastrow::kPairChunk; ++j) {
      const int32_t dx = x0 + fastrow::kPairChunk * c + j;
      if (dx < x1 && m.count[dx] == 2) pattern |= 1u << j;
    }
    m.patterns[at + c] = static_cast<uint8_t>(pattern);
  }
  return true;
}

// The segment list of a row as it is built: a run that meets the last segment and has its kind
// (and box size) extends it, except copies, each of which is one SIMD row; a list that would grow
// past kMaxSegments overflows.
struct SegmentList {
  Segment* segments;
  int32_t count;
  bool overflow;
};

void Push(SegmentList& list, SegmentKind kind, int32_t x0, int32_t x1, int32_t k = 0) {
  if (list.count > 0 && kind != SegmentKind::FlapCopy) {
    Segment& last = list.segments[list.count - 1];
    if (last.kind == kind && last.x1 == x0 && last.k == k) {
      last.x1 = x1;
      return;
    }
  }
  if (list.count < kMaxSegments) {
    list.segments[list.count++] = {kind, x0, x1, k, -1, -1, -1, -1, {}, {}};
  } else {
    list.overflow = true;
  }
}

// What splitting a row's flap columns into runs reads.
struct FlapColumns {
  const LineGroups& m;
  int32_t w;
  int32_t minCopyRun;  // a shorter run of one-to-one columns stays in a gathering segment

  bool Flap(int32_t x) const { return m.first[x] >= 0; }
  // Column x gathers the one source column after column x - 1's.
  bool Continues(int32_t x) const { return m.first[x] == m.first[x - 1] + 1 && m.count[x] == 1; }
  bool Pairable(int32_t x) const { return Flap(x) && m.count[x] <= 2; }
};

// The count of the first column after the run of equal counts from x; 0 when no flap column
// follows it.
int32_t CountAfterRun(const FlapColumns& c, int32_t x) {
  const int32_t count = c.m.count[x];
  while (x < c.w && c.Flap(x) && c.m.count[x] == count) ++x;
  return x < c.w && c.Flap(x) ? c.m.count[x] : 0;
}

// The end of the copy run from dx (one source column each, consecutive); dx + 1 at least.
int32_t CopyRunEnd(const FlapColumns& c, int32_t dx) {
  int32_t end = dx + 1;
  while (end < c.w && c.Continues(end)) ++end;
  return end;
}

// The end of the pair run from dx: up to the next one-to-one run long enough for its own copy.
int32_t PairRunEnd(const FlapColumns& c, int32_t dx) {
  int32_t end = dx + 1;
  while (end < c.w && c.Pairable(end)) {
    if (c.m.count[end] == 1) {
      int32_t run = end + 1;
      while (run < c.w && run - end < c.minCopyRun && c.Continues(run)) ++run;
      if (run - end >= c.minCopyRun) break;
    }
    ++end;
  }
  return end;
}

// One run of flap columns from dx, pushed as its segment; returns where it ends. A flap run splits
// into copies long enough for SIMD, gathers of one or two columns, boxes of k and k + 1 columns,
// and scalar averages of more.
int32_t SplitFlapRun(const FlapColumns& c, SegmentList& list, int32_t dx) {
  const LineGroups& m = c.m;
  if (m.count[dx] == 1) {
    const int32_t end = CopyRunEnd(c, dx);
    if (end - dx >= c.minCopyRun) {
      Push(list, SegmentKind::FlapCopy, dx, end);
      return end;
    }
  }
  // Counts of 2 and 3 side by side (a ratio between 2 and 3) are one box segment, not
  // alternating pairs and boxes.
  if (c.Pairable(dx) && !(m.count[dx] == 2 && CountAfterRun(c, dx) == 3)) {
    const int32_t end = PairRunEnd(c, dx);
    Push(list, SegmentKind::FlapPairs, dx, end);
    return end;
  }
  // Counts k and k + 1 side by side; the run may begin on the longer one.
  int32_t k = m.count[dx];
  if (CountAfterRun(c, dx) == k - 1) --k;
  if (k > fastrow::kMaxBox) {
    Push(list, SegmentKind::FlapAverage, dx, dx + 1);
    return dx + 1;
  }
  int32_t end = dx + 1;
  while (end < c.w && c.Flap(end) && (m.count[end] == k || m.count[end] == k + 1)) ++end;
  Push(list, SegmentKind::FlapBoxes, dx, end, k);
  return end;
}

// One run of a half's fill from dx, pushed as its segment; dx + 1 when dx is in neither half.
int32_t SplitFillRun(const FramePlan& f, const LineGroups& m, SegmentList& list, int32_t dx) {
  const bool far = f.farLines.Contains(dx);
  if (!far && !f.nearLines.Contains(dx)) return dx + 1;
  const Range& run = far ? f.farLines : f.nearLines;
  int32_t end = dx + 1;
  while (end < run.end && m.first[end] < 0 && f.rewrite[end] != 0) ++end;
  Push(list, far ? SegmentKind::Far : SegmentKind::Near, dx, end);
  return end;
}

// The segments of one row: maximal runs of one kind over the columns to rewrite. Columns the back
// buffer holds already are left out (the flap's are either all of them or none, since it is the
// same only when its line map is).
void SplitRuns(const FramePlan& f, const LineGroups& m, int32_t w, SegmentList& list) {
  const int32_t minCopyRun = PairChunks(f) ? kMinCopyRunBetweenChunks : kMinCopyRun;
  const FlapColumns columns{m, w, minCopyRun};
  int32_t dx = 0;
  while (dx < w && !list.overflow) {
    if (f.rewrite[dx] == 0) {
      ++dx;
    } else if (columns.Flap(dx)) {
      dx = SplitFlapRun(columns, list, dx);
    } else {
      dx = SplitFillRun(f, m, list, dx);
    }
  }
}

// Where the pair segments' tables go in the work block, as they are planned.
struct PairRoom {
  int32_t patternsUsed;
  int32_t blocksUsed;
  int32_t lanesUsed;
  int32_t sumsUsed;
};

// A pair segment gathers through chunk patterns where the row functions have them and the room
// holds them, and through a shuffle plan made from them where the set has one (made once here, it
// saves every row the pattern lookups): blocks where bytes can be permuted across 128 of them,
// else sums in 16-bit lanes where every slot's pixels fit its window (ratios up to about 1.5, with
// fewer instructions a byte), else lanes in source order. Without patterns it selects and gathers
// through the mask of the pair starts.
void PlanPairSegment(const FramePlan& f, const LineGroups& m, Segment& seg, PairRoom& room) {
  if (f.pixel == 4) return;  // a word a pixel: gathered from the line groups alone
  if (!PairChunks(f) || !PlanPairChunks(m, seg.x0, seg.x1, room.patternsUsed)) {
    MarkLongerGroups(f, m, seg.x0, seg.x1, 2);
    return;
  }
  seg.patterns = room.patternsUsed;
  room.patternsUsed += (seg.x1 - seg.x0 + fastrow::kPairChunk - 1) / fastrow::kPairChunk;
  if (f.fn->pairBlocks != nullptr) {
    const int32_t blocks = fastrow::PairBlockCount(seg.x1 - seg.x0);
    if (room.blocksUsed + blocks > m.blockCapacity) return;
    fastrow::PlanPairBlocks(m.patterns + seg.patterns, seg.x1 - seg.x0, m.blocks + room.blocksUsed,
                            m.blockOffsets + room.blocksUsed);
    seg.blocks = room.blocksUsed;
    room.blocksUsed += blocks;
    return;
  }
  if (f.fn->pairSums != nullptr) {
    const int32_t groups = fastrow::PairSumGroups(seg.x1 - seg.x0);
    if (room.sumsUsed + groups <= m.sumCapacity &&
        fastrow::PlanPairSums(m.patterns + seg.patterns, seg.x1 - seg.x0,
                              m.sumIndex + fastrow::kPairSumGroupIndexBytes * room.sumsUsed,
                              m.sumWindows + ptrdiff_t{fastrow::kPairSumSlots} * room.sumsUsed)) {
      seg.sums = room.sumsUsed;
      room.sumsUsed += groups;
      return;
    }
  }
  const int32_t xa = m.first[seg.x0];
  const int32_t xe = m.first[seg.x1 - 1] + m.count[seg.x1 - 1];
  const int32_t lanes = fastrow::PairLaneCount(3 * (xe - xa));
  if (f.fn->pairLanes == nullptr || room.lanesUsed + lanes > m.laneCapacity) return;
  fastrow::PlanPairLanes(
      m.patterns + seg.patterns, seg.x1 - seg.x0, m.mask + 3 * static_cast<ptrdiff_t>(xa),
      m.laneIndex + ptrdiff_t{fastrow::kPairLaneBytes} * room.lanesUsed, m.laneAt + room.lanesUsed);
  seg.lanes = room.lanesUsed;
  room.lanesUsed += lanes;
}

// A box segment: the mask of its longer groups and the divisors of both sizes.
void PlanBoxSegment(const FramePlan& f, const LineGroups& m, Segment& seg) {
  MarkLongerGroups(f, m, seg.x0, seg.x1, seg.k + 1);
  seg.divK = fastrow::PlanRowDivisor(seg.k);
  seg.divK1 = fastrow::PlanRowDivisor(seg.k + 1);
}

// The segments every row of a column fold runs through: the runs, then what each kind plans.
void PlanSegments(FramePlan& f, const LineGroups& m, int32_t w) {
  SegmentList list{f.segments, 0, false};
  SplitRuns(f, m, w, list);
  f.count = list.count;
  f.overflow = list.overflow;
  if (f.overflow) return;
  PairRoom room{0, 0, 0, 0};
  for (int32_t i = 0; i < f.count; ++i) {
    Segment& seg = f.segments[i];
    if (seg.kind == SegmentKind::FlapPairs) PlanPairSegment(f, m, seg, room);
    if (seg.kind == SegmentKind::FlapBoxes) PlanBoxSegment(f, m, seg);
  }
}

const fastrow::RowFunctions& FunctionsFor(RowSet rows) {
  switch (rows) {
    case RowSet::Best: return fastrow::RowFunctionsUpTo(fastrow::RowIsa::Avx512);
    case RowSet::Avx2: return fastrow::RowFunctionsUpTo(fastrow::RowIsa::Avx2);
    case RowSet::Ssse3: return fastrow::RowFunctionsUpTo(fastrow::RowIsa::Ssse3);
    case RowSet::Baseline: return fastrow::RowFunctionsUpTo(fastrow::RowIsa::Sse2);
    case RowSet::Plain: return fastrow::RowFunctionsUpTo(fastrow::RowIsa::C);
  }
  return fastrow::RowFunctionsUpTo(fastrow::RowIsa::C);
}

// One past the last byte of a picture in memory: its rows lie between row 0 and row H - 1.
const uint8_t* PictureEnd(const uint8_t* row0, int32_t step, const Pictures& p) {
  const int32_t lastRow = step > 0 ? p.height - 1 : 0;
  return row0 + WindowOffset(p.width, lastRow, step, p.pixelBytes);
}

// The keep pattern of a row of these pictures' pixels: their fourth bytes.
uint32_t KeepOf(const Pictures& p) {
  const int32_t fourth = FourthOffset(p);
  return fourth < 0 ? 0 : uint32_t{0xFF} << (8 * static_cast<uint32_t>(fourth));
}

}  // namespace

void ClassifyLines(const Scene& scene, int32_t t, LineKind* kinds, int32_t lines) {
  for (int32_t i = 0; i < lines; ++i) kinds[i] = LineKind::None;
  const Pictures& p = scene.pictures;
  const bool rows = FoldsRows(scene.params.foldSide);
  const int32_t d = scene.duration;
  const FrameGeometry g = PrepareFrame(scene.params, scene.halves, t, d, d / 2, nullptr, nullptr);
  // Every line of a fold crosses the same range: the halves share it.
  const HalfRect& r = g.sourceHalf;
  const Range cross = Across(rows, r, p);
  if (cross.begin >= cross.end) return;
  const Range far = Along(rows, scene.halves.farHalf, p);
  const Range near = Along(rows, scene.halves.nearHalf, p);
  for (int32_t i = far.begin; i < far.end; ++i) kinds[i] = LineKind::Far;
  for (int32_t i = near.begin; i < near.end; ++i) kinds[i] = LineKind::Near;
  if (HalfEmpty(rows, r)) return;
  const Range source = Along(rows, r, p);
  ForEachMappedLine(LineMapOf(g, scene.params.foldSide), source.begin, source.end,
                    [&](int32_t /*line*/, int64_t dest) {
                      if (dest >= 0 && dest < lines) kinds[dest] = LineKind::Flap;
                    });
}

// A fill line holds its bytes when the frame shown filled it from the same half through the same
// ramp table; a flap line when the frame shown had the same phase, the same edge (so the same
// line map) and the same flap table; right after the set-up copies, a near line whose ramp
// leaves the new picture as it is.
void PlanRewrite(const Scene& scene, int32_t t, BackContent back, const FrameRamps& ramps,
                 uint8_t* rewrite, LineKind* shown, int32_t lines) {
  // The kinds of frame t go first into shown, then become flags.
  LineKind* kinds = shown;
  ClassifyLines(scene, t, kinds, lines);
  const int32_t d = scene.duration;
  if (back.holds == BackHolds::NewPicture) {
    const bool nearKept = IdentityTable(ramps.near);
    for (int32_t i = 0; i < lines; ++i) {
      const LineKind k = kinds[i];
      rewrite[i] = k != LineKind::None && !(k == LineKind::Near && nearKept) ? 1 : 0;
    }
    return;
  }
  const int32_t shownT = back.t;
  if (back.holds != BackHolds::Frame || shownT < 0 || shownT > d) {
    for (int32_t i = 0; i < lines; ++i) rewrite[i] = kinds[i] != LineKind::None ? 1 : 0;
    return;
  }
  for (int32_t i = 0; i < lines; ++i) rewrite[i] = static_cast<uint8_t>(kinds[i]);
  const int32_t h = d / 2;
  FrameRamps before{};
  PlanFrameRamps(scene.mode, shownT, h, d, before);
  ClassifyLines(scene, shownT, shown, lines);
  const bool sameFlap = (t < h) == (shownT < h) &&
                        MovingEdge(scene.params, t, d) == MovingEdge(scene.params, shownT, d) &&
                        SameTable(ramps.flap, before.flap);
  const bool same[4] = {true, SameTable(ramps.far, before.far), SameTable(ramps.near, before.near),
                        sameFlap};
  for (int32_t i = 0; i < lines; ++i) {
    const auto kind = static_cast<LineKind>(rewrite[i]);
    rewrite[i] =
        kind != LineKind::None && (kind != shown[i] || !same[static_cast<uint8_t>(kind)]) ? 1 : 0;
  }
}

const FramePlan& PlanIn(const void* work) {
  return *std::launder(static_cast<const FramePlan*>(work));
}

LineGroups LineGroupsIn(void* work, const FramePlan& f, int32_t band) {
  const int32_t lines = f.lines;
  uint8_t* base = FlagsIn(work) + FlagBytes(lines);
  auto* ints = reinterpret_cast<int32_t*>(base);
  const auto n = static_cast<size_t>(lines);
  LineGroups m{};
  m.first = ints;
  m.count = ints + n;
  if (!f.foldsRows) {
    const ColumnLayout c = ColumnLayoutFor(lines, f.pixel);
    uint8_t* groupsEnd = base + GroupBytes(lines);
    const auto at = static_cast<int64_t>(reinterpret_cast<uintptr_t>(groupsEnd));
    uint8_t* cols = groupsEnd + (RoundLine(at) - at);
    m.mask = cols + c.mask;
    m.patterns = cols;
    m.patternCapacity = PatternCapacity(lines);
    m.blocks = reinterpret_cast<fastrow::PairBlock*>(cols + c.blocks);
    m.blockOffsets = reinterpret_cast<int32_t*>(cols + c.blockOffsets);
    m.blockCapacity = BlockCapacity(lines);
    m.laneIndex = cols + c.laneIndex;
    m.laneAt = reinterpret_cast<int32_t*>(cols + c.laneAt);
    m.laneCapacity = LaneCapacity(lines);
    m.sumIndex = cols + c.sumIndex;
    m.sumWindows = reinterpret_cast<int32_t*>(cols + c.sumWindows);
    m.sumCapacity = SumCapacity(lines);
    m.pairs = cols + c.pairs + band * c.pairRow;
  }
  return m;
}

}  // namespace fast

int64_t FastWorkBytes(const Scene& scene, int32_t bands) {
  using namespace fast;
  const int32_t w = scene.pictures.width;
  const int32_t h = scene.pictures.height;
  if (w <= 0 || h <= 0) return kPlanBytes;
  if (FoldsRows(scene.params.foldSide)) return kPlanBytes + FlagBytes(h) + GroupBytes(h);
  const ColumnLayout c = ColumnLayoutFor(w, scene.pictures.pixelBytes);
  return kPlanBytes + FlagBytes(w) + GroupBytes(w) + kLineSlack + c.pairs +
         (bands < 1 ? 1 : bands) * c.pairRow;
}

void PlanFrameFast(RowSet rows, const Scene& scene, void* work, int32_t t, BackContent back) {
  using namespace fast;
  FramePlan& f = *new (work) FramePlan{};
  const int32_t d = scene.duration;
  const Pictures& p = scene.pictures;
  if (d < 1 || t < 0 || t > d || p.width <= 0 || p.height <= 0) return;
  const int32_t h = d / 2;
  f.pics = p;
  f.pixel = p.pixelBytes;
  f.keep = KeepOf(p);
  f.fn = &FunctionsFor(rows);
  PlanFrameRamps(scene.mode, t, h, d, f.ramps);
  // Built here once: a shade built field by field for every call cost each row a stalled load.
  for (fastrow::RampPlan* r : {&f.ramps.far, &f.ramps.near, &f.ramps.flap}) {
    r->row = r->kind == RampKind::Plain || !r->exactMul
                 ? fastrow::RowShade{RampKind::Plain, 0, 0}
                 : fastrow::RowShade{r->kind, r->mul, f.keep};
  }
  const FrameGeometry g =
      PrepareFrame(scene.params, scene.halves, t, d, h, p.oldPicture, p.newPicture);
  f.source = g.source;
  f.sourceStep = g.phase == Phase::Fold ? p.oldStep : p.newStep;
  f.sourceEnd = PictureEnd(f.source, f.sourceStep, p);
  f.foldsRows = FoldsRows(scene.params.foldSide);
  f.lines = f.foldsRows ? p.height : p.width;
  const HalfRect& r = g.sourceHalf;
  // Both halves and the flap cover the same range across the axis.
  f.cross = Across(f.foldsRows, r, p);
  if (f.cross.begin >= f.cross.end) return;
  f.drawn = true;
  f.farLines = Along(f.foldsRows, scene.halves.farHalf, p);
  f.nearLines = Along(f.foldsRows, scene.halves.nearHalf, p);
  uint8_t* rewrite = FlagsIn(work);
  PlanRewrite(scene, t, back, f.ramps, rewrite, reinterpret_cast<LineKind*>(rewrite + f.lines),
              f.lines);
  f.rewrite = rewrite;
  const LineGroups m = LineGroupsIn(work, f, 0);
  GroupLines(f, LineMapOf(g, scene.params.foldSide), r, m);
  if (!f.foldsRows) PlanSegments(f, m, f.lines);
}

void PlanFrameFastBest(const Scene& scene, void* work, int32_t t, BackContent back) {
  PlanFrameFast(RowSet::Best, scene, work, t, back);
}

}  // namespace foldfx
