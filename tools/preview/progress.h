// The progress bar on a terminal: what is being written, how far, and when it will be done.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace foldfx::tools {

struct Progress {
  bool shown = false;  // only when stderr is a terminal
  size_t total = 0;
  size_t done = 0;
  const char* what = "";
  std::string label;  // e.g. "slide 3/10", shown after the count
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  void Step(size_t steps = 1) {
    done += steps;
    if (!shown) return;
    constexpr size_t kBar = 30;
    const size_t filled = total == 0 ? kBar : std::min(done, total) * kBar / total;
    // The time left at the rate so far; said once a second of work has shown the rate.
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string eta;
    if (done < total && done > 0 && elapsed >= 1) {
      const auto left = static_cast<long>(elapsed * static_cast<double>(total - done) /
                                          static_cast<double>(done));
      char text[32];
      std::snprintf(text, sizeof text, "  ETA %ld:%02ld", left / 60, left % 60);
      eta = text;
    }
    std::fprintf(stderr, "\r%s [%s%s] %zu/%zu%s%s%s\033[K", what, std::string(filled, '#').c_str(),
                 std::string(kBar - filled, '.').c_str(), done, total, label.empty() ? "" : "  ",
                 label.c_str(), eta.c_str());
    if (done >= total) std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  void Abort() const {
    if (shown && done < total) std::fputc('\n', stderr);
  }
};

}  // namespace foldfx::tools
