// Resizing pictures for the tools' outputs and for fitting one picture to another.
#pragma once

#include <cstdint>

#include "tools/common/image.h"

namespace foldfx::tools {

// Separable resample to width x height. A reduction along an axis averages the source area each
// output pixel covers (partly covered source pixels count by the part covered), so stripes and
// checkers turn into their mean grey rather than into moiré; an enlargement interpolates
// linearly between the nearest two source pixels. Returns src itself when the size is the same.
Image Resample(const Image& src, int32_t width, int32_t height);

}  // namespace foldfx::tools
