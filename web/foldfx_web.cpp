// What the JavaScript module needs besides the frame API itself: transitions that own the memory
// they work on, RGBA to and from the API's 3-byte pixels, the tools' two built-in pictures and
// their picture fitting. Each function is exported to JavaScript by name (see web/CMakeLists.txt).
//
// Every size is decided here, from width and height alone: JavaScript only copies bytes into and
// out of blocks these functions allocated and sized, so no value from a page, however hostile,
// makes them write past a block.
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "foldfx/frame.h"
#include "gif_bytes.h"
#include "pictures/default_pictures.h"
#include "pictures/gif_frames.h"
#include "pictures/image.h"

namespace {

using foldfx::tools::Image;

// RGBA bytes of a width x height picture, or -1 when the frame API refuses the size or the
// bytes do not fit in 32 bits (JavaScript passes sizes as 32-bit numbers).
int64_t RgbaBytes(int32_t width, int32_t height) {
  if (FoldfxSizeFits(width, height) == 0) return -1;
  const int64_t bytes = int64_t{width} * height * 4;
  return bytes <= INT32_MAX ? bytes : -1;
}

size_t Pixels(int32_t width, int32_t height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// A block for an Image's pixels as RGBA with alpha 255, or null when out of memory.
uint8_t* NewRgba(const Image& image) {
  const size_t pixels = Pixels(image.width, image.height);
  auto* rgba = static_cast<uint8_t*>(std::malloc(pixels * 4));
  if (rgba == nullptr) return nullptr;
  for (size_t i = 0; i < pixels; ++i) {
    std::memcpy(rgba + i * 4, image.rgb.data() + i * 3, 3);
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

Image FromRgba(const uint8_t* rgba, int32_t width, int32_t height) {
  Image image = foldfx::tools::MakeImage(width, height);
  const size_t pixels = Pixels(width, height);
  for (size_t i = 0; i < pixels; ++i) std::memcpy(image.rgb.data() + i * 3, rgba + i * 4, 3);
  return image;
}

FoldfxPicture TopDown(const uint8_t* rgb, int32_t width, int32_t height) {
  return FoldfxPicture{rgb, width, height, width * 3, 0};
}

// The layout of FoldfxParams as JavaScript reads and writes it: its size, then the byte offset
// of each field in declaration order.
// Frames of one GIF at the most: over 5 hours at 50 fps, past any a viewer plays.
constexpr int64_t kMaxGifFrames = int64_t{1} << 20;

constexpr int32_t kParamsLayout[] = {
    sizeof(FoldfxParams),           offsetof(FoldfxParams, fold), offsetof(FoldfxParams, shade),
    offsetof(FoldfxParams, left),   offsetof(FoldfxParams, top),  offsetof(FoldfxParams, width),
    offsetof(FoldfxParams, height), offsetof(FoldfxParams, mode),
};

// What a GIF's lists take besides those of its pixels and frames, with room to spare: the
// histogram (896 KB), the quantizer's table (512 KB), the palette's cut, the LZW table and what
// malloc keeps beside each block.
constexpr size_t kGifListsBytes = size_t{8} << 20;

// Whether the memory holds a block of `bytes` now. The module runs on one thread, so after the
// block is freed again, what is allocated next, up to as many bytes, fits where it was. (Held in
// a volatile: a compiler may drop an unused malloc and free and take the block as given.)
bool HasRoom(size_t bytes) {
  void* volatile block = std::malloc(bytes);
  const bool room = block != nullptr;
  std::free(block);
  return room;
}

// A list of frame times (FoldfxFrameTimes or FoldfxConstantRateTimes) in a block the caller
// frees, and in *total how many there are (up to INT32_MAX; -1 when the rule refuses the
// arguments). Null when it refuses them, or the times do not fit in a block of 32-bit size or in
// memory.
int32_t* ListTimes(int64_t (*rule)(int32_t, int32_t, int32_t*, int64_t), int32_t duration,
                   int32_t fps, int32_t* total) {
  const int64_t count = rule(duration, fps, nullptr, 0);
  *total = count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
  if (count < 0 || count > INT32_MAX / 4) return nullptr;
  auto* times = static_cast<int32_t*>(std::malloc(count > 0 ? static_cast<size_t>(count) * 4 : 1));
  if (times == nullptr) return nullptr;
  rule(duration, fps, times, count);
  return times;
}

}  // namespace

// A transition with its memory: the RGBA block pictures are written into and frames come out of,
// both pictures as the API's RGB, and the RGB frame.
struct FoldfxWebTransition {
  int32_t width;
  int32_t height;
  uint8_t* rgba;                 // width * height * 4 bytes
  uint8_t* rgb[3];               // from, to and the frame, width * height * 3 bytes each
  FoldfxTransition* transition;  // null until FoldfxWebStart succeeds
  int32_t duration;              // milliseconds, of the started transition
};

extern "C" {

const int32_t* FoldfxWebParamsLayout() { return kParamsLayout; }

// RGBA bytes of a width x height picture, or -1 for a size the frame API refuses.
int32_t FoldfxWebRgbaBytes(int32_t width, int32_t height) {
  return static_cast<int32_t>(RgbaBytes(width, height));
}

// Bytes of the module's memory in use by malloc, for tests that look for leaks.
int32_t FoldfxWebHeapInUse() { return static_cast<int32_t>(mallinfo().uordblks); }

// The memory of a transition of width x height pictures; null for a size the frame API refuses
// or when out of memory. Nothing is composed until FoldfxWebStart.
FoldfxWebTransition* FoldfxWebOpen(int32_t width, int32_t height) {
  const int64_t rgbaBytes = RgbaBytes(width, height);
  if (rgbaBytes < 0) return nullptr;
  const auto pixels = static_cast<uint64_t>(Pixels(width, height));
  const uint64_t total = static_cast<uint64_t>(rgbaBytes) + 3 * pixels * 3;
  if (total > PTRDIFF_MAX) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(total)));
  auto* web = static_cast<FoldfxWebTransition*>(std::malloc(sizeof(FoldfxWebTransition)));
  if (block == nullptr || web == nullptr) {
    std::free(block);
    std::free(web);
    return nullptr;
  }
  web->width = width;
  web->height = height;
  web->rgba = block;
  for (size_t i = 0; i < 3; ++i) {
    web->rgb[i] = block + static_cast<size_t>(rgbaBytes) + i * static_cast<size_t>(pixels) * 3;
  }
  web->transition = nullptr;
  web->duration = 0;
  return web;
}

void FoldfxWebClose(FoldfxWebTransition* web) {
  if (web == nullptr) return;
  FoldfxDestroy(web->transition);
  std::free(web->rgba);
  std::free(web);
}

// The RGBA block of FoldfxWebRgbaBytes(width, height) bytes.
uint8_t* FoldfxWebPixels(FoldfxWebTransition* web) { return web->rgba; }

// Drops the alpha of the RGBA block into picture `which` (0 from, 1 to); returns 1 when any byte
// of it changed, so a transition over these pictures is started again only when their content
// did, 0 when none did, -1 for another `which`.
int32_t FoldfxWebLoad(FoldfxWebTransition* web, int32_t which) {
  if (which != 0 && which != 1) return -1;
  const uint8_t* rgba = web->rgba;
  uint8_t* rgb = web->rgb[which];
  const size_t pixels = Pixels(web->width, web->height);
  uint8_t changed = 0;
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* s = rgba + i * 4;
    uint8_t* d = rgb + i * 3;
    changed |= static_cast<uint8_t>((d[0] ^ s[0]) | (d[1] ^ s[1]) | (d[2] ^ s[2]));
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
  }
  return changed != 0 ? 1 : 0;
}

// (Re)creates the transition over the loaded pictures.
FoldfxStatus FoldfxWebStart(FoldfxWebTransition* web, const FoldfxParams* params,
                            int32_t duration) {
  FoldfxDestroy(web->transition);
  web->transition = nullptr;
  const FoldfxPicture from = TopDown(web->rgb[0], web->width, web->height);
  const FoldfxPicture to = TopDown(web->rgb[1], web->width, web->height);
  web->duration = duration;
  return FoldfxCreate(params, duration, &from, &to, &web->transition);
}

// Composes the frame for t and copies it to the RGBA block with alpha 255.
FoldfxStatus FoldfxWebCompose(FoldfxWebTransition* web, int32_t t) {
  const int32_t width = web->width;
  uint8_t* rgb = web->rgb[2];
  const FoldfxFrame frame{rgb, width, web->height, width * 3, 0};
  const FoldfxStatus status = FoldfxCompose(web->transition, t, &frame);
  if (status != FOLDFX_OK) return status;
  uint8_t* rgba = web->rgba;
  const size_t pixels = Pixels(width, web->height);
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

// ListTimes of the plug-in's frame times (FoldfxFrameTimes): what a player at fps shows.
int32_t* FoldfxWebFrameTimes(int32_t duration, int32_t fps, int32_t* total) {
  return ListTimes(FoldfxFrameTimes, duration, fps, total);
}

// ListTimes of the slots of a constant-rate stream (FoldfxConstantRateTimes): a video's frames.
int32_t* FoldfxWebConstantRateTimes(int32_t duration, int32_t fps, int32_t* total) {
  return ListTimes(FoldfxConstantRateTimes, duration, fps, total);
}

// The parameter string that folds the whole of a width x height picture, in a block the caller
// frees; null for a size the frame API refuses or when out of memory.
char* FoldfxWebDefaultParams(int32_t width, int32_t height) {
  const int32_t length = FoldfxDefaultParams(width, height, nullptr, 0);
  if (length < 0) return nullptr;
  auto* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (text != nullptr) FoldfxDefaultParams(width, height, text, length + 1);
  return text;
}

int32_t FoldfxWebGifMaxFps() { return foldfx::tools::kGifMaxFps; }

// The started transition as an animated GIF file in a block the caller frees, *bytes its size:
// the frames a player at fps shows, each held until the next by the GIF schedule, the last one
// holdMs, with the palette and dither of every GIF of the tools. Null with *bytes = -1 when
// fps is outside 1..FoldfxWebGifMaxFps() or a side is over 65535 pixels (GIF's limit), -2 for
// more than kMaxGifFrames frames, 0 when out of memory.
uint8_t* FoldfxWebGif(FoldfxWebTransition* web, int32_t fps, int32_t holdMs, int32_t* bytes) {
  *bytes = -1;
  const int64_t count = FoldfxFrameTimes(web->duration, fps, nullptr, 0);
  if (web->transition == nullptr || count < 0 || fps > foldfx::tools::kGifMaxFps ||
      web->width > 65535 || web->height > 65535) {
    return nullptr;
  }
  // The lists below are allocated by the standard library, which aborts the module when out of
  // memory: their length is bounded here instead, far below what the memory holds.
  if (count > kMaxGifFrames) {
    *bytes = -2;
    return nullptr;
  }
  // And the memory is asked first for all they take at once: the frame, its indices and the last
  // frame's (5 bytes a pixel, taken before the file's block can grow into the room), the times
  // and the schedule, and kGifListsBytes for the rest.
  const size_t pixels = Pixels(web->width, web->height);
  const auto frames = static_cast<size_t>(count);
  *bytes = 0;
  if (!HasRoom(pixels * 5 + frames * (sizeof(int32_t) + sizeof(foldfx::tools::GifFrame)) +
               kGifListsBytes)) {
    return nullptr;
  }
  std::vector<int32_t> times(frames);
  FoldfxFrameTimes(web->duration, fps, times.data(), count);
  const std::vector<foldfx::tools::GifFrame> schedule = foldfx::tools::GifSchedule(times, holdMs);
  Image frame = foldfx::tools::MakeImage(web->width, web->height);
  const FoldfxFrame into{frame.rgb.data(), web->width, web->height, web->width * 3, 0};
  // Two passes, as the preview makes them: the colours of every frame make the palette, then
  // each frame is composed again and coded.
  std::vector<uint8_t> indices;
  indices.reserve(pixels);
  foldfx::tools::ColourHistogram histogram;
  for (const foldfx::tools::GifFrame& f : schedule) {
    FoldfxCompose(web->transition, times[f.frame], &into);
    foldfx::tools::AddToHistogram(histogram, frame);
  }
  foldfx::tools::Quantizer q = foldfx::tools::MakeQuantizer(
      foldfx::tools::BuildPalette(histogram, foldfx::tools::kGifColours));
  foldfx::web::GifBytes gif(web->width, web->height, q.palette);
  for (const foldfx::tools::GifFrame& f : schedule) {
    FoldfxCompose(web->transition, times[f.frame], &into);
    foldfx::tools::Quantize(q, frame, foldfx::tools::kGifDitherAmplitude, indices);
    gif.AddFrame(indices, f.delay);
  }
  size_t size = 0;
  uint8_t* file = gif.Finish(&size);
  if (file == nullptr || size > INT32_MAX) {
    std::free(file);
    return nullptr;
  }
  *bytes = static_cast<int32_t>(size);
  return file;
}

// The tools' built-in picture A (which = 0) or B (1) as RGBA in a block the caller frees; null for
// another `which`, a size the frame API refuses, or when out of memory.
uint8_t* FoldfxWebDefaultPicture(int32_t which, int32_t width, int32_t height) {
  if ((which != 0 && which != 1) || RgbaBytes(width, height) < 0) return nullptr;
  return NewRgba(foldfx::tools::MakeDefaultPicture(which, width, height));
}

// Fits the RGBA picture of rgbaBytes bytes to width x height by the tools' rules (fit: 1 stretch,
// 2 contain, 3 cover) as RGBA with alpha 255 in a block the caller frees. Null for another fit,
// a size the frame API refuses, rgbaBytes other than the source's size, or when out of memory.
uint8_t* FoldfxWebFit(const uint8_t* rgba, int32_t rgbaBytes, int32_t srcWidth, int32_t srcHeight,
                      int32_t fit, int32_t width, int32_t height) {
  using foldfx::tools::Fit;
  if (fit != static_cast<int32_t>(Fit::Stretch) && fit != static_cast<int32_t>(Fit::Contain) &&
      fit != static_cast<int32_t>(Fit::Cover)) {
    return nullptr;
  }
  const int64_t srcBytes = RgbaBytes(srcWidth, srcHeight);
  if (srcBytes < 0 || srcBytes != rgbaBytes || RgbaBytes(width, height) < 0) return nullptr;
  const Image fitted =
      foldfx::tools::FitImage(FromRgba(rgba, srcWidth, srcHeight), width, height, Fit{fit});
  if (fitted.width != width || fitted.height != height) return nullptr;
  return NewRgba(fitted);
}

}  // extern "C"
