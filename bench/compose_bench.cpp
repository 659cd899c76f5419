// Time per frame of the fast path against a memcpy of one picture and against the reference path,
// all in one run; a summary table follows the benchmark output. The same binary also plays a
// simulated 1000 ms transition on the real monotonic clock with the frame loop's skip rules.
//
//   foldfx_bench                      a short set at 640x480 and 1920x1080 (under 10 s)
//   foldfx_bench --full               every case (about a minute)
//   foldfx_bench --rows=avx2          the fast path on the AVX2 rows (also ssse3, baseline: SSE2,
//                                     plain: the C twins) even where the CPU has more
//   foldfx_bench --benchmark_filter=loop   only the simulated plays
//   foldfx_bench --benchmark_filter=sweep  every frame of a play, mean time per frame
//   foldfx_bench --benchmark_filter=play   the same, each frame planned against the one before
//                                          (the lines it holds already are skipped), as the
//                                          plug-in composes them
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "params/transition.h"
#include "render/compose.h"
#include "render/fast/fast.h"
#include "render/pixels.h"

namespace {

using namespace foldfx;
using Clock = std::chrono::steady_clock;

struct Size {
  int32_t w;
  int32_t h;
  const char* name;
};
constexpr Size kSizes[] = {
    {640, 480, "640x480"}, {1920, 1080, "1920x1080"}, {3840, 2160, "3840x2160"}};

struct RectKind {
  const char* name;
  int32_t left, top, width, height;  // width/height 0: from the window (full or centred half)
};
enum RectIndex { kFull = 0, kCentred = 1, kHuge = 2, kHugeNegative = 3 };
constexpr const char* kRectNames[] = {"full", "centred", "huge", "hugeneg"};

constexpr Side kSides[] = {Side::Top, Side::Right, Side::Bottom, Side::Left};
constexpr ShadeMode kModes[] = {ShadeMode::SameSide, ShadeMode::OppositeSide,
                                ShadeMode::AdjacentSide};
constexpr int32_t kDuration = 1000;
constexpr int32_t kFoldT = 250;    // fold phase
constexpr int32_t kUnfoldT = 750;  // unfold phase

// Three pictures per size, made once and touched before any timing.
struct Window {
  int32_t w, h, stride;
  size_t bytes;
  std::vector<uint8_t> oldPicture, newPicture, backBuffer;
};

Window& WindowFor(int32_t sizeIndex) {
  static std::unique_ptr<Window> windows[3];
  std::unique_ptr<Window>& slot = windows[sizeIndex];
  if (!slot) {
    const Size& s = kSizes[sizeIndex];
    slot = std::make_unique<Window>();
    slot->w = s.w;
    slot->h = s.h;
    slot->stride = RowStride(s.w);
    slot->bytes = static_cast<size_t>(slot->stride) * static_cast<size_t>(s.h);
    std::mt19937 rng(1);
    for (std::vector<uint8_t>* v : {&slot->oldPicture, &slot->newPicture, &slot->backBuffer}) {
      v->resize(slot->bytes);
      for (uint8_t& b : *v) b = static_cast<uint8_t>(rng() >> 24);
    }
  }
  return *slot;
}

Scene SceneFor(Window& win, int32_t rect, Side side, ShadeMode mode) {
  int32_t l = 0, t = 0, rw = win.w, rh = win.h;
  if (rect == kCentred) {
    l = win.w / 4;
    t = win.h / 4;
    rw = win.w / 2;
    rh = win.h / 2;
  } else if (rect == kHuge) {
    rw = INT_MAX;
    rh = INT_MAX;
  } else if (rect == kHugeNegative) {
    l = -1000000000;
    t = -1000000000;
    rw = 2000000000;
    rh = 2000000000;
  }
  Side shade = side;
  if (mode == ShadeMode::OppositeSide)
    shade = static_cast<Side>((static_cast<int32_t>(side) + 2) % 4);
  if (mode == ShadeMode::AdjacentSide)
    shade = static_cast<Side>((static_cast<int32_t>(side) + 1) % 4);
  const std::string text = std::string(SideName(side)) + "," + SideName(shade) + "," +
                           std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(rw) +
                           "," + std::to_string(rh);
  ParamCursor cursor{};
  TransitionParams params{};
  ReadTransitionParams(cursor, text.c_str(), params);
  return MakeScene(params, kDuration,
                   BottomUpPictures(win.oldPicture.data(), win.newPicture.data(),
                                    win.backBuffer.data(), win.w, win.h));
}

// The fast path's row functions: the best this CPU has unless --rows names a narrower set, so the
// AVX2 and SSE2 rows can be measured on a machine that has more.
RowSet& Rows() {
  static RowSet rows = RowSet::Best;
  return rows;
}

void Compose(RenderPath path, const Scene& scene, void* work, int32_t t) {
  if (path == RenderPath::Fast && Rows() != RowSet::Best) {
    ComposeFrameFastWith(Rows(), scene, work, t);
  } else {
    ComposeFrame(path, scene, work, t);
  }
}

void PlanFast(const Scene& scene, void* work, int32_t t, BackContent shown) {
  if (Rows() != RowSet::Best) {
    PlanFrameFast(Rows(), scene, work, t, shown);
  } else {
    PlanFrame(RenderPath::Fast, scene, work, t, shown);
  }
}

// A 16-aligned work block, touched once before timing as the plug-in's block is by its first frame.
struct WorkBlock {
  std::vector<uint8_t> storage;
  void* data;
  explicit WorkBlock(int64_t bytes) : storage(static_cast<size_t>(bytes) + 16, 0) {
    const auto p = reinterpret_cast<uintptr_t>(storage.data());
    data = storage.data() + ((16 - p % 16) % 16);
  }
};

// Best seconds per frame of every case, keyed by a name that the summary reassembles.
std::map<std::string, double>& Best() {
  static std::map<std::string, double> best;
  return best;
}
// Times keep their least value, frame rates their greatest.
void Record(const std::string& key, double value, bool keepGreatest = false) {
  auto [it, fresh] = Best().emplace(key, value);
  if (!fresh) it->second = keepGreatest ? std::max(it->second, value) : std::min(it->second, value);
}
double Lookup(const std::string& key) {
  const auto it = Best().find(key);
  return it == Best().end() ? 0.0 : it->second;
}

std::string CaseKey(const char* path, int32_t size, int32_t rect, Side side, ShadeMode mode,
                    int32_t t) {
  return std::string(path) + "/" + kSizes[size].name + "/" + kRectNames[rect] + "/" +
         SideName(side) + "/" + ShadeModeName(mode) + "/" + (t < kDuration / 2 ? "fold" : "unfold");
}

// The key of a whole play's record: what (loop, sweep or play), size, side and mode.
std::string PlayKey(const char* what, int32_t size, Side side, ShadeMode mode) {
  return std::string(what) + "/" + kSizes[size].name + "/" + SideName(side) + "/" +
         ShadeModeName(mode);
}
// The key of the copy timed beside the case recorded under key (CopyBeside).
std::string BesideKey(const std::string& key) { return "beside/" + key; }

void BM_Memcpy(benchmark::State& state) {
  const auto size = static_cast<int32_t>(state.range(0));
  Window& win = WindowFor(size);
  const auto start = Clock::now();
  for (auto _ : state) {
    std::memcpy(win.backBuffer.data(), win.newPicture.data(), win.bytes);
    benchmark::ClobberMemory();
  }
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  Record(std::string("memcpy/") + kSizes[size].name, s / static_cast<double>(state.iterations()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(win.bytes));
}

// Seconds per memcpy of one picture, timed for about `seconds` (at least one copy) right after a
// case: the machine's memory speed moves from minute to minute, so each case is held against the
// copy of the same minutes rather than against the one timed at the start of the run.
double CopyBeside(Window& win, double seconds) {
  int64_t copies = 0;
  const auto start = Clock::now();
  double spent = 0;
  do {
    std::memcpy(win.backBuffer.data(), win.newPicture.data(), win.bytes);
    benchmark::ClobberMemory();
    ++copies;
    spent = std::chrono::duration<double>(Clock::now() - start).count();
  } while (spent < seconds);
  return spent / static_cast<double>(copies);
}

void BM_Compose(benchmark::State& state, RenderPath path, int32_t size, int32_t rect, Side side,
                ShadeMode mode, int32_t t) {
  Window& win = WindowFor(size);
  const Scene scene = SceneFor(win, rect, side, mode);
  WorkBlock work(FrameWorkBytes(path, scene));
  const char* pathName = path == RenderPath::Fast ? "fast" : "reference";
  Compose(path, scene, work.data, t);
  const auto start = Clock::now();
  for (auto _ : state) {
    Compose(path, scene, work.data, t);
    benchmark::ClobberMemory();
  }
  const double spent = std::chrono::duration<double>(Clock::now() - start).count();
  const double s = spent / static_cast<double>(state.iterations());
  const std::string key = CaseKey(pathName, size, rect, side, mode, t);
  Record(key, s);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(win.bytes));
  const double copy = CopyBeside(win, spent);
  Record(BesideKey(key), copy);
  state.counters["x_memcpy"] = s / copy;
  if (path == RenderPath::Fast) {
    const double ref = Lookup(CaseKey("reference", size, rect == kCentred ? kCentred : kFull, side,
                                      ShadeMode::SameSide, kFoldT));
    if (ref > 0) state.counters["speedup"] = ref / s;
  }
  state.counters["work_bytes"] = static_cast<double>(FrameWorkBytes(path, scene));
}

// One simulated play of kDuration ms: the frame loop's rules on the real monotonic clock (t is
// the elapsed whole milliseconds, at most one frame per new t, none at t == d / 2, stop after
// t >= d). Reports frames drawn per millisecond of the clock.
void BM_Loop(benchmark::State& state, int32_t size, Side side, ShadeMode mode) {
  Window& win = WindowFor(size);
  const Scene scene = SceneFor(win, kFull, side, mode);
  WorkBlock work(FrameWorkBytes(RenderPath::Fast, scene));
  double best = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    int32_t last = -1;
    int32_t drawn = 0;
    for (;;) {
      const auto t = static_cast<int32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
      if (t > kDuration) break;
      if (t != last && t != kDuration / 2) {
        Compose(RenderPath::Fast, scene, work.data, t);
        benchmark::ClobberMemory();
        last = t;
        ++drawn;
      }
      if (t >= kDuration) break;
    }
    best = std::max(best, drawn / static_cast<double>(kDuration));
  }
  state.counters["frames_per_clock_ms"] = best;
  Record(PlayKey("loop", size, side, mode), best, true);
}

// The best, over the benchmark's iterations, of the mean seconds per frame of a whole play:
// setUp() before each play (untimed), then frame(t) for t = 0..d except d / 2; and the best copy
// timed beside each play (CopyBeside).
struct PlayTimes {
  double frame = 0.0;
  double copy = 0.0;
};
template <typename SetUp, typename Frame>
PlayTimes BestMeanFrame(benchmark::State& state, Window& win, SetUp setUp, Frame frame) {
  PlayTimes best;
  for (auto _ : state) {
    setUp();
    const auto start = Clock::now();
    for (int32_t t = 0; t <= kDuration; ++t) {
      if (t == kDuration / 2) continue;
      frame(t);
      benchmark::ClobberMemory();
    }
    const double spent = std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    const double copy = CopyBeside(win, spent);
    state.ResumeTiming();
    const double s = spent / kDuration;
    best.frame = best.frame == 0.0 ? s : std::min(best.frame, s);
    best.copy = best.copy == 0.0 ? copy : std::min(best.copy, copy);
  }
  return best;
}

// Records a play's times under `what` (sweep or play) and its copy under beside/`what`.
void RecordPlay(benchmark::State& state, const char* what, int32_t size, Side side, ShadeMode mode,
                PlayTimes best) {
  state.counters["ms_per_frame"] = best.frame * 1e3;
  const std::string key = PlayKey(what, size, side, mode);
  Record(key, best.frame);
  Record(BesideKey(key), best.copy);
}

// Every frame of a play, t = 0..d except d / 2, in one iteration: the mean time per frame over
// all phases and spans, which the simulated play turns into frames per clock millisecond (a
// mean well under 1 ms leaves the loop waiting for the clock). Steadier than the play under load.
void BM_Sweep(benchmark::State& state, int32_t size, Side side, ShadeMode mode) {
  Window& win = WindowFor(size);
  const Scene scene = SceneFor(win, kFull, side, mode);
  WorkBlock work(FrameWorkBytes(RenderPath::Fast, scene));
  const PlayTimes best = BestMeanFrame(
      state, win, [] {}, [&](int32_t t) { Compose(RenderPath::Fast, scene, work.data, t); });
  RecordPlay(state, "sweep", size, side, mode, best);
}

// The same frames planned as the plug-in plans them: after the set-up copies (the back buffer is
// the new picture), each against the frame before, so the lines the back buffer holds already are
// not written again. One band on the calling thread.
void BM_Play(benchmark::State& state, int32_t size, Side side, ShadeMode mode) {
  Window& win = WindowFor(size);
  const Scene scene = SceneFor(win, kFull, side, mode);
  WorkBlock work(FrameWorkBytes(RenderPath::Fast, scene));
  BackContent shown = kBackNewPicture;
  const PlayTimes best = BestMeanFrame(
      state, win,
      [&] {
        std::memcpy(win.backBuffer.data(), win.newPicture.data(), win.bytes);
        shown = kBackNewPicture;
      },
      [&](int32_t t) {
        PlanFast(scene, work.data, t, shown);
        ComposeBand(RenderPath::Fast, scene, work.data, 0, 0, win.h);
        shown = BackHoldsFrame(t);
      });
  RecordPlay(state, "play", size, side, mode, best);
}

void RegisterAll() {
  for (int32_t size = 0; size < 3; ++size) {
    benchmark::RegisterBenchmark((std::string("memcpy/") + kSizes[size].name).c_str(), BM_Memcpy)
        ->Arg(size)
        ->MinTime(0.1);
  }
  // The reference on a subset: every side, one mode, the fold phase; the centred rectangle up to
  // 1080p.
  for (int32_t size = 0; size < 3; ++size) {
    for (const int32_t rect : {kFull, kCentred}) {
      if (size == 2 && rect == kCentred) continue;
      for (const Side side : kSides) {
        const std::string key = CaseKey("reference", size, rect, side, ShadeMode::SameSide, kFoldT);
        benchmark::RegisterBenchmark(key.c_str(), BM_Compose, RenderPath::Reference, size, rect,
                                     side, ShadeMode::SameSide, kFoldT)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.05);
      }
    }
  }
  for (int32_t size = 0; size < 3; ++size) {
    for (const int32_t rect : {kFull, kCentred}) {
      for (const Side side : kSides) {
        for (const ShadeMode mode : kModes) {
          for (const int32_t t : {kFoldT, kUnfoldT}) {
            const std::string key = CaseKey("fast", size, rect, side, mode, t);
            benchmark::RegisterBenchmark(key.c_str(), BM_Compose, RenderPath::Fast, size, rect,
                                         side, mode, t)
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(0.05);
          }
        }
      }
    }
  }
  // Rectangles far larger than any window: the cost is that of the window.
  for (const int32_t rect : {kHuge, kHugeNegative}) {
    for (const Side side : kSides) {
      const std::string key = CaseKey("fast", 1, rect, side, ShadeMode::SameSide, kFoldT);
      benchmark::RegisterBenchmark(key.c_str(), BM_Compose, RenderPath::Fast, 1, rect, side,
                                   ShadeMode::SameSide, kFoldT)
          ->Unit(benchmark::kMicrosecond)
          ->MinTime(0.05);
    }
  }
  for (const int32_t size : {1, 2}) {
    for (const Side side : kSides) {
      const std::string key = std::string("loop/") + kSizes[size].name + "/" + SideName(side);
      benchmark::RegisterBenchmark(key.c_str(), BM_Loop, size, side, ShadeMode::SameSide)
          ->Iterations(2)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const int32_t size : {1, 2}) {
    for (const Side side : kSides) {
      const std::string key = std::string("sweep/") + kSizes[size].name + "/" + SideName(side);
      benchmark::RegisterBenchmark(key.c_str(), BM_Sweep, size, side, ShadeMode::SameSide)
          ->Iterations(size == 1 ? 3 : 1)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const int32_t size : {1, 2}) {
    for (const Side side : kSides) {
      const std::string key = std::string("play/") + kSizes[size].name + "/" + SideName(side);
      benchmark::RegisterBenchmark(key.c_str(), BM_Play, size, side, ShadeMode::SameSide)
          ->Iterations(size == 1 ? 3 : 1)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// The summary: per size, rectangle and side, the worst and best case over modes and phases, as
// time, multiple of the memcpy and speed-up over the reference.
void PrintSummary() {
  std::printf(
      "\nSummary (best of the run's repetitions; x memcpy = frame time / memcpy of one picture,\n"
      "the best memcpy timed right after each of the case's repetitions)\n");
  for (int32_t size = 0; size < 3; ++size) {
    const double copy = Lookup(std::string("memcpy/") + kSizes[size].name);
    if (copy <= 0) continue;
    std::printf("\n%s: memcpy of one picture %.3f ms at the start of the run\n", kSizes[size].name,
                copy * 1e3);
    std::printf("  %-8s %-7s %-14s %-7s %10s %10s %9s %9s\n", "rect", "side", "mode", "phase",
                "ms/frame", "memcpy ms", "x memcpy", "speed-up");
    for (const int32_t rect : {kFull, kCentred, kHuge, kHugeNegative}) {
      for (const Side side : kSides) {
        const double ref =
            Lookup(CaseKey("reference", size, rect, side, ShadeMode::SameSide, kFoldT));
        for (const ShadeMode mode : kModes) {
          for (const int32_t t : {kFoldT, kUnfoldT}) {
            const std::string key = CaseKey("fast", size, rect, side, mode, t);
            const double s = Lookup(key);
            if (s <= 0) continue;
            const double beside = Lookup(BesideKey(key));
            const double refForSpeedup =
                ref > 0
                    ? ref
                    : Lookup(CaseKey("reference", size, kFull, side, ShadeMode::SameSide, kFoldT));
            char speed[32] = "-";
            if (refForSpeedup > 0 && rect != kHuge && rect != kHugeNegative) {
              std::snprintf(speed, sizeof speed, "%.0fx", refForSpeedup / s);
            }
            const double base = beside > 0 ? beside : copy;
            std::printf("  %-8s %-7s %-14s %-7s %10.3f %10.3f %9.2f %9s\n", kRectNames[rect],
                        SideName(side), ShadeModeName(mode), t < kDuration / 2 ? "fold" : "unfold",
                        s * 1e3, base * 1e3, s / base, speed);
          }
        }
      }
    }
  }
  std::printf(
      "\nSimulated 1000 ms play (full window, same-side shading), in frames per clock "
      "millisecond (frames drawn / 1000 ms)\n");
  for (const int32_t size : {1, 2}) {
    for (const Side side : kSides) {
      const double f = Lookup(PlayKey("loop", size, side, ShadeMode::SameSide));
      if (f > 0) std::printf("  %-10s %-7s %.3f\n", kSizes[size].name, SideName(side), f);
    }
  }
  std::printf(
      "\nEvery frame of a 1000 ms play in turn (full window, same-side shading): mean ms per "
      "frame, each whole and each planned against the one before, and x memcpy (the copy timed "
      "beside each play)\n");
  std::printf("  %-10s %-7s %10s %9s %10s %9s\n", "size", "side", "whole", "x memcpy", "skipping",
              "x memcpy");
  for (const int32_t size : {1, 2}) {
    for (const Side side : kSides) {
      const std::string sweep = PlayKey("sweep", size, side, ShadeMode::SameSide);
      const std::string play = PlayKey("play", size, side, ShadeMode::SameSide);
      const double whole = Lookup(sweep);
      const double skipping = Lookup(play);
      if (whole <= 0 && skipping <= 0) continue;
      auto times = [](double frame, double copy) { return copy > 0 ? frame / copy : 0.0; };
      std::printf("  %-10s %-7s %10.3f %9.2f %10.3f %9.2f\n", kSizes[size].name, SideName(side),
                  whole * 1e3, times(whole, Lookup(BesideKey(sweep))), skipping * 1e3,
                  times(skipping, Lookup(BesideKey(play))));
    }
  }
}

}  // namespace

// The default run: the memcpy baselines, the reference and the fast path on the full window at two
// sizes, one simulated play and one sweep; --full runs every registered case.
constexpr const char* kShortSet =
    "--benchmark_filter=^(memcpy/(640x480|1920x1080)/|reference/1920x1080/full/top/|"
    "fast/(640x480|1920x1080)/full/top/|loop/1920x1080/top/|sweep/1920x1080/top/|"
    "play/1920x1080/top/)";

int main(int argc, char** argv) {
  std::vector<char*> args;
  bool full = false;
  bool filtered = false;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--full") == 0) {
      full = true;
      continue;
    }
    if (i > 0 && std::strncmp(argv[i], "--rows=", 7) == 0) {
      const std::string set = argv[i] + 7;
      if (set == "avx2") {
        Rows() = RowSet::Avx2;
      } else if (set == "ssse3") {
        Rows() = RowSet::Ssse3;
      } else if (set == "baseline") {
        Rows() = RowSet::Baseline;
      } else if (set == "plain") {
        Rows() = RowSet::Plain;
      } else if (set != "best") {
        std::fprintf(stderr, "--rows takes best, avx2, ssse3, baseline or plain\n");
        return 1;
      }
      continue;
    }
    if (std::strncmp(argv[i], "--benchmark_filter", 18) == 0) filtered = true;
    args.push_back(argv[i]);
  }
  std::string shortSet = kShortSet;
  if (!full && !filtered) args.push_back(shortSet.data());
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  RegisterAll();
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
