#include "pictures/default_pictures.h"

#include <algorithm>
#include <cstring>

#include "pictures/font.h"

namespace foldfx::tools {

namespace {

struct Palette {
  uint8_t ground[3];  // background
  uint8_t ink[3];     // letter, frame and fine detail
};

// Okabe-Ito blue and orange; white ink on the blue, black ink on the orange.
constexpr Palette kPalettes[2] = {
    {{0, 114, 178}, {255, 255, 255}},
    {{230, 159, 0}, {0, 0, 0}},
};

void Put(Image& image, int32_t x, int32_t y, const uint8_t rgb[3]) {
  std::memcpy(image.At(x, y), rgb, 3);
}

}  // namespace

Image MakeDefaultPicture(int32_t which, int32_t width, int32_t height) {
  const Palette& p = kPalettes[which == 0 ? 0 : 1];
  Image image = MakeImage(width, height, p.ground[0], p.ground[1], p.ground[2]);
  const int32_t frame = std::max(1, std::min(width, height) / 100);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const bool edge = x < frame || y < frame || x >= width - frame || y >= height - frame;
      // Horizontal one-pixel stripes in a band near the top, a one-pixel checker near the
      // bottom and vertical stripes near the left and right edges: a vertical squeeze turns
      // the first into a flat tint, a horizontal squeeze the last, and the checker both.
      const bool topBand = y >= height / 10 && y < height / 5 && (y & 1) == 0;
      const bool bottomBand = y >= height * 4 / 5 && y < height * 9 / 10 && ((x + y) & 1) == 0;
      const bool sideBand = (x >= width / 20 && x < width / 8 && (x & 1) == 0) ||
                            (x >= width * 7 / 8 && x < width * 19 / 20 && (x & 1) == 0);
      const bool band = (topBand || bottomBand || sideBand) && x >= frame && y >= frame &&
                        x < width - frame && y < height - frame;
      if (edge || band) Put(image, x, y, p.ink);
    }
  }
  const char* letter = which == 0 ? "A" : "B";
  const int32_t scale = std::max(1, std::min(height * 2 / 5 / kCapHeight, width / 3 / kGlyphWidth));
  const int32_t tx = (width - TextWidth(letter, scale)) / 2;
  const int32_t ty = (height - kCapHeight * scale) / 2;
  DrawText(image, tx, ty, letter, scale, p.ink);
  return image;
}

}  // namespace foldfx::tools
