// The reference path's entries in the path table of compose.cpp: one band covering all rows.
#pragma once

#include <cstdint>

#include "render/compose.h"

namespace foldfx {

// A small plan (the t planned), then the accumulator grid of W * H cells.
int64_t ReferenceWorkBytes(const Scene& scene, int32_t bands);
void PlanReference(const Scene& scene, void* work, int32_t t, int32_t shownT);
void ComposeReferenceBand(const Scene& scene, void* work, int32_t band, int32_t rowBegin,
                          int32_t rowEnd);

}  // namespace foldfx
