// The portable spine of the plug-in: binding the host's services, the setup of a call, the timed
// frame loop and the teardown. It reaches the platform only through PlatformOps, so a test can
// script the clock, record every present and fail an allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foldfx/foldfx.h"
#include "plugin/band_pool.h"

namespace foldfx {

struct HostServices {
  FoldfxGetWindowSizeFn getWindowSize;  // null where the lookup found nothing
  FoldfxDoEventsFn doEvents;            // null where the lookup found nothing
  int32_t bound;                        // 1 once the lookups of the first call are done
};

// The process's one table, zero at load, bound by the first call and never cleared. Written only
// inside the platform's once-only binding, so calls on other threads read it without a lock.
extern HostServices gHostServices;

struct PlatformOps {
  void* context;  // handed back to every operation
  // Binds the table once: the first call looks the two services up in the host's executable,
  // stores what it found (or null) and sets bound; every later call, on whichever thread, returns
  // without a lookup, and a call that arrives while the first is still looking waits for it.
  // Nothing is retried.
  void (*bindHost)(void* context, HostServices* services);
  // The millisecond clock, counting up and wrapping at 2^32.
  uint32_t (*clockMs)(void* context);
  // Copies the window's width x height pixels at (0, 0) from source to destination.
  void (*present)(void* context, void* destinationDc, void* sourceDc, int32_t width,
                  int32_t height);
  // A block of at least bytes bytes, aligned to 16, or null.
  void* (*obtain)(void* context, size_t bytes);
  void (*release)(void* context, void* block);
  // The threads this call may use, the calling thread included: at least 1 (1: no workers).
  int32_t (*threadCount)(void* context);
  // Starts up to `workers` threads for this call; null when none started. Fewer may start.
  void* (*startWorkers)(void* context, int32_t workers);
  // Runs job(arg, band) for every band in [0, bands) on the calling thread and the workers (null:
  // the calling thread alone) and returns once every band has returned.
  void (*runBands)(void* context, void* workers, BandJob job, void* arg, int32_t bands);
  // Ends and joins the workers; null is ignored.
  void (*stopWorkers)(void* context, void* workers);
};

struct EffectCall {
  void* destinationDc;
  void* sourceDc;
  uint8_t* backBuffer;
  const uint8_t* newPicture;
  const char* params;
  int32_t duration;  // milliseconds
};

// The loaders of both platforms hand code addresses back as data pointers; this is the one place
// that turns them into function pointers (POSIX and Win32 both guarantee the round trip).
template <typename Fn>
Fn AsFunction(void* address) {
  Fn fn;
  static_assert(sizeof(fn) == sizeof(address));
  std::memcpy(&fn, &address, sizeof(fn));
  return fn;
}

// Plays one transition. Binds the services first (once, never retried), then asks the window
// size, obtains the work block and the old picture, copies the back buffer into the old picture
// and the new picture into the back buffer, and draws a frame through the fast path for every new
// elapsed time t in [0, d] except d / 2, presenting each and then letting the host stop the play.
// Releases the blocks in reverse order. No frame follows the loop.
//
// The first frame is planned without trusting the back buffer, so it rewrites the rectangle's
// halves in full; the set-up copy leaves that block out and fills it only when the play ends
// without a frame. For a large picture the copies and every frame run in bands on workers the
// platform starts for the call (at most its threadCount, fewer when refused) and stops before
// the blocks are released; the clock, the services and every present stay on the calling thread.
//
// When the host's back buffer and new picture share memory, a third block is obtained and the
// new picture copied into it before anything is written, so the play is the one the host would
// see with a separate copy of the new picture.
//
// Calls it cannot draw return without touching the pictures or the window: a missing
// ZelkGetWindowSize, a null back buffer or new picture, a window that fails WindowFits, or a
// refused block (whatever was obtained is released). Without ZelkDoEvents the play runs to its
// end, since no stop request can arrive. A negative t (more than 2^31 ms since the start) ends the
// play, so a duration of INT32_MAX whose exact reading is missed still ends.
//
// Everything but the services table belongs to the call, so calls on several threads at once,
// each with its own pictures and device contexts, do not disturb one another.
void RunEffect(const PlatformOps& platform, HostServices& services, const EffectCall& call);

}  // namespace foldfx
