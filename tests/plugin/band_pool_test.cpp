// The band pool on real pthreads: every band of every batch runs exactly once and has returned
// when RunBands does, bands really run side by side, refused threads leave a smaller pool (or
// none) that still runs every band, and the thread count follows FOLDFX_THREADS.
#include "plugin/band_pool.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <thread>
#include <vector>

#include "plugin/linux/linux_platform.h"

namespace foldfx {
namespace {

struct Tally {
  std::vector<int32_t> runs;  // per band; each slot written by one band only
};

void CountBand(void* arg, int32_t band) {
  ++static_cast<Tally*>(arg)->runs[static_cast<size_t>(band)];
}

struct PoolCase {
  int32_t workers;
  int32_t bands;
};

void PrintTo(const PoolCase& c, std::ostream* os) { *os << c.workers << "x" << c.bands; }

class BandPoolTest : public ::testing::TestWithParam<PoolCase> {};

TEST_P(BandPoolTest, EveryBandOfEveryBatchRunsOnce) {
  const PoolCase& c = GetParam();
  BandPool* pool = StartBandPool(linux_layer::PosixThreads(), c.workers);
  EXPECT_EQ(pool == nullptr, c.workers <= 0);
  for (int32_t batch = 0; batch < 200; ++batch) {
    Tally tally{std::vector<int32_t>(static_cast<size_t>(c.bands), 0)};
    RunBands(pool, CountBand, &tally, c.bands);
    ASSERT_EQ(tally.runs, std::vector<int32_t>(static_cast<size_t>(c.bands), 1))
        << "batch " << batch;
  }
  StopBandPool(pool);
}

// No workers, one, a few, more than the bands, and the cap (asked beyond it).
INSTANTIATE_TEST_SUITE_P(Sizes, BandPoolTest,
                         ::testing::Values(PoolCase{0, 5}, PoolCase{1, 1}, PoolCase{1, 2},
                                           PoolCase{3, 3}, PoolCase{3, 17}, PoolCase{7, 2},
                                           PoolCase{40, 64}));

// Two bands that each wait for the other to start: they can only both finish if they run at once.
struct Meeting {
  std::atomic<int32_t> arrived{0};
  std::atomic<int32_t> met{0};
};

void MeetBand(void* arg, int32_t) {
  auto& m = *static_cast<Meeting*>(arg);
  m.arrived.fetch_add(1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (m.arrived.load() < 2 && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  if (m.arrived.load() >= 2) m.met.fetch_add(1);
}

TEST(BandPool, BandsRunSideBySide) {
  BandPool* pool = StartBandPool(linux_layer::PosixThreads(), 1);
  ASSERT_NE(pool, nullptr);
  Meeting m;
  RunBands(pool, MeetBand, &m, 2);
  StopBandPool(pool);
  EXPECT_EQ(m.met.load(), 2);
}

// Stopped while its first worker is still starting the others: nothing may start after the last
// join (the sanitizers and the leak check see a thread that outlives the pool).
TEST(BandPool, StopsWhileStillStartingWorkers) {
  for (int32_t i = 0; i < 50; ++i) {
    BandPool* pool = StartBandPool(linux_layer::PosixThreads(), kMaxThreads - 1);
    ASSERT_NE(pool, nullptr);
    if (i % 2 == 1) {
      Tally tally{std::vector<int32_t>(3, 0)};
      RunBands(pool, CountBand, &tally, 3);
      EXPECT_EQ(tally.runs, std::vector<int32_t>(3, 1));
    }
    StopBandPool(pool);
  }
}

// PosixThreads with the n-th thread (from 1) and every one after refused, or no monitor.
// Thread starts come from the pool's first worker as well as from the caller.
int32_t gThreadsAllowed = 0;
std::atomic<int32_t> gThreadsStarted{0};
bool gMonitorRefused = false;

ThreadPrimitives Refusing() {
  ThreadPrimitives t = linux_layer::PosixThreads();
  t.startThread = [](void (*body)(void*), void* arg) -> void* {
    if (gThreadsStarted.load() >= gThreadsAllowed) return nullptr;
    gThreadsStarted.fetch_add(1);
    return linux_layer::PosixThreads().startThread(body, arg);
  };
  t.newMonitor = []() -> void* {
    return gMonitorRefused ? nullptr : linux_layer::PosixThreads().newMonitor();
  };
  return t;
}

struct RefusalCase {
  int32_t allowed;
  bool monitorRefused;
  bool poolExpected;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.allowed << (c.monitorRefused ? "NoMonitor" : "");
}

class RefusedThreadsTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedThreadsTest, FewerWorkersStillRunEveryBand) {
  const RefusalCase& c = GetParam();
  gThreadsAllowed = c.allowed;
  gThreadsStarted = 0;
  gMonitorRefused = c.monitorRefused;
  BandPool* pool = StartBandPool(Refusing(), 6);
  EXPECT_EQ(pool != nullptr, c.poolExpected);
  // The first worker starts the others; wait until it has started what it was allowed to.
  const int32_t expected = c.monitorRefused ? 0 : c.allowed;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (gThreadsStarted.load() < expected && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  for (int32_t batch = 0; batch < 20; ++batch) {
    Tally tally{std::vector<int32_t>(9, 0)};
    RunBands(pool, CountBand, &tally, 9);
    EXPECT_EQ(tally.runs, std::vector<int32_t>(9, 1));
  }
  StopBandPool(pool);
  EXPECT_EQ(gThreadsStarted.load(), expected);
}

INSTANTIATE_TEST_SUITE_P(Threads, RefusedThreadsTest,
                         ::testing::Values(RefusalCase{0, false, false},
                                           RefusalCase{1, false, true}, RefusalCase{4, false, true},
                                           RefusalCase{6, true, false}));

struct SettingCase {
  const char* setting;  // null: unset
  int32_t cores;
  int32_t threads;
};

TEST(ThreadsFor, SettingOrCoresWithinTheCap) {
  const SettingCase cases[] = {
      {nullptr, 8, 8},
      {"1", 8, 1},
      {"3", 8, 3},
      {"16", 1, 16},
      {"0004", 8, 4},
      {"", 8, 8},
      {"0", 8, 8},
      {"-2", 8, 8},
      {"2x", 8, 8},
      {" 2", 8, 8},
      {"99", 8, kMaxThreads},
      {"99999999999999999999", 8, kMaxThreads},
      {nullptr, 64, kMaxThreads},
      {nullptr, 0, 1},
      {nullptr, -3, 1},
  };
  for (const SettingCase& c : cases) {
    EXPECT_EQ(ThreadsFor(c.setting, c.cores), c.threads)
        << (c.setting ? c.setting : "(unset)") << " on " << c.cores << " cores";
  }
}

TEST(ThreadsFor, LinuxPlatformReadsTheVariableOnEveryCall) {
  const PlatformOps ops = linux_layer::LinuxPlatform();
  ASSERT_EQ(setenv("FOLDFX_THREADS", "2", 1), 0);
  EXPECT_EQ(ops.threadCount(ops.context), 2);
  ASSERT_EQ(setenv("FOLDFX_THREADS", "1", 1), 0);
  EXPECT_EQ(ops.threadCount(ops.context), 1);
  ASSERT_EQ(unsetenv("FOLDFX_THREADS"), 0);
  EXPECT_EQ(ops.threadCount(ops.context), ThreadsFor(nullptr, linux_layer::Cores()));
  EXPECT_GE(linux_layer::Cores(), 1);
}

}  // namespace
}  // namespace foldfx
