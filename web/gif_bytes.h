// An animated GIF89a file built in memory, for the module's GIF downloads: one global palette,
// looping for ever, each frame LZW-coded over the window where its indices differ from the
// frame before (the frame before stays below it). The native preview writes its files with
// cgif, which the WebAssembly build has no port of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pictures/gif_frames.h"

namespace foldfx::web {

// Bytes in a block of malloc's, grown by realloc: a file of many frames can outgrow the memory,
// and that is an answer (null from Finish), not an abort of the module.
struct GrowingBlock {
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  bool failed = false;  // a realloc failed: data is freed and stays null

  void Put(const uint8_t* bytes, size_t count);
  void Put(uint8_t byte) { Put(&byte, 1); }
};

class GifBytes {
 public:
  // width and height from 1 to 65535; palette of 1 to 256 entries.
  GifBytes(int32_t width, int32_t height, const std::vector<tools::Colour>& palette);
  ~GifBytes();
  GifBytes(const GifBytes&) = delete;
  GifBytes& operator=(const GifBytes&) = delete;

  // indices: width * height palette indices, top-down; delay in hundredths of a second.
  void AddFrame(const std::vector<uint8_t>& indices, uint16_t delay);

  // The whole file, trailer included, in a block the caller frees, *size its bytes; null when
  // the memory ran out on the way. The object is spent.
  uint8_t* Finish(size_t* size);

 private:
  void Put16(uint32_t value);
  void PutCodes(const std::vector<uint8_t>& indices, int32_t left, int32_t top, int32_t width,
                int32_t height);

  int32_t width_;
  int32_t height_;
  int32_t minCodeSize_;          // LZW's initial code size less one: the palette's bits, >= 2
  GrowingBlock out_;             // the file so far
  std::vector<uint8_t> before_;  // the last frame's indices; empty before the first
  // LZW's string table, by open addressing: (prefix code << 8 | index) keys, -1 for none, and
  // their codes. Allocated once, so no frame allocates but the file's block.
  std::vector<int32_t> keys_;
  std::vector<uint16_t> codes_;
};

}  // namespace foldfx::web
