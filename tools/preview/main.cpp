// foldfx-preview: renders one fold transition from two pictures to an animated GIF, a folder of
// PNG frames, a contact sheet or raw frames on stdout. Every frame is composed by the plug-in's
// own renderer, so what the preview shows is what a host's window shows at the same t.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "foldfx/frame.h"
#include "pictures/atomic_output.h"
#include "pictures/default_pictures.h"
#include "pictures/encode.h"
#include "pictures/image.h"
#include "pictures/resample.h"
#include "pictures/run_guard.h"
#include "tools/common/options.h"
#include "tools/common/param_warnings.h"
#include "tools/common/picture_pair.h"
#include "tools/preview/frames.h"
#include "tools/preview/gif.h"
#include "tools/preview/plan.h"
#include "tools/preview/sheet.h"
#include "tools/preview/timeline.h"
#include "tools/preview/video.h"

namespace {

using namespace foldfx::tools;

constexpr const char* kProgram = "foldfx-preview";
constexpr int kExitFailure = 1;           // a file could not be read or written
constexpr int kExitUsage = 2;             // bad options
constexpr int32_t kSheetMaxWidth = 2000;  // a default sheet fits a screen and a web page

struct Options : PictureOptions {
  std::string output;
  int32_t width = 0;  // of every output frame (a sheet's cells); 0: from the other or the picture
  int32_t height = 0;
  double scale = 0;  // of every output frame; 0: not given
  int32_t fps = 25;
  int32_t gifHold = 1000;
  int32_t sheetColumns = 5;
  int32_t sheetFrames = 0;
  int32_t quality = kDefaultVideoQuality;
  bool quiet = false;
};

enum class OutputKind { Gif, Folder, Sheet, Raw, Mp4, WebM };

int Fail(const std::string& message, int code = kExitFailure) {
  std::fprintf(stderr, "%s: error: %s\n", kProgram, message.c_str());
  return code;
}

void Warn(const std::string& message) {
  std::fprintf(stderr, "%s: warning: %s\n", kProgram, message.c_str());
}

bool EndsWith(const std::string& s, const std::string& end) {
  if (s.size() < end.size()) return false;
  // end is lower case; s may be in any case (OUT.GIF).
  return std::equal(end.rbegin(), end.rend(), s.rbegin(), [](char e, char c) {
    return e == std::tolower(static_cast<unsigned char>(c));
  });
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

std::string TitleOf(const Options& o, const std::string& params, int32_t fps) {
  FoldfxParams p{};
  FoldfxParseParams(params.c_str(), &p);
  return std::string("fold ") + FoldfxSideName(p.fold) + ", shade " + FoldfxSideName(p.shade) +
         " (" + FoldfxShadeModeName(p.mode) + "), " + std::to_string(o.duration) + " ms at " +
         std::to_string(fps) + " fps: " + params;
}

// ---- outputs ---------------------------------------------------------------------------------

// The frame for t at the output size: the renderer's frame, area-averaged when smaller.
Image Frame(FrameSource& source, const Options& o, int32_t t) {
  return Resample(RenderFrame(source, t), o.width, o.height);
}

// What a finished output holds, for the line that reports it.
struct Summary {
  size_t frames = 0;
  int32_t width = 0;  // of a frame, or of the whole sheet
  int32_t height = 0;
  double seconds = 0;  // playing time (a GIF's without the hold)
  int32_t fps = 0;     // of a constant-rate stream; 0 for the other outputs
};

int WriteGif(FrameSource& source, const std::vector<int32_t>& times, const Options& o,
             Progress& progress, Summary& summary) {
  const std::vector<GifFrame> schedule = GifSchedule(times, o.gifHold);
  summary.frames = schedule.size();
  progress.total = 2 * schedule.size();
  progress.what = "gif";
  // Two passes over the frames: the colours of all of them make the one palette, then each is
  // rendered again and encoded. Rendering is cheap next to holding every frame in memory.
  ColourHistogram histogram;
  for (const GifFrame& f : schedule) {
    AddToHistogram(histogram, Frame(source, o, times[f.frame]));
    progress.Step();
  }
  Quantizer q = MakeQuantizer(BuildPalette(histogram, kGifColours));
  GifWriter writer;
  std::string error;
  if (!OpenGif(writer, o.output, o.width, o.height, q.palette, error)) return Fail(error);
  std::vector<uint8_t> indices;
  for (const GifFrame& f : schedule) {
    Quantize(q, Frame(source, o, times[f.frame]), kGifDitherAmplitude, indices);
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
               const std::string& title, Progress& progress, Summary& summary) {
  const std::vector<size_t> picks = SheetPicks(times.size(), static_cast<size_t>(o.sheetFrames));
  const SheetLayout layout = PlanSheet(o.width, o.height, static_cast<int32_t>(picks.size()),
                                       o.sheetColumns, times.back());
  Image sheet = MakeSheet(layout, title);
  summary.frames = picks.size();
  summary.width = sheet.width;
  summary.height = sheet.height;
  progress.total = picks.size();
  progress.what = "sheet";
  for (size_t i = 0; i < picks.size(); ++i) {
    const int32_t t = times[picks[i]];
    PlaceOnSheet(sheet, layout, static_cast<int32_t>(i), Frame(source, o, t), t);
    progress.Step();
  }
  std::vector<uint8_t> png;
  std::string error;
  if (!EncodePng(sheet, png, error) || !WriteFileAtomically(o.output, png, error, true)) {
    return Fail(error);
  }
  return 0;
}

int WriteFolder(FrameSource& source, const std::vector<int32_t>& times, const Options& o,
                Progress& progress) {
  PendingFolder folder;
  std::string error;
  if (!OpenPendingFolder(o.output, folder, error)) return Fail(error);
  progress.total = times.size();
  progress.what = "frames";
  std::vector<uint8_t> png;
  for (size_t i = 0; i < times.size(); ++i) {
    const std::string path = folder.tempPath + "/" + FrameName(i);
    if (!EncodePng(Frame(source, o, times[i]), png, error) ||
        !WriteFileAtomically(path, png, error)) {
      // Name the folder the user asked for, not our temporary one.
      const size_t at = error.find(folder.tempPath);
      if (at != std::string::npos) error.replace(at, folder.tempPath.size(), folder.finalPath);
      DiscardPendingFolder(folder);
      return Fail(error);
    }
    progress.Step();
  }
  if (!CommitPendingFolder(folder, error)) return Fail(error);
  return 0;
}

int WriteVideo(FrameSource& source, const std::vector<int32_t>& times, const Options& o,
               VideoKind kind, Progress& progress) {
  VideoSettings settings;
  settings.kind = kind;
  settings.width = o.width;
  settings.height = o.height;
  settings.fps = o.fps;
  settings.quality = o.quality;
  settings.threads = VideoThreads();
  VideoWriter writer;
  std::string error;
  if (!OpenVideo(writer, o.output, settings, error)) return Fail(error);
  progress.total = times.size();
  progress.what = "video";
  for (const int32_t t : times) {
    if (!AddVideoFrame(writer, Frame(source, o, t), error)) {
      AbandonVideo(writer);
      return Fail(error);
    }
    progress.Step();
  }
  if (!CloseVideo(writer, error)) return Fail(error);
  return 0;
}

int WriteRaw(FrameSource& source, const std::vector<int32_t>& times, const Options& o,
             Progress& progress) {
  if (::isatty(STDOUT_FILENO)) {
    return Fail("refusing to write raw frames to a terminal; pipe them into a program", kExitUsage);
  }
  progress.total = times.size();
  progress.what = "frames";
  for (const int32_t t : times) {
    const Image frame = Frame(source, o, t);
    if (std::fwrite(frame.rgb.data(), 1, frame.rgb.size(), stdout) != frame.rgb.size()) {
      return Fail(ErrnoMessage("stdout"));
    }
    progress.Step();
  }
  if (std::fflush(stdout) != 0) return Fail(ErrnoMessage("stdout"));
  return 0;
}

// ---- main ------------------------------------------------------------------------------------

// A name whose last part has no '.' (frames, out/run2) is a folder to make.
bool HasExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

bool KindOf(const std::string& output, OutputKind& kind) {
  static constexpr struct {
    const char* end;
    OutputKind kind;
  } kEnds[] = {{".gif", OutputKind::Gif},
               {".png", OutputKind::Sheet},
               {".mp4", OutputKind::Mp4},
               {".webm", OutputKind::WebM}};
  if (output == "-") {
    kind = OutputKind::Raw;
    return true;
  }
  if (!output.empty() && (output.back() == '/' || IsDirectory(output) || !HasExtension(output))) {
    kind = OutputKind::Folder;
    return true;
  }
  for (const auto& e : kEnds) {
    if (EndsWith(output, e.end)) {
      kind = e.kind;
      return true;
    }
  }
  return false;
}

int32_t Scaled(int32_t size, double factor) {
  return static_cast<int32_t>(std::clamp(std::lround(size * factor), 1L, 16384L));
}

// Sets o.width x o.height, the size of every output frame, from --width, --height and --scale
// for pictures of w x h; a side not given keeps the aspect ratio. A sheet with none of them gets
// thumbnails that keep it within kSheetMaxWidth.
void ResolveOutputSize(Options& o, OutputKind kind, int32_t w, int32_t h) {
  if (o.scale > 0) {
    o.width = Scaled(w, o.scale);
    o.height = Scaled(h, o.scale);
  } else if (o.width > 0 && o.height == 0) {
    o.height = Scaled(h, static_cast<double>(o.width) / w);
  } else if (o.height > 0 && o.width == 0) {
    o.width = Scaled(w, static_cast<double>(o.height) / h);
  } else if (o.width == 0) {
    o.width = w;
    o.height = h;
    const int32_t cellMax = SheetCellWidthFor(kSheetMaxWidth, o.sheetColumns);
    if (kind == OutputKind::Sheet && w > cellMax) {
      o.width = cellMax;
      o.height = Scaled(h, static_cast<double>(cellMax) / w);
    }
  }
}

void PrintSummary(const Options& o, OutputKind kind, const Summary& summary) {
  const int32_t w = summary.width > 0 ? summary.width : o.width;
  const int32_t h = summary.height > 0 ? summary.height : o.height;
  std::string size = std::to_string(w) + "x" + std::to_string(h);
  if ((kind == OutputKind::Mp4 || kind == OutputKind::WebM) && (w % 2 != 0 || h % 2 != 0)) {
    size = std::to_string(EvenSize(w)) + "x" + std::to_string(EvenSize(h)) + " (" + size +
           " with the last column or row repeated)";
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", summary.seconds);
  const std::string frames = std::to_string(summary.frames) + " frames" +
                             (summary.fps > 0 ? " at " + std::to_string(summary.fps) + " fps" : "");
  if (kind == OutputKind::Raw) {
    std::fprintf(stderr, "%s: wrote %s to stdout, %s rgb24, %s\n", kProgram, frames.c_str(),
                 size.c_str(), seconds);
  } else {
    std::printf("wrote %s: %s, %s, %s%s\n", o.output.c_str(), frames.c_str(), size.c_str(), seconds,
                kind == OutputKind::Sheet ? " of play" : "");
  }
}

bool IsConstantRate(OutputKind kind) {
  return kind == OutputKind::Raw || kind == OutputKind::Mp4 || kind == OutputKind::WebM;
}

std::vector<int32_t> TimesOf(const Options& o, OutputKind kind) {
  return IsConstantRate(kind) ? ConstantRateTimes(o.duration, o.fps)
                              : FrameTimes(o.duration, o.fps);
}

// Refuses, before anything large exists, a run with pictures of width x height that would need
// more than --max-memory or make a contact sheet beyond the picture limits.
bool PlanFits(const Options& o, OutputKind kind, int32_t width, int32_t height,
              std::string& error) {
  static constexpr PlannedOutput kPlanned[] = {PlannedOutput::Gif,   PlannedOutput::Folder,
                                               PlannedOutput::Sheet, PlannedOutput::Raw,
                                               PlannedOutput::Mp4,   PlannedOutput::WebM};
  Options sized = o;
  ResolveOutputSize(sized, kind, width, height);
  const std::string params =
      o.params.empty() ? "top,bottom,0,0," + std::to_string(width) + "," + std::to_string(height)
                       : o.params;
  const PreviewShape shape =
      PlanPreview(kPlanned[static_cast<int32_t>(kind)], width, height, sized.width, sized.height,
                  TimesOf(sized, kind), o.sheetColumns, o.sheetFrames, TitleOf(o, params, o.fps),
                  o.quality, params);
  return CheckPreviewPlan(shape, o.limits, error);
}

int Run(Options o) {
  OutputKind kind = OutputKind::Gif;
  if (!KindOf(o.output, kind)) {
    return Fail("cannot tell what to write from '" + o.output +
                    "': use a name ending in .gif, .mp4, .webm, .png (a contact sheet, e.g. "
                    "out.sheet.png), a folder (a name without an extension, or ending in '/') "
                    "or - for raw frames on stdout",
                kExitUsage);
  }
  if (kind == OutputKind::Gif && o.fps > kGifMaxFps) {
    return Fail("--fps " + std::to_string(o.fps) + " is too fast for a GIF (at most " +
                    std::to_string(kGifMaxFps) + ": its delays are whole hundredths of a second)",
                kExitUsage);
  }
  if (o.scale > 0 && (o.width > 0 || o.height > 0)) {
    return Fail("--scale sets both sides; give it or --width/--height, not both", kExitUsage);
  }

  std::string error;
  // Built-in pictures are made at --size: plan the run before making them.
  int32_t builtInWidth = kDefaultWidth;
  int32_t builtInHeight = kDefaultHeight;
  if (!BuiltInSize(o, builtInWidth, builtInHeight, error)) return Fail(error, kExitUsage);
  if (o.from.empty() && o.to.empty() && !PlanFits(o, kind, builtInWidth, builtInHeight, error)) {
    return Fail(error, kExitUsage);
  }
  Image from;
  Image to;
  switch (LoadPictures(o, kDefaultWidth, kDefaultHeight, from, to, error)) {
    case PairResult::Ok: break;
    case PairResult::FileError: return Fail(error);
    case PairResult::SizeError: return Fail(error, kExitUsage);
  }

  const std::string params = o.params.empty() ? "top,bottom,0,0," + std::to_string(from.width) +
                                                    "," + std::to_string(from.height)
                                              : o.params;
  for (const std::string& w : ParamWarnings(params, from.width, from.height)) Warn(w);
  if (!PlanFits(o, kind, from.width, from.height, error)) return Fail(error, kExitUsage);
  ResolveOutputSize(o, kind, from.width, from.height);

  FrameSource source;
  if (!PrepareFrames(from, to, params, o.duration, source, error)) return Fail(error);
  // Video and raw streams run at a constant rate; the other outputs hold the drawn frames only.
  const bool constantRate = IsConstantRate(kind);
  const std::vector<int32_t> times = TimesOf(o, kind);
  Progress progress;
  progress.shown = !o.quiet && ::isatty(STDERR_FILENO);
  Summary summary;
  summary.frames = times.size();
  summary.seconds = o.duration / 1000.0;
  if (constantRate) {
    summary.fps = o.fps;
    summary.seconds = static_cast<double>(times.size()) / o.fps;
  }

  int rc = 0;
  switch (kind) {
    case OutputKind::Gif: rc = WriteGif(source, times, o, progress, summary); break;
    case OutputKind::Folder: rc = WriteFolder(source, times, o, progress); break;
    case OutputKind::Sheet:
      rc = WriteSheet(source, times, o, TitleOf(o, params, o.fps), progress, summary);
      break;
    case OutputKind::Raw: rc = WriteRaw(source, times, o, progress); break;
    case OutputKind::Mp4: rc = WriteVideo(source, times, o, VideoKind::Mp4, progress); break;
    case OutputKind::WebM: rc = WriteVideo(source, times, o, VideoKind::WebM, progress); break;
  }
  if (rc != 0) progress.Abort();
  if (rc == 0 && !o.quiet) PrintSummary(o, kind, summary);
  return rc;
}

}  // namespace

int main(int argc, char** argv) try {
  Options o;
  CLI::App app{
      "Renders one fold transition to an animated GIF, a video, PNG frames, a contact sheet or\n"
      "raw frames, composed by the plug-in's own renderer. With no pictures it uses two\n"
      "built-in ones (A on blue, B on orange).",
      kProgram};
  app.footer(
      "Outputs, by the -o name (any case):\n"
      "  NAME.gif      animated GIF, one palette for all frames, ordered dither; the last frame\n"
      "                (t = duration) is held --gif-hold ms, then the animation loops\n"
      "  NAME.mp4      H.264 video, 4:2:0; NAME.webm: VP9 video, 4:2:0. Constant rate: an odd\n"
      "                width or height gains one repeated column or row\n"
      "  NAME.png      contact sheet: the frames in a grid, each labelled with its t\n"
      "                (by convention NAME.sheet.png); without --width, --height or --scale\n"
      "                the cells shrink so that the sheet stays within about 2000 px\n"
      "  FOLDER        numbered PNG frames frame-0000.png, ... (a name without an extension,\n"
      "                one ending in '/', or an existing folder)\n"
      "  -             raw top-down rgb24 frames on stdout at a constant rate\n"
      "Frames are drawn at t = round(k * 1000 / fps) ms while t < duration, except t =\n"
      "duration / 2 (the plug-in never draws it), and always at t = duration. In a video or raw\n"
      "stream every slot holds a frame: one on t = duration / 2 shows the frame of the\n"
      "millisecond before, as a screen would.\n"
      "On success one line says what was written (stderr for raw frames; -q for none).\n"
      "Exit status: 0 done, 1 a file could not be read or written, 2 bad options or a run\n"
      "beyond --max-memory, 128 + n stopped by signal n (130 for Ctrl-C). A failed or\n"
      "stopped run leaves no output and no temporary file behind.\n");
  app.set_version_flag("--version", std::string(kProgram) + " " + FOLDFX_VERSION_STRING);
  AddPictureOptions(app, o, "320x200");
  app.add_option("--fps", o.fps, "frames per second (a GIF takes at most 50)")
      ->check(WholeNumber(1, 1000, "frames per second"))
      ->default_val(25)
      ->type_name("N");
  app.add_option("-o,--output", o.output,
                 "where to write: NAME.gif, NAME.mp4, NAME.webm, NAME.png, FOLDER or -")
      ->type_name("PATH")
      ->required();
  app.add_option("--width", o.width, "width of the output frames (default: the pictures')")
      ->check(WholeNumber(1, 16384, "pixels"))
      ->type_name("PX");
  app.add_option("--height", o.height, "height of the output frames (default: the pictures')")
      ->check(WholeNumber(1, 16384, "pixels"))
      ->type_name("PX");
  app.add_option("--scale", o.scale, "output frames at this multiple of the pictures' size")
      ->check(Factor(0.01, 16.0))
      ->type_name("FACTOR");
  app.add_option("--gif-hold", o.gifHold,
                 "how long a GIF shows its last frame, ms (0: no hold, as long as the one before)")
      ->check(WholeNumber(20, 60000, "milliseconds", true))
      ->default_val(1000)
      ->type_name("MS");
  app.add_option("--sheet-columns", o.sheetColumns, "frames a row on a contact sheet")
      ->check(WholeNumber(1, 64, "columns"))
      ->default_val(5)
      ->type_name("N");
  app.add_option("--sheet-frames", o.sheetFrames,
                 "frames on a contact sheet, spread evenly, first and last included (0: all)")
      ->check(WholeNumber(1, 1000, "frames", true))
      ->default_val(0)
      ->type_name("N");
  app.add_option("--quality", o.quality,
                 "video quality, 0 (smallest file) to 100 (least loss); MP4 and WebM only")
      ->check(WholeNumber(0, 100, "quality steps"))
      ->default_val(kDefaultVideoQuality)
      ->type_name("Q");
  app.add_flag("-q,--quiet", o.quiet, "no progress bar and no summary line");

  // Stray words are kept and said first: they often explain the error CLI11 gives.
  app.allow_extras();
  std::string parseError;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    parseError = e.what();
  }
  if (!app.remaining().empty()) parseError = StrayWordsError(app.remaining(), o);
  if (!parseError.empty()) return Fail(parseError + " (see --help)", kExitUsage);

  InstallStopHandlers(kProgram);
  return RunGuarded(kProgram, [&] { return Run(o); });
} catch (...) {
  // What escapes outside the guarded run (setting the options up): a message, never an abort.
  return ReportEscapedException(kProgram);
}
