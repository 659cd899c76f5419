// The two built-in pictures the tools use when none is given: A on blue, B on orange (a pair
// that colour-blind viewers tell apart), with one-pixel stripes and a checker whose squeezed
// flap shows the area averaging as an even tint instead of moiré.
#pragma once

#include <cstdint>

#include "pictures/image.h"

namespace foldfx::tools {

inline constexpr int32_t kDefaultWidth = 320;
inline constexpr int32_t kDefaultHeight = 200;

// which: 0 for picture A (the one shown first), 1 for picture B. Any size from 1 x 1 up.
Image MakeDefaultPicture(int32_t which, int32_t width, int32_t height);

}  // namespace foldfx::tools
