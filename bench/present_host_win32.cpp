// Win32 benchmark host, run under Wine: a host as a real one is built (services exported from the
// executable, the back buffer a 24-bit DIB section in a memory DC, the window a second one, so
// every present is a BitBlt of the whole window), playing full-window transitions through
// foldfx.dll and through foldfx_present_only.dll, the same loop composing nothing, in one run.
//
//   wine foldfx_present_bench.exe [--duration ms] [--rounds n] [--only name]
//   FOLDFX_THREADS=2 wine foldfx_present_bench.exe
// (run in the folder that holds both DLLs)
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foldfx/foldfx.h"
#include "present_ratio.h"
#include "win32_pictures.h"

using foldfx::wine_test::CreateDib;
using foldfx::wine_test::DestroyDib;
using foldfx::wine_test::Dib;

namespace {

double NowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1e3 / static_cast<double>(frequency.QuadPart);
}

foldfx::bench::Counting gCounting;

FoldfxEffectFn Load(const char* name) {
  HMODULE dll = LoadLibraryA(name);
  FARPROC proc = dll != nullptr ? GetProcAddress(dll, FOLDFX_EFFECT_NAME) : nullptr;
  if (proc == nullptr) {
    std::fprintf(stderr, "cannot load Effect from %s (error %lu)\n", name, GetLastError());
    std::exit(1);
  }
  FoldfxEffectFn effect = nullptr;
  std::memcpy(&effect, &proc, sizeof(effect));
  return effect;
}

}  // namespace

extern "C" __declspec(dllexport) void __cdecl ZelkGetWindowSize(int32_t* width, int32_t* height) {
  *width = gCounting.width;
  *height = gCounting.height;
}

extern "C" __declspec(dllexport) int32_t __cdecl ZelkDoEvents() {
  return foldfx::bench::CountPresent(gCounting, NowMs());
}

int main(int argc, char** argv) {
  const foldfx::bench::PresentOptions options = foldfx::bench::ParsePresentOptions(argc, argv);
  const FoldfxEffectFn effects[2] = {Load("foldfx.dll"), Load("foldfx_present_only.dll")};
  foldfx::bench::CasePictures pictures;
  Dib back{};
  Dib window{};
  foldfx::bench::RunPresentRatios(
      options, std::getenv("FOLDFX_THREADS"),
      [&](int32_t lib, const foldfx::bench::PresentCase& c, int32_t duration) {
        const size_t bytes = foldfx::bench::PictureBytesOf(c);
        if (pictures.Fill(c)) {
          if (back.dc != nullptr) DestroyDib(back);
          if (window.dc != nullptr) DestroyDib(window);
          back = CreateDib(c.width, c.height);
          window = CreateDib(c.width, c.height);
          if (back.bits == nullptr || window.bits == nullptr) {
            std::fprintf(stderr, "%s: no DIB section of %dx%d\n", c.name, c.width, c.height);
            std::exit(1);
          }
          // Touched now, so neither library's first present pays for the window's fresh pages.
          std::memset(window.bits, 0, bytes);
        }
        std::memcpy(back.bits, pictures.oldPicture.data(), bytes);
        GdiFlush();
        const std::string params = foldfx::bench::ParamsOf(c);
        gCounting = {c.width, c.height, 0, NowMs(), -1};
        effects[lib](window.dc, back.dc, 0, back.bits, pictures.newPicture.data(), 0,
                     params.c_str(), duration);
        return foldfx::bench::PlayCount{gCounting.presents, gCounting.first};
      });
  if (back.dc != nullptr) DestroyDib(back);
  if (window.dc != nullptr) DestroyDib(window);
  return 0;
}
