// What the frame API costs over the renderer it wraps, in one run: a frame through FoldfxCompose
// in a caller's layout (top-down packed, bottom-up padded) against ComposeFrame on the plug-in's
// own layout and against a memcpy of one picture. A summary of the ratios follows.
//
//   foldfx_frame_api_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foldfx/frame.h"
#include "params/transition.h"
#include "render/compose.h"
#include "render/pixels.h"

namespace {

// Times three ways of producing the same 1920x1080 frame size and prints how they compare. main
// registers one copy benchmark and, for each rectangle in kRects, one run of the bare renderer and
// two of the API. Buffers, parameters and scene are prepared before each timing loop, so the loop
// holds just the copy or the compose call. SummaryReporter stores times in Means() under the
// benchmark's name, and main looks them up after the run, so the names built for registration and
// for the table must stay identical.
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kDuration = 1000;
constexpr int32_t kT = 250;  // fold phase

// name becomes the last part of the benchmark names. params is parsed by both Renderer and Api, so
// the two time the same fold.
struct Rect {
  const char* name;
  const char* params;
};
// The whole window, and a centred half whose outside the API fills from the new picture.
constexpr Rect kRects[] = {{"full", "left,top,0,0,1920,1080"},
                           {"centred", "top,bottom,480,270,960,540"}};

// A fixed seed gives the same bytes on each run. Each byte is the top eight bits of one 32-bit
// draw. Renderer and Api both use seed 2 for the old picture and 3 for the new.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng() >> 24);
  return v;
}

// Built on first use and shared by the reporter, which writes it, and main, which reads it.
std::map<std::string, double>& Means() {
  static std::map<std::string, double> means;
  return means;
}

void Memcpy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(foldfx::PictureBytes(kWidth, kHeight));
  const std::vector<uint8_t> src = RandomBytes(bytes, 1);
  std::vector<uint8_t> dst(bytes);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    // Together these two make the compiler treat dst as read and memory as changed, so it can't
    // drop the copy or move it out of the loop.
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}

void Renderer(benchmark::State& state, const Rect& rect) {
  const size_t bytes = static_cast<size_t>(foldfx::PictureBytes(kWidth, kHeight));
  const std::vector<uint8_t> oldPicture = RandomBytes(bytes, 2);
  const std::vector<uint8_t> newPicture = RandomBytes(bytes, 3);
  // Starts as a copy of the new picture, made once here and so not part of the timed loop.
  std::vector<uint8_t> back = newPicture;
  foldfx::ParamCursor cursor{};
  foldfx::TransitionParams params{};
  foldfx::ReadTransitionParams(cursor, rect.params, params);
  const foldfx::Scene scene = foldfx::MakeScene(
      params, kDuration,
      foldfx::BottomUpPictures(oldPicture.data(), newPicture.data(), back.data(), kWidth, kHeight));
  const int64_t workBytes = foldfx::FrameWorkBytes(foldfx::RenderPath::Fast, scene);
  // 64-bit words give the block 8-byte alignment. The division rounds down and the 2 makes up for
  // it: 20 bytes give 2 + 2 = 4 words, 32 bytes.
  std::vector<uint64_t> work(static_cast<size_t>(workBytes) / 8 + 2);
  for (auto _ : state) {
    foldfx::ComposeFrame(foldfx::RenderPath::Fast, scene, work.data(), kT);
    benchmark::DoNotOptimize(back.data());
    benchmark::ClobberMemory();
  }
}

void Api(benchmark::State& state, const Rect& rect, int32_t bottomUp, int32_t padding) {
  // 5760 bytes a row when packed, 5824 with a padding of 64.
  const int32_t stride = 3 * kWidth + padding;
  const size_t bytes = static_cast<size_t>(stride) * kHeight;
  const std::vector<uint8_t> from = RandomBytes(bytes, 2);
  const std::vector<uint8_t> to = RandomBytes(bytes, 3);
  std::vector<uint8_t> out(bytes);
  FoldfxParams params{};
  FoldfxParseParams(rect.params, &params);
  const FoldfxPicture fromPicture{from.data(), kWidth, kHeight, stride, bottomUp};
  const FoldfxPicture toPicture{to.data(), kWidth, kHeight, stride, bottomUp};
  FoldfxTransition* fold = nullptr;
  if (FoldfxCreate(&params, kDuration, &fromPicture, &toPicture, &fold) != FOLDFX_OK) {
    state.SkipWithError("FoldfxCreate failed");
    return;
  }
  const FoldfxFrame frame{out.data(), kWidth, kHeight, stride, bottomUp};
  for (auto _ : state) {
    FoldfxCompose(fold, kT, &frame);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  FoldfxDestroy(fold);
}

// Keeps each case's mean real time per iteration, for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Leaves out the aggregate rows that repetitions add, and runs that never iterated.
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        Means()[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("memcpy/1920x1080", Memcpy);
  for (const Rect& rect : kRects) {
    const std::string r = rect.name;
    benchmark::RegisterBenchmark(("renderer/" + r).c_str(), Renderer, rect);
    benchmark::RegisterBenchmark(("api_topdown_packed/" + r).c_str(), Api, rect, 0, 0);
    benchmark::RegisterBenchmark(("api_bottomup_padded/" + r).c_str(), Api, rect, 1, 64);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const std::map<std::string, double>& m = Means();
  // Gives 0.00 when either case has no stored time, as when a filter on the command line left it
  // out; 6 over 3 gives 2.00.
  const auto ratio = [&](const std::string& a, const std::string& b) {
    const auto x = m.find(a);
    const auto y = m.find(b);
    return x == m.end() || y == m.end() || y->second <= 0 ? 0.0 : x->second / y->second;
  };
  std::printf("\nframe at t = %d of %d ms, 1920x1080; ratios of mean times in this run\n", kT,
              kDuration);
  std::printf("%-10s %22s %22s %22s\n", "rect", "renderer / memcpy", "api top-down / renderer",
              "api bottom-up / renderer");
  for (const Rect& rect : kRects) {
    const std::string r = rect.name;
    std::printf("%-10s %22.2f %22.2f %22.2f\n", rect.name,
                ratio("renderer/" + r, "memcpy/1920x1080"),
                ratio("api_topdown_packed/" + r, "renderer/" + r),
                ratio("api_bottomup_padded/" + r, "renderer/" + r));
  }
  return 0;
}
