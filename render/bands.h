// How a frame and the set-up copies are shared out among threads: how many bands, which rows each
// covers, and how many threads are worth starting for them. Kept together so the plug-in's loop
// and the work block's sizing agree.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/scene.h"

namespace foldfx {

// The most bands a frame is ever composed in.
inline constexpr int32_t kMaxBands = 64;

// How many bands a frame of this scene is composed in with `threads` threads (the calling one
// included): several a thread, taken as each thread comes free, so a thread the system holds up
// for a while delays the frame by a band, not by its share; 1 for frames too small to repay a
// hand-off to another thread. Between 1 and min(kMaxBands, H).
int32_t FrameBands(const Scene& scene, int32_t threads);

// How many bands the set-up copies of pictures of `bytes` bytes are made in with `threads`
// threads: 1 below a few MiB, where a hand-off costs more than it saves.
int32_t CopyBands(size_t bytes, int32_t threads);

// The threads, the calling one included, worth having for work in up to `bands` bands.
int32_t ThreadsFor(int32_t bands, int32_t threads);

// The rows [rowBegin, rowEnd) of band `band` of `bands`: an even split of `height` rows.
void BandRows(int32_t height, int32_t bands, int32_t band, int32_t& rowBegin, int32_t& rowEnd);

}  // namespace foldfx
