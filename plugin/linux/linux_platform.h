// The Linux side of the plug-in: the host binding through the dynamic loader, the monotonic
// millisecond clock, the present between two FoldfxSurfaces and the aligned heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foldfx/foldfx_linux.h"
#include "plugin/effect_loop.h"

namespace foldfx::linux_layer {

// The three loader calls the binding makes, so a test can record them in order.
struct LoaderOps {
  void* (*open)(const char* file);  // a handle of the process's executable for a null file
  void* (*symbol)(void* handle, const char* name);
  void (*close)(void* handle);
};

LoaderOps SystemLoader();

// Opens the executable that started the process, looks up both services by name in their order
// and closes the handle again. The symbols stay valid since the executable is never unloaded.
// Nothing is tested: a name that is not exported leaves its entry null.
void BindHostWith(const LoaderOps& loader, HostServices* services);

// CLOCK_MONOTONIC in milliseconds, cut to 32 bits so it wraps like the loop expects.
uint32_t MonotonicMs();

// Copies the window's width x height pixels at (0, 0) from source to destination, clipped to
// both surfaces, row by row in window coordinates (both surfaces store their rows bottom-up, so
// window row y is memory row surface height - 1 - y). Padding bytes are not touched. A null or
// malformed surface copies nothing.
void PresentSurface(const FoldfxSurface* destination, const FoldfxSurface* source, int32_t width,
                    int32_t height);

// Blocks aligned to 16, as the frame work block requires; null when refused.
void* ObtainAligned(size_t bytes);
void ReleaseAligned(void* block);

// Threads for the band pool: pthreads, a mutex and two condition variables.
ThreadPrimitives PosixThreads();

// The cores this process may run on (its affinity), at least 1.
int32_t Cores();

// The platform operations of the shared library. Workers are a band pool on PosixThreads; the
// thread count is ThreadsFor(FOLDFX_THREADS, Cores()), read on every call. Its bindHost binds the
// process's one table (gHostServices) through std::call_once: whatever table the first call names
// is the one bound.
PlatformOps LinuxPlatform();

}  // namespace foldfx::linux_layer
