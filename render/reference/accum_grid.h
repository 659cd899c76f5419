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

  void Clear();
  AccumCell& Cell(int32_t x, int32_t y) { return cells[y * width + x]; }
  const AccumCell& Cell(int32_t x, int32_t y) const { return cells[y * width + x]; }
};

// Byte size of an accumulator grid of width * height cells, in 64 bits; sizes beyond 64 bits
// saturate.
int64_t GridBytes(int32_t width, int32_t height);

}  // namespace foldfx
