// The frame API over the renderer: argument checks, one allocation per transition, and the
// translation between a caller's picture layout and the renderer's.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "api/layout.h"
#include "foldfx/frame.h"
#include "params/tokenizer.h"
#include "params/transition.h"
#include "render/compose.h"
#include "render/frame_rule.h"
#include "render/pixels.h"

namespace {

using foldfx::Pictures;
using foldfx::RenderPath;
using foldfx::Scene;
using foldfx::TransitionParams;

// The work block starts on this boundary, as the renderer asks.
constexpr size_t kAlign = 16;

FoldfxStatus CheckLayout(int32_t width, int32_t height, int32_t stride, int32_t bottomUp) {
  return foldfx::api::CheckLayout(width, height, stride, bottomUp, 3);
}

FoldfxStatus CheckPicture(const FoldfxPicture& p) {
  return CheckLayout(p.width, p.height, p.stride, p.bottomUp);
}

using foldfx::api::Overlap;
using foldfx::api::PixelFormat;

}  // namespace

struct FoldfxTransition {
  TransitionParams params;
  int32_t duration;
  FoldfxPicture from;
  FoldfxPicture to;
  PixelFormat pixels;  // of the pictures and of every frame
  void* work;          // FrameWorkBytes(Fast, scene) bytes, allocated once at create
};

namespace {

// ---- The layout adapter: the only code that knows how the renderer's Pictures are laid out.

// Window row 0 and the signed step to row 1 of a picture in a caller's layout; first is the
// first row in memory (the bottom row of a bottom-up picture).
template <typename Byte>
struct RowWalk {
  Byte* row0;
  int32_t step;
};

template <typename Byte>
RowWalk<Byte> WalkOf(Byte* first, int32_t height, int32_t stride, int32_t bottomUp) {
  if (bottomUp == 0) return {first, stride};
  return {first + static_cast<ptrdiff_t>(height - 1) * stride, -stride};
}

// The frame's buffer is the renderer's back buffer: the pictures are read and the frame written
// in place, whatever their layouts.
Scene SceneOf(const FoldfxTransition& f, const FoldfxFrame* frame) {
  const auto from = WalkOf(f.from.pixels, f.from.height, f.from.stride, f.from.bottomUp);
  const auto to = WalkOf(f.to.pixels, f.to.height, f.to.stride, f.to.bottomUp);
  RowWalk<uint8_t> back{nullptr, 0};
  if (frame != nullptr) {
    back = WalkOf(frame->pixels, frame->height, frame->stride, frame->bottomUp);
  }
  const Pictures pictures{from.row0, to.row0, back.row0, f.to.width,     f.to.height,
                          from.step, to.step, back.step, f.pixels.bytes, f.pixels.fourth};
  return foldfx::MakeScene(f.params, f.duration, pictures);
}

// ---- End of the layout adapter.

// Outside the rectangle the renderer writes nothing: there the frame shows the new picture, as
// the plug-in's back buffer does from its set-up copy on. The first frame composed without
// trusting the back buffer rewrites the block itself.
void FillOutsideRectangle(const Scene& scene) {
  const Pictures& p = scene.pictures;
  foldfx::HalfRect block{};
  const bool kept = foldfx::RewrittenBlock(scene.halves, p.width, p.height, block);
  foldfx::CopyOutsideBlock({p.backBuffer, p.backStep}, {p.newPicture, p.newStep},
                           static_cast<size_t>(p.pixelBytes) * static_cast<size_t>(p.width), 0,
                           p.height, kept ? &block : nullptr, p.pixelBytes);
}

void ComposeInto(FoldfxTransition& f, int32_t t, const FoldfxFrame& frame) {
  const Scene scene = SceneOf(f, &frame);
  FillOutsideRectangle(scene);
  foldfx::ComposeFrame(RenderPath::Fast, scene, f.work, t);
}

bool ValidSide(int32_t side) { return side >= FOLDFX_TOP && side <= FOLDFX_LEFT; }

// The renderer's parameters of a caller's; false for null or a side outside its enum.
bool ParamsOf(const FoldfxParams* params, TransitionParams& p) {
  if (params == nullptr || !ValidSide(params->fold) || !ValidSide(params->shade)) return false;
  p = foldfx::MakeTransitionParams(static_cast<foldfx::Side>(params->fold),
                                   static_cast<foldfx::Side>(params->shade), params->left,
                                   params->top, params->width, params->height);
  return true;
}

// The work block FoldfxCreate allocates; it depends on the parameters, the size and the pixels
// alone.
int64_t WorkBytesOf(const FoldfxTransition& f) {
  return foldfx::FrameWorkBytes(RenderPath::Fast, SceneOf(f, nullptr));
}

// The parameters and the duration, which FoldfxCreate checks before the pictures.
FoldfxStatus ReadCreateParams(const FoldfxParams* params, int32_t duration,
                              TransitionParams& read) {
  if (!ParamsOf(params, read)) return FOLDFX_ERROR_BAD_PARAMS;
  if (duration < 1) return FOLDFX_ERROR_DURATION;
  return FOLDFX_OK;
}

// The transition and its work block, every argument checked.
FoldfxStatus Allocate(const TransitionParams& read, int32_t duration, PixelFormat pixels,
                      const FoldfxPicture& from, const FoldfxPicture& to, FoldfxTransition** out) {
  auto* f = new (std::nothrow) FoldfxTransition{};
  if (f == nullptr) return FOLDFX_ERROR_NO_MEMORY;
  f->params = read;
  f->duration = duration;
  f->from = from;
  f->to = to;
  f->pixels = pixels;
  const int64_t workBytes = WorkBytesOf(*f);
  // A block the address space cannot hold (only on 32-bit targets) is refused like a failed one.
  if (workBytes < 0 || static_cast<uint64_t>(workBytes) > static_cast<uint64_t>(PTRDIFF_MAX)) {
    delete f;
    return FOLDFX_ERROR_NO_MEMORY;
  }
  f->work = ::operator new (workBytes > 0 ? static_cast<size_t>(workBytes) : 1,
                            std::align_val_t{kAlign}, std::nothrow);
  if (f->work == nullptr) {
    delete f;
    return FOLDFX_ERROR_NO_MEMORY;
  }
  *out = f;
  return FOLDFX_OK;
}

constexpr PixelFormat kThreeBytes{3, foldfx::FourthByte::Last};

}  // namespace

extern "C" {

int32_t FoldfxVersion(void) { return FOLDFX_VERSION; }

const char* FoldfxVersionString(void) { return FOLDFX_VERSION_STRING; }

const char* FoldfxStatusMessage(FoldfxStatus status) {
  switch (status) {
    case FOLDFX_OK: return "success";
    case FOLDFX_ERROR_NULL: return "a required pointer is null";
    case FOLDFX_ERROR_SIZE: return "a width or height below 1, or a picture too large";
    case FOLDFX_ERROR_STRIDE: return "a row stride below the width's bytes";
    case FOLDFX_ERROR_MISMATCH: return "the pictures and the frame are not of one size";
    case FOLDFX_ERROR_DURATION: return "a duration below 1 millisecond";
    case FOLDFX_ERROR_TIME: return "a time outside the transition's duration";
    case FOLDFX_ERROR_NO_MEMORY: return "the work memory could not be allocated";
    case FOLDFX_ERROR_BAD_PARAMS: return "a side, format or row order outside its range";
    case FOLDFX_ERROR_OVERLAP: return "the frame overlaps a source picture";
  }
  return "an unknown status";
}

const char* FoldfxSideName(int32_t side) {
  return ValidSide(side) ? foldfx::SideName(static_cast<foldfx::Side>(side)) : "?";
}

const char* FoldfxShadeModeName(int32_t mode) {
  if (mode < FOLDFX_SAME_SIDE || mode > FOLDFX_ADJACENT_SIDE) return "?";
  return foldfx::ShadeModeName(static_cast<foldfx::ShadeMode>(mode));
}

int32_t FoldfxSizeFits(int32_t width, int32_t height) {
  return foldfx::WindowFits(width, height) ? 1 : 0;
}

FoldfxStatus FoldfxParseParams(const char* text, FoldfxParams* out) {
  return FoldfxParseParamsFlagged(text, out, nullptr);
}

FoldfxStatus FoldfxParseParamsFlagged(const char* text, FoldfxParams* out, uint32_t* flags) {
  if (flags != nullptr) *flags = 0;
  if (out == nullptr) return FOLDFX_ERROR_NULL;
  foldfx::ParamCursor cursor{};
  TransitionParams p{};
  // The notes' bits are the flags' values.
  static_assert(foldfx::kUnknownFoldWord == FOLDFX_PARSE_UNKNOWN_FOLD &&
                foldfx::kUnknownShadeWord == FOLDFX_PARSE_UNKNOWN_SHADE &&
                foldfx::kNumberNotDigits == FOLDFX_PARSE_NOT_DIGITS);
  foldfx::ReadTransitionParams(cursor, text, p, flags);
  out->fold = static_cast<int32_t>(p.foldSide);
  out->shade = static_cast<int32_t>(p.shadeSide);
  out->left = p.left;
  out->top = p.top;
  out->width = p.width;
  out->height = p.height;
  out->mode = static_cast<int32_t>(foldfx::SelectShadeMode(p.foldSide, p.shadeSide));
  return FOLDFX_OK;
}

FoldfxStatus FoldfxCreate(const FoldfxParams* params, int32_t duration, const FoldfxPicture* from,
                          const FoldfxPicture* to, FoldfxTransition** out) {
  if (out == nullptr) return FOLDFX_ERROR_NULL;
  *out = nullptr;
  if (params == nullptr || from == nullptr || to == nullptr || from->pixels == nullptr ||
      to->pixels == nullptr) {
    return FOLDFX_ERROR_NULL;
  }
  TransitionParams read{};
  const FoldfxStatus readStatus = ReadCreateParams(params, duration, read);
  if (readStatus != FOLDFX_OK) return readStatus;
  for (const FoldfxPicture* p : {from, to}) {
    const FoldfxStatus status = CheckPicture(*p);
    if (status != FOLDFX_OK) return status;
  }
  if (from->width != to->width || from->height != to->height) return FOLDFX_ERROR_MISMATCH;
  return Allocate(read, duration, kThreeBytes, *from, *to, out);
}

FoldfxStatus FoldfxCompose(FoldfxTransition* transition, int32_t t, const FoldfxFrame* frame) {
  if (transition == nullptr || frame == nullptr || frame->pixels == nullptr) {
    return FOLDFX_ERROR_NULL;
  }
  FoldfxTransition& f = *transition;
  const int32_t pixelBytes = f.pixels.bytes;
  if (t < 0 || t > f.duration) return FOLDFX_ERROR_TIME;
  const FoldfxStatus layout = foldfx::api::CheckLayout(frame->width, frame->height, frame->stride,
                                                       frame->bottomUp, pixelBytes);
  if (layout != FOLDFX_OK) return layout;
  if (frame->width != f.to.width || frame->height != f.to.height) return FOLDFX_ERROR_MISMATCH;
  for (const FoldfxPicture* p : {&f.from, &f.to}) {
    if (Overlap(frame->pixels, frame->stride, p->pixels, p->stride, frame->width, frame->height,
                pixelBytes)) {
      return FOLDFX_ERROR_OVERLAP;
    }
  }
  ComposeInto(f, t, *frame);
  return FOLDFX_OK;
}

void FoldfxDestroy(FoldfxTransition* transition) {
  if (transition == nullptr) return;
  ::operator delete (transition->work, std::align_val_t{kAlign});
  delete transition;
}

int64_t FoldfxFrameTimes(int32_t duration, int32_t fps, int32_t* times, int64_t capacity) {
  return foldfx::ListFrameTimes(foldfx::TimeList::Drawn, duration, fps, times, capacity);
}

int64_t FoldfxConstantRateTimes(int32_t duration, int32_t fps, int32_t* times, int64_t capacity) {
  return foldfx::ListFrameTimes(foldfx::TimeList::ConstantRate, duration, fps, times, capacity);
}

int32_t FoldfxFrameNow(int32_t duration, int32_t elapsed, int32_t shown, int32_t* ends) {
  const foldfx::FrameStep step = foldfx::PlayerStep(duration, elapsed, shown);
  if (ends != nullptr) *ends = step.ends ? 1 : 0;
  return step.t;
}

int32_t FoldfxParamsDraw(const FoldfxParams* params, int32_t width, int32_t height) {
  TransitionParams p{};
  if (!ParamsOf(params, p) || !foldfx::WindowFits(width, height)) return 0;
  return foldfx::AnythingDraws(p, width, height) ? 1 : 0;
}

int32_t FoldfxDefaultParams(int32_t width, int32_t height, char* text, int32_t capacity) {
  if (!foldfx::WindowFits(width, height)) return -1;
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, "top,bottom,0,0,%d,%d",
                                   static_cast<int>(width), static_cast<int>(height));
  if (text != nullptr && capacity > length)
    std::memcpy(text, buffer, static_cast<size_t>(length) + 1);
  return length;
}

int64_t FoldfxTransitionBytes(const FoldfxParams* params, int32_t width, int32_t height) {
  TransitionParams p{};
  if (!ParamsOf(params, p) || !foldfx::WindowFits(width, height)) return -1;
  FoldfxTransition f{};
  f.params = p;
  f.duration = 1;
  f.to.width = width;
  f.to.height = height;
  f.pixels = kThreeBytes;
  return static_cast<int64_t>(sizeof(FoldfxTransition)) + WorkBytesOf(f);
}

}  // extern "C"

FoldfxStatus foldfx::api::CreateTransition(const FoldfxParams* params, int32_t duration,
                                           PixelFormat pixels, const FoldfxPicture* from,
                                           const FoldfxPicture* to, FoldfxTransition** out) {
  TransitionParams read{};
  const FoldfxStatus status = ReadCreateParams(params, duration, read);
  if (status != FOLDFX_OK) return status;
  return Allocate(read, duration, pixels, *from, *to, out);
}
