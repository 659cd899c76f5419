// Pictures as the tools handle them: top-down RGB, 3 bytes a pixel, no padding. The plug-in's
// layout (bottom-up BGR, rows padded to 4 bytes) exists only at the boundary with the renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace foldfx::tools {

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes, row 0 at the top

  uint8_t* At(int32_t x, int32_t y) {
    return rgb.data() +
           (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  }
  const uint8_t* At(int32_t x, int32_t y) const {
    return rgb.data() +
           (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  }
};

Image MakeImage(int32_t width, int32_t height, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0);

// The row stride of the plug-in's host layout (foldfx/foldfx.h): bottom-up BGR rows of 3 * width
// bytes padded to a multiple of 4.
int32_t PluginStride(int32_t width);
// The byte offset of window row y in that layout.
size_t PluginRowOffset(int32_t y, int32_t height, int32_t stride);
// The plug-in's picture layout for an image: PluginStride(width) * height bytes, padding zero.
std::vector<uint8_t> ToPicture(const Image& image);
// Back from the plug-in's layout.
Image FromPicture(const uint8_t* picture, int32_t width, int32_t height);

// How a picture of another size is made to match: stretch ignores the aspect ratio, contain
// scales it to fit inside and pads with black, cover scales it to fill and crops the centre.
enum class Fit : int32_t { None = 0, Stretch = 1, Contain = 2, Cover = 3 };

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
};

// Resamples src into width x height by the fit. Fit::None requires equal sizes (returns src).
// Allocates by the target size: cover resamples only the visible part of the source. Contain
// pads with background.
Image FitImage(const Image& src, int32_t width, int32_t height, Fit fit, Rgb background = {});

}  // namespace foldfx::tools
