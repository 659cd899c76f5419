// What the PNG and JPEG decoders share with the entry points of decode.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/image.h"
#include "pictures/limits.h"

namespace foldfx::tools {

// False, with the message, for a declared size that is empty, beyond limits.maxPixels or more
// than a transition takes.
bool SizeAccepted(const std::string& name, int64_t width, int64_t height, const Limits& limits,
                  std::string& error);

// The memory a decode holds at once: the file, the picture, the decoder's own work and, for a
// turned JPEG, the upright copy.
bool DecodeFits(const std::string& name, size_t fileBytes, int64_t width, int64_t height,
                int64_t workBytes, bool turned, const Limits& limits, std::string& error);

bool DecodePng(const std::vector<uint8_t>& bytes, const std::string& name, const Limits& limits,
               Image& image, std::string& error);
bool DecodeJpeg(const std::vector<uint8_t>& bytes, const std::string& name, const Limits& limits,
                Image& image, std::string& error);

}  // namespace foldfx::tools
