// Which elapsed times the plug-in's frame loop draws, written once for every test host and fuzz
// target that predicts its presents: a new reading t gets a frame when 0 <= t <= d and t != d / 2
// (the two phases meet there); the loop ends after a reading of t >= d, or of a negative t (more
// than 2^31 ms gone), or once the host asks it to stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace foldfx::test {

// Whether a reading of t, new to the loop, gets a frame in a play of d milliseconds.
inline bool LoopDrawsAt(int32_t t, int32_t d) { return t >= 0 && t <= d && t != d / 2; }

// Whether the loop reads the clock again after a reading of t.
inline bool LoopGoesOnAfter(int32_t t, int32_t d) { return t >= 0 && t < d; }

struct LoopPlay {
  std::vector<int32_t> drawn;  // the times drawn, in order
  size_t readingsTaken;        // how many of the readings the loop took before it ended
};

// What the loop does with these elapsed times, read in order after its start reading (so t = 0
// is listed only when the loop reads it again as a frame time). stopAfter > 0 ends the play once
// that many frames were drawn, as a host's stop request does.
inline LoopPlay PlayLoop(const std::vector<int32_t>& readings, int32_t d, size_t stopAfter = 0) {
  LoopPlay play{{}, 0};
  if (d <= 0) return play;
  int32_t last = -1;
  for (const int32_t t : readings) {
    ++play.readingsTaken;
    if (t != last && LoopDrawsAt(t, d)) {
      play.drawn.push_back(t);
      last = t;
      if (stopAfter > 0 && play.drawn.size() == stopAfter) break;
    }
    if (!LoopGoesOnAfter(t, d)) break;
  }
  return play;
}

}  // namespace foldfx::test
