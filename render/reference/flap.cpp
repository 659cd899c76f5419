/*
 * Draws the flap in two passes over a shared grid. AccumulateFlap adds each visible source pixel
 * to the cell its line maps to, and WriteBackFlap then divides the sums by the counts, shades the
 * result and stores it. The grid must be clear before the first pass, and the halves filled before
 * the second, which leaves cells without samples alone.
 */
#include "render/reference/flap.h"

#include "render/frame_rule.h"
#include "render/reference/shade.h"

namespace foldfx {

namespace {

void Accumulate(AccumGrid& grid, int32_t x, int32_t y, const uint8_t* px, int32_t pixelBytes) {
  AccumCell& cell = grid.Cell(x, y);
  cell.sum2 += px[2];
  cell.sum1 += px[1];
  cell.sum0 += px[0];
  if (pixelBytes == 4) grid.Sum3(x, y) += px[3];
  cell.count += 1;
}

}  // namespace

void AccumulateFlap(const FrameGeometry& g, Side foldSide, AccumGrid& grid, int32_t width,
                    int32_t height, int32_t sourceStep, int32_t pixelBytes) {
  const HalfRect& r = g.sourceHalf;
  const LineMap map = LineMapOf(g, foldSide);
  // Only the visible rows and columns are visited; the line index still counts from the half's
  // first line, so the visible lines land where they would if the whole half were visible.
  const HalfRect c = ClipToWindow(r, width, height);
  if (FoldsRows(foldSide)) {
    // An empty half would give Map a divisor of zero or less.
    if (r.y0 >= r.y1) return;
    for (int32_t y = c.y0; y < c.y1; ++y) {
      const int64_t dy = map.Map(y);
      if (dy < 0 || dy >= height) continue;
      for (int32_t x = c.x0; x < c.x1; ++x) {
        Accumulate(grid, x, static_cast<int32_t>(dy),
                   g.source + WindowOffset(x, y, sourceStep, pixelBytes), pixelBytes);
      }
    }
  } else {
    // Right and Left folds squeeze columns instead: x is mapped and y is kept.
    if (r.x0 >= r.x1) return;
    for (int32_t x = c.x0; x < c.x1; ++x) {
      const int64_t dx = map.Map(x);
      if (dx < 0 || dx >= width) continue;
      for (int32_t y = c.y0; y < c.y1; ++y) {
        Accumulate(grid, static_cast<int32_t>(dx), y,
                   g.source + WindowOffset(x, y, sourceStep, pixelBytes), pixelBytes);
      }
    }
  }
}

void WriteBackFlap(const AccumGrid& grid, uint8_t* backBuffer, int32_t width, int32_t height,
                   int32_t backStep, ShadeMode mode, int32_t t, int32_t h, int32_t d,
                   int32_t pixelBytes, int32_t fourth) {
  for (int32_t x = 0; x < width; ++x) {
    for (int32_t y = 0; y < height; ++y) {
      const AccumCell& cell = grid.Cell(x, y);
      // Skipping keeps the pixel already in the back buffer and avoids a division by zero.
      if (cell.count == 0) continue;
      const ptrdiff_t o = WindowOffset(x, y, backStep, pixelBytes);
      const uint32_t sums[4] = {cell.sum0, cell.sum1, cell.sum2,
                                pixelBytes == 4 ? grid.Sum3(x, y) : 0};
      for (int32_t k = pixelBytes - 1; k >= 0; --k) {
        // The average rounds down: samples 10, 20 and 31 give 61 / 3 = 20.
        const uint32_t v = sums[k] / cell.count;
        backBuffer[o + k] = k == fourth ? static_cast<uint8_t>(v) : FlapShade(mode, t, h, d, v);
      }
    }
  }
}

}  // namespace foldfx
