// Buffers with guard bytes on both sides, so a write past either end shows up after the call,
// and random fills from a seed, so a failing case can be replayed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace foldfx::test {

class GuardedBuffer {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kPattern = 0xA5;

  explicit GuardedBuffer(size_t size) : size_(size), storage_(size + 2 * kGuard, kPattern) {}

  uint8_t* data() { return storage_.data() + kGuard; }
  const uint8_t* data() const { return storage_.data() + kGuard; }
  size_t size() const { return size_; }

  // True when no guard byte on either side was touched.
  bool GuardsIntact() const {
    for (size_t i = 0; i < kGuard; ++i) {
      if (storage_[i] != kPattern || storage_[kGuard + size_ + i] != kPattern) return false;
    }
    return true;
  }

  void FillRandom(uint32_t seed) {
    std::mt19937 rng(seed);
    for (size_t i = 0; i < size_; ++i) data()[i] = static_cast<uint8_t>(rng() >> 24);
  }

  void Fill(uint8_t value) {
    for (size_t i = 0; i < size_; ++i) data()[i] = value;
  }

  std::vector<uint8_t> Copy() const { return {data(), data() + size_}; }

 private:
  size_t size_;
  std::vector<uint8_t> storage_;
};

}  // namespace foldfx::test
