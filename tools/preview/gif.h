// Animated GIF output: one global palette for the whole animation, built from the colours of
// every frame, and an ordered dither, which depends only on a pixel's colour and position. A part
// of the picture that does not change between frames therefore keeps exactly the same indices:
// no crawling noise, and cgif's changed-window encoding stays small.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pictures/image.h"
#include "pictures/image_io.h"

struct st_gif;

namespace foldfx::tools {

using Colour = std::array<uint8_t, 3>;

// Colour counts at 5 bits a channel, with the exact sums so each cell's mean is kept.
struct ColourHistogram {
  std::vector<uint32_t> count = std::vector<uint32_t>(1u << 15, 0);
  std::vector<std::array<uint64_t, 3>> sum = std::vector<std::array<uint64_t, 3>>(1u << 15);
};

void AddToHistogram(ColourHistogram& histogram, const Image& image);

// Median cut of the histogram's cells (split the box with the largest squared error across its
// widest channel at the weighted median), then a few k-means rounds. At most maxColours entries;
// fewer when the frames hold fewer distinct cells.
std::vector<Colour> BuildPalette(const ColourHistogram& histogram, size_t maxColours);

struct Quantizer {
  std::vector<Colour> palette;
  std::vector<int16_t> nearest;  // 6 bits a channel; -1 until first asked
  std::vector<uint32_t> exact;   // (r << 24 | g << 16 | b << 8 | index) of each entry, sorted
};

Quantizer MakeQuantizer(std::vector<Colour> palette);

// Palette indices of the image, with an 8 x 8 Bayer dither of the given amplitude (in 8-bit
// levels, peak to peak; 0 for none). A pixel whose colour is a palette entry takes that entry
// undithered, so flat areas of an exact colour stay flat.
void Quantize(Quantizer& q, const Image& image, int32_t amplitude, std::vector<uint8_t>& indices);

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
