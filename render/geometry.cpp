/*
 * Turns the parameters of a transition and a time t into the geometry of one frame. The rectangle
 * is cut at its centre line into a near and a far half, and a cosine carries an edge from the fold
 * side to the opposite side. PrepareFrame picks the phase and orders edge and hinge into a span;
 * LineMapOf needs that result to spread the lines of the source half over the span.
 */
#include "render/geometry.h"

#include <cmath>

namespace foldfx {

namespace {

// Read through a volatile so the arcsine runs at load, as the plug-in's start-up does it, rather
// than being folded into a literal by the compiler.
double ComputePi() {
  volatile double half = 0.5;
  return 6.0 * std::asin(half);
}

// Truncation toward zero; values beyond the 32-bit range (impossible for a rectangle inside a
// window) are clamped first, since converting them would be undefined.
int32_t TruncateToInt(double v) {
  // Negated so that a NaN also returns here and never reaches the cast.
  if (!(v > -2147483649.0)) return INT32_MIN;
  if (!(v < 2147483648.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

const double kPi = ComputePi();

HalfRegions BuildHalfRegions(const TransitionParams& p) {
  switch (p.foldSide) {
    case Side::Top:
      return {{p.left, p.top, p.right, p.centreY}, {p.left, p.centreY, p.right, p.bottom}};
    case Side::Right:
      return {{p.centreX, p.top, p.right, p.bottom}, {p.left, p.top, p.centreX, p.bottom}};
    case Side::Bottom:
      return {{p.left, p.centreY, p.right, p.bottom}, {p.left, p.top, p.right, p.centreY}};
    case Side::Left:
      return {{p.left, p.top, p.centreX, p.bottom}, {p.centreX, p.top, p.right, p.bottom}};
  }
  // Reached only by a value outside the four sides; both halves are then empty.
  return {{0, 0, 0, 0}, {0, 0, 0, 0}};
}

int32_t HingeLine(const TransitionParams& p) {
  return FoldsRows(p.foldSide) ? p.centreY : p.centreX;
}

// For a Top fold over rows 0 to 100 with d = 400, t = 100 gives c = 0.707 and 14.64, so edge 14; t
// = 300 gives 85.
int32_t MovingEdge(const TransitionParams& p, int32_t t, int32_t d) {
  const double theta = (static_cast<double>(t) * kPi) / static_cast<double>(d);
  const double c = std::cos(theta);
  // Widened before subtracting, since the difference of two 32-bit edges can overflow 32 bits.
  const double rows = static_cast<double>(p.bottom) - static_cast<double>(p.top);
  const double cols = static_cast<double>(p.right) - static_cast<double>(p.left);
  double edge = 0.0;
  switch (p.foldSide) {
    case Side::Top: edge = p.top - ((c - 1.0) * rows) * 0.5; break;
    case Side::Right: edge = p.left + ((c + 1.0) * cols) * 0.5; break;
    case Side::Bottom: edge = p.top + ((c + 1.0) * rows) * 0.5; break;
    case Side::Left: edge = p.left - ((c - 1.0) * cols) * 0.5; break;
  }
  return TruncateToInt(edge);
}

LineMap LineMapOf(const FrameGeometry& g, Side foldSide) {
  const HalfRect& r = g.sourceHalf;
  const bool rows = FoldsRows(foldSide);
  LineMap map{};
  map.s = g.spanStart;
  map.span = static_cast<int64_t>(g.spanEnd) - g.spanStart;
  map.origin = rows ? r.y0 : r.x0;
  // Zero or negative for an empty half, so callers must test the half before calling Map, which
  // divides by n.
  map.n = rows ? static_cast<int64_t>(r.y1) - r.y0 : static_cast<int64_t>(r.x1) - r.x0;
  return map;
}

FrameGeometry PrepareFrame(const TransitionParams& params, const HalfRegions& halves, int32_t t,
                           int32_t d, int32_t h, const uint8_t* oldPicture,
                           const uint8_t* newPicture) {
  FrameGeometry g{};
  if (t < h) {
    g.phase = Phase::Fold;
    g.source = oldPicture;
    g.sourceHalf = halves.nearHalf;
  } else {
    g.phase = Phase::Unfold;
    g.source = newPicture;
    g.sourceHalf = halves.farHalf;
  }
  g.edge = MovingEdge(params, t, d);
  const int32_t hinge = HingeLine(params);
  // The edge passes the hinge during a play, so the two are sorted to keep the span from going
  // negative: with hinge 50, edge 14 gives 14..50 and edge 85 gives 50..85.
  g.spanStart = g.edge < hinge ? g.edge : hinge;
  g.spanEnd = g.edge < hinge ? hinge : g.edge;
  return g;
}

}  // namespace foldfx
