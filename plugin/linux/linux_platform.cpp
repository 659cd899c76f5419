/*
 * Supplies the frame loop's platform operations from POSIX calls: host lookup, clock, present,
 * memory and threads. LinuxPlatform fills the table with thin wrappers that ignore the context and
 * forward to plain functions, so host binding can also run against another loader. Threads go
 * through a second table, PosixThreads, which the band pool drives to start, join, lock and wait.
 * The once flag of the binding is the only state kept here between calls.
 */
#include "plugin/linux/linux_platform.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace foldfx::linux_layer {

namespace {

void* SystemOpen(const char* file) { return dlopen(file, RTLD_LAZY); }
void* SystemSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void SystemClose(void* handle) { dlclose(handle); }

// The stride is compared in 64 bits so that 3 * width cannot overflow. A width of 5 needs a stride
// of at least 15; a negative stride is refused too.
bool SurfaceUsable(const FoldfxSurface* s) {
  return s != nullptr && s->bits != nullptr && s->width > 0 && s->height > 0 &&
         static_cast<int64_t>(s->stride) >= 3 * static_cast<int64_t>(s->width);
}

int32_t Smallest(int32_t a, int32_t b) { return a < b ? a : b; }

// The once flag is constant-initialised, so nothing runs at load; std::call_once makes callers on
// other threads wait until the first binding has finished and then see its stores.
void BindWithSystem(void*, HostServices* services) {
  static std::once_flag once;
  // The flag belongs to the process, not to the table: only the services pointer of the first call
  // is ever filled.
  std::call_once(once, [services] {
    BindHostWith(SystemLoader(), services);
    services->bound = 1;
  });
}
uint32_t ClockWithSystem(void*) { return MonotonicMs(); }
void PresentWithSurfaces(void*, void* destinationDc, void* sourceDc, int32_t width,
                         int32_t height) {
  PresentSurface(static_cast<const FoldfxSurface*>(destinationDc),
                 static_cast<const FoldfxSurface*>(sourceDc), width, height);
}
void* ObtainWithHeap(void*, size_t bytes) { return ObtainAligned(bytes); }
void ReleaseWithHeap(void*, void* block) { ReleaseAligned(block); }

// Heap record that must outlive its thread, so only the join frees it, or the start when no thread
// was created. The body must not read handle, which pthread_create may still be writing.
struct PosixThread {
  pthread_t handle;
  void (*body)(void*);
  void* arg;
};

void* RunPosixThread(void* t) {
  auto* thread = static_cast<PosixThread*>(t);
  thread->body(thread->arg);
  return nullptr;
}

void* StartPosixThread(void (*body)(void*), void* arg) {
  auto* thread = new (std::nothrow) PosixThread{{}, body, arg};
  if (thread == nullptr) return nullptr;
  if (pthread_create(&thread->handle, nullptr, RunPosixThread, thread) != 0) {
    delete thread;
    return nullptr;
  }
  return thread;
}

void JoinPosixThread(void* t) {
  auto* thread = static_cast<PosixThread*>(t);
  pthread_join(thread->handle, nullptr);
  delete thread;
}

struct PosixMonitor {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  // Indexed by the pool's condition number, 0 or 1, so ending a batch does not wake workers
  // waiting for a new one.
  pthread_cond_t conditions[2] = {PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER};
};

PosixMonitor& AsMonitor(void* m) { return *static_cast<PosixMonitor*>(m); }
void* NewPosixMonitor() { return new (std::nothrow) PosixMonitor; }
void DeletePosixMonitor(void* m) { delete static_cast<PosixMonitor*>(m); }
void LockPosix(void* m) { pthread_mutex_lock(&AsMonitor(m).mutex); }
void UnlockPosix(void* m) { pthread_mutex_unlock(&AsMonitor(m).mutex); }
void WaitPosix(void* m, int32_t c) {
  pthread_cond_wait(&AsMonitor(m).conditions[c], &AsMonitor(m).mutex);
}
void WakeAllPosix(void* m, int32_t c) { pthread_cond_broadcast(&AsMonitor(m).conditions[c]); }

int32_t ThreadsOfProcess(void*) { return ThreadsFor(std::getenv("FOLDFX_THREADS"), Cores()); }
void* StartWorkersWithPosix(void*, int32_t workers) {
  return StartBandPool(PosixThreads(), workers);
}

}  // namespace

LoaderOps SystemLoader() { return {SystemOpen, SystemSymbol, SystemClose}; }

void BindHostWith(const LoaderOps& loader, HostServices* services) {
  // A null name opens the main program itself, so the services are found only if the host exports
  // them dynamically.
  void* executable = loader.open(nullptr);
  void* getWindowSize = nullptr;
  void* doEvents = nullptr;
  if (executable != nullptr) {
    getWindowSize = loader.symbol(executable, FOLDFX_GET_WINDOW_SIZE_NAME);
    doEvents = loader.symbol(executable, FOLDFX_DO_EVENTS_NAME);
    // Closing drops just this reference; the main program stays mapped, so the addresses found
    // remain valid.
    loader.close(executable);
  }
  services->getWindowSize = AsFunction<FoldfxGetWindowSizeFn>(getWindowSize);
  services->doEvents = AsFunction<FoldfxDoEventsFn>(doEvents);
}

uint32_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, which makes the clock wrap: 4294968 s is 4294968000 ms and reads as
  // 704. The loop's modular subtraction depends on this.
  return static_cast<uint32_t>(ms);
}

void PresentSurface(const FoldfxSurface* destination, const FoldfxSurface* source, int32_t width,
                    int32_t height) {
  if (!SurfaceUsable(destination) || !SurfaceUsable(source) || width <= 0 || height <= 0) return;
  const int32_t columns = Smallest(width, Smallest(source->width, destination->width));
  const int32_t rows = Smallest(height, Smallest(source->height, destination->height));
  const size_t rowBytes = 3 * static_cast<size_t>(columns);
  for (int32_t y = 0; y < rows; ++y) {
    // Rows are stored bottom-up, and each surface counts from its own height so that the tops
    // align: with heights 4 and 6, y = 0 copies memory row 3 to row 5.
    const int64_t from = static_cast<int64_t>(source->height - 1 - y) * source->stride;
    const int64_t to = static_cast<int64_t>(destination->height - 1 - y) * destination->stride;
    std::memmove(destination->bits + to, source->bits + from, rowBytes);
  }
}

void* ObtainAligned(size_t bytes) {
  void* block = nullptr;
  // A request for 0 bytes may legally yield null, which callers would take for a refusal, so it
  // becomes 1.
  if (posix_memalign(&block, 16, bytes == 0 ? 1 : bytes) != 0) return nullptr;
  return block;
}

void ReleaseAligned(void* block) { std::free(block); }

ThreadPrimitives PosixThreads() {
  // Filled by position: join, delete, lock and unlock share one signature, so a swapped pair would
  // still compile.
  return {StartPosixThread, JoinPosixThread, NewPosixMonitor, DeletePosixMonitor,
          LockPosix,        UnlockPosix,     WaitPosix,       WakeAllPosix};
}

int32_t Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the CPUs the calling thread may run on, so a process pinned to 2 of 8 gets 2. The
  // online count serves only when this call fails.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return CPU_COUNT(&set);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 && online < 1024 ? static_cast<int32_t>(online) : 1;
}

PlatformOps LinuxPlatform() {
  return {nullptr,           BindWithSystem,  ClockWithSystem,  PresentWithSurfaces,
          ObtainWithHeap,    ReleaseWithHeap, ThreadsOfProcess, StartWorkersWithPosix,
          RunBandsOnWorkers, StopWorkers};
}

}  // namespace foldfx::linux_layer
