#include "render/pixels.h"

#include <cstring>

namespace foldfx {

int32_t RowStride(int32_t width) {
  int32_t stride = 3 * width;
  while (stride % 4 > 0) ++stride;
  return stride;
}

const uint8_t* BottomUpRow0(const uint8_t* base, int32_t height, int32_t stride) {
  if (base == nullptr || height <= 0) return base;
  return base + static_cast<ptrdiff_t>(height - 1) * stride;
}

uint8_t* BottomUpRow0(uint8_t* base, int32_t height, int32_t stride) {
  if (base == nullptr || height <= 0) return base;
  return base + static_cast<ptrdiff_t>(height - 1) * stride;
}

Pictures BottomUpPictures(const uint8_t* oldBase, const uint8_t* newBase, uint8_t* backBase,
                          int32_t width, int32_t height) {
  const int32_t stride = RowStride(width);
  return {BottomUpRow0(oldBase, height, stride),
          BottomUpRow0(newBase, height, stride),
          BottomUpRow0(backBase, height, stride),
          width,
          height,
          -stride,
          -stride,
          -stride};
}

namespace {

// Sides near the 32-bit limits give sizes beyond 64 bits; those saturate, so that they still
// compare as too large and never wrap into a small size.
int64_t SaturatingProduct(int64_t a, int64_t b) {
  int64_t product = 0;
  if (!__builtin_mul_overflow(a, b, &product)) return product;
  return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
}

}  // namespace

int64_t PictureBytes(int32_t width, int32_t height) {
  // The stride in 64 bits: RowStride's 32-bit form is only used once WindowFits has said yes.
  const int64_t stride = (3 * static_cast<int64_t>(width) + 3) / 4 * 4;
  return SaturatingProduct(stride, height);
}

int64_t GridBytes(int32_t width, int32_t height) {
  return SaturatingProduct(static_cast<int64_t>(width) * height,
                           static_cast<int64_t>(sizeof(AccumCell)));
}

bool WindowFits(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > kMaxWindowSide || height > kMaxWindowSide) return false;
  constexpr int64_t kLimit = int64_t{1} << 31;
  return PictureBytes(width, height) < kLimit && GridBytes(width, height) < kLimit;
}

void AccumGrid::Clear() {
  if (width <= 0 || height <= 0) return;
  std::memset(cells, 0,
              static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(AccumCell));
}

}  // namespace foldfx
