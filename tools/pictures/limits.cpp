/*
 * Does saturating size arithmetic, adds up a run's memory plan, and converts byte counts to and
 * from text. Need puts items into a MemoryPlan through SizeAdd, and FitsMemory then compares the
 * total with the limit, so items must be added before the check. An overflow in one item carries
 * into the total as kNoSize.
 */
#include "pictures/limits.h"

#include <cctype>
#include <cstdio>

namespace foldfx::tools {

int64_t SizeMul(int64_t a, int64_t b) {
  int64_t product = 0;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &product)) return kNoSize;
  return product;
}

int64_t SizeAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &sum)) return kNoSize;
  return sum;
}

int64_t RgbBytes(int64_t width, int64_t height) { return SizeMul(SizeMul(width, height), 3); }

void Need(MemoryPlan& plan, const std::string& what, int64_t bytes) {
  plan.bytes = SizeAdd(plan.bytes, bytes);
  // The empty test lets the first item be named even at 0 bytes; on a tie the earlier item stays.
  if (bytes > plan.largestBytes || plan.largest.empty()) {
    plan.largest = what;
    plan.largestBytes = bytes;
  }
}

bool FitsMemory(const MemoryPlan& plan, const Limits& limits, std::string& error) {
  if (plan.bytes <= limits.maxMemory) return true;
  std::string needed;
  std::string limit;
  ByteSizesApart(plan.bytes, limits.maxMemory, needed, limit);
  error = "this run needs " + needed + " of memory, " + ByteSize(plan.largestBytes) +
          " of it for " + plan.largest + ", more than the limit of " + limit +
          " (raise it with --max-memory)";
  return false;
}

std::string ByteSize(int64_t bytes) {
  if (bytes >= kNoSize) return "more than 8 EB";
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // Stops at the last unit, so the index stays inside kUnits; 1536 bytes give 1.5 KB.
  while (value >= 1024.0 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

void ByteSizesApart(int64_t a, int64_t b, std::string& aText, std::string& bText) {
  aText = ByteSize(a);
  bText = ByteSize(b);
  if (aText != bText || a == b) return;
  aText = std::to_string(a) + " bytes";
  bText = std::to_string(b) + " bytes";
}

bool ParseByteSize(const std::string& text, int64_t& bytes) {
  int64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
    // Too many digits stick at kNoSize instead of wrapping, and the range check below refuses
    // them.
    value = SizeAdd(SizeMul(value, 10), text[i] - '0');
  }
  if (i == 0) return false;
  if (i < text.size()) {
    static const char kUnits[] = "KMGT";
    int32_t shift = 0;
    for (int32_t u = 0; kUnits[u] != '\0'; ++u) {
      if (std::toupper(static_cast<unsigned char>(text[i])) == kUnits[u]) shift = 10 * (u + 1);
    }
    // One unit letter must end the text, so "512MB" fails while "512M" becomes 512 * 2^20 =
    // 536870912.
    if (shift == 0 || i + 1 != text.size()) return false;
    value = SizeMul(value, int64_t{1} << shift);
  }
  if (value < 1 || value >= kNoSize) return false;
  bytes = value;
  return true;
}

}  // namespace foldfx::tools
