// The reference path: its entries in the path table of compose.cpp (one band covering all rows),
// and the whole frame over an explicit grid, as the tests call it.
#pragma once

#include <cstdint>

#include "render/reference/accum_grid.h"
#include "render/scene.h"

namespace foldfx {

// A small plan (the t planned), then the accumulator grid of W * H cells.
int64_t ReferenceWorkBytes(const Scene& scene, int32_t bands);
void PlanReference(const Scene& scene, void* work, int32_t t, BackContent back);
void ComposeReferenceBand(const Scene& scene, void* work, int32_t band, int32_t rowBegin,
                          int32_t rowEnd);

// The reference path with an explicit grid: clear, geometry, accumulate, fill, write back.
void ComposeFrameReference(const Scene& scene, AccumGrid& grid, int32_t t);

}  // namespace foldfx
