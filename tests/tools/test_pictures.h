// Pictures for the tool tests.
#pragma once

#include <cstdint>

#include "pictures/image.h"

namespace foldfx::tools::testing {

// Detail in every byte, so a flipped row, a swapped channel or a shifted column cannot go
// unnoticed.
inline Image Pattern(int32_t width, int32_t height, uint32_t seed) {
  Image image = MakeImage(width, height);
  uint32_t s = seed;
  for (uint8_t& byte : image.rgb) {
    s = s * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(s >> 24);
  }
  return image;
}

}  // namespace foldfx::tools::testing
