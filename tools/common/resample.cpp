#include "tools/common/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace foldfx::tools {

namespace {

// One output sample's taps along one axis.
struct Taps {
  int32_t first;              // index of the first source sample
  std::vector<float> weight;  // normalised, one per source sample from first on
};

// Output sample o covers the source interval [o * scale, (o + 1) * scale).
Taps AreaTaps(int32_t o, double scale, int32_t from) {
  const double lo = o * scale;
  const double hi = std::min(static_cast<double>(from), (o + 1) * scale);
  Taps taps;
  taps.first = std::clamp(static_cast<int32_t>(std::floor(lo)), 0, from - 1);
  const int32_t last = std::clamp(static_cast<int32_t>(std::ceil(hi)) - 1, taps.first, from - 1);
  for (int32_t i = taps.first; i <= last; ++i) {
    const double covered = std::min<double>(i + 1, hi) - std::max<double>(i, lo);
    taps.weight.push_back(static_cast<float>(std::max(0.0, covered) / (hi - lo)));
  }
  return taps;
}

// Linear interpolation between the two source samples around the output sample's centre; past
// the edges the edge sample repeats.
Taps LinearTaps(int32_t o, double scale, int32_t from) {
  const double centre = (o + 0.5) * scale - 0.5;
  const auto left = static_cast<int32_t>(std::floor(centre));
  const auto f = static_cast<float>(centre - left);
  if (left < 0) return {0, {1.0f}};
  if (left >= from - 1) return {from - 1, {1.0f}};
  return {left, {1.0f - f, f}};
}

std::vector<Taps> PlanAxis(int32_t from, int32_t to) {
  std::vector<Taps> plan;
  plan.reserve(static_cast<size_t>(to));
  const double scale = static_cast<double>(from) / static_cast<double>(to);
  for (int32_t o = 0; o < to; ++o) {
    plan.push_back(scale > 1.0 ? AreaTaps(o, scale, from) : LinearTaps(o, scale, from));
  }
  return plan;
}

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

Image Resample(const Image& src, int32_t width, int32_t height) {
  if (src.width == width && src.height == height) return src;
  const std::vector<Taps> across = PlanAxis(src.width, width);
  const std::vector<Taps> down = PlanAxis(src.height, height);
  // Horizontal pass into floats, then the vertical pass, so rounding happens once.
  std::vector<float> mid(static_cast<size_t>(width) * static_cast<size_t>(src.height) * 3);
  for (int32_t y = 0; y < src.height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const Taps& taps = across[static_cast<size_t>(x)];
      float acc[3] = {0, 0, 0};
      for (size_t i = 0; i < taps.weight.size(); ++i) {
        const uint8_t* s = src.At(taps.first + static_cast<int32_t>(i), y);
        for (int c = 0; c < 3; ++c) acc[c] += taps.weight[i] * s[c];
      }
      float* m = mid.data() +
                 (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
      for (int c = 0; c < 3; ++c) m[c] = acc[c];
    }
  }
  Image out = MakeImage(width, height);
  for (int32_t y = 0; y < height; ++y) {
    const Taps& taps = down[static_cast<size_t>(y)];
    for (int32_t x = 0; x < width; ++x) {
      float acc[3] = {0, 0, 0};
      for (size_t i = 0; i < taps.weight.size(); ++i) {
        const size_t row = static_cast<size_t>(taps.first) + i;
        const float* m =
            mid.data() + (row * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        for (int c = 0; c < 3; ++c) acc[c] += taps.weight[i] * m[c];
      }
      uint8_t* d = out.At(x, y);
      for (int c = 0; c < 3; ++c) d[c] = ToByte(acc[c]);
    }
  }
  return out;
}

}  // namespace foldfx::tools
