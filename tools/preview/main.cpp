// foldfx-preview: renders one fold transition from two pictures, or a slide show of many, to an
// animated GIF, a video, a folder of PNG frames, a contact sheet or raw frames on stdout. Every
// frame is composed by the plug-in's own renderer, so what the preview shows is what a host's
// window shows at the same t.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foldfx/frame.h"
#include "pictures/atomic_output.h"
#include "pictures/decode.h"
#include "pictures/default_pictures.h"
#include "pictures/encode.h"
#include "pictures/image.h"
#include "pictures/resample.h"
#include "pictures/run_guard.h"
#include "tools/common/options.h"
#include "tools/common/param_warnings.h"
#include "tools/common/picture_pair.h"
#include "tools/preview/audio.h"
#include "tools/preview/frames.h"
#include "tools/preview/gif.h"
#include "tools/preview/plan.h"
#include "tools/preview/progress.h"
#include "tools/preview/sheet.h"
#include "tools/preview/show.h"
#include "tools/preview/timeline.h"
#include "tools/preview/video.h"

namespace {

using namespace foldfx::tools;

constexpr const char* kProgram = "foldfx-preview";
constexpr int kExitFailure = 1;           // a file could not be read or written
constexpr int kExitUsage = 2;             // bad options
constexpr int32_t kSheetMaxWidth = 2000;  // a default sheet fits a screen and a web page

struct Options : PictureOptions, ShowOptions {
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
  // A slide show: the pictures given as names, each held, a fold between each.
  std::vector<std::string> pictures;
  int32_t hold = 2000;
  std::string resize;           // "letterbox", "stretch" or empty for the mode's default
  Fit frameFit = Fit::Stretch;  // how a frame is made --width x --height
  bool uncapped = false;        // H.264 above 1080p without PlayableH264's cap
  std::string audio;            // a music track for a video
  AudioTrack* track = nullptr;  // opened from it before anything is rendered
  double seconds = 0;           // of a video, where its music is cut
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

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string TitleOf(const Options& o, const std::string& params, int32_t fps) {
  FoldfxParams p{};
  FoldfxParseParams(params.c_str(), &p);
  return std::string("fold ") + FoldfxSideName(p.fold) + ", shade " + FoldfxSideName(p.shade) +
         " (" + FoldfxShadeModeName(p.mode) + "), " + std::to_string(o.duration) + " ms at " +
         std::to_string(fps) + " fps: " + params;
}

// ---- outputs ---------------------------------------------------------------------------------

// The frame at the output size: the composed frame itself, or fitted to --width x --height by
// o.frameFit (area-averaged when smaller), into scratch.
const Image& Sized(const Image& frame, const Options& o, Image& scratch) {
  if (frame.width == o.width && frame.height == o.height) return frame;
  scratch = FitImage(frame, o.width, o.height, o.frameFit, o.background);
  return scratch;
}

Image Frame(FrameSource& source, const Options& o, int32_t t) {
  Image frame = RenderFrame(source, t);
  if (frame.width == o.width && frame.height == o.height) return frame;
  return FitImage(frame, o.width, o.height, o.frameFit, o.background);
}

// Hands every output frame, in order, to a sink with how long it stays (FrameSink): a transition's
// frames one slot each (or their GIF delays), a show's slides held for their length.
using FrameWalk = std::function<bool(const FrameSink& sink, std::string& error)>;

FrameWalk PairWalk(FrameSource& source, const std::vector<int32_t>& times) {
  return [&source, &times](const FrameSink& sink, std::string& error) {
    for (const int32_t t : times) {
      if (!sink(RenderFrame(source, t), 1, error)) return false;
    }
    return true;
  };
}

FrameWalk PairGifWalk(FrameSource& source, const std::vector<int32_t>& times,
                      const std::vector<GifFrame>& schedule) {
  return [&source, &times, &schedule](const FrameSink& sink, std::string& error) {
    for (const GifFrame& f : schedule) {
      if (!sink(RenderFrame(source, times[f.frame]), f.delay, error)) return false;
    }
    return true;
  };
}

// What a finished output holds, for the line that reports it.
struct Summary {
  size_t frames = 0;
  int32_t width = 0;  // of a frame, or of the whole sheet
  int32_t height = 0;
  double seconds = 0;  // playing time (a GIF's without the hold)
  int32_t fps = 0;     // of a constant-rate stream; 0 for the other outputs
};

int WriteGif(const FrameWalk& walk, const Options& o, Progress& progress) {
  progress.what = "gif";
  // Two passes over the frames: the colours of all of them make the one palette, then each is
  // rendered again and encoded. Rendering is cheap next to holding every frame in memory.
  ColourHistogram histogram;
  Image scratch;
  std::string error;
  const bool counted = walk(
      [&](const Image& frame, int64_t, std::string&) {
        AddToHistogram(histogram, Sized(frame, o, scratch));
        progress.Step();
        return true;
      },
      error);
  if (!counted) return Fail(error);
  Quantizer q = MakeQuantizer(BuildPalette(histogram, kGifColours));
  GifWriter writer;
  if (!OpenGif(writer, o.output, o.width, o.height, q.palette, error)) return Fail(error);
  std::vector<uint8_t> indices;
  const bool written = walk(
      [&](const Image& frame, int64_t delay, std::string& e) {
        Quantize(q, Sized(frame, o, scratch), kGifDitherAmplitude, indices);
        if (!AddGifFrame(writer, indices, static_cast<uint16_t>(delay), e)) return false;
        progress.Step();
        return true;
      },
      error);
  if (!written) {
    AbandonGif(writer);
    return Fail(error);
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

int WriteFolder(const FrameWalk& walk, const Options& o, Progress& progress) {
  PendingFolder folder;
  std::string error;
  if (!OpenPendingFolder(o.output, folder, error)) return Fail(error);
  progress.what = "frames";
  std::vector<uint8_t> png;
  Image scratch;
  size_t next = 0;
  // A held frame is encoded once and written as many times as it stays.
  const bool written = walk(
      [&](const Image& frame, int64_t length, std::string& e) {
        if (!EncodePng(Sized(frame, o, scratch), png, e)) return false;
        for (int64_t k = 0; k < length; ++k) {
          if (!WriteFileAtomically(folder.tempPath + "/" + FrameName(next++), png, e)) {
            return false;
          }
        }
        progress.Step(static_cast<size_t>(length));
        return true;
      },
      error);
  if (!written) {
    // Name the folder the user asked for, not our temporary one.
    const size_t at = error.find(folder.tempPath);
    if (at != std::string::npos) error.replace(at, folder.tempPath.size(), folder.finalPath);
    DiscardPendingFolder(folder);
    return Fail(error);
  }
  if (!CommitPendingFolder(folder, error)) return Fail(error);
  return 0;
}

int WriteVideo(const FrameWalk& walk, const Options& o, VideoKind kind, Progress& progress) {
  VideoSettings settings;
  settings.kind = kind;
  settings.width = o.width;
  settings.height = o.height;
  settings.fps = o.fps;
  settings.quality = o.quality;
  settings.threads = VideoThreads();
  settings.playable = !o.uncapped;
  settings.audio = o.track;
  settings.seconds = o.seconds;
  VideoWriter writer;
  std::string error;
  if (!OpenVideo(writer, o.output, settings, error)) return Fail(error);
  progress.what = "video";
  Image scratch;
  const bool written = walk(
      [&](const Image& frame, int64_t length, std::string& e) {
        if (!AddVideoFrame(writer, Sized(frame, o, scratch), e)) return false;
        // A held frame is converted once and handed to the encoder again for each slot.
        for (int64_t k = 1; k < length; ++k) {
          if (!RepeatVideoFrame(writer, e)) return false;
        }
        progress.Step(static_cast<size_t>(length));
        return true;
      },
      error);
  if (!written) {
    AbandonVideo(writer);
    return Fail(error);
  }
  if (!CloseVideo(writer, error)) return Fail(error);
  return 0;
}

int WriteRaw(const FrameWalk& walk, const Options& o, Progress& progress) {
  if (::isatty(STDOUT_FILENO)) {
    return Fail("refusing to write raw frames to a terminal; pipe them into a program", kExitUsage);
  }
  progress.what = "frames";
  Image scratch;
  std::string error;
  const bool written = walk(
      [&](const Image& frame, int64_t length, std::string& e) {
        const Image& sized = Sized(frame, o, scratch);
        for (int64_t k = 0; k < length; ++k) {
          if (std::fwrite(sized.rgb.data(), 1, sized.rgb.size(), stdout) != sized.rgb.size()) {
            e = ErrnoMessage("stdout");
            return false;
          }
        }
        progress.Step(static_cast<size_t>(length));
        return true;
      },
      error);
  if (!written) return Fail(error);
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
PlannedOutput PlannedFor(OutputKind kind) {
  static constexpr PlannedOutput kPlanned[] = {PlannedOutput::Gif,   PlannedOutput::Folder,
                                               PlannedOutput::Sheet, PlannedOutput::Raw,
                                               PlannedOutput::Mp4,   PlannedOutput::WebM};
  return kPlanned[static_cast<int32_t>(kind)];
}

bool PlanFits(const Options& o, OutputKind kind, int32_t width, int32_t height,
              std::string& error) {
  Options sized = o;
  ResolveOutputSize(sized, kind, width, height);
  const std::string params =
      o.params.empty() ? "top,bottom,0,0," + std::to_string(width) + "," + std::to_string(height)
                       : o.params;
  const PreviewShape shape =
      PlanPreview(PlannedFor(kind), width, height, sized.width, sized.height, TimesOf(sized, kind),
                  o.sheetColumns, o.sheetFrames, TitleOf(o, params, o.fps), o.quality, params);
  return CheckPreviewPlan(shape, o.limits, error);
}

// The outputs written frame by frame with each frame's length in slots: a frame folder, raw
// frames and the videos.
int WriteStream(const FrameWalk& walk, const Options& o, OutputKind kind, Progress& progress) {
  switch (kind) {
    case OutputKind::Folder: return WriteFolder(walk, o, progress);
    case OutputKind::Raw: return WriteRaw(walk, o, progress);
    case OutputKind::Mp4: return WriteVideo(walk, o, VideoKind::Mp4, progress);
    case OutputKind::WebM: return WriteVideo(walk, o, VideoKind::WebM, progress);
    case OutputKind::Gif:
    case OutputKind::Sheet: break;
  }
  return Fail("internal: not a stream output");
}

// Sets o.frameFit for frames of width x height made o.width x o.height: --resize, else the
// mode's default. Sizes of the frames' own aspect ratio (up to the rounding of a side) are
// stretched, so they never get a bar of a pixel.
void ChooseFrameFit(Options& o, Fit byDefault, int32_t width, int32_t height) {
  o.frameFit = o.resize.empty() ? byDefault : o.resize == "stretch" ? Fit::Stretch : Fit::Contain;
  if (o.height == Scaled(height, static_cast<double>(o.width) / width) ||
      o.width == Scaled(width, static_cast<double>(o.height) / height)) {
    o.frameFit = Fit::Stretch;
  }
}

// Many pictures to one output: each held --hold ms, a fold of --duration ms between each, all on
// one canvas (--size, else the first picture's size).
int RunShow(Options o, OutputKind kind) {
  if (kind == OutputKind::Sheet) {
    return Fail("a contact sheet shows one fold; write a show to .gif, .mp4, .webm, a folder or -",
                kExitUsage);
  }
  std::string error;
  ShowSetup setup;
  if (!ListShowPictures(o.pictures, setup.pictures, error)) return Fail(error);
  // The canvas is --size, checked as for the built-in pictures, else the first picture's size.
  if (!o.size.empty()) {
    if (!BuiltInSize(o, setup.width, setup.height, error)) return Fail(error, kExitUsage);
  } else {
    Image first;
    if (!LoadImage(setup.pictures[0], first, error, o.limits)) return Fail(error);
    setup.width = first.width;
    setup.height = first.height;
  }
  if (!ParseFit(o.fit, setup.fit) || setup.fit == Fit::None) setup.fit = Fit::Contain;
  setup.background = o.background;
  std::string params = o.params;
  if (params.empty()) {
    params.resize(static_cast<size_t>(FoldfxDefaultParams(setup.width, setup.height, nullptr, 0)));
    FoldfxDefaultParams(setup.width, setup.height, params.data(),
                        static_cast<int32_t>(params.size() + 1));
  }
  for (const std::string& w : ParamWarnings(params, setup.width, setup.height)) Warn(w);
  FoldfxParseParams(params.c_str(), &setup.params);
  setup.sides = SideOrderOf(o.sides);
  setup.seed = static_cast<uint64_t>(o.seed);
  setup.holdMs = o.hold;
  setup.foldMs = o.duration;
  setup.fps = o.fps;

  // The plan of one fold's run, and the canvas a picture is fitted into; what is left is what
  // reading one picture may take. Nothing in it grows with the number of slides.
  Options sized = o;
  ResolveOutputSize(sized, kind, setup.width, setup.height);
  PreviewShape shape =
      PlanPreview(PlannedFor(kind), setup.width, setup.height, sized.width, sized.height,
                  TimesOf(sized, kind), o.sheetColumns, o.sheetFrames, "", o.quality, params);
  // Turning sides turn the renderer's work with them: the plan takes the largest of the four.
  if (setup.sides != SideOrder::Fixed) {
    ShowSetup turning = setup;
    turning.sides = SideOrder::Cycle;
    for (int32_t turn = 0; turn < 4; ++turn) {
      const FoldfxParams p = FoldParams(turning, turn);
      shape.workBytes =
          std::max(shape.workBytes, FoldfxTransitionBytes(&p, setup.width, setup.height));
    }
  }
  MemoryPlan plan = PlanPreviewMemory(shape);
  Need(plan, "fitting a picture to the canvas", RgbBytes(setup.width, setup.height));
  if (!FitsMemory(plan, o.limits, error)) return Fail(error, kExitUsage);
  setup.limits = o.limits;
  setup.limits.maxMemory = o.limits.maxMemory - plan.bytes;

  ResolveOutputSize(o, kind, setup.width, setup.height);
  ChooseFrameFit(o, Fit::Contain, setup.width, setup.height);
  const ShowPacing pacing = kind == OutputKind::Gif ? ShowPacing::Hundredths : ShowPacing::Slots;
  const ShowLength length = LengthOf(setup, pacing);
  Progress progress;
  progress.shown = !o.quiet && ::isatty(STDERR_FILENO);
  progress.total = static_cast<size_t>(kind == OutputKind::Gif ? 2 * length.frames : length.frames);
  const FrameWalk walk = [&](const FrameSink& sink, std::string& e) {
    return WalkShow(setup, pacing, progress, sink, e);
  };
  o.seconds = length.seconds;
  const int rc =
      kind == OutputKind::Gif ? WriteGif(walk, o, progress) : WriteStream(walk, o, kind, progress);
  if (rc != 0) progress.Abort();
  if (rc == 0 && !o.quiet) {
    Summary summary;
    summary.frames = static_cast<size_t>(length.frames);
    summary.seconds = length.seconds;
    summary.fps = pacing == ShowPacing::Slots ? o.fps : 0;
    PrintSummary(o, kind, summary);
  }
  return rc;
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
  // The music is opened and its first samples decoded now, so a missing or broken file is said
  // before any picture is read.
  std::unique_ptr<AudioTrack, AudioClose> track;
  if (!o.audio.empty()) {
    if (kind != OutputKind::Mp4 && kind != OutputKind::WebM) {
      return Fail("--audio goes into a video: write to NAME.mp4 or NAME.webm", kExitUsage);
    }
    std::string error;
    track.reset(
        OpenAudio(o.audio, kind == OutputKind::Mp4 ? VideoKind::Mp4 : VideoKind::WebM, error));
    if (track == nullptr) return Fail(error);
    o.track = track.get();
  }
  if (!o.pictures.empty()) return RunShow(o, kind);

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
  ChooseFrameFit(o, Fit::Contain, from.width, from.height);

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

  progress.total = times.size();
  o.seconds = summary.seconds;
  int rc = 0;
  if (kind == OutputKind::Gif) {
    const std::vector<GifFrame> schedule = GifSchedule(times, o.gifHold);
    summary.frames = schedule.size();
    progress.total = 2 * schedule.size();
    rc = WriteGif(PairGifWalk(source, times, schedule), o, progress);
  } else if (kind == OutputKind::Sheet) {
    rc = WriteSheet(source, times, o, TitleOf(o, params, o.fps), progress, summary);
  } else {
    rc = WriteStream(PairWalk(source, times), o, kind, progress);
  }
  if (rc != 0) progress.Abort();
  if (rc == 0 && !o.quiet) PrintSummary(o, kind, summary);
  return rc;
}

}  // namespace

int main(int argc, char** argv) try {
  Options o;
  CLI::App app{
      "Renders one fold transition, or a slide show of many pictures, to an animated GIF, a\n"
      "video, PNG frames, a contact sheet or raw frames, composed by the plug-in's own\n"
      "renderer. With no pictures it uses two built-in ones (A on blue, B on orange).",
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
      "A slide show: give pictures, or folders of them (name order), instead of --from and\n"
      "--to, e.g. foldfx-preview a.jpg b.jpg c.jpg --audio song.mp3 -o show.mp4. Each is\n"
      "fitted to one canvas (--size, default the first picture's) by --fit (default contain)\n"
      "and held --hold ms, with a fold of --duration ms between each; not to a contact sheet.\n"
      "MP4 larger than 1920x1080 is High profile, level 5.1 (5.2 for 4K above 30 fps), at\n"
      "most 40 Mbit/s (60 at 5.2), which phones and browsers play (--uncapped: not so).\n"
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
  app.add_flag("--uncapped", o.uncapped,
               "MP4 larger than 1920x1080 as the encoder likes: by default it is High profile at "
               "level 5.1 (5.2 above 4K at 30 fps) with at most 40 Mbit/s (60 at 5.2), which "
               "phones and browsers play");
  app.add_option("--audio", o.audio,
                 "a music track for an MP4 or WebM, cut to the video's length with a " +
                     std::to_string(kAudioFadeMs / 1000.0).substr(0, 3) +
                     " s fade-out (AAC 192 kbit/s in MP4, Opus 128 kbit/s in WebM)")
      ->type_name("FILE");
  CLI::Option* pictures =
      app.add_option("pictures", o.pictures,
                     "a slide show: its pictures in order, or folders of them (PNG and JPEG "
                     "files in name order), instead of --from and --to")
          ->type_name("PICTURE...");
  app.add_option("--hold", o.hold, "how long a show holds each slide, ms")
      ->check(WholeNumber(0, 600000, "milliseconds"))
      ->default_val(2000)
      ->type_name("MS");
  AddShowOptions(app, o);
  app.add_option("--resize", o.resize,
                 "frames made --width x --height of another aspect ratio: letterbox (the default, "
                 "in bars of --background) or stretch")
      ->check(CLI::IsMember({"letterbox", "stretch"}));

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
  // Bare words are a show's pictures; one that is neither a picture's name nor an existing file
  // or folder is a stray word, and so is any bare word beside --from or --to. They are named in
  // the order of the command line.
  std::vector<std::string> unplaced = app.remaining();
  for (const std::string& word : pictures->results()) {
    if ((!o.from.empty() || !o.to.empty()) || (!IsPictureName(word) && !Exists(word))) {
      unplaced.push_back(word);
    }
  }
  std::vector<std::string> stray;
  for (int i = 1; i < argc && !unplaced.empty(); ++i) {
    const auto at = std::find(unplaced.begin(), unplaced.end(), argv[i]);
    if (at == unplaced.end()) continue;
    stray.emplace_back(argv[i]);
    unplaced.erase(at);
  }
  if (!stray.empty()) parseError = StrayWordsError(stray, o);
  for (const char* showOnly : {"--hold", "--sides", "--seed"}) {
    if (parseError.empty() && o.pictures.empty() && app.count(showOnly) > 0) {
      parseError = std::string(showOnly) + " is for a slide show: give its pictures as names";
    }
  }
  if (!parseError.empty()) return Fail(parseError + " (see --help)", kExitUsage);

  InstallStopHandlers(kProgram);
  return RunGuarded(kProgram, [&] { return Run(o); });
} catch (...) {
  // What escapes outside the guarded run (setting the options up): a message, never an abort.
  return ReportEscapedException(kProgram);
}
