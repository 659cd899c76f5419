// Picture layout.
//
// A picture covers the whole window: 3 bytes a pixel (+0 blue, +1 green, +2 red, all treated
// alike), or 4, the three colours and a fourth byte (alpha, or unused) first or last. The renderer
// sees each picture as a pointer to window row 0 (the top row) and a signed step from one window
// row to the next, so top-down and bottom-up pictures with any row padding are read and written in
// place. The plug-in's own layout is bottom-up, each row padded to a multiple of 4 bytes: window
// row y (from the top) is memory row H - 1 - y.
#pragma once

#include <cstddef>
#include <cstdint>

namespace foldfx {

// 3 * width rounded up to a multiple of 4. Valid for 0 <= width <= kMaxWindowSide.
int32_t RowStride(int32_t width);

// The byte offset of window pixel (x, y) in a picture of the plug-in's layout (bottom-up rows of
// the given stride).
inline int32_t PixelOffset(int32_t x, int32_t y, int32_t height, int32_t stride) {
  return (height - 1 - y) * stride + 3 * x;
}

// The byte offset of window pixel (x, y) from window row 0 of a picture whose rows are step bytes
// apart (negative for a bottom-up picture), pixelBytes (3 or 4) a pixel.
inline ptrdiff_t WindowOffset(int32_t x, int32_t y, int32_t step, int32_t pixelBytes = 3) {
  return static_cast<ptrdiff_t>(y) * step + pixelBytes * static_cast<ptrdiff_t>(x);
}

// Where a 4-byte pixel's fourth byte lies. It follows the colours through every copy and average
// but is never shaded.
enum class FourthByte : int32_t { Last = 0, First = 1 };

// The three pictures of a transition, all of the window's size and of one pixel size. Each
// pointer is window row 0 and each step the bytes from window row y to row y + 1, at least
// pixelBytes * width in magnitude. The bytes between a picture's rows belong to it too (reads may
// pass over them; writes never do).
struct Pictures {
  const uint8_t* oldPicture;  // the snapshot of the back buffer taken at the start; read only
  const uint8_t* newPicture;  // the picture to be shown at the end; read only
  uint8_t* backBuffer;        // composed every frame, only inside the rectangle clipped to the
                              // window
  int32_t width;              // W, pixels
  int32_t height;             // H, pixels
  int32_t oldStep;
  int32_t newStep;
  int32_t backStep;
  int32_t pixelBytes = 3;                // 3, or 4 with a fourth byte
  FourthByte fourth = FourthByte::Last;  // 4-byte pixels only
};

// The offset of the fourth byte in a pixel of these pictures, or -1 for 3-byte pixels.
inline int32_t FourthOffset(const Pictures& p) {
  if (p.pixelBytes != 4) return -1;
  return p.fourth == FourthByte::First ? 0 : 3;
}

// Window row 0 of a picture in the plug-in's layout that starts at base (null stays null).
const uint8_t* BottomUpRow0(const uint8_t* base, int32_t height, int32_t stride);
uint8_t* BottomUpRow0(uint8_t* base, int32_t height, int32_t stride);

// The pictures of the plug-in's layout: each base is the first byte in memory (the bottom row),
// rows RowStride(width) bytes apart. A null base stays null.
Pictures BottomUpPictures(const uint8_t* oldBase, const uint8_t* newBase, uint8_t* backBase,
                          int32_t width, int32_t height);

// The longest window side a call accepts. A flap line gathers at most one 8-bit sample per source
// line, so with at most 2^24 lines its 32-bit sums cannot overflow.
inline constexpr int32_t kMaxWindowSide = 1 << 24;

// a * b, saturating: sides near the 32-bit limits give sizes beyond 64 bits, which must still
// compare as too large and never wrap into a small size.
int64_t SaturatingProduct(int64_t a, int64_t b);

// The most pixels a window may have: below 2^27, the bound hosts of the plug-in have always been
// given, kept so that the sizes it accepts never change (it leaves room for 16 bytes a pixel
// below 2^31, far more than any block of the product takes).
inline constexpr int64_t kMaxWindowPixels = (int64_t{1} << 27) - 1;

// Byte size of one picture in the plug-in's layout (3-byte pixels, rows padded to 4 bytes) or
// packed rows of 4-byte pixels, in 64 bits so callers can test it against the 32-bit limit.
int64_t PictureBytes(int32_t width, int32_t height, int32_t pixelBytes = 3);
// True when both sizes are positive, neither exceeds kMaxWindowSide, the window has at most
// kMaxWindowPixels pixels and a picture of that size stays below 2^31 bytes. The renderer's
// WindowFits adds the blocks it allocates itself.
bool PicturesFit(int32_t width, int32_t height, int32_t pixelBytes = 3);

}  // namespace foldfx
