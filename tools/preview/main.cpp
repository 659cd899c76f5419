// foldfx-preview: renders one fold transition from two pictures to an animated GIF, a folder of
// PNG frames, a contact sheet or raw frames on stdout. Every frame is composed by the plug-in's
// own renderer, so what the preview shows is what a host's window shows at the same t.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "params/transition.h"
#include "tools/common/default_pictures.h"
#include "tools/common/image.h"
#include "tools/common/image_io.h"
#include "tools/common/options.h"
#include "tools/common/picture_pair.h"
#include "tools/common/run_guard.h"
#include "tools/preview/frames.h"
#include "tools/preview/gif.h"
#include "tools/preview/plan.h"
#include "tools/preview/sheet.h"
#include "tools/preview/timeline.h"

namespace {

using namespace foldfx::tools;

constexpr const char* kProgram = "foldfx-preview";
constexpr int kExitFailure = 1;     // a file could not be read or written
constexpr int kExitUsage = 2;       // bad options
constexpr int32_t kGifMaxFps = 50;  // GIF delays are hundredths; under 2 viewers slow them down
constexpr int32_t kDitherAmplitude = 12;

struct Options : PictureOptions {
  std::string output;
  std::string size;
  int32_t fps = 25;
  int32_t gifHold = 1000;
  int32_t sheetColumns = 5;
  int32_t sheetFrames = 0;
  bool quiet = false;
};

enum class OutputKind { Gif, Folder, Sheet, Raw };

int Fail(const std::string& message, int code = kExitFailure) {
  std::fprintf(stderr, "%s: error: %s\n", kProgram, message.c_str());
  return code;
}

void Warn(const std::string& message) {
  std::fprintf(stderr, "%s: warning: %s\n", kProgram, message.c_str());
}

bool EndsWith(const std::string& s, const std::string& end) {
  if (s.size() < end.size()) return false;
  return std::equal(end.rbegin(), end.rend(), s.rbegin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Progress {
  bool shown = false;
  size_t total = 0;
  size_t done = 0;
  const char* what = "";

  void Step() {
    ++done;
    if (!shown) return;
    constexpr size_t kBar = 30;
    const size_t filled = total == 0 ? kBar : done * kBar / total;
    std::fprintf(stderr, "\r%s [%s%s] %zu/%zu", what, std::string(filled, '#').c_str(),
                 std::string(kBar - filled, '.').c_str(), done, total);
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  void Abort() {
    if (shown && done != total) std::fputc('\n', stderr);
  }
};

bool ParseSize(const std::string& text, int32_t& width, int32_t& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  try {
    size_t used = 0;
    const long w = std::stol(text.substr(0, x), &used);
    if (used != x) return false;
    const long h = std::stol(text.substr(x + 1), &used);
    if (used != text.size() - x - 1) return false;
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The plug-in reads any word that is not exactly a side as top; say so rather than surprise.
void WarnAboutSideWords(const std::string& params) {
  static const char* const kWords[] = {"top", "right", "bottom", "left"};
  size_t start = 0;
  for (int i = 0; i < 2; ++i) {
    const size_t comma = params.find(',', start);
    const std::string word =
        params.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (std::none_of(std::begin(kWords), std::end(kWords),
                     [&](const char* k) { return word == k; })) {
      Warn("'" + word +
           "' in --params is not a side word (top, right, bottom, left); the plug-in "
           "reads it as top");
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

std::string TitleOf(const Options& o, const std::string& params, int32_t fps) {
  foldfx::TransitionParams tp{};
  foldfx::ParamCursor cursor{};
  foldfx::ResetParamCursor(cursor);
  foldfx::ReadTransitionParams(cursor, params.c_str(), tp);
  const foldfx::ShadeMode mode = foldfx::SelectShadeMode(tp.foldSide, tp.shadeSide);
  return std::string("fold ") + foldfx::SideName(tp.foldSide) + ", shade " +
         foldfx::SideName(tp.shadeSide) + " (" + foldfx::ShadeModeName(mode) + "), " +
         std::to_string(o.duration) + " ms at " + std::to_string(fps) + " fps";
}

std::string ParamsOf(const Options& o, int32_t width, int32_t height) {
  return o.params.empty() ? "top,bottom,0,0," + std::to_string(width) + "," + std::to_string(height)
                          : o.params;
}

// ---- outputs ---------------------------------------------------------------------------------

int WriteGif(FrameSource& source, const std::vector<int32_t>& times, const Options& o,
             Progress& progress) {
  const std::vector<GifFrame> schedule = GifSchedule(times, o.gifHold);
  progress.total = 2 * schedule.size();
  progress.what = "gif";
  // Two passes over the frames: the colours of all of them make the one palette, then each is
  // rendered again and encoded. Rendering is cheap next to holding every frame in memory.
  ColourHistogram histogram;
  for (const GifFrame& f : schedule) {
    AddToHistogram(histogram, RenderFrame(source, times[f.frame]));
    progress.Step();
  }
  Quantizer q = MakeQuantizer(BuildPalette(histogram, 256));
  GifWriter writer;
  std::string error;
  const int32_t w = source.scene.pictures.width;
  const int32_t h = source.scene.pictures.height;
  if (!OpenGif(writer, o.output, w, h, q.palette, error)) return Fail(error);
  std::vector<uint8_t> indices;
  for (const GifFrame& f : schedule) {
    Quantize(q, RenderFrame(source, times[f.frame]), kDitherAmplitude, indices);
    if (!AddGifFrame(writer, indices, f.delay, error)) {
      AbandonGif(writer);
      return Fail(error);
    }
    progress.Step();
  }
  if (!CloseGif(writer, error)) return Fail(error);
  return 0;
}

int WriteSheet(FrameSource& source, const std::vector<int32_t>& times, const Options& o,
               const std::string& title, Progress& progress) {
  const std::vector<size_t> picks = SheetPicks(times.size(), static_cast<size_t>(o.sheetFrames));
  const SheetLayout layout =
      PlanSheet(source.scene.pictures.width, source.scene.pictures.height,
                static_cast<int32_t>(picks.size()), o.sheetColumns, times.back());
  Image sheet = MakeSheet(layout, title);
  progress.total = picks.size();
  progress.what = "sheet";
  for (size_t i = 0; i < picks.size(); ++i) {
    const int32_t t = times[picks[i]];
    PlaceOnSheet(sheet, layout, static_cast<int32_t>(i), RenderFrame(source, t), t);
    progress.Step();
  }
  std::vector<uint8_t> png;
  std::string error;
  if (!EncodePng(sheet, png, error) || !WriteFileAtomically(o.output, png, error, true)) {
    return Fail(error);
  }
  return 0;
}

std::string FrameName(size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%04zu.png", i);
  return name;
}

bool IsFrameName(const char* name) {
  const size_t n = std::strlen(name);
  if (n < 14 || std::strncmp(name, "frame-", 6) != 0 || std::strcmp(name + n - 4, ".png") != 0) {
    return false;
  }
  for (size_t i = 6; i + 4 < n; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

// Lists the entries of a folder; false when it cannot be read.
bool ListFolder(const std::string& path, std::vector<std::string>& names) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.emplace_back(e->d_name);
    }
  }
  ::closedir(dir);
  return true;
}

int32_t gFolderSlot = -1;  // the temporary folder of frames, in the stop handler's table

// Removes a folder of ours (frames only, no subfolders).
void RemoveFolder(const std::string& path) {
  const StopBlock block;
  ForgetTemporary(gFolderSlot);
  gFolderSlot = -1;
  std::vector<std::string> names;
  ListFolder(path, names);
  for (const std::string& n : names) ::unlink((path + "/" + n).c_str());
  ::rmdir(path.c_str());
}

int WriteFolder(FrameSource& source, const std::vector<int32_t>& times, const Options& o,
                Progress& progress) {
  std::string target = o.output;
  while (target.size() > 1 && target.back() == '/') target.pop_back();

  // An existing folder is replaced only when it holds nothing but frames of an earlier run.
  std::vector<std::string> existing;
  const bool exists = IsDirectory(target);
  if (exists) {
    if (!ListFolder(target, existing)) return Fail(ErrnoMessage(target));
  }
  for (const std::string& n : existing) {
    if (!IsFrameName(n.c_str())) {
      return Fail(target + ": the folder holds other files than frames (" + n +
                  "); give a new or empty folder");
    }
  }

  std::string temp = TemporaryNameFor(target);
  {
    const StopBlock block;
    if (::mkdtemp(temp.data()) == nullptr) return Fail(ErrnoMessage(o.output));
    gFolderSlot = RememberTemporary(temp, TemporaryKind::Folder);
  }
  progress.total = times.size();
  progress.what = "frames";
  std::vector<uint8_t> png;
  std::string error;
  for (size_t i = 0; i < times.size(); ++i) {
    const std::string path = temp + "/" + FrameName(i);
    if (!EncodePng(RenderFrame(source, times[i]), png, error) ||
        !WriteFileAtomically(path, png, error)) {
      RemoveFolder(temp);
      // Name the folder the user asked for, not our temporary one.
      const size_t at = error.find(temp);
      if (at != std::string::npos) error.replace(at, temp.size(), target);
      return Fail(error);
    }
    progress.Step();
  }
  // mkdtemp makes the folder 0700; the finished one gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temp.c_str(), 0777 & ~mask);
  StopPoint("renaming");
  const StopBlock block;
  if (exists && !existing.empty()) {
    // Swap the finished folder in, then remove the earlier frames now under the temporary name.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
      const std::string message = ErrnoMessage(target);
      RemoveFolder(temp);
      return Fail(message);
    }
    RemoveFolder(temp);
    HoldStopsUntilExit();
    return 0;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const std::string message = ErrnoMessage(target);
    RemoveFolder(temp);
    return Fail(message);
  }
  ForgetTemporary(gFolderSlot);
  gFolderSlot = -1;
  HoldStopsUntilExit();
  return 0;
}

int WriteRaw(FrameSource& source, const std::vector<int32_t>& times, Progress& progress) {
  if (::isatty(STDOUT_FILENO)) {
    return Fail("refusing to write raw frames to a terminal; pipe them into a program", kExitUsage);
  }
  progress.total = times.size();
  progress.what = "frames";
  for (const int32_t t : times) {
    const Image frame = RenderFrame(source, t);
    if (std::fwrite(frame.rgb.data(), 1, frame.rgb.size(), stdout) != frame.rgb.size()) {
      return Fail(ErrnoMessage("stdout"));
    }
    progress.Step();
  }
  if (std::fflush(stdout) != 0) return Fail(ErrnoMessage("stdout"));
  return 0;
}

// ---- main ------------------------------------------------------------------------------------

int Run(const Options& o) {
  OutputKind kind;
  if (o.output == "-") {
    kind = OutputKind::Raw;
  } else if (!o.output.empty() && (o.output.back() == '/' || IsDirectory(o.output))) {
    kind = OutputKind::Folder;
  } else if (EndsWith(o.output, ".gif")) {
    kind = OutputKind::Gif;
  } else if (EndsWith(o.output, ".png")) {
    kind = OutputKind::Sheet;
  } else {
    return Fail("cannot tell what to write from '" + o.output +
                    "': use a name ending in .gif, a .png (a contact sheet, e.g. out.sheet.png), "
                    "a folder ending in '/' or - for raw frames on stdout",
                kExitUsage);
  }
  if (kind == OutputKind::Gif && o.fps > kGifMaxFps) {
    return Fail("--fps " + std::to_string(o.fps) + " is too fast for a GIF (at most " +
                    std::to_string(kGifMaxFps) + ": its delays are whole hundredths of a second)",
                kExitUsage);
  }

  if (!o.size.empty() && (!o.from.empty() || !o.to.empty())) {
    return Fail(
        "--size sets the size of the built-in pictures; it cannot be used with --from or --to",
        kExitUsage);
  }
  int32_t width = kDefaultWidth;
  int32_t height = kDefaultHeight;
  if (!o.size.empty() && !ParseSize(o.size, width, height)) {
    return Fail("--size '" + o.size + "' is not WIDTHxHEIGHT with both from 1 to 16384",
                kExitUsage);
  }
  static constexpr PlannedOutput kPlanned[] = {PlannedOutput::Gif, PlannedOutput::Folder,
                                               PlannedOutput::Sheet, PlannedOutput::Raw};
  const std::vector<int32_t> times = FrameTimes(o.duration, o.fps);
  std::string error;
  // Built-in pictures are made at --size: plan the run before making them.
  if (o.from.empty() && o.to.empty()) {
    const std::string title = TitleOf(o, ParamsOf(o, width, height), o.fps);
    const PreviewShape shape = PlanPreview(kPlanned[static_cast<int32_t>(kind)], width, height,
                                           times, o.sheetColumns, o.sheetFrames, title);
    if (!CheckPreviewPlan(shape, o.limits, error)) return Fail(error, kExitUsage);
  }
  Fit fit = Fit::None;
  ParseFit(o.fit, fit);  // CLI11 has checked the word
  Image from;
  Image to;
  switch (LoadPicturePair(o.from, o.to, fit, width, height, from, to, error, o.limits)) {
    case PairResult::Ok: break;
    case PairResult::FileError: return Fail(error);
    case PairResult::SizeError: return Fail(error, kExitUsage);
  }

  const std::string params = ParamsOf(o, from.width, from.height);
  WarnAboutSideWords(params);

  const std::string title = TitleOf(o, params, o.fps);
  const PreviewShape shape = PlanPreview(kPlanned[static_cast<int32_t>(kind)], from.width,
                                         from.height, times, o.sheetColumns, o.sheetFrames, title);
  if (!CheckPreviewPlan(shape, o.limits, error)) return Fail(error, kExitUsage);

  FrameSource source;
  if (!PrepareFrames(from, to, params, o.duration, source, error)) return Fail(error);
  Progress progress;
  progress.shown = !o.quiet && ::isatty(STDERR_FILENO);

  int rc = 0;
  switch (kind) {
    case OutputKind::Gif: rc = WriteGif(source, times, o, progress); break;
    case OutputKind::Folder: rc = WriteFolder(source, times, o, progress); break;
    case OutputKind::Sheet: rc = WriteSheet(source, times, o, title, progress); break;
    case OutputKind::Raw: rc = WriteRaw(source, times, progress); break;
  }
  if (rc != 0) progress.Abort();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App app{
      "Renders one fold transition to an animated GIF, PNG frames, a contact sheet or raw\n"
      "frames, composed by the plug-in's own renderer. With no pictures it uses two built-in\n"
      "ones (A on blue, B on orange).",
      kProgram};
  app.footer(
      "Outputs, by the -o name:\n"
      "  NAME.gif      animated GIF, one palette for all frames, ordered dither; the last frame\n"
      "                (t = duration) is held --gif-hold ms, then the animation loops\n"
      "  NAME.png      contact sheet: the frames in a grid, each labelled with its t\n"
      "                (by convention NAME.sheet.png)\n"
      "  FOLDER/       numbered PNG frames frame-0000.png, ... (also an existing folder)\n"
      "  -             raw top-down rgb24 frames on stdout, e.g. for ffmpeg:\n"
      "                ffmpeg -f rawvideo -pixel_format rgb24 -video_size WxH -framerate FPS -i -\n"
      "                  -vf \"pad=ceil(iw/2)*2:ceil(ih/2)*2\" -pix_fmt yuv420p out.mp4\n"
      "Frames are drawn at t = round(k * 1000 / fps) ms while t < duration, except t =\n"
      "duration / 2 (the plug-in never draws it), and always at t = duration.\n"
      "Exit status: 0 done, 1 a file could not be read or written, 2 bad options or a run\n"
      "beyond --max-memory, 128 + n stopped by signal n (130 for Ctrl-C). A failed or\n"
      "stopped run leaves no output and no temporary file behind.\n");
  AddPictureOptions(app, o);
  app.add_option("--fps", o.fps, "frames per second (a GIF takes at most 50)")
      ->check(CLI::Range(1, 1000))
      ->default_val(25)
      ->type_name("N");
  app.add_option("-o,--output", o.output, "where to write: NAME.gif, NAME.png, FOLDER/ or -")
      ->type_name("PATH")
      ->required();
  app.add_option("--size", o.size, "size of the built-in pictures, WIDTHxHEIGHT (default 320x200)")
      ->type_name("WxH");
  app.add_option("--gif-hold", o.gifHold, "how long a GIF shows its last frame, milliseconds")
      ->check(CLI::Range(0, 60000))
      ->default_val(1000);
  app.add_option("--sheet-columns", o.sheetColumns, "frames a row on a contact sheet")
      ->check(CLI::Range(1, 64))
      ->default_val(5);
  app.add_option("--sheet-frames", o.sheetFrames,
                 "frames on a contact sheet, spread evenly, first and last included (0: all)")
      ->check(CLI::Range(0, 1000))
      ->default_val(0);
  app.add_flag("-q,--quiet", o.quiet, "no progress bar");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return Fail(std::string(e.what()) + " (see --help)", kExitUsage);
  }

  InstallStopHandlers(kProgram);
  return RunGuarded(kProgram, [&] { return Run(o); });
}
