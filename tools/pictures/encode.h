// Writing pictures for the tools: PNG through libspng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/image.h"

namespace foldfx::tools {

// An 8-bit RGB PNG of the picture, at libspng's default compression.
bool EncodePng(const Image& image, std::vector<uint8_t>& png, std::string& error);

}  // namespace foldfx::tools
