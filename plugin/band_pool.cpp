#include "plugin/band_pool.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace foldfx {

namespace {

// Polls of the batch's end before the calling thread sleeps: the last bands of the other threads
// usually end within microseconds, sooner than a sleeping thread is woken.
constexpr int32_t kSpinsBeforeSleep = 1 << 14;

inline void CpuRelax() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

constexpr int32_t kWake = 0;      // a new batch, or the end of the pool
constexpr int32_t kFinished = 1;  // the last band of a batch has returned, or spawning ended

}  // namespace

struct BandPool {
  ThreadPrimitives primitives;
  void* monitor;
  int32_t wanted;  // workers asked for

  // Under the lock: the workers started so far. The first one starts the others, so the calling
  // thread pays for one thread start and can begin its bands while the rest come up.
  void* threads[kMaxThreads];
  int32_t count;
  bool spawning;

  // Under the lock: the batch being run, numbered so a worker knows a new one from the last.
  uint32_t generation;
  bool stopping;
  BandJob job;
  void* arg;
  int32_t bands;

  // The batch's number in the high half, the next band to take in the low half: a worker that
  // wakes late for an old batch finds another number there and takes nothing.
  std::atomic<uint64_t> claim;
  std::atomic<int32_t> done;  // bands of the batch that have returned
};

namespace {

void Work(BandPool& pool, uint32_t generation, BandJob job, void* arg, int32_t bands) {
  for (;;) {
    uint64_t c = pool.claim.load(std::memory_order_acquire);
    int32_t band;
    for (;;) {
      band = static_cast<int32_t>(c & 0xFFFFFFFFu);
      if (static_cast<uint32_t>(c >> 32) != generation || band >= bands) return;
      if (pool.claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel)) break;
    }
    job(arg, band);
    if (pool.done.fetch_add(1, std::memory_order_acq_rel) + 1 == bands) {
      pool.primitives.lock(pool.monitor);
      pool.primitives.wakeAll(pool.monitor, kFinished);
      pool.primitives.unlock(pool.monitor);
    }
  }
}

void WorkerLoop(BandPool& pool) {
  const ThreadPrimitives& t = pool.primitives;
  t.lock(pool.monitor);
  uint32_t seen = 0;
  for (;;) {
    while (!pool.stopping && pool.generation == seen) t.wait(pool.monitor, kWake);
    if (pool.stopping) break;
    seen = pool.generation;
    const BandJob job = pool.job;
    void* const arg = pool.arg;
    const int32_t bands = pool.bands;
    t.unlock(pool.monitor);
    Work(pool, seen, job, arg, bands);
    t.lock(pool.monitor);
  }
  t.unlock(pool.monitor);
}

void WorkerBody(void* p) { WorkerLoop(*static_cast<BandPool*>(p)); }

// The first worker: starts the others (until one is refused or the pool stops), then works.
void SpawnerBody(void* p) {
  BandPool& pool = *static_cast<BandPool*>(p);
  const ThreadPrimitives& t = pool.primitives;
  for (;;) {
    t.lock(pool.monitor);
    const bool more = !pool.stopping && pool.count < pool.wanted;
    t.unlock(pool.monitor);
    void* thread = more ? t.startThread(WorkerBody, &pool) : nullptr;
    t.lock(pool.monitor);
    if (thread != nullptr) pool.threads[pool.count++] = thread;
    if (thread == nullptr) {
      pool.spawning = false;
      t.wakeAll(pool.monitor, kFinished);
    }
    t.unlock(pool.monitor);
    if (thread == nullptr) break;
  }
  WorkerLoop(pool);
}

}  // namespace

BandPool* StartBandPool(const ThreadPrimitives& primitives, int32_t workers) {
  if (workers > kMaxThreads - 1) workers = kMaxThreads - 1;
  if (workers <= 0) return nullptr;
  auto* pool = new (std::nothrow) BandPool{};
  if (pool == nullptr) return nullptr;
  pool->primitives = primitives;
  pool->wanted = workers;
  pool->count = 1;
  pool->spawning = true;
  pool->monitor = primitives.newMonitor();
  void* first = pool->monitor != nullptr ? primitives.startThread(SpawnerBody, pool) : nullptr;
  if (first == nullptr) {
    if (pool->monitor != nullptr) primitives.deleteMonitor(pool->monitor);
    delete pool;
    return nullptr;
  }
  primitives.lock(pool->monitor);
  pool->threads[0] = first;
  primitives.unlock(pool->monitor);
  return pool;
}

void RunBands(BandPool* pool, BandJob job, void* arg, int32_t bands) {
  if (pool == nullptr || bands <= 1) {
    for (int32_t band = 0; band < bands; ++band) job(arg, band);
    return;
  }
  const ThreadPrimitives& t = pool->primitives;
  t.lock(pool->monitor);
  const uint32_t generation = ++pool->generation;
  pool->job = job;
  pool->arg = arg;
  pool->bands = bands;
  pool->done.store(0, std::memory_order_relaxed);
  pool->claim.store(static_cast<uint64_t>(generation) << 32, std::memory_order_release);
  t.wakeAll(pool->monitor, kWake);
  t.unlock(pool->monitor);

  Work(*pool, generation, job, arg, bands);

  for (int32_t i = 0; i < kSpinsBeforeSleep; ++i) {
    if (pool->done.load(std::memory_order_acquire) >= bands) return;
    CpuRelax();
  }
  t.lock(pool->monitor);
  while (pool->done.load(std::memory_order_acquire) < bands) t.wait(pool->monitor, kFinished);
  t.unlock(pool->monitor);
}

void StopBandPool(BandPool* pool) {
  if (pool == nullptr) return;
  const ThreadPrimitives& t = pool->primitives;
  t.lock(pool->monitor);
  pool->stopping = true;
  t.wakeAll(pool->monitor, kWake);
  // No thread may start after the last join.
  while (pool->spawning) t.wait(pool->monitor, kFinished);
  const int32_t count = pool->count;
  t.unlock(pool->monitor);
  for (int32_t i = 0; i < count; ++i) t.joinThread(pool->threads[i]);
  t.deleteMonitor(pool->monitor);
  delete pool;
}

void RunBandsOnWorkers(void*, void* workers, BandJob job, void* arg, int32_t bands) {
  RunBands(static_cast<BandPool*>(workers), job, arg, bands);
}

void StopWorkers(void*, void* workers) { StopBandPool(static_cast<BandPool*>(workers)); }

int32_t ThreadsFor(const char* setting, int32_t cores) {
  int32_t n = cores;
  if (setting != nullptr && *setting != '\0') {
    int32_t value = 0;
    const char* c = setting;
    while (*c >= '0' && *c <= '9' && value <= kMaxThreads) value = value * 10 + (*c++ - '0');
    // Digits to the end (a longer number than the cap is only read until it passes it).
    while (*c >= '0' && *c <= '9') ++c;
    if (*c == '\0' && value >= 1) n = value;
  }
  if (n > kMaxThreads) n = kMaxThreads;
  return n < 1 ? 1 : n;
}

}  // namespace foldfx
