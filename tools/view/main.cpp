// foldfx-view: a real host for libfoldfx.so. It opens an SDL window, loads the plug-in, exports
// the two services the plug-in looks up in this executable (host.cpp), and plays fold
// transitions through Effect on the real clock: between two pictures on keys, or as a show of a
// folder's pictures (show.cpp).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>

#include "foldfx/foldfx.h"
#include "foldfx/frame.h"
#include "pictures/image.h"
#include "pictures/limits.h"
#include "pictures/run_guard.h"
#include "tools/common/param_warnings.h"
#include "tools/common/picture_pair.h"
#include "tools/view/view.h"

namespace foldfx::tools {

namespace {

constexpr int32_t kDurationStep = 250;  // ms a key press changes the duration by
constexpr int32_t kMinDuration = 250;
constexpr int32_t kMaxDuration = 10000;
constexpr int32_t kViewWidth = 640;  // size of the built-in pictures in a window
constexpr int32_t kViewHeight = 400;

// The two pictures and the transition the keys choose.
struct Pair {
  std::vector<uint8_t> pictures[2];  // the plug-in's layout
  int32_t current = 0;               // index of the picture on screen
  std::string fold = "top";
  std::string shade = "bottom";
  std::string rect;  // "left,top,width,height"
  int32_t duration = 1000;
  double lastFps = 0;
};

std::string ParamString(const Pair& p) { return p.fold + "," + p.shade + "," + p.rect; }

void UpdateTitle(Host& h, const Pair& p) {
  // Read as the plug-in reads it, by the frame library's parser.
  FoldfxParams params{};
  FoldfxParseParams(ParamString(p).c_str(), &params);
  char fps[64] = "";
  if (p.lastFps > 0) std::snprintf(fps, sizeof fps, ", last %.0f frames/s", p.lastFps);
  const std::string title = std::string(kProgram) + ": fold " + p.fold + ", shade " + p.shade +
                            " (" + FoldfxShadeModeName(params.mode) + "), " +
                            std::to_string(p.duration) + " ms" + fps +
                            "   [arrows fold, WASD shade, +/- duration, space play]";
  SDL_SetWindowTitle(h.window, title.c_str());
}

// Keys that choose the next transition; true when the key was one of them.
bool HandleSettingKey(Host& h, Pair& p, SDL_Keycode key) {
  static const std::map<SDL_Keycode, const char*> kFold = {
      {SDLK_UP, "top"}, {SDLK_RIGHT, "right"}, {SDLK_DOWN, "bottom"}, {SDLK_LEFT, "left"}};
  static const std::map<SDL_Keycode, const char*> kShade = {
      {SDLK_w, "top"}, {SDLK_d, "right"}, {SDLK_s, "bottom"}, {SDLK_a, "left"}};
  if (auto f = kFold.find(key); f != kFold.end()) {
    p.fold = f->second;
  } else if (auto s = kShade.find(key); s != kShade.end()) {
    p.shade = s->second;
  } else if (key == SDLK_PLUS || key == SDLK_EQUALS || key == SDLK_KP_PLUS) {
    p.duration = std::clamp(p.duration + kDurationStep, kMinDuration, kMaxDuration);
  } else if (key == SDLK_MINUS || key == SDLK_KP_MINUS) {
    p.duration = std::clamp(p.duration - kDurationStep, kMinDuration, kMaxDuration);
  } else {
    return false;
  }
  if (!h.playing) UpdateTitle(h, p);
  return true;
}

// One transition from the picture on screen to the other one.
PlayReport PlayPair(Host& h, Pair& p) {
  const int32_t next = 1 - p.current;
  const PlayReport r = Play(h, p.pictures[next], ParamString(p), p.duration);
  p.current = next;
  p.lastFps = r.elapsedMs > 0 ? 1000.0 * r.presents / static_cast<double>(r.elapsedMs) : 0;
  UpdateTitle(h, p);
  return r;
}

bool EndsWithPng(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".png";
}

// Loads the pair, warns about its parameters and checks the run's memory. 0 when it may go on.
int PreparePair(const ViewOptions& o, Pair& p, Image& first, int32_t& width, int32_t& height) {
  Image pictures[2];
  std::string error;
  switch (LoadPictures(o, kViewWidth, kViewHeight, pictures[0], pictures[1], error)) {
    case PairResult::Ok: break;
    case PairResult::FileError: return Fail(error);
    case PairResult::SizeError: return Fail(error, kExitUsage);
  }
  width = pictures[0].width;
  height = pictures[0].height;
  const std::string shownParams =
      o.params.empty() ? "top,bottom,0,0," + std::to_string(width) + "," + std::to_string(height)
                       : o.params;
  for (const std::string& w : ParamWarnings(shownParams, width, height)) Warn(w);

  // The host's pictures in the plug-in's layout (two, the back buffer, the window's surface and
  // its texture) and the plug-in's own blocks in a call (its old picture and accumulator grid).
  MemoryPlan plan;
  const int64_t picture = RgbBytes(width, height);
  Need(plan, "the window's pictures", SizeMul(picture, 5));
  Need(plan, "the plug-in's blocks", SizeAdd(picture, SizeMul(SizeMul(width, height), 16)));
  if (!FitsMemory(plan, o.limits, error)) return Fail(error, kExitUsage);

  p.pictures[0] = ToPicture(pictures[0]);
  p.pictures[1] = ToPicture(pictures[1]);
  p.duration = o.duration;
  p.rect = "0,0," + std::to_string(width) + "," + std::to_string(height);
  if (!o.params.empty()) {
    // The two words go to the keys' settings; the rest of the string is passed on untouched.
    const size_t comma = o.params.find(',');
    const size_t second = comma == std::string::npos ? comma : o.params.find(',', comma + 1);
    p.fold = o.params.substr(0, comma);
    p.shade = comma == std::string::npos ? "" : o.params.substr(comma + 1, second - comma - 1);
    p.rect = second == std::string::npos ? "" : o.params.substr(second + 1);
  }
  first = std::move(pictures[0]);
  return 0;
}

// The window's events until it is closed: space plays, the other keys choose.
void PairLoop(Host& h, Pair& p) {
  while (!h.quit) {
    const SDL_Keycode key = WaitForKey(h, 500);
    if (key == SDLK_SPACE) {
      PlayPair(h, p);
    } else if (!h.quit && key != SDLK_UNKNOWN) {
      HandleSettingKey(h, p, key);
    }
  }
}

}  // namespace

int WindowSize(const ViewOptions& o, int& windowWidth, int& windowHeight) {
  windowWidth = 0;
  windowHeight = 0;
  if (o.window.empty()) return 0;
  int32_t w = 0;
  int32_t h = 0;
  if (!ParseSize(o.window, w, h)) {
    return Fail("--window '" + o.window + "' is not WIDTHxHEIGHT with both from 1 to 16384",
                kExitUsage);
  }
  windowWidth = w;
  windowHeight = h;
  return 0;
}

int RunPair(const ViewOptions& o, PendingFile& shot) {
  int windowWidth = 0;
  int windowHeight = 0;
  int rc = WindowSize(o, windowWidth, windowHeight);
  if (rc != 0) return rc;
  Pair p;
  Image first;
  int32_t width = 0;
  int32_t height = 0;
  if (const int prepared = PreparePair(o, p, first, width, height); prepared != 0) return prepared;

  Host h;
  std::string error;
  if (!LoadPlugin(o.plugin.empty() ? DefaultPluginPath() : o.plugin, h, error)) return Fail(error);
  SizeHost(h, width, height, ToPicture(first));
  h.onKey = [](Host& host, SDL_Keycode key) {
    HandleSettingKey(host, *static_cast<Pair*>(host.user), key);
  };
  h.user = &p;
  if (!StartVideo(error)) {
    CloseHost(h);
    return Fail(error);
  }
  if (!OpenWindow(h, windowWidth, windowHeight, o.fullscreen, error)) {
    rc = Fail(error);
  } else {
    UpdateTitle(h, p);
    Present(h);
    if (o.playOnce) {
      const PlayReport r = PlayPair(h, p);
      std::printf("%s: %s, %d ms: the plug-in presented %d frames in %llu ms (%.0f frames/s); %s\n",
                  kProgram, ParamString(p).c_str(), p.duration, r.presents,
                  static_cast<unsigned long long>(r.elapsedMs), p.lastFps,
                  r.endedOnNewPicture ? "its last frame was the new picture"
                                      : "the host showed the new picture after it");
    } else {
      PairLoop(h, p);
    }
    if (!o.screenshot.empty() && !Screenshot(h, shot, error)) rc = Fail(error);
  }
  CloseHost(h);
  return rc;
}

// The screenshot's file is opened before anything plays, so a folder that cannot be written is
// said at once, not after the whole play.
int Run(const ViewOptions& o) {
  PendingFile shot;
  if (!o.screenshot.empty()) {
    if (!EndsWithPng(o.screenshot)) {
      return Fail(
          "--screenshot '" + o.screenshot + "': screenshots are PNG; give a name ending in .png",
          kExitUsage);
    }
    shot.endsRun = true;
    std::string error;
    if (!OpenPending(o.screenshot, shot, error)) return Fail(error);
  }
  const int rc = o.folder.empty() ? RunPair(o, shot) : RunShow(o, shot);
  if (shot.file != nullptr) DiscardPending(shot);
  return rc;
}

}  // namespace foldfx::tools

int main(int argc, char** argv) try {
  using namespace foldfx::tools;
  ViewOptions o;
  CLI::App app{
      "Plays fold transitions in a window through the plug-in libfoldfx.so, between two\n"
      "pictures (or two built-in ones), or as a show of a folder's pictures.\n"
      "Keys: arrows choose the fold side, W/A/S/D the shade side, +/- the duration, space plays\n"
      "the next transition, Escape stops a transition (and quits when none is playing).\n"
      "A show (FOLDER): fullscreen, each slide held --interval ms, then a fold to the next in\n"
      "name order; pictures added to the folder join it. Space or Right: the next slide now,\n"
      "Left: the one before, Escape: quit.",
      kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + FOLDFX_VERSION_STRING);
  AddPictureOptions(app, o, "640x400");
  AddShowOptions(app, o);
  // A show reads the two shared picture options for its canvas.
  app.get_option("--size")->description(
      "size of the built-in pictures, WIDTHxHEIGHT (default 640x400); a show's canvas "
      "(default the screen's)");
  app.get_option("--fit")->description(
      "fit a --to picture of another size to the --from size; a show fits each picture to its "
      "canvas (default contain)");
  app.add_option("folder", o.folder,
                 "a show of the PNG and JPEG files in this folder, in name order, instead of "
                 "--from and --to; --size is its canvas (default: the screen's, or --window's)")
      ->type_name("FOLDER");
  app.add_option("--interval,--hold", o.interval, "how long a show holds each slide, ms")
      ->check(WholeNumber(1, 86400000, "milliseconds"))
      ->default_val(5000)
      ->type_name("MS");
  app.add_option("--plugin", o.plugin,
                 "the plug-in to load (default: libfoldfx.so next to this program, else the "
                 "installed one, else the one built with it)")
      ->type_name("PATH");
  app.add_flag("--play-once", o.playOnce, "play one transition at start, then quit");
  app.add_option("--screenshot", o.screenshot,
                 "write a PNG of the window before quitting (a name ending in .png)")
      ->type_name("FILE.png");
  app.add_option("--window", o.window,
                 "window size, WIDTHxHEIGHT (default: the pictures' size, shrunk to fit the "
                 "screen; a show: fullscreen); the plug-in plays at the pictures' size, the "
                 "window scales it")
      ->type_name("WxH");
  app.add_flag("--fullscreen", o.fullscreen, "fill the screen (the picture keeps its aspect)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: error: %s (see --help)\n", kProgram, e.what());
    return kExitUsage;
  }
  InstallStopHandlers(kProgram);
  return RunGuarded(kProgram, [&] { return Run(o); });
} catch (...) {
  // What escapes outside the guarded run (setting the options up): a message, never an abort.
  return foldfx::tools::ReportEscapedException(foldfx::tools::kProgram);
}
