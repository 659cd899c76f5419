// Frames of 4-byte pixels: the renderer composes them in place, as it does 3-byte ones, the
// fourth byte through the colours' copies and averages, never shaded. This file holds what only
// 4-byte pictures have: their formats and the checks of their layouts at create.
#include <cstdint>
#include <initializer_list>

#include "api/layout.h"
#include "foldfx/frame.h"

extern "C" {

int32_t FoldfxBytesPerPixel(int32_t format) {
  switch (format) {
    case FOLDFX_FORMAT_RGB: return 3;
    case FOLDFX_FORMAT_RGBA:
    case FOLDFX_FORMAT_ARGB: return 4;
    default: return 0;
  }
}

FoldfxStatus FoldfxCreateFormat(const FoldfxParams* params, int32_t duration, int32_t format,
                                const FoldfxPicture* from, const FoldfxPicture* to,
                                FoldfxTransition** out) {
  using namespace foldfx::api;
  if (format == FOLDFX_FORMAT_RGB) return FoldfxCreate(params, duration, from, to, out);
  if (out == nullptr) return FOLDFX_ERROR_NULL;
  *out = nullptr;
  if (params == nullptr || from == nullptr || to == nullptr || from->pixels == nullptr ||
      to->pixels == nullptr) {
    return FOLDFX_ERROR_NULL;
  }
  if (FoldfxBytesPerPixel(format) != 4) return FOLDFX_ERROR_BAD_PARAMS;
  for (const FoldfxPicture* p : {from, to}) {
    const FoldfxStatus status = CheckLayout(p->width, p->height, p->stride, p->bottomUp, 4);
    if (status != FOLDFX_OK) return status;
  }
  if (from->width != to->width || from->height != to->height) return FOLDFX_ERROR_MISMATCH;
  // The sides and the duration are checked as for 3-byte pictures.
  const PixelFormat pixels{
      4, format == FOLDFX_FORMAT_ARGB ? foldfx::FourthByte::First : foldfx::FourthByte::Last};
  return CreateTransition(params, duration, pixels, from, to, out);
}

}  // extern "C"
