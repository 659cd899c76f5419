#include "plugin/win32/win32_platform.h"

#include <windows.h>
// After windows.h, whose types it relies on.
#include <mmsystem.h>

#include <cstring>

namespace foldfx::win32_layer {

namespace {

// foldfx.dll is built for 32-bit x86 (the primary product: eight 32-bit cdecl arguments) and for
// x64 (the same eight arguments in the Microsoft x64 convention).
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "build for i686 or x86_64");

uint32_t SystemExecutablePath(char* buffer, uint32_t size) {
  return GetModuleFileNameA(nullptr, buffer, size);
}
void* SystemLoadLibrary(const char* path) { return LoadLibraryA(path); }
void* SystemExecutableHandle() { return GetModuleHandleA(nullptr); }
void* SystemProcAddress(void* module, const char* name) {
  // FARPROC is a code address; the table keeps it untyped until the entry's type is known.
  const FARPROC proc = GetProcAddress(static_cast<HMODULE>(module), name);
  void* address;
  static_assert(sizeof(address) == sizeof(proc));
  std::memcpy(&address, &proc, sizeof(address));
  return address;
}
void SystemFreeLibrary(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

// INIT_ONCE is all zero, so nothing runs at load. InitOnceExecuteOnce (kernel32) makes callers on
// other threads wait until the first binding has finished and then see its stores. Windows calls
// back with only the 4-byte stack alignment of 32-bit code, while GCC's code keeps and relies on
// 16, so the callback realigns on entry as Effect does.
__attribute__((force_align_arg_pointer)) BOOL CALLBACK BindOnce(PINIT_ONCE, PVOID services,
                                                                PVOID*) {
  auto* table = static_cast<HostServices*>(services);
  BindHostWith(SystemLoader(), table);
  table->bound = 1;
  return TRUE;
}

void BindWithSystem(void*, HostServices* services) {
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  InitOnceExecuteOnce(&once, BindOnce, services, nullptr);
}
uint32_t ClockWithSystem(void*) { return timeGetTime(); }
void PresentWithBitBlt(void*, void* destinationDc, void* sourceDc, int32_t width, int32_t height) {
  // A failed present changes nothing about the next frame, so its result is not looked at.
  BitBlt(static_cast<HDC>(destinationDc), 0, 0, width, height, static_cast<HDC>(sourceDc), 0, 0,
         SRCCOPY);
}
void* ObtainWithHeap(void*, size_t bytes) { return ObtainAligned(bytes); }
void ReleaseWithHeap(void*, void* block) { ReleaseAligned(block); }

// Threads of the DLL itself (CreateThread), so no thread library has to be shipped beside it.
struct Win32Thread {
  HANDLE handle;
  void (*body)(void*);
  void* arg;
};

// A thread starts with the 4-byte alignment too; the bands below use SSE2 spills, so realign.
__attribute__((force_align_arg_pointer)) DWORD WINAPI RunWin32Thread(LPVOID t) {
  auto* thread = static_cast<Win32Thread*>(t);
  thread->body(thread->arg);
  return 0;
}

void* StartWin32Thread(void (*body)(void*), void* arg) {
  auto* thread = static_cast<Win32Thread*>(ObtainAligned(sizeof(Win32Thread)));
  if (thread == nullptr) return nullptr;
  *thread = {nullptr, body, arg};
  thread->handle = CreateThread(nullptr, 0, RunWin32Thread, thread, 0, nullptr);
  if (thread->handle == nullptr) {
    ReleaseAligned(thread);
    return nullptr;
  }
  return thread;
}

void JoinWin32Thread(void* t) {
  auto* thread = static_cast<Win32Thread*>(t);
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  ReleaseAligned(thread);
}

// A slim reader/writer lock taken exclusively and two condition variables (kernel32).
struct Win32Monitor {
  SRWLOCK lock;
  CONDITION_VARIABLE conditions[2];
};

Win32Monitor& AsMonitor(void* m) { return *static_cast<Win32Monitor*>(m); }
void* NewWin32Monitor() {
  auto* m = static_cast<Win32Monitor*>(ObtainAligned(sizeof(Win32Monitor)));
  if (m == nullptr) return nullptr;
  InitializeSRWLock(&m->lock);
  InitializeConditionVariable(&m->conditions[0]);
  InitializeConditionVariable(&m->conditions[1]);
  return m;
}
void DeleteWin32Monitor(void* m) { ReleaseAligned(m); }
void LockWin32(void* m) { AcquireSRWLockExclusive(&AsMonitor(m).lock); }
void UnlockWin32(void* m) { ReleaseSRWLockExclusive(&AsMonitor(m).lock); }
void WaitWin32(void* m, int32_t c) {
  SleepConditionVariableSRW(&AsMonitor(m).conditions[c], &AsMonitor(m).lock, INFINITE, 0);
}
void WakeAllWin32(void* m, int32_t c) { WakeAllConditionVariable(&AsMonitor(m).conditions[c]); }

int32_t ThreadsOfProcess(void*) {
  char setting[16];
  const DWORD length = GetEnvironmentVariableA("FOLDFX_THREADS", setting, sizeof(setting));
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  const auto cores = static_cast<int32_t>(info.dwNumberOfProcessors);
  return ThreadsFor(length > 0 && length < sizeof(setting) ? setting : nullptr, cores);
}

void* StartWorkersWithWin32(void*, int32_t workers) {
  return StartBandPool(Win32Threads(), workers);
}

constexpr uintptr_t kBlockAlignment = 16;
// Room for the heap's own pointer below the block and for moving an 8-aligned start up to 16.
constexpr size_t kBlockPadding = sizeof(void*) + kBlockAlignment - 1;

}  // namespace

LoaderOps SystemLoader() {
  return {SystemExecutablePath, SystemLoadLibrary, SystemExecutableHandle, SystemProcAddress,
          SystemFreeLibrary};
}

void BindHostWith(const LoaderOps& loader, HostServices* services) {
  char path[kPathBufferSize];
  const uint32_t length = loader.executablePath(path, kPathBufferSize);
  // 0 is a failure; kPathBufferSize means the path was cut to fit (and, on older systems, left
  // without its NUL).
  const bool pathWhole = length > 0 && length < kPathBufferSize;
  void* loaded = pathWhole ? loader.loadLibrary(path) : nullptr;
  void* module = loaded != nullptr ? loaded : loader.executableHandle();
  void* getWindowSize = nullptr;
  void* doEvents = nullptr;
  if (module != nullptr) {
    getWindowSize = loader.procAddress(module, FOLDFX_GET_WINDOW_SIZE_NAME);
    doEvents = loader.procAddress(module, FOLDFX_DO_EVENTS_NAME);
  }
  services->getWindowSize = AsFunction<FoldfxGetWindowSizeFn>(getWindowSize);
  services->doEvents = AsFunction<FoldfxDoEventsFn>(doEvents);
  // Only the reference LoadLibraryA took is given back; the executable's own handle holds none.
  if (loaded != nullptr) loader.freeLibrary(loaded);
}

void* ObtainAligned(size_t bytes) {
  if (bytes > SIZE_MAX - kBlockPadding) return nullptr;
  void* raw = HeapAlloc(GetProcessHeap(), 0, bytes + kBlockPadding);
  if (raw == nullptr) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
  const uintptr_t aligned = (start + kBlockAlignment - 1) & ~(kBlockAlignment - 1);
  void** block = reinterpret_cast<void**>(aligned);
  block[-1] = raw;
  return block;
}

void ReleaseAligned(void* block) {
  if (block == nullptr) return;
  HeapFree(GetProcessHeap(), 0, static_cast<void**>(block)[-1]);
}

ThreadPrimitives Win32Threads() {
  return {StartWin32Thread, JoinWin32Thread, NewWin32Monitor, DeleteWin32Monitor,
          LockWin32,        UnlockWin32,     WaitWin32,       WakeAllWin32};
}

PlatformOps Win32Platform() {
  return {nullptr,           BindWithSystem,  ClockWithSystem,  PresentWithBitBlt,
          ObtainWithHeap,    ReleaseWithHeap, ThreadsOfProcess, StartWorkersWithWin32,
          RunBandsOnWorkers, StopWorkers};
}

}  // namespace foldfx::win32_layer
