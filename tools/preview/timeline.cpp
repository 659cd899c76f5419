#include "tools/preview/timeline.h"

#include <algorithm>

namespace foldfx::tools {

std::vector<int32_t> FrameTimes(int32_t durationMs, int32_t fps) {
  std::vector<int32_t> times;
  const int64_t d = durationMs;
  const int64_t h = d / 2;
  for (int64_t k = 0;; ++k) {
    // round(k * 1000 / fps), halves up, in integers.
    const int64_t t = (2 * k * 1000 + fps) / (2 * static_cast<int64_t>(fps));
    if (t >= d) break;
    if (t == h) continue;
    if (!times.empty() && times.back() == t) continue;
    times.push_back(static_cast<int32_t>(t));
  }
  times.push_back(durationMs);
  return times;
}

std::vector<GifFrame> GifSchedule(const std::vector<int32_t>& times, int32_t holdMs) {
  std::vector<GifFrame> frames;
  const auto start = [&](size_t i) { return (static_cast<int64_t>(times[i]) + 5) / 10; };
  std::vector<size_t> kept;
  for (size_t i = 0; i < times.size(); ++i) {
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
      delay = std::max<int64_t>(2, (static_cast<int64_t>(holdMs) + 5) / 10);
    }
    frames.push_back({kept[j], static_cast<uint16_t>(std::min<int64_t>(delay, 65535))});
  }
  return frames;
}

}  // namespace foldfx::tools
