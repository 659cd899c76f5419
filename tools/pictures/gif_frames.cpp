/*
 * Reduces true-colour frames to palette indices and works out their delays. All frames go into one
 * histogram first, BuildPalette condenses it, MakeQuantizer wraps the palette in lookup tables,
 * and Quantize then maps one frame at a time. The quantizer is shared state: Quantize fills its
 * nearest table as colours turn up, so one object serves all frames but not several threads at
 * once. GifSchedule stands apart and needs only the frame times, in ascending order.
 */
#include "pictures/gif_frames.h"

#include <algorithm>

namespace foldfx::tools {

namespace {

// Keeps the top 5 bits of each channel, red highest. For example (255, 128, 7) gives 31, 16 and 0,
// so cell 31 * 1024 + 16 * 32 + 0 = 32256.
size_t CellOf(const uint8_t* rgb) {
  return (static_cast<size_t>(rgb[0] >> 3) << 10) | (static_cast<size_t>(rgb[1] >> 3) << 5) |
         static_cast<size_t>(rgb[2] >> 3);
}

struct Cell {
  double weight;
  double mean[3];
};

struct Box {
  std::vector<uint32_t> cells;  // indices into the cell list
  double error = 0;             // weighted squared error about the box mean
  int axis = 0;                 // the channel of largest spread
};

// Gets the squared error from running sums, as the sum of w * x * x less (sum of w * x) squared /
// w, without a second pass for the mean. Two cells of weight 1 at 0 and 10 give 100 - 10 * 10 / 2
// = 50, which is 25 + 25 about the mean 5.
void Measure(Box& box, const std::vector<Cell>& cells) {
  double w = 0;
  double s[3] = {0, 0, 0};
  double q[3] = {0, 0, 0};
  for (uint32_t i : box.cells) {
    const Cell& c = cells[i];
    w += c.weight;
    for (int k = 0; k < 3; ++k) {
      s[k] += c.weight * c.mean[k];
      q[k] += c.weight * c.mean[k] * c.mean[k];
    }
  }
  box.error = 0;
  double widest = -1;
  for (int k = 0; k < 3; ++k) {
    const double e = w > 0 ? q[k] - s[k] * s[k] / w : 0;
    box.error += e;
    if (e > widest) {
      widest = e;
      box.axis = k;
    }
  }
  // A single cell cannot be split, yet rounding may leave it a tiny positive error. Zero keeps
  // BuildPalette from choosing it.
  if (box.cells.size() < 2) box.error = 0;
}

Colour MeanOf(const std::vector<uint32_t>& members, const std::vector<Cell>& cells) {
  double w = 0;
  double s[3] = {0, 0, 0};
  for (uint32_t i : members) {
    w += cells[i].weight;
    for (int k = 0; k < 3; ++k) s[k] += cells[i].weight * cells[i].mean[k];
  }
  Colour c{0, 0, 0};
  if (w <= 0) return c;
  for (int k = 0; k < 3; ++k) {
    // Adding 0.5 before the cast, which truncates, rounds to nearest: 12.6 becomes 13.1 and then
    // 13.
    c[static_cast<size_t>(k)] = static_cast<uint8_t>(std::clamp(s[k] / w + 0.5, 0.0, 255.0));
  }
  return c;
}

double Distance(const double a[3], const Colour& b) {
  double d = 0;
  for (int k = 0; k < 3; ++k) {
    const double e = a[k] - b[static_cast<size_t>(k)];
    d += e * e;
  }
  return d;
}

// Holds each value from 0 to 63 once, so the thresholds are spread evenly over every 8 x 8 block.
constexpr uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

}  // namespace

void AddToHistogram(ColourHistogram& histogram, const Image& image) {
  const size_t pixels = image.rgb.size() / 3;
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = image.rgb.data() + 3 * i;
    const size_t cell = CellOf(p);
    ++histogram.count[cell];
    for (size_t k = 0; k < 3; ++k) histogram.sum[cell][k] += p[k];
  }
}

std::vector<Colour> BuildPalette(const ColourHistogram& histogram, size_t maxColours) {
  std::vector<Cell> cells;
  for (size_t i = 0; i < histogram.count.size(); ++i) {
    const uint32_t n = histogram.count[i];
    if (n == 0) continue;
    Cell c{static_cast<double>(n), {}};
    for (size_t k = 0; k < 3; ++k) c.mean[k] = static_cast<double>(histogram.sum[i][k]) / n;
    cells.push_back(c);
  }
  // Even with nothing counted the palette gets one entry, since Quantize reads palette[0]
  // unconditionally.
  if (cells.empty()) return {Colour{0, 0, 0}};

  std::vector<Box> boxes(1);
  for (uint32_t i = 0; i < cells.size(); ++i) boxes[0].cells.push_back(i);
  Measure(boxes[0], cells);
  while (boxes.size() < maxColours) {
    size_t worst = 0;
    for (size_t b = 1; b < boxes.size(); ++b) {
      if (boxes[b].error > boxes[worst].error) worst = b;
    }
    // The largest error is zero, so no box has anything left to gain from a split, and the palette
    // stays shorter than maxColours.
    if (boxes[worst].error <= 0) break;
    Box& box = boxes[worst];
    const int axis = box.axis;
    // Cells of one mean are taken in cell order: the cut, and so the palette, must not depend
    // on how a standard library's sort orders equal elements.
    std::sort(box.cells.begin(), box.cells.end(), [&](uint32_t a, uint32_t b) {
      const double x = cells[a].mean[axis];
      const double y = cells[b].mean[axis];
      return x < y || (x == y && a < b);
    });
    double total = 0;
    for (uint32_t i : box.cells) total += cells[i].weight;
    double running = 0;
    // Finds the weighted median. The loop stops short of the last cell, so both halves keep at
    // least one: weights 1, 1, 8 never reach half of 10 before the end, and the cut stays at 2,
    // leaving the heavy cell alone in the upper box.
    size_t cut = 1;
    for (size_t j = 0; j + 1 < box.cells.size(); ++j) {
      running += cells[box.cells[j]].weight;
      cut = j + 1;
      if (running >= total / 2) break;
    }
    Box upper;
    upper.cells.assign(box.cells.begin() + static_cast<std::ptrdiff_t>(cut), box.cells.end());
    box.cells.resize(cut);
    Measure(box, cells);
    Measure(upper, cells);
    // Comes after the last use of box, because growing the vector may move its elements and leave
    // that reference dangling.
    boxes.push_back(std::move(upper));
  }

  std::vector<Colour> palette;
  palette.reserve(boxes.size());
  for (const Box& b : boxes) palette.push_back(MeanOf(b.cells, cells));

  // A few k-means rounds move each entry to the mean of the cells nearest to it, which the box
  // boundaries of the median cut do not guarantee.
  std::vector<std::vector<uint32_t>> members(palette.size());
  for (int round = 0; round < 4; ++round) {
    for (auto& m : members) m.clear();
    for (uint32_t i = 0; i < cells.size(); ++i) {
      size_t best = 0;
      double bestDistance = Distance(cells[i].mean, palette[0]);
      for (size_t p = 1; p < palette.size(); ++p) {
        const double d = Distance(cells[i].mean, palette[p]);
        // The strict comparison gives ties to the lowest index, which keeps the result repeatable.
        if (d < bestDistance) {
          bestDistance = d;
          best = p;
        }
      }
      members[best].push_back(i);
    }
    for (size_t p = 0; p < palette.size(); ++p) {
      // An entry that attracted no cells keeps its colour, as MeanOf would return black for an
      // empty list.
      if (!members[p].empty()) palette[p] = MeanOf(members[p], cells);
    }
  }
  return palette;
}

// Expects 1 to 256 entries: the index takes the low 8 bits of each exact value, and a larger one
// would run into the blue bits.
Quantizer MakeQuantizer(std::vector<Colour> palette) {
  Quantizer q;
  q.palette = std::move(palette);
  q.nearest.assign(1u << 18, -1);
  for (size_t i = q.palette.size(); i-- > 0;) {  // the first of equal entries sorts first
    const Colour& c = q.palette[i];
    q.exact.push_back(static_cast<uint32_t>(c[0]) << 24 | static_cast<uint32_t>(c[1]) << 16 |
                      static_cast<uint32_t>(c[2]) << 8 | static_cast<uint32_t>(i));
  }
  std::sort(q.exact.begin(), q.exact.end());
  return q;
}

void Quantize(Quantizer& q, const Image& image, int32_t amplitude, std::vector<uint8_t>& indices) {
  indices.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const uint8_t* p = image.At(x, y);
      uint8_t& index = indices[static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                               static_cast<size_t>(x)];
      const uint32_t colour = static_cast<uint32_t>(p[0]) << 24 |
                              static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8;
      // The low byte of colour is zero, so the search lands on the first entry of that colour, if
      // there is one. Colour (1, 2, 3) is 0x01020300 and finds 0x01020305 when entry 5 has it.
      const auto hit = std::lower_bound(q.exact.begin(), q.exact.end(), colour);
      if (hit != q.exact.end() && (*hit & ~0xffu) == colour) {
        index = static_cast<uint8_t>(*hit & 0xffu);
        continue;
      }
      // Threshold in (-amplitude/2, amplitude/2), the same offset on all three channels.
      const int32_t offset = ((2 * kBayer8[y & 7][x & 7] + 1) * amplitude) / 128 - amplitude / 2;
      int32_t c[3];
      for (int k = 0; k < 3; ++k) c[k] = std::clamp(p[k] + offset, 0, 255);
      const size_t key = (static_cast<size_t>(c[0] >> 2) << 12) |
                         (static_cast<size_t>(c[1] >> 2) << 6) | static_cast<size_t>(c[2] >> 2);
      int16_t& entry = q.nearest[key];
      // The search uses the middle of the 4-level cell, not the pixel itself, so the cached answer
      // does not depend on which pixel asked first. A channel of 130 falls in 128 to 131 and is
      // searched as 129.5.
      if (entry < 0) {
        const double centre[3] = {(c[0] >> 2) * 4 + 1.5, (c[1] >> 2) * 4 + 1.5,
                                  (c[2] >> 2) * 4 + 1.5};
        size_t best = 0;
        double bestDistance = Distance(centre, q.palette[0]);
        for (size_t i = 1; i < q.palette.size(); ++i) {
          const double d = Distance(centre, q.palette[i]);
          if (d < bestDistance) {
            bestDistance = d;
            best = i;
          }
        }
        entry = static_cast<int16_t>(best);
      }
      index = static_cast<uint8_t>(entry);
    }
  }
}

std::vector<GifFrame> GifSchedule(const std::vector<int32_t>& times, int32_t holdMs) {
  std::vector<GifFrame> frames;
  const auto start = [&](size_t i) { return (static_cast<int64_t>(times[i]) + 5) / 10; };
  std::vector<size_t> kept;
  for (size_t i = 0; i < times.size(); ++i) {
    // Compares rounded starts, not milliseconds. Times 0, 40, 80, 90 start at 0, 4, 8, 9; the last
    // is only 1 after the third, so it replaces it and the delays before the end become 4 and 5.
    if (kept.empty() || start(i) - start(kept.back()) >= 2) {
      kept.push_back(i);
    } else if (i + 1 == times.size()) {
      kept.back() = i;  // the end frame is never the one left out
    }
  }
  for (size_t j = 0; j < kept.size(); ++j) {
    int64_t delay = 0;
    if (j + 1 < kept.size()) {
      delay = start(kept[j + 1]) - start(kept[j]);
    } else {
      // No hold: the last frame stays as long as the one before it.
      const int64_t hold = holdMs > 0 || j == 0 ? (static_cast<int64_t>(holdMs) + 5) / 10
                                                : start(kept[j]) - start(kept[j - 1]);
      delay = std::max<int64_t>(2, hold);
    }
    // Caps the delay at the largest value 16 bits hold, so that a long one does not wrap round to
    // a short one.
    frames.push_back({kept[j], static_cast<uint16_t>(std::min<int64_t>(delay, 65535))});
  }
  return frames;
}

}  // namespace foldfx::tools
