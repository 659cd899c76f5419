// The call of Effect on a scripted platform: the order of setup, loop and teardown, which clock
// readings draw a frame, what each present shows, and what a call does with a missing service, a
// refused block or a window it cannot draw.
#include "plugin/effect_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <vector>

#include "frame_reference.h"
#include "render/compose.h"
#include "render/pixels.h"
#include "support/frame_cases.h"
#include "support/guarded_buffer.h"
#include "support/scripted_platform.h"

namespace foldfx {
namespace {

using test::GuardedBuffer;
using test::ScriptCall;
using test::ScriptedPlatform;
using test::ScriptEvent;

constexpr int32_t kWidth = 13;  // odd, so every row carries a byte of padding
constexpr int32_t kHeight = 9;
constexpr int32_t kIntMax = 2147483647;

// One call's pictures, surfaces and services. The back buffer and the new picture differ
// everywhere likely enough, so a pixel left from the wrong picture shows.
struct CallFixture {
  int32_t stride = RowStride(kWidth);
  size_t bytes = static_cast<size_t>(RowStride(kWidth)) * kHeight;
  GuardedBuffer back{bytes};
  GuardedBuffer fresh{bytes};
  std::vector<uint8_t> backOnEntry;
  std::vector<uint8_t> freshOnEntry;
  FoldfxSurface source{};
  int destinationToken = 0;  // the window's "device context": only its address is passed on
  HostServices services{};

  CallFixture() {
    back.FillRandom(11);
    fresh.FillRandom(12);
    backOnEntry = back.Copy();
    freshOnEntry = fresh.Copy();
    source = {back.data(), kWidth, kHeight, stride};
  }

  EffectCall Call(const char* params, int32_t duration) {
    return {&destinationToken, &source, back.data(), fresh.data(), params, duration};
  }

  test::ReferenceScene Reference(const char* params, int32_t duration) const {
    return {backOnEntry, freshOnEntry, test::ParamsOf(params), kWidth, kHeight, stride, duration};
  }

  // The size of the work block the call must obtain first: what the fast path asks for, and at
  // least one byte even when it needs none (row folds), so the block is always obtained.
  int64_t WorkBytes(const char* params, int32_t duration) {
    const Scene scene = test::SceneOf(test::ParamsOf(params), duration, backOnEntry.data(),
                                      freshOnEntry.data(), back.data(), kWidth, kHeight);
    return std::max<int64_t>(FrameWorkBytes(RenderPath::Fast, scene), 1);
  }

  void ExpectUntouched() const {
    EXPECT_EQ(back.Copy(), backOnEntry);
    EXPECT_EQ(fresh.Copy(), freshOnEntry);
    EXPECT_TRUE(back.GuardsIntact());
    EXPECT_TRUE(fresh.GuardsIntact());
  }
};

ScriptedPlatform& Window(ScriptedPlatform& p, int32_t width = kWidth, int32_t height = kHeight) {
  p.windowWidth = width;
  p.windowHeight = height;
  return p;
}

// ---------------------------------------------------------------------------------------------
// The frame loop. Each case gives the loop's clock readings as elapsed times after the start
// reading and the elapsed times that must be presented; the whole log of the call follows from
// them.

struct LoopCase {
  const char* name;
  const char* params;
  int32_t duration;
  uint32_t start;                 // the start reading
  std::vector<uint32_t> elapsed;  // the loop's readings, minus start, modulo 2^32
  std::vector<int32_t> drawn;     // elapsed times of the presents, in order
  int32_t stopAtPresent = 0;      // the host asks to stop after this many presents
  bool exportsDoEvents = true;
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

// The loop's own cases; the rule's cases of every surface follow from support/frame_cases.h.
const LoopCase kLoopCases[] = {
    // The clock is read for the start even when nothing is played.
    {"ZeroDuration", "top,bottom,2,1,9,6", 0, 500, {}, {}},
    {"NegativeDuration", "left,left,1,2,11,5", -40, 500, {}, {}},
    {"StopAfterFirstPresent", "bottom,bottom,0,2,13,6", 10, 500, {1}, {1}, 1},
    {"StopLater", "left,right,2,2,9,5", 10, 500, {1, 3, 8}, {1, 3, 8}, 3},
    {"ClockWraps", "top,left,2,1,9,6", 10, 0xFFFFFFFAu, {0, 4, 6, 9, 10}, {0, 4, 6, 9, 10}},
    // Without ZelkDoEvents no stop request can arrive: the play runs to its end.
    {"NoDoEvents", "bottom,top,3,2,7,6", 10, 500, {1, 5, 6, 10}, {1, 6, 10}, 1, false},
    // With d = INT32_MAX no reading exceeds d; one past 2^31 reads as a negative t and must end
    // the play instead of drawing forever.
    {"NegativeElapsedEnds", "top,bottom,2,1,9,6", kIntMax, 500, {5, 6, 0x80000005u}, {5, 6}},
    {"NegativeElapsedFirst", "left,top,1,2,11,5", kIntMax, 500, {0xFFFFFFFFu}, {}},
};

// The shared cases, each on a rectangle of its own so the frames differ from case to case.
std::vector<LoopCase> SharedLoopCases() {
  static const char* const kParams[] = {"right,top,0,0,13,9",   "bottom,right,3,2,7,6",
                                        "top,right,2,1,9,6",    "left,bottom,1,0,12,9",
                                        "right,right,1,1,11,7", "right,left,1,1,10,7"};
  std::vector<LoopCase> cases;
  for (const test::ClockCase& c : test::ClockCases()) {
    const char* params = kParams[cases.size() % std::size(kParams)];
    cases.push_back({c.name, params, c.d, 500, {c.elapsed.begin(), c.elapsed.end()}, c.loopDrawn});
  }
  return cases;
}

class FrameLoopTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(FrameLoopTest, DrawsExactlyTheScriptedFrames) {
  const LoopCase& c = GetParam();
  CallFixture f;
  ScriptedPlatform p;
  Window(p);
  p.exportsDoEvents = c.exportsDoEvents;
  p.stopAtPresent = c.stopAtPresent;
  p.clock.push_back(c.start);
  for (uint32_t e : c.elapsed) p.clock.push_back(c.start + e);

  RunEffect(p.Ops(), f.services, f.Call(c.params, c.duration));

  // The whole conversation, in order: binding, window size, work block then old picture, the start
  // reading, per reading a present and ZelkDoEvents when it draws, releases in reverse.
  std::vector<ScriptEvent> expected = {
      {ScriptCall::Bind, 0},
      {ScriptCall::GetWindowSize, 0},
      {ScriptCall::Obtain, f.WorkBytes(c.params, c.duration)},
      {ScriptCall::Obtain, static_cast<int64_t>(f.bytes)},
      {ScriptCall::Clock, c.start},
  };
  size_t next = 0;
  for (uint32_t e : c.elapsed) {
    expected.push_back({ScriptCall::Clock, static_cast<uint32_t>(c.start + e)});
    if (next < c.drawn.size() && static_cast<int32_t>(e) == c.drawn[next]) {
      expected.push_back({ScriptCall::Present, static_cast<int64_t>(next)});
      ++next;
      if (c.exportsDoEvents) {
        const bool stop = c.stopAtPresent > 0 && next == static_cast<size_t>(c.stopAtPresent);
        expected.push_back({ScriptCall::DoEvents, stop ? 1 : 0});
      }
    }
  }
  expected.push_back({ScriptCall::Release, 1});
  expected.push_back({ScriptCall::Release, 0});
  EXPECT_FALSE(p.overran) << "the loop read the clock past the end of the script";
  EXPECT_EQ(p.log, expected);

  const test::ReferenceScene ref = f.Reference(c.params, c.duration);
  ASSERT_EQ(p.presents.size(), c.drawn.size());
  for (size_t i = 0; i < p.presents.size(); ++i) {
    const test::ScriptedPresent& shown = p.presents[i];
    EXPECT_EQ(shown.elapsed, c.drawn[i]);
    EXPECT_EQ(shown.destinationDc, &f.destinationToken);
    EXPECT_EQ(shown.sourceDc, &f.source);
    EXPECT_EQ(shown.width, kWidth);
    EXPECT_EQ(shown.height, kHeight);
    EXPECT_EQ(shown.frame, test::ReferenceFrame(ref, c.drawn[i])) << "present " << i;
  }

  // On return the back buffer holds the last frame presented, or the new picture.
  if (p.presents.empty()) {
    EXPECT_EQ(f.back.Copy(), f.freshOnEntry);
  } else {
    EXPECT_EQ(f.back.Copy(), p.presents.back().frame);
  }
  EXPECT_EQ(f.fresh.Copy(), f.freshOnEntry);
  EXPECT_TRUE(f.back.GuardsIntact());
  EXPECT_TRUE(f.fresh.GuardsIntact());
  EXPECT_TRUE(p.AllReleased());
  for (const test::ScriptedBlock& b : p.blocks) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.address) % 16, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Clock, FrameLoopTest, ::testing::ValuesIn(kLoopCases),
                         [](const auto& param) { return std::string(param.param.name); });
INSTANTIATE_TEST_SUITE_P(FrameRule, FrameLoopTest, ::testing::ValuesIn(SharedLoopCases()),
                         [](const auto& param) { return std::string(param.param.name); });

// The first present already shows the new picture everywhere outside the rectangle, including
// the padding carried along by the initial copy.
TEST(FrameLoop, FirstPresentShowsNewPictureOutsideRectangle) {
  CallFixture f;
  ScriptedPlatform p;
  Window(p);
  p.clock = {100, 100};
  p.stopAtPresent = 1;
  const char* params = "left,bottom,3,2,6,4";
  RunEffect(p.Ops(), f.services, f.Call(params, 50));
  EXPECT_FALSE(p.overran);
  ASSERT_EQ(p.presents.size(), 1u);
  const std::vector<uint8_t>& frame = p.presents[0].frame;
  const TransitionParams r = test::ParamsOf(params);
  size_t outside = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) continue;
      const auto o = static_cast<size_t>(PixelOffset(x, y, kHeight, f.stride));
      for (size_t k = 0; k < 3; ++k)
        ASSERT_EQ(frame[o + k], f.freshOnEntry[o + k]) << x << "," << y;
      ++outside;
    }
    const auto pad = static_cast<size_t>(PixelOffset(kWidth, y, kHeight, f.stride));
    EXPECT_EQ(frame[pad], f.freshOnEntry[pad]);
  }
  EXPECT_EQ(outside, static_cast<size_t>(kWidth * kHeight - 6 * 4));
}

// ---------------------------------------------------------------------------------------------
// A host may pass one buffer as both pictures, or two that overlap. The play must be the one it
// would see with a separate copy of the new picture taken at the call: the new picture is copied
// into a third block before anything is written.

struct AliasCase {
  const char* name;
  ptrdiff_t newAt;  // the new picture's offset from the back buffer, in bytes
  int32_t failObtain = 0;
};

void PrintTo(const AliasCase& c, std::ostream* os) { *os << c.name; }

// RowStride(kWidth), as a constant for the table.
constexpr ptrdiff_t kStride = (3 * ptrdiff_t{kWidth} + 3) & ~ptrdiff_t{3};
constexpr ptrdiff_t kPictureBytes = kStride * kHeight;
static_assert(kStride % 4 == 0 && kStride >= 3 * ptrdiff_t{kWidth} &&
              kStride < 3 * ptrdiff_t{kWidth} + 4);
const AliasCase kAliasCases[] = {
    {"SameBuffer", 0},
    // Rows apart by less than a picture, one way and the other, and not a whole number of pixels.
    {"NewAfterBack", 3 * kStride + 1},
    {"NewBeforeBack", -(5 * kStride + 2)},
    // The last byte of one is the first of the other.
    {"OneByteShared", kPictureBytes - 1},
    {"OneByteSharedBefore", -(kPictureBytes - 1)},
    // The copy is refused: nothing may be touched.
    {"CopyRefused", 7, 3},
};

struct AliasOutcome {
  std::vector<test::ScriptedPresent> presents;
  std::vector<test::ScriptedBlock> blocks;
  bool overran;
  bool allReleased;
};

// Readings 0, 3, 5 and 12 of a 12 ms play.
AliasOutcome PlayAliased(uint8_t* back, const uint8_t* fresh, const char* params, int32_t duration,
                         int32_t failObtain) {
  FoldfxSurface source{back, kWidth, kHeight, RowStride(kWidth)};
  int destination = 0;
  HostServices services{};
  ScriptedPlatform p;
  Window(p);
  p.failObtain = failObtain;
  p.clock = {40, 40, 43, 45, 52};
  RunEffect(p.Ops(), services, {&destination, &source, back, fresh, params, duration});
  return {p.presents, p.blocks, p.overran, p.AllReleased()};
}

class AliasTest : public ::testing::TestWithParam<AliasCase> {};

TEST_P(AliasTest, PlaysAsIfTheNewPictureWereCopiedFirst) {
  const AliasCase& c = GetParam();
  const auto bytes = static_cast<size_t>(kPictureBytes);
  const size_t reach = bytes + static_cast<size_t>(c.newAt < 0 ? -c.newAt : c.newAt);
  GuardedBuffer memory(reach);
  memory.FillRandom(21);
  uint8_t* back = memory.data() + (c.newAt < 0 ? -c.newAt : 0);
  uint8_t* fresh = back + c.newAt;
  const std::vector<uint8_t> memoryOnEntry = memory.Copy();
  const std::vector<uint8_t> backOnEntry(back, back + bytes);
  const std::vector<uint8_t> freshOnEntry(fresh, fresh + bytes);

  const char* params = "right,top,1,1,11,8";
  const int32_t duration = 12;
  const AliasOutcome p = PlayAliased(back, fresh, params, duration, c.failObtain);

  EXPECT_FALSE(p.overran);
  EXPECT_TRUE(p.allReleased);
  EXPECT_TRUE(memory.GuardsIntact());
  if (c.failObtain != 0) {
    EXPECT_TRUE(p.presents.empty());
    EXPECT_EQ(memory.Copy(), memoryOnEntry);
  } else {
    // The copy is the third block, as large as a picture, and released first.
    EXPECT_EQ(p.blocks.size(), 3u);
    EXPECT_EQ(p.blocks.back().bytes, bytes);
    const std::vector<int32_t> drawn = {0, 3, 5, 12};
    EXPECT_EQ(p.presents.size(), drawn.size());
    const test::ReferenceScene ref{
        backOnEntry, freshOnEntry, test::ParamsOf(params), kWidth, kHeight, kStride, duration};
    for (size_t i = 0; i < drawn.size() && i < p.presents.size(); ++i) {
      EXPECT_EQ(p.presents[i].frame, test::ReferenceFrame(ref, drawn[i])) << "present " << i;
    }
    if (!p.presents.empty()) {
      EXPECT_EQ(std::vector<uint8_t>(back, back + bytes), p.presents.back().frame);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Overlap, AliasTest, ::testing::ValuesIn(kAliasCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Pictures that only touch end to end share no byte and need no copy.
TEST(Alias, AdjacentPicturesAreNotCopied) {
  const auto bytes = static_cast<size_t>(kPictureBytes);
  GuardedBuffer memory(2 * bytes);
  memory.FillRandom(22);
  for (const bool newFirst : {false, true}) {
    uint8_t* back = memory.data() + (newFirst ? bytes : 0);
    uint8_t* fresh = memory.data() + (newFirst ? 0 : bytes);
    FoldfxSurface source{back, kWidth, kHeight, RowStride(kWidth)};
    int destination = 0;
    HostServices services{};
    ScriptedPlatform p;
    Window(p);
    p.clock = {0, 10};
    RunEffect(p.Ops(), services, {&destination, &source, back, fresh, "top,top,0,0,13,9", 10});
    EXPECT_EQ(p.blocks.size(), 2u) << (newFirst ? "new picture first" : "back buffer first");
    EXPECT_EQ(p.presents.size(), 1u);
  }
  EXPECT_TRUE(memory.GuardsIntact());
}

// ---------------------------------------------------------------------------------------------
// Workers: started once for a call whose picture is large enough to share out, never for a small
// one or with one thread, stopped before the call returns; refused workers change no byte.

struct WorkerCase {
  const char* name;
  int32_t width;
  int32_t height;
  const char* params;
  int32_t threads;
  bool refuse;
  std::vector<int32_t> requests;  // the workers each startWorkers asked for
  int32_t copyBands;              // the bands of the set-up copy
  int32_t frameBands;             // the bands of each frame
};

void PrintTo(const WorkerCase& c, std::ostream* os) { *os << c.name; }

const char* const kPart = "left,right,5,3,900,400";
const char* const kWhole = "top,bottom,0,0,1280,1024";
const WorkerCase kWorkerCases[] = {
    {"SmallWindowManyThreads", 640, 480, "right,top,0,0,640,480", 16, false, {}, 1, 1},
    {"LargeWindowOneThread", 1280, 1024, kWhole, 1, false, {}, 1, 1},
    // The copies split, the frame (a small rectangle) does not.
    {"LargeWindowSmallRectangle", 1100, 700, kPart, 4, false, {1}, 2, 1},
    {"LargeWindowWorkersRefused", 1280, 1024, kWhole, 8, true, {4}, 3, 5},
    {"LargeWindowEightThreads", 1280, 1024, kWhole, 8, false, {4}, 3, 5},
    // Five bands worth it, two threads: one worker, the bands taken in turn.
    {"CappedByThreads", 1280, 1024, kWhole, 2, false, {1}, 2, 5},
};

class WorkerTest : public ::testing::TestWithParam<WorkerCase> {};

TEST_P(WorkerTest, SameFramesWithAndWithoutWorkers) {
  const WorkerCase& c = GetParam();
  const int32_t stride = RowStride(c.width);
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(c.height);
  GuardedBuffer back(bytes);
  GuardedBuffer fresh(bytes);
  back.FillRandom(31);
  fresh.FillRandom(32);
  const test::ReferenceScene ref{
      back.Copy(), fresh.Copy(), test::ParamsOf(c.params), c.width, c.height, stride, 10};
  FoldfxSurface source{back.data(), c.width, c.height, stride};
  int destination = 0;
  HostServices services{};
  ScriptedPlatform p;
  Window(p, c.width, c.height);
  p.threads = c.threads;
  p.refuseWorkers = c.refuse;
  p.clock = {0, 0, 7, 11};
  RunEffect(p.Ops(), services, {&destination, &source, back.data(), fresh.data(), c.params, 10});

  EXPECT_FALSE(p.overran);
  EXPECT_EQ(p.workerRequests, c.requests);
  EXPECT_EQ(p.workersRunning, 0);
  EXPECT_FALSE(p.bandsWithoutWorkers);
  // The set-up copy, then one batch per frame.
  EXPECT_EQ(p.bandRuns, std::vector<int32_t>({c.copyBands, c.frameBands, c.frameBands}));
  ASSERT_EQ(p.presents.size(), 2u);
  EXPECT_EQ(p.presents[0].frame, test::ReferenceFrame(ref, 0));
  EXPECT_EQ(p.presents[1].frame, test::ReferenceFrame(ref, 7));
  EXPECT_TRUE(back.GuardsIntact());
  EXPECT_TRUE(p.AllReleased());
}

INSTANTIATE_TEST_SUITE_P(Threads, WorkerTest, ::testing::ValuesIn(kWorkerCases),
                         [](const auto& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------------------------
// The binding: once per table, first of all, and never retried, whatever it found.

TEST(Binding, MadeOnceAndNeverRetried) {
  CallFixture f;
  {
    ScriptedPlatform first;
    Window(first);
    first.exportsDoEvents = false;
    first.clock = {0, 10};
    RunEffect(first.Ops(), f.services, f.Call("top,top,0,0,13,9", 10));
    ASSERT_FALSE(first.log.empty());
    EXPECT_EQ(first.log.front().call, ScriptCall::Bind);
    EXPECT_EQ(first.Count(ScriptCall::Bind), 1u);
    EXPECT_EQ(f.services.bound, 1);
    EXPECT_EQ(f.services.doEvents, nullptr);
    EXPECT_EQ(first.presents.size(), 1u);
  }
  // The host would export ZelkDoEvents now, but the table is bound: no second lookup.
  ScriptedPlatform second;
  Window(second);
  second.clock = {0, 10};
  RunEffect(second.Ops(), f.services, f.Call("top,top,0,0,13,9", 10));
  EXPECT_EQ(second.Count(ScriptCall::Bind), 0u);
  EXPECT_EQ(second.Count(ScriptCall::DoEvents), 0u);
  EXPECT_EQ(second.Count(ScriptCall::GetWindowSize), 1u);
  EXPECT_EQ(second.presents.size(), 1u);
}

TEST(Binding, MissingWindowSizeEndsEveryCallAtOnce) {
  CallFixture f;
  for (int call = 0; call < 2; ++call) {
    ScriptedPlatform p;
    Window(p);
    p.exportsGetWindowSize = false;
    p.clock = {0, 5, 10};
    RunEffect(p.Ops(), f.services, f.Call("top,top,0,0,13,9", 10));
    const std::vector<ScriptEvent> bindOnly = {{ScriptCall::Bind, 0}};
    EXPECT_EQ(p.log, call == 0 ? bindOnly : std::vector<ScriptEvent>{}) << "call " << call;
  }
  f.ExpectUntouched();
}

// ---------------------------------------------------------------------------------------------
// Calls that cannot be drawn return without touching the pictures or the window.

struct RefusalCase {
  const char* name;
  int32_t width;
  int32_t height;
  int32_t failObtain;
  bool nullBack;
  bool nullNew;
  std::vector<ScriptCall> calls;  // the whole log after the binding
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

using C = ScriptCall;
const RefusalCase kRefusalCases[] = {
    {"WorkBlockRefused", kWidth, kHeight, 1, false, false, {C::GetWindowSize, C::Obtain}},
    {"OldPictureRefused",
     kWidth,
     kHeight,
     2,
     false,
     false,
     {C::GetWindowSize, C::Obtain, C::Obtain, C::Release}},
    {"ZeroWidth", 0, kHeight, 0, false, false, {C::GetWindowSize}},
    {"ZeroHeight", kWidth, 0, 0, false, false, {C::GetWindowSize}},
    {"NegativeWidth", -13, kHeight, 0, false, false, {C::GetWindowSize}},
    {"NegativeHeight", kWidth, -1, 0, false, false, {C::GetWindowSize}},
    {"SideTooLong", kMaxWindowSide + 1, 1, 0, false, false, {C::GetWindowSize}},
    // 2^16 x 2^16 pixels: a picture of 3 x 2^32 bytes, far past the 32-bit sizes.
    {"WindowTooLarge", 1 << 16, 1 << 16, 0, false, false, {C::GetWindowSize}},
    // 2^27 pixels: its pictures would fit in 32-bit sizes, but hosts were given a bound below it.
    {"PastThePixelBound", 1 << 13, 1 << 14, 0, false, false, {C::GetWindowSize}},
    {"NullBackBuffer", kWidth, kHeight, 0, true, false, {}},
    {"NullNewPicture", kWidth, kHeight, 0, false, true, {}},
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, LeavesEverythingAsItWas) {
  const RefusalCase& c = GetParam();
  CallFixture f;
  ScriptedPlatform p;
  Window(p, c.width, c.height);
  p.failObtain = c.failObtain;
  p.clock = {0, 5, 10};
  EffectCall call = f.Call("top,bottom,2,1,9,6", 10);
  if (c.nullBack) call.backBuffer = nullptr;
  if (c.nullNew) call.newPicture = nullptr;

  RunEffect(p.Ops(), f.services, call);

  std::vector<ScriptCall> calls;
  for (const ScriptEvent& e : p.log) calls.push_back(e.call);
  std::vector<ScriptCall> expected = {C::Bind};
  expected.insert(expected.end(), c.calls.begin(), c.calls.end());
  EXPECT_EQ(calls, expected);
  if (c.failObtain > 0) {
    EXPECT_EQ(p.log.at(1 + static_cast<size_t>(c.failObtain)).value, -1);
  }
  EXPECT_TRUE(p.AllReleased());
  f.ExpectUntouched();
}

INSTANTIATE_TEST_SUITE_P(Calls, RefusalTest, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace foldfx
