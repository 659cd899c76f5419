// A host that plays transitions on many threads at once through the built libfoldfx.so, each
// thread with its own pictures, surfaces and parameter string, all starting together so that the
// first calls also race for the binding of the services. Every frame that reaches a window is
// checked inside ZelkDoEvents: it must be the reference frame of that thread's transition for an
// elapsed time later than the frame before, and the window must show the back buffer.
//
// The services have no context, so each thread's play is reached through a thread-local pointer;
// the plug-in calls both services on the thread that called Effect.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "foldfx/foldfx.h"
#include "foldfx/foldfx_linux.h"
#include "frame_reference.h"
#include "load_effect.h"
#include "render/pixels.h"
#include "support/loop_rule.h"

namespace {

struct Play {
  int32_t width = 0;
  int32_t height = 0;
  int32_t duration = 0;
  std::vector<std::vector<uint8_t>> references;  // the frame for every t in [0, d]
  std::vector<uint8_t> back;
  std::vector<uint8_t> window;
  int32_t lastT = -1;  // the elapsed time of the frame shown last
  int32_t presents = 0;
  int32_t windowSizeCalls = 0;
  std::vector<std::string> faults;
};

thread_local Play* tPlay = nullptr;

}  // namespace

extern "C" __attribute__((visibility("default"))) void ZelkGetWindowSize(int32_t* width,
                                                                         int32_t* height) {
  ++tPlay->windowSizeCalls;
  *width = tPlay->width;
  *height = tPlay->height;
}

// The frame shown must be the reference for some t after the last one shown; frames of nearby
// t can be equal, so the earliest match stands for them all.
extern "C" __attribute__((visibility("default"))) int32_t ZelkDoEvents() {
  Play& p = *tPlay;
  ++p.presents;
  const int32_t stride = foldfx::RowStride(p.width);
  for (int32_t row = 0; row < p.height; ++row) {
    const size_t o = static_cast<size_t>(row) * static_cast<size_t>(stride);
    if (std::memcmp(p.window.data() + o, p.back.data() + o, 3 * static_cast<size_t>(p.width)) !=
        0) {
      p.faults.push_back("the window differs from the back buffer");
      break;
    }
  }
  const int32_t d = p.duration;
  int32_t t = p.lastT + 1;
  while (t <= d &&
         (!foldfx::test::LoopDrawsAt(t, d) || p.back != p.references[static_cast<size_t>(t)])) {
    ++t;
  }
  if (t > d) {
    p.faults.push_back("present " + std::to_string(p.presents) +
                       ": no reference frame after t = " + std::to_string(p.lastT));
  } else {
    p.lastT = t;
  }
  return 0;
}

namespace {

using foldfx::test::LoadEffect;

const char* const kSides[] = {"top", "right", "bottom", "left"};

// One play with the checks of ZelkDoEvents and those after the call; the faults found, each
// prefixed with `at`. `before` runs just before Effect is called.
template <typename Before>
void PlayChecked(FoldfxEffectFn effect, int32_t width, int32_t height, int32_t duration,
                 const std::string& params, size_t seed, const std::string& at,
                 std::vector<std::string>& faults, Before before) {
  Play p;
  p.width = width;
  p.height = height;
  p.duration = duration;
  const int32_t stride = foldfx::RowStride(p.width);
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(p.height);
  foldfx::test::ReferenceScene ref{};
  foldfx::test::FillPictures(ref, bytes, seed);
  ref.params = foldfx::test::ParamsOf(params.c_str());
  ref.width = p.width;
  ref.height = p.height;
  ref.stride = stride;
  ref.duration = p.duration;
  for (int32_t t = 0; t <= p.duration; ++t)
    p.references.push_back(foldfx::test::ReferenceFrame(ref, t));
  p.back = ref.oldPicture;
  p.window.assign(bytes, 0x5A);
  FoldfxSurface backSurface{p.back.data(), p.width, p.height, stride};
  FoldfxSurface windowSurface{p.window.data(), p.width, p.height, stride};
  std::vector<uint8_t> newPicture = ref.newPicture;

  before();
  tPlay = &p;
  effect(&windowSurface, &backSurface, 0, p.back.data(), newPicture.data(), 0, params.c_str(),
         p.duration);
  tPlay = nullptr;

  for (const std::string& fault : p.faults) faults.push_back(at + fault);
  if (p.windowSizeCalls != 1) faults.push_back(at + "the window size was not asked once");
  if (newPicture != ref.newPicture) faults.push_back(at + "the new picture was written");
  if (p.presents == 0) faults.push_back(at + "nothing was presented");
}

// One thread's plays: a window, sides and a rectangle of its own, and strings of different
// lengths, so a cursor shared between calls would read past one string or into the wrong token.
void PlayMany(FoldfxEffectFn effect, int32_t thread, int32_t calls, std::atomic<int32_t>& ready,
              int32_t threads, std::vector<std::string>& faults) {
  for (int32_t call = 0; call < calls; ++call) {
    const int32_t i = thread * calls + call;
    const int32_t width = 9 + (i % 7);
    const int32_t height = 5 + (i % 5);
    const auto seed = static_cast<size_t>(i);
    const std::string params = std::string(kSides[i % 4]) + "," + kSides[(i / 4) % 4] + "," +
                               std::to_string(i % 3) + "," + std::string(seed % 4, '0') +
                               std::to_string(1 + i % 2) + "," + std::to_string(width - 1) + "," +
                               std::to_string(height - (i % 3));
    const std::string at = "thread " + std::to_string(thread) + " call " + std::to_string(call) +
                           " (" + params + "): ";
    PlayChecked(effect, width, height, 20 + (i % 9), params, seed, at, faults, [&] {
      if (call == 0) {
        // Every thread's first call starts at once, so the binding is raced for.
        ready.fetch_add(1);
        while (ready.load() < threads) std::this_thread::yield();
      }
    });
  }
}

TEST(Threads, ManyThreadsPlayAtOnceEachFrameItsOwn) {
  const FoldfxEffectFn effect = LoadEffect();
  ASSERT_NE(effect, nullptr) << dlerror();
  constexpr int32_t kThreads = 8;
  constexpr int32_t kCalls = 6;
  std::atomic<int32_t> ready{0};
  std::vector<std::vector<std::string>> faults(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int32_t k = 0; k < kThreads; ++k) {
    threads.emplace_back(PlayMany, effect, k, kCalls, std::ref(ready), kThreads,
                         std::ref(faults[static_cast<size_t>(k)]));
  }
  for (std::thread& th : threads) th.join();
  for (const std::vector<std::string>& list : faults) {
    for (const std::string& fault : list) ADD_FAILURE() << fault;
  }
}

}  // namespace

namespace {

// Windows large enough for the call to start workers, on two host threads at once, with the
// thread count the variable gives (or the cores): every frame still the reference.
struct LargeCase {
  const char* name;
  const char* threads;  // FOLDFX_THREADS, null: unset
};

void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

class LargeWindowTest : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeWindowTest, FramesOnWorkersAreTheReference) {
  const LargeCase& c = GetParam();
  const FoldfxEffectFn effect = LoadEffect();
  ASSERT_NE(effect, nullptr) << dlerror();
  if (c.threads != nullptr) {
    ASSERT_EQ(setenv("FOLDFX_THREADS", c.threads, 1), 0);
  } else {
    ASSERT_EQ(unsetenv("FOLDFX_THREADS"), 0);
  }
  std::vector<std::string> faults[2];
  std::thread hosts[2];
  const char* const params[2] = {"left,top,3,2,1270,1019", "bottom,bottom,0,0,1280,1024"};
  for (int32_t k = 0; k < 2; ++k) {
    hosts[k] = std::thread([&, k] {
      PlayChecked(effect, 1280, 1024, 14, params[k], static_cast<size_t>(k),
                  std::string(params[k]) + ": ", faults[k], [] {});
    });
  }
  for (std::thread& h : hosts) h.join();
  for (const std::vector<std::string>& list : faults) {
    for (const std::string& fault : list) ADD_FAILURE() << fault;
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, LargeWindowTest,
                         ::testing::Values(LargeCase{"Cores", nullptr}, LargeCase{"Four", "4"},
                                           LargeCase{"One", "1"}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
