// Hostile calls of the plug-in: rectangles outside or across the window, extents that are zero,
// negative or near INT32_MAX, sums that wrap, over-long and missing words, windows that are empty
// or too large for 32-bit sizes, durations at the ends of the range, and clocks that run backwards
// or past 2^31 ms. Every call must return, read no clock beyond its script, leave every byte
// outside the buffers alone, release what it obtained, and present only the reference path's
// frame for each elapsed time it draws. A second part repeats short calls many times in one
// process, so a leak shows in the balance of blocks and, under the sanitizers, at exit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "fenced_platform.h"
#include "foldfx/foldfx_linux.h"
#include "plugin/effect_loop.h"
#include "plugin/frame_reference.h"
#include "render/pixels.h"
#include "support/guarded_buffer.h"
#include "support/scripted_platform.h"

namespace foldfx {
namespace {

using test::GuardedBuffer;
using test::ScriptCall;
using test::ScriptedPlatform;

constexpr int32_t kIntMax = 2147483647;
constexpr int32_t kIntMin = -2147483647 - 1;
constexpr int32_t kW = 16;
constexpr int32_t kH = 10;
// Pictures handed in with a window size no call may draw: far too small for the size reported,
// so any access shows as a guard hit or a sanitizer report.
constexpr size_t kTinyPicture = 48;

struct HostileCase {
  const char* name;
  std::optional<std::string> params;  // nullopt: a null string
  int32_t width = kW;                 // as ZelkGetWindowSize reports it
  int32_t height = kH;
  int32_t duration = 20;
  uint32_t start = 1000;                           // the start reading
  std::vector<uint32_t> elapsed = {0, 5, 11, 20};  // later readings minus start, modulo 2^32
  std::vector<int32_t> drawn = {0, 5, 11, 20};     // elapsed times presented, in order
  bool drawable = true;  // false: the window cannot be drawn and the call must not touch anything
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// A window size that no call may draw: nothing presented, nothing read from the clock beyond the
// script, pictures untouched.
HostileCase Undrawable(const char* name, int32_t width, int32_t height) {
  HostileCase c{name, std::string("top,bottom,0,0,16,10")};
  c.width = width;
  c.height = height;
  c.drawn = {};
  c.drawable = false;
  return c;
}

HostileCase Params(const char* name, std::optional<std::string> params) {
  HostileCase c{name, std::move(params)};
  return c;
}

HostileCase Duration(const char* name, int32_t d, std::vector<uint32_t> elapsed,
                     std::vector<int32_t> drawn) {
  HostileCase c{name, std::string("right,left,1,1,14,8")};
  c.duration = d;
  c.elapsed = std::move(elapsed);
  c.drawn = std::move(drawn);
  return c;
}

std::vector<HostileCase> Cases() {
  std::vector<HostileCase> cases = {
      // Rectangles entirely or partly outside the window.
      Params("RectRightOfWindow", "top,bottom,20,0,10,10"),
      Params("RectBelowWindow", "bottom,top,0,30,16,10"),
      Params("RectAboveAndLeft", "left,right,-40,-30,20,20"),
      Params("RectAcrossLeftEdge", "right,left,-5,2,12,6"),
      Params("RectAcrossBottomEdge", "bottom,right,3,6,10,20"),
      Params("RectCoversWindowAndMore", "top,left,-100,-100,300,300"),
      // Zero, negative and near-INT32_MAX extents.
      Params("ZeroWidth", "top,bottom,2,2,0,5"),
      Params("ZeroHeight", "left,right,2,2,5,0"),
      Params("NegativeExtents", "top,top,10,8,-6,-4"),
      Params("NegativeOne", "right,bottom,5,5,-1,-1"),
      Params("ExtentsNearIntMax", "bottom,left,0,0,2147483647,2147483647"),
      Params("WidthNearIntMax", "left,top,1,1,2147483646,3"),
      Params("HeightIntMaxFoldingRows", "top,right,2,3,5,2147483647"),
      // Sums that wrap: right = left + width and the centres leave the 32-bit range.
      Params("LeftIntMaxWidthOne", "top,top,2147483647,0,1,10"),
      Params("LeftIntMaxWidthOneColumns", "right,right,2147483647,0,1,10"),
      Params("TopIntMaxHeightOne", "left,bottom,0,2147483647,16,1"),
      Params("MinimumCornerMinusOne", "bottom,top,-2147483648,-2147483648,-1,-1"),
      Params("MinimumLeftMaximumWidth", "left,left,-2147483648,0,2147483647,10"),
      Params("BothEndsOfRange", "right,top,-2147483648,2147483647,2147483647,-2147483648"),
      // Side words of 31, 32 and 1000 bytes: none is a keyword, the rectangle still reads.
      Params("Word31", Repeat('a', 31) + ",left,1,1,14,8"),
      Params("Word32", Repeat('b', 32) + ",left,1,1,14,8"),
      Params("Word1000", Repeat('c', 1000) + "," + Repeat('d', 1000) + ",1,1,14,8"),
      Params("OnlyCommas", ",,,,,,,,,,,,,,,,"),
      Params("NullString", std::nullopt),
      Params("EmptyString", ""),
      Params("DigitsForWords", "4294967338,--1,99999999999,-0,+7, 7"),
      // Window sizes: empty, one pixel, and sizes whose grid or picture would not fit 32-bit
      // byte sizes or whose side passes 2^24, with pictures far smaller than the size reported.
      Undrawable("WindowZeroByN", 0, 10),
      Undrawable("WindowNByZero", 10, 0),
      Undrawable("WindowZeroByZero", 0, 0),
      Undrawable("WindowNegativeWidth", -1, 10),
      Undrawable("WindowNegativeHeight", 10, kIntMin),
      Undrawable("WindowSidePast2To24", (1 << 24) + 1, 1),
      Undrawable("WindowHeightPast2To24", 1, (1 << 24) + 1),
      Undrawable("WindowGridPast2To31", 11586, 11586),
      Undrawable("WindowPicturePast2To31", 46341, 46341),
      Undrawable("WindowWideAndTall", 65536, 32768),
      Undrawable("WindowIntMax", kIntMax, kIntMax),
      Undrawable("WindowIntMin", kIntMin, kIntMin),
      // Durations at the ends of the range. None of d <= 0 draws; the back buffer ends as the
      // new picture.
      Duration("DurationIntMin", kIntMin, {}, {}),
      Duration("DurationMinusOne", -1, {}, {}),
      Duration("DurationZero", 0, {}, {}),
      Duration("DurationOne", 1, {0, 1}, {1}),
      Duration("DurationIntMaxReachesEnd", kIntMax, {0, 1073741823, 1073741824, 0x7FFFFFFFu},
               {0, 1073741824, kIntMax}),
      // The clock runs backwards: inside the play a new elapsed time draws again; before the
      // start reading the elapsed time is negative and ends the play.
      Duration("ClockBackWithinPlay", 20, {6, 2, 6, 2, 20}, {6, 2, 6, 2, 20}),
      Duration("ClockBackBeforeStart", 20, {5, 3, 0xFFFFFFF6u, 12}, {5, 3}),
      // Elapsed time past 2^31 ms reads negative. With d = INT32_MAX no reading can exceed d, so
      // without the test for t < 0 a missed reading of exactly d would never end the loop.
      Duration("ElapsedPast2To31", kIntMax, {1, 1000, 0x80000000u, 5}, {1, 1000}),
      Duration("ElapsedPast2To31AfterNearEnd", kIntMax, {0x7FFFFFFEu, 0x80000001u}, {0x7FFFFFFE}),
      Duration("ElapsedPast2To31NearMaxDuration", kIntMax - 1, {3, 0x80000003u}, {3}),
      Duration("ElapsedNegativeFirst", kIntMax, {0xFFFFFFFFu}, {}),
  };
  // One pixel, and a clock that wraps at 2^32 between the start and the readings.
  HostileCase one = Params("WindowOneByOne", "top,bottom,0,0,1,1");
  one.width = 1;
  one.height = 1;
  cases.push_back(one);
  HostileCase wraps = Duration("ClockWrapsAt2To32", 20, {3, 10, 20}, {3, 20});
  wraps.start = 0xFFFFFFF0u;
  cases.push_back(wraps);
  return cases;
}

class HostileCallTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileCallTest, StaysInBoundsAndDrawsReferenceFrames) {
  const HostileCase& c = GetParam();
  const size_t bytes =
      c.drawable ? static_cast<size_t>(PictureBytes(c.width, c.height)) : kTinyPicture;
  GuardedBuffer back(bytes);
  GuardedBuffer fresh(bytes);
  back.FillRandom(21);
  fresh.FillRandom(22);
  const std::vector<uint8_t> backOnEntry = back.Copy();
  const std::vector<uint8_t> freshOnEntry = fresh.Copy();
  // The text lives in a block of exactly its size, so a read past its NUL shows under ASan.
  std::vector<char> text;
  if (c.params) text.assign(c.params->c_str(), c.params->c_str() + c.params->size() + 1);
  const char* params = c.params ? text.data() : nullptr;

  ScriptedPlatform p;
  p.windowWidth = c.width;
  p.windowHeight = c.height;
  p.clock.push_back(c.start);
  for (uint32_t e : c.elapsed) p.clock.push_back(c.start + e);
  FoldfxSurface source{back.data(), c.width, c.height, c.drawable ? RowStride(c.width) : 0};
  int32_t window = 0;
  HostServices services{};
  test::FencedPlatform fenced;
  RunEffect(fenced.Wrap(p.Ops()), services,
            {&window, &source, back.data(), fresh.data(), params, c.duration});

  EXPECT_FALSE(p.overran) << "the loop read the clock past the end of the script";
  EXPECT_TRUE(fenced.Clean()) << fenced.brokenFences << " blocks written past an end, "
                              << fenced.live.size() << " not released";
  EXPECT_TRUE(back.GuardsIntact());
  EXPECT_TRUE(fresh.GuardsIntact());
  EXPECT_EQ(fresh.Copy(), freshOnEntry);
  EXPECT_TRUE(p.AllReleased());
  EXPECT_EQ(p.Count(ScriptCall::Obtain), p.Count(ScriptCall::Release));
  EXPECT_EQ(p.Count(ScriptCall::Present), p.Count(ScriptCall::DoEvents));

  if (!c.drawable) {
    EXPECT_TRUE(p.presents.empty());
    EXPECT_EQ(back.Copy(), backOnEntry);
    return;
  }

  ASSERT_EQ(p.presents.size(), c.drawn.size());
  const test::ReferenceScene ref{backOnEntry, freshOnEntry, test::ParamsOf(params),
                                 c.width,     c.height,     RowStride(c.width),
                                 c.duration};
  for (size_t i = 0; i < p.presents.size(); ++i) {
    EXPECT_EQ(p.presents[i].elapsed, c.drawn[i]) << "present " << i;
    EXPECT_EQ(p.presents[i].frame, test::ReferenceFrame(ref, c.drawn[i])) << "present " << i;
  }
  if (p.presents.empty()) {
    EXPECT_EQ(back.Copy(), freshOnEntry);
  } else {
    EXPECT_EQ(back.Copy(), p.presents.back().frame);
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, HostileCallTest, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// Bytes in use on the heap, where the C library can tell; 0 elsewhere (and under ASan, whose
// allocator it does not see), which makes the growth check below vacuous there.
size_t HeapInUse() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  return mallinfo2().uordblks;
#else
  return 0;
#endif
}

// One short play: a small window, four readings, the host never stops it. Returns false when a
// block was left unreleased, released twice or written past either end.
bool ShortCall(uint32_t i, const char* params) {
  constexpr int32_t kSmallW = 5;
  constexpr int32_t kSmallH = 3;
  const auto bytes = static_cast<size_t>(PictureBytes(kSmallW, kSmallH));
  std::vector<uint8_t> back(bytes, static_cast<uint8_t>(i));
  std::vector<uint8_t> fresh(bytes, static_cast<uint8_t>(~i));
  ScriptedPlatform p;
  p.windowWidth = kSmallW;
  p.windowHeight = kSmallH;
  p.clock = {i, i + 0, i + 1, i + 3, i + 4};
  // Every 7th call has its second block refused, so the release of the first on that path is
  // repeated as often as the ordinary teardown.
  if (i % 7 == 0) p.failObtain = 2;
  FoldfxSurface source{back.data(), kSmallW, kSmallH, RowStride(kSmallW)};
  HostServices services{};
  test::FencedPlatform fenced;
  RunEffect(fenced.Wrap(p.Ops()), services,
            {&source, &source, back.data(), fresh.data(), params, 4});
  size_t obtained = 0;
  size_t released = 0;
  for (const test::ScriptEvent& e : p.log) {
    obtained += e.call == ScriptCall::Obtain && e.value >= 0 ? 1 : 0;
    released += e.call == ScriptCall::Release && e.value >= 0 ? 1 : 0;
  }
  return fenced.Clean() && p.AllReleased() && obtained == released &&
         p.Count(ScriptCall::Release) == released;
}

TEST(ManyCalls, TenThousandCallsReleaseEveryBlockAndKeepTheHeapFlat) {
  const char* const kParams[] = {"top,bottom,0,0,5,3", "right,left,-2,1,9,2",
                                 "left,top,2147483647,0,1,3", ",,,,", nullptr};
  // Warm up first: the C library and the test framework keep some memory on their first use.
  for (uint32_t i = 0; i < 100; ++i) ASSERT_TRUE(ShortCall(i, kParams[i % 5]));
  const size_t before = HeapInUse();
  uint32_t unbalanced = 0;
  for (uint32_t i = 0; i < 10000; ++i) unbalanced += ShortCall(i, kParams[i % 5]) ? 0u : 1u;
  const size_t after = HeapInUse();
  EXPECT_EQ(unbalanced, 0u);
  // Every allocation of a call is freed by its end, so nothing may pile up across the calls.
  EXPECT_LE(after, before + 4096) << "heap grew from " << before << " to " << after << " bytes";
}

}  // namespace
}  // namespace foldfx
