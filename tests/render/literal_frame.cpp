/*
 * Computes one frame of a rectangle folding over its centre line. ComposeFrame derives the shade
 * mode, the two halves and the phase, squeezes the source half line by line into a grid of channel
 * sums, shades both halves into the back buffer and then lays the averaged flap over them. Offset
 * and GridCell place the same window pixel in the pictures and in the grid, whose rows run in
 * opposite directions. FarValue, NearValue and FlapValue hold the brightness ramps, chosen by mode
 * and phase.
 */
#include "literal_frame.h"

#include <cmath>
#include <vector>

namespace literal {

int32_t Stride(int32_t width) {
  int32_t stride = 3 * width;
  while (stride % 4 > 0) stride = stride + 1;
  return stride;
}

namespace {

struct Cell {
  uint32_t sum2, sum1, sum0, count;
};

// Everything below speaks window coordinates; these two turn them into canvas memory.
int32_t Offset(const Frame& f, int32_t x, int32_t y) {
  // On a canvas 4 wide and 3 high with origin (0, 0), pixel (1, 0) is at (3 - 1 - 0) * 12 + 3 =
  // 27.
  return (f.canvasHeight - 1 - (y + f.originY)) * Stride(f.canvasWidth) + 3 * (x + f.originX);
}

// Cells run top-down without row padding. Both sums must be non-negative, since the casts to
// size_t would turn a negative one into a huge index.
Cell& GridCell(const Frame& f, std::vector<Cell>& grid, int32_t x, int32_t y) {
  return grid[static_cast<size_t>(y + f.originY) * static_cast<size_t>(f.canvasWidth) +
              static_cast<size_t>(x + f.originX)];
}

// Subtracting the truncated quotient rounds the falling ramps up: 255 at t = 1, d = 400 stays 255.
// The unfold ramp is full at t = h and 0 at t = d; d - h is at least 1 for d >= 1.
int32_t FarValue(int32_t mode, bool fold, int32_t c, int32_t t, int32_t h, int32_t d) {
  if (mode == 0) return c - c * t / d;  // same side, both phases
  if (mode == 1) return c;              // opposite side
  if (fold) return c;                   // adjacent side, fold phase
  return c - c * (t - h) / (d - h);     // adjacent side, unfold phase
}

int32_t NearValue(int32_t mode, bool fold, int32_t c, int32_t t, int32_t h, int32_t d) {
  if (mode == 0) return c;
  if (mode == 1) return c * t / d;
  if (fold) return c * t / h;
  return c;
}

// Division by h happens only while fold holds, where 0 <= t < h makes h at least 1. With d = 1, h
// is 0 and that branch is not taken.
int32_t FlapValue(int32_t mode, bool fold, int32_t v, int32_t t, int32_t h, int32_t d) {
  if (mode == 0 && fold) return v - v * t / h;
  if (mode == 1 && !fold) return v * (t - h) / (d - h);
  return v;
}

}  // namespace

void ComposeFrame(const Frame& f, int32_t t) {
  const int32_t d = f.duration;
  const int32_t W = f.windowWidth;
  const int32_t H = f.windowHeight;

  // The parameters' derived edges and centres.
  const int32_t right = f.left + f.width;
  const int32_t bottom = f.top + f.height;
  const int32_t centreX = (right + f.left) / 2;
  const int32_t centreY = (bottom + f.top) / 2;

  // Shade mode: adjacent, unless the sides are equal (same) or two apart (opposite).
  int32_t mode = 2;
  if (f.foldSide == f.shadeSide) mode = 0;
  // Sides are numbered round the rectangle, so 0 and 3 differ by 3 and stay adjacent.
  if (f.foldSide - f.shadeSide == 2 || f.shadeSide - f.foldSide == 2) mode = 1;

  // Halves {x0, y0, x1, y1} of the fold side.
  int32_t nearHalf[4] = {0, 0, 0, 0};
  int32_t farHalf[4] = {0, 0, 0, 0};
  // Ranges are half-open and the centre line belongs to the lower or right half: top 0 and height
  // 3 give centreY = 1, so folding from the top leaves row 0 near and rows 1 and 2 far.
  if (f.foldSide == 0) {
    const int32_t n[4] = {f.left, f.top, right, centreY};
    const int32_t r[4] = {f.left, centreY, right, bottom};
    for (int32_t k = 0; k < 4; ++k) nearHalf[k] = n[k], farHalf[k] = r[k];
  } else if (f.foldSide == 1) {
    const int32_t n[4] = {centreX, f.top, right, bottom};
    const int32_t r[4] = {f.left, f.top, centreX, bottom};
    for (int32_t k = 0; k < 4; ++k) nearHalf[k] = n[k], farHalf[k] = r[k];
  } else if (f.foldSide == 2) {
    const int32_t n[4] = {f.left, centreY, right, bottom};
    const int32_t r[4] = {f.left, f.top, right, centreY};
    for (int32_t k = 0; k < 4; ++k) nearHalf[k] = n[k], farHalf[k] = r[k];
  } else {
    const int32_t n[4] = {f.left, f.top, centreX, bottom};
    const int32_t r[4] = {centreX, f.top, right, bottom};
    for (int32_t k = 0; k < 4; ++k) nearHalf[k] = n[k], farHalf[k] = r[k];
  }

  // A fresh, cleared grid for the frame.
  std::vector<Cell> grid(static_cast<size_t>(f.canvasWidth) * static_cast<size_t>(f.canvasHeight),
                         Cell{0, 0, 0, 0});

  // Phase and source.
  const int32_t h = d / 2;
  const bool fold = t < h;
  // The flap is the old picture's near half until h, then the new picture's far half.
  const uint8_t* source = fold ? f.oldPicture : f.newPicture;
  const int32_t* half = fold ? nearHalf : farHalf;
  const int32_t x0 = half[0], y0 = half[1], x1 = half[2], y1 = half[3];

  // Moving edge, in double, evaluated inside out, truncated toward zero.
  const double pi = 6.0 * std::asin(0.5);
  const double theta = (static_cast<double>(t) * pi) / static_cast<double>(d);
  const double c = std::cos(theta);
  const double rows = static_cast<double>(bottom) - static_cast<double>(f.top);
  const double cols = static_cast<double>(right) - static_cast<double>(f.left);
  double edgeValue = 0.0;
  // The cosine falls from 1 to -1, taking the edge from the fold side to the opposite one. With
  // top 0, bottom 100, t = 100 and d = 400 this gives 14.64, cut to 14.
  if (f.foldSide == 0) edgeValue = f.top - ((c - 1.0) * rows) * 0.5;
  if (f.foldSide == 1) edgeValue = f.left + ((c + 1.0) * cols) * 0.5;
  if (f.foldSide == 2) edgeValue = f.top + ((c + 1.0) * rows) * 0.5;
  if (f.foldSide == 3) edgeValue = f.left - ((c - 1.0) * cols) * 0.5;
  const int32_t edge = static_cast<int32_t>(edgeValue);
  const int32_t hinge = (f.foldSide == 0 || f.foldSide == 2) ? centreY : centreX;
  // Ordering the two keeps e - s non-negative, so source lines keep their direction on both sides
  // of the hinge.
  const int32_t s = edge < hinge ? edge : hinge;
  const int32_t e = edge < hinge ? hinge : edge;

  // Accumulation: every source line, i counting the invisible ones too.
  if (f.foldSide == 0 || f.foldSide == 2) {
    if (y0 < y1) {
      const int32_t n = y1 - y0;
      int32_t i = 0;
      for (int32_t y = y0; y < y1; ++y, ++i) {
        if (y < 0 || y > H - 1) continue;
        // As i < n, the last line stays short of e when s < e: s = 14, e = 50, n = 50 and i = 49
        // give 14 + 35 = 49. Lines that share a row are summed for averaging.
        const int32_t dy = s + ((e - s) * i) / n;
        for (int32_t x = x0; x < x1; ++x) {
          if (x < 0 || x > W - 1) continue;
          const int32_t o = Offset(f, x, y);
          Cell& cell = GridCell(f, grid, x, dy);
          cell.sum2 += source[o + 2];
          cell.sum1 += source[o + 1];
          cell.sum0 += source[o + 0];
          cell.count += 1;
        }
      }
    }
  } else {
    if (x0 < x1) {
      const int32_t n = x1 - x0;
      int32_t i = 0;
      for (int32_t x = x0; x < x1; ++x, ++i) {
        if (x < 0 || x > W - 1) continue;
        // dx may lie outside the window, so the canvas must have room for it; such cells are
        // gathered but not written back.
        const int32_t dx = s + ((e - s) * i) / n;
        for (int32_t y = y0; y < y1; ++y) {
          if (y < 0 || y > H - 1) continue;
          const int32_t o = Offset(f, x, y);
          Cell& cell = GridCell(f, grid, dx, y);
          cell.sum2 += source[o + 2];
          cell.sum1 += source[o + 1];
          cell.sum0 += source[o + 0];
          cell.count += 1;
        }
      }
    }
  }

  // Far half from the old picture, then near half from the new one; columns outer, bytes 0..2.
  if (farHalf[0] < farHalf[2]) {
    for (int32_t x = farHalf[0]; x < farHalf[2]; ++x) {
      if (!(farHalf[1] < farHalf[3])) break;
      for (int32_t y = farHalf[1]; y < farHalf[3]; ++y) {
        const int32_t o = Offset(f, x, y);
        for (int32_t k = 0; k < 3; ++k) {
          f.backBuffer[o + k] =
              static_cast<uint8_t>(FarValue(mode, fold, f.oldPicture[o + k], t, h, d));
        }
      }
    }
  }
  if (nearHalf[0] < nearHalf[2]) {
    for (int32_t x = nearHalf[0]; x < nearHalf[2]; ++x) {
      if (!(nearHalf[1] < nearHalf[3])) break;
      for (int32_t y = nearHalf[1]; y < nearHalf[3]; ++y) {
        const int32_t o = Offset(f, x, y);
        for (int32_t k = 0; k < 3; ++k) {
          f.backBuffer[o + k] =
              static_cast<uint8_t>(NearValue(mode, fold, f.newPicture[o + k], t, h, d));
        }
      }
    }
  }

  // Write-back of every window cell that gathered something: red, green, then blue.
  for (int32_t x = 0; x < W; ++x) {
    for (int32_t y = 0; y < H; ++y) {
      const Cell& cell = GridCell(f, grid, x, y);
      // An empty cell keeps the half fill beneath it, and skipping it avoids a division by zero.
      if (cell.count == 0) continue;
      const int32_t o = Offset(f, x, y);
      // The average is truncated before shading: 255 and 254 give 509 / 2 = 254.
      const auto v2 = static_cast<int32_t>(cell.sum2 / cell.count);
      const auto v1 = static_cast<int32_t>(cell.sum1 / cell.count);
      const auto v0 = static_cast<int32_t>(cell.sum0 / cell.count);
      f.backBuffer[o + 2] = static_cast<uint8_t>(FlapValue(mode, fold, v2, t, h, d));
      f.backBuffer[o + 1] = static_cast<uint8_t>(FlapValue(mode, fold, v1, t, h, d));
      f.backBuffer[o + 0] = static_cast<uint8_t>(FlapValue(mode, fold, v0, t, h, d));
    }
  }
}

}  // namespace literal
