// The accumulator grid of the reference path's flap: one cell per window pixel, top-down.
#pragma once

#include <cstdint>

namespace foldfx {

struct AccumCell {
  uint32_t sum2;   // sum of byte +2 of the gathered source pixels
  uint32_t sum1;   // sum of byte +1
  uint32_t sum0;   // sum of byte +0
  uint32_t count;  // number of source pixels gathered
};

struct AccumGrid {
  AccumCell* cells;  // width * height cells, index y * width + x, top-down
  int32_t width;
  int32_t height;
  // 4-byte pixels: the sum of byte +3 for every cell, at the cell's index (null for 3-byte ones).
  uint32_t* sums3 = nullptr;

  void Clear();
  AccumCell& Cell(int32_t x, int32_t y) { return cells[y * width + x]; }
  const AccumCell& Cell(int32_t x, int32_t y) const { return cells[y * width + x]; }
  uint32_t& Sum3(int32_t x, int32_t y) { return sums3[y * width + x]; }
  uint32_t Sum3(int32_t x, int32_t y) const { return sums3[y * width + x]; }
};

// Byte size of an accumulator grid of width * height cells, for pixels of pixelBytes (3 or 4:
// the sums of byte +3 after the cells), in 64 bits; sizes beyond 64 bits saturate.
int64_t GridBytes(int32_t width, int32_t height, int32_t pixelBytes = 3);

}  // namespace foldfx
