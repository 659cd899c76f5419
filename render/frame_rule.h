// What a frame is, for every surface that plays the fold (the plug-in's loop, the frame API, the
// tools, the web module): which elapsed times get a frame, the times a fixed-rate stream shows,
// each half clipped to the window, what the window shows outside the halves, and whether a
// transition draws anything at all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "params/transition.h"
#include "render/geometry.h"

namespace foldfx {

// ---- Frame times.

// What the plug-in's loop does with a reading of t ms into a play of d ms (d >= 1) when the
// frame at shown is the last it drew (-1: none): draw t when it is new and 0 <= t <= d, except
// t = d / 2, where the two phases meet and no frame is ever drawn; read the clock again only
// while t < d. A negative t (more than 2^31 ms gone) draws nothing and ends the play, so a
// duration of INT32_MAX whose exact reading was missed still ends.
struct LoopReading {
  bool draws;
  bool goesOn;
};
LoopReading ReadLoopClock(int32_t t, int32_t d, int32_t shown);

// What a player on its own clock does at `elapsed` ms with the frame at `shown` on screen (-1:
// none): the frame to compose (t = -1: none) and whether the play is over. Unlike the plug-in's
// loop, a player that passes d shows the frame at d before it ends. elapsed < 0 reads as 0.
struct FrameStep {
  int32_t t;
  bool ends;
};
FrameStep PlayerStep(int32_t d, int32_t elapsed, int32_t shown);

// The two lists of frame times at fps frames a second (slot k at round(k * 1000 / fps) ms):
// Drawn, the frames a player draws (every slot before d except d / 2, then d); ConstantRate, one
// frame per slot (a slot on d / 2 shows what a screen holds then, the frame at d / 2 - 1, or at d
// when d = 1), then d.
enum class TimeList : int32_t { Drawn = 0, ConstantRate = 1 };

// Writes at most capacity times of the list and returns how many it has, or -1 for d < 1, fps
// outside 1..1000, a negative capacity or null times with capacity > 0.
int64_t ListFrameTimes(TimeList list, int32_t d, int32_t fps, int32_t* times, int64_t capacity);

// ---- The window.

// The half clipped to a width x height window; empty (x0 >= x1 or y0 >= y1) when nothing of it
// lies inside.
inline HalfRect ClipToWindow(const HalfRect& r, int32_t width, int32_t height) {
  return {r.x0 > 0 ? r.x0 : 0, r.y0 > 0 ? r.y0 : 0, r.x1 < width ? r.x1 : width,
          r.y1 < height ? r.y1 : height};
}
inline bool IsEmpty(const HalfRect& r) { return r.x0 >= r.x1 || r.y0 >= r.y1; }

// The block of the window that both halves, clipped, cover together: the part every frame
// composed without trusting the back buffer rewrites in full. False when they cover nothing (or,
// never for halves of one rectangle, when together they are not one block).
bool RewrittenBlock(const HalfRegions& halves, int32_t width, int32_t height, HalfRect& block);

// Whether any frame of a transition with these parameters writes a pixel of the window, with the
// parameters' own wrapping 32-bit edges: false when every frame shows the new picture alone.
bool AnythingDraws(const TransitionParams& params, int32_t width, int32_t height);

// A picture as the window sees it: window row 0 and the signed step from one row to the next.
struct WindowRows {
  const uint8_t* row0;
  int32_t step;
};
struct WindowRowsOut {
  uint8_t* row0;
  int32_t step;
};

// Copies window rows [y0, y1) of `from` into `to`, rowBytes bytes a row (pixelBytes * width, or
// the stride to carry the padding along), leaving out the columns of block on its rows (none when
// block is null). Outside the block every frame shows the new picture, so this is the fill a
// frame's surroundings get; the block is what the first frame writes itself.
void CopyOutsideBlock(WindowRowsOut to, WindowRows from, size_t rowBytes, int32_t y0, int32_t y1,
                      const HalfRect* block, int32_t pixelBytes = 3);

// Copies only the block of `from` into `to`.
void CopyBlock(WindowRowsOut to, WindowRows from, const HalfRect& block, int32_t pixelBytes = 3);

}  // namespace foldfx
