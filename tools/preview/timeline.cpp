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

}  // namespace foldfx::tools
