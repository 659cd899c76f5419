// TEMPORARY stand-in for api/frame_api.cpp until it lands; removed then.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foldfx/frame.h"
#include "render/compose.h"

using namespace foldfx;

// Serves picture transitions through a C interface and leaves the drawing to ComposeFrame.
// FoldfxCreate checks its input, copies both source pictures into bottom-up buffers and builds a
// scene over them; FoldfxCompose has time t drawn, then copies the back buffer into the caller's
// frame. The handle owns its three picture buffers and the work block until FoldfxDestroy, so the
// caller's source pixels are not read after creation. Calls on one handle share the back buffer
// and the work block, so they must not run at the same time.
struct FoldfxTransition {
  Scene scene;
  std::vector<uint8_t> oldPic, newPic, back;
  void* work;
};

extern "C" {
int32_t FoldfxVersion(void) { return FOLDFX_VERSION; }
const char* FoldfxVersionString(void) { return FOLDFX_VERSION_STRING; }
const char* FoldfxStatusMessage(FoldfxStatus s) {
  switch (s) {
    case FOLDFX_OK: return "ok";
    case FOLDFX_ERROR_NULL: return "a required pointer is null";
    case FOLDFX_ERROR_SIZE: return "width or height below 1, or a picture too large";
    case FOLDFX_ERROR_STRIDE: return "a row stride below 3 * width";
    case FOLDFX_ERROR_MISMATCH: return "pictures or frame of different sizes";
    case FOLDFX_ERROR_DURATION: return "duration below 1";
    case FOLDFX_ERROR_TIME: return "t outside [0, duration]";
    case FOLDFX_ERROR_NO_MEMORY: return "out of memory";
    case FOLDFX_ERROR_BAD_PARAMS: return "a side or mode outside its range";
    case FOLDFX_ERROR_OVERLAP: return "the frame overlaps a source picture";
  }
  return "unknown status";
}
// A null text is read as an empty one. Right, bottom and centre are not handed out; FoldfxCreate
// derives them again from left, top, width and height.
FoldfxStatus FoldfxParseParams(const char* text, FoldfxParams* out) {
  if (!out) return FOLDFX_ERROR_NULL;
  TransitionParams p{};
  ParamCursor cursor{};
  ResetParamCursor(cursor);
  ReadTransitionParams(cursor, text ? text : "", p);
  out->fold = static_cast<int32_t>(p.foldSide);
  out->shade = static_cast<int32_t>(p.shadeSide);
  out->left = p.left;
  out->top = p.top;
  out->width = p.width;
  out->height = p.height;
  out->mode = static_cast<int32_t>(SelectShadeMode(p.foldSide, p.shadeSide));
  return FOLDFX_OK;
}
// y counts picture rows from the top, whichever way the source is stored, and row y lands in row h
// - 1 - y: with h = 3 the top row goes to row 2. Only w * 3 bytes a row are written, so the
// padding keeps the zeros from assign.
static void ToPlugin(const uint8_t* px, int32_t w, int32_t h, int32_t stride, int32_t bottomUp,
                     uint8_t* dst, int32_t dstStride) {
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = bottomUp ? px + (h - 1 - y) * stride : px + y * stride;
    std::memcpy(dst + (h - 1 - y) * dstStride, row, static_cast<size_t>(w) * 3);
  }
}
FoldfxStatus FoldfxCreate(const FoldfxParams* params, int32_t duration, const FoldfxPicture* from,
                          const FoldfxPicture* to, FoldfxTransition** out) {
  // Tested before the rest because the next line writes through it: each later error return leaves
  // the caller a null handle.
  if (!out) return FOLDFX_ERROR_NULL;
  *out = nullptr;
  if (!params || !from || !to || !from->pixels || !to->pixels) return FOLDFX_ERROR_NULL;
  // Checking from alone is enough, since the next test makes to the same size.
  if (from->width < 1 || from->height < 1 || !WindowFits(from->width, from->height))
    return FOLDFX_ERROR_SIZE;
  if (from->width != to->width || from->height != to->height) return FOLDFX_ERROR_MISMATCH;
  if (from->stride < 3 * from->width || to->stride < 3 * to->width) return FOLDFX_ERROR_STRIDE;
  if (duration < 1) return FOLDFX_ERROR_DURATION;
  if (params->fold < 0 || params->fold > 3 || params->shade < 0 || params->shade > 3)
    return FOLDFX_ERROR_BAD_PARAMS;
  auto* tr = new (std::nothrow) FoldfxTransition{};
  if (!tr) return FOLDFX_ERROR_NO_MEMORY;
  const int32_t w = from->width, h = from->height, stride = RowStride(w);
  const size_t bytes = static_cast<size_t>(PictureBytes(w, h));
  tr->oldPic.assign(bytes, 0);
  tr->newPic.assign(bytes, 0);
  ToPlugin(from->pixels, w, h, from->stride, from->bottomUp, tr->oldPic.data(), stride);
  ToPlugin(to->pixels, w, h, to->stride, to->bottomUp, tr->newPic.data(), stride);
  tr->back = tr->newPic;
  TransitionParams p{};
  p.foldSide = static_cast<Side>(params->fold);
  p.shadeSide = static_cast<Side>(params->shade);
  p.left = params->left;
  p.top = params->top;
  p.width = params->width;
  p.height = params->height;
  p.right = WrapAdd(p.left, p.width);
  p.bottom = WrapAdd(p.top, p.height);
  // Summed in 64 bits: left 2000000000 and right 2100000000 add up to more than an int32_t holds,
  // while their centre, 2050000000, fits.
  p.centreX = static_cast<int32_t>((static_cast<int64_t>(p.right) + p.left) / 2);
  p.centreY = static_cast<int32_t>((static_cast<int64_t>(p.bottom) + p.top) / 2);
  // These are raw pointers into the vectors, which must not be resized from here on.
  Pictures pics{tr->oldPic.data(), tr->newPic.data(), tr->back.data(), w, h, stride};
  tr->scene = MakeScene(p, duration, pics);
  const int64_t wb = FrameWorkBytes(RenderPath::Fast, tr->scene);
  // aligned_alloc wants a multiple of the alignment, so the size is rounded up and one more 64
  // added: 100 bytes become 128 + 64 = 192.
  tr->work = std::aligned_alloc(64, static_cast<size_t>((wb + 63) / 64 * 64 + 64));
  *out = tr;
  return FOLDFX_OK;
}
FoldfxStatus FoldfxCompose(FoldfxTransition* tr, int32_t t, const FoldfxFrame* frame) {
  if (!tr || !frame || !frame->pixels) return FOLDFX_ERROR_NULL;
  const Pictures& pics = tr->scene.pictures;
  if (frame->width != pics.width || frame->height != pics.height) return FOLDFX_ERROR_MISMATCH;
  // Both ends are valid times, 0 and duration itself.
  if (t < 0 || t > tr->scene.duration) return FOLDFX_ERROR_TIME;
  ComposeFrame(RenderPath::Fast, tr->scene, tr->work, t);
  for (int32_t y = 0; y < pics.height; ++y) {
    // Undoes the row order of ToPlugin; bytes of the frame beyond width * 3 in a row stay
    // untouched.
    uint8_t* row = frame->bottomUp ? frame->pixels + (pics.height - 1 - y) * frame->stride
                                   : frame->pixels + y * frame->stride;
    std::memcpy(row, tr->back.data() + (pics.height - 1 - y) * pics.stride,
                static_cast<size_t>(pics.width) * 3);
  }
  return FOLDFX_OK;
}
void FoldfxDestroy(FoldfxTransition* tr) {
  if (!tr) return;
  std::free(tr->work);
  delete tr;
}
// Returns how many times there are, even beyond capacity, so a call with capacity 0 writes nothing
// and tells the size to allocate. The limit of 1000 fps keeps the times strictly rising.
int64_t FoldfxFrameTimes(int32_t duration, int32_t fps, int32_t* times, int64_t capacity) {
  if (duration < 1 || fps < 1 || fps > 1000) return -1;
  int64_t n = 0;
  for (int64_t k = 0;; ++k) {
    // k * 1000 / fps rounded to the nearest, halves up: at 30 fps the times run 0, 33, 67, 100.
    const int64_t t = (k * 1000 * 2 + fps) / (2 * fps);
    if (t >= duration) break;
    // The midpoint is left out and not counted: duration 400 at 10 fps gives 0, 100, 300, 400.
    if (t == duration / 2) continue;
    if (n < capacity) times[n] = static_cast<int32_t>(t);
    ++n;
  }
  // The end closes the list even when it is off the frame grid; the loop stops before it, so it
  // appears once.
  if (n < capacity) times[n] = duration;
  return n + 1;
}
}
