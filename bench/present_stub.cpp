// The renderer of the present-only loop: the plug-in's own frame loop, platform layer and set-up
// copies linked against a renderer that composes nothing. A host that plays both this library
// and the real one in the same run sees, in the ratio of their frames, what composing costs on
// top of clock, present and events. Built for the benchmarks only; never part of the product.
#include <cstdint>

#include "render/compose.h"

namespace foldfx {

// The pictures are all the stub allocates besides its empty work block.
bool WindowFits(int32_t width, int32_t height, int32_t pixelBytes) {
  return PicturesFit(width, height, pixelBytes);
}
int64_t FrameWorkBytes(RenderPath, const Scene&, int32_t) { return 0; }
void PlanFrame(RenderPath, const Scene&, void*, int32_t, BackContent) {}
void ComposeBand(RenderPath, const Scene&, void*, int32_t, int32_t, int32_t) {}

}  // namespace foldfx
