#include "render/flap.h"

#include "render/shade.h"

namespace foldfx {

namespace {

// dest = s + ((e - s) * i) / n. The product is formed in 64 bits: for rectangles far larger than
// any window the 32-bit product would overflow; wherever it fits, the value is the same.
int64_t MapLine(int64_t s, int64_t e, int64_t i, int64_t n) { return s + ((e - s) * i) / n; }

void Accumulate(AccumCell& cell, const uint8_t* px) {
  cell.sum2 += px[2];
  cell.sum1 += px[1];
  cell.sum0 += px[0];
  cell.count += 1;
}

}  // namespace

void AccumulateFlap(const FrameGeometry& g, Side foldSide, AccumGrid& grid, int32_t width,
                    int32_t height, int32_t stride) {
  const HalfRect& r = g.sourceHalf;
  const int64_t s = g.spanStart;
  const int64_t e = g.spanEnd;
  if (FoldsRows(foldSide)) {
    if (r.y0 >= r.y1) return;
    const int64_t n = static_cast<int64_t>(r.y1) - r.y0;
    // Only the visible rows and columns are visited; i still counts from y0, so the visible lines
    // land where they would if the whole half were visible.
    const int32_t yBegin = r.y0 > 0 ? r.y0 : 0;
    const int32_t yEnd = r.y1 < height ? r.y1 : height;
    const int32_t xBegin = r.x0 > 0 ? r.x0 : 0;
    const int32_t xEnd = r.x1 < width ? r.x1 : width;
    for (int32_t y = yBegin; y < yEnd; ++y) {
      const int64_t dy = MapLine(s, e, static_cast<int64_t>(y) - r.y0, n);
      if (dy < 0 || dy >= height) continue;
      for (int32_t x = xBegin; x < xEnd; ++x) {
        Accumulate(grid.Cell(x, static_cast<int32_t>(dy)),
                   g.source + PixelOffset(x, y, height, stride));
      }
    }
  } else {
    if (r.x0 >= r.x1) return;
    const int64_t n = static_cast<int64_t>(r.x1) - r.x0;
    const int32_t xBegin = r.x0 > 0 ? r.x0 : 0;
    const int32_t xEnd = r.x1 < width ? r.x1 : width;
    const int32_t yBegin = r.y0 > 0 ? r.y0 : 0;
    const int32_t yEnd = r.y1 < height ? r.y1 : height;
    for (int32_t x = xBegin; x < xEnd; ++x) {
      const int64_t dx = MapLine(s, e, static_cast<int64_t>(x) - r.x0, n);
      if (dx < 0 || dx >= width) continue;
      for (int32_t y = yBegin; y < yEnd; ++y) {
        Accumulate(grid.Cell(static_cast<int32_t>(dx), y),
                   g.source + PixelOffset(x, y, height, stride));
      }
    }
  }
}

void WriteBackFlap(const AccumGrid& grid, uint8_t* backBuffer, int32_t width, int32_t height,
                   int32_t stride, ShadeMode mode, int32_t t, int32_t h, int32_t d) {
  for (int32_t x = 0; x < width; ++x) {
    for (int32_t y = 0; y < height; ++y) {
      const AccumCell& cell = grid.Cell(x, y);
      if (cell.count == 0) continue;
      const int32_t o = PixelOffset(x, y, height, stride);
      backBuffer[o + 2] = FlapShade(mode, t, h, d, cell.sum2 / cell.count);
      backBuffer[o + 1] = FlapShade(mode, t, h, d, cell.sum1 / cell.count);
      backBuffer[o + 0] = FlapShade(mode, t, h, d, cell.sum0 / cell.count);
    }
  }
}

}  // namespace foldfx
