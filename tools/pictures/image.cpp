/*
 * Creates pictures, converts them to and from the plug-in's layout, and fits them to a target
 * size. ToPicture and FromPicture undo each other because both take their row positions from
 * PluginStride and PluginRowOffset, so a change to the layout belongs in those two.
 */
#include "pictures/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pictures/resample.h"

namespace foldfx::tools {

namespace {

// Widens before multiplying, so the product is not limited to 32 bits.
size_t Bytes(int32_t width, int32_t height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
}

}  // namespace

Image MakeImage(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgb.resize(Bytes(width, height));
  for (size_t i = 0; i < image.rgb.size(); i += 3) {
    image.rgb[i] = r;
    image.rgb[i + 1] = g;
    image.rgb[i + 2] = b;
  }
  return image;
}

// Rounds up to a multiple of 4: width 5 needs 15 bytes and gets 18 / 4 * 4 = 16, while width 4
// stays at 12.
int32_t PluginStride(int32_t width) { return (3 * width + 3) / 4 * 4; }

// Row 0 lies last in memory: with height 3 and stride 16 it starts at byte 32.
size_t PluginRowOffset(int32_t y, int32_t height, int32_t stride) {
  return static_cast<size_t>(height - 1 - y) * static_cast<size_t>(stride);
}

std::vector<uint8_t> ToPicture(const Image& image) {
  const int32_t stride = PluginStride(image.width);
  std::vector<uint8_t> picture(static_cast<size_t>(stride) * static_cast<size_t>(image.height), 0);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const uint8_t* s = image.At(x, y);
      uint8_t* d =
          picture.data() + PluginRowOffset(y, image.height, stride) + 3 * static_cast<size_t>(x);
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  return picture;
}

Image FromPicture(const uint8_t* picture, int32_t width, int32_t height) {
  const int32_t stride = PluginStride(width);
  Image image = MakeImage(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* s = picture + PluginRowOffset(y, height, stride) + 3 * static_cast<size_t>(x);
      uint8_t* d = image.At(x, y);
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  return image;
}

Image FitImage(const Image& src, int32_t width, int32_t height, Fit fit, Rgb background) {
  if (fit == Fit::None || fit == Fit::Stretch || (src.width == width && src.height == height)) {
    return fit == Fit::None ? src : Resample(src, width, height);
  }
  // Scale so that the picture fits inside (contain) or covers (cover) the target, keeping its
  // aspect ratio, and centre it. Cover resamples only the part of the source that shows, so
  // nothing larger than the target is ever made, whatever the scale factor.
  const double sx = static_cast<double>(width) / src.width;
  const double sy = static_cast<double>(height) / src.height;
  if (fit == Fit::Cover) {
    const double s = std::max(sx, sy);
    // For 400 x 200 into 100 x 100, s is 0.5, so a 200 x 200 window starting at x = 100 is
    // sampled. The min keeps rounding in the division from pushing the window past the source.
    const double spanX = std::min<double>(src.width, width / s);
    const double spanY = std::min<double>(src.height, height / s);
    return ResampleWindow(src, (src.width - spanX) / 2, (src.height - spanY) / 2, spanX, spanY,
                          width, height);
  }
  const double s = std::min(sx, sy);
  // A very thin picture could round to nothing: 1000 x 1 into 100 x 100 has a height of 0.1, which
  // the clamp raises to 1.
  const int32_t w = std::clamp<int32_t>(static_cast<int32_t>(std::lround(src.width * s)), 1, width);
  const int32_t h =
      std::clamp<int32_t>(static_cast<int32_t>(std::lround(src.height * s)), 1, height);
  const Image scaled = Resample(src, w, h);
  Image out = MakeImage(width, height, background.r, background.g, background.b);
  // An odd leftover pixel goes to the right or bottom border.
  const int32_t ox = (width - w) / 2;
  const int32_t oy = (height - h) / 2;
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(out.At(ox, oy + y), scaled.At(0, y), static_cast<size_t>(w) * 3);
  }
  return out;
}

}  // namespace foldfx::tools
