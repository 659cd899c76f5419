// Which frames a preview shows; how long each stays on screen in a GIF is in gif_frames.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pictures/gif_frames.h"  // GifSchedule, once declared here

namespace foldfx::tools {

// The elapsed times of the frames, by the plug-in's rule (FoldfxFrameTimes): t = round(k * 1000 /
// fps) for k = 0, 1, ... while t < d, leaving out t = d / 2, then always t = d. 1 <= fps <= 1000,
// d >= 1; anything else gives no times.
std::vector<int32_t> FrameTimes(int32_t durationMs, int32_t fps);

// The frames of a constant-rate stream (video, raw): slot k shows t = round(k * 1000 / fps) for
// every k with t < d, then one slot shows t = d. The plug-in never draws t = d / 2, so a slot that
// falls on it shows the frame the screen still holds then, the one drawn at d / 2 - 1 (at d = 1,
// where there is none, the one at d). Each slot lasts 1 / fps s (FoldfxConstantRateTimes). Same
// arguments as FrameTimes.
std::vector<int32_t> ConstantRateTimes(int32_t durationMs, int32_t fps);

}  // namespace foldfx::tools
