// What the fuzz targets share: a reader that turns the fuzzer's bytes into choices, and a check
// that aborts, so libFuzzer keeps the input as a crash and the plain replay build fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// For the targets' own per-pixel helpers: tracing their comparisons teaches the fuzzer nothing
// about the code under test and cost more than the frames themselves. Not inlined, since the
// attribute would not survive into an instrumented caller.
#if defined(__clang__)
#define FUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage"), noinline))
#else
#define FUZZ_NO_COVERAGE
#endif

namespace foldfx::fuzz {

// Hands out the input front to back. Past the end every read gives 0, so a short input is a
// valid input whose remaining choices are all the first option.
struct ByteReader {
  const uint8_t* data;
  size_t size;
  size_t pos;

  bool Empty() const { return pos >= size; }
  size_t Left() const { return pos < size ? size - pos : 0; }

  uint8_t U8() { return pos < size ? data[pos++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(U8() | (U8() << 8)); }
  uint32_t U32() {
    const uint32_t lo = U16();
    const uint32_t hi = U16();
    return lo | (hi << 16);
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  bool Bit() { return (U8() & 1u) != 0; }
  // A value in 0 .. count - 1 (count >= 1).
  uint32_t Below(uint32_t count) { return U8() % count; }
};

// A small deterministic generator for pictures larger than the input: the fuzzer picks the seed.
struct Xorshift {
  uint32_t state;
  uint32_t Next() {
    uint32_t x = state != 0 ? state : 0x9E3779B9u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
  }
};

// Fills a picture: kind 0 noise, 1 all 255 (the largest sums), 2 all 0, 3 a few values in blocks,
// so both the extremes and the averaging of unlike pixels come up.
FUZZ_NO_COVERAGE inline void FillPicture(uint8_t* bytes, size_t size, uint32_t kind,
                                         uint32_t seed) {
  Xorshift rng{seed};
  switch (kind % 4) {
    case 0:
      for (size_t i = 0; i < size; ++i) {
        if (i % 4 == 0) rng.Next();
        bytes[i] = static_cast<uint8_t>(rng.state >> ((i % 4) * 8));
      }
      break;
    case 1: std::memset(bytes, 255, size); break;
    case 2: std::memset(bytes, 0, size); break;
    default:
      for (size_t i = 0; i < size; ++i) {
        if (i % 48 == 0) rng.Next();
        bytes[i] = static_cast<uint8_t>((rng.state >> ((i % 3) * 8)) & 0xC3u);
      }
      break;
  }
}

// The input's remaining bytes overwrite the start of the picture, so the fuzzer can also choose
// pixel values itself; the rest keeps the seeded fill.
inline void OverwriteFromInput(ByteReader& in, uint8_t* bytes, size_t size) {
  const size_t n = in.Left() < size ? in.Left() : size;
  if (n == 0) return;
  std::memcpy(bytes, in.data + in.pos, n);
  in.pos += n;
}

[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

}  // namespace foldfx::fuzz

#define FUZZ_CHECK(cond)                                          \
  do {                                                            \
    if (!(cond)) ::foldfx::fuzz::Fail(__FILE__, __LINE__, #cond); \
  } while (0)
