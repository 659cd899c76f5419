// foldfx-view: a real host for libfoldfx.so. It opens an SDL window, loads the plug-in, exports
// the two services the plug-in looks up in this executable, and plays fold transitions between
// two pictures through Effect on the real clock.
//
// The host's pictures are kept in the plug-in's layout: the back buffer (Effect's source surface)
// holds what the window should show, and the window surface (Effect's destination) is what the
// plug-in presented last; ZelkDoEvents shows the window surface, then handles the events.
#define SDL_MAIN_HANDLED
#include <SDL.h>
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foldfx/foldfx.h"
#include "foldfx/foldfx_linux.h"
#include "foldfx/frame.h"
#include "pictures/atomic_output.h"
#include "pictures/encode.h"
#include "pictures/image.h"
#include "pictures/limits.h"
#include "pictures/run_guard.h"
#include "tools/common/options.h"
#include "tools/common/param_warnings.h"
#include "tools/common/picture_pair.h"

namespace {

using namespace foldfx::tools;

constexpr const char* kProgram = "foldfx-view";
constexpr int32_t kDurationStep = 250;  // ms a key press changes the duration by
constexpr int32_t kMinDuration = 250;
constexpr int32_t kMaxDuration = 10000;
constexpr int32_t kViewWidth = 640;  // size of the built-in pictures in a window
constexpr int32_t kViewHeight = 400;
constexpr int kExitUsage = 2;

uint64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

struct Host {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  std::vector<uint8_t> pictures[2];  // the plug-in's layout
  std::vector<uint8_t> back;         // the back buffer: Effect's source surface
  std::vector<uint8_t> shown;        // what the window shows: Effect's destination surface
  FoldfxSurface backSurface{};
  FoldfxSurface shownSurface{};
  int32_t current = 0;  // index of the picture on screen

  std::string fold = "top";
  std::string shade = "bottom";
  std::string rect;  // "left,top,width,height"
  int32_t duration = 1000;

  FoldfxEffectFn effect = nullptr;
  bool playing = false;
  bool stop = false;  // Escape during a play
  bool quit = false;  // the window was closed
  int32_t presents = 0;
  double lastFps = 0;
};

Host* gHost = nullptr;

std::string ParamString(const Host& h) { return h.fold + "," + h.shade + "," + h.rect; }

void UpdateTitle(Host& h) {
  // Read as the plug-in reads it, by the frame library's parser.
  FoldfxParams p{};
  FoldfxParseParams(ParamString(h).c_str(), &p);
  char fps[64] = "";
  if (h.lastFps > 0) std::snprintf(fps, sizeof fps, ", last %.0f frames/s", h.lastFps);
  const std::string title = std::string(kProgram) + ": fold " + h.fold + ", shade " + h.shade +
                            " (" + FoldfxShadeModeName(p.mode) + "), " +
                            std::to_string(h.duration) + " ms" + fps +
                            "   [arrows fold, WASD shade, +/- duration, space play]";
  SDL_SetWindowTitle(h.window, title.c_str());
}

// Uploads the window surface (bottom-up BGR) into the texture (top-down) and draws it.
void Draw(Host& h) {
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(h.texture, nullptr, &pixels, &pitch) == 0) {
    auto* out = static_cast<uint8_t*>(pixels);
    for (int32_t y = 0; y < h.height; ++y) {
      std::memcpy(out + static_cast<size_t>(y) * static_cast<size_t>(pitch),
                  h.shown.data() + PluginRowOffset(y, h.height, h.stride),
                  static_cast<size_t>(h.width) * 3);
    }
    SDL_UnlockTexture(h.texture);
  }
  SDL_RenderClear(h.renderer);
  SDL_RenderCopy(h.renderer, h.texture, nullptr, nullptr);
}

void Present(Host& h) {
  Draw(h);
  SDL_RenderPresent(h.renderer);
}

void ChangeDuration(Host& h, int32_t by) {
  h.duration = std::clamp(h.duration + by, kMinDuration, kMaxDuration);
}

// Keys that choose the next transition; true when the key was one of them.
bool HandleSettingKey(Host& h, SDL_Keycode key) {
  static const std::map<SDL_Keycode, const char*> kFold = {
      {SDLK_UP, "top"}, {SDLK_RIGHT, "right"}, {SDLK_DOWN, "bottom"}, {SDLK_LEFT, "left"}};
  static const std::map<SDL_Keycode, const char*> kShade = {
      {SDLK_w, "top"}, {SDLK_d, "right"}, {SDLK_s, "bottom"}, {SDLK_a, "left"}};
  if (auto f = kFold.find(key); f != kFold.end()) {
    h.fold = f->second;
  } else if (auto s = kShade.find(key); s != kShade.end()) {
    h.shade = s->second;
  } else if (key == SDLK_PLUS || key == SDLK_EQUALS || key == SDLK_KP_PLUS) {
    ChangeDuration(h, kDurationStep);
  } else if (key == SDLK_MINUS || key == SDLK_KP_MINUS) {
    ChangeDuration(h, -kDurationStep);
  } else {
    return false;
  }
  if (!h.playing) UpdateTitle(h);
  return true;
}

}  // namespace

// The services the plug-in binds by name; they must stay in the dynamic symbol table.
extern "C" __attribute__((visibility("default"), used)) void ZelkGetWindowSize(int32_t* width,
                                                                               int32_t* height) {
  *width = gHost != nullptr ? gHost->width : 0;
  *height = gHost != nullptr ? gHost->height : 0;
}

extern "C" __attribute__((visibility("default"), used)) int32_t ZelkDoEvents(void) {
  if (gHost == nullptr) return 1;
  Host& h = *gHost;
  ++h.presents;
  Present(h);
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) {
      h.quit = true;
      h.stop = true;
    } else if (e.type == SDL_KEYDOWN) {
      if (e.key.keysym.sym == SDLK_ESCAPE) {
        h.stop = true;
      } else {
        HandleSettingKey(h, e.key.keysym.sym);
      }
    }
  }
  return h.stop ? 1 : 0;
}

namespace {

static_assert(std::is_same_v<decltype(&ZelkGetWindowSize), FoldfxGetWindowSizeFn>);
static_assert(std::is_same_v<decltype(&ZelkDoEvents), FoldfxDoEventsFn>);

struct PlayReport {
  int32_t presents;
  uint64_t elapsedMs;
  bool endedOnNewPicture;  // the plug-in's last frame was the new picture itself
};

// One transition from the picture on screen to the other one.
PlayReport Play(Host& h) {
  const int32_t next = 1 - h.current;
  const std::string params = ParamString(h);
  h.playing = true;
  h.stop = false;
  h.presents = 0;
  const uint64_t start = NowMs();
  h.effect(&h.shownSurface, &h.backSurface, 0, h.back.data(), h.pictures[next].data(), 0,
           params.c_str(), h.duration);
  const uint64_t elapsed = NowMs() - start;
  h.playing = false;
  const bool ended = h.shown == h.pictures[next];
  // The plug-in draws no frame after its loop, so a play that was stopped, or whose clock jumped
  // past the end, leaves an earlier frame; the host then shows the new picture itself.
  h.back = h.pictures[next];
  h.shown = h.back;
  Present(h);
  h.current = next;
  h.lastFps = elapsed > 0 ? 1000.0 * h.presents / static_cast<double>(elapsed) : 0;
  UpdateTitle(h);
  return {h.presents, elapsed, ended};
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: error: %s\n", kProgram, message.c_str());
  return 1;
}

std::string DefaultPluginPath() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string dir(self, static_cast<size_t>(n));
    dir.resize(dir.find_last_of('/') + 1);
    std::string beside = dir + "libfoldfx.so";
    if (::access(beside.c_str(), R_OK) == 0) return beside;
    // Installed: the plug-in's folder under lib, relative to bin.
    std::string installed = dir + FOLDFX_PLUGIN_FROM_BINDIR;
    if (::access(installed.c_str(), R_OK) == 0) return installed;
  }
#ifdef FOLDFX_BUILT_PLUGIN
  return FOLDFX_BUILT_PLUGIN;
#else
  return "libfoldfx.so";
#endif
}

bool Screenshot(Host& h, PendingFile& file, std::string& error) {
  // The renderer's buffer is undefined after a present, so draw once more and read before it.
  Draw(h);
  int w = 0;
  int ht = 0;
  SDL_GetRendererOutputSize(h.renderer, &w, &ht);
  Image shot = MakeImage(w, ht);
  const int rc =
      SDL_RenderReadPixels(h.renderer, nullptr, SDL_PIXELFORMAT_RGB24, shot.rgb.data(), w * 3);
  SDL_RenderPresent(h.renderer);
  if (rc != 0) {
    error = std::string("cannot read the window back: ") + SDL_GetError();
    return false;
  }
  std::vector<uint8_t> png;
  return EncodePng(shot, png, error) && WritePending(file, png.data(), png.size(), error) &&
         CommitPending(file, error);
}

struct Options : PictureOptions {
  std::string plugin;
  std::string screenshot;
  std::string window;  // "WIDTHxHEIGHT"; empty: the pictures' size, shrunk to fit the screen
  bool fullscreen = false;
  bool playOnce = false;
};

void Warn(const std::string& message) {
  std::fprintf(stderr, "%s: warning: %s\n", kProgram, message.c_str());
}

bool EndsWithPng(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".png";
}

// The window's size: the pictures' size, shrunk (aspect kept) to fit the usable area of the
// screen. The plug-in always plays at the pictures' size; only the display is scaled.
void FitToScreen(int32_t width, int32_t height, int& windowWidth, int& windowHeight) {
  windowWidth = width;
  windowHeight = height;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
  // Room for the title bar and borders the window manager adds.
  const double room = std::min((usable.w - 16) / static_cast<double>(width),
                               (usable.h - 48) / static_cast<double>(height));
  if (room >= 1.0 || room <= 0.0) return;
  windowWidth = std::max(1, static_cast<int>(width * room));
  windowHeight = std::max(1, static_cast<int>(height * room));
}

// SDL falls back to drivers that draw nowhere when there is no screen; a viewer that nobody sees
// is an error, unless SDL_VIDEODRIVER asked for one of them.
bool DrawsNowhere() {
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver == nullptr) return true;
  const bool invisible = std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
  return invisible && (asked == nullptr || std::strstr(asked, driver) == nullptr);
}

int Play(const Options& o, PendingFile& shot) {
  int windowWidth = 0;
  int windowHeight = 0;
  if (!o.window.empty()) {
    int32_t w = 0;
    int32_t h = 0;
    if (!ParseSize(o.window, w, h)) {
      std::fprintf(stderr,
                   "%s: error: --window '%s' is not WIDTHxHEIGHT with both from 1 to 16384\n",
                   kProgram, o.window.c_str());
      return kExitUsage;
    }
    windowWidth = w;
    windowHeight = h;
  }
  Image pictures[2];
  std::string error;
  switch (LoadPictures(o, kViewWidth, kViewHeight, pictures[0], pictures[1], error)) {
    case PairResult::Ok: break;
    case PairResult::FileError: return Fail(error);
    case PairResult::SizeError:
      std::fprintf(stderr, "%s: error: %s\n", kProgram, error.c_str());
      return kExitUsage;
  }
  const std::string shownParams = o.params.empty()
                                      ? "top,bottom,0,0," + std::to_string(pictures[0].width) +
                                            "," + std::to_string(pictures[0].height)
                                      : o.params;
  for (const std::string& w : ParamWarnings(shownParams, pictures[0].width, pictures[0].height)) {
    Warn(w);
  }

  // The host's pictures in the plug-in's layout (two, the back buffer, the window's surface and
  // its texture) and the plug-in's own blocks in a call (its old picture and accumulator grid).
  MemoryPlan plan;
  const int64_t picture = RgbBytes(pictures[0].width, pictures[0].height);
  Need(plan, "the window's pictures", SizeMul(picture, 5));
  Need(plan, "the plug-in's blocks",
       SizeAdd(picture, SizeMul(SizeMul(pictures[0].width, pictures[0].height), 16)));
  if (!FitsMemory(plan, o.limits, error)) {
    std::fprintf(stderr, "%s: error: %s\n", kProgram, error.c_str());
    return kExitUsage;
  }

  const std::string pluginPath = o.plugin.empty() ? DefaultPluginPath() : o.plugin;
  void* library = ::dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return Fail("cannot load the plug-in: " + std::string(::dlerror()));
  void* entry = ::dlsym(library, FOLDFX_EFFECT_NAME);
  if (entry == nullptr) {
    ::dlclose(library);
    return Fail(pluginPath + ": no " FOLDFX_EFFECT_NAME " in the plug-in");
  }

  Host h;
  static_assert(sizeof(h.effect) == sizeof(entry));
  std::memcpy(&h.effect, &entry, sizeof entry);
  h.width = pictures[0].width;
  h.height = pictures[0].height;
  h.stride = PluginStride(h.width);
  h.pictures[0] = ToPicture(pictures[0]);
  h.pictures[1] = ToPicture(pictures[1]);
  h.back = h.pictures[0];
  h.shown = h.back;
  h.backSurface = {h.back.data(), h.width, h.height, h.stride};
  h.shownSurface = {h.shown.data(), h.width, h.height, h.stride};
  h.duration = o.duration;
  h.rect = "0,0," + std::to_string(h.width) + "," + std::to_string(h.height);
  if (!o.params.empty()) {
    // The two words go to the keys' settings; the rest of the string is passed on untouched.
    const size_t first = o.params.find(',');
    const size_t second = first == std::string::npos ? first : o.params.find(',', first + 1);
    h.fold = o.params.substr(0, first);
    h.shade = first == std::string::npos ? "" : o.params.substr(first + 1, second - first - 1);
    h.rect = second == std::string::npos ? "" : o.params.substr(second + 1);
  }

  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // Our own stop handlers stay: SDL's would turn a signal into a quit event that a playing
  // transition does not see until it ends.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    ::dlclose(library);
    return Fail(std::string("no display to show the window on (") + SDL_GetError() +
                "); run it in a desktop session, or set DISPLAY");
  }
  if (DrawsNowhere()) {
    SDL_Quit();
    ::dlclose(library);
    return Fail(
        "no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
        "run it in a desktop session, or set DISPLAY");
  }
  if (windowWidth == 0) FitToScreen(h.width, h.height, windowWidth, windowHeight);
  const Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE |
                       (o.fullscreen ? static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP) : 0u);
  h.window = SDL_CreateWindow(kProgram, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, windowWidth,
                              windowHeight, flags);
  if (h.window != nullptr) {
    h.renderer = SDL_CreateRenderer(h.window, -1, 0);
    if (h.renderer == nullptr) h.renderer = SDL_CreateRenderer(h.window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (h.renderer != nullptr) {
    // The frames keep the pictures' size; the window shows them scaled to fit, bars around.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_RenderSetLogicalSize(h.renderer, h.width, h.height);
    h.texture = SDL_CreateTexture(h.renderer, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STREAMING,
                                  h.width, h.height);
  }
  int rc = 0;
  if (h.texture == nullptr) {
    rc = Fail(std::string("cannot open a window: ") + SDL_GetError());
  } else {
    gHost = &h;
    UpdateTitle(h);
    Present(h);
    if (o.playOnce) {
      const PlayReport r = Play(h);
      std::printf("%s: %s, %d ms: the plug-in presented %d frames in %llu ms (%.0f frames/s); %s\n",
                  kProgram, ParamString(h).c_str(), h.duration, r.presents,
                  static_cast<unsigned long long>(r.elapsedMs), h.lastFps,
                  r.endedOnNewPicture ? "its last frame was the new picture"
                                      : "the host showed the new picture after it");
    }
    while (!o.playOnce && !h.quit) {
      SDL_Event e;
      if (!SDL_WaitEventTimeout(&e, 500)) continue;
      if (e.type == SDL_QUIT) {
        h.quit = true;
      } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        Present(h);
      } else if (e.type == SDL_KEYDOWN) {
        const SDL_Keycode key = e.key.keysym.sym;
        if (key == SDLK_ESCAPE || key == SDLK_q) {
          h.quit = true;
        } else if (key == SDLK_SPACE) {
          Play(h);
        } else {
          HandleSettingKey(h, key);
        }
      }
    }
    if (!o.screenshot.empty() && !Screenshot(h, shot, error)) rc = Fail(error);
    gHost = nullptr;
  }
  if (h.texture != nullptr) SDL_DestroyTexture(h.texture);
  if (h.renderer != nullptr) SDL_DestroyRenderer(h.renderer);
  if (h.window != nullptr) SDL_DestroyWindow(h.window);
  SDL_Quit();
  ::dlclose(library);
  return rc;
}

int Run(const Options& o) {
  PendingFile shot;
  if (!o.screenshot.empty()) {
    if (!EndsWithPng(o.screenshot)) {
      std::fprintf(
          stderr, "%s: error: --screenshot '%s': screenshots are PNG; give a name ending in .png\n",
          kProgram, o.screenshot.c_str());
      return kExitUsage;
    }
    // Opened before anything plays, so a folder that cannot be written is said at once, not
    // after the whole play.
    shot.endsRun = true;
    std::string error;
    if (!OpenPending(o.screenshot, shot, error)) return Fail(error);
  }
  const int rc = Play(o, shot);
  if (shot.file != nullptr) DiscardPending(shot);
  return rc;
}

}  // namespace

int main(int argc, char** argv) try {
  Options o;
  CLI::App app{
      "Plays fold transitions in a window through the plug-in libfoldfx.so, between two\n"
      "pictures (or two built-in ones).\n"
      "Keys: arrows choose the fold side, W/A/S/D the shade side, +/- the duration, space plays\n"
      "the next transition, Escape stops a transition (and quits when none is playing).",
      kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + FOLDFX_VERSION_STRING);
  AddPictureOptions(app, o, "640x400");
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
                 "screen); the plug-in plays at the pictures' size, the window scales it")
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
    return 2;
  }
  InstallStopHandlers(kProgram);
  return RunGuarded(kProgram, [&] { return Run(o); });
} catch (...) {
  // What escapes outside the guarded run (setting the options up): a message, never an abort.
  return ReportEscapedException(kProgram);
}
