// Brightness ramps of the two halves and of the flap.
#pragma once

#include <cstdint>

#include "params/transition.h"
#include "render/geometry.h"
#include "render/pixels.h"

namespace foldfx {

// Writes the far half (from the old picture), then the near half (from the new picture), each
// through the ramp of the mode and phase, clipped to the window. Needs d >= 1, 0 <= t <= d.
void FillHalves(ShadeMode mode, int32_t t, int32_t h, int32_t d, const HalfRegions& halves,
                const Pictures& pictures);

// The byte written for the averaged flap value v (0..255).
uint8_t FlapShade(ShadeMode mode, int32_t t, int32_t h, int32_t d, uint32_t v);

}  // namespace foldfx
