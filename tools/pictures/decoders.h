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
// turned JPEG, the upright copy. unplanned: what the plan leaves of limits.maxMemory.
bool DecodeFits(const std::string& name, int64_t fileBytes, int64_t width, int64_t height,
                int64_t workBytes, bool turned, const Limits& limits, std::string& error,
                int64_t& unplanned);

// A picture file as the decoders read it, a block at a time: a regular file or bytes in memory.
// Only what a decoder asks for is read, so a file refused from its header is read no further.
struct PictureInput {
  const uint8_t* bytes = nullptr;  // the file in memory, or
  int fd = -1;                     // an open regular file
  int64_t size = 0;                // of the file, as it was opened
  int64_t at = 0;                  // the next byte to read; seeking only sets it
  int readError = 0;               // errno of a failed read, which then reads as the end
};

// The bytes a decoder reads at once from a file: 64 KB, or the whole of a smaller file.
size_t InputBlockBytes(const PictureInput& in);

// Up to n bytes from `at` on; fewer only at the end of the file (or on a read error).
size_t ReadInput(PictureInput& in, uint8_t* to, size_t n);

// What a decode holds of the file itself: all of it in memory, or one block.
int64_t InputHeldBytes(const PictureInput& in);

// head: the file's first bytes (up to 24), which told its kind and hold PNG's IHDR.
bool DecodePng(PictureInput& in, const uint8_t* head, size_t headSize, const std::string& name,
               const Limits& limits, Image& image, std::string& error);
bool DecodeJpeg(PictureInput& in, const std::string& name, const Limits& limits, Image& image,
                std::string& error);

}  // namespace foldfx::tools
