// A window's three pictures and its accumulator grid, each in a guarded block, and the small
// helpers the renderer's tests share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "params/transition.h"
#include "render/compose.h"
#include "render/pixels.h"
#include "render/reference/reference.h"
#include "support/guarded_buffer.h"
#include "support/transition_text.h"

namespace foldfx::test {

inline constexpr Side kSides[] = {Side::Top, Side::Right, Side::Bottom, Side::Left};
inline constexpr ShadeMode kModes[] = {ShadeMode::SameSide, ShadeMode::OppositeSide,
                                       ShadeMode::AdjacentSide};

// Byte pattern with a different value for each pixel of a channel (for up to 256 pixels): the
// steps 7 and 11 are odd, so consecutive pixel indices never repeat a byte within a channel.
inline uint8_t OldPattern(int32_t pixel, int32_t k) {
  return static_cast<uint8_t>((7 * pixel + 85 * k + 3) & 0xFF);
}
inline uint8_t NewPattern(int32_t pixel, int32_t k) {
  return static_cast<uint8_t>((11 * pixel + 50 * k + 128) & 0xFF);
}

struct Window {
  int32_t width;
  int32_t height;
  int32_t stride;
  GuardedBuffer oldPicture;
  GuardedBuffer newPicture;
  GuardedBuffer backBuffer;
  GuardedBuffer gridBlock;  // width * height cells

  Window(int32_t w, int32_t h)
      : width(w),
        height(h),
        stride(RowStride(w)),
        oldPicture(Bytes(w, h)),
        newPicture(Bytes(w, h)),
        backBuffer(Bytes(w, h)),
        gridBlock(static_cast<size_t>(w) * static_cast<size_t>(h) * sizeof(AccumCell)) {}

  static size_t Bytes(int32_t w, int32_t h) {
    return static_cast<size_t>(RowStride(w)) * static_cast<size_t>(h);
  }

  int32_t Offset(int32_t x, int32_t y) const { return PixelOffset(x, y, height, stride); }

  // Old and new pictures from the patterns, padding bytes included; the back buffer random.
  void FillPatterns(uint32_t seed) {
    oldPicture.FillRandom(seed);
    newPicture.FillRandom(seed + 1);
    backBuffer.FillRandom(seed + 2);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        for (int32_t k = 0; k < 3; ++k) {
          const int32_t o = Offset(x, y) + k;
          oldPicture.data()[o] = OldPattern(y * width + x, k);
          newPicture.data()[o] = NewPattern(y * width + x, k);
        }
      }
    }
  }

  Pictures MakePictures() {
    return BottomUpPictures(oldPicture.data(), newPicture.data(), backBuffer.data(), width, height);
  }

  AccumGrid Grid() { return {reinterpret_cast<AccumCell*>(gridBlock.data()), width, height}; }

  bool GuardsIntact() const {
    return oldPicture.GuardsIntact() && newPicture.GuardsIntact() && backBuffer.GuardsIntact() &&
           gridBlock.GuardsIntact();
  }

  const uint8_t* Pixel(const GuardedBuffer& picture, int32_t x, int32_t y) const {
    return picture.data() + Offset(x, y);
  }
};

}  // namespace foldfx::test
