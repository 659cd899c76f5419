// The renderer's entry: the two paths behind one table, the size of their work block, the plan of
// a frame and its execution in bands of rows. It knows nothing of clocks, hosts or platforms: the
// plug-in's frame loop, the frame API, the tests and the tools all draw through it.
#pragma once

#include <cstdint>

#include "render/scene.h"

namespace foldfx {

// Reference: the straightforward transcription (full accumulator grid). Fast: the optimised
// path the plug-in uses. Both give the same bytes for every input.
enum class RenderPath : int32_t { Reference = 0, Fast = 1 };

// Bytes of working memory for composing this scene with up to `bands` bands at once, obtained
// once per transition. The Reference path has one band whatever is asked.
int64_t FrameWorkBytes(RenderPath path, const Scene& scene, int32_t bands = 1);

// True when the plug-in and the frame API take a window of width x height with pixelBytes (3 or
// 4) a pixel: PicturesFit, and the fast path's work block with the most bands it is composed in
// below 2^31 bytes, as the host's 32-bit sizes require. The reference path's grid plays no part.
bool WindowFits(int32_t width, int32_t height, int32_t pixelBytes = 3);

// Plans the frame for t, once per frame, on one thread: ramps, the line map and which rows or
// column spans must be rewritten, decided from the geometry and ramps of t and of what the back
// buffer holds (never from pixels); what it already holds for frame t is left alone. Plans
// nothing unless d >= 1 and 0 <= t <= d. work points to FrameWorkBytes(path, scene, bands)
// bytes, suitably aligned (16).
void PlanFrame(RenderPath path, const Scene& scene, void* work, int32_t t, BackContent back);

// Composes window rows [rowBegin, rowEnd) of the planned frame with band `band`'s scratch
// (0 <= band < the bands of FrameWorkBytes). Distinct bands on disjoint rows may run at once on
// different threads; together they must cover every row. The Reference path composes the whole
// frame in band 0 when asked for all rows, and nothing otherwise.
void ComposeBand(RenderPath path, const Scene& scene, void* work, int32_t band, int32_t rowBegin,
                 int32_t rowEnd);

// The whole frame for elapsed time t: PlanFrame(.., kBackUnknown), then ComposeBand over all
// rows. Does nothing unless d >= 1 and 0 <= t <= d.
void ComposeFrame(RenderPath path, const Scene& scene, void* work, int32_t t);

}  // namespace foldfx
