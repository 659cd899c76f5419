// Buffers with guard bytes on both sides, so a write past either end shows up after the call,
// and random fills from a seed, so a failing case can be replayed. Under AddressSanitizer the
// guards are also poisoned for the buffer's whole life, so a read of them faults at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace foldfx::test {

class GuardedBuffer {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kPattern = 0xA5;

  explicit GuardedBuffer(size_t size) : size_(size), storage_(size + 2 * kGuard, kPattern) {
    Poison();
  }
  // data() `alignment` bytes past a multiple of 64 (0..63), the guards right against it.
  GuardedBuffer(size_t size, size_t alignment)
      : size_(size), storage_(size + 2 * kGuard + 64, kPattern) {
    const auto base = reinterpret_cast<uintptr_t>(storage_.data()) + kGuard;
    start_ = kGuard + ((alignment - base) & 63u);
    Poison();
  }
  // Poisoned storage must not be copied or handed over behind the poisoning's back.
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  ~GuardedBuffer() { Unpoison(); }

  uint8_t* data() { return storage_.data() + start_; }
  const uint8_t* data() const { return storage_.data() + start_; }
  size_t size() const { return size_; }

  // True when no guard byte on either side was touched.
  bool GuardsIntact() const {
    Unpoison();
    bool intact = true;
    for (size_t i = 0; i < kGuard; ++i) {
      if (storage_[start_ - kGuard + i] != kPattern || storage_[start_ + size_ + i] != kPattern) {
        intact = false;
      }
    }
    Poison();
    return intact;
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
  void Poison() const {
    ASAN_POISON_MEMORY_REGION(storage_.data() + start_ - kGuard, kGuard);
    ASAN_POISON_MEMORY_REGION(storage_.data() + start_ + size_, kGuard);
  }
  void Unpoison() const {
    ASAN_UNPOISON_MEMORY_REGION(storage_.data() + start_ - kGuard, kGuard);
    ASAN_UNPOISON_MEMORY_REGION(storage_.data() + start_ + size_, kGuard);
  }

  size_t size_;
  std::vector<uint8_t> storage_;
  size_t start_ = kGuard;  // of data() in storage_
};

}  // namespace foldfx::test
