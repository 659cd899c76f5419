// The native side of the web tests: frames and pictures through the native frame API, which the
// WebAssembly module must reproduce byte for byte, and the native timing the module's speed is
// measured against. Commands, one a line on standard input (the parameter string is the rest of
// its line and may be empty):
//   frame W H D T FROM TO OUT PARAMS  compose t of FROM -> TO (raw top-down RGB) into OUT
//   builtin W H D T OUT PARAMS        the same with the tools' built-in pictures A -> B
//   fitted W H D T FIT FROM SW SH SRC OUT PARAMS  FROM -> SRC (SW x SH raw RGB) fitted to W x H
//                                     by the tools' rule FIT (1 stretch, 2 contain, 3 cover)
//   picture WHICH W H OUT             built-in picture WHICH (0 = A, 1 = B) as raw RGB
//   time W H D FPS PARAMS             mean milliseconds to compose each frame of a play at FPS
//   clocks                            the frame rule's clock cases (support/frame_cases.h) as
//                                     JSON: [{"name", "d", "elapsed", "drawn"}], drawn by a player
// Each command prints one line: "ok", "ok <ms>", "ok <json>" or "error <reason>".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "foldfx/frame.h"
#include "pictures/default_pictures.h"
#include "pictures/image.h"
#include "support/frame_cases.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadFile(const std::string& path, size_t size, Bytes& out) {
  std::ifstream in(path, std::ios::binary);
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return in.good() || in.eof() ? out.size() == size : false;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

std::string RestOfLine(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  return rest;
}

Bytes Builtin(int32_t which, int32_t width, int32_t height) {
  return foldfx::tools::MakeDefaultPicture(which, width, height).rgb;
}

// Composes the frames at times into frame; returns the status of the first failure and the mean
// time of one FoldfxCompose (creating the transition is not counted).
FoldfxStatus Compose(const std::string& params, int32_t width, int32_t height, int32_t duration,
                     const Bytes& from, const Bytes& to, const std::vector<int32_t>& times,
                     Bytes& frame, double& msPerFrame) {
  FoldfxParams parsed;
  FoldfxParseParams(params.c_str(), &parsed);
  const FoldfxPicture a{from.data(), width, height, width * 3, 0};
  const FoldfxPicture b{to.data(), width, height, width * 3, 0};
  FoldfxTransition* transition = nullptr;
  FoldfxStatus status = FoldfxCreate(&parsed, duration, &a, &b, &transition);
  if (status != FOLDFX_OK) return status;
  frame.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
  const FoldfxFrame out{frame.data(), width, height, width * 3, 0};
  const auto start = std::chrono::steady_clock::now();
  for (const int32_t t : times) {
    status = FoldfxCompose(transition, t, &out);
    if (status != FOLDFX_OK) break;
  }
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  msPerFrame = spent.count() / static_cast<double>(times.size());
  FoldfxDestroy(transition);
  return status;
}

void AppendJsonList(std::string& out, const std::vector<int32_t>& values) {
  out += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(values[i]);
  }
  out += ']';
}

std::string ClockCasesJson() {
  std::string out = "[";
  for (const foldfx::test::ClockCase& c : foldfx::test::ClockCases()) {
    if (out.size() > 1) out += ',';
    out += "{\"name\":\"";
    out += c.name;
    out += "\",\"d\":";
    out += std::to_string(c.d);
    out += ",\"elapsed\":";
    AppendJsonList(out, c.elapsed);
    out += ",\"drawn\":";
    AppendJsonList(out, c.playerDrawn);
    out += '}';
  }
  out += ']';
  return out;
}

std::string Run(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "clocks") return "ok " + ClockCasesJson();
  int32_t width = 0;
  int32_t height = 0;
  if (command == "picture") {
    int32_t which = 0;
    std::string out;
    in >> which >> width >> height >> out;
    if (!in || width < 1 || height < 1) return "error bad picture command";
    return WriteFile(out, Builtin(which, width, height)) ? "ok" : "error cannot write " + out;
  }
  int32_t duration = 0;
  int32_t t = 0;
  in >> width >> height >> duration >> t;
  if (!in || width < 1 || height < 1) return "error bad " + command + " command";
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  Bytes from;
  Bytes to;
  Bytes frame;
  std::string outPath;
  std::vector<int32_t> times{t};
  if (command == "frame") {
    std::string fromPath;
    std::string toPath;
    in >> fromPath >> toPath >> outPath;
    if (!ReadFile(fromPath, size, from) || !ReadFile(toPath, size, to)) {
      return "error pictures missing or not " + std::to_string(size) + " bytes";
    }
  } else if (command == "builtin") {
    in >> outPath;
    from = Builtin(0, width, height);
    to = Builtin(1, width, height);
  } else if (command == "fitted") {
    int32_t fit = 0;
    foldfx::tools::Image source;
    std::string fromPath;
    std::string sourcePath;
    in >> fit >> fromPath >> source.width >> source.height >> sourcePath >> outPath;
    const size_t sourceSize =
        static_cast<size_t>(source.width) * static_cast<size_t>(source.height) * 3;
    if (!in || fit < 1 || fit > 3 || source.width < 1 || source.height < 1 ||
        !ReadFile(fromPath, size, from) || !ReadFile(sourcePath, sourceSize, source.rgb)) {
      return "error bad fitted command or pictures";
    }
    to = foldfx::tools::FitImage(source, width, height, static_cast<foldfx::tools::Fit>(fit)).rgb;
  } else if (command == "time") {
    from = Builtin(0, width, height);
    to = Builtin(1, width, height);
    const int32_t fps = t;
    times.assign(static_cast<size_t>(FoldfxFrameTimes(duration, fps, nullptr, 0)), 0);
    FoldfxFrameTimes(duration, fps, times.data(), static_cast<int64_t>(times.size()));
  } else {
    return "error unknown command " + command;
  }
  const std::string params = RestOfLine(in);
  double msPerFrame = 0;
  const FoldfxStatus status =
      Compose(params, width, height, duration, from, to, times, frame, msPerFrame);
  if (status != FOLDFX_OK) return std::string("error ") + FoldfxStatusMessage(status);
  if (command == "time") return "ok " + std::to_string(msPerFrame);
  return WriteFile(outPath, frame) ? "ok" : "error cannot write " + outPath;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::cout << Run(line) << std::endl;
  }
  return 0;
}
