// Fold geometry: the two halves of the rectangle, the eased moving edge, and the destination span
// of each frame.
#pragma once

#include <cstdint>

#include "params/transition.h"

namespace foldfx {

// Half-open: x0 <= x < x1, y0 <= y < y1, window coordinates. Empty when x0 >= x1 or y0 >= y1.
struct HalfRect {
  int32_t x0;
  int32_t y0;
  int32_t x1;
  int32_t y1;
};

struct HalfRegions {
  HalfRect nearHalf;  // on the fold side; uncovered in the fold phase, shows the new picture
  HalfRect farHalf;   // the other half; shows the old picture until the new one unfolds over it
};

enum class Phase : int32_t { Fold = 0, Unfold = 1 };

struct FrameGeometry {
  Phase phase;
  const uint8_t* source;  // old picture in the fold phase, new picture in the unfold phase
  HalfRect sourceHalf;    // near half in the fold phase, far half in the unfold phase
  int32_t edge;           // moving edge: a row for Top/Bottom folds, a column for Right/Left
  int32_t spanStart;      // min(edge, hinge)
  int32_t spanEnd;        // max(edge, hinge); the flap covers spanStart <= line < spanEnd
};

// 6 * asin(0.5), computed when the library loads.
extern const double kPi;

HalfRegions BuildHalfRegions(const TransitionParams& params);

// The hinge line: centreY for Top/Bottom folds, centreX for Right/Left.
int32_t HingeLine(const TransitionParams& params);

// True for Top and Bottom folds, whose lines are rows.
inline bool FoldsRows(Side side) { return side == Side::Top || side == Side::Bottom; }

// The cosine-eased edge for 0 <= t <= d, d >= 1, truncated toward zero. A value beyond the
// 32-bit range (only for rectangles far outside any window) is clamped to it.
int32_t MovingEdge(const TransitionParams& params, int32_t t, int32_t d);

// The line map of a frame: source line `line` (a window coordinate inside the source half) lands
// on destination line s + (span * (line - origin)) / n, with s = spanStart, span = spanEnd -
// spanStart, origin the half's first line and n its number of lines. The product is formed in 64
// bits: for rectangles far larger than any window the 32-bit product would overflow; wherever it
// fits, the value is the same.
struct LineMap {
  int64_t s;
  int64_t span;    // >= 0
  int64_t n;       // source lines; the map is used only when n >= 1
  int64_t origin;  // window coordinate of the half's first line
  int64_t Map(int32_t line) const { return s + (span * (line - origin)) / n; }
};

LineMap LineMapOf(const FrameGeometry& geometry, Side foldSide);

FrameGeometry PrepareFrame(const TransitionParams& params, const HalfRegions& halves, int32_t t,
                           int32_t d, int32_t h, const uint8_t* oldPicture,
                           const uint8_t* newPicture);

}  // namespace foldfx
