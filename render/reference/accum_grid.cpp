/*
 * Sizes and zeroes the grid in which the flap's source pixels are summed; it must be cleared
 * before each frame, because the sums and counts are added to in place.
 */
#include "render/reference/accum_grid.h"

#include <cstddef>
#include <cstring>

#include "render/pixels.h"

namespace foldfx {

int64_t GridBytes(int32_t width, int32_t height, int32_t pixelBytes) {
  // 16 bytes a cell, or 20 with the separate fourth-byte sum.
  const int64_t cellBytes =
      static_cast<int64_t>(sizeof(AccumCell)) + (pixelBytes == 4 ? int64_t{sizeof(uint32_t)} : 0);
  return SaturatingProduct(static_cast<int64_t>(width) * height, cellBytes);
}

void AccumGrid::Clear() {
  if (width <= 0 || height <= 0) return;
  std::memset(cells, 0,
              static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(AccumCell));
  if (sums3 != nullptr) {
    std::memset(sums3, 0,
                static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint32_t));
  }
}

}  // namespace foldfx
