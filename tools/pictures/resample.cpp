#include "pictures/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace foldfx::tools {

namespace {

// One output sample's taps along one axis: a contiguous run of source samples.
struct Taps {
  int32_t first;              // index of the first source sample
  std::vector<float> weight;  // normalised, one per source sample from first on
  int32_t Last() const { return first + static_cast<int32_t>(weight.size()) - 1; }
};

// Output sample o covers the source interval [start + o * scale, start + (o + 1) * scale).
Taps AreaTaps(int32_t o, double start, double scale, int32_t from) {
  const double lo = std::max(0.0, start + o * scale);
  const double hi = std::min(static_cast<double>(from), start + (o + 1) * scale);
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
Taps LinearTaps(int32_t o, double start, double scale, int32_t from) {
  const double centre = start + (o + 0.5) * scale - 0.5;
  const auto left = static_cast<int32_t>(std::floor(centre));
  const auto f = static_cast<float>(centre - left);
  if (left < 0) return {0, {1.0f}};
  if (left >= from - 1) return {from - 1, {1.0f}};
  return {left, {1.0f - f, f}};
}

std::vector<Taps> PlanAxis(int32_t from, int32_t to, double start, double span) {
  std::vector<Taps> plan;
  plan.reserve(static_cast<size_t>(to));
  const double scale = span / static_cast<double>(to);
  for (int32_t o = 0; o < to; ++o) {
    plan.push_back(scale > 1.0 ? AreaTaps(o, start, scale, from)
                               : LinearTaps(o, start, scale, from));
  }
  return plan;
}

// The most rows a pass needs at once: taps of one output row (pulling), or output rows that one
// source row contributes to (pushing). Both plans are monotonic, so two pointers find them.
size_t MostTaps(const std::vector<Taps>& plan) {
  size_t most = 1;
  for (const Taps& t : plan) most = std::max(most, t.weight.size());
  return most;
}

size_t MostOpen(const std::vector<Taps>& plan) {
  size_t most = 1;
  size_t end = 0;
  for (size_t o = 0; o < plan.size(); ++o) {
    end = std::max(end, o);
    while (end + 1 < plan.size() && plan[end + 1].first <= plan[o].Last()) ++end;
    most = std::max(most, end - o + 1);
  }
  return most;
}

uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

Image ResampleWindow(const Image& src, double left, double top, double spanX, double spanY,
                     int32_t width, int32_t height) {
  const std::vector<Taps> across = PlanAxis(src.width, width, left, spanX);
  const std::vector<Taps> down = PlanAxis(src.height, height, top, spanY);
  const size_t rowFloats = static_cast<size_t>(width) * 3;
  // The horizontal pass of one source row, into floats, so rounding happens once.
  auto acrossRow = [&](int32_t sy, float* m) {
    for (int32_t x = 0; x < width; ++x) {
      const Taps& taps = across[static_cast<size_t>(x)];
      float acc[3] = {0, 0, 0};
      for (size_t i = 0; i < taps.weight.size(); ++i) {
        const uint8_t* s = src.At(taps.first + static_cast<int32_t>(i), sy);
        for (int c = 0; c < 3; ++c) acc[c] += taps.weight[i] * s[c];
      }
      for (int c = 0; c < 3; ++c) m[3 * x + c] = acc[c];
    }
  };
  Image out = MakeImage(width, height);
  auto store = [&](int32_t y, const float* m) {
    uint8_t* d = out.At(0, y);
    for (size_t i = 0; i < rowFloats; ++i) d[i] = ToByte(m[i]);
  };
  // A ring of rows, as few as the plans need: by the target width, never the whole picture.
  const size_t pull = std::max<size_t>(1, MostTaps(down));
  const size_t push = std::max<size_t>(1, MostOpen(down));
  if (pull <= push) {
    // Each output row gathers its source rows; a source row stays while later rows need it.
    std::vector<float> ring(pull * rowFloats);
    std::vector<int32_t> held(pull, -1);
    std::vector<float> acc(rowFloats);
    for (int32_t y = 0; y < height; ++y) {
      const Taps& taps = down[static_cast<size_t>(y)];
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (size_t i = 0; i < taps.weight.size(); ++i) {
        const int32_t sy = taps.first + static_cast<int32_t>(i);
        const size_t slot = static_cast<size_t>(sy) % pull;
        float* m = ring.data() + slot * rowFloats;
        if (held[slot] != sy) {
          acrossRow(sy, m);
          held[slot] = sy;
        }
        for (size_t k = 0; k < rowFloats; ++k) acc[k] += taps.weight[i] * m[k];
      }
      store(y, acc.data());
    }
    return out;
  }
  // Each source row is spread over the output rows it falls in; a row is stored once its last
  // source row is in.
  std::vector<float> ring(push * rowFloats, 0.0f);
  std::vector<float> m(rowFloats);
  int32_t next = 0;  // the first output row not yet stored
  for (int32_t sy = down.front().first; sy <= down.back().Last(); ++sy) {
    acrossRow(sy, m.data());
    for (int32_t y = next; y < height && down[static_cast<size_t>(y)].first <= sy; ++y) {
      const Taps& taps = down[static_cast<size_t>(y)];
      if (sy > taps.Last()) continue;
      const float w = taps.weight[static_cast<size_t>(sy - taps.first)];
      float* a = ring.data() + (static_cast<size_t>(y) % push) * rowFloats;
      for (size_t k = 0; k < rowFloats; ++k) a[k] += w * m[k];
    }
    while (next < height && down[static_cast<size_t>(next)].Last() <= sy) {
      float* a = ring.data() + (static_cast<size_t>(next) % push) * rowFloats;
      store(next, a);
      std::fill(a, a + rowFloats, 0.0f);
      ++next;
    }
  }
  return out;
}

Image Resample(const Image& src, int32_t width, int32_t height) {
  if (src.width == width && src.height == height) return src;
  return ResampleWindow(src, 0, 0, src.width, src.height, width, height);
}

}  // namespace foldfx::tools
