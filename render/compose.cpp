#include "render/compose.h"

#include <initializer_list>

#include "render/fast/fast.h"
#include "render/frame_rule.h"
#include "render/reference/reference.h"

namespace foldfx {

Scene MakeScene(const TransitionParams& params, int32_t duration, const Pictures& pictures) {
  Scene scene{};
  scene.params = params;
  scene.halves = BuildHalfRegions(params);
  scene.mode = SelectShadeMode(params.foldSide, params.shadeSide);
  scene.duration = duration;
  scene.pictures = pictures;
  return scene;
}

namespace {

struct PathEntry {
  int64_t (*workBytes)(const Scene&, int32_t);
  void (*plan)(const Scene&, void*, int32_t, int32_t);
  void (*composeBand)(const Scene&, void*, int32_t, int32_t, int32_t);
};

// Indexed by RenderPath.
constexpr PathEntry kPaths[] = {
    {ReferenceWorkBytes, PlanReference, ComposeReferenceBand},
    {FastWorkBytes, PlanFrameFastBest, ComposeBandFast},
};

const PathEntry& EntryFor(RenderPath path) { return kPaths[static_cast<int32_t>(path)]; }

// Pixels of the rectangle inside the window: what a frame rewrites at most.
int64_t DrawnPixels(const Scene& scene) {
  const Pictures& p = scene.pictures;
  int64_t pixels = 0;
  for (const HalfRect& half : {scene.halves.nearHalf, scene.halves.farHalf}) {
    const HalfRect r = ClipToWindow(half, p.width, p.height);
    if (!IsEmpty(r)) pixels += static_cast<int64_t>(r.x1 - r.x0) * (r.y1 - r.y0);
  }
  return pixels;
}

// A frame below this many pixels composes in well under a millisecond on one core: waking other
// threads would cost about as much as it saves (640 x 480 stays on the calling thread).
constexpr int64_t kMinPixelsForBands = 1 << 20;
// Each band at least this many pixels, and no more bands than this.
constexpr int64_t kMinPixelsPerBand = 1 << 18;
constexpr int32_t kMaxBands = 64;

}  // namespace

int64_t FrameWorkBytes(RenderPath path, const Scene& scene, int32_t bands) {
  return EntryFor(path).workBytes(scene, bands < 1 ? 1 : bands);
}

void PlanFrame(RenderPath path, const Scene& scene, void* work, int32_t t, int32_t shownT) {
  EntryFor(path).plan(scene, work, t, shownT);
}

void ComposeBand(RenderPath path, const Scene& scene, void* work, int32_t band, int32_t rowBegin,
                 int32_t rowEnd) {
  EntryFor(path).composeBand(scene, work, band, rowBegin, rowEnd);
}

int32_t SuggestBands(const Scene& scene, int32_t threads) {
  const int64_t pixels = DrawnPixels(scene);
  if (threads <= 1 || pixels < kMinPixelsForBands) return 1;
  int64_t bands = pixels / kMinPixelsPerBand;
  if (bands > threads) bands = threads;
  if (bands > kMaxBands) bands = kMaxBands;
  if (bands > scene.pictures.height) bands = scene.pictures.height;
  return bands < 1 ? 1 : static_cast<int32_t>(bands);
}

void BandRows(int32_t height, int32_t bands, int32_t band, int32_t& rowBegin, int32_t& rowEnd) {
  const int64_t h = height > 0 ? height : 0;
  const int64_t n = bands > 0 ? bands : 1;
  rowBegin = static_cast<int32_t>(h * band / n);
  rowEnd = static_cast<int32_t>(h * (band + 1) / n);
}

void ComposeFrame(RenderPath path, const Scene& scene, void* work, int32_t t) {
  PlanFrame(path, scene, work, t, kShownNone);
  ComposeBand(path, scene, work, 0, 0, scene.pictures.height);
}

}  // namespace foldfx
