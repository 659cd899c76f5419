// What a transition's frames depend on besides their elapsed time, and what the back buffer
// holds when a frame is planned: the two things every stage of the renderer is handed.
#pragma once

#include <cstdint>

#include "params/transition.h"
#include "render/geometry.h"
#include "render/pixels.h"

namespace foldfx {

// Everything a frame depends on besides its elapsed time; fixed for a whole transition.
struct Scene {
  TransitionParams params;
  HalfRegions halves;
  ShadeMode mode;
  int32_t duration;  // d, milliseconds
  Pictures pictures;
};

Scene MakeScene(const TransitionParams& params, int32_t duration, const Pictures& pictures);

// What the back buffer holds when a frame is planned, so the plan can leave alone what stays.
enum class BackHolds : int32_t {
  Unknown = 0,     // anything: the frame rewrites every line it draws
  NewPicture = 1,  // the new picture everywhere (right after the set-up copies)
  Frame = 2,       // the frame of this scene at t, the last one composed
};

struct BackContent {
  BackHolds holds;
  int32_t t;  // Frame: the elapsed time of the frame held; 0 otherwise
};

inline constexpr BackContent kBackUnknown{BackHolds::Unknown, 0};
inline constexpr BackContent kBackNewPicture{BackHolds::NewPicture, 0};
inline constexpr BackContent BackHoldsFrame(int32_t t) { return {BackHolds::Frame, t}; }

}  // namespace foldfx
