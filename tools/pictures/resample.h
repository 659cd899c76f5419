// Resizing pictures for the tools' outputs and for fitting one picture to another.
#pragma once

#include <cstdint>

#include "pictures/image.h"

namespace foldfx::tools {

// Separable resample to width x height. A reduction along an axis averages the source area each
// output pixel covers (partly covered source pixels count by the part covered), so stripes and
// checkers turn into their mean grey rather than into moiré; an enlargement interpolates
// linearly between the nearest two source pixels. Returns src itself when the size is the same.
// Its memory is the target picture and a few rows of the target's width, whatever the scale.
Image Resample(const Image& src, int32_t width, int32_t height);

// The same, of the window of the source that starts at (left, top) and spans spanX x spanY source
// pixels (fractions allowed): output pixel (x, y) covers [left + x * spanX / width, ...).
Image ResampleWindow(const Image& src, double left, double top, double spanX, double spanY,
                     int32_t width, int32_t height);

}  // namespace foldfx::tools
