// The library's one export. Everything else in libfoldfx.so is hidden, so a host that exports its
// own symbols (it must, for the two services) cannot interpose on the plug-in's internals.
#include <cstdint>
#include <type_traits>

#include "foldfx/foldfx.h"
#include "foldfx/foldfx_linux.h"
#include "plugin/effect_loop.h"
#include "plugin/linux/linux_platform.h"

extern "C" __attribute__((visibility("default"))) void Effect(
    void* destinationDc, void* sourceDc, uint32_t /*unused3*/, uint8_t* backBits, uint8_t* newBits,
    uint32_t /*unused6*/, const char* params, int32_t durationMs) {
  const foldfx::EffectCall call{destinationDc, sourceDc, backBits, newBits, params, durationMs};
  foldfx::RunEffect(foldfx::linux_layer::LinuxPlatform(), foldfx::gHostServices, call);
}

static_assert(std::is_same_v<decltype(&Effect), FoldfxEffectFn>,
              "Effect must keep the signature hosts load it by");
