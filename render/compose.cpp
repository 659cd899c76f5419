#include "render/compose.h"

#include "render/fast.h"
#include "render/flap.h"
#include "render/shade.h"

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

void ComposeFrameReference(const Scene& scene, AccumGrid& grid, int32_t t) {
  const int32_t d = scene.duration;
  if (d < 1 || t < 0 || t > d) return;
  const int32_t h = d / 2;
  const Pictures& pics = scene.pictures;
  grid.Clear();
  const FrameGeometry g =
      PrepareFrame(scene.params, scene.halves, t, d, h, pics.oldPicture, pics.newPicture);
  AccumulateFlap(g, scene.params.foldSide, grid, pics.width, pics.height, pics.stride);
  FillHalves(scene.mode, t, h, d, scene.halves, pics);
  WriteBackFlap(grid, pics.backBuffer, pics.width, pics.height, pics.stride, scene.mode, t, h, d);
}

namespace {

int64_t ReferenceWorkBytes(const Scene& scene) {
  return GridBytes(scene.pictures.width, scene.pictures.height);
}

void ComposeReference(const Scene& scene, void* work, int32_t t) {
  AccumGrid grid{static_cast<AccumCell*>(work), scene.pictures.width, scene.pictures.height};
  ComposeFrameReference(scene, grid, t);
}

struct PathEntry {
  int64_t (*workBytes)(const Scene&);
  void (*compose)(const Scene&, void*, int32_t);
};

// Indexed by RenderPath.
constexpr PathEntry kPaths[] = {
    {ReferenceWorkBytes, ComposeReference},
    {FastWorkBytes, ComposeFrameFast},
};

}  // namespace

int64_t FrameWorkBytes(RenderPath path, const Scene& scene) {
  return kPaths[static_cast<int32_t>(path)].workBytes(scene);
}

void ComposeFrame(RenderPath path, const Scene& scene, void* work, int32_t t) {
  kPaths[static_cast<int32_t>(path)].compose(scene, work, t);
}

}  // namespace foldfx
