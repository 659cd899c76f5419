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
#include <bit>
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

// Pixels move as 32-bit words: a 4-byte pixel is one word, and a 3-byte one is read or written as
// the low three bytes of one, the fourth byte belonging to the next pixel (or to a plane's slack).
static_assert(std::endian::native == std::endian::little, "pixel words are little-endian");

uint32_t Load32(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Bytes after a plane's last pixel, so its last pixel can be read or written as a word.
constexpr size_t kPlaneSlack = 1;

// A top-down, packed 3-byte picture in the transition's block.
struct Plane {
  uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;

  static size_t Bytes(int32_t w, int32_t h) {
    return 3 * static_cast<size_t>(w) * static_cast<size_t>(h) + kPlaneSlack;
  }
  FoldfxPicture Picture() const { return {pixels, width, height, 3 * width, 0}; }
  FoldfxFrame Frame() const { return {pixels, width, height, 3 * width, 0}; }
  uint8_t* Row(int32_t y) const {
    return pixels + static_cast<ptrdiff_t>(y) * 3 * static_cast<ptrdiff_t>(width);
  }
};

// The planes of a transition in one block: hosts that create a transition a frame get the same
// block back from the allocator, not fresh pages to fault in.
bool AllocatePlanes(std::unique_ptr<uint8_t[]>& block, std::initializer_list<Plane*> planes,
                    int32_t w, int32_t h) {
  block.reset(new (std::nothrow) uint8_t[planes.size() * Plane::Bytes(w, h)]);
  if (block == nullptr) return false;
  uint8_t* next = block.get();
  for (Plane* plane : planes) {
    *plane = {next, w, h};
    next += Plane::Bytes(w, h);
  }
  return true;
}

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

// Four pixels' colours (the low three bytes of each word) as three words, and back.
void PackColours(const uint32_t c[4], uint8_t* dst) {
  Store32(dst, (c[0] & 0xFFFFFFU) | (c[1] << 24));
  Store32(dst + 4, ((c[1] >> 8) & 0xFFFFU) | (c[2] << 16));
  Store32(dst + 8, ((c[2] >> 16) & 0xFFU) | (c[3] << 8));
}

void UnpackColours(const uint8_t* src, uint32_t c[4]) {
  const uint32_t w0 = Load32(src);
  const uint32_t w1 = Load32(src + 4);
  const uint32_t w2 = Load32(src + 8);
  c[0] = w0 & 0xFFFFFFU;
  c[1] = (w0 >> 24) | ((w1 & 0xFFFFU) << 8);
  c[2] = (w1 >> 16) | ((w2 & 0xFFU) << 16);
  c[3] = w2 >> 8;
}

// Rows are gathered in order: the word the last pixel of a row is written as ends in the next
// row, which is written after it, or in the slack.
void GatherColour(const FoldfxPicture& p, PixelLayout layout, const Plane& out) {
  const int shift = 8 * layout.colour;
  const ptrdiff_t width = p.width;
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* src = RowOf(p, y);
    uint8_t* dst = out.Row(y);
    ptrdiff_t x = 0;
    for (; x + 4 <= width; x += 4) {
      uint32_t c[4];
      for (ptrdiff_t k = 0; k < 4; ++k) c[k] = Load32(src + 4 * (x + k)) >> shift;
      PackColours(c, dst + 3 * x);
    }
    for (; x < width; ++x) Store32(dst + 3 * x, Load32(src + 4 * x) >> shift);
  }
}

// The fourth byte into all three channels of a 3-byte picture.
void GatherFourth(const FoldfxPicture& p, PixelLayout layout, const Plane& out) {
  const ptrdiff_t width = p.width;
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* src = RowOf(p, y) + layout.fourth;
    uint8_t* dst = out.Row(y);
    for (ptrdiff_t x = 0; x < width; ++x) Store32(dst + 3 * x, src[4 * x] * 0x010101U);
  }
}

// The fourth byte every pixel of both pictures has, or -1 when they differ.
int32_t CommonFourth(const FoldfxPicture& from, const FoldfxPicture& to, PixelLayout layout) {
  const int shift = 8 * layout.fourth;
  const uint32_t mask = 0xFFU << shift;
  const uint32_t c = Load32(RowOf(from, 0)) & mask;
  for (const FoldfxPicture* p : {&from, &to}) {
    for (int32_t y = 0; y < p->height; ++y) {
      const uint8_t* src = RowOf(*p, y);
      uint32_t differ = 0;
      for (ptrdiff_t x = 0; x < p->width; ++x) differ |= (Load32(src + 4 * x) & mask) ^ c;
      if (differ != 0) return -1;
    }
  }
  return static_cast<int32_t>(c >> shift);
}

// One frame row of 4-byte pixels from the colours and the fourth byte of each pixel; the last
// pixel's word may reach into the next row or the slack of the colour plane.
void WidenRow(const uint8_t* colour, PixelLayout layout, uint32_t fourth, ptrdiff_t width,
              uint8_t* dst) {
  const int colourShift = 8 * layout.colour;
  const uint32_t high = (fourth & 0xFFU) << (8 * layout.fourth);
  ptrdiff_t x = 0;
  for (; x + 4 <= width; x += 4) {
    uint32_t c[4];
    UnpackColours(colour + 3 * x, c);
    for (ptrdiff_t k = 0; k < 4; ++k) Store32(dst + 4 * (x + k), (c[k] << colourShift) | high);
  }
  for (; x < width; ++x) {
    Store32(dst + 4 * x, ((Load32(colour + 3 * x) & 0xFFFFFFU) << colourShift) | high);
  }
}

}  // namespace

struct WideFrames {
  int32_t format;
  int32_t duration;
  FoldfxPicture from;  // the caller's pictures, for the overlap check
  FoldfxPicture to;
  std::unique_ptr<uint8_t[]> block;  // every plane below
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
  for (const FoldfxPicture* p : {&wide.from, &wide.to}) {
    if (Overlap(frame->pixels, frame->stride, p->pixels, p->stride, frame->width, frame->height,
                4)) {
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
  const auto fourth = static_cast<uint32_t>(wide.fourth);
  for (int32_t y = 0; y < frame->height; ++y) {
    uint8_t* dst = RowOf(*frame, y);
    WidenRow(wide.colourFrame.Row(y), px, fourth, frame->width, dst);
    if (wide.fourth >= 0) continue;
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
  const bool planes =
      w.fourth >= 0
          ? AllocatePlanes(w.block, {&w.colourFrom, &w.colourTo, &w.colourFrame}, width, height)
          : AllocatePlanes(w.block,
                           {&w.colourFrom, &w.colourTo, &w.colourFrame, &w.fourthFrom, &w.fourthTo,
                            &w.fourthSameFrame, &w.fourthOppositeFrame},
                           width, height);
  if (!planes) return FOLDFX_ERROR_NO_MEMORY;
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
