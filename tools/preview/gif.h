// Animated GIF files through cgif, with the palette and dither of pictures/gif_frames.h and
// cgif's changed-window encoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/atomic_output.h"
#include "pictures/gif_frames.h"
#include "pictures/image.h"

struct st_gif;

namespace foldfx::tools {

struct GifWriter {
  PendingFile file;
  st_gif* gif = nullptr;
  bool writeFailed = false;
  std::string writeError;
  std::vector<uint8_t> paletteBytes;
};

bool OpenGif(GifWriter& writer, const std::string& path, int32_t width, int32_t height,
             const std::vector<Colour>& palette, std::string& error);
bool AddGifFrame(GifWriter& writer, std::vector<uint8_t>& indices, uint16_t delay,
                 std::string& error);
bool CloseGif(GifWriter& writer, std::string& error);  // commits the file
void AbandonGif(GifWriter& writer);                    // removes the temporary file

}  // namespace foldfx::tools
