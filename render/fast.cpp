#include "render/fast.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The eased edge, the same double operations in the same order as the geometry defines them, so
// the truncated value is the same on every build (SSE2 doubles, no contraction).
int32_t EasedEdge(const TransitionParams& p, int32_t t, int32_t d) {
  const double c = std::cos((static_cast<double>(t) * kPi) / static_cast<double>(d));
  const double rows = static_cast<double>(p.bottom) - static_cast<double>(p.top);
  const double cols = static_cast<double>(p.right) - static_cast<double>(p.left);
  double edge = 0.0;
  switch (p.foldSide) {
    case Side::Top: edge = p.top - ((c - 1.0) * rows) * 0.5; break;
    case Side::Right: edge = p.left + ((c + 1.0) * cols) * 0.5; break;
    case Side::Bottom: edge = p.top + ((c + 1.0) * rows) * 0.5; break;
    case Side::Left: edge = p.left - ((c - 1.0) * cols) * 0.5; break;
  }
  if (!(edge > -2147483649.0)) return INT32_MIN;
  if (!(edge < 2147483648.0)) return INT32_MAX;
  return static_cast<int32_t>(edge);
}

// A half-open range of lines clipped to [0, limit).
struct Range {
  int32_t begin;
  int32_t end;
  bool Contains(int32_t v) const { return v >= begin && v < end; }
};
Range Clip(int32_t a, int32_t b, int32_t limit) { return {a > 0 ? a : 0, b < limit ? b : limit}; }

// The line map s + ((e - s) * i) / n. With s <= e both 32-bit and the hinge within +-2^30, the
// product of a visible line stays below 2^63; it is exact wherever the 32-bit form fits.
struct LineMap {
  int64_t s;
  int64_t span;    // e - s >= 0
  int64_t n;       // source lines, >= 1 when used
  int64_t origin;  // window coordinate of line i = 0
  int64_t Map(int32_t line) const { return s + (span * (line - origin)) / n; }
};

struct Frame {
  const Pictures* pics;
  const fastrow::RowFunctions* fn;
  FrameRamps ramps;
  const uint8_t* source;
  ptrdiff_t pictureBytes;  // stride * height, the size of each of the three pictures
  HalfRect sourceHalf;
  HalfRect farHalf;
  HalfRect nearHalf;
  LineMap map;

  ptrdiff_t Offset(int32_t x, int32_t y) const {
    return static_cast<ptrdiff_t>(pics->height - 1 - y) * pics->stride +
           3 * static_cast<ptrdiff_t>(x);
  }
};

RowShade ShadeOf(const RampPlan& r) {
  if (r.kind == RampKind::Plain || !r.exactMul) return {RampKind::Plain, 0, 0};
  return {r.kind, r.mulHi, r.mulLo};
}

void RampRow(const Frame& f, const uint8_t* src, uint8_t* dst, int32_t bytes, const RampPlan& r) {
  if (r.kind == RampKind::Plain) {
    std::memcpy(dst, src, static_cast<size_t>(bytes));
  } else if (r.exactMul) {
    f.fn->rampRowMul(src, dst, bytes, ShadeOf(r));
  } else {
    fastrow::RampRowTable_C(src, dst, bytes, r.table);
  }
}

// ---- Top and Bottom folds: every destination row of the rectangle is a fill or a flap row.

void FillRows(const Frame& f, Range farY, Range nearY, int32_t xb, int32_t bytes, int32_t from,
              int32_t to) {
  const Pictures& p = *f.pics;
  for (int32_t y = from; y < to; ++y) {
    const ptrdiff_t o = f.Offset(xb, y);
    if (farY.Contains(y)) {
      RampRow(f, p.oldPicture + o, p.backBuffer + o, bytes, f.ramps.far);
    } else if (nearY.Contains(y)) {
      RampRow(f, p.newPicture + o, p.backBuffer + o, bytes, f.ramps.near);
    }
  }
}

// Destination row dy gathers the visible source rows [ya, yb).
void FlapRow(const Frame& f, int32_t dy, int32_t ya, int32_t yb, int32_t xb, int32_t bytes) {
  const Pictures& p = *f.pics;
  const uint8_t* src = f.source + f.Offset(xb, ya);
  uint8_t* dst = p.backBuffer + f.Offset(xb, dy);
  const int32_t k = yb - ya;
  const RampPlan& shade = f.ramps.flap;
  if (k == 1) {
    RampRow(f, src, dst, bytes, shade);
    return;
  }
  if (k <= 257) {
    f.fn->averageRows(src, p.stride, k, dst, bytes, fastrow::PlanRowDivisor(k), ShadeOf(shade));
  } else {
    f.fn->averageRowsWide(src, p.stride, k, dst, bytes,
                          fastrow::Reciprocal(static_cast<uint32_t>(k)), ShadeOf(shade));
  }
  if (shade.kind != RampKind::Plain && !shade.exactMul) {
    fastrow::RampRowTable_C(dst, dst, bytes, shade.table);
  }
}

void ComposeRowFold(const Frame& f) {
  const Pictures& p = *f.pics;
  // Both halves and the flap span the same columns, left to right, in a row fold.
  const Range xs = Clip(f.sourceHalf.x0, f.sourceHalf.x1, p.width);
  if (xs.begin >= xs.end) return;
  const int32_t bytes = 3 * (xs.end - xs.begin);
  const Range farY = Clip(f.farHalf.y0, f.farHalf.y1, p.height);
  const Range nearY = Clip(f.nearHalf.y0, f.nearHalf.y1, p.height);
  const Range fillY = {farY.begin < nearY.begin ? farY.begin : nearY.begin,
                       farY.end > nearY.end ? farY.end : nearY.end};
  int32_t nextFill = fillY.begin;
  const HalfRect& r = f.sourceHalf;
  if (r.y0 < r.y1) {
    const Range ys = Clip(r.y0, r.y1, p.height);
    int32_t y = ys.begin;
    while (y < ys.end) {
      const int64_t dy = f.map.Map(y);
      int32_t yEnd = y + 1;
      while (yEnd < ys.end && f.map.Map(yEnd) == dy) ++yEnd;
      // The map increases, so flap rows come in increasing order and the fills between them
      // can be written on the way.
      if (dy >= 0 && dy < p.height) {
        const auto row = static_cast<int32_t>(dy);
        if (row > nextFill) FillRows(f, farY, nearY, xs.begin, bytes, nextFill, row);
        FlapRow(f, row, y, yEnd, xs.begin, bytes);
        if (row + 1 > nextFill) nextFill = row + 1;
      }
      y = yEnd;
    }
  }
  if (fillY.end > nextFill) FillRows(f, farY, nearY, xs.begin, bytes, nextFill, fillY.end);
}

// ---- Right and Left folds: every row of the rectangle is the same list of column segments.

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

// The column map of a frame, in the working block: for every destination column, the first
// visible source column it gathers (-1: none) and their count; and, for the columns of pair
// segments, one row in which each source pixel that starts a pair holds the pair's average
// (chosen by a byte mask) and every other pixel itself. Both are indexed by 3 * source column.
// Where the CPU can shuffle bytes, pair segments skip that row: their chunk patterns (one byte
// for kPairChunk destination columns, see PairColumns) say which columns gather two.
struct ColumnMap {
  int32_t* first;
  int32_t* count;
  uint8_t* pairs;  // 3 * width bytes
  uint8_t* mask;   // 3 * width bytes, 0xFF where a pair starts
  uint8_t* patterns;
  int32_t patternCapacity;  // a segment that finds too little room left selects and gathers
};

int32_t PatternCapacity(int32_t width) { return width / fastrow::kPairChunk + 8; }

int64_t ColumnWorkBytes(int32_t width) {
  return (14 * static_cast<int64_t>(width) + PatternCapacity(width) + 15) / 16 * 16;
}

ColumnMap ColumnMapIn(void* work, int32_t width) {
  auto* base = static_cast<int32_t*>(work);
  const auto w = static_cast<size_t>(width);
  auto* bytes = reinterpret_cast<uint8_t*>(base + 2 * w);
  return {base, base + w, bytes, bytes + 3 * w, bytes + 6 * w, PatternCapacity(width)};
}

constexpr int32_t kMaxSegments = 128;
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
      recip[1] = fastrow::Reciprocal(count);
    }
    return recip[1];
  }
};

// Scalar flap pixels: the sum of count pixels, divided exactly, through the flap table.
void FlapColumns(const Frame& f, const ColumnMap& m, const uint8_t* srcRow, uint8_t* dstRow,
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
void GatherGroups(const Frame& f, const ColumnMap& m, uint8_t* dstRow, int32_t x0, int32_t x1) {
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
void FlapBoxColumns(const Frame& f, const ColumnMap& m, const uint8_t* srcRow, uint8_t* dstRow,
                    const Segment& s) {
  const int32_t xa = m.first[s.x0];
  const ptrdiff_t a = 3 * static_cast<ptrdiff_t>(xa);
  // Positions up to the last group's start: none of them needs a byte past the run's last
  // column, but whole vectors may read on into the rows above in memory, up to the picture's end.
  const int32_t bytes = 3 * (m.first[s.x1 - 1] - xa + 1);
  const ptrdiff_t readable = f.source + f.pictureBytes - (srcRow + a);
  f.fn->selectPixelBoxes(srcRow + a, m.mask + a, m.pairs + a, bytes,
                         readable < INT32_MAX ? static_cast<int32_t>(readable) : INT32_MAX, s.k,
                         s.divK, s.divK1);
  GatherGroups(f, m, dstRow, s.x0, s.x1);
}

void FlapPairColumns(const Frame& f, const ColumnMap& m, const uint8_t* srcRow, uint8_t* dstRow,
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
void FlapPairChunks(const Frame& f, const ColumnMap& m, const uint8_t* srcRow, uint8_t* dstRow,
                    const Segment& s) {
  const int32_t xa = m.first[s.x0];
  uint8_t* dst = dstRow + 3 * static_cast<ptrdiff_t>(s.x0);
  const int32_t pixels = s.x1 - s.x0;
  const RampPlan& shade = f.ramps.flap;
  // Reads may run on into the rows above in memory, up to the end of the picture.
  const uint8_t* src = srcRow + 3 * static_cast<ptrdiff_t>(xa);
  const ptrdiff_t readable = f.source + f.pictureBytes - src;
  f.fn->pairColumns(src, readable < INT32_MAX ? static_cast<int32_t>(readable) : INT32_MAX,
                    m.patterns + s.patterns, dst, pixels, ShadeOf(shade));
  if (shade.kind != RampKind::Plain && !shade.exactMul) {
    fastrow::RampRowTable_C(dst, dst, 3 * pixels, shade.table);
  }
}

void ComposeColumnFold(const Frame& f, void* work) {
  const Pictures& p = *f.pics;
  const int32_t w = p.width;
  // Both halves and the flap span the same rows, top to bottom, in a column fold.
  const Range ys = Clip(f.sourceHalf.y0, f.sourceHalf.y1, p.height);
  if (ys.begin >= ys.end) return;
  const ColumnMap m = ColumnMapIn(work, w);
  for (int32_t dx = 0; dx < w; ++dx) m.first[dx] = -1;
  const HalfRect& r = f.sourceHalf;
  if (r.x0 < r.x1) {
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
  const Range farX = Clip(f.farHalf.x0, f.farHalf.x1, w);
  const Range nearX = Clip(f.nearHalf.x0, f.nearHalf.x1, w);

  // The segments of one row: maximal runs of one kind. A flap run splits into copies (one source
  // column each, consecutive) long enough for SIMD, gathers of one or two columns, and scalar
  // averages of more.
  Segment segments[kMaxSegments];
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
  int32_t dx = 0;
  while (dx < w && !overflow) {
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
    while (end < run.end && m.first[end] < 0) ++end;
    push(kind, dx, end);
    dx = end;
  }

  int32_t patternsUsed = 0;
  for (int32_t i = 0; i < count && !overflow; ++i) {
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

  ReciprocalCache cache;
  // Rows are independent; bottom to top is the order of memory.
  for (int32_t y = ys.end - 1; y >= ys.begin; --y) {
    const ptrdiff_t o = f.Offset(0, y);
    const uint8_t* srcRow = f.source + o;
    uint8_t* dstRow = p.backBuffer + o;
    if (overflow) {
      // Only rectangles far outside the window scatter the flap this finely; one column at a time.
      for (int32_t x = 0; x < w; ++x) {
        const ptrdiff_t b = 3 * static_cast<ptrdiff_t>(x);
        if (m.first[x] >= 0) {
          FlapColumns(f, m, srcRow, dstRow, x, x + 1, cache);
        } else if (farX.Contains(x)) {
          fastrow::RampRowTable_C(p.oldPicture + o + b, dstRow + b, 3, f.ramps.far.table);
        } else if (nearX.Contains(x)) {
          fastrow::RampRowTable_C(p.newPicture + o + b, dstRow + b, 3, f.ramps.near.table);
        }
      }
      continue;
    }
    for (int32_t i = 0; i < count; ++i) {
      const Segment& s = segments[i];
      const ptrdiff_t b = 3 * static_cast<ptrdiff_t>(s.x0);
      const int32_t bytes = 3 * (s.x1 - s.x0);
      switch (s.kind) {
        case SegmentKind::Far:
          RampRow(f, p.oldPicture + o + b, dstRow + b, bytes, f.ramps.far);
          break;
        case SegmentKind::Near:
          RampRow(f, p.newPicture + o + b, dstRow + b, bytes, f.ramps.near);
          break;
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
}

}  // namespace

int64_t FastWorkBytes(const Scene& scene) {
  const int32_t w = scene.pictures.width;
  if (FoldsRows(scene.params.foldSide) || w <= 0) return 0;
  return ColumnWorkBytes(w);
}

void ComposeFrameFast(const Scene& scene, void* work, int32_t t) {
  ComposeFrameFastWith(RowSet::Best, scene, work, t);
}

void ComposeFrameFastWith(RowSet rows, const Scene& scene, void* work, int32_t t) {
  const int32_t d = scene.duration;
  if (d < 1 || t < 0 || t > d) return;
  const Pictures& p = scene.pictures;
  if (p.width <= 0 || p.height <= 0) return;
  const int32_t h = d / 2;
  const bool fold = t < h;
  Frame f{};
  f.pics = &p;
  switch (rows) {
    case RowSet::Best: f.fn = &fastrow::BestRowFunctions(); break;
    case RowSet::Baseline: f.fn = &fastrow::BaselineRowFunctions(); break;
    case RowSet::Plain: f.fn = &fastrow::PlainRowFunctions(); break;
  }
  PlanFrameRamps(scene.mode, t, h, d, f.ramps);
  f.source = fold ? p.oldPicture : p.newPicture;
  f.pictureBytes = static_cast<ptrdiff_t>(p.stride) * p.height;
  f.sourceHalf = fold ? scene.halves.nearHalf : scene.halves.farHalf;
  f.farHalf = scene.halves.farHalf;
  f.nearHalf = scene.halves.nearHalf;
  const bool foldsRows = FoldsRows(scene.params.foldSide);
  const int32_t edge = EasedEdge(scene.params, t, d);
  const int32_t hinge = foldsRows ? scene.params.centreY : scene.params.centreX;
  f.map.s = edge < hinge ? edge : hinge;
  f.map.span = static_cast<int64_t>(edge < hinge ? hinge : edge) - f.map.s;
  const HalfRect& r = f.sourceHalf;
  f.map.origin = foldsRows ? r.y0 : r.x0;
  f.map.n = foldsRows ? static_cast<int64_t>(r.y1) - r.y0 : static_cast<int64_t>(r.x1) - r.x0;
  if (foldsRows) {
    ComposeRowFold(f);
  } else {
    ComposeColumnFold(f, work);
  }
}

}  // namespace foldfx
