// A host that exports only one of the two services, built once for each. Run in a process of its
// own, so the library's binding sees exactly that executable:
//   without ZelkGetWindowSize every call returns at once and touches nothing;
//   without ZelkDoEvents the transition plays to its end, since no stop request can arrive.
#include <dlfcn.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foldfx/foldfx.h"
#include "foldfx/foldfx_linux.h"
#include "frame_reference.h"
#include "render/pixels.h"
#include "support/loop_rule.h"

namespace {

constexpr int32_t kWidth = 7;
constexpr int32_t kHeight = 5;
constexpr int32_t kDuration = 30;
const char* const kParams = "right,left,1,1,5,3";

[[maybe_unused]] int gDoEventsCalls = 0;
[[maybe_unused]] int gWindowSizeCalls = 0;
int gFailures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++gFailures;
  }
}

uint64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace

#ifdef FOLDFX_HOST_EXPORTS_DO_EVENTS
extern "C" __attribute__((visibility("default"))) int32_t ZelkDoEvents() {
  ++gDoEventsCalls;
  return 0;
}
#else
extern "C" __attribute__((visibility("default"))) void ZelkGetWindowSize(int32_t* width,
                                                                         int32_t* height) {
  ++gWindowSizeCalls;
  *width = kWidth;
  *height = kHeight;
}
#endif

int main() {
  void* library = dlopen(FOLDFX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", FOLDFX_LIBRARY_PATH, dlerror());
    return 1;
  }
  void* symbol = dlsym(library, FOLDFX_EFFECT_NAME);
  FoldfxEffectFn effect = nullptr;
  std::memcpy(&effect, &symbol, sizeof(effect));
  if (effect == nullptr) {
    std::fprintf(stderr, "no Effect in %s\n", FOLDFX_LIBRARY_PATH);
    return 1;
  }

  const int32_t stride = foldfx::RowStride(kWidth);
  const size_t bytes = static_cast<size_t>(stride) * kHeight;
  foldfx::test::ReferenceScene ref{};
  ref.oldPicture.resize(bytes);
  ref.newPicture.resize(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    ref.oldPicture[i] = static_cast<uint8_t>(i * 29 + 3);
    ref.newPicture[i] = static_cast<uint8_t>(i * 53 + 101);
  }
  ref.params = foldfx::test::ParamsOf(kParams);
  ref.width = kWidth;
  ref.height = kHeight;
  ref.stride = stride;
  ref.duration = kDuration;

  // Twice: the second call must not look the services up again and must behave the same.
  for (int call = 0; call < 2; ++call) {
    std::vector<uint8_t> back = ref.oldPicture;
    std::vector<uint8_t> fresh = ref.newPicture;
    std::vector<uint8_t> window(bytes, 0x5A);
    FoldfxSurface backSurface{back.data(), kWidth, kHeight, stride};
    FoldfxSurface windowSurface{window.data(), kWidth, kHeight, stride};
    [[maybe_unused]] const uint64_t before = NowMs();
    effect(&windowSurface, &backSurface, 0, back.data(), fresh.data(), 0, kParams, kDuration);
    [[maybe_unused]] const uint64_t after = NowMs();
    Check(fresh == ref.newPicture, "the new picture is unchanged");
#ifdef FOLDFX_HOST_EXPORTS_DO_EVENTS
    Check(back == ref.oldPicture, "the back buffer is untouched");
    Check(window == std::vector<uint8_t>(bytes, 0x5A), "the window is untouched");
    Check(gDoEventsCalls == 0, "ZelkDoEvents is never called");
#else
    Check(gWindowSizeCalls == call + 1, "ZelkGetWindowSize is called once a call");
    Check(after - before >= static_cast<uint64_t>(kDuration), "the play lasts the duration");
    // Whatever frame came last (a slow frame may skip t = d), the window shows the back buffer
    // and the back buffer shows the reference frame of some t other than d / 2.
    bool shown = true;
    for (int32_t row = 0; row < kHeight; ++row) {
      const size_t o = static_cast<size_t>(row) * static_cast<size_t>(stride);
      shown = shown && std::memcmp(window.data() + o, back.data() + o, 3 * size_t{kWidth}) == 0;
    }
    Check(shown, "the window shows the back buffer");
    bool matches = false;
    for (int32_t t = 0; t <= kDuration && !matches; ++t) {
      matches =
          foldfx::test::LoopDrawsAt(t, kDuration) && foldfx::test::ReferenceFrame(ref, t) == back;
    }
    Check(matches, "the back buffer holds a frame of the reference");
#endif
  }
  return gFailures == 0 ? 0 : 1;
}
