// The Win32 side of the plug-in: the host binding through the loader, timeGetTime, the present
// with BitBlt and 16-byte aligned blocks from the process heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/effect_loop.h"

namespace foldfx::win32_layer {

// The loader calls the binding makes, so a test can record them in order and feed it a path
// that does not fit.
struct LoaderOps {
  // GetModuleFileNameA(NULL, buffer, size): characters stored without the NUL, size on truncation.
  uint32_t (*executablePath)(char* buffer, uint32_t size);
  void* (*loadLibrary)(const char* path);
  // GetModuleHandleA(NULL): the executable's own handle, taking no reference.
  void* (*executableHandle)();
  void* (*procAddress)(void* module, const char* name);
  void (*freeLibrary)(void* module);
};

LoaderOps SystemLoader();

// The size of the path buffer the binding hands to executablePath.
inline constexpr uint32_t kPathBufferSize = 256;

// Looks both services up by name, in their order, in the executable that started the process.
// The usual way is by its path: LoadLibraryA takes a reference on the already loaded executable,
// and FreeLibrary gives it back once both names are looked up (the entries stay valid, the
// executable is never unloaded). A path that filled the whole buffer may have been cut short and
// could name another file, and a path the loader refuses (a name outside the ANSI code page comes
// back with '?' in it) names nothing; in both cases the executable's own handle is used instead,
// which is the same module and holds no reference. A name that is not exported leaves its entry
// null. The caller sets the bound flag.
void BindHostWith(const LoaderOps& loader, HostServices* services);

// Blocks aligned to 16 as the frame work requires, from the process heap, which promises only 8
// on 32-bit Windows: the block is over-allocated and the heap's pointer kept just below the
// aligned one. Null when the heap refuses or the size cannot be padded.
void* ObtainAligned(size_t bytes);
void ReleaseAligned(void* block);

// Threads for the band pool: CreateThread, a slim reader/writer lock and two condition variables,
// all of kernel32; the bookkeeping comes from ObtainAligned.
ThreadPrimitives Win32Threads();

// The platform operations of the DLL: the process's one table (gHostServices) bound once through
// InitOnceExecuteOnce with SystemLoader (whatever table the first call names is the one bound),
// timeGetTime, BitBlt(SRCCOPY) with its result ignored, ObtainAligned and ReleaseAligned, and a
// band pool on Win32Threads with ThreadsFor(FOLDFX_THREADS, the processors), read on every call.
PlatformOps Win32Platform();

}  // namespace foldfx::win32_layer
