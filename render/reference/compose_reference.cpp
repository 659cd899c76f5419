// The reference path: the straightforward transcription of a frame, one full accumulator grid,
// every pixel visited in the order the arithmetic is written in. The fast path is held to it.
#include <new>

#include "render/reference/flap.h"
#include "render/reference/reference.h"
#include "render/reference/shade.h"

namespace foldfx {

void ComposeFrameReference(const Scene& scene, AccumGrid& grid, int32_t t) {
  const int32_t d = scene.duration;
  if (d < 1 || t < 0 || t > d) return;
  const int32_t h = d / 2;
  const Pictures& pics = scene.pictures;
  grid.Clear();
  const FrameGeometry g =
      PrepareFrame(scene.params, scene.halves, t, d, h, pics.oldPicture, pics.newPicture);
  const int32_t sourceStep = g.phase == Phase::Fold ? pics.oldStep : pics.newStep;
  AccumulateFlap(g, scene.params.foldSide, grid, pics.width, pics.height, sourceStep,
                 pics.pixelBytes);
  FillHalves(scene.mode, t, h, d, scene.halves, pics);
  WriteBackFlap(grid, pics.backBuffer, pics.width, pics.height, pics.backStep, scene.mode, t, h, d,
                pics.pixelBytes, FourthOffset(pics));
}

namespace {
// The reference's work block: the frame planned, then the accumulator grid.
struct ReferencePlan {
  int32_t t;  // the planned frame, or -1 for none
};
constexpr int64_t kReferencePlanBytes = 64;  // keeps the grid 16-aligned

}  // namespace

int64_t ReferenceWorkBytes(const Scene& scene, int32_t /*bands*/) {
  const Pictures& p = scene.pictures;
  return kReferencePlanBytes + GridBytes(p.width, p.height, p.pixelBytes);
}

void PlanReference(const Scene& scene, void* work, int32_t t, BackContent /*back*/) {
  const int32_t d = scene.duration;
  const bool drawn = d >= 1 && t >= 0 && t <= d;
  new (work) ReferencePlan{drawn ? t : -1};
}

void ComposeReferenceBand(const Scene& scene, void* work, int32_t band, int32_t rowBegin,
                          int32_t rowEnd) {
  const ReferencePlan& plan = *std::launder(static_cast<ReferencePlan*>(work));
  if (plan.t < 0 || band != 0 || rowBegin > 0 || rowEnd < scene.pictures.height) return;
  const Pictures& p = scene.pictures;
  auto* cells = reinterpret_cast<AccumCell*>(static_cast<uint8_t*>(work) + kReferencePlanBytes);
  AccumGrid grid{cells, p.width, p.height};
  if (p.pixelBytes == 4) {
    grid.sums3 = reinterpret_cast<uint32_t*>(cells + static_cast<ptrdiff_t>(p.width) * p.height);
  }
  ComposeFrameReference(scene, grid, plan.t);
}

}  // namespace foldfx
