// What the plug-in's frame loop draws for a run of clock readings, for the test hosts and fuzz
// targets that predict its presents. The rule itself is the renderer's (render/frame_rule.h);
// this only walks it over a list of readings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/frame_rule.h"

namespace foldfx::test {

// Whether a reading of t, new to the loop, gets a frame in a play of d milliseconds.
inline bool LoopDrawsAt(int32_t t, int32_t d) { return ReadLoopClock(t, d, -1).draws; }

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
    const LoopReading reading = ReadLoopClock(t, d, last);
    if (reading.draws) {
      play.drawn.push_back(t);
      last = t;
      if (stopAfter > 0 && play.drawn.size() == stopAfter) break;
    }
    if (!reading.goesOn) break;
  }
  return play;
}

}  // namespace foldfx::test
