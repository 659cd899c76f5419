#include "render/fast.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "render/row_fast.h"

namespace foldfx {

namespace {

using fastrow::RampKind;
using fastrow::RampPlan;
using fastrow::RowShade;

struct FrameRamps {
  RampPlan far;   // far half, from the old picture
  RampPlan near;  // near half, from the new picture
  RampPlan flap;  // the flap factor on each averaged value
};

void PlanFrameRamps(ShadeMode mode, int32_t t, int32_t h, int32_t d, FrameRamps& r) {
  const bool fold = t < h;
  const RampPlan plain = fastrow::PlanRamp(RampKind::Plain, 0, 1);
  r.far = plain;
  r.near = plain;
  r.flap = plain;
  switch (mode) {
    case ShadeMode::SameSide:
      r.far = fastrow::PlanRamp(RampKind::Fall, t, d);
      if (fold) r.flap = fastrow::PlanRamp(RampKind::Fall, t, h);
      break;
    case ShadeMode::OppositeSide:
      r.near = fastrow::PlanRamp(RampKind::Rise, t, d);
      if (!fold) r.flap = fastrow::PlanRamp(RampKind::Rise, t - h, d - h);
      break;
    case ShadeMode::AdjacentSide:
      if (fold) {
        r.near = fastrow::PlanRamp(RampKind::Rise, t, h);
      } else {
        r.far = fastrow::PlanRamp(RampKind::Fall, t - h, d - h);
      }
      break;
  }
}

// A half-open range of lines clipped to [0, limit).
struct Range {
  int32_t begin;
  int32_t end;
  bool Contains(int32_t v) const { return v >= begin && v < end; }
};
Range Clip(int32_t a, int32_t b, int32_t limit) { return {a > 0 ? a : 0, b < limit ? b : limit}; }

constexpr int32_t kMaxSegments = 128;

// The kinds of column segment of a column fold; every row of the rectangle is the same list.
enum class SegmentKind : int32_t { Far, Near, FlapCopy, FlapPairs, FlapBoxes, FlapAverage };

struct Segment {
  SegmentKind kind;
  int32_t x0;  // destination columns x0 <= x < x1
  int32_t x1;
  int32_t k;         // FlapBoxes: every column gathers k or k + 1 source columns
  int32_t patterns;  // FlapPairs: index of its first chunk pattern, or -1 to select and gather
  fastrow::RowDivisor divK;
  fastrow::RowDivisor divK1;
};

// Everything a band needs of its frame, made once by PlanFrameFast at the start of the work block
// and only read while bands compose.
struct FramePlan {
  bool drawn;  // false when the frame has nothing to compose
  bool foldsRows;
  const fastrow::RowFunctions* fn;
  FrameRamps ramps;
  Pictures pics;
  const uint8_t* source;  // window row 0 of the old picture (fold) or the new one (unfold)
  int32_t sourceStep;
  const uint8_t* sourceEnd;  // one past the source's last byte in memory: reads stop there
  HalfRect sourceHalf;
  HalfRect farHalf;
  HalfRect nearHalf;
  LineMap map;
  // Row folds: the columns of every row; the rows of each half and of both, clipped.
  Range xs;
  Range farY;
  Range nearY;
  Range fillY;
  // Column folds: the rows of every segment, the columns of each half, and the segments.
  Range ys;
  Range farX;
  Range nearX;
  bool overflow;  // too many segments: every row goes column by column
  int32_t count;
  Segment segments[kMaxSegments];
  // For every line along the fold's axis (rows of a row fold, columns of a column fold): 1 where
  // the frame must write it, 0 where the back buffer holds its bytes already.
  const uint8_t* rewrite;

  ptrdiff_t SourceOffset(int32_t x, int32_t y) const { return WindowOffset(x, y, sourceStep); }
  ptrdiff_t BackOffset(int32_t x, int32_t y) const { return WindowOffset(x, y, pics.backStep); }
  ptrdiff_t OldOffset(int32_t x, int32_t y) const { return WindowOffset(x, y, pics.oldStep); }
  ptrdiff_t NewOffset(int32_t x, int32_t y) const { return WindowOffset(x, y, pics.newStep); }
  // The bytes of the source from p on that may be read.
  int32_t Readable(const uint8_t* p) const {
    const ptrdiff_t n = sourceEnd - p;
    return n < INT32_MAX ? static_cast<int32_t>(n) : INT32_MAX;
  }
};

constexpr int64_t kPlanBytes = (static_cast<int64_t>(sizeof(FramePlan)) + 63) / 64 * 64;

// The line kinds of the frame and of the one shown, then the rewrite flags over the first.
int64_t LinesBytes(int32_t lines) { return (2 * static_cast<int64_t>(lines) + 15) / 16 * 16; }

RowShade ShadeOf(const RampPlan& r) {
  if (r.kind == RampKind::Plain || !r.exactMul) return {RampKind::Plain, 0, 0};
  return {r.kind, r.mulHi, r.mulLo};
}

void RampRow(const FramePlan& f, const uint8_t* src, uint8_t* dst, int32_t bytes,
             const RampPlan& r) {
  if (r.kind == RampKind::Plain) {
    std::memcpy(dst, src, static_cast<size_t>(bytes));
  } else if (r.exactMul) {
    f.fn->rampRowMul(src, dst, bytes, ShadeOf(r));
  } else {
    fastrow::RampRowTable_C(src, dst, bytes, r.table);
  }
}

// ---- Top and Bottom folds: every destination row of the rectangle is a fill or a flap row.

void FillRows(const FramePlan& f, int32_t from, int32_t to) {
  const Pictures& p = f.pics;
  const int32_t bytes = 3 * (f.xs.end - f.xs.begin);
  for (int32_t y = from; y < to; ++y) {
    if (f.rewrite[y] == 0) continue;
    uint8_t* dst = p.backBuffer + f.BackOffset(f.xs.begin, y);
    if (f.farY.Contains(y)) {
      RampRow(f, p.oldPicture + f.OldOffset(f.xs.begin, y), dst, bytes, f.ramps.far);
    } else if (f.nearY.Contains(y)) {
      RampRow(f, p.newPicture + f.NewOffset(f.xs.begin, y), dst, bytes, f.ramps.near);
    }
  }
}

// Destination row dy gathers the visible source rows [ya, yb).
void FlapRow(const FramePlan& f, int32_t dy, int32_t ya, int32_t yb) {
  const Pictures& p = f.pics;
  const int32_t bytes = 3 * (f.xs.end - f.xs.begin);
  const uint8_t* src = f.source + f.SourceOffset(f.xs.begin, ya);
  uint8_t* dst = p.backBuffer + f.BackOffset(f.xs.begin, dy);
  const int32_t k = yb - ya;
  const RampPlan& shade = f.ramps.flap;
  if (k == 1) {
    RampRow(f, src, dst, bytes, shade);
    return;
  }
  if (k <= 257) {
    f.fn->averageRows(src, f.sourceStep, k, dst, bytes, fastrow::PlanRowDivisor(k), ShadeOf(shade));
  } else {
    f.fn->averageRowsWide(src, f.sourceStep, k, dst, bytes,
                          fastrow::Reciprocal(static_cast<uint32_t>(k)), ShadeOf(shade));
  }
  if (shade.kind != RampKind::Plain && !shade.exactMul) {
    fastrow::RampRowTable_C(dst, dst, bytes, shade.table);
  }
}

void PlanRowFold(FramePlan& f) {
  const Pictures& p = f.pics;
  // Both halves and the flap span the same columns, left to right, in a row fold.
  f.xs = Clip(f.sourceHalf.x0, f.sourceHalf.x1, p.width);
  if (f.xs.begin >= f.xs.end) {
    f.drawn = false;
    return;
  }
  f.farY = Clip(f.farHalf.y0, f.farHalf.y1, p.height);
  f.nearY = Clip(f.nearHalf.y0, f.nearHalf.y1, p.height);
  f.fillY = {f.farY.begin < f.nearY.begin ? f.farY.begin : f.nearY.begin,
             f.farY.end > f.nearY.end ? f.farY.end : f.nearY.end};
  f.ys = f.sourceHalf.y0 < f.sourceHalf.y1 ? Clip(f.sourceHalf.y0, f.sourceHalf.y1, p.height)
                                           : Range{0, 0};
}

// The first source row in [begin, end) whose destination is at least row (end if none): the map
// never decreases.
int32_t FirstSourceRowFrom(const LineMap& map, int32_t begin, int32_t end, int32_t row) {
  while (begin < end) {
    const int32_t mid = begin + (end - begin) / 2;
    if (map.Map(mid) < row) {
      begin = mid + 1;
    } else {
      end = mid;
    }
  }
  return begin;
}

void ComposeRowFoldRows(const FramePlan& f, int32_t rowBegin, int32_t rowEnd) {
  const Pictures& p = f.pics;
  int32_t nextFill = f.fillY.begin > rowBegin ? f.fillY.begin : rowBegin;
  const int32_t fillEnd = f.fillY.end < rowEnd ? f.fillY.end : rowEnd;
  int32_t y = FirstSourceRowFrom(f.map, f.ys.begin, f.ys.end, rowBegin > 0 ? rowBegin : 0);
  while (y < f.ys.end) {
    const int64_t dy = f.map.Map(y);
    if (dy >= rowEnd) break;
    int32_t yEnd = y + 1;
    while (yEnd < f.ys.end && f.map.Map(yEnd) == dy) ++yEnd;
    // The map increases, so flap rows come in increasing order and the fills between them
    // can be written on the way.
    if (dy >= 0 && dy < p.height) {
      const auto row = static_cast<int32_t>(dy);
      if (row > nextFill) FillRows(f, nextFill, row < fillEnd ? row : fillEnd);
      if (f.rewrite[row] != 0) FlapRow(f, row, y, yEnd);
      if (row + 1 > nextFill) nextFill = row + 1;
    }
    y = yEnd;
  }
  if (fillEnd > nextFill) FillRows(f, nextFill, fillEnd);
}

// ---- Right and Left folds: every row of the rectangle is the same list of column segments.

// The column map of a frame, in the working block: for every destination column, the first
// visible source column it gathers (-1: none) and their count; and, for the columns of pair
// segments, one row in which each source pixel that starts a pair holds the pair's average
// (chosen by a byte mask) and every other pixel itself. All are indexed by 3 * source column;
// the map, the mask and the patterns are the frame's, the row of averages is the band's own.
// Where the CPU can shuffle bytes, pair segments skip that row: their chunk patterns (one byte
// for kPairChunk destination columns, see PairColumns) say which columns gather two.
struct ColumnMap {
  int32_t* first;
  int32_t* count;
  uint8_t* mask;  // 3 * width bytes, 0xFF where a pair starts
  uint8_t* patterns;
  int32_t patternCapacity;  // a segment that finds too little room left selects and gathers
  uint8_t* pairs;           // 3 * width bytes: the band's row of averages
};

int32_t PatternCapacity(int32_t width) { return width / fastrow::kPairChunk + 8; }

int64_t ColumnMapBytes(int32_t width) {
  return (11 * static_cast<int64_t>(width) + PatternCapacity(width) + 15) / 16 * 16;
}
int64_t PairRowBytes(int32_t width) { return (3 * static_cast<int64_t>(width) + 15) / 16 * 16; }

ColumnMap ColumnMapIn(void* work, int32_t width, int32_t band) {
  uint8_t* base = static_cast<uint8_t*>(work) + kPlanBytes + LinesBytes(width);
  auto* ints = reinterpret_cast<int32_t*>(base);
  const auto w = static_cast<size_t>(width);
  uint8_t* bytes = base + 8 * w;
  uint8_t* pairs = base + ColumnMapBytes(width) + band * PairRowBytes(width);
  return {ints, ints + w, bytes, bytes + 3 * w, PatternCapacity(width), pairs};
}

// Runs of one-to-one columns shorter than this stay in a gathering segment: a short SIMD row
// costs more than it saves. Through the chunk patterns a single column costs little more than a
// copy, and fewer, longer segments pay more than the copy saves.
constexpr int32_t kMinCopyRun = 16;
constexpr int32_t kMinCopyRunBetweenChunks = 96;

// floor(2^32 / k) for the counts of a row, which in a regular frame take at most two values.
struct ReciprocalCache {
  uint32_t k[2] = {0, 0};
  uint32_t recip[2] = {0, 0};
  uint32_t For(uint32_t count) {
    if (k[0] == count) return recip[0];
    if (k[1] != count) {
      k[1] = count;
      // Counts are at least 2 here; the test only spares the analysis a division by zero.
      recip[1] = count >= 2 ? fastrow::Reciprocal(count) : 0;
    }
    return recip[1];
  }
};

// Scalar flap pixels: the sum of count pixels, divided exactly, through the flap table.
void FlapColumns(const FramePlan& f, const ColumnMap& m, const uint8_t* srcRow, uint8_t* dstRow,
                 int32_t x0, int32_t x1, ReciprocalCache& cache) {
  const uint8_t* table = f.ramps.flap.table;
  for (int32_t dx = x0; dx < x1; ++dx) {
    const uint8_t* px = srcRow + 3 * static_cast<ptrdiff_t>(m.first[dx]);
    const auto k = static_cast<uint32_t>(m.count[dx]);
    uint8_t* out = dstRow + 3 * static_cast<ptrdiff_t>(dx);
    if (k == 1) {
      out[0] = table[px[0]];
      out[1] = table[px[1]];
      out[2] = table[px[2]];
      continue;
    }
    uint32_t s0 = 0;
    uint32_t s1 = 0;
    uint32_t s2 = 0;
    for (uint32_t i = 0; i < k; ++i, px += 3) {
      s0 += px[0];
      s1 += px[1];
      s2 += px[2];
    }
    const uint32_t recip = cache.For(k);
    out[0] = table[fastrow::DivideExact(s0, k, recip)];
    out[1] = table[fastrow::DivideExact(s1, k, recip)];
    out[2] = table[fastrow::DivideExact(s2, k, recip)];
  }
}

// Columns that gather one or two source columns each. Per frame the mask marks the source pixels
// that start a pair; per row the pair row is formed with SIMD over the segment's source columns,
// and each destination pixel then takes its three bytes from it; the flap factor follows over
// the run.
void MarkLongerGroups(const ColumnMap& m, int32_t x0, int32_t x1, int32_t longer) {
  const int32_t xa = m.first[x0];
  const int32_t xe = m.first[x1 - 1] + m.count[x1 - 1];
  std::memset(m.mask + 3 * static_cast<ptrdiff_t>(xa), 0, 3 * static_cast<size_t>(xe - xa));
  for (int32_t dx = x0; dx < x1; ++dx) {
    if (m.count[dx] == longer) {
      std::memset(m.mask + 3 * static_cast<ptrdiff_t>(m.first[dx]), 0xFF, 3);
    }
  }
}

// Each destination pixel's three bytes from the row of group values (indexed by 3 * source
// column), then the flap factor over the run. Four bytes a pixel: the fourth is the next pixel's
// first and is rewritten by it; the last pixel of the run moves three, so nothing past the run
// is written, and no read passes the last group's value.
void GatherGroups(const FramePlan& f, const ColumnMap& m, uint8_t* dstRow, int32_t x0, int32_t x1) {
  for (int32_t dx = x0; dx + 1 < x1; ++dx) {
    std::memcpy(dstRow + 3 * static_cast<ptrdiff_t>(dx),
                m.pairs + 3 * static_cast<ptrdiff_t>(m.first[dx]), 4);
  }
  std::memcpy(dstRow + 3 * static_cast<ptrdiff_t>(x1 - 1),
              m.pairs + 3 * static_cast<ptrdiff_t>(m.first[x1 - 1]), 3);
  const RampPlan& shade = f.ramps.flap;
  if (shade.kind != RampKind::Plain) {
    uint8_t* run = dstRow + 3 * static_cast<ptrdiff_t>(x0);
    RampRow(f, run, run, 3 * (x1 - x0), shade);
  }
}

// Columns of k or k + 1 source columns (2 <= k <= kMaxBox): the box averages of every source
// position of the run with SIMD, then the gather.
void FlapBoxColumns(const FramePlan& f, const ColumnMap& m, const uint8_t* srcRow, uint8_t* dstRow,
                    const Segment& s) {
  const int32_t xa = m.first[s.x0];
  const ptrdiff_t a = 3 * static_cast<ptrdiff_t>(xa);
  // Positions up to the last group's start: none of them needs a byte past the run's last
  // column, but whole vectors may read on into the picture's following rows in memory.
  const int32_t bytes = 3 * (m.first[s.x1 - 1] - xa + 1);
  f.fn->selectPixelBoxes(srcRow + a, m.mask + a, m.pairs + a, bytes, f.Readable(srcRow + a), s.k,
                         s.divK, s.divK1);
  GatherGroups(f, m, dstRow, s.x0, s.x1);
}

void FlapPairColumns(const FramePlan& f, const ColumnMap& m, const uint8_t* srcRow, uint8_t* dstRow,
                     int32_t x0, int32_t x1) {
  const int32_t xa = m.first[x0];
  const int32_t xe = m.first[x1 - 1] + m.count[x1 - 1];
  const ptrdiff_t a = 3 * static_cast<ptrdiff_t>(xa);
  const ptrdiff_t last = 3 * static_cast<ptrdiff_t>(xe - 1);
  // The last source pixel never starts a pair, and its neighbour may lie past the row.
  f.fn->selectPixelPairs(srcRow + a, m.mask + a, m.pairs + a, static_cast<int32_t>(last - a));
  std::memcpy(m.pairs + last, srcRow + last, 3);
  GatherGroups(f, m, dstRow, x0, x1);
}

// The chunk patterns of the pair segment [x0, x1) from patterns[at]; false when its source runs
// do not follow each other (they always do for a line map, which never skips a source column
// inside the window) or the room is short.
bool PlanPairChunks(const ColumnMap& m, int32_t x0, int32_t x1, int32_t at) {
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

// Pairs through the chunk patterns, the flap factor folded in where it has a multiplier.
void FlapPairChunks(const FramePlan& f, const ColumnMap& m, const uint8_t* srcRow, uint8_t* dstRow,
                    const Segment& s) {
  const int32_t xa = m.first[s.x0];
  uint8_t* dst = dstRow + 3 * static_cast<ptrdiff_t>(s.x0);
  const int32_t pixels = s.x1 - s.x0;
  const RampPlan& shade = f.ramps.flap;
  // Reads may run on into the picture's following rows in memory, up to its end.
  const uint8_t* src = srcRow + 3 * static_cast<ptrdiff_t>(xa);
  f.fn->pairColumns(src, f.Readable(src), m.patterns + s.patterns, dst, pixels, ShadeOf(shade));
  if (shade.kind != RampKind::Plain && !shade.exactMul) {
    fastrow::RampRowTable_C(dst, dst, 3 * pixels, shade.table);
  }
}

// Which destination column each visible source column lands on.
void MapColumns(const FramePlan& f, const ColumnMap& m, int32_t w) {
  for (int32_t dx = 0; dx < w; ++dx) m.first[dx] = -1;
  const HalfRect& r = f.sourceHalf;
  if (r.x0 >= r.x1) return;
  const Range xs = Clip(r.x0, r.x1, w);
  // The map stepped along the row: the quotient and remainder of span * i by n, one subtraction
  // a column where span < n (every rectangle with a proper hinge), one division otherwise.
  const LineMap& map = f.map;
  const bool stepping = map.span < map.n;
  int64_t q = 0;
  int64_t rem = 0;
  if (stepping && xs.begin < xs.end) {
    const int64_t num = map.span * (xs.begin - map.origin);
    q = num / map.n;
    rem = num % map.n;
  }
  for (int32_t x = xs.begin; x < xs.end; ++x) {
    int64_t dx = 0;
    if (stepping) {
      dx = map.s + q;
      rem += map.span;
      if (rem >= map.n) {
        rem -= map.n;
        ++q;
      }
    } else {
      dx = map.Map(x);
    }
    if (dx < 0 || dx >= w) continue;
    const auto c = static_cast<size_t>(dx);
    if (m.first[c] < 0) {
      m.first[c] = x;
      m.count[c] = 1;
    } else {
      ++m.count[c];
    }
  }
}

// The segments of one row: maximal runs of one kind. A flap run splits into copies (one source
// column each, consecutive) long enough for SIMD, gathers of one or two columns, and scalar
// averages of more.
void PlanSegments(FramePlan& f, const ColumnMap& m, int32_t w) {
  Segment* segments = f.segments;
  int32_t count = 0;
  bool overflow = false;
  auto push = [&](SegmentKind kind, int32_t x0, int32_t x1, int32_t k = 0) {
    if (count > 0 && segments[count - 1].kind == kind && segments[count - 1].x1 == x0 &&
        segments[count - 1].k == k && kind != SegmentKind::FlapCopy) {
      segments[count - 1].x1 = x1;
    } else if (count < kMaxSegments) {
      segments[count++] = {kind, x0, x1, k, -1, {}, {}};
    } else {
      overflow = true;
    }
  };
  const int32_t minCopyRun = f.fn->pairColumns != nullptr ? kMinCopyRunBetweenChunks : kMinCopyRun;
  // The count of the first column after the run of equal counts from x; 0 when no flap column
  // follows it.
  auto countAfterRun = [&](int32_t x) {
    const int32_t c = m.count[x];
    while (x < w && m.first[x] >= 0 && m.count[x] == c) ++x;
    return x < w && m.first[x] >= 0 ? m.count[x] : 0;
  };
  auto pairable = [&](int32_t x) { return m.first[x] >= 0 && m.count[x] <= 2; };
  const Range farX = f.farX;
  const Range nearX = f.nearX;
  const uint8_t* rewrite = f.rewrite;
  int32_t dx = 0;
  while (dx < w && !overflow) {
    // Columns the back buffer holds already are left out (the flap's are either all of them or
    // none, since it is the same only when its line map is).
    if (rewrite[dx] == 0) {
      ++dx;
      continue;
    }
    if (m.first[dx] >= 0) {
      int32_t end = dx + 1;
      if (m.count[dx] == 1) {
        while (end < w && m.first[end] == m.first[end - 1] + 1 && m.count[end] == 1) ++end;
        if (end - dx >= minCopyRun) {
          push(SegmentKind::FlapCopy, dx, end);
          dx = end;
          continue;
        }
      }
      // Counts of 2 and 3 side by side (a ratio between 2 and 3) are one box segment, not
      // alternating pairs and boxes.
      if (pairable(dx) && !(m.count[dx] == 2 && countAfterRun(dx) == 3)) {
        // Up to the next long one-to-one run, which is worth its own copy.
        end = dx + 1;
        while (end < w && pairable(end)) {
          if (m.count[end] == 1) {
            int32_t run = end + 1;
            while (run < w && run - end < minCopyRun && m.first[run] == m.first[run - 1] + 1 &&
                   m.count[run] == 1) {
              ++run;
            }
            if (run - end >= minCopyRun) break;
          }
          ++end;
        }
        push(SegmentKind::FlapPairs, dx, end);
      } else {
        // Counts k and k + 1 side by side; the run may begin on the longer one.
        int32_t k = m.count[dx];
        if (countAfterRun(dx) == k - 1) --k;
        if (k <= fastrow::kMaxBox) {
          while (end < w && m.first[end] >= 0 && (m.count[end] == k || m.count[end] == k + 1)) {
            ++end;
          }
          push(SegmentKind::FlapBoxes, dx, end, k);
        } else {
          push(SegmentKind::FlapAverage, dx, end);
        }
      }
      dx = end;
      continue;
    }
    if (!farX.Contains(dx) && !nearX.Contains(dx)) {
      ++dx;
      continue;
    }
    const SegmentKind kind = farX.Contains(dx) ? SegmentKind::Far : SegmentKind::Near;
    const Range& run = farX.Contains(dx) ? farX : nearX;
    int32_t end = dx + 1;
    while (end < run.end && m.first[end] < 0 && rewrite[end] != 0) ++end;
    push(kind, dx, end);
    dx = end;
  }
  f.count = count;
  f.overflow = overflow;
  if (overflow) return;

  int32_t patternsUsed = 0;
  for (int32_t i = 0; i < count; ++i) {
    Segment& seg = segments[i];
    if (seg.kind == SegmentKind::FlapPairs) {
      if (f.fn->pairColumns != nullptr && PlanPairChunks(m, seg.x0, seg.x1, patternsUsed)) {
        seg.patterns = patternsUsed;
        patternsUsed += (seg.x1 - seg.x0 + fastrow::kPairChunk - 1) / fastrow::kPairChunk;
      } else {
        MarkLongerGroups(m, seg.x0, seg.x1, 2);
      }
    }
    if (seg.kind == SegmentKind::FlapBoxes) {
      MarkLongerGroups(m, seg.x0, seg.x1, seg.k + 1);
      seg.divK = fastrow::PlanRowDivisor(seg.k);
      seg.divK1 = fastrow::PlanRowDivisor(seg.k + 1);
    }
  }
}

void PlanColumnFold(FramePlan& f, void* work) {
  const Pictures& p = f.pics;
  // Both halves and the flap span the same rows, top to bottom, in a column fold.
  f.ys = Clip(f.sourceHalf.y0, f.sourceHalf.y1, p.height);
  if (f.ys.begin >= f.ys.end) {
    f.drawn = false;
    return;
  }
  f.farX = Clip(f.farHalf.x0, f.farHalf.x1, p.width);
  f.nearX = Clip(f.nearHalf.x0, f.nearHalf.x1, p.width);
  const ColumnMap m = ColumnMapIn(work, p.width, 0);
  MapColumns(f, m, p.width);
  PlanSegments(f, m, p.width);
}

// One row of a column fold, when the segments overflowed: one column at a time.
void ComposeColumnsOneByOne(const FramePlan& f, const ColumnMap& m, int32_t y,
                            ReciprocalCache& cache) {
  const Pictures& p = f.pics;
  const uint8_t* srcRow = f.source + f.SourceOffset(0, y);
  uint8_t* dstRow = p.backBuffer + f.BackOffset(0, y);
  for (int32_t x = 0; x < p.width; ++x) {
    const ptrdiff_t b = 3 * static_cast<ptrdiff_t>(x);
    if (f.rewrite[x] == 0) continue;
    if (m.first[x] >= 0) {
      FlapColumns(f, m, srcRow, dstRow, x, x + 1, cache);
    } else if (f.farX.Contains(x)) {
      fastrow::RampRowTable_C(p.oldPicture + f.OldOffset(x, y), dstRow + b, 3, f.ramps.far.table);
    } else if (f.nearX.Contains(x)) {
      fastrow::RampRowTable_C(p.newPicture + f.NewOffset(x, y), dstRow + b, 3, f.ramps.near.table);
    }
  }
}

void ComposeColumnRow(const FramePlan& f, const ColumnMap& m, int32_t y, ReciprocalCache& cache) {
  const Pictures& p = f.pics;
  const uint8_t* srcRow = f.source + f.SourceOffset(0, y);
  const uint8_t* oldRow = p.oldPicture + f.OldOffset(0, y);
  const uint8_t* newRow = p.newPicture + f.NewOffset(0, y);
  uint8_t* dstRow = p.backBuffer + f.BackOffset(0, y);
  for (int32_t i = 0; i < f.count; ++i) {
    const Segment& s = f.segments[i];
    const ptrdiff_t b = 3 * static_cast<ptrdiff_t>(s.x0);
    const int32_t bytes = 3 * (s.x1 - s.x0);
    switch (s.kind) {
      case SegmentKind::Far: RampRow(f, oldRow + b, dstRow + b, bytes, f.ramps.far); break;
      case SegmentKind::Near: RampRow(f, newRow + b, dstRow + b, bytes, f.ramps.near); break;
      case SegmentKind::FlapCopy:
        RampRow(f, srcRow + 3 * static_cast<ptrdiff_t>(m.first[s.x0]), dstRow + b, bytes,
                f.ramps.flap);
        break;
      case SegmentKind::FlapPairs:
        if (s.patterns >= 0) {
          FlapPairChunks(f, m, srcRow, dstRow, s);
        } else {
          FlapPairColumns(f, m, srcRow, dstRow, s.x0, s.x1);
        }
        break;
      case SegmentKind::FlapBoxes: FlapBoxColumns(f, m, srcRow, dstRow, s); break;
      case SegmentKind::FlapAverage: FlapColumns(f, m, srcRow, dstRow, s.x0, s.x1, cache); break;
    }
  }
}

void ComposeColumnFoldRows(const FramePlan& f, void* work, int32_t band, int32_t rowBegin,
                           int32_t rowEnd) {
  const ColumnMap m = ColumnMapIn(work, f.pics.width, band);
  const int32_t y0 = f.ys.begin > rowBegin ? f.ys.begin : rowBegin;
  const int32_t y1 = f.ys.end < rowEnd ? f.ys.end : rowEnd;
  ReciprocalCache cache;
  // Rows are independent; they go in the order of memory.
  const bool bottomUp = f.pics.backStep < 0;
  for (int32_t i = y0; i < y1; ++i) {
    const int32_t y = bottomUp ? y1 - 1 - (i - y0) : i;
    if (f.overflow) {
      // Only rectangles far outside the window scatter the flap this finely.
      ComposeColumnsOneByOne(f, m, y, cache);
    } else {
      ComposeColumnRow(f, m, y, cache);
    }
  }
}

// One past the last byte of a picture in memory: its rows lie between row 0 and row H - 1.
const uint8_t* PictureEnd(const uint8_t* row0, int32_t step, int32_t width, int32_t height) {
  const int32_t lastRow = step > 0 ? height - 1 : 0;
  return row0 + WindowOffset(width, lastRow, step);
}

// ---- Lines the back buffer holds already.

// What a frame writes on a line along the fold's axis.
enum class LineKind : uint8_t { None = 0, Far = 1, Near = 2, Flap = 3 };
constexpr uint8_t Byte(LineKind k) { return static_cast<uint8_t>(k); }

// The kind of every line of the frame for t, from its geometry alone: the lines of each half
// inside the window, and over them the destinations of the visible source lines.
void ClassifyLines(const Scene& scene, int32_t t, uint8_t* kinds, int32_t lines) {
  std::memset(kinds, Byte(LineKind::None), static_cast<size_t>(lines));
  const Pictures& p = scene.pictures;
  const bool rows = FoldsRows(scene.params.foldSide);
  const int32_t d = scene.duration;
  const FrameGeometry g = PrepareFrame(scene.params, scene.halves, t, d, d / 2, nullptr, nullptr);
  // Every line of a fold crosses the same range: the halves share it.
  const HalfRect& r = g.sourceHalf;
  const Range cross = rows ? Clip(r.x0, r.x1, p.width) : Clip(r.y0, r.y1, p.height);
  if (cross.begin >= cross.end) return;
  auto along = [&](const HalfRect& half) {
    return rows ? Clip(half.y0, half.y1, lines) : Clip(half.x0, half.x1, lines);
  };
  const Range far = along(scene.halves.farHalf);
  const Range near = along(scene.halves.nearHalf);
  for (int32_t i = far.begin; i < far.end; ++i) kinds[i] = Byte(LineKind::Far);
  for (int32_t i = near.begin; i < near.end; ++i) kinds[i] = Byte(LineKind::Near);
  if ((rows ? r.y0 >= r.y1 : r.x0 >= r.x1)) return;
  const Range source = along(r);
  const LineMap map = LineMapOf(g, scene.params.foldSide);
  for (int32_t line = source.begin; line < source.end; ++line) {
    const int64_t dest = map.Map(line);
    if (dest >= 0 && dest < lines) kinds[dest] = Byte(LineKind::Flap);
  }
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

// rewrite[i] = 1 for every line the frame for t writes whose bytes the back buffer does not hold
// already. A fill line holds them when the frame shown filled it from the same half through the
// same ramp table; a flap line when the frame shown had the same phase, the same edge (so the
// same line map) and the same flap table; after the set-up copies, a near line whose ramp leaves
// the new picture as it is. before: room for the kinds of the frame shown.
void PlanRewrite(const Scene& scene, int32_t t, int32_t shownT, const FrameRamps& ramps,
                 uint8_t* rewrite, uint8_t* before, int32_t lines) {
  ClassifyLines(scene, t, rewrite, lines);
  const int32_t d = scene.duration;
  const bool shownFrame = shownT >= 0 && shownT <= d;
  if (shownT == kShownSetup) {
    const bool nearKept = IdentityTable(ramps.near);
    for (int32_t i = 0; i < lines; ++i) {
      rewrite[i] =
          rewrite[i] != Byte(LineKind::None) && !(rewrite[i] == Byte(LineKind::Near) && nearKept)
              ? 1
              : 0;
    }
    return;
  }
  if (!shownFrame) {
    for (int32_t i = 0; i < lines; ++i) rewrite[i] = rewrite[i] != Byte(LineKind::None) ? 1 : 0;
    return;
  }
  const int32_t h = d / 2;
  FrameRamps shown{};
  PlanFrameRamps(scene.mode, shownT, h, d, shown);
  ClassifyLines(scene, shownT, before, lines);
  const bool sameFlap = (t < h) == (shownT < h) &&
                        MovingEdge(scene.params, t, d) == MovingEdge(scene.params, shownT, d) &&
                        SameTable(ramps.flap, shown.flap);
  const bool sameKind[4] = {true, SameTable(ramps.far, shown.far),
                            SameTable(ramps.near, shown.near), sameFlap};
  for (int32_t i = 0; i < lines; ++i) {
    const uint8_t kind = rewrite[i];
    rewrite[i] = kind != Byte(LineKind::None) && (kind != before[i] || !sameKind[kind]) ? 1 : 0;
  }
}

const fastrow::RowFunctions& FunctionsFor(RowSet rows) {
  switch (rows) {
    case RowSet::Best: return fastrow::BestRowFunctions();
    case RowSet::Baseline: return fastrow::BaselineRowFunctions();
    case RowSet::Plain: return fastrow::PlainRowFunctions();
  }
  return fastrow::PlainRowFunctions();
}

}  // namespace

int64_t FastWorkBytes(const Scene& scene, int32_t bands) {
  const int32_t w = scene.pictures.width;
  if (w <= 0 || scene.pictures.height <= 0) return kPlanBytes;
  if (FoldsRows(scene.params.foldSide)) return kPlanBytes + LinesBytes(scene.pictures.height);
  return kPlanBytes + LinesBytes(w) + ColumnMapBytes(w) + (bands < 1 ? 1 : bands) * PairRowBytes(w);
}

void PlanFrameFast(RowSet rows, const Scene& scene, void* work, int32_t t, int32_t shownT) {
  auto* plan = new (work) FramePlan{};
  FramePlan& f = *plan;
  const int32_t d = scene.duration;
  const Pictures& p = scene.pictures;
  if (d < 1 || t < 0 || t > d || p.width <= 0 || p.height <= 0) return;
  f.drawn = true;
  const int32_t h = d / 2;
  f.pics = scene.pictures;
  f.fn = &FunctionsFor(rows);
  PlanFrameRamps(scene.mode, t, h, d, f.ramps);
  const FrameGeometry g =
      PrepareFrame(scene.params, scene.halves, t, d, h, p.oldPicture, p.newPicture);
  const bool fold = g.phase == Phase::Fold;
  f.source = g.source;
  f.sourceStep = fold ? p.oldStep : p.newStep;
  f.sourceEnd = PictureEnd(f.source, f.sourceStep, p.width, p.height);
  f.sourceHalf = g.sourceHalf;
  f.farHalf = scene.halves.farHalf;
  f.nearHalf = scene.halves.nearHalf;
  f.foldsRows = FoldsRows(scene.params.foldSide);
  f.map = LineMapOf(g, scene.params.foldSide);
  const int32_t lines = f.foldsRows ? p.height : p.width;
  uint8_t* rewrite = static_cast<uint8_t*>(work) + kPlanBytes;
  PlanRewrite(scene, t, shownT, f.ramps, rewrite, rewrite + lines, lines);
  f.rewrite = rewrite;
  if (f.foldsRows) {
    PlanRowFold(f);
  } else {
    PlanColumnFold(f, work);
  }
}

void PlanFrameFastBest(const Scene& scene, void* work, int32_t t, int32_t shownT) {
  PlanFrameFast(RowSet::Best, scene, work, t, shownT);
}

void ComposeBandFast(const Scene& scene, void* work, int32_t band, int32_t rowBegin,
                     int32_t rowEnd) {
  const FramePlan& f = *std::launder(static_cast<const FramePlan*>(work));
  if (!f.drawn) return;
  if (rowBegin < 0) rowBegin = 0;
  if (rowEnd > scene.pictures.height) rowEnd = scene.pictures.height;
  if (rowBegin >= rowEnd) return;
  if (f.foldsRows) {
    ComposeRowFoldRows(f, rowBegin, rowEnd);
  } else {
    ComposeColumnFoldRows(f, work, band, rowBegin, rowEnd);
  }
}

void ComposeFrameFastWith(RowSet rows, const Scene& scene, void* work, int32_t t) {
  PlanFrameFast(rows, scene, work, t, kShownNone);
  ComposeBandFast(scene, work, 0, 0, scene.pictures.height);
}

}  // namespace foldfx
