// The frames the host tests expect, from the frame API itself, and the byte comparison of a
// host's output with them.
//
//   media_reference pictures DIR WIDTH HEIGHT    writes DIR/a.png and DIR/b.png
//   media_reference frames A.png B.png PARAMS D T... > expected.rgb
//                                                 the 3-byte frames for each t, one after another
//   media_reference time A.png B.png PARAMS D N STEP
//                                                 the mean processor ms of one FoldfxCompose of a
//                                                 3-byte and of a 4-byte (RGBA) frame, N each at
//                                                 t = 0, STEP, 2 STEP, ...
//   media_reference raw A.png N > a.rgb            the picture's own bytes, N times
//   media_reference compare EXPECTED.rgb ACTUAL FORMAT WIDTH HEIGHT
//                                                 ACTUAL's colour channels against EXPECTED, frame
//                                                 by frame; FORMAT spells a pixel's bytes (rgb,
//                                                 bgrx, argb, ...), and an a must be 255
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foldfx/frame.h"
#include "pictures/atomic_output.h"
#include "pictures/decode.h"
#include "pictures/default_pictures.h"
#include "pictures/encode.h"

namespace {

using foldfx::tools::Image;

int Fail(const std::string& message) {
  std::fprintf(stderr, "media_reference: %s\n", message.c_str());
  return 1;
}

bool ReadAll(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int Pictures(const std::string& dir, int32_t width, int32_t height) {
  for (int32_t which = 0; which < 2; ++which) {
    std::vector<uint8_t> png;
    std::string error;
    if (!foldfx::tools::EncodePng(foldfx::tools::MakeDefaultPicture(which, width, height), png,
                                  error)) {
      return Fail(error);
    }
    const std::string path = dir + (which == 0 ? "/a.png" : "/b.png");
    if (!foldfx::tools::WriteFileAtomically(path, png, error)) return Fail(error);
  }
  return 0;
}

// A B PARAMS D, the arguments of frames and time.
struct Inputs {
  Image a;
  Image b;
  FoldfxParams params{};
  int32_t duration = 0;
};

bool LoadInputs(char** argv, Inputs& in) {
  std::string error;
  if (!foldfx::tools::LoadImage(argv[2], in.a, error) ||
      !foldfx::tools::LoadImage(argv[3], in.b, error)) {
    Fail(error);
    return false;
  }
  FoldfxParseParams(argv[4], &in.params);
  in.duration = std::atoi(argv[5]);
  return true;
}

int Frames(int argc, char** argv) {
  Inputs in;
  if (!LoadInputs(argv, in)) return 1;
  const FoldfxPicture from{in.a.rgb.data(), in.a.width, in.a.height, 3 * in.a.width, 0};
  const FoldfxPicture to{in.b.rgb.data(), in.b.width, in.b.height, 3 * in.b.width, 0};
  FoldfxTransition* fold = nullptr;
  const FoldfxStatus status = FoldfxCreate(&in.params, in.duration, &from, &to, &fold);
  if (status != FOLDFX_OK) return Fail(FoldfxStatusMessage(status));
  std::vector<uint8_t> frame(in.a.rgb.size());
  const FoldfxFrame out{frame.data(), in.a.width, in.a.height, 3 * in.a.width, 0};
  int result = 0;
  for (int i = 6; i < argc && result == 0; ++i) {
    if (FoldfxCompose(fold, std::atoi(argv[i]), &out) != FOLDFX_OK) {
      result = Fail(std::string("cannot compose t = ") + argv[i]);
    } else if (std::fwrite(frame.data(), 1, frame.size(), stdout) != frame.size()) {
      result = Fail("cannot write the frames");
    }
  }
  FoldfxDestroy(fold);
  return result;
}

// The mean time of FoldfxCompose over n frames at t = 0, step, 2 step, ... (at most d), into
// four frames in turn, as a host's buffer pool hands them out.
double MeanComposeMs(FoldfxTransition* fold, std::vector<std::vector<uint8_t>>& frames,
                     const FoldfxFrame& frame, int32_t d, int32_t step, int n) {
  double total = 0.0;
  for (int i = 0; i < n; ++i) {
    FoldfxFrame out = frame;
    out.pixels = frames[static_cast<size_t>(i) % frames.size()].data();
    // Processor time, which other programs on a busy machine do not inflate.
    const std::clock_t start = std::clock();
    FoldfxCompose(fold, std::min(d, i * step), &out);
    total += 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  }
  return total / n;
}

int Time(char** argv) {
  Inputs in;
  if (!LoadInputs(argv, in)) return 1;
  const int n = std::max(1, std::atoi(argv[6]));
  const int32_t step = std::atoi(argv[7]);
  const size_t pixels = in.a.rgb.size() / 3;
  // The same pictures with a fourth byte of 255, as decoders hand RGBA.
  std::vector<uint8_t> a4(4 * pixels, 255);
  std::vector<uint8_t> b4(4 * pixels, 255);
  for (size_t i = 0; i < pixels; ++i) {
    std::copy_n(&in.a.rgb[3 * i], 3, &a4[4 * i]);
    std::copy_n(&in.b.rgb[3 * i], 3, &b4[4 * i]);
  }
  for (const int32_t format : {FOLDFX_FORMAT_RGB, FOLDFX_FORMAT_RGBA}) {
    const int32_t bytes = FoldfxBytesPerPixel(format);
    const bool wide = format != FOLDFX_FORMAT_RGB;
    const FoldfxPicture from{wide ? a4.data() : in.a.rgb.data(), in.a.width, in.a.height,
                             bytes * in.a.width, 0};
    const FoldfxPicture to{wide ? b4.data() : in.b.rgb.data(), in.b.width, in.b.height,
                           bytes * in.b.width, 0};
    FoldfxTransition* fold = nullptr;
    const FoldfxStatus status =
        FoldfxCreateFormat(&in.params, in.duration, format, &from, &to, &fold);
    if (status != FOLDFX_OK) return Fail(FoldfxStatusMessage(status));
    std::vector<std::vector<uint8_t>> frames(
        4, std::vector<uint8_t>(static_cast<size_t>(bytes) * pixels));
    const FoldfxFrame out{frames[0].data(), in.a.width, in.a.height, bytes * in.a.width, 0};
    std::printf("%s %.3f\n", wide ? "rgba" : "rgb",
                MeanComposeMs(fold, frames, out, in.duration, step, n));
    FoldfxDestroy(fold);
  }
  return 0;
}

int Raw(const std::string& path, int count) {
  Image image;
  std::string error;
  if (!foldfx::tools::LoadImage(path, image, error)) return Fail(error);
  for (int i = 0; i < count; ++i) {
    if (std::fwrite(image.rgb.data(), 1, image.rgb.size(), stdout) != image.rgb.size()) {
      return Fail("cannot write the picture");
    }
  }
  return 0;
}

int Compare(const std::string& expectedPath, const std::string& actualPath,
            const std::string& format, int32_t width, int32_t height) {
  std::vector<uint8_t> expected;
  std::vector<uint8_t> actual;
  if (!ReadAll(expectedPath, expected)) return Fail("cannot read " + expectedPath);
  if (!ReadAll(actualPath, actual)) return Fail("cannot read " + actualPath);
  const size_t pixelBytes = format.size();
  const size_t channel[3] = {format.find('r'), format.find('g'), format.find('b')};
  const size_t alpha = format.find('a');
  if (channel[0] == std::string::npos || channel[1] == std::string::npos ||
      channel[2] == std::string::npos) {
    return Fail("a format names r, g and b: " + format);
  }
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t frames = expected.size() / (3 * pixels);
  if (actual.size() != frames * pixels * pixelBytes) {
    return Fail(actualPath + ": " + std::to_string(actual.size()) + " bytes, expected " +
                std::to_string(frames) + " frames of " + std::to_string(pixels * pixelBytes));
  }
  for (size_t f = 0; f < frames; ++f) {
    size_t wrong = 0;
    size_t first = 0;
    for (size_t i = 0; i < pixels; ++i) {
      for (size_t k = 0; k < 3; ++k) {
        const uint8_t want = expected[(f * pixels + i) * 3 + k];
        const uint8_t got = actual[(f * pixels + i) * pixelBytes + channel[k]];
        if (want != got && wrong++ == 0) first = i;
      }
      // Opaque pictures give opaque frames.
      if (alpha != std::string::npos && actual[(f * pixels + i) * pixelBytes + alpha] != 255 &&
          wrong++ == 0) {
        first = i;
      }
    }
    if (wrong != 0) {
      return Fail("frame " + std::to_string(f) + ": " + std::to_string(wrong) +
                  " bytes differ, the first at pixel (" +
                  std::to_string(first % static_cast<size_t>(width)) + ", " +
                  std::to_string(first / static_cast<size_t>(width)) + ")");
    }
  }
  std::printf("media_reference: %zu frames equal\n", frames);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "pictures" && argc == 5) {
    return Pictures(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (command == "frames" && argc >= 7) return Frames(argc, argv);
  if (command == "time" && argc == 8) return Time(argv);
  if (command == "raw" && argc == 4) return Raw(argv[2], std::atoi(argv[3]));
  if (command == "compare" && argc == 7) {
    return Compare(argv[2], argv[3], argv[4], std::atoi(argv[5]), std::atoi(argv[6]));
  }
  return Fail(
      "usage: pictures DIR W H | frames A B PARAMS D T... | time A B PARAMS D N | raw A N | "
      "compare E A FMT W H");
}
