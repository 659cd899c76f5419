// Choices shared by the targets that draw frames: window sizes that stay cheap most of the time,
// parameter strings whose rectangle sits inside, across or far outside the window, durations and
// elapsed times around the values where the arithmetic changes.
#pragma once

#include <cstdint>
#include <string>

#include "fuzz_support.h"

namespace foldfx::fuzz {

// 1 .. 32 most of the time, up to 352 when the fuzzer asks for it (the top three bits set): large
// windows find little that a small one cannot, and they cost executions.
inline int32_t ChooseSide(ByteReader& in) {
  const uint8_t b = in.U8();
  int32_t side = 1 + (b & 31);
  if ((b & 0xE0) == 0xE0) side += 32 * static_cast<int32_t>(in.Below(11));
  return side;
}

inline const char* SideWord(uint32_t v) {
  static const char* const kWords[] = {"top", "right", "bottom", "left"};
  return kWords[v % 4];
}

// A coordinate or extent along a window side of n pixels.
inline int32_t ChooseExtent(ByteReader& in, int32_t n, uint32_t how) {
  switch (how % 4) {
    case 0: return static_cast<int32_t>(in.U16() % static_cast<uint32_t>(n + 1));
    case 1: return static_cast<int32_t>(in.U16() % static_cast<uint32_t>(3 * n + 1)) - n;
    case 2: {
      // Values at the ends of the 32-bit range, where sums wrap.
      static const int32_t kEdges[] = {INT32_MAX, INT32_MIN,  INT32_MAX - 1, INT32_MIN + 1,
                                       1 << 30,   -(1 << 30), 1 << 24,       -1};
      return kEdges[in.Below(8)];
    }
    default: return in.I32();
  }
}

struct Rect {
  int32_t left, top, width, height;
  bool inside;  // 0 <= left <= left + width <= W, and the same for the rows
};

// Mostly inside the window; sometimes across its edges, with negative extents, or anywhere.
inline Rect ChooseRect(ByteReader& in, int32_t w, int32_t h) {
  const uint8_t how = in.U8();
  Rect r{};
  if ((how & 3) == 0) {
    r.left = static_cast<int32_t>(in.U16() % static_cast<uint32_t>(w + 1));
    r.width = static_cast<int32_t>(in.U16() % static_cast<uint32_t>(w - r.left + 1));
    r.top = static_cast<int32_t>(in.U16() % static_cast<uint32_t>(h + 1));
    r.height = static_cast<int32_t>(in.U16() % static_cast<uint32_t>(h - r.top + 1));
  } else {
    r.left = ChooseExtent(in, w, static_cast<uint32_t>(how >> 2));
    r.top = ChooseExtent(in, h, static_cast<uint32_t>(how >> 4));
    r.width = ChooseExtent(in, w, static_cast<uint32_t>(how >> 6));
    r.height = ChooseExtent(in, h, static_cast<uint32_t>(how >> 3));
  }
  const int64_t right = int64_t{r.left} + r.width;
  const int64_t bottom = int64_t{r.top} + r.height;
  r.inside =
      r.left >= 0 && r.width >= 0 && right <= w && r.top >= 0 && r.height >= 0 && bottom <= h;
  return r;
}

inline std::string ParamString(uint32_t fold, uint32_t shade, const Rect& r) {
  return std::string(SideWord(fold)) + "," + SideWord(shade) + "," + std::to_string(r.left) + "," +
         std::to_string(r.top) + "," + std::to_string(r.width) + "," + std::to_string(r.height);
}

// Short durations most of the time (every frame of the play is then a few readings away), with
// the long ones and those that no frame is drawn for.
inline int32_t ChooseDuration(ByteReader& in) {
  const uint8_t how = in.U8();
  switch (how % 8) {
    case 0:
    case 1:
    case 2: return 1 + static_cast<int32_t>(in.U8() % 64);
    case 3: return 1 + static_cast<int32_t>(in.U16());
    case 4: {
      static const int32_t kEdges[] = {1, 2, 3, 400, 401, INT32_MAX, INT32_MAX - 1, 8421505};
      return kEdges[in.Below(8)];
    }
    case 5: {
      static const int32_t kNoFrames[] = {0, -1, INT32_MIN, -400};
      return kNoFrames[in.Below(4)];
    }
    default: return in.I32();
  }
}

// An elapsed time for duration d: anywhere in 0 .. d, at or next to 0, h and d, or any value.
inline int32_t ChooseTime(ByteReader& in, int32_t d) {
  const uint8_t how = in.U8();
  const int32_t h = d / 2;
  switch (how % 8) {
    case 0:
    case 1:
    case 2:
      if (d >= 0) return static_cast<int32_t>(in.U32() % (static_cast<uint32_t>(d) + 1u));
      return 0;
    case 3: return 0;
    case 4: return d;
    case 5: return h - 1 + static_cast<int32_t>(in.Below(3));
    case 6:
      return static_cast<int32_t>(static_cast<uint32_t>(d) - in.Below(3));  // wraps at INT32_MIN
    default: return in.I32();
  }
}

}  // namespace foldfx::fuzz
