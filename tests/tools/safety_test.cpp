// foldfx-preview against what a hostile user or a busy machine does to it: sizes that multiply
// past any memory, inputs that are not files, signals in every phase, file size limits and long
// names. Whatever happens, it ends with an exit status (never a signal, unless a fault or a kill
// ended it) and leaves no temporary file or folder behind (but the one a kill leaves of a folder
// being made).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "picture_files.h"
#include "pictures/atomic_output.h"
#include "pictures/decode.h"
#include "pictures/encode.h"
#include "run_tool.h"

#if defined(__SANITIZE_ADDRESS__)
#define FOLDFX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FOLDFX_UNDER_ASAN 1
#endif
#endif

namespace foldfx::tools {
namespace {

namespace fs = std::filesystem;
using testing::OneLineErrorProblem;
using testing::RunTool;
using testing::ToolLaunch;
using testing::ToolRun;

constexpr long kAddressSpace = 512l << 20;  // ulimit -v for the resource cases

struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "foldfx-safety-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) dir = pattern;
  }
  ~Scratch() { fs::remove_all(dir); }
  std::string operator/(const std::string& name) const { return dir + "/" + name; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(*this / name, bytes, error)) << error;
  }
  std::string dir;
};

std::vector<uint8_t> Png(const Image& image) {
  std::vector<uint8_t> png;
  std::string error;
  EncodePng(image, png, error);
  return png;
}

// "@" at the start of an argument stands for the scratch folder.
std::vector<std::string> Args(const Scratch& s, const std::vector<std::string>& args) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const std::string& a : args) out.push_back(a[0] == '@' ? s.dir + a.substr(1) : a);
  return out;
}

struct ResourceCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  const char* message;     // in the one-line error; "" for a run that must succeed
  bool needsAddressLimit;  // only meaningful (and only run) under ulimit -v
  long stackLimit = -1;    // ulimit -s for the case, -1 for none
};

// The processors this process may run on, as the preview counts them for its encoder threads.
int Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

TEST(PreviewResources, SizesThatMultiplyPastMemoryEndInAnErrorNeverASignal) {
  const Scratch s;
  s.Write("wide.png", Png(MakeImage(16000, 1, 10, 20, 30)));
  s.Write("tall.png", Png(MakeImage(1, 16000, 200, 100, 50)));
  const std::vector<std::string> inputs = s.Entries();
  std::vector<ResourceCase> cases = {
      {"a sheet taller than 2^32 rows",
       {"--size", "1x8177", "--duration", "524288", "--fps", "1000", "--sheet-columns", "1", "-o",
        "@/s.sheet.png"},
       2,
       "contact sheet of 524288 frames",
       false},
      {"a sheet of 600000 cells",
       {"--size", "1x1", "--duration", "600000", "--fps", "1000", "-o", "@/s.sheet.png"},
       2,
       "contact sheet of 600000 frames",
       false},
      {"a sheet of full-size big frames",
       {"--size", "4000x4000", "--width", "4000", "--duration", "1000", "--fps", "25", "-o",
        "@/s.sheet.png"},
       2,
       "pixels, more than a picture may have",
       false},
      {"pictures beyond the memory limit",
       {"--size", "16384x8000", "--max-memory", "2G", "-o", "@/a.gif"},
       2,
       "more than the limit of 2.0 GB",
       false},
      {"a lowered memory limit",
       {"--size", "2000x2000", "--max-memory", "64M", "-o", "@/a.gif"},
       2,
       "more than the limit of 64.0 MB",
       false},
      {"cover from a row to a column",
       {"--from", "@/wide.png", "--to", "@/tall.png", "--fit", "cover", "--duration", "10", "--fps",
        "10", "-o", "@/a.gif"},
       0,
       "",
       false},
      {"a fit beyond a lowered memory limit",
       {"--from", "@/wide.png", "--to", "@/tall.png", "--fit", "stretch", "--max-memory", "100K",
        "-o", "@/a.gif"},
       2,
       "needs 187.5 KB of memory",
       false},
      {"contain from a column to a row",
       {"--from", "@/tall.png", "--to", "@/wide.png", "--fit", "contain", "--duration", "10",
        "--fps", "10", "-o", "@/a.gif"},
       0,
       "",
       false},
      {"allowed by a raised limit, beyond ulimit -v",
       {"--size", "6000x6000", "--max-memory", "16G", "-o", "@/a.gif"},
       1,
       "out of memory",
       true},
  };
#ifdef FOLDFX_HAVE_AV
  // The encoders run out inside their own allocations; said as such, without their own lines
  // ("x264 [error]: malloc ... failed", "[libvpx-vp9 @ 0x...]") or the codes they chose for it.
  for (const char* video : {"@/a.mp4", "@/a.webm"}) {
    cases.push_back({video,
                     {"--size", "2560x1440", "--max-memory", "16G", "-o", video},
                     1,
                     "error: out of memory (",
                     true});
  }
  // Small pictures, but each encoder thread's stack takes 256 MB of the 512: the encoder cannot
  // start all its threads and says it as a generic error. Only H.264 here: x264 starts its threads
  // on any two processors, while VP9 at this width may start none on two (one tile column), and
  // both encoders' failures go through the same ENOMEM check.
  cases.push_back({"@/a.mp4 with large thread stacks",
                   {"--size", "640x400", "--duration", "300", "--fps", "10", "-o", "@/a.mp4"},
                   1,
                   "error: out of memory (",
                   true,
                   256l << 20});
#endif
  for (const ResourceCase& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef FOLDFX_UNDER_ASAN
    // AddressSanitizer reserves terabytes of shadow memory, which ulimit -v forbids.
    if (c.needsAddressLimit) continue;
    const long limit = -1;
#else
    const long limit = kAddressSpace;
#endif
    // On one processor the encoders start no threads, and the run has room to succeed.
    if (c.stackLimit >= 0 && Processors() < 2) continue;
    ToolLaunch launch;
    launch.program = FOLDFX_PREVIEW;
    launch.args = Args(s, c.args);
    launch.addressSpaceLimit = limit;
    launch.stackLimit = c.stackLimit;
    launch.stdoutFile = "/dev/null";
    const ToolRun run = RunTool(launch);
    EXPECT_EQ(run.killedBy, 0);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode != 0) {
      EXPECT_EQ(OneLineErrorProblem(run, c.message), "");
      EXPECT_EQ(s.Entries(), inputs);
    }
    fs::remove(s / "a.gif");
  }
}

TEST(PreviewInputs, OnlyWholeRegularFilesWithinTheLimitsAreRead) {
  const Scratch s;
  ASSERT_EQ(mkfifo((s / "fifo").c_str(), 0600), 0);
  {
    // A small PNG at the start of a 3 GB sparse file.
    s.Write("sparse.png", Png(MakeImage(8, 8)));
    fs::resize_file(s / "sparse.png", 3ull << 30);
  }
  s.Write("ok.png", Png(MakeImage(8, 8)));
  fs::create_symlink(s / "ok.png", s / "link.png");
  // A phone's portrait photo: stored 24 x 16, EXIF orientation 6 (turn clockwise to view).
  const Image ramp = testing::Ramp(24, 16);
  s.Write("portrait.jpg", testing::MakeJpeg(ramp, testing::JpegProcess::Baseline, 6));
  std::vector<uint8_t> cut = testing::MakeJpeg(ramp, testing::JpegProcess::Progressive);
  cut.resize(cut.size() / 2);
  s.Write("cut.jpg", cut);
  const std::vector<std::string> inputs = s.Entries();
  const struct {
    const char* name;
    std::string from;
    int exitCode;
    const char* message;
    int32_t width;  // of the frames written, for a run that succeeds
    int32_t height;
  } cases[] = {
      {"endless zeros", "/dev/zero", 1, "/dev/zero: a character device, not a picture file", 0, 0},
      {"a pipe with no writer", s / "fifo", 1, "fifo: a pipe, not a picture file", 0, 0},
      {"a folder", s.dir, 1, "Is a directory", 0, 0},
      {"a sparse 3 GB file", s / "sparse.png", 1, "file of 3.0 GB is larger than the limit", 0, 0},
      {"a truncated JPEG", s / "cut.jpg", 1, "cut.jpg: corrupt JPEG (Premature end", 0, 0},
      {"a link to a picture", s / "link.png", 0, "", 8, 8},
      {"a portrait photo", s / "portrait.jpg", 0, "", 16, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolLaunch launch;
    launch.program = FOLDFX_PREVIEW;
    launch.args = {"--from", c.from, "--duration", "10", "--fps", "10", "-q", "-o", s / "frames/"};
    launch.timeoutSeconds = 20;
    const ToolRun run = RunTool(launch);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode != 0) {
      EXPECT_EQ(OneLineErrorProblem(run, c.message), "");
      EXPECT_EQ(s.Entries(), inputs);
      continue;
    }
    Image frame;
    std::string error;
    ASSERT_TRUE(LoadImage(s / "frames/frame-0000.png", frame, error)) << error;
    EXPECT_EQ(frame.width, c.width);
    EXPECT_EQ(frame.height, c.height);
    fs::remove_all(s / "frames");
  }
}

// A JPEG whose picture follows `markers` APP1 markers of the largest size. Their data are holes
// of a sparse file, so the file takes little disk however much it declares.
void WriteApp1Jpeg(const std::string& path, const std::vector<uint8_t>& jpeg, int32_t markers) {
  constexpr int64_t kMarker = 4 + 65533;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(jpeg.data()), 2);  // SOI
  static const char kHeader[4] = {'\xff', '\xe1', '\xff', '\xff'};
  for (int32_t i = 0; i < markers; ++i) {
    out.seekp(2 + i * kMarker);
    out.write(kHeader, 4);
  }
  out.seekp(2 + markers * kMarker);
  out.write(reinterpret_cast<const char*>(jpeg.data() + 2),
            static_cast<std::streamsize>(jpeg.size() - 2));
}

// A file is read only as far as its decoding needs: refused from its header, a file of 900 MB is
// read no further, and APP1 markers that are not the EXIF one are passed by, not kept. Either
// would otherwise hold the file's size in memory.
TEST(PreviewInputs, ALargeFileIsReadOnlyAsFarAsItsDecodingNeeds) {
  const Scratch s;
  const Image ramp = testing::Ramp(64, 48);
  const std::vector<uint8_t> jpeg = testing::MakeJpeg(ramp, testing::JpegProcess::Baseline, 6);
  s.Write("sparse.jpg", jpeg);
  fs::resize_file(s / "sparse.jpg", 900ull << 20);
  s.Write("sparse.png", Png(ramp));
  fs::resize_file(s / "sparse.png", 900ull << 20);
  WriteApp1Jpeg(s / "app1.jpg", jpeg, 4000);  // 262 MB of markers
  const struct {
    const char* name;
    std::string from;
    std::vector<std::string> limits;
    int exitCode;
    const char* message;
  } cases[] = {
      {"a JPEG with 900 MB after its header",
       s / "sparse.jpg",
       {"--max-memory", "64M", "--max-pixels", "1"},
       1,
       "64 x 48 pixels is too large"},
      {"a PNG with 900 MB after its header",
       s / "sparse.png",
       {"--max-memory", "64M", "--max-pixels", "1"},
       1,
       "64 x 48 pixels is too large"},
      {"a JPEG with 262 MB of APP1 markers", s / "app1.jpg", {"--max-memory", "64M"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolLaunch launch;
    launch.program = FOLDFX_PREVIEW;
    launch.args = {"--from", c.from, "--duration", "10", "--fps", "10", "-q", "-o", s / "out.gif"};
    launch.args.insert(launch.args.end(), c.limits.begin(), c.limits.end());
    const ToolRun run = RunTool(launch);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode != 0) {
      EXPECT_EQ(OneLineErrorProblem(run, c.message), "");
    }
    // The tool's own baseline is some tens of MB (more under AddressSanitizer); what matters is
    // that it stays far below the file.
    EXPECT_LT(run.peakRssKb, 200 << 10);
    fs::remove(s / "out.gif");
  }
}

// Every entry but the inputs and the outputs of earlier runs that must survive.
std::vector<std::string> Leftovers(const Scratch& s, const std::vector<std::string>& before) {
  std::vector<std::string> extra;
  for (const std::string& e : s.Entries()) {
    if (std::find(before.begin(), before.end(), e) == before.end()) extra.push_back(e);
  }
  return extra;
}

// Every kind of output that writes files: the GIF, a sheet, a new folder of frames, a folder of
// earlier frames replaced, and a video where the preview has it.
const char* const kOutputs[] = {"out.gif", "out.sheet.png", "frames/", "old/",
#ifdef FOLDFX_HAVE_AV
                                "out.mp4"
#endif
};

TEST(PreviewStops, EverySignalInEveryPhaseLeavesNothingBehind) {
  const Scratch s;
  s.Write("a.png", Png(MakeImage(24, 16, 10, 200, 30)));
  s.Write("b.png", Png(MakeImage(24, 16, 250, 20, 90)));
  // An earlier run's frames, which a stopped run must leave as they were.
  ASSERT_EQ(RunTool({FOLDFX_PREVIEW,
                     {"--size", "8x8", "--duration", "80", "-o", s / "old/"},
                     {},
                     "",
                     -1,
                     -1,
                     20,
                     {},
                     -1})
                .exitCode,
            0);
  const auto oldFrames = std::distance(fs::directory_iterator(s / "old"), {});
  const std::vector<std::string> before = s.Entries();
  // The three a terminal and a service manager send, and the others whose default ends a
  // process: a quit key, an alarm, user signals, a CPU-time limit, a real-time signal.
  for (const int signal :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGRTMIN + 3}) {
    for (const char* phase : {"reading", "composing", "encoding", "renaming"}) {
      for (const char* output : kOutputs) {
        SCOPED_TRACE(std::string(strsignal(signal)) + " while " + phase + " for " + output);
        ToolLaunch launch;
        launch.program = FOLDFX_PREVIEW;
        launch.args = {"--from", s / "a.png", "--to", s / "b.png", "--duration",
                       "200",    "--fps",     "25",   "-o",        s / output};
        launch.env = {{"FOLDFX_TEST_STOP_AT", phase},
                      {"FOLDFX_TEST_STOP_SIGNAL", std::to_string(signal)}};
        launch.timeoutSeconds = 20;
        const ToolRun run = RunTool(launch);
        EXPECT_EQ(run.killedBy, 0);
        EXPECT_EQ(run.exitCode, 128 + signal) << run.err;
        EXPECT_NE(run.err.find("foldfx-preview: interrupted; nothing written"), std::string::npos)
            << run.err;
        EXPECT_TRUE(Leftovers(s, before).empty()) << Leftovers(s, before).front();
        EXPECT_EQ(std::distance(fs::directory_iterator(s / "old"), {}), oldFrames);
      }
    }
  }
}

TEST(PreviewStops, AFaultStillEndsTheRunAsACrashButLeavesNothingBehind) {
  const Scratch s;
  const std::vector<std::string> before = s.Entries();
  for (const int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE}) {
    for (const char* output : kOutputs) {
      SCOPED_TRACE(std::string(strsignal(signal)) + " for " + output);
      ToolLaunch launch;
      launch.program = FOLDFX_PREVIEW;
      launch.args = {"--size", "24x16", "--duration", "200", "-o", s / output};
      launch.env = {{"FOLDFX_TEST_STOP_AT", "encoding"},
                    {"FOLDFX_TEST_STOP_SIGNAL", std::to_string(signal)}};
      launch.timeoutSeconds = 20;
      const ToolRun run = RunTool(launch);
#ifndef FOLDFX_UNDER_ASAN
      EXPECT_EQ(run.killedBy, signal) << run.err;
#endif
      // Under AddressSanitizer its own handler reports the fault and exits instead.
      EXPECT_NE(run.exitCode, 0);
      EXPECT_TRUE(Leftovers(s, before).empty()) << Leftovers(s, before).front();
    }
  }
}

// True when files in folder can be made unnamed (O_TMPFILE), as the outputs are where they can.
bool MakesUnnamedFiles(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

TEST(PreviewStops, AKillLeavesNothingNamedButAFolderInTheMaking) {
  const Scratch s;
  if (!MakesUnnamedFiles(s.dir)) GTEST_SKIP() << s.dir << " makes no unnamed files (O_TMPFILE)";
  const std::vector<std::string> before = s.Entries();
  const struct {
    const char* output;
    const char* remains;  // the one hidden entry a kill leaves, or "" for none
  } cases[] = {
      {"out.gif", ""},
      {"out.sheet.png", ""},
#ifdef FOLDFX_HAVE_AV
      {"out.mp4", ""},
#endif
      {"frames/", ".frames.tmp-"},
  };
  for (const char* phase : {"encoding", "renaming"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.output) + " killed while " + phase);
      ToolLaunch launch;
      launch.program = FOLDFX_PREVIEW;
      launch.args = {"--size", "24x16", "--duration", "200", "-o", s / c.output};
      launch.env = {{"FOLDFX_TEST_STOP_AT", phase},
                    {"FOLDFX_TEST_STOP_SIGNAL", std::to_string(SIGKILL)}};
      launch.timeoutSeconds = 20;
      const ToolRun run = RunTool(launch);
      EXPECT_EQ(run.killedBy, SIGKILL) << run.err;
      const std::vector<std::string> left = Leftovers(s, before);
      if (*c.remains == '\0') {
        EXPECT_TRUE(left.empty()) << left.front();
      } else {
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left.front().rfind(c.remains, 0), 0u) << left.front();
      }
      for (const std::string& e : left) fs::remove_all(s / e);
    }
  }
}

// True when the process has a handler installed for sig (the SigCgt mask of /proc/PID/status).
bool CatchesSignal(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) {
      const uint64_t mask = std::stoull(line.substr(7), nullptr, 16);
      return ((mask >> (sig - 1)) & 1u) != 0;
    }
  }
  return false;
}

TEST(PreviewStops, ASignalFromOutsideStopsALongRunAtOnce) {
  const Scratch s;
  const std::vector<std::string> before = s.Entries();
  for (const char* output : {"out.gif", "frames/"}) {
    SCOPED_TRACE(output);
    ToolLaunch launch;
    launch.program = FOLDFX_PREVIEW;
    // Tens of thousands of frames: minutes of work, stopped once its temporary output exists
    // (the folder) or while it composes (the GIF's first pass, which writes nothing yet).
    launch.args = {"--size", "200x150", "--duration", "600000", "--fps", "50", "-o", s / output};
    launch.timeoutSeconds = 60;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point sent{};
    launch.whileRunning = [&](pid_t pid) {
      if (sent != std::chrono::steady_clock::time_point{}) return;
      bool temporary = false;
      for (const auto& e : fs::directory_iterator(s.dir)) {
        temporary = temporary || e.path().filename().string().find(".tmp-") != std::string::npos;
      }
      // Only once the tool catches SIGTERM: on a loaded machine (or under ASan) its start-up can
      // take longer than any fixed wait, and a signal before the handler kills it outright.
      const bool ready = CatchesSignal(pid, SIGTERM) &&
                         std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
      if (temporary || ready) {
        kill(pid, SIGTERM);
        sent = std::chrono::steady_clock::now();
      }
    };
    const ToolRun run = RunTool(launch);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.err;
    // A liveness bound, far above the few milliseconds it takes, for a loaded machine.
    EXPECT_LT(seconds, 5.0);
    EXPECT_TRUE(Leftovers(s, before).empty()) << Leftovers(s, before).front();
  }
}

TEST(PreviewOutputs, AFullDiskIsAWriteError) {
  ToolLaunch launch;
  launch.program = FOLDFX_PREVIEW;
  launch.args = {"--size", "64x64", "--duration", "400", "-o", "-"};
  launch.stdoutFile = "/dev/full";
  const ToolRun run = RunTool(launch);
  EXPECT_EQ(run.killedBy, 0);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("foldfx-preview: error: stdout: No space left on device"),
            std::string::npos)
      << run.err;
}

TEST(PreviewOutputs, AnOutputThroughALinkIsWrittenWhereTheLinkPoints) {
  const Scratch s;
  const auto preview = [&](const std::string& output) {
    ToolLaunch launch;
    launch.program = FOLDFX_PREVIEW;
    launch.args = {"--size", "8x8", "--duration", "40", "-q", "-o", output};
    launch.timeoutSeconds = 20;
    return RunTool(launch);
  };
  // Earlier frames (0, 40 and 80 ms) in a real folder, and a folder of someone's notes.
  {
    ToolLaunch launch;
    launch.program = FOLDFX_PREVIEW;
    launch.args = {"--size", "8x8", "--duration", "80", "-q", "-o", s / "real/"};
    ASSERT_EQ(RunTool(launch).exitCode, 0);
  }
  fs::create_directory(s / "notes");
  s.Write("notes/todo.txt", {'x'});
  s.Write("old.gif", {'o', 'l', 'd'});
  const std::vector<std::pair<std::string, std::string>> links = {
      {"frames", "real"},          {"frames-slash", "real/"}, {"shot.gif", "old.gif"},
      {"nowhere.gif", "gone.gif"}, {"gone", "gone-folder"},   {"busy", "notes"}};
  for (const auto& [link, target] : links) fs::create_symlink(target, s / link);
  const std::vector<std::string> before = s.Entries();

  const struct {
    const char* name;
    std::string output;
    int exitCode;
    const char* message;  // in the one-line error
  } cases[] = {
      {"a link to a folder of earlier frames", s / "frames", 0, ""},
      {"the same, named as a folder", s / "frames-slash/", 0, ""},
      {"a link to a file", s / "shot.gif", 0, ""},
      {"a link to nothing", s / "nowhere.gif", 1, "a link to something that does not exist"},
      {"a folder link to nothing", s / "gone", 1, "a link to something that does not exist"},
      {"a link to a folder of other files", s / "busy", 1, "holds other files than frames"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = preview(c.output);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode != 0) {
      EXPECT_EQ(OneLineErrorProblem(run, c.message), "");
    }
    // Every link is still the link it was, nothing else appeared (no temporary, no target of a
    // link to nothing), and what the run did not write is all there.
    for (const auto& [link, target] : links) {
      EXPECT_TRUE(fs::is_symlink(s / link)) << link;
      EXPECT_EQ(fs::read_symlink(s / link).string(), target);
    }
    EXPECT_EQ(s.Entries(), before);
    EXPECT_TRUE(fs::exists(s / "notes/todo.txt"));
  }
  // The frames of the last run (0 and 40 ms) in the real folder, none of the earlier ones.
  std::vector<std::string> frames;
  for (const auto& e : fs::directory_iterator(s / "real")) frames.push_back(e.path().filename());
  std::sort(frames.begin(), frames.end());
  EXPECT_EQ(frames, (std::vector<std::string>{"frame-0000.png", "frame-0001.png"}));
  EXPECT_EQ(testing::ReadText(s / "old.gif").rfind("GIF89a", 0), 0u);
}

TEST(PreviewOutputs, ALegalLongNameWorksForEveryOutput) {
  const Scratch s;
  for (const std::string& suffix :
       {std::string(".gif"), std::string(".sheet.png"), std::string("/")}) {
    const std::string name = std::string(250 - (suffix == "/" ? 0 : suffix.size()), 'n') + suffix;
    SCOPED_TRACE(suffix);
    const ToolRun run = RunTool({FOLDFX_PREVIEW,
                                 {"--size", "8x8", "--duration", "40", "-o", s / name},
                                 {},
                                 "",
                                 -1,
                                 -1,
                                 20,
                                 {},
                                 -1});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string plain = suffix == "/" ? name.substr(0, name.size() - 1) : name;
    EXPECT_EQ(s.Entries(), std::vector<std::string>{plain});
    fs::remove_all(s / plain);
  }
}

}  // namespace
}  // namespace foldfx::tools
