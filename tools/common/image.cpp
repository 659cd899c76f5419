#include "tools/common/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/pixels.h"

namespace foldfx::tools {

namespace {

size_t Bytes(int32_t width, int32_t height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
}

// One output sample's taps along one axis: a contiguous run of source samples.
struct Taps {
  int32_t first;              // index of the first source sample
  std::vector<float> weight;  // normalised, one per source sample from first on
  int32_t Last() const { return first + static_cast<int32_t>(weight.size()) - 1; }
};

// Output sample o covers source coordinates [start + o * span / to, start + (o + 1) * span / to)
// of an axis of `from` samples; the tent is as wide as that step (at least one sample), and taps
// beyond the axis repeat its edge sample.
std::vector<Taps> PlanAxis(int32_t from, int32_t to, double start, double span) {
  std::vector<Taps> plan(static_cast<size_t>(to));
  const double scale = span / static_cast<double>(to);
  const double radius = std::max(1.0, scale);
  for (int32_t o = 0; o < to; ++o) {
    const double centre = start + (o + 0.5) * scale - 0.5;
    const auto lo = static_cast<int32_t>(std::ceil(centre - radius));
    const auto hi = static_cast<int32_t>(std::floor(centre + radius));
    Taps& taps = plan[static_cast<size_t>(o)];
    const int32_t first = std::clamp(lo, 0, from - 1);
    const int32_t last = std::clamp(hi, 0, from - 1);
    taps.first = first;
    taps.weight.assign(static_cast<size_t>(last) - static_cast<size_t>(first) + 1, 0.0f);
    double total = 0;
    for (int32_t i = lo; i <= hi; ++i) {
      const double w = std::max(0.0, 1.0 - std::abs(i - centre) / radius);
      const int32_t at = std::clamp(i, 0, from - 1);
      taps.weight[static_cast<size_t>(at - first)] += static_cast<float>(w);
      total += w;
    }
    if (total <= 0) {
      taps.weight.assign(1, 1.0f);
      taps.first = std::clamp(static_cast<int32_t>(std::lround(centre)), 0, from - 1);
      continue;
    }
    for (float& w : taps.weight) w = static_cast<float>(w / total);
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

Image MakeImage(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgb.resize(Bytes(width, height));
  for (size_t i = 0; i < image.rgb.size(); i += 3) {
    image.rgb[i] = r;
    image.rgb[i + 1] = g;
    image.rgb[i + 2] = b;
  }
  return image;
}

std::vector<uint8_t> ToPicture(const Image& image) {
  const int32_t stride = RowStride(image.width);
  std::vector<uint8_t> picture(static_cast<size_t>(stride) * static_cast<size_t>(image.height), 0);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const uint8_t* s = image.At(x, y);
      uint8_t* d = picture.data() + PixelOffset(x, y, image.height, stride);
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  return picture;
}

Image FromPicture(const uint8_t* picture, int32_t width, int32_t height) {
  const int32_t stride = RowStride(width);
  Image image = MakeImage(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* s = picture + PixelOffset(x, y, height, stride);
      uint8_t* d = image.At(x, y);
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  return image;
}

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
  } else {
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
  }
  return out;
}

Image Resample(const Image& src, int32_t width, int32_t height) {
  if (src.width == width && src.height == height) return src;
  return ResampleWindow(src, 0, 0, src.width, src.height, width, height);
}

Image FitImage(const Image& src, int32_t width, int32_t height, Fit fit) {
  if (fit == Fit::None || fit == Fit::Stretch || (src.width == width && src.height == height)) {
    return fit == Fit::None ? src : Resample(src, width, height);
  }
  // Scale so that the picture fits inside (contain) or covers (cover) the target, keeping its
  // aspect ratio, and centre it. Cover resamples only the part of the source that shows, so
  // nothing larger than the target is ever made, whatever the scale factor.
  const double sx = static_cast<double>(width) / src.width;
  const double sy = static_cast<double>(height) / src.height;
  if (fit == Fit::Cover) {
    const double s = std::max(sx, sy);
    const double spanX = std::min<double>(src.width, width / s);
    const double spanY = std::min<double>(src.height, height / s);
    return ResampleWindow(src, (src.width - spanX) / 2, (src.height - spanY) / 2, spanX, spanY,
                          width, height);
  }
  const double s = std::min(sx, sy);
  const int32_t w = std::clamp<int32_t>(static_cast<int32_t>(std::lround(src.width * s)), 1, width);
  const int32_t h =
      std::clamp<int32_t>(static_cast<int32_t>(std::lround(src.height * s)), 1, height);
  const Image scaled = Resample(src, w, h);
  Image out = MakeImage(width, height);
  const int32_t ox = (width - w) / 2;
  const int32_t oy = (height - h) / 2;
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(out.At(ox, oy + y), scaled.At(0, y), static_cast<size_t>(w) * 3);
  }
  return out;
}

}  // namespace foldfx::tools
