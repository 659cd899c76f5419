/*
 * Works out where the rows of a bottom-up picture lie and whether a window size is acceptable.
 * Sizes are computed in 64 bits, so a size too large is rejected before the 32-bit stride is
 * relied on.
 */
#include "render/pixels.h"

namespace foldfx {

int32_t RowStride(int32_t width) {
  // Width 5 gives 15, padded to 16; width 4 gives 12 and needs no padding.
  int32_t stride = 3 * width;
  while (stride % 4 > 0) ++stride;
  return stride;
}

const uint8_t* BottomUpRow0(const uint8_t* base, int32_t height, int32_t stride) {
  if (base == nullptr || height <= 0) return base;
  // The top row is the last in memory. The cast comes before the product, which could pass 32
  // bits.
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

int64_t SaturatingProduct(int64_t a, int64_t b) {
  int64_t product = 0;
  if (!__builtin_mul_overflow(a, b, &product)) return product;
  // A product that overflows has no zero factor, so the signs alone tell which limit it passed.
  return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
}

int64_t PictureBytes(int32_t width, int32_t height, int32_t pixelBytes) {
  // The stride in 64 bits: RowStride's 32-bit form is only used once the size is accepted.
  const int64_t stride = (pixelBytes * static_cast<int64_t>(width) + 3) / 4 * 4;
  return SaturatingProduct(stride, height);
}

bool PicturesFit(int32_t width, int32_t height, int32_t pixelBytes) {
  if (width <= 0 || height <= 0 || width > kMaxWindowSide || height > kMaxWindowSide) return false;
  // Two sides of 2^24 give 2^48 pixels, hence the 64-bit product.
  if (static_cast<int64_t>(width) * height > kMaxWindowPixels) return false;
  return PictureBytes(width, height, pixelBytes) < (int64_t{1} << 31);
}

}  // namespace foldfx
