// A host of our own: it exports the two services from this executable, loads the built
// libfoldfx.so and plays real transitions on the real clock. Every frame that reaches the window
// is checked, inside ZelkDoEvents, against the reference renderer.
#include <dlfcn.h>
#include <time.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "foldfx/foldfx.h"
#include "foldfx/foldfx_linux.h"
#include "frame_reference.h"
#include "render/pixels.h"

namespace {

uint64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// What the host knows about the transition it is playing, and what it saw.
struct Play {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t duration = 0;
  int32_t stopAtPresent = 0;  // 0: never ask to stop
  std::vector<std::vector<uint8_t>> references;  // the frame for every t in [0, d]
  std::vector<uint8_t> back;
  std::vector<uint8_t> window;
  FoldfxSurface backSurface{};
  FoldfxSurface windowSurface{};

  int32_t windowSizeCalls = 0;
  int32_t lastT = -1;
  std::vector<int32_t> shownT;  // the t of each present, as identified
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

// The present has just copied the back buffer to the window: find the frame it shows.
int32_t OnEvents(Play& p) {
  if (!SamePixels(p.window, p.back, p)) p.faults.push_back("the window differs from the back buffer");
  const int32_t d = p.duration;
  const int32_t h = d / 2;
  int32_t found = -1;
  for (int32_t t = p.lastT + 1; t <= d && found < 0; ++t) {
    if (t != h && SamePixels(p.window, p.references[static_cast<size_t>(t)], p)) found = t;
  }
  if (found < 0) {
    std::string why = "present " + std::to_string(p.shownT.size()) + " after t = " +
                      std::to_string(p.lastT) + " shows no frame for a later t";
    if (SamePixels(p.window, p.references[static_cast<size_t>(h)], p)) why += " (it is t = d / 2)";
    p.faults.push_back(why);
  } else {
    p.lastT = found;
  }
  p.shownT.push_back(found);
  p.lastShown = p.back;
  return p.stopAtPresent > 0 && p.shownT.size() >= static_cast<size_t>(p.stopAtPresent) ? 1 : 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ZelkGetWindowSize(int32_t* width,
                                                                         int32_t* height) {
  ++gPlay->windowSizeCalls;
  *width = gPlay->width;
  *height = gPlay->height;
}

extern "C" __attribute__((visibility("default"))) int32_t ZelkDoEvents() { return OnEvents(*gPlay); }

namespace {

FoldfxEffectFn LoadEffect() {
  // Loaded once and kept: the library binds the services on its first call in the process.
  static void* library = dlopen(FOLDFX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  void* symbol = dlsym(library, FOLDFX_EFFECT_NAME);
  FoldfxEffectFn effect = nullptr;
  std::memcpy(&effect, &symbol, sizeof(effect));
  return effect;
}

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

struct Outcome {
  bool reachedEnd;  // the last present is the frame for t = d
  uint64_t elapsedMs;
};

// One call of Effect with the host's checks. The rectangle leaves a border of the window outside
// it, so the frames also show what the first present puts there.
Outcome PlayOnce(FoldfxEffectFn effect, const PlayCase& c, int32_t stopAtPresent, uint32_t seed) {
  Play p;
  p.width = c.width;
  p.height = c.height;
  p.stride = foldfx::RowStride(c.width);
  p.duration = c.duration;
  p.stopAtPresent = stopAtPresent;
  const size_t bytes = static_cast<size_t>(p.stride) * static_cast<size_t>(p.height);

  foldfx::test::ReferenceScene ref{};
  ref.oldPicture.resize(bytes);
  ref.newPicture.resize(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    ref.oldPicture[i] = static_cast<uint8_t>((seed + i * 37) * 2654435761u >> 13);
    ref.newPicture[i] = static_cast<uint8_t>((seed + i * 91 + 5) * 2246822519u >> 11);
  }
  const std::string params = std::string(kSides[c.fold]) + "," + kSides[c.shade] + ",1,1," +
                             std::to_string(c.width - 2) + "," + std::to_string(c.height - 1);
  ref.params = foldfx::test::ParamsOf(params.c_str());
  ref.width = c.width;
  ref.height = c.height;
  ref.stride = p.stride;
  ref.duration = c.duration;
  for (int32_t t = 0; t <= c.duration; ++t) p.references.push_back(foldfx::test::ReferenceFrame(ref, t));

  p.back = ref.oldPicture;
  p.window.assign(bytes, 0x5A);
  p.backSurface = {p.back.data(), p.width, p.height, p.stride};
  p.windowSurface = {p.window.data(), p.width, p.height, p.stride};
  std::vector<uint8_t> newPicture = ref.newPicture;

  gPlay = &p;
  const uint64_t before = NowMs();
  effect(&p.windowSurface, &p.backSurface, 0, p.back.data(), newPicture.data(), 0, params.c_str(),
         c.duration);
  const uint64_t after = NowMs();
  gPlay = nullptr;

  for (const std::string& fault : p.faults) ADD_FAILURE() << NameOf(c) << ": " << fault;
  EXPECT_EQ(p.windowSizeCalls, 1);
  EXPECT_EQ(newPicture, ref.newPicture) << "the new picture was written";
  EXPECT_FALSE(p.shownT.empty()) << "nothing was presented";
  if (!p.shownT.empty()) {
    EXPECT_EQ(p.back, p.lastShown) << "the back buffer is not the last present";
  }
  if (stopAtPresent > 0) {
    EXPECT_EQ(p.shownT.size(), static_cast<size_t>(stopAtPresent));
  } else {
    // The loop ends only on a reading of d or more after a start taken after `before`.
    EXPECT_GE(after - before, static_cast<uint64_t>(c.duration));
  }
  const bool reached = !p.shownT.empty() && SamePixels(p.lastShown, p.references.back(), p);
  return {reached, after - before};
}

class HostTest : public ::testing::TestWithParam<PlayCase> {
 protected:
  void SetUp() override {
    effect_ = LoadEffect();
    ASSERT_NE(effect_, nullptr) << dlerror();
  }
  FoldfxEffectFn effect_ = nullptr;
};

// A frame slower than a millisecond lets the clock jump past d, and then no frame for d exists;
// that is correct, but it proves nothing about the end, so such a run is played again. Every run
// must pass all the other checks.
TEST_P(HostTest, PlaysEveryFrameOfTheReferenceUpToTheEnd) {
  const PlayCase& c = GetParam();
  constexpr int kAttempts = 5;
  bool reached = false;
  for (int attempt = 0; attempt < kAttempts && !reached; ++attempt) {
    reached = PlayOnce(effect_, c, 0, static_cast<uint32_t>(attempt * 7919 + c.duration)).reachedEnd;
    if (HasFailure()) return;
  }
  EXPECT_TRUE(reached) << "no run in " << kAttempts << " presented the frame for t = d";
}

TEST_P(HostTest, StopsAfterTheFirstPresent) {
  PlayOnce(effect_, GetParam(), 1, 99);
}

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
