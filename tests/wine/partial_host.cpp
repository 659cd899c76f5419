// A host that exports fewer services than foldfx.dll looks for, built twice: with no service at
// all, and with ZelkGetWindowSize but no ZelkDoEvents (FOLDFX_TEST_EXPORT_WINDOW_SIZE). The DLL
// must never call a service it did not find: without the window size it has nothing to size the
// pictures by and leaves everything alone; without the events service it plays to the end.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foldfx/foldfx.h"
#include "win32_pictures.h"
#include "wine_check.h"

using foldfx::wine_test::CreateDib;
using foldfx::wine_test::DestroyDib;
using foldfx::wine_test::Dib;
using foldfx::wine_test::Failures;
using foldfx::wine_test::Finish;
using foldfx::wine_test::Noise;
using foldfx::wine_test::Report;
using foldfx::wine_test::SamePixels;
using foldfx::wine_test::Tally;

namespace {

constexpr int32_t kWidth = 9;
constexpr int32_t kHeight = 7;
constexpr int32_t kStride = (3 * kWidth + 3) & ~3;
constexpr size_t kBytes = static_cast<size_t>(kStride) * kHeight;
int32_t gSizeCalls = 0;

}  // namespace

#ifdef FOLDFX_TEST_EXPORT_WINDOW_SIZE
extern "C" __declspec(dllexport) void __cdecl ZelkGetWindowSize(int32_t* width, int32_t* height) {
  ++gSizeCalls;
  *width = kWidth;
  *height = kHeight;
}
constexpr bool kHasWindowSize = true;
#else
constexpr bool kHasWindowSize = false;
#endif

int main(int argc, char** argv) {
  Tally tally{};
  Failures load;
  const char* dllName = argc > 1 ? argv[1] : "foldfx.dll";
  HMODULE dll = LoadLibraryA(dllName);
  FARPROC proc = dll != nullptr ? GetProcAddress(dll, FOLDFX_EFFECT_NAME) : nullptr;
  load.Check(proc != nullptr, std::string("no Effect in ") + dllName);
  Report(tally, std::string("load ") + dllName, load);
  if (proc == nullptr) return Finish(tally);
  FoldfxEffectFn effect = nullptr;
  std::memcpy(&effect, &proc, sizeof(effect));

  // Twice: the first call binds, the second finds the same missing entries in the table.
  for (int32_t call = 1; call <= 2; ++call) {
    Dib back = CreateDib(kWidth, kHeight);
    Dib screen = CreateDib(kWidth, kHeight);
    const std::vector<uint8_t> oldPicture = Noise(kBytes, 10u + static_cast<uint32_t>(call));
    std::vector<uint8_t> newPicture = Noise(kBytes, 20u + static_cast<uint32_t>(call));
    std::memcpy(back.bits, oldPicture.data(), kBytes);
    std::memset(screen.bits, 0xA5, kBytes);
    const std::vector<uint8_t> screenBefore(screen.bits, screen.bits + kBytes);
    gSizeCalls = 0;
    effect(screen.dc, back.dc, 0, back.bits, newPicture.data(), 0, "top,bottom,0,0,9,7", 20);
    GdiFlush();

    Failures f;
    std::string where;
    if (kHasWindowSize) {
      f.Check(gSizeCalls == 1,
              "ZelkGetWindowSize was called " + std::to_string(gSizeCalls) + " times, not once");
      const bool presented = SamePixels(screen.bits, back.bits, kWidth, kHeight, kStride, &where);
      f.Check(presented, "the window does not show the back buffer: " + where);
      f.Check(std::memcmp(back.bits, oldPicture.data(), kBytes) != 0, "nothing was drawn");
    } else {
      f.Check(std::memcmp(back.bits, oldPicture.data(), kBytes) == 0,
              "the back buffer was changed although the window size is unknown");
      f.Check(std::memcmp(screen.bits, screenBefore.data(), kBytes) == 0,
              "the window was drawn although the window size is unknown");
    }
    DestroyDib(screen);
    DestroyDib(back);
    Report(tally,
           std::string(kHasWindowSize ? "without ZelkDoEvents the play runs to its end"
                                      : "without ZelkGetWindowSize nothing is touched") +
               ", call " + std::to_string(call),
           f);
  }
  FreeLibrary(dll);
  return Finish(tally);
}
