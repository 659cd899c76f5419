// Native benchmark host: plays full-window transitions through libfoldfx.so and through the
// present-only build of the same loop, in one run, and prints the ratio of frames presented.
//
//   build/release/bench/foldfx_present_bench [--duration ms] [--rounds n] [--only name]
//   FOLDFX_THREADS=2 build/release/bench/foldfx_present_bench
#include <dlfcn.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foldfx/foldfx.h"
#include "foldfx/foldfx_linux.h"
#include "present_ratio.h"

namespace {

// Supplies the services a plug-in calls on its host and plays transitions through two libraries
// loaded with dlopen. RunPresentRatios picks the case and library; the callback in main prepares
// the surfaces, resets gCounting and calls the effect. The effect calls back into ZelkDoEvents,
// which counts presents in gCounting, and the callback returns those counts for the table.
double NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Global because the exported services take no context argument; it describes one play at a time.
foldfx::bench::Counting gCounting;

FoldfxEffectFn Load(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    std::exit(1);
  }
  void* symbol = dlsym(library, FOLDFX_EFFECT_NAME);
  FoldfxEffectFn effect = nullptr;
  // Copies the pointer's bits, since C++ doesn't guarantee a cast from an object pointer to a
  // function pointer.
  std::memcpy(&effect, &symbol, sizeof(effect));
  return effect;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ZelkGetWindowSize(int32_t* width,
                                                                         int32_t* height) {
  *width = gCounting.width;
  *height = gCounting.height;
}

extern "C" __attribute__((visibility("default"))) int32_t ZelkDoEvents() {
  return foldfx::bench::CountPresent(gCounting, NowMs());
}

int main(int argc, char** argv) {
  const foldfx::bench::PresentOptions options = foldfx::bench::ParsePresentOptions(argc, argv);
  const FoldfxEffectFn effects[2] = {Load(FOLDFX_LIBRARY_PATH), Load(FOLDFX_PRESENT_ONLY_PATH)};
  foldfx::bench::CasePictures pictures;
  std::vector<uint8_t> back;
  std::vector<uint8_t> window;
  foldfx::bench::RunPresentRatios(
      options, std::getenv("FOLDFX_THREADS"),
      [&](int32_t lib, const foldfx::bench::PresentCase& c, int32_t duration) {
        const size_t bytes = foldfx::bench::PictureBytesOf(c);
        // True only when the case changes, so both libraries and later rounds reuse the same
        // buffers.
        if (pictures.Fill(c)) {
          back.assign(bytes, 0);
          window.assign(bytes, 0);
        }
        // The previous play drew into back, so each play starts again from the old picture.
        std::memcpy(back.data(), pictures.oldPicture.data(), bytes);
        const auto stride = static_cast<int32_t>(bytes / static_cast<size_t>(c.height));
        FoldfxSurface backSurface{back.data(), c.width, c.height, stride};
        FoldfxSurface windowSurface{window.data(), c.width, c.height, stride};
        const std::string params = foldfx::bench::ParamsOf(c);
        // Set last, so the copying above stays out of the first present's delay.
        gCounting = {c.width, c.height, 0, NowMs(), -1};
        effects[lib](&windowSurface, &backSurface, 0, back.data(), pictures.newPicture.data(), 0,
                     params.c_str(), duration);
        return foldfx::bench::PlayCount{gCounting.presents, gCounting.first};
      });
  return 0;
}
