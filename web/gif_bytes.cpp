#include "gif_bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace foldfx::web {

namespace {

constexpr int32_t kMaxCode = 4096;    // 12-bit codes at the most
constexpr size_t kHashSize = 5003;    // a prime above kMaxCode, for the string table
constexpr uint8_t kKeepFrame = 0x04;  // disposal 1: the next frame is drawn over this one

// Codes packed least significant bit first into the data sub-blocks of at most 255 bytes.
class CodeWriter {
 public:
  explicit CodeWriter(GrowingBlock& out) : out_(out) {}

  void Put(int32_t code, int32_t size) {
    bits_ |= static_cast<uint64_t>(code) << count_;
    count_ += size;
    while (count_ >= 8) {
      Byte(static_cast<uint8_t>(bits_ & 0xff));
      bits_ >>= 8;
      count_ -= 8;
    }
  }

  void Finish() {
    if (count_ > 0) Byte(static_cast<uint8_t>(bits_ & 0xff));
    if (used_ > 0) Flush();
    out_.Put(0);  // the block terminator
  }

 private:
  void Byte(uint8_t value) {
    block_[used_++] = value;
    if (used_ == 255) Flush();
  }

  void Flush() {
    out_.Put(static_cast<uint8_t>(used_));
    out_.Put(block_, used_);
    used_ = 0;
  }

  GrowingBlock& out_;
  uint8_t block_[255] = {};
  size_t used_ = 0;
  uint64_t bits_ = 0;
  int32_t count_ = 0;
};

}  // namespace

void GrowingBlock::Put(const uint8_t* bytes, size_t count) {
  if (failed) return;
  if (capacity - size < count) {
    // Doubling keeps the copies of realloc to twice the file's bytes in all.
    const size_t wanted = std::max(size + count, capacity * 2 + 4096);
    auto* grown = static_cast<uint8_t*>(std::realloc(data, wanted));
    if (grown == nullptr) {
      std::free(data);
      *this = GrowingBlock{nullptr, 0, 0, true};
      return;
    }
    data = grown;
    capacity = wanted;
  }
  std::memcpy(data + size, bytes, count);
  size += count;
}

GifBytes::GifBytes(int32_t width, int32_t height, const std::vector<tools::Colour>& palette)
    : width_(width), height_(height), keys_(kHashSize), codes_(kHashSize) {
  // Taken now, while the room the caller made sure of is free: the file's block grows from the
  // first frame on and could take it.
  before_.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  int32_t bits = 1;
  while ((size_t{1} << bits) < palette.size()) ++bits;
  minCodeSize_ = std::max(2, bits);
  out_.Put(reinterpret_cast<const uint8_t*>("GIF89a"), 6);
  Put16(static_cast<uint32_t>(width));
  Put16(static_cast<uint32_t>(height));
  // A global colour table of 2^bits entries, 8 bits a channel; background 0, square pixels.
  out_.Put(static_cast<uint8_t>(0x80 | (7 << 4) | (bits - 1)));
  out_.Put(0);
  out_.Put(0);
  for (size_t i = 0; i < (size_t{1} << bits); ++i) {
    const tools::Colour black{0, 0, 0};
    out_.Put(i < palette.size() ? palette[i].data() : black.data(), 3);
  }
  // The application extension that loops the animation (0: for ever).
  const uint8_t loop[] = {0x21, 0xff, 0x0b, 'N', 'E',  'T',  'S',  'C',  'A', 'P',
                          'E',  '2',  '.',  '0', 0x03, 0x01, 0x00, 0x00, 0x00};
  out_.Put(loop, sizeof loop);
}

GifBytes::~GifBytes() { std::free(out_.data); }

void GifBytes::Put16(uint32_t value) {
  out_.Put(static_cast<uint8_t>(value & 0xff));
  out_.Put(static_cast<uint8_t>((value >> 8) & 0xff));
}

void GifBytes::AddFrame(const std::vector<uint8_t>& indices, uint16_t delay) {
  // The window of changed indices: the whole frame the first time, one pixel when none changed
  // (the frame still carries its delay).
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = width_ - 1;
  int32_t bottom = height_ - 1;
  if (!before_.empty()) {
    left = width_;
    top = height_;
    right = -1;
    bottom = -1;
    for (int32_t y = 0; y < height_; ++y) {
      const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width_);
      for (int32_t x = 0; x < width_; ++x) {
        if (indices[row + static_cast<size_t>(x)] == before_[row + static_cast<size_t>(x)]) {
          continue;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = y;
      }
    }
    if (right < 0) left = top = right = bottom = 0;
  }
  const uint8_t control[] = {0x21, 0xf9, 0x04, kKeepFrame};
  out_.Put(control, sizeof control);
  Put16(delay);
  out_.Put(0);  // no transparent index
  out_.Put(0);
  out_.Put(0x2c);
  Put16(static_cast<uint32_t>(left));
  Put16(static_cast<uint32_t>(top));
  Put16(static_cast<uint32_t>(right - left + 1));
  Put16(static_cast<uint32_t>(bottom - top + 1));
  out_.Put(0);  // no local colour table, not interlaced
  PutCodes(indices, left, top, right - left + 1, bottom - top + 1);
  before_ = indices;
}

void GifBytes::PutCodes(const std::vector<uint8_t>& indices, int32_t left, int32_t top,
                        int32_t width, int32_t height) {
  out_.Put(static_cast<uint8_t>(minCodeSize_));
  CodeWriter writer(out_);
  const int32_t clear = 1 << minCodeSize_;
  const int32_t end = clear + 1;
  int32_t next = end + 1;
  int32_t size = minCodeSize_ + 1;
  std::fill(keys_.begin(), keys_.end(), -1);
  writer.Put(clear, size);
  int32_t prefix = -1;
  for (int32_t y = top; y < top + height; ++y) {
    const uint8_t* row = indices.data() + static_cast<size_t>(y) * static_cast<size_t>(width_) +
                         static_cast<size_t>(left);
    for (int32_t x = 0; x < width; ++x) {
      const int32_t index = row[x];
      if (prefix < 0) {
        prefix = index;
        continue;
      }
      const int32_t key = (prefix << 8) | index;
      size_t slot = static_cast<size_t>(key) % kHashSize;
      while (keys_[slot] >= 0 && keys_[slot] != key) slot = (slot + 1) % kHashSize;
      if (keys_[slot] == key) {
        prefix = codes_[slot];
        continue;
      }
      writer.Put(prefix, size);
      if (next == kMaxCode) {
        // The table is full: start it again.
        writer.Put(clear, size);
        std::fill(keys_.begin(), keys_.end(), -1);
        next = end + 1;
        size = minCodeSize_ + 1;
      } else {
        if (next >= (1 << size)) ++size;
        keys_[slot] = key;
        codes_[slot] = static_cast<uint16_t>(next++);
      }
      prefix = index;
    }
  }
  writer.Put(prefix, size);
  writer.Put(end, size);
  writer.Finish();
}

uint8_t* GifBytes::Finish(size_t* size) {
  out_.Put(0x3b);
  uint8_t* file = out_.data;
  *size = out_.size;
  out_ = GrowingBlock{nullptr, 0, 0, true};
  return file;
}

}  // namespace foldfx::web
