/*
 * Decides which millisecond of a transition of length d gets a frame, for a live clock and for a
 * precomputed list, and which pixels of the window a frame rewrites. Both timing paths share one
 * test that skips the midpoint d / 2 and accepts the end d. RewrittenBlock reduces the two halves
 * to one clipped rectangle, the form in which the copy functions take the area to leave out or to
 * copy.
 */
#include "render/frame_rule.h"

#include <cstring>
#include <initializer_list>

namespace foldfx {

namespace {

// At d = 1 the midpoint is 0, so t = 1 is the one time drawn.
bool DrawnAt(int32_t t, int32_t d) { return t >= 0 && t <= d && t != d / 2; }

}  // namespace

LoopReading ReadLoopClock(int32_t t, int32_t d, int32_t shown) {
  return {t != shown && DrawnAt(t, d), t >= 0 && t < d};
}

FrameStep PlayerStep(int32_t d, int32_t elapsed, int32_t shown) {
  if (d < 1) return {-1, true};
  const int32_t t = elapsed > 0 ? elapsed : 0;
  // The end is returned however late the call comes: with d = 300, elapsed = 340 gives 300, then
  // -1 once shown is 300.
  if (t >= d) return {shown != d ? d : -1, true};
  return {ReadLoopClock(t, d, shown).draws ? t : -1, false};
}

namespace {

// round(k * 1000 / fps), halves up, in integers.
int64_t SlotTime(int64_t k, int32_t fps) {
  // At 60 fps, k = 1 gives 2060 / 120 = 17. Up to 1000 fps the slots lie at least 1 ms apart, so
  // no two k round to the same time.
  return (2 * k * 1000 + fps) / (2 * static_cast<int64_t>(fps));
}

}  // namespace

int64_t ListFrameTimes(TimeList list, int32_t d, int32_t fps, int32_t* times, int64_t capacity) {
  if (d < 1 || fps < 1 || fps > 1000 || capacity < 0) return -1;
  if (times == nullptr && capacity > 0) return -1;
  int64_t count = 0;
  const auto emit = [&](int64_t t) {
    // Counting goes on past capacity, so null times with capacity 0 returns the size needed.
    if (count < capacity) times[count] = static_cast<int32_t>(t);
    ++count;
  };
  // What a screen still holds at d / 2: the frame of the millisecond before, or at d = 1, where
  // there is none, the last one.
  const int32_t h = d / 2;
  const int32_t held = h > 0 ? h - 1 : d;
  for (int64_t k = 0;; ++k) {
    const int64_t slot = SlotTime(k, fps);
    if (slot >= d) break;
    const auto t = static_cast<int32_t>(slot);
    if (DrawnAt(t, d)) {
      emit(t);
    } else if (list == TimeList::ConstantRate) {
      // With d = 100 at 20 fps the slots are 0 and 50; 50 becomes 49 here, which keeps the slot
      // count.
      emit(held);
    }
  }
  emit(d);
  return count;
}

bool RewrittenBlock(const HalfRegions& halves, int32_t width, int32_t height, HalfRect& block) {
  bool any = false;
  int64_t area = 0;
  for (const HalfRect& half : {halves.nearHalf, halves.farHalf}) {
    const HalfRect r = ClipToWindow(half, width, height);
    if (IsEmpty(r)) continue;
    area += static_cast<int64_t>(r.x1 - r.x0) * (r.y1 - r.y0);
    if (!any) {
      block = r;
      any = true;
      continue;
    }
    block.x0 = r.x0 < block.x0 ? r.x0 : block.x0;
    block.y0 = r.y0 < block.y0 ? r.y0 : block.y0;
    block.x1 = r.x1 > block.x1 ? r.x1 : block.x1;
    block.y1 = r.y1 > block.y1 ? r.y1 : block.y1;
  }
  // Equal areas mean the halves fill their bounding box, provided they do not overlap; block is
  // meaningful only on true.
  return any && area == static_cast<int64_t>(block.x1 - block.x0) * (block.y1 - block.y0);
}

bool AnythingDraws(const TransitionParams& params, int32_t width, int32_t height) {
  const HalfRegions halves = BuildHalfRegions(params);
  return !IsEmpty(ClipToWindow(halves.nearHalf, width, height)) ||
         !IsEmpty(ClipToWindow(halves.farHalf, width, height));
}

void CopyOutsideBlock(WindowRowsOut to, WindowRows from, size_t rowBytes, int32_t y0, int32_t y1,
                      const HalfRect* block, int32_t pixelBytes) {
  const auto pixel = static_cast<size_t>(pixelBytes);
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* dst = to.row0 + static_cast<ptrdiff_t>(y) * to.step;
    const uint8_t* src = from.row0 + static_cast<ptrdiff_t>(y) * from.step;
    if (block == nullptr || y < block->y0 || y >= block->y1) {
      std::memcpy(dst, src, rowBytes);
      continue;
    }
    const size_t left = pixel * static_cast<size_t>(block->x0);
    const size_t right = pixel * static_cast<size_t>(block->x1);
    std::memcpy(dst, src, left);
    // Needs block->x1 within the row, as clipping ensures: the unsigned difference would wrap
    // otherwise.
    std::memcpy(dst + right, src + right, rowBytes - right);
  }
}

void CopyBlock(WindowRowsOut to, WindowRows from, const HalfRect& block, int32_t pixelBytes) {
  const auto pixel = static_cast<size_t>(pixelBytes);
  const size_t left = pixel * static_cast<size_t>(block.x0);
  const size_t bytes = pixel * static_cast<size_t>(block.x1 - block.x0);
  for (int32_t y = block.y0; y < block.y1; ++y) {
    std::memcpy(to.row0 + static_cast<ptrdiff_t>(y) * to.step + left,
                from.row0 + static_cast<ptrdiff_t>(y) * from.step + left, bytes);
  }
}

}  // namespace foldfx
