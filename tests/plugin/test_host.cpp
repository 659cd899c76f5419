// A host of our own: it exports the two services from this executable, loads the built
// libfoldfx.so and plays real transitions on the real clock. Every frame that reaches the window
// is checked, inside ZelkDoEvents, against the reference renderer.
//
// To know which elapsed time each frame is for, the host also defines clock_gettime: the
// library's clock resolves to this executable's definition first, so every reading the frame loop
// takes passes through here and is logged. With the log, a run that skips t = d is told apart
// from a fault: it is correct only when no reading of exactly d was ever taken.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "foldfx/foldfx.h"
#include "foldfx/foldfx_linux.h"
#include "frame_reference.h"
#include "load_effect.h"
#include "render/pixels.h"
#include "support/loop_rule.h"

namespace {

// CLOCK_MONOTONIC readings in milliseconds, taken while `recording`: from the call of Effect to
// its return, except inside ZelkDoEvents. Equal consecutive readings share one entry. Room is
// reserved before each play, so logging never allocates inside the clock.
struct Reading {
  uint64_t ms;
  uint32_t reads;  // how many readings in a row gave this value
};

struct ClockLog {
  bool recording = false;
  std::vector<Reading> entries;
};

ClockLog gClockLog;

uint64_t ToMs(const timespec& ts) {
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int clock_gettime(clockid_t id,
                                                                    timespec* ts) noexcept {
  const long rc = syscall(SYS_clock_gettime, id, ts);
  if (rc == 0 && id == CLOCK_MONOTONIC && gClockLog.recording) {
    std::vector<Reading>& log = gClockLog.entries;
    const uint64_t ms = ToMs(*ts);
    if (!log.empty() && log.back().ms == ms) {
      ++log.back().reads;
    } else if (log.size() < log.capacity()) {
      log.push_back({ms, 1});
    }
  }
  return static_cast<int>(rc);
}

namespace {

uint64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return ToMs(now);
}

// What the host knows about the transition it is playing, and what it saw.
struct Play {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t duration = 0;
  int32_t stopAtPresent = 0;                     // 0: never ask to stop
  std::vector<std::vector<uint8_t>> references;  // the frame for every t in [0, d]
  std::vector<uint8_t> back;
  std::vector<uint8_t> window;
  FoldfxSurface backSurface{};
  FoldfxSurface windowSurface{};

  int32_t windowSizeCalls = 0;
  std::vector<int32_t> shownT;  // the t of each present: the loop's latest reading minus its first
  std::vector<uint8_t> lastShown;
  std::vector<std::string> faults;
};

Play* gPlay = nullptr;

bool SamePixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const Play& p) {
  for (int32_t row = 0; row < p.height; ++row) {
    const size_t o = static_cast<size_t>(row) * static_cast<size_t>(p.stride);
    if (std::memcmp(a.data() + o, b.data() + o, 3 * static_cast<size_t>(p.width)) != 0) {
      return false;
    }
  }
  return true;
}

// The present has just copied the back buffer to the window, right after the reading that gave
// this frame's t: the last one logged.
int32_t OnEvents(Play& p) {
  gClockLog.recording = false;
  const std::string at = "present " + std::to_string(p.shownT.size()) + ": ";
  if (!SamePixels(p.window, p.back, p))
    p.faults.push_back(at + "the window differs from the back buffer");
  const int32_t d = p.duration;
  const std::vector<Reading>& log = gClockLog.entries;
  const int32_t t = log.empty() ? -1 : static_cast<int32_t>(log.back().ms - log.front().ms);
  const int32_t last = p.shownT.empty() ? -1 : p.shownT.back();
  if (t < 0 || t > d) {
    p.faults.push_back(at + "drawn for t = " + std::to_string(t) + " outside [0, d]");
  } else if (!foldfx::test::LoopDrawsAt(t, d)) {
    p.faults.push_back(at + "drawn for t = d / 2");
  } else if (t <= last) {
    p.faults.push_back(at + "t = " + std::to_string(t) + " after t = " + std::to_string(last));
  } else if (!SamePixels(p.window, p.references[static_cast<size_t>(t)], p)) {
    p.faults.push_back(at + "not the reference frame for t = " + std::to_string(t));
  }
  p.shownT.push_back(t);
  p.lastShown = p.back;
  const bool stop = p.stopAtPresent > 0 && p.shownT.size() >= static_cast<size_t>(p.stopAtPresent);
  gClockLog.recording = true;
  return stop ? 1 : 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ZelkGetWindowSize(int32_t* width,
                                                                         int32_t* height) {
  ++gPlay->windowSizeCalls;
  *width = gPlay->width;
  *height = gPlay->height;
}

extern "C" __attribute__((visibility("default"))) int32_t ZelkDoEvents() {
  return OnEvents(*gPlay);
}

namespace {

using foldfx::test::LoadEffect;

const char* const kSides[] = {"top", "right", "bottom", "left"};

struct PlayCase {
  int32_t fold;   // index into kSides
  int32_t shade;  // index into kSides
  int32_t width;
  int32_t height;
  int32_t duration;
};

std::string NameOf(const PlayCase& c) {
  return std::string(kSides[c.fold]) + "_" + kSides[c.shade];
}

void PrintTo(const PlayCase& c, std::ostream* os) { *os << NameOf(c); }

// Every fold side with a shade side of each mode: the same side, the opposite one, an adjacent
// one. Small odd windows keep a frame far below a millisecond, so the clock rarely skips.
std::vector<PlayCase> AllPlays() {
  std::vector<PlayCase> cases;
  int32_t i = 0;
  for (int32_t fold = 0; fold < 4; ++fold) {
    for (int32_t offset : {0, 2, 1}) {
      cases.push_back({fold, (fold + offset) % 4, 9 + 2 * (i % 3), 7 + 2 * (i % 2), 40 + 7 * i});
      ++i;
    }
  }
  return cases;
}

// The elapsed times the loop must have drawn, given the readings it took: every new one in
// [0, d] except d / 2. The first entry is the start reading; t = 0 was read by the loop itself
// only when that entry holds more than one reading.
std::vector<int32_t> FramesDue(const std::vector<Reading>& log, int32_t d) {
  std::vector<int32_t> due;
  for (size_t i = 0; i < log.size(); ++i) {
    const auto t = static_cast<int32_t>(log[i].ms - log.front().ms);
    const bool readByLoop = i > 0 || log[i].reads > 1;
    if (readByLoop && foldfx::test::LoopDrawsAt(t, d)) due.push_back(t);
  }
  return due;
}

// One call of Effect with the host's checks. The rectangle leaves a border of the window outside
// it, so the frames also show what the first present puts there.
void PlayOnce(FoldfxEffectFn effect, const PlayCase& c, int32_t stopAtPresent, uint32_t seed) {
  Play p;
  p.width = c.width;
  p.height = c.height;
  p.stride = foldfx::RowStride(c.width);
  p.duration = c.duration;
  p.stopAtPresent = stopAtPresent;
  const size_t bytes = static_cast<size_t>(p.stride) * static_cast<size_t>(p.height);

  foldfx::test::ReferenceScene ref{};
  foldfx::test::FillPictures(ref, bytes, seed);
  const std::string params = std::string(kSides[c.fold]) + "," + kSides[c.shade] + ",1,1," +
                             std::to_string(c.width - 2) + "," + std::to_string(c.height - 1);
  ref.params = foldfx::test::ParamsOf(params.c_str());
  ref.width = c.width;
  ref.height = c.height;
  ref.stride = p.stride;
  ref.duration = c.duration;
  for (int32_t t = 0; t <= c.duration; ++t)
    p.references.push_back(foldfx::test::ReferenceFrame(ref, t));

  p.back = ref.oldPicture;
  p.window.assign(bytes, 0x5A);
  p.backSurface = {p.back.data(), p.width, p.height, p.stride};
  p.windowSurface = {p.window.data(), p.width, p.height, p.stride};
  std::vector<uint8_t> newPicture = ref.newPicture;

  gClockLog.entries.clear();
  gClockLog.entries.reserve(1 << 16);
  gPlay = &p;
  const uint64_t before = NowMs();
  gClockLog.recording = true;
  effect(&p.windowSurface, &p.backSurface, 0, p.back.data(), newPicture.data(), 0, params.c_str(),
         c.duration);
  gClockLog.recording = false;
  const uint64_t after = NowMs();
  gPlay = nullptr;
  const std::vector<Reading>& log = gClockLog.entries;

  for (const std::string& fault : p.faults) ADD_FAILURE() << NameOf(c) << ": " << fault;
  EXPECT_EQ(p.windowSizeCalls, 1);
  EXPECT_EQ(newPicture, ref.newPicture) << "the new picture was written";
  ASSERT_FALSE(p.shownT.empty()) << "nothing was presented";
  EXPECT_EQ(p.back, p.lastShown) << "the back buffer is not the last present";
  ASSERT_FALSE(log.empty());
  const auto lastRead = static_cast<int32_t>(log.back().ms - log.front().ms);
  const std::vector<int32_t> due = FramesDue(log, c.duration);
  if (stopAtPresent > 0) {
    // Not one more reading after the stop request.
    EXPECT_EQ(p.shownT,
              std::vector<int32_t>(
                  due.begin(), due.begin() + std::min<ptrdiff_t>(stopAtPresent, std::ssize(due))));
    EXPECT_EQ(lastRead, p.shownT.back());
  } else {
    // A frame for every elapsed time the loop read, and the last reading ends the play.
    EXPECT_EQ(p.shownT, due);
    EXPECT_GE(lastRead, c.duration);
    EXPECT_GE(after - before, static_cast<uint64_t>(c.duration));
    if (p.shownT.back() != c.duration) {
      // Correct, since no reading of d was taken, but worth seeing when it happens.
      std::cout << NameOf(c) << ": the clock jumped from " << p.shownT.back() << " to " << lastRead
                << " past d = " << c.duration << "\n";
    }
  }
}

class HostTest : public ::testing::TestWithParam<PlayCase> {
 protected:
  void SetUp() override {
    effect_ = LoadEffect();
    ASSERT_NE(effect_, nullptr) << dlerror();
  }
  FoldfxEffectFn effect_ = nullptr;
};

TEST_P(HostTest, PlaysAReferenceFrameForEveryReadingUpToTheEnd) {
  const PlayCase& c = GetParam();
  PlayOnce(effect_, c, 0, static_cast<uint32_t>(c.duration));
}

TEST_P(HostTest, StopsAfterTheFirstPresent) { PlayOnce(effect_, GetParam(), 1, 99); }

INSTANTIATE_TEST_SUITE_P(Sides, HostTest, ::testing::ValuesIn(AllPlays()),
                         [](const auto& param) { return NameOf(param.param); });

TEST(Host, ZeroDurationLeavesTheNewPictureAndTheWindowAlone) {
  FoldfxEffectFn effect = LoadEffect();
  ASSERT_NE(effect, nullptr) << dlerror();
  Play p;
  p.width = 5;
  p.height = 3;
  p.stride = foldfx::RowStride(5);
  const size_t bytes = static_cast<size_t>(p.stride) * 3;
  p.back.assign(bytes, 1);
  p.window.assign(bytes, 2);
  std::vector<uint8_t> newPicture(bytes);
  for (size_t i = 0; i < bytes; ++i) newPicture[i] = static_cast<uint8_t>(i);
  p.backSurface = {p.back.data(), 5, 3, p.stride};
  p.windowSurface = {p.window.data(), 5, 3, p.stride};
  gPlay = &p;
  effect(&p.windowSurface, &p.backSurface, 0, p.back.data(), newPicture.data(), 0,
         "top,top,0,0,5,3", 0);
  gPlay = nullptr;
  EXPECT_EQ(p.windowSizeCalls, 1);
  EXPECT_TRUE(p.shownT.empty());
  EXPECT_EQ(p.back, newPicture);
  EXPECT_EQ(p.window, std::vector<uint8_t>(bytes, 2));
}

}  // namespace
