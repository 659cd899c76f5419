// The present-only comparison shared by the native and the Win32 benchmark hosts: the cases, the
// options and the table. A host plays every case with the real plug-in and with the present-only
// build of the same loop (present_stub.cpp), alternating, in one run, and prints the ratio of the
// frames presented: what a frame costs beyond clock, present and events. Absolute figures are
// printed beside it but mean little on a shared machine; the ratio is what is compared.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace foldfx::bench {

struct PresentCase {
  const char* name;
  int32_t width;
  int32_t height;
  const char* sides;  // fold,shade; the rectangle is the whole window
};

inline constexpr PresentCase kPresentCases[] = {
    {"1080p top", 1920, 1080, "top,bottom"},    {"1080p right", 1920, 1080, "right,left"},
    {"1080p bottom", 1920, 1080, "bottom,top"}, {"1080p left", 1920, 1080, "left,right"},
    {"4K top", 3840, 2160, "top,bottom"},       {"4K right", 3840, 2160, "right,left"},
    {"8K top", 7680, 4320, "top,bottom"},       {"8K right", 7680, 4320, "right,left"},
};

// What one play showed the host.
struct PlayCount {
  int32_t presents;
  double firstPresentMs;  // from the call to the first ZelkDoEvents; negative without a present
};

// The host's side of a play, as its services see it.
struct Counting {
  int32_t width = 0;
  int32_t height = 0;
  int32_t presents = 0;
  double called = 0;  // ms, on the host's clock
  double first = -1;  // ms from the call to the first present
};

// ZelkDoEvents: one more present, and the first one's delay.
inline int32_t CountPresent(Counting& c, double nowMs) {
  if (c.presents++ == 0) c.first = nowMs - c.called;
  return 0;
}

inline size_t PictureBytesOf(const PresentCase& c) {
  const int32_t stride = (3 * c.width + 3) & ~3;
  return static_cast<size_t>(stride) * static_cast<size_t>(c.height);
}

// The old and new pictures of the case being played, different at almost every byte.
struct CasePictures {
  std::vector<uint8_t> oldPicture;
  std::vector<uint8_t> newPicture;
  const PresentCase* of = nullptr;

  // Fills them for c; true when c is not the case they held already.
  bool Fill(const PresentCase& c) {
    if (of == &c) return false;
    const size_t bytes = PictureBytesOf(c);
    oldPicture.assign(bytes, 0);
    newPicture.assign(bytes, 0);
    for (size_t i = 0; i < bytes; ++i) {
      oldPicture[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
      newPicture[i] = static_cast<uint8_t>((i * 91 + 5) * 2246822519u >> 11);
    }
    of = &c;
    return true;
  }
};

struct PresentOptions {
  int32_t duration = 2000;     // ms per play
  int32_t rounds = 1;          // plays of each library per case, alternating
  const char* only = nullptr;  // run only cases whose name contains this
  bool window = false;         // Win32 host: present into a visible window, not a memory DC
};

inline PresentOptions ParsePresentOptions(int argc, char** argv) {
  PresentOptions o;
  for (int i = 1; i < argc; ++i) {
    const bool value = i + 1 < argc;
    if (std::strcmp(argv[i], "--window") == 0) {
      o.window = true;
    } else if (value && std::strcmp(argv[i], "--duration") == 0) {
      o.duration = std::atoi(argv[++i]);
    } else if (value && std::strcmp(argv[i], "--rounds") == 0) {
      o.rounds = std::atoi(argv[++i]);
    } else if (value && std::strcmp(argv[i], "--only") == 0) {
      o.only = argv[++i];
    }
  }
  if (o.duration < 1) o.duration = 1;
  if (o.rounds < 1) o.rounds = 1;
  return o;
}

inline std::string ParamsOf(const PresentCase& c) {
  return std::string(c.sides) + ",0,0," + std::to_string(c.width) + "," + std::to_string(c.height);
}

// Plays every case through play(library, case, duration) with library 0 (the plug-in) and 1
// (present-only), and prints one line per case.
template <typename Play>
void RunPresentRatios(const PresentOptions& o, const char* threads, Play play) {
  std::printf("present-only comparison, %d ms plays, FOLDFX_THREADS=%s\n", o.duration,
              threads != nullptr ? threads : "(unset)");
  std::printf("%-13s %9s %9s %7s %9s %11s %11s\n", "case", "frames", "present", "ratio", "fps",
              "first ms", "first ms po");
  for (const PresentCase& c : kPresentCases) {
    if (o.only != nullptr && std::strstr(c.name, o.only) == nullptr) continue;
    int64_t frames[2] = {0, 0};
    double first[2] = {0, 0};
    for (int32_t r = 0; r < o.rounds; ++r) {
      for (int32_t lib = 0; lib < 2; ++lib) {
        const PlayCount n = play(lib, c, o.duration);
        frames[lib] += n.presents;
        first[lib] += n.firstPresentMs;
      }
    }
    const double ratio =
        frames[1] > 0 ? static_cast<double>(frames[0]) / static_cast<double>(frames[1]) : 0.0;
    const double fps = static_cast<double>(frames[0]) * 1000.0 /
                       (static_cast<double>(o.duration) * static_cast<double>(o.rounds));
    std::printf("%-13s %9lld %9lld %7.3f %9.1f %11.2f %11.2f\n", c.name,
                static_cast<long long>(frames[0]), static_cast<long long>(frames[1]), ratio, fps,
                first[0] / o.rounds, first[1] / o.rounds);
    std::fflush(stdout);
  }
}

}  // namespace foldfx::bench
