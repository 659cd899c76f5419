// Which elapsed times the plug-in's frame loop draws, written once for every test host and fuzz
// target that predicts its presents: a new reading t gets a frame when 0 <= t <= d and t != d / 2
// (the two phases meet there); the loop ends after a reading of t >= d, or of a negative t (more
// than 2^31 ms gone), or once the host asks it to stop.
#pragma once

#include <cstdint>
#include <vector>

namespace foldfx::test {

// Whether a reading of t, new to the loop, gets a frame in a play of d milliseconds.
inline bool LoopDrawsAt(int32_t t, int32_t d) { return t >= 0 && t <= d && t != d / 2; }

// Whether the loop reads the clock again after a reading of t.
inline bool LoopGoesOnAfter(int32_t t, int32_t d) { return t >= 0 && t < d; }

// The times the loop draws, in order, for the elapsed times it reads (the start reading itself
// is t = 0 and must be listed when the loop reads it again as its first frame time). stopAfter > 0
// ends the play once that many frames were drawn, as a host's stop request does.
inline std::vector<int32_t> LoopDrawnTimes(const std::vector<int32_t>& readings, int32_t d,
                                           size_t stopAfter = 0) {
  std::vector<int32_t> drawn;
  if (d <= 0) return drawn;
  int32_t last = -1;
  for (const int32_t t : readings) {
    if (t != last && LoopDrawsAt(t, d)) {
      drawn.push_back(t);
      last = t;
      if (stopAfter > 0 && drawn.size() == stopAfter) break;
    }
    if (!LoopGoesOnAfter(t, d)) break;
  }
  return drawn;
}

}  // namespace foldfx::test
