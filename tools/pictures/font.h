// A 5 x 9 bitmap font for labels on the tools' pictures: digits, lower-case letters, A, B and a
// little punctuation (other capitals print as lower case, anything else as a blank). Rows 0 to 6
// stand on the baseline; g, j, p, q, y and the comma reach down into rows 7 and 8.
#pragma once

#include <cstdint>
#include <string_view>

#include "pictures/image.h"

namespace foldfx::tools {

inline constexpr int32_t kGlyphWidth = 5;
inline constexpr int32_t kCapHeight = 7;     // rows from the top to the baseline
inline constexpr int32_t kGlyphHeight = 9;   // with the descender rows
inline constexpr int32_t kGlyphAdvance = 6;  // glyph plus one column of space

// Width in pixels of text drawn at the scale (each font pixel a scale x scale square).
int32_t TextWidth(std::string_view text, int32_t scale);

// Draws text with its top-left corner at (x, y); pixels outside the image are skipped.
void DrawText(Image& image, int32_t x, int32_t y, std::string_view text, int32_t scale,
              const uint8_t rgb[3]);

}  // namespace foldfx::tools
