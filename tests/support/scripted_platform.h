// A PlatformOps for tests: the clock is a script of readings, every present keeps a copy of the
// frame it showed, every platform and host-service call goes into one ordered log, and the n-th
// obtain can be refused.
//
// The host services are plain function pointers without a context, so the fake services reach
// the platform through one process-wide pointer: the platform whose Ops() was taken last. Tests
// run one call at a time, so that is always the one being driven.
//
// The source "device context" is read as a FoldfxSurface (foldfx/foldfx_linux.h): each present
// records its stride * height bytes. When the script runs out, the clock keeps counting up by one
// from its last reading, `overran` is set and ZelkDoEvents asks to stop, so a loop that does not
// end where the test expects still ends promptly and the test fails on `overran`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <utility>
#include <vector>

#include "foldfx/foldfx.h"
#include "foldfx/foldfx_linux.h"
#include "plugin/effect_loop.h"

namespace foldfx::test {

enum class ScriptCall : int32_t { Bind, GetWindowSize, Clock, Obtain, Release, Present, DoEvents };

struct ScriptEvent {
  ScriptCall call;
  // Clock: the reading. Obtain: the bytes asked for, or -1 when refused. Release: the block's
  // index in `blocks` (0 for the first block handed out), or -1 for a block never handed out.
  // Present: its index in `presents`. DoEvents: its result. Bind, GetWindowSize: 0.
  int64_t value;

  bool operator==(const ScriptEvent&) const = default;
};

// Readable in test failures: "Obtain(480)", "Clock(4294967290)".
inline void PrintTo(const ScriptEvent& e, std::ostream* os) {
  static const char* const kNames[] = {"Bind",    "GetWindowSize", "Clock",   "Obtain",
                                       "Release", "Present",       "DoEvents"};
  *os << kNames[static_cast<int32_t>(e.call)] << '(' << e.value << ')';
}

struct ScriptedPresent {
  void* destinationDc;
  void* sourceDc;
  int32_t width;    // as passed to present
  int32_t height;   // as passed to present
  int32_t elapsed;  // the latest clock reading minus the first one, as a signed 32-bit value
  std::vector<uint8_t> frame;  // the source surface's bits at the present, stride * height bytes
};

struct ScriptedBlock {
  void* address;
  size_t bytes;
  bool released;
};

struct ScriptedPlatform {
  // The script.
  std::vector<uint32_t> clock;  // readings in order; the loop's first reading is its start time
  int32_t windowWidth = 0;      // what ZelkGetWindowSize reports
  int32_t windowHeight = 0;
  bool exportsGetWindowSize = true;  // whether the binding finds each service
  bool exportsDoEvents = true;
  int32_t stopAtPresent =
      0;                   // ZelkDoEvents returns 1 once this many frames were presented; 0 never
  int32_t failObtain = 0;  // the n-th obtain (from 1) is refused; 0 never
  int32_t threads = 1;     // what threadCount reports
  bool refuseWorkers = false;  // startWorkers starts none

  // What happened.
  std::vector<ScriptEvent> log;
  std::vector<ScriptedPresent> presents;
  std::vector<ScriptedBlock> blocks;  // every block obtained, in order
  size_t clockReads = 0;
  bool overran = false;                 // the clock was read past the end of the script
  std::vector<int32_t> workerRequests;  // the workers each startWorkers asked for
  int32_t workersRunning = 0;           // pools started and not yet stopped
  std::vector<int32_t> bandRuns;        // the bands of each runBands, in order
  bool bandsWithoutWorkers = false;     // runBands of several bands got no workers

  ScriptedPlatform() = default;
  ScriptedPlatform(const ScriptedPlatform&) = delete;
  ScriptedPlatform& operator=(const ScriptedPlatform&) = delete;
  ~ScriptedPlatform() {
    if (active == this) active = nullptr;
    for (ScriptedBlock& b : blocks) {
      if (!b.released) std::free(b.address);
    }
  }

  // The operations for RunEffect; also makes this the platform the fake services report to.
  PlatformOps Ops() {
    active = this;
    return {this,    BindHost,    ClockMs,      Present,  Obtain,
            Release, ThreadCount, StartWorkers, RunBands, StopWorkers};
  }

  size_t Count(ScriptCall call) const {
    size_t n = 0;
    for (const ScriptEvent& e : log) n += e.call == call ? 1 : 0;
    return n;
  }

  bool AllReleased() const {
    for (const ScriptedBlock& b : blocks) {
      if (!b.released) return false;
    }
    return true;
  }

  // The platform whose Ops() was taken last, while it lives.
  static inline ScriptedPlatform* active = nullptr;

  // The fake host services, as the binding hands them out.
  static void GetWindowSize(int32_t* width, int32_t* height) {
    ScriptedPlatform& p = *active;
    p.log.push_back({ScriptCall::GetWindowSize, 0});
    *width = p.windowWidth;
    *height = p.windowHeight;
  }

  static int32_t DoEvents() {
    ScriptedPlatform& p = *active;
    const bool stop = p.overran || (p.stopAtPresent > 0 &&
                                    p.presents.size() >= static_cast<size_t>(p.stopAtPresent));
    p.log.push_back({ScriptCall::DoEvents, stop ? 1 : 0});
    return stop ? 1 : 0;
  }

 private:
  static ScriptedPlatform& Self(void* context) { return *static_cast<ScriptedPlatform*>(context); }

  // Once per table, as the platform layers do it; tests run one call at a time, so the flag
  // alone makes it once.
  static void BindHost(void* context, HostServices* services) {
    if (services->bound != 0) return;
    ScriptedPlatform& p = Self(context);
    p.log.push_back({ScriptCall::Bind, 0});
    services->getWindowSize = p.exportsGetWindowSize ? GetWindowSize : nullptr;
    services->doEvents = p.exportsDoEvents ? DoEvents : nullptr;
    services->bound = 1;
  }

  static uint32_t ClockMs(void* context) {
    ScriptedPlatform& p = Self(context);
    uint32_t reading;
    if (p.clockReads < p.clock.size()) {
      reading = p.clock[p.clockReads];
    } else {
      p.overran = true;
      // A loop that keeps polling a clock that moves on every read can only be broken; give up
      // loudly rather than hang the test run.
      if (p.clockReads > p.clock.size() + (1u << 20)) {
        std::fprintf(stderr, "scripted clock: the loop never ended\n");
        std::abort();
      }
      reading = (p.clock.empty() ? 0u : p.clock.back()) +
                static_cast<uint32_t>(p.clockReads - p.clock.size() + 1);
    }
    ++p.clockReads;
    p.lastReading = reading;
    p.log.push_back({ScriptCall::Clock, reading});
    return reading;
  }

  static void Present(void* context, void* destinationDc, void* sourceDc, int32_t width,
                      int32_t height) {
    ScriptedPlatform& p = Self(context);
    ScriptedPresent shown{destinationDc, sourceDc, width, height, 0, {}};
    const uint32_t first = p.clock.empty() ? 0u : p.clock.front();
    shown.elapsed = static_cast<int32_t>(p.lastReading - first);
    if (const auto* s = static_cast<const FoldfxSurface*>(sourceDc);
        s != nullptr && s->bits != nullptr && s->stride > 0 && s->height > 0) {
      shown.frame.assign(s->bits,
                         s->bits + static_cast<size_t>(s->stride) * static_cast<size_t>(s->height));
    }
    p.log.push_back({ScriptCall::Present, static_cast<int64_t>(p.presents.size())});
    p.presents.push_back(std::move(shown));
  }

  static void* Obtain(void* context, size_t bytes) {
    ScriptedPlatform& p = Self(context);
    const int32_t number = static_cast<int32_t>(p.obtains) + 1;
    ++p.obtains;
    if (number == p.failObtain) {
      p.log.push_back({ScriptCall::Obtain, -1});
      return nullptr;
    }
    void* block = std::aligned_alloc(16, bytes == 0 ? 16 : (bytes + 15) / 16 * 16);
    p.log.push_back({ScriptCall::Obtain, static_cast<int64_t>(bytes)});
    p.blocks.push_back({block, bytes, false});
    return block;
  }

  static void Release(void* context, void* block) {
    ScriptedPlatform& p = Self(context);
    int64_t which = -1;
    for (size_t i = 0; i < p.blocks.size(); ++i) {
      if (p.blocks[i].address == block && !p.blocks[i].released) {
        p.blocks[i].released = true;
        std::free(block);
        which = static_cast<int64_t>(i);
        break;
      }
    }
    p.log.push_back({ScriptCall::Release, which});
  }

  static int32_t ThreadCount(void* context) { return Self(context).threads; }

  static void* StartWorkers(void* context, int32_t workers) {
    ScriptedPlatform& p = Self(context);
    p.workerRequests.push_back(workers);
    if (p.refuseWorkers) return nullptr;
    ++p.workersRunning;
    return &p.workersRunning;
  }

  // Serial, last band first: a loop that relies on the order of its bands shows it.
  static void RunBands(void* context, void* workers, BandJob job, void* arg, int32_t bands) {
    ScriptedPlatform& p = Self(context);
    p.bandRuns.push_back(bands);
    if (bands > 1 && workers == nullptr && !p.refuseWorkers) p.bandsWithoutWorkers = true;
    for (int32_t band = bands - 1; band >= 0; --band) job(arg, band);
  }

  static void StopWorkers(void* context, void* workers) {
    if (workers != nullptr) --Self(context).workersRunning;
  }

  uint32_t lastReading = 0;
  size_t obtains = 0;
};

}  // namespace foldfx::test
