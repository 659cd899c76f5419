#include "tools/view/host.h"

#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "pictures/atomic_output.h"
#include "pictures/encode.h"
#include "tools/view/folder_watch.h"

namespace foldfx::tools {

namespace {

Host* gHost = nullptr;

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
  SDL_SetRenderDrawColor(h.renderer, h.background.r, h.background.g, h.background.b, 255);
  SDL_RenderClear(h.renderer);
  SDL_RenderCopy(h.renderer, h.texture, nullptr, nullptr);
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

// SDL tries Wayland when X11 fails, and the Wayland client library prints a line of its own to
// stderr when XDG_RUNTIME_DIR is not an absolute path, before SDL hears of the failure. An empty
// private folder in its place for the probe keeps the refusal to our one line; a compositor
// named by an absolute WAYLAND_DISPLAY is still found.
int InitVideoQuietly() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return SDL_Init(SDL_INIT_VIDEO);
  char folder[] = "/tmp/foldfx-view-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return SDL_Init(SDL_INIT_VIDEO);
  const std::string before = runtime != nullptr ? runtime : "";
  ::setenv("XDG_RUNTIME_DIR", folder, 1);
  const int rc = SDL_Init(SDL_INIT_VIDEO);
  if (runtime != nullptr) {
    ::setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  ::rmdir(folder);
  return rc;
}

}  // namespace

uint64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

}  // namespace foldfx::tools

using foldfx::tools::gHost;
using foldfx::tools::Host;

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
  foldfx::tools::Present(h);
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) {
      h.quit = true;
      h.stop = true;
    } else if (e.type == SDL_KEYDOWN) {
      if (e.key.keysym.sym == SDLK_ESCAPE) {
        h.stop = true;
        h.quit = h.quit || h.showMode;
      } else if (h.onKey != nullptr) {
        h.onKey(h, e.key.keysym.sym);
      }
    }
  }
  if (h.watch != nullptr && foldfx::tools::FolderChanged(*h.watch)) h.changed = true;
  return h.stop ? 1 : 0;
}

static_assert(std::is_same_v<decltype(&ZelkGetWindowSize), FoldfxGetWindowSizeFn>);
static_assert(std::is_same_v<decltype(&ZelkDoEvents), FoldfxDoEventsFn>);

namespace foldfx::tools {

bool StartVideo(std::string& error) {
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // Our own stop handlers stay: SDL's would turn a signal into a quit event that a playing
  // transition does not see until it ends.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (InitVideoQuietly() != 0) {
    error = std::string("no display to show the window on (") + SDL_GetError() +
            "); run it in a desktop session, or set DISPLAY";
    return false;
  }
  if (DrawsNowhere()) {
    SDL_Quit();
    error =
        "no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
        "run it in a desktop session, or set DISPLAY";
    return false;
  }
  return true;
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

bool LoadPlugin(const std::string& path, Host& h, std::string& error) {
  h.library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h.library == nullptr) {
    error = "cannot load the plug-in: " + std::string(::dlerror());
    return false;
  }
  void* entry = ::dlsym(h.library, FOLDFX_EFFECT_NAME);
  if (entry == nullptr) {
    ::dlclose(h.library);
    h.library = nullptr;
    error = path + ": no " FOLDFX_EFFECT_NAME " in the plug-in";
    return false;
  }
  static_assert(sizeof(h.effect) == sizeof(entry));
  std::memcpy(&h.effect, &entry, sizeof entry);
  return true;
}

void SizeHost(Host& h, int32_t width, int32_t height, std::vector<uint8_t> first) {
  h.width = width;
  h.height = height;
  h.stride = PluginStride(width);
  h.back = std::move(first);
  h.shown = h.back;
  h.backSurface = {h.back.data(), h.width, h.height, h.stride};
  h.shownSurface = {h.shown.data(), h.width, h.height, h.stride};
}

bool OpenWindow(Host& h, int windowWidth, int windowHeight, bool fullscreen, std::string& error) {
  if (windowWidth == 0) FitToScreen(h.width, h.height, windowWidth, windowHeight);
  int x = SDL_WINDOWPOS_CENTERED;
  int y = SDL_WINDOWPOS_CENTERED;
  Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
  SDL_Rect screen{};
  if (fullscreen && SDL_GetDisplayBounds(0, &screen) == 0) {
    // Made the screen's size where it stands, without borders: an X session with no window
    // manager (a kiosk's) never makes a window fullscreen on request.
    x = screen.x;
    y = screen.y;
    windowWidth = screen.w;
    windowHeight = screen.h;
    flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN_DESKTOP;
  }
  h.window = SDL_CreateWindow(kProgram, x, y, windowWidth, windowHeight, flags);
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
  if (h.texture == nullptr) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  gHost = &h;
  return true;
}

void CloseHost(Host& h) {
  gHost = nullptr;
  if (h.texture != nullptr) SDL_DestroyTexture(h.texture);
  if (h.renderer != nullptr) SDL_DestroyRenderer(h.renderer);
  if (h.window != nullptr) SDL_DestroyWindow(h.window);
  h.texture = nullptr;
  h.renderer = nullptr;
  h.window = nullptr;
  SDL_Quit();
  if (h.library != nullptr) ::dlclose(h.library);
  h.library = nullptr;
}

void Present(Host& h) {
  Draw(h);
  SDL_RenderPresent(h.renderer);
}

SDL_Keycode WaitForKey(Host& h, int timeoutMs) {
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, timeoutMs) == 0) return SDLK_UNKNOWN;
  if (e.type == SDL_QUIT) {
    h.quit = true;
  } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
    Present(h);
  } else if (e.type == SDL_KEYDOWN) {
    const SDL_Keycode key = e.key.keysym.sym;
    if (key == SDLK_ESCAPE || key == SDLK_q) h.quit = true;
    return key;
  }
  return SDLK_UNKNOWN;
}

PlayReport Play(Host& h, std::vector<uint8_t>& next, const std::string& params, int32_t duration) {
  h.playing = true;
  h.stop = false;
  h.presents = 0;
  const uint64_t start = NowMs();
  h.effect(&h.shownSurface, &h.backSurface, 0, h.back.data(), next.data(), 0, params.c_str(),
           duration);
  const uint64_t elapsed = NowMs() - start;
  h.playing = false;
  const bool ended = h.shown == next;
  // The plug-in draws no frame after its loop, so a play that was stopped, or whose clock jumped
  // past the end, leaves an earlier frame; the host then shows the new picture itself.
  std::copy(next.begin(), next.end(), h.back.begin());
  std::copy(next.begin(), next.end(), h.shown.begin());
  Present(h);
  return {h.presents, elapsed, ended};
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

}  // namespace foldfx::tools
