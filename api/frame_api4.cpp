// Frames of 4-byte pixels over the 3-byte frame API.
//
// The renderer composes 3-byte pixels. A transition of 4-byte pictures gathers their colour
// channels into 3-byte pictures once, at create, and composes each frame as a 3-byte frame that
// is then widened row by row into the caller's buffer, so its colours are the 3-byte frame's by
// construction. The fourth byte follows the same geometry and averaging, unshaded:
//  - when it is one value c in every pixel of both pictures (opaque pictures, RGBx), every frame
//    byte is c, since a copy or an average of c is c;
//  - otherwise it is composed as a picture of its own, twice: with the shade side equal to the
//    fold side and with the opposite one. Shading only ever darkens (a ramp scales a value by at
//    most 1), and every part of every frame (each half and the flap, in both phases) is left
//    unshaded by one of those two modes, so the larger of the two bytes is the unshaded one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "api/layout.h"
#include "foldfx/frame.h"

namespace foldfx::api {

namespace {

struct TransitionDeleter {
  void operator()(FoldfxTransition* f) const { FoldfxDestroy(f); }
};
using Transition = std::unique_ptr<FoldfxTransition, TransitionDeleter>;
using Bytes = std::unique_ptr<uint8_t[]>;

// A top-down, packed 3-byte picture the transition owns.
struct Plane {
  Bytes pixels;
  int32_t width = 0;
  int32_t height = 0;

  bool Allocate(int32_t w, int32_t h) {
    width = w;
    height = h;
    pixels.reset(new (std::nothrow) uint8_t[3 * static_cast<size_t>(w) * static_cast<size_t>(h)]);
    return pixels != nullptr;
  }
  FoldfxPicture Picture() const { return {pixels.get(), width, height, 3 * width, 0}; }
  FoldfxFrame Frame() const { return {pixels.get(), width, height, 3 * width, 0}; }
  uint8_t* Row(int32_t y) const {
    return pixels.get() + static_cast<ptrdiff_t>(y) * 3 * static_cast<ptrdiff_t>(width);
  }
};

// Where the colour channels and the fourth byte of a pixel lie.
struct PixelLayout {
  int32_t colour;  // offset of the first colour channel
  int32_t fourth;  // offset of the fourth byte
};

PixelLayout LayoutOf(int32_t format) {
  return format == FOLDFX_FORMAT_ARGB ? PixelLayout{1, 0} : PixelLayout{0, 3};
}

// Row y of a picture from the top, in a caller's row order.
const uint8_t* RowOf(const FoldfxPicture& p, int32_t y) {
  const int32_t row = p.bottomUp != 0 ? p.height - 1 - y : y;
  return p.pixels + static_cast<ptrdiff_t>(row) * p.stride;
}

uint8_t* RowOf(const FoldfxFrame& f, int32_t y) {
  const int32_t row = f.bottomUp != 0 ? f.height - 1 - y : y;
  return f.pixels + static_cast<ptrdiff_t>(row) * f.stride;
}

void GatherColour(const FoldfxPicture& p, PixelLayout layout, const Plane& out) {
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* src = RowOf(p, y) + layout.colour;
    uint8_t* dst = out.Row(y);
    for (ptrdiff_t x = 0; x < p.width; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
  }
}

// The fourth byte into all three channels of a 3-byte picture.
void GatherFourth(const FoldfxPicture& p, PixelLayout layout, const Plane& out) {
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* src = RowOf(p, y) + layout.fourth;
    uint8_t* dst = out.Row(y);
    for (ptrdiff_t x = 0; x < p.width; ++x) std::memset(dst + 3 * x, src[4 * x], 3);
  }
}

// The fourth byte every pixel of both pictures has, or -1 when they differ.
int32_t CommonFourth(const FoldfxPicture& from, const FoldfxPicture& to, PixelLayout layout) {
  const int32_t c = RowOf(from, 0)[layout.fourth];
  for (const FoldfxPicture* p : {&from, &to}) {
    for (int32_t y = 0; y < p->height; ++y) {
      const uint8_t* src = RowOf(*p, y) + layout.fourth;
      for (ptrdiff_t x = 0; x < p->width; ++x) {
        if (src[4 * x] != c) return -1;
      }
    }
  }
  return c;
}

}  // namespace

struct WideFrames {
  int32_t format;
  int32_t duration;
  FoldfxPicture from;  // the caller's pictures, for the overlap check
  FoldfxPicture to;
  Plane colourFrom;
  Plane colourTo;
  Plane colourFrame;
  Transition colour;
  int32_t fourth;  // the fourth byte of every pixel, or -1 when it varies and is composed:
  Plane fourthFrom;
  Plane fourthTo;
  Plane fourthSameFrame;
  Plane fourthOppositeFrame;
  Transition fourthSame;      // shade side = fold side
  Transition fourthOpposite;  // shade side opposite the fold side
};

FoldfxStatus ComposeWide(WideFrames& wide, int32_t t, const FoldfxFrame* frame) {
  if (frame == nullptr || frame->pixels == nullptr) return FOLDFX_ERROR_NULL;
  if (t < 0 || t > wide.duration) return FOLDFX_ERROR_TIME;
  const FoldfxStatus layout =
      CheckLayout(frame->width, frame->height, frame->stride, frame->bottomUp, 4);
  if (layout != FOLDFX_OK) return layout;
  if (frame->width != wide.to.width || frame->height != wide.to.height) {
    return FOLDFX_ERROR_MISMATCH;
  }
  const int64_t frameBytes = SpanBytes(frame->width, frame->height, frame->stride, 4);
  for (const FoldfxPicture* p : {&wide.from, &wide.to}) {
    if (Overlap(frame->pixels, frameBytes, p->pixels,
                SpanBytes(p->width, p->height, p->stride, 4))) {
      return FOLDFX_ERROR_OVERLAP;
    }
  }
  // Every check is made: the 3-byte frames below cannot fail.
  const FoldfxFrame colourFrame = wide.colourFrame.Frame();
  FoldfxCompose(wide.colour.get(), t, &colourFrame);
  if (wide.fourth < 0) {
    const FoldfxFrame same = wide.fourthSameFrame.Frame();
    const FoldfxFrame opposite = wide.fourthOppositeFrame.Frame();
    FoldfxCompose(wide.fourthSame.get(), t, &same);
    FoldfxCompose(wide.fourthOpposite.get(), t, &opposite);
  }
  const PixelLayout px = LayoutOf(wide.format);
  for (int32_t y = 0; y < frame->height; ++y) {
    const uint8_t* colour = wide.colourFrame.Row(y);
    uint8_t* dst = RowOf(*frame, y);
    for (ptrdiff_t x = 0; x < frame->width; ++x) {
      std::memcpy(dst + 4 * x + px.colour, colour + 3 * x, 3);
    }
    if (wide.fourth >= 0) {
      const auto c = static_cast<uint8_t>(wide.fourth);
      for (ptrdiff_t x = 0; x < frame->width; ++x) dst[4 * x + px.fourth] = c;
      continue;
    }
    const uint8_t* same = wide.fourthSameFrame.Row(y);
    const uint8_t* opposite = wide.fourthOppositeFrame.Row(y);
    for (ptrdiff_t x = 0; x < frame->width; ++x) {
      const uint8_t a = same[3 * x];
      const uint8_t b = opposite[3 * x];
      dst[4 * x + px.fourth] = a > b ? a : b;
    }
  }
  return FOLDFX_OK;
}

void DestroyWide(WideFrames* wide) { delete wide; }

}  // namespace foldfx::api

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

  std::unique_ptr<WideFrames> wide(new (std::nothrow) WideFrames{});
  if (wide == nullptr) return FOLDFX_ERROR_NO_MEMORY;
  WideFrames& w = *wide;
  w.format = format;
  w.duration = duration;
  w.from = *from;
  w.to = *to;
  const int32_t width = from->width;
  const int32_t height = from->height;
  const PixelLayout layout = LayoutOf(format);
  w.fourth = CommonFourth(*from, *to, layout);
  for (Plane* plane : {&w.colourFrom, &w.colourTo, &w.colourFrame}) {
    if (!plane->Allocate(width, height)) return FOLDFX_ERROR_NO_MEMORY;
  }
  GatherColour(*from, layout, w.colourFrom);
  GatherColour(*to, layout, w.colourTo);
  // The 3-byte transitions check the sides and the duration as for 3-byte pictures.
  const auto create = [&](const FoldfxParams& p, const Plane& a, const Plane& b, Transition& t) {
    const FoldfxPicture pa = a.Picture();
    const FoldfxPicture pb = b.Picture();
    FoldfxTransition* raw = nullptr;
    const FoldfxStatus status = FoldfxCreate(&p, duration, &pa, &pb, &raw);
    t.reset(raw);
    return status;
  };
  FoldfxStatus status = create(*params, w.colourFrom, w.colourTo, w.colour);
  if (status != FOLDFX_OK) return status;
  if (w.fourth < 0) {
    for (Plane* plane : {&w.fourthFrom, &w.fourthTo, &w.fourthSameFrame, &w.fourthOppositeFrame}) {
      if (!plane->Allocate(width, height)) return FOLDFX_ERROR_NO_MEMORY;
    }
    GatherFourth(*from, layout, w.fourthFrom);
    GatherFourth(*to, layout, w.fourthTo);
    FoldfxParams same = *params;
    same.shade = same.fold;
    FoldfxParams opposite = *params;
    opposite.shade = (opposite.fold + 2) % 4;  // the sides run round the rectangle
    status = create(same, w.fourthFrom, w.fourthTo, w.fourthSame);
    if (status == FOLDFX_OK) status = create(opposite, w.fourthFrom, w.fourthTo, w.fourthOpposite);
    if (status != FOLDFX_OK) return status;
  }
  FoldfxTransition* f = WrapWide(wide.get());
  if (f == nullptr) return FOLDFX_ERROR_NO_MEMORY;
  static_cast<void>(wide.release());  // f owns it now
  *out = f;
  return FOLDFX_OK;
}

}  // extern "C"
