#include "tools/preview/timeline.h"

#include <algorithm>

#include "foldfx/frame.h"

namespace foldfx::tools {

namespace {

// round(k * 1000 / fps), halves up, in integers.
int64_t SlotTime(int64_t k, int32_t fps) {
  return (2 * k * 1000 + fps) / (2 * static_cast<int64_t>(fps));
}

}  // namespace

std::vector<int32_t> FrameTimes(int32_t durationMs, int32_t fps) {
  const int64_t count = FoldfxFrameTimes(durationMs, fps, nullptr, 0);
  if (count < 0) return {};
  std::vector<int32_t> times(static_cast<size_t>(count));
  FoldfxFrameTimes(durationMs, fps, times.data(), count);
  return times;
}

std::vector<int32_t> ConstantRateTimes(int32_t durationMs, int32_t fps) {
  std::vector<int32_t> times;
  const int64_t d = durationMs;
  const int64_t h = d / 2;
  for (int64_t k = 0;; ++k) {
    const int64_t t = SlotTime(k, fps);
    if (t >= d) break;
    times.push_back(static_cast<int32_t>(t != h ? t : h > 0 ? h - 1 : d));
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
      // No hold: the last frame stays as long as the one before it.
      const int64_t hold = holdMs > 0 || j == 0 ? (static_cast<int64_t>(holdMs) + 5) / 10
                                                : start(kept[j]) - start(kept[j - 1]);
      delay = std::max<int64_t>(2, hold);
    }
    frames.push_back({kept[j], static_cast<uint16_t>(std::min<int64_t>(delay, 65535))});
  }
  return frames;
}

}  // namespace foldfx::tools
