// Worker threads for one call of Effect: started inside the call, given one batch of bands at a
// time, and all joined before the call returns. The pool is the same on every platform; a
// platform layer supplies only its threads, one lock and two conditions.
#pragma once

#include <cstdint>

namespace foldfx {

// One band of a batch; bands of one batch may run at once on different threads.
using BandJob = void (*)(void* arg, int32_t band);

// The most threads a call composes on, the calling thread included.
inline constexpr int32_t kMaxThreads = 16;

// What a platform gives the pool.
struct ThreadPrimitives {
  // A thread running body(arg), or null when the system refuses one.
  void* (*startThread)(void (*body)(void* arg), void* arg);
  // Waits for the thread to end and frees what startThread took for it.
  void (*joinThread)(void* thread);
  // A lock with two conditions, or null.
  void* (*newMonitor)();
  void (*deleteMonitor)(void* monitor);
  void (*lock)(void* monitor);
  void (*unlock)(void* monitor);
  // Called with the lock held: releases it, sleeps until woken (or spuriously), takes it again.
  void (*wait)(void* monitor, int32_t condition);
  void (*wakeAll)(void* monitor, int32_t condition);
};

struct BandPool;

// Starts up to `workers` threads (at most kMaxThreads - 1): this call starts the first and
// returns, the first starts the others, so the calling thread can run its bands at once and the
// others join in as they come up. A thread the system refuses is simply not there (and none is
// asked for after it): the pool works with those that started, and is null when none did.
BandPool* StartBandPool(const ThreadPrimitives& primitives, int32_t workers);

// Runs job(arg, band) for every band in [0, bands) on the calling thread and the pool's workers,
// each band exactly once, and returns when every one has returned. With a null pool, or a single
// band, the calling thread runs them all in order.
void RunBands(BandPool* pool, BandJob job, void* arg, int32_t bands);

// Ends and joins every worker and frees the pool; a null pool is ignored.
void StopBandPool(BandPool* pool);

// RunBands and StopBandPool in the shape of the platform table's operations, whose context they
// do not need.
void RunBandsOnWorkers(void* context, void* workers, BandJob job, void* arg, int32_t bands);
void StopWorkers(void* context, void* workers);

// The threads a call may use: `setting` (the FOLDFX_THREADS variable, null when unset) when it
// is a decimal number from 1, otherwise the cores; at most kMaxThreads, at least 1.
int32_t ThreadsFor(const char* setting, int32_t cores);

}  // namespace foldfx
