#include "render/bands.h"

#include "render/frame_rule.h"

namespace foldfx {

namespace {

// Pixels of the rectangle inside the window: what a frame rewrites at most.
int64_t DrawnPixels(const Scene& scene) {
  HalfRect block{};
  if (!RewrittenBlock(scene.halves, scene.pictures.width, scene.pictures.height, block)) return 0;
  return static_cast<int64_t>(block.x1 - block.x0) * (block.y1 - block.y0);
}

constexpr int32_t kBandsPerThread = 4;

// A frame below this many pixels composes in well under a millisecond on one core: waking other
// threads would cost about as much as it saves (640 x 480 stays on the calling thread).
constexpr int64_t kMinPixelsForBands = 1 << 20;
// Each band at least this many pixels.
constexpr int64_t kMinPixelsPerBand = 1 << 18;

// Below this many bytes a picture is copied on one thread.
constexpr size_t kCopyBandBytes = size_t{1} << 20;

}  // namespace

int32_t FrameBands(const Scene& scene, int32_t threads) {
  const int64_t pixels = DrawnPixels(scene);
  if (threads <= 1 || pixels < kMinPixelsForBands) return 1;
  int64_t bands = pixels / kMinPixelsPerBand;
  const int64_t most = static_cast<int64_t>(kBandsPerThread) * threads;
  if (bands > most) bands = most;
  if (bands > kMaxBands) bands = kMaxBands;
  if (bands > scene.pictures.height) bands = scene.pictures.height;
  return bands < 1 ? 1 : static_cast<int32_t>(bands);
}

int32_t CopyBands(size_t bytes, int32_t threads) {
  const size_t most = bytes / kCopyBandBytes;
  if (most < 2 || threads < 2) return 1;
  return most < static_cast<size_t>(threads) ? static_cast<int32_t>(most) : threads;
}

int32_t ThreadsFor(int32_t bands, int32_t threads) {
  const int32_t n = bands < threads ? bands : threads;
  return n > 1 ? n : 1;
}

void BandRows(int32_t height, int32_t bands, int32_t band, int32_t& rowBegin, int32_t& rowEnd) {
  const int64_t h = height > 0 ? height : 0;
  const int64_t n = bands > 0 ? bands : 1;
  rowBegin = static_cast<int32_t>(h * band / n);
  rowEnd = static_cast<int32_t>(h * (band + 1) / n);
}

}  // namespace foldfx
