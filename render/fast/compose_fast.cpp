// The execution of a planned fast frame: each band composes its rows from the plan, touching
// only the rectangle clipped to the window and writing each byte of a rewritten line once:
// every destination row (row folds) or every column segment (column folds) is either a fill or a
// flap, never both.
#include <atomic>
#include <cstring>

#include "render/fast/plan.h"

namespace foldfx {

namespace fast {
namespace {

using fastrow::RampKind;
using fastrow::RampPlan;

// The ramp through its table where it has no multiplier, on the bytes that are shaded.
void TableRow(const FramePlan& f, const uint8_t* src, uint8_t* dst, int32_t bytes,
              const RampPlan& r) {
  if (f.keep == 0) {
    fastrow::RampRowTable_C(src, dst, bytes, r.table);
  } else {
    fastrow::RampRowTableKeep_C(src, dst, bytes, r.table, f.keep);
  }
}

// After a row function that shaded nothing: the table of a ramp without a multiplier.
void TableAfter(const FramePlan& f, uint8_t* dst, int32_t bytes, const RampPlan& r) {
  if (r.kind != RampKind::Plain && !r.exactMul) TableRow(f, dst, dst, bytes, r);
}

void RampRow(const FramePlan& f, const uint8_t* src, uint8_t* dst, int32_t bytes,
             const RampPlan& r) {
  if (r.kind == RampKind::Plain) {
    std::memcpy(dst, src, static_cast<size_t>(bytes));
  } else if (r.exactMul) {
    f.fn->rampRowMul(src, dst, bytes, r.row);
  } else {
    TableRow(f, src, dst, bytes, r);
  }
}

// ---- Top and Bottom folds: every row of the rectangle is a fill or a flap row.

// Destination row dy gathers the visible source rows [ya, yb).
void FlapRow(const FramePlan& f, int32_t dy, int32_t ya, int32_t yb) {
  const Pictures& p = f.pics;
  const auto bytes = static_cast<int32_t>(f.Bytes(f.cross.end - f.cross.begin));
  const uint8_t* src = f.source + f.SourceOffset(f.cross.begin, ya);
  uint8_t* dst = p.backBuffer + f.BackOffset(f.cross.begin, dy);
  const int32_t k = yb - ya;
  const RampPlan& shade = f.ramps.flap;
  if (k == 1) {
    RampRow(f, src, dst, bytes, shade);
    return;
  }
  if (k <= 257) {
    f.fn->averageRows(src, f.sourceStep, k, dst, bytes, fastrow::PlanRowDivisor(k), shade.row);
  } else {
    f.fn->averageRowsWide(src, f.sourceStep, k, dst, bytes,
                          fastrow::Reciprocal(static_cast<uint32_t>(k)), shade.row);
  }
  TableAfter(f, dst, bytes, shade);
}

void ComposeRowFoldRows(const FramePlan& f, const LineGroups& m, int32_t rowBegin, int32_t rowEnd) {
  const Pictures& p = f.pics;
  const int32_t x0 = f.cross.begin;
  const auto bytes = static_cast<int32_t>(f.Bytes(f.cross.end - x0));
  // In the order of memory.
  const bool bottomUp = p.backStep < 0;
  for (int32_t i = rowBegin; i < rowEnd; ++i) {
    const int32_t y = bottomUp ? rowEnd - 1 - (i - rowBegin) : i;
    if (f.rewrite[y] == 0) continue;
    uint8_t* dst = p.backBuffer + f.BackOffset(x0, y);
    if (m.first[y] >= 0) {
      FlapRow(f, y, m.first[y], m.first[y] + m.count[y]);
    } else if (f.farLines.Contains(y)) {
      RampRow(f, p.oldPicture + f.OldOffset(x0, y), dst, bytes, f.ramps.far);
    } else if (f.nearLines.Contains(y)) {
      RampRow(f, p.newPicture + f.NewOffset(x0, y), dst, bytes, f.ramps.near);
    }
  }
}

// ---- Right and Left folds: every row of the rectangle is the same list of column segments.

// Scalar-per-column flap pixels: the sum of count pixels, divided exactly, through the flap table.
void FlapColumns(const FramePlan& f, const LineGroups& m, const uint8_t* srcRow, uint8_t* dstRow,
                 int32_t x0, int32_t x1) {
  if (f.pixel == 4) {
    f.fn->averageGroups4(srcRow, m.first, m.count, x0, x1, dstRow, f.ramps.flap.table, f.keep);
  } else {
    f.fn->averageGroups(srcRow, m.first, m.count, x0, x1, dstRow, f.ramps.flap.table);
  }
}

// Each destination pixel's bytes from the row of group values (indexed by P * source column),
// the flap factor folded in where it has a multiplier.
void GatherGroups(const FramePlan& f, const LineGroups& m, uint8_t* dstRow, int32_t x0,
                  int32_t x1) {
  const RampPlan& shade = f.ramps.flap;
  const auto gather = f.pixel == 4 ? f.fn->gatherValues4 : f.fn->gatherValues;
  gather(m.pairs, m.first, x0, x1, dstRow, shade.row);
  TableAfter(f, dstRow + f.Bytes(x0), static_cast<int32_t>(f.Bytes(x1 - x0)), shade);
}

// Columns of k or k + 1 source columns (2 <= k <= kMaxBox): the box averages of every source
// position of the run with SIMD, then the gather.
void FlapBoxColumns(const FramePlan& f, const LineGroups& m, const uint8_t* srcRow, uint8_t* dstRow,
                    const Segment& s) {
  const int32_t xa = m.first[s.x0];
  const ptrdiff_t a = f.Bytes(xa);
  // Positions up to the last group's start: none of them needs a byte past the run's last
  // column, but whole vectors may read on into the picture's following rows in memory.
  const auto bytes = static_cast<int32_t>(f.Bytes(m.first[s.x1 - 1] - xa + 1));
  const auto boxes = f.pixel == 4 ? f.fn->selectPixelBoxes4 : f.fn->selectPixelBoxes;
  boxes(srcRow + a, m.mask + a, m.pairs + a, bytes, f.Readable(srcRow + a), s.k, s.divK, s.divK1);
  GatherGroups(f, m, dstRow, s.x0, s.x1);
}

void FlapPairColumns(const FramePlan& f, const LineGroups& m, const uint8_t* srcRow,
                     uint8_t* dstRow, int32_t x0, int32_t x1) {
  if (f.pixel == 4) {
    // Both pixels of each pair gathered as words, in one pass.
    const RampPlan& shade = f.ramps.flap;
    f.fn->pairWords4(srcRow, m.first, m.count, x0, x1, dstRow, shade.row);
    TableAfter(f, dstRow + f.Bytes(x0), static_cast<int32_t>(f.Bytes(x1 - x0)), shade);
    return;
  }
  const int32_t xa = m.first[x0];
  const int32_t xe = m.first[x1 - 1] + m.count[x1 - 1];
  const ptrdiff_t a = f.Bytes(xa);
  const ptrdiff_t last = f.Bytes(xe - 1);
  // The last source pixel never starts a pair, and its neighbour may lie past the row.
  f.fn->selectPixelPairs(srcRow + a, m.mask + a, m.pairs + a, static_cast<int32_t>(last - a));
  std::memcpy(m.pairs + last, srcRow + last, 3);
  GatherGroups(f, m, dstRow, x0, x1);
}

// Pairs through the chunk patterns, the flap factor folded in where it has a multiplier.
void FlapPairChunks(const FramePlan& f, const LineGroups& m, const uint8_t* srcRow, uint8_t* dstRow,
                    const Segment& s) {
  const int32_t xa = m.first[s.x0];
  uint8_t* dst = dstRow + 3 * static_cast<ptrdiff_t>(s.x0);
  const int32_t pixels = s.x1 - s.x0;
  const RampPlan& shade = f.ramps.flap;
  // Reads may run on into the picture's following rows in memory, up to its end.
  const uint8_t* src = srcRow + 3 * static_cast<ptrdiff_t>(xa);
  if (s.blocks >= 0) {
    f.fn->pairBlocks(src, f.Readable(src), m.blocks + s.blocks, m.blockOffsets + s.blocks, dst,
                     pixels, shade.row);
  } else if (s.sums >= 0) {
    f.fn->pairSums(src, f.Readable(src), m.sumIndex + fastrow::kPairSumGroupIndexBytes * s.sums,
                   m.sumWindows + ptrdiff_t{fastrow::kPairSumSlots} * s.sums, dst, pixels,
                   shade.row);
  } else if (s.lanes >= 0) {
    const int32_t xe = m.first[s.x1 - 1] + m.count[s.x1 - 1];
    f.fn->pairLanes(src, m.mask + 3 * static_cast<ptrdiff_t>(xa), f.Readable(src),
                    m.laneIndex + ptrdiff_t{fastrow::kPairLaneBytes} * s.lanes, m.laneAt + s.lanes,
                    3 * (xe - xa), dst, pixels, shade.row);
  } else {
    f.fn->pairColumns(src, f.Readable(src), m.patterns + s.patterns, dst, pixels, shade.row);
  }
  if (shade.kind != RampKind::Plain && !shade.exactMul) {
    fastrow::RampRowTable_C(dst, dst, 3 * pixels, shade.table);
  }
}

// One row of a column fold, when the segments overflowed: one column at a time.
void ComposeColumnsOneByOne(const FramePlan& f, const LineGroups& m, int32_t y) {
  const Pictures& p = f.pics;
  const uint8_t* srcRow = f.source + f.SourceOffset(0, y);
  uint8_t* dstRow = p.backBuffer + f.BackOffset(0, y);
  for (int32_t x = 0; x < p.width; ++x) {
    const ptrdiff_t b = f.Bytes(x);
    if (f.rewrite[x] == 0) continue;
    if (m.first[x] >= 0) {
      FlapColumns(f, m, srcRow, dstRow, x, x + 1);
    } else if (f.farLines.Contains(x)) {
      TableRow(f, p.oldPicture + f.OldOffset(x, y), dstRow + b, f.pixel, f.ramps.far);
    } else if (f.nearLines.Contains(x)) {
      TableRow(f, p.newPicture + f.NewOffset(x, y), dstRow + b, f.pixel, f.ramps.near);
    }
  }
}

void ComposeColumnRow(const FramePlan& f, const LineGroups& m, int32_t y) {
  const Pictures& p = f.pics;
  const uint8_t* srcRow = f.source + f.SourceOffset(0, y);
  const uint8_t* oldRow = p.oldPicture + f.OldOffset(0, y);
  const uint8_t* newRow = p.newPicture + f.NewOffset(0, y);
  uint8_t* dstRow = p.backBuffer + f.BackOffset(0, y);
  for (int32_t i = 0; i < f.count; ++i) {
    const Segment& s = f.segments[i];
    const ptrdiff_t b = f.Bytes(s.x0);
    const auto bytes = static_cast<int32_t>(f.Bytes(s.x1 - s.x0));
    switch (s.kind) {
      case SegmentKind::Far: RampRow(f, oldRow + b, dstRow + b, bytes, f.ramps.far); break;
      case SegmentKind::Near: RampRow(f, newRow + b, dstRow + b, bytes, f.ramps.near); break;
      case SegmentKind::FlapCopy:
        RampRow(f, srcRow + f.Bytes(m.first[s.x0]), dstRow + b, bytes, f.ramps.flap);
        break;
      case SegmentKind::FlapPairs:
        if (s.patterns >= 0) {
          FlapPairChunks(f, m, srcRow, dstRow, s);
        } else {
          FlapPairColumns(f, m, srcRow, dstRow, s.x0, s.x1);
        }
        break;
      case SegmentKind::FlapBoxes: FlapBoxColumns(f, m, srcRow, dstRow, s); break;
      case SegmentKind::FlapAverage: FlapColumns(f, m, srcRow, dstRow, s.x0, s.x1); break;
    }
  }
}

std::atomic<bool> gColumnsOneByOne{false};

void ComposeColumnFoldRows(const FramePlan& f, const LineGroups& m, int32_t rowBegin,
                           int32_t rowEnd) {
  const bool oneByOne = f.overflow || gColumnsOneByOne.load(std::memory_order_relaxed);
  const int32_t y0 = f.cross.begin > rowBegin ? f.cross.begin : rowBegin;
  const int32_t y1 = f.cross.end < rowEnd ? f.cross.end : rowEnd;
  // Rows are independent; they go in the order of memory.
  const bool bottomUp = f.pics.backStep < 0;
  for (int32_t i = y0; i < y1; ++i) {
    const int32_t y = bottomUp ? y1 - 1 - (i - y0) : i;
    if (oneByOne) {
      ComposeColumnsOneByOne(f, m, y);
    } else {
      ComposeColumnRow(f, m, y);
    }
  }
}

}  // namespace
}  // namespace fast

void ComposeBandFast(const Scene& scene, void* work, int32_t band, int32_t rowBegin,
                     int32_t rowEnd) {
  using namespace fast;
  const FramePlan& f = PlanIn(work);
  if (!f.drawn) return;
  if (rowBegin < 0) rowBegin = 0;
  if (rowEnd > scene.pictures.height) rowEnd = scene.pictures.height;
  if (rowBegin >= rowEnd) return;
  const LineGroups m = LineGroupsIn(work, f, band);
  if (f.foldsRows) {
    ComposeRowFoldRows(f, m, rowBegin, rowEnd);
  } else {
    ComposeColumnFoldRows(f, m, rowBegin, rowEnd);
  }
}

void SetColumnsOneByOneForTesting(bool on) {
  fast::gColumnsOneByOne.store(on, std::memory_order_relaxed);
}

void ComposeFrameFastWith(RowSet rows, const Scene& scene, void* work, int32_t t) {
  PlanFrameFast(rows, scene, work, t, kBackUnknown);
  ComposeBandFast(scene, work, 0, 0, scene.pictures.height);
}

}  // namespace foldfx
