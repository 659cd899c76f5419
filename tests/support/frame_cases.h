// One table of what a frame is, written out by hand, that every surface playing the fold is held
// to: the plug-in's loop on a scripted clock (tests/plugin), the frame API's time queries
// (tests/api), the preview's timeline (tests/tools) and the web module's player (tests/web,
// handed over by foldfx-frame-reference). The surfaces must each match the table, so a second
// copy of the rule that drifts shows in the surface that has it.
#pragma once

#include <cstdint>
#include <vector>

namespace foldfx::test {

// A run of clock readings, as elapsed ms after the start, and the frames drawn for them.
struct ClockCase {
  const char* name;
  int32_t d;
  std::vector<int32_t> elapsed;
  // The plug-in's loop: each new reading in [0, d] but d / 2 draws; a reading of d or more ends
  // the play, and no frame for d is made up after a jump past it.
  std::vector<int32_t> loopDrawn;
  // A player on its own clock (FoldfxFrameNow): the same, but passing d shows the frame at d.
  std::vector<int32_t> playerDrawn;
};

inline const std::vector<ClockCase>& ClockCases() {
  static const std::vector<ClockCase> cases = {
      // d / 2 = 0: the reading of 0 is the half time, so only t = 1 is drawn, in the unfold phase.
      {"OneMillisecond", 1, {0, 1}, {1}, {1}},
      // d / 2 = 1: t = 0 folds, t = 1 is skipped, t = 2 unfolds.
      {"TwoMilliseconds", 2, {0, 1, 2}, {0, 2}, {0, 2}},
      {"HalfTimeSkipped", 10, {3, 5, 7, 10}, {3, 7, 10}, {3, 7, 10}},
      {"HalfTimeOddDuration", 11, {5, 6, 11}, {6, 11}, {6, 11}},
      {"ClockStands", 10, {2, 2, 2, 4, 4, 10}, {2, 4, 10}, {2, 4, 10}},
      {"OnTheHalfForAWhile", 100, {0, 50, 50, 51, 300}, {0, 51}, {0, 51, 100}},
      {"EveryMillisecondNearTheHalf",
       100,
       {0, 0, 1, 49, 50, 50, 51, 99, 100},
       {0, 1, 49, 51, 99, 100},
       {0, 1, 49, 51, 99, 100}},
      {"JumpPastEnd", 10, {3, 8, 12}, {3, 8}, {3, 8, 10}},
      {"FirstReadingPastEnd", 10, {11}, {}, {10}},
  };
  return cases;
}

// The frame times at fps frames a second: what a player draws (FoldfxFrameTimes) and what a
// constant-rate stream shows in each slot (FoldfxConstantRateTimes).
struct RateCase {
  int32_t d;
  int32_t fps;
  std::vector<int32_t> drawn;
  std::vector<int32_t> constantRate;
};

inline const std::vector<RateCase>& RateCases() {
  static const std::vector<RateCase> cases = {
      // 1000 / 30 = 33.33: rounded to the nearest, halves up (k = 3 gives 100 exactly).
      {100, 30, {0, 33, 67, 100}, {0, 33, 67, 100}},
      // d / 2 = 50 falls on a slot: no frame is drawn there; a stream shows the one at 49.
      {100, 20, {0, 100}, {0, 49, 100}},
      {101, 20, {0, 100, 101}, {0, 49, 100, 101}},
      // Rounding halves up: 1000 / 16 = 62.5 -> 63, 187.5 -> 188.
      {200, 16, {0, 63, 125, 188, 200}, {0, 63, 125, 188, 200}},
      {240, 25, {0, 40, 80, 160, 200, 240}, {0, 40, 80, 119, 160, 200, 240}},
      // d = 1: d / 2 = 0 is the only slot before d; a stream shows the end frame there too.
      {1, 60, {1}, {1, 1}},
      {2, 1000, {0, 2}, {0, 0, 2}},
      {5, 1000, {0, 1, 3, 4, 5}, {0, 1, 1, 3, 4, 5}},
      // A slot past d is never made up: the end frame is d itself.
      {7, 1, {0, 7}, {0, 7}},
      {1000, 7, {0, 143, 286, 429, 571, 714, 857, 1000}, {0, 143, 286, 429, 571, 714, 857, 1000}},
  };
  return cases;
}

}  // namespace foldfx::test
