// Which frames a preview shows and, for a GIF, how long each stays on screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace foldfx::tools {

// The elapsed times of the frames, by the plug-in's rule (FoldfxFrameTimes): t = round(k * 1000 /
// fps) for k = 0, 1, ... while t < d, leaving out t = d / 2, then always t = d. 1 <= fps <= 1000,
// d >= 1; anything else gives no times.
std::vector<int32_t> FrameTimes(int32_t durationMs, int32_t fps);

// The frames of a constant-rate stream (video, raw): slot k shows t = round(k * 1000 / fps) for
// every k with t < d, then one slot shows t = d. The plug-in never draws t = d / 2, so a slot that
// falls on it shows the frame the screen still holds then, the one drawn at d / 2 - 1 (at d = 1,
// where there is none, the one at d). Each slot lasts 1 / fps s. fps >= 1, d >= 1.
std::vector<int32_t> ConstantRateTimes(int32_t durationMs, int32_t fps);

struct GifFrame {
  size_t frame;    // index into the frame times
  uint16_t delay;  // hundredths of a second before the next frame
};

// GIF delays are whole hundredths, and viewers stretch any delay under 2 to about 10. Each frame
// is shown from round(t / 10) until the next frame's round(t / 10), so the delays of all frames
// but the last add up to round(d / 10) and never drift. A frame that would be shown for less than
// 2 hundredths is left out (the one before it stays up instead); only the frame just before
// t = d can be, and only when the gap to d is under 20 ms. The last frame stays holdMs, rounded
// to hundredths, at least 2; with holdMs = 0 (no hold) as long as the frame before it.
std::vector<GifFrame> GifSchedule(const std::vector<int32_t>& times, int32_t holdMs);

}  // namespace foldfx::tools
