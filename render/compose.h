// The one function that composes a frame. It knows nothing of clocks, hosts or platforms: the
// plug-in's frame loop, the tests and the tools all draw through it.
#pragma once

#include <cstdint>

#include "params/transition.h"
#include "render/geometry.h"
#include "render/pixels.h"

namespace foldfx {

// Everything a frame depends on besides its elapsed time; fixed for a whole transition.
struct Scene {
  TransitionParams params;
  HalfRegions halves;
  ShadeMode mode;
  int32_t duration;  // d, milliseconds
  Pictures pictures;
};

Scene MakeScene(const TransitionParams& params, int32_t duration, const Pictures& pictures);

// Reference: the straightforward transcription (full accumulator grid). Fast: the optimised
// path the plug-in uses. Both give the same bytes for every input.
enum class RenderPath : int32_t { Reference = 0, Fast = 1 };

// Bytes of working memory a path needs for this scene, obtained once per transition.
int64_t FrameWorkBytes(RenderPath path, const Scene& scene);

// Composes the frame for elapsed time t into the back buffer. Does nothing unless d >= 1 and
// 0 <= t <= d. work points to FrameWorkBytes(path, scene) bytes, suitably aligned (16).
void ComposeFrame(RenderPath path, const Scene& scene, void* work, int32_t t);

// The reference path with an explicit grid: clear, geometry, accumulate, fill, write back.
void ComposeFrameReference(const Scene& scene, AccumGrid& grid, int32_t t);

}  // namespace foldfx
