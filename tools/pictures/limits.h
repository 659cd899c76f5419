// What one run of a tool may take: pixels of a picture, bytes of an input file, and memory in
// all. Every size is computed in 64 bits with saturation, so an overflow becomes a size that no
// limit accepts instead of a small wrapped one.
#pragma once

#include <cstdint>
#include <string>

namespace foldfx::tools {

inline constexpr int64_t kNoSize = INT64_MAX;  // what an overflowing size saturates to
// The longest side of any picture the tools make or read; every offset within one such side
// stays far from the 32-bit limits, whatever the pixel limit is raised to.
inline constexpr int64_t kMaxImageSide = 1 << 24;

inline constexpr int64_t kDefaultMaxPixels = 100'000'000;  // a 100-megapixel camera photo
inline constexpr int64_t kDefaultMaxMemory = int64_t{4} << 30;
inline constexpr int64_t kDefaultMaxFileBytes = int64_t{1} << 30;

struct Limits {
  int64_t maxPixels = kDefaultMaxPixels;        // of one picture, from its declared size
  int64_t maxMemory = kDefaultMaxMemory;        // bytes a whole run may plan to hold at once
  int64_t maxFileBytes = kDefaultMaxFileBytes;  // bytes read from one input file
};

// Saturating at kNoSize; negative operands count as kNoSize too.
int64_t SizeMul(int64_t a, int64_t b);
int64_t SizeAdd(int64_t a, int64_t b);
// Bytes of a top-down RGB picture, 3 a pixel.
int64_t RgbBytes(int64_t width, int64_t height);

// The memory a run holds at its peak, summed item by item; the largest item is named when the
// plan is refused.
struct MemoryPlan {
  int64_t bytes = 0;
  std::string largest;  // what needs the most
  int64_t largestBytes = 0;
};

void Need(MemoryPlan& plan, const std::string& what, int64_t bytes);

// False, with a one-line reason naming the sizes, when the plan needs more than limits.maxMemory.
bool FitsMemory(const MemoryPlan& plan, const Limits& limits, std::string& error);

// "3.7 GB" (powers of 1024, one decimal), "812 bytes" below a kilobyte; "more than 8 EB" for
// kNoSize.
std::string ByteSize(int64_t bytes);

// a and b as ByteSize writes them, or both as exact byte counts where those two would read the
// same ("4.8 MB ... more than 4.8 MB").
void ByteSizesApart(int64_t a, int64_t b, std::string& aText, std::string& bText);

// A byte count as the options take it: digits with an optional K, M, G or T (powers of 1024),
// e.g. "512M", "8G". At least 1 and below kNoSize.
bool ParseByteSize(const std::string& text, int64_t& bytes);

}  // namespace foldfx::tools
