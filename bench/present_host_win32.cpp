// Win32 benchmark host, run under Wine: a host as a real one is built (services exported from the
// executable, the back buffer a 24-bit DIB section in a memory DC, the window a second one, so
// every present is a BitBlt of the whole window), playing full-window transitions through
// foldfx.dll and through foldfx_present_only.dll, the same loop composing nothing, in one run.
// With --window the destination is a visible window's own DC instead, as in a real host, so every
// present goes through the display driver (bench/real_window.sh runs it on an X server).
//
//   wine foldfx_present_bench.exe [--duration ms] [--rounds n] [--only name] [--window]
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

// A window of the case's size at the screen's origin, without a frame, so its client area is all
// of it.
HWND gWindow = nullptr;

void ShowWindowOfSize(int32_t width, int32_t height) {
  if (gWindow == nullptr) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "foldfx_present_bench";
    RegisterClassA(&windowClass);
    gWindow =
        CreateWindowExA(0, windowClass.lpszClassName, "foldfx present bench", WS_POPUP | WS_VISIBLE,
                        0, 0, width, height, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (gWindow == nullptr) {
      std::fprintf(stderr, "no window (error %lu)\n", GetLastError());
      std::exit(1);
    }
  }
  SetWindowPos(gWindow, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_SHOWWINDOW);
  RECT client{};
  GetClientRect(gWindow, &client);
  if (client.right != width || client.bottom != height) {
    std::fprintf(stderr, "the window is %ldx%ld, not %dx%d: is the screen large enough?\n",
                 client.right, client.bottom, width, height);
    std::exit(1);
  }
}

void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

}  // namespace

extern "C" __declspec(dllexport) void __cdecl ZelkGetWindowSize(int32_t* width, int32_t* height) {
  *width = gCounting.width;
  *height = gCounting.height;
}

// A real host handles its messages here; the window mode does the same, so both libraries pay it.
extern "C" __declspec(dllexport) int32_t __cdecl ZelkDoEvents() {
  if (gWindow != nullptr) PumpMessages();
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
          if (options.window) ShowWindowOfSize(c.width, c.height);
        }
        std::memcpy(back.bits, pictures.oldPicture.data(), bytes);
        GdiFlush();
        const std::string params = foldfx::bench::ParamsOf(c);
        HDC destination = options.window ? GetDC(gWindow) : window.dc;
        if (options.window) PumpMessages();
        gCounting = {c.width, c.height, 0, NowMs(), -1};
        effects[lib](destination, back.dc, 0, back.bits, pictures.newPicture.data(), 0,
                     params.c_str(), duration);
        if (options.window) ReleaseDC(gWindow, destination);
        return foldfx::bench::PlayCount{gCounting.presents, gCounting.first};
      });
  if (back.dc != nullptr) DestroyDib(back);
  if (window.dc != nullptr) DestroyDib(window);
  if (gWindow != nullptr) DestroyWindow(gWindow);
  return 0;
}
