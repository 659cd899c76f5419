// The DLL's two entry points: the loader's DllMain and the host's Effect.
#include <windows.h>

#include <cstdint>

#include "plugin/effect_loop.h"
#include "plugin/win32/win32_platform.h"

// Nothing is prepared at load and nothing is released at unload: the one constant the frames need
// is computed by the runtime's start-up before this runs, and the host binding waits for the first
// call of Effect.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// Exported undecorated through foldfx.def. 32-bit Windows callers promise only a 4-byte aligned
// stack while GCC's i686 code keeps and relies on 16 (SSE2 spills of doubles and vectors), so the
// stack is realigned here, once, for everything below. The x64 convention already guarantees 16.
#if defined(__i386__)
#define FOLDFX_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define FOLDFX_REALIGN_STACK
#endif
extern "C" FOLDFX_REALIGN_STACK void __cdecl Effect(HDC destinationDc, HDC sourceDc,
                                                    uint32_t /*never read*/, uint8_t* backBits,
                                                    const uint8_t* newBits, uint32_t /*never read*/,
                                                    const char* params, int32_t durationMs) {
  const foldfx::PlatformOps platform = foldfx::win32_layer::Win32Platform();
  const foldfx::EffectCall call{destinationDc, sourceDc, backBits, newBits, params, durationMs};
  foldfx::RunEffect(platform, foldfx::gHostServices, call);
}
