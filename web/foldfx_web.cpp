// What the JavaScript module needs besides the frame API itself: RGBA to and from the API's 3-byte
// pixels, the tools' two built-in pictures and their picture fitting, all on the module's memory.
// Each function is exported to JavaScript by name (see web/CMakeLists.txt).
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "foldfx/frame.h"
#include "pictures/default_pictures.h"
#include "pictures/image.h"

namespace {

using foldfx::tools::Image;

// The JavaScript side writes these structs field by field: keep the layout it assumes.
static_assert(sizeof(FoldfxParams) == 28 && offsetof(FoldfxParams, mode) == 24);

void ToRgba(const Image& image, uint8_t* rgba) {
  const size_t pixels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  for (size_t i = 0; i < pixels; ++i) {
    std::memcpy(rgba + i * 4, image.rgb.data() + i * 3, 3);
    rgba[i * 4 + 3] = 255;
  }
}

Image FromRgba(const uint8_t* rgba, int32_t width, int32_t height) {
  Image image = foldfx::tools::MakeImage(width, height);
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < pixels; ++i) std::memcpy(image.rgb.data() + i * 3, rgba + i * 4, 3);
  return image;
}

FoldfxPicture TopDown(const uint8_t* rgb, int32_t width, int32_t height) {
  return FoldfxPicture{rgb, width, height, width * 3, 0};
}

}  // namespace

extern "C" {

// Drops the alpha of `pixels` RGBA pixels into rgb; returns 1 when any byte of rgb changed, so a
// transition over these pictures is created again only when their content did.
int32_t FoldfxWebPack(const uint8_t* rgba, uint8_t* rgb, int32_t pixels) {
  uint8_t changed = 0;
  for (int32_t i = 0; i < pixels; ++i) {
    const uint8_t* s = rgba + static_cast<ptrdiff_t>(i) * 4;
    uint8_t* d = rgb + static_cast<ptrdiff_t>(i) * 3;
    changed |= static_cast<uint8_t>((d[0] ^ s[0]) | (d[1] ^ s[1]) | (d[2] ^ s[2]));
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
  return changed != 0 ? 1 : 0;
}

// A transition over two top-down RGB pictures of width * 3 bytes a row.
FoldfxStatus FoldfxWebCreate(const FoldfxParams* params, int32_t duration, const uint8_t* fromRgb,
                             const uint8_t* toRgb, int32_t width, int32_t height,
                             FoldfxTransition** out) {
  const FoldfxPicture from = TopDown(fromRgb, width, height);
  const FoldfxPicture to = TopDown(toRgb, width, height);
  return FoldfxCreate(params, duration, &from, &to, out);
}

// Composes the frame for t into rgb (top-down, width * 3 bytes a row) and, unless rgba is null,
// copies it to rgba with alpha 255.
FoldfxStatus FoldfxWebCompose(FoldfxTransition* transition, int32_t t, uint8_t* rgb, uint8_t* rgba,
                              int32_t width, int32_t height) {
  const FoldfxFrame frame{rgb, width, height, width * 3, 0};
  const FoldfxStatus status = FoldfxCompose(transition, t, &frame);
  if (status != FOLDFX_OK || rgba == nullptr) return status;
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  size_t i = 0;
#if defined(__wasm_simd128__)
  // Four pixels a step: 12 bytes of RGB and 4 of alpha (lane 16 up: the second vector) shuffled
  // into 16 of RGBA. The 16-byte load reads 4 bytes past the 4 pixels, so the last pixels go the
  // scalar way.
  const v128_t opaque = wasm_u8x16_splat(255);
  for (; i + 6 <= pixels; i += 4) {
    const v128_t three = wasm_v128_load(rgb + i * 3);
    wasm_v128_store(rgba + i * 4, wasm_i8x16_shuffle(three, opaque, 0, 1, 2, 16, 3, 4, 5, 16, 6, 7,
                                                     8, 16, 9, 10, 11, 16));
  }
#endif
  for (; i < pixels; ++i) {
    const uint8_t* s = rgb + i * 3;
    // One little-endian 32-bit store a pixel: R, G, B, then alpha 255.
    const uint32_t v = uint32_t{s[0]} | uint32_t{s[1]} << 8 | uint32_t{s[2]} << 16 | 0xFF000000u;
    std::memcpy(rgba + i * 4, &v, 4);
  }
  return FOLDFX_OK;
}

// FoldfxFrameTimes with 32-bit counts, which JavaScript passes without BigInt.
int32_t FoldfxWebFrameTimes(int32_t duration, int32_t fps, int32_t* times, int32_t capacity) {
  const int64_t count = FoldfxFrameTimes(duration, fps, times, capacity);
  return count > INT32_MAX ? -1 : static_cast<int32_t>(count);
}

// The tools' built-in picture A (which = 0) or B (1) at any size, as RGBA.
void FoldfxWebDefaultPicture(int32_t which, int32_t width, int32_t height, uint8_t* rgba) {
  ToRgba(foldfx::tools::MakeDefaultPicture(which, width, height), rgba);
}

// Fits an RGBA picture to width x height by the tools' rules (fit: 1 stretch, 2 contain, 3 cover),
// writing RGBA with alpha 255.
void FoldfxWebFit(const uint8_t* rgba, int32_t srcWidth, int32_t srcHeight, int32_t fit,
                  int32_t width, int32_t height, uint8_t* out) {
  const Image src = FromRgba(rgba, srcWidth, srcHeight);
  const auto how = static_cast<foldfx::tools::Fit>(fit);
  ToRgba(foldfx::tools::FitImage(src, width, height, how), out);
}

}  // extern "C"
