/*
 * Routes sizing, planning and composing to the Reference or Fast path through a table of function
 * pointers. A caller sizes the work block, plans a frame into it, then composes its bands. The
 * plan lives in that block, so path, scene and block must stay the same between steps.
 */
#include "render/compose.h"

#include <initializer_list>

#include "render/bands.h"
#include "render/fast/fast.h"
#include "render/reference/reference.h"

namespace foldfx {

namespace {

struct PathEntry {
  int64_t (*workBytes)(const Scene&, int32_t);
  void (*plan)(const Scene&, void*, int32_t, BackContent);
  void (*composeBand)(const Scene&, void*, int32_t, int32_t, int32_t);
};

// Indexed by RenderPath.
constexpr PathEntry kPaths[] = {
    {ReferenceWorkBytes, PlanReference, ComposeReferenceBand},
    {FastWorkBytes, PlanFrameFastBest, ComposeBandFast},
};

const PathEntry& EntryFor(RenderPath path) { return kPaths[static_cast<int32_t>(path)]; }

}  // namespace

int64_t FrameWorkBytes(RenderPath path, const Scene& scene, int32_t bands) {
  return EntryFor(path).workBytes(scene, bands < 1 ? 1 : bands);
}

// Sizes for the most bands FrameBands can return: 40 rows give 40, 1080 rows give 64.
bool WindowFits(int32_t width, int32_t height, int32_t pixelBytes) {
  if (!PicturesFit(width, height, pixelBytes)) return false;
  // The work block depends on the fold's axis and the size alone; a column fold keeps a row of
  // group values for each band.
  const int32_t bands = height < kMaxBands ? height : kMaxBands;
  constexpr int64_t kLimit = int64_t{1} << 31;
  // Top stands for row folds, Left for column folds; null pictures suffice because sizing reads no
  // pixels.
  for (const Side side : {Side::Top, Side::Left}) {
    const TransitionParams params = MakeTransitionParams(side, side, 0, 0, width, height);
    const Scene scene = MakeScene(
        params, 1, Pictures{nullptr, nullptr, nullptr, width, height, 0, 0, 0, pixelBytes});
    if (FrameWorkBytes(RenderPath::Fast, scene, bands) >= kLimit) return false;
  }
  return true;
}

void PlanFrame(RenderPath path, const Scene& scene, void* work, int32_t t, BackContent back) {
  EntryFor(path).plan(scene, work, t, back);
}

void ComposeBand(RenderPath path, const Scene& scene, void* work, int32_t band, int32_t rowBegin,
                 int32_t rowEnd) {
  EntryFor(path).composeBand(scene, work, band, rowBegin, rowEnd);
}

// With kBackUnknown no line is skipped as already held, and band 0 takes every row, so a block
// sized for one band is enough.
void ComposeFrame(RenderPath path, const Scene& scene, void* work, int32_t t) {
  PlanFrame(path, scene, work, t, kBackUnknown);
  ComposeBand(path, scene, work, 0, 0, scene.pictures.height);
}

}  // namespace foldfx
