// Transition parameters for tests, read through the parameter string as a host passes it.
#pragma once

#include <cstdint>
#include <string>

#include "params/transition.h"

namespace foldfx::test {

// A shade side that gives the mode with the given fold side.
inline Side ShadeSideFor(Side fold, ShadeMode mode) {
  const auto f = static_cast<int32_t>(fold);
  switch (mode) {
    case ShadeMode::SameSide: return fold;
    case ShadeMode::OppositeSide: return static_cast<Side>((f + 2) % 4);
    case ShadeMode::AdjacentSide: return static_cast<Side>((f + 1) % 4);
  }
  return fold;
}

// Reads "fold,shade,left,top,width,height" with a cursor of its own, as the plug-in does.
inline TransitionParams MakeParams(Side fold, Side shade, int32_t left, int32_t top, int32_t width,
                                   int32_t height) {
  const std::string text = std::string(SideName(fold)) + "," + SideName(shade) + "," +
                           std::to_string(left) + "," + std::to_string(top) + "," +
                           std::to_string(width) + "," + std::to_string(height);
  ParamCursor cursor{};
  TransitionParams params{};
  ReadTransitionParams(cursor, text.c_str(), params);
  return params;
}

inline TransitionParams MakeParams(Side fold, ShadeMode mode, int32_t left, int32_t top,
                                   int32_t width, int32_t height) {
  return MakeParams(fold, ShadeSideFor(fold, mode), left, top, width, height);
}

}  // namespace foldfx::test
