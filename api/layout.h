// The rules a caller's picture or frame layout must meet, for every pixel size.
#pragma once

#include <cstdint>

#include "foldfx/frame.h"
#include "render/compose.h"

namespace foldfx::api {

// Bytes from the first row in memory to one past the last pixel of the last row.
inline int64_t SpanBytes(int32_t width, int32_t height, int32_t stride, int32_t pixelBytes) {
  return static_cast<int64_t>(height - 1) * stride + pixelBytes * static_cast<int64_t>(width);
}

// Sizes the renderer accepts and strides whose row offsets stay 32-bit, like the plug-in's.
inline FoldfxStatus CheckLayout(int32_t width, int32_t height, int32_t stride, int32_t bottomUp,
                                int32_t pixelBytes) {
  if (bottomUp != 0 && bottomUp != 1) return FOLDFX_ERROR_BAD_PARAMS;
  if (!foldfx::WindowFits(width, height)) return FOLDFX_ERROR_SIZE;
  if (stride < pixelBytes * static_cast<int64_t>(width)) return FOLDFX_ERROR_STRIDE;
  if (SpanBytes(width, height, stride, pixelBytes) > INT32_MAX) return FOLDFX_ERROR_SIZE;
  return FOLDFX_OK;
}

inline bool Overlap(const void* a, int64_t aBytes, const void* b, int64_t bBytes) {
  const auto x = reinterpret_cast<uintptr_t>(a);
  const auto y = reinterpret_cast<uintptr_t>(b);
  return x < y + static_cast<uintptr_t>(bBytes) && y < x + static_cast<uintptr_t>(aBytes);
}

// A transition of 4-byte pixels (api/frame_api4.cpp). FoldfxTransition holds one when it was
// created for such pixels, and hands its calls on to it.
struct WideFrames;

FoldfxStatus ComposeWide(WideFrames& wide, int32_t t, const FoldfxFrame* frame);
void DestroyWide(WideFrames* wide);  // null is ignored
// A FoldfxTransition that owns wide, or null (and wide untouched) when it cannot be allocated.
FoldfxTransition* WrapWide(WideFrames* wide);

}  // namespace foldfx::api
