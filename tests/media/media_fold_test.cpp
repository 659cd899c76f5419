// The media plug-ins' settings as the README describes them: side words, fractions, duration and
// position, each at the values that matter.
#include "media/common/media_fold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using foldfx::media::DurationOf;
using foldfx::media::ParamsOf;
using foldfx::media::Settings;
using foldfx::media::SideOfWord;
using foldfx::media::TimeOf;

// NaN compares false with every number, so a clamp built from plain comparisons can let it
// through; the tables below pin what each setting gives instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(MediaFoldTest, SideWordsReadAsTheParameterStringReadsThem) {
  // Matching is case-sensitive, and an unknown, empty or null word falls back to top.
  const struct {
    const char* word;
    int32_t side;
  } cases[] = {{"left", FOLDFX_LEFT},
               {"bottom", FOLDFX_BOTTOM},
               {"Left", FOLDFX_TOP},
               {"diagonal", FOLDFX_TOP},
               {"", FOLDFX_TOP},
               {nullptr, FOLDFX_TOP},
               // Only the word: a comma cannot smuggle a rectangle in.
               {"left,right,1,2", FOLDFX_LEFT}};
  for (const auto& c : cases) {
    EXPECT_EQ(SideOfWord(c.word), c.side) << (c.word != nullptr ? c.word : "null");
  }
}

// The time is position times duration, rounded to the nearest whole number and kept within 0 and
// the duration: a third of 1000 gives 333, 7.0 stops at 1000, and NaN counts as 0.
TEST(MediaFoldTest, PositionAndDurationRoundAndClamp) {
  const struct {
    double position;
    int32_t d;
    int32_t t;
  } times[] = {{0.25, 1000, 250},      {0.5, 3, 2},  // 1.5 rounds up
               {1.0 / 3.0, 1000, 333}, {7.0, 1000, 1000}, {-1.0, 1000, 0}, {kNaN, 1000, 0}};
  for (const auto& c : times) {
    EXPECT_EQ(TimeOf(c.position, c.d), c.t) << c.position << " of " << c.d;
  }
  // Durations round too, but never below 1, which zero, negative and NaN input also give. 1e12
  // must be limited before the conversion, since casting an out-of-range double to int32_t is
  // undefined.
  const struct {
    double ms;
    int32_t d;
  } durations[] = {{1000.0, 1000}, {1.5, 2},  {1.4, 1},         {0.0, 1},
                   {-5.0, 1},      {kNaN, 1}, {1e12, INT32_MAX}};
  for (const auto& c : durations) EXPECT_EQ(DurationOf(c.ms), c.d) << c.ms;
}

TEST(MediaFoldTest, RectangleFractionsAreClampedAndTheParameterStringWins) {
  const struct {
    const char* name;
    // In order: fold word, shade word, parameter string, then left, top, width and height as
    // fractions. Left and width scale with the frame's width, top and height with its height: 0.5
    // of 63 is 31.5, rounded to 32.
    Settings settings;
    int32_t width;
    int32_t height;
    FoldfxParams expected;
  } cases[] = {
      {"Fractions",
       {"right", "left", "", 0.5, 0.25, 0.5, 0.5, 1000, 0},
       63,
       48,
       {FOLDFX_RIGHT, FOLDFX_LEFT, 32, 12, 32, 24, 0}},
      // left = 2 starts at the right edge: wholly outside, the frame shows the second picture.
      {"Clamped",
       {"top", "top", "", 2.0, -1.0, 5.0, kNaN, 1000, 0},
       64,
       48,
       {FOLDFX_TOP, FOLDFX_TOP, 64, 0, 64, 0, 0}},
      {"ParameterString",
       {"top", "top", "bottom,left,8,4,40,30", 0, 0, 1, 1, 1000, 0},
       64,
       48,
       {FOLDFX_BOTTOM, FOLDFX_LEFT, 8, 4, 40, 30, 0}},
  };
  for (const auto& c : cases) {
    // The checks below print only values, so the trace tells which row failed.
    SCOPED_TRACE(c.name);
    const FoldfxParams p = ParamsOf(c.settings, c.width, c.height);
    EXPECT_EQ(p.fold, c.expected.fold);
    EXPECT_EQ(p.shade, c.expected.shade);
    EXPECT_EQ(p.left, c.expected.left);
    EXPECT_EQ(p.top, c.expected.top);
    EXPECT_EQ(p.width, c.expected.width);
    EXPECT_EQ(p.height, c.expected.height);
  }
}

}  // namespace
