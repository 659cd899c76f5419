// Pictures of the Win32 test hosts: 24-bit bottom-up DIB sections selected into memory DCs,
// noise to fill them, and a comparison that names the first differing pixel.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace foldfx::wine_test {

struct Dib {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ previous;
  uint8_t* bits;
};

inline Dib CreateDib(int32_t width, int32_t height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // positive: bottom-up, the layout the DLL expects
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  Dib dib{};
  dib.dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  dib.bitmap = CreateDIBSection(dib.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  dib.bits = static_cast<uint8_t*>(bits);
  dib.previous = SelectObject(dib.dc, dib.bitmap);
  return dib;
}

inline void DestroyDib(Dib& dib) {
  SelectObject(dib.dc, dib.previous);
  DeleteObject(dib.bitmap);
  DeleteDC(dib.dc);
}

inline std::vector<uint8_t> Noise(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> out(bytes);
  uint32_t state = seed * 2654435761u + 1u;
  for (uint8_t& b : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<uint8_t>(state >> 24);
  }
  return out;
}

// The first pixel (window coordinates) where two W x H pictures differ, padding ignored.
inline bool SamePixels(const uint8_t* a, const uint8_t* b, int32_t width, int32_t height,
                       int32_t stride, std::string* where) {
  const size_t row = 3 * static_cast<size_t>(width);
  for (int32_t r = 0; r < height; ++r) {
    const size_t at = static_cast<size_t>(r) * static_cast<size_t>(stride);
    if (std::memcmp(a + at, b + at, row) == 0) continue;
    for (size_t i = 0; i < row; ++i) {
      if (a[at + i] != b[at + i]) {
        if (where != nullptr) {
          *where = "pixel (" + std::to_string(i / 3) + ", " + std::to_string(height - 1 - r) +
                   ") byte " + std::to_string(i % 3) + ": " + std::to_string(a[at + i]) +
                   " instead of " + std::to_string(b[at + i]);
        }
        return false;
      }
    }
  }
  return true;
}

}  // namespace foldfx::wine_test
