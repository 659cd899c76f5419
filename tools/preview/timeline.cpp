/*
 * Lists a fold's frame times by asking the frame API, so both lists follow its rules.
 */
#include "tools/preview/timeline.h"

#include <algorithm>

#include "foldfx/frame.h"

namespace foldfx::tools {

namespace {

using TimeQuery = int64_t (*)(int32_t, int32_t, int32_t*, int64_t);

std::vector<int32_t> ListTimes(TimeQuery query, int32_t durationMs, int32_t fps) {
  // The first call, with no buffer, asks only for the count, which sizes the list the second call
  // fills. A negative count gives an empty list.
  const int64_t count = query(durationMs, fps, nullptr, 0);
  if (count < 0) return {};
  std::vector<int32_t> times(static_cast<size_t>(count));
  query(durationMs, fps, times.data(), count);
  return times;
}

}  // namespace

std::vector<int32_t> FrameTimes(int32_t durationMs, int32_t fps) {
  return ListTimes(FoldfxFrameTimes, durationMs, fps);
}

std::vector<int32_t> ConstantRateTimes(int32_t durationMs, int32_t fps) {
  return ListTimes(FoldfxConstantRateTimes, durationMs, fps);
}

}  // namespace foldfx::tools
