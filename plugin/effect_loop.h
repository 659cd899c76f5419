// The portable spine of the plug-in: binding the host's services, the setup of a call, the timed
// frame loop and the teardown. It reaches the platform only through PlatformOps, so a test can
// script the clock, record every present and fail an allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foldfx/foldfx.h"

namespace foldfx {

struct HostServices {
  FoldfxGetWindowSizeFn getWindowSize;  // null where the lookup found nothing
  FoldfxDoEventsFn doEvents;            // null where the lookup found nothing
  int32_t bound;                        // 1 once the lookups of the first call are done
};

// The process's one table, zero at load, bound by the first call and never cleared.
extern HostServices gHostServices;

struct PlatformOps {
  void* context;  // handed back to every operation
  // Looks the two services up in the host's executable and stores what it found (or null).
  void (*bindHost)(void* context, HostServices* services);
  // The millisecond clock, counting up and wrapping at 2^32.
  uint32_t (*clockMs)(void* context);
  // Copies the window's width x height pixels at (0, 0) from source to destination.
  void (*present)(void* context, void* destinationDc, void* sourceDc, int32_t width,
                  int32_t height);
  // A block of at least bytes bytes, aligned to 16, or null.
  void* (*obtain)(void* context, size_t bytes);
  void (*release)(void* context, void* block);
};

struct EffectCall {
  void* destinationDc;
  void* sourceDc;
  uint8_t* backBuffer;
  const uint8_t* newPicture;
  const char* params;
  int32_t duration;  // milliseconds
};

void RunEffect(const PlatformOps& platform, HostServices& services, const EffectCall& call);

}  // namespace foldfx
