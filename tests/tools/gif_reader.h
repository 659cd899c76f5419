// A small GIF reader for the tests: walks the blocks, checks their structure and decodes the
// frames onto a canvas, so a test can see what a viewer of the file would see.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace foldfx::tools::testing {

// Parses GIF89a bytes into the screen size, the global palette, the frame delays and the whole
// canvas as it stands after each frame. One offset runs through the bytes: header and colour table
// first, then block after block up to the trailer, with sub-block chains joined into one buffer
// before they are read or unpacked. A frame takes its delay from the graphic control extension
// that must come before it. The first problem found ends the reading with a message in error;
// frames completed before it stay in the result, so error has to be looked at first.
struct GifFile {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> palette;                // global colour table, 3 bytes an entry
  bool loops = false;                          // has the NETSCAPE2.0 looping extension
  std::vector<uint16_t> delays;                // one per frame, hundredths of a second
  std::vector<std::vector<uint8_t>> canvases;  // top-down RGB after each frame
  std::string error;                           // empty when the file is well formed
};

namespace gif_detail {

inline uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Concatenated data sub-blocks from `at`; moves `at` past the terminator.
inline bool SubBlocks(const std::vector<uint8_t>& b, size_t& at, std::vector<uint8_t>* out) {
  for (;;) {
    if (at >= b.size()) return false;
    // The bytes 02 aa bb 00 yield aa bb and move at by four: a length, that many data bytes, then
    // a zero length as the terminator.
    const size_t n = b[at++];
    if (n == 0) return true;
    if (at + n > b.size()) return false;
    if (out != nullptr) {
      out->insert(out->end(), b.begin() + static_cast<long>(at),
                  b.begin() + static_cast<long>(at + n));
    }
    at += n;
  }
}

// Unpacks GIF's variable-width LZW into palette indices appended to out. It fails on a code size
// outside 2 to 8, on a code the table cannot explain yet, and when fewer than pixels indices come
// out; more are accepted.
inline bool Lzw(const std::vector<uint8_t>& data, int minCodeSize, size_t pixels,
                std::vector<uint8_t>& out) {
  if (minCodeSize < 2 || minCodeSize > 8) return false;
  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  std::vector<std::vector<uint8_t>> table;
  auto reset = [&] {
    // The two empty slots stand for the clear and end codes, so the first learned string gets the
    // number clear + 2; with minCodeSize 2 that is 6.
    table.assign(static_cast<size_t>(clear) + 2, {});
    for (int i = 0; i < clear; ++i) table[static_cast<size_t>(i)] = {static_cast<uint8_t>(i)};
  };
  reset();
  int width = minCodeSize + 1;
  size_t bit = 0;
  int previous = -1;
  while (bit + static_cast<size_t>(width) <= data.size() * 8) {
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit) {
      // Codes are packed from the lowest bit up and may cross bytes: with 3-bit codes, 0x44 holds
      // 4 (clear), then 0, and its top two bits begin the third code.
      code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
    }
    if (code == clear) {
      reset();
      width = minCodeSize + 1;
      previous = -1;
      continue;
    }
    if (code == end) break;
    std::vector<uint8_t> entry;
    if (code < static_cast<int>(table.size())) {
      entry = table[static_cast<size_t>(code)];
      if (previous >= 0) {
        std::vector<uint8_t> grown = table[static_cast<size_t>(previous)];
        grown.push_back(entry[0]);
        if (table.size() < 4096) table.push_back(grown);
      }
    } else if (code == static_cast<int>(table.size()) && previous >= 0) {
      // The code names the very string this step is about to add, which is the previous string
      // plus its own first index: with minCodeSize 2, code 6 right after a first code of 1 gives 1
      // 1.
      entry = table[static_cast<size_t>(previous)];
      entry.push_back(entry[0]);
      if (table.size() < 4096) table.push_back(entry);
    } else {
      return false;
    }
    out.insert(out.end(), entry.begin(), entry.end());
    previous = code;
    // The width grows once the table fills it: from 6 entries at 3 bits, the second and third
    // codes after a clear bring the table to 8, so the fourth is read with 4 bits. Twelve bits is
    // the ceiling, matching the 4096 entries.
    if (static_cast<int>(table.size()) == (1 << width) && width < 12) ++width;
  }
  return out.size() >= pixels;
}

}  // namespace gif_detail

inline GifFile ReadGif(const std::vector<uint8_t>& b) {
  using namespace gif_detail;
  GifFile g;
  if (b.size() < 13 || std::string(b.begin(), b.begin() + 6) != "GIF89a") {
    g.error = "no GIF89a header";
    return g;
  }
  g.width = U16(b, 6);
  g.height = U16(b, 8);
  const uint8_t packed = b[10];
  size_t at = 13;
  if ((packed & 0x80) != 0) {
    const size_t entries = size_t{2} << (packed & 7);
    if (at + 3 * entries > b.size()) {
      g.error = "truncated colour table";
      return g;
    }
    g.palette.assign(b.begin() + static_cast<long>(at),
                     b.begin() + static_cast<long>(at + 3 * entries));
    at += 3 * entries;
  }
  // Starts black and is not cleared between frames, so a frame smaller than the screen keeps the
  // earlier pixels around it.
  std::vector<uint8_t> canvas(static_cast<size_t>(g.width) * static_cast<size_t>(g.height) * 3, 0);
  uint16_t pendingDelay = 0;
  bool haveControl = false;
  for (;;) {
    if (at >= b.size()) {
      g.error = "no trailer";
      return g;
    }
    const uint8_t kind = b[at++];
    if (kind == 0x3b) break;
    if (kind == 0x21) {
      if (at >= b.size()) break;
      const uint8_t label = b[at++];
      std::vector<uint8_t> body;
      if (!SubBlocks(b, at, &body)) {
        g.error = "truncated extension";
        return g;
      }
      if (label == 0xf9 && body.size() >= 4) {
        pendingDelay = static_cast<uint16_t>(body[1] | (body[2] << 8));
        haveControl = true;
      }
      if (label == 0xff && body.size() >= 11 &&
          std::string(body.begin(), body.begin() + 11) == "NETSCAPE2.0") {
        g.loops = true;
      }
      continue;
    }
    if (kind != 0x2c || at + 10 > b.size()) {
      g.error = "unknown block " + std::to_string(kind);
      return g;
    }
    const int32_t left = U16(b, at);
    const int32_t top = U16(b, at + 2);
    const int32_t w = U16(b, at + 4);
    const int32_t h = U16(b, at + 6);
    const uint8_t flags = b[at + 8];
    at += 9;
    if (left + w > g.width || top + h > g.height || (flags & 0x40) != 0) {
      g.error = "frame outside the screen or interlaced";
      return g;
    }
    std::vector<uint8_t> palette = g.palette;
    if ((flags & 0x80) != 0) {
      const size_t entries = size_t{2} << (flags & 7);
      palette.assign(b.begin() + static_cast<long>(at),
                     b.begin() + static_cast<long>(at + 3 * entries));
      at += 3 * entries;
    }
    const int minCode = b[at++];
    std::vector<uint8_t> data;
    std::vector<uint8_t> indices;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (!SubBlocks(b, at, &data) || !Lzw(data, minCode, pixels, indices)) {
      g.error = "bad image data in frame " + std::to_string(g.delays.size());
      return g;
    }
    if (!haveControl) {
      g.error = "frame " + std::to_string(g.delays.size()) + " has no graphic control extension";
      return g;
    }
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const size_t index =
            indices[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
        if (3 * index + 2 >= palette.size()) {
          g.error = "index outside the palette";
          return g;
        }
        uint8_t* px =
            canvas.data() + ((static_cast<size_t>(top + y) * static_cast<size_t>(g.width)) +
                             static_cast<size_t>(left + x)) *
                                3;
        for (size_t c = 0; c < 3; ++c) px[c] = palette[3 * index + c];
      }
    }
    g.delays.push_back(pendingDelay);
    g.canvases.push_back(canvas);
    // Each image needs a control extension of its own; without this reset a later frame lacking
    // one would pass with the earlier delay.
    haveControl = false;
  }
  return g;
}

}  // namespace foldfx::tools::testing
