// What an animated GIF of the frames holds, for every program that writes one: one palette for
// the whole animation, built from the colours of every frame, and an ordered dither, which
// depends only on a pixel's colour and position, so a part of the picture that does not change
// between frames keeps exactly the same indices (no crawling noise, and a changed-window encoding
// stays small); and how long each frame stays on screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pictures/image.h"

namespace foldfx::tools {

// The palette's size and the dither's amplitude of every GIF of the frames, and its highest
// frame rate: GIF delays are whole hundredths, and viewers slow down any under 2.
constexpr size_t kGifColours = 256;
constexpr int32_t kGifDitherAmplitude = 12;
constexpr int32_t kGifMaxFps = 50;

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

struct GifFrame {
  size_t frame;    // index into the frame times
  uint16_t delay;  // hundredths of a second before the next frame
};

// GIF delays are whole hundredths, and viewers stretch any delay under 2 to about 10. Each frame
// is shown from round(t / 10) until the next frame's round(t / 10), so the delays of all frames
// but the last add up to round(d / 10) and never drift. A frame that would be shown for less than
// 2 hundredths is left out (the one before it stays up instead); only the frame just before
// t = d can be, and only when the gap to d is under 20 ms. The last frame stays holdMs, rounded
// to hundredths, at least 2; with holdMs = 0 (no hold) as long as the frame before it.
std::vector<GifFrame> GifSchedule(const std::vector<int32_t>& times, int32_t holdMs);

}  // namespace foldfx::tools
