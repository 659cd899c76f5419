// The rules a caller's picture or frame layout must meet, for every pixel size.
#pragma once

#include <algorithm>
#include <cstdint>

#include "foldfx/frame.h"
#include "render/compose.h"
#include "render/pixels.h"

namespace foldfx::api {

// Bytes from the first row in memory to one past the last pixel of the last row.
inline int64_t SpanBytes(int32_t width, int32_t height, int32_t stride, int32_t pixelBytes) {
  return static_cast<int64_t>(height - 1) * stride + pixelBytes * static_cast<int64_t>(width);
}

// Sizes the renderer accepts and strides whose row offsets stay 32-bit, like the plug-in's.
inline FoldfxStatus CheckLayout(int32_t width, int32_t height, int32_t stride, int32_t bottomUp,
                                int32_t pixelBytes) {
  if (bottomUp != 0 && bottomUp != 1) return FOLDFX_ERROR_BAD_PARAMS;
  if (!foldfx::WindowFits(width, height, pixelBytes)) return FOLDFX_ERROR_SIZE;
  if (stride < pixelBytes * static_cast<int64_t>(width)) return FOLDFX_ERROR_STRIDE;
  if (SpanBytes(width, height, stride, pixelBytes) > INT32_MAX) return FOLDFX_ERROR_SIZE;
  return FOLDFX_OK;
}

// Whether a byte of a row of one layout is a byte of a row of the other, both of width x height
// pixels of pixelBytes, each of its rows from a first row in memory on, stride apart: rows laid
// between the other's rows, as in one buffer of interleaved pictures, do not overlap.
inline bool Overlap(const void* a, int32_t aStride, const void* b, int32_t bStride, int32_t width,
                    int32_t height, int32_t pixelBytes) {
  const auto x = reinterpret_cast<uintptr_t>(a);
  const auto y = reinterpret_cast<uintptr_t>(b);
  const int64_t aSpan = SpanBytes(width, height, aStride, pixelBytes);
  const int64_t bSpan = SpanBytes(width, height, bStride, pixelBytes);
  if (x >= y + static_cast<uintptr_t>(bSpan) || y >= x + static_cast<uintptr_t>(aSpan)) {
    return false;
  }
  // The spans meet, so the two lie within 2^31 bytes of each other: offsets from b's first row.
  // b's rows start and end in order, so of them only the last to start before a row of a ends
  // can reach into that row.
  const int64_t row = pixelBytes * static_cast<int64_t>(width);
  const int64_t first = x >= y ? static_cast<int64_t>(x - y) : -static_cast<int64_t>(y - x);
  for (int64_t i = 0; i < height; ++i) {
    const int64_t start = first + i * aStride;
    if (start + row <= 0) continue;
    const int64_t j = std::min<int64_t>((start + row - 1) / bStride, height - 1);
    if (j * bStride + row > start) return true;
  }
  return false;
}

// The pixels of a transition's pictures and frames.
struct PixelFormat {
  int32_t bytes;  // 3 or 4
  FourthByte fourth;
};

// FoldfxCreate for pictures of these pixels, whose layouts were checked for them.
FoldfxStatus CreateTransition(const FoldfxParams* params, int32_t duration, PixelFormat pixels,
                              const FoldfxPicture* from, const FoldfxPicture* to,
                              FoldfxTransition** out);

}  // namespace foldfx::api
