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

// What the back buffer holds when a frame is planned: the frame of this scene for a t >= 0 (the
// last one composed), nothing known, or the new picture everywhere (right after the set-up
// copies).
inline constexpr int32_t kShownNone = -1;
inline constexpr int32_t kShownSetup = -2;

// Bytes of working memory for composing this scene with up to `bands` bands at once, obtained
// once per transition. The Reference path has one band whatever is asked.
int64_t FrameWorkBytes(RenderPath path, const Scene& scene, int32_t bands = 1);

// Plans the frame for t, once per frame, on one thread: ramps, the line map and which rows or
// column spans must be rewritten, decided from the geometry and ramps of t and of shownT (never
// from pixels); what the back buffer already holds for frame t is left alone. Plans nothing
// unless d >= 1 and 0 <= t <= d. work points to FrameWorkBytes(path, scene, bands) bytes,
// suitably aligned (16).
void PlanFrame(RenderPath path, const Scene& scene, void* work, int32_t t, int32_t shownT);

// Composes window rows [rowBegin, rowEnd) of the planned frame with band `band`'s scratch
// (0 <= band < the bands of FrameWorkBytes). Distinct bands on disjoint rows may run at once on
// different threads; together they must cover every row. The Reference path composes the whole
// frame in band 0 when asked for all rows, and nothing otherwise.
void ComposeBand(RenderPath path, const Scene& scene, void* work, int32_t band, int32_t rowBegin,
                 int32_t rowEnd);

// How many bands are worth composing this scene in with `threads` threads: 1 for frames too small
// to repay a hand-off to another thread.
int32_t SuggestBands(const Scene& scene, int32_t threads);

// The rows of band `band` of `bands`: an even split of the window's rows.
void BandRows(int32_t height, int32_t bands, int32_t band, int32_t& rowBegin, int32_t& rowEnd);

// The whole frame for elapsed time t: PlanFrame(.., kShownNone), then ComposeBand over all rows.
// Does nothing unless d >= 1 and 0 <= t <= d.
void ComposeFrame(RenderPath path, const Scene& scene, void* work, int32_t t);

// The reference path with an explicit grid: clear, geometry, accumulate, fill, write back.
void ComposeFrameReference(const Scene& scene, AccumGrid& grid, int32_t t);

}  // namespace foldfx
