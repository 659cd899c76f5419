// The flap: the source half squeezed along the fold axis into the span, by area averaging.
#pragma once

#include <cstdint>

#include "params/transition.h"
#include "render/geometry.h"
#include "render/pixels.h"
#include "render/reference/accum_grid.h"

namespace foldfx {

// Adds every visible source pixel into the cell of the destination line its line maps to:
// dest = spanStart + ((spanEnd - spanStart) * i) / n (LineMapOf). Lines and destinations outside
// the window contribute nothing; the work is bounded by the window, not by the rectangle.
// geometry.source is window row 0 of the source picture, its rows sourceStep bytes apart, of
// pixelBytes (3 or 4) a pixel.
void AccumulateFlap(const FrameGeometry& geometry, Side foldSide, AccumGrid& grid, int32_t width,
                    int32_t height, int32_t sourceStep, int32_t pixelBytes = 3);

// Writes sum / count through FlapShade for every cell with a non-zero count, except byte
// `fourth` of a 4-byte pixel (-1: none), which is written unshaded. backBuffer is window row 0,
// its rows backStep bytes apart.
void WriteBackFlap(const AccumGrid& grid, uint8_t* backBuffer, int32_t width, int32_t height,
                   int32_t backStep, ShadeMode mode, int32_t t, int32_t h, int32_t d,
                   int32_t pixelBytes = 3, int32_t fourth = -1);

}  // namespace foldfx
