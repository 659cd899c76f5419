// A show of a folder's pictures, as a kiosk runs it: fullscreen, no cursor, each slide held, a
// fold to the next in name order, and files added to the folder taken in while it runs. Only the
// slide on screen and the one folding in are decoded.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "foldfx/frame.h"
#include "pictures/decode.h"
#include "pictures/image.h"
#include "pictures/limits.h"
#include "tools/common/param_warnings.h"
#include "tools/common/picture_pair.h"
#include "tools/view/folder_watch.h"
#include "tools/view/view.h"

namespace foldfx::tools {

namespace {

constexpr uint32_t kLookEveryMs = 100;  // how often an idle show looks at its folder

struct Show {
  std::string folder;
  std::vector<std::string> names;  // the slides, in name order
  std::string current;             // the slide on screen; empty while none is (the background)
  std::set<std::string> failed;    // unreadable, said once until the folder changes
  std::string params;              // the first fold's string
  FoldfxParams base{};
  SideOrder sides = SideOrder::Fixed;
  uint64_t seed = 0;
  int64_t folds = 0;
  int32_t width = 0;  // the canvas every slide is fitted to
  int32_t height = 0;
  Fit fit = Fit::Contain;
  Rgb background;
  Limits limits;              // for reading one picture
  std::vector<uint8_t> next;  // the slide folding in, in the plug-in's layout
};

void Rescan(Show& s) {
  std::string error;
  if (!ListFolderPictures(s.folder, s.names, error)) Warn(error);
  s.failed.clear();
}

// The slide step places from the one on screen, found by name so that files coming and going
// keep the show's place.
size_t Neighbour(const Show& s, size_t from, int step) {
  const size_t n = s.names.size();
  return step > 0 ? (from + 1) % n : (from + n - 1) % n;
}

size_t Start(const Show& s, int step) {
  const size_t n = s.names.size();
  if (s.current.empty()) return step > 0 ? n - 1 : 0;  // so one step lands on the first or last
  const auto at = std::lower_bound(s.names.begin(), s.names.end(), s.current);
  const auto pos = static_cast<size_t>(at - s.names.begin());
  // A slide no longer in the folder stands between its neighbours.
  if (at == s.names.end() || *at != s.current) return step > 0 ? (pos + n - 1) % n : pos % n;
  return pos;
}

bool Decode(Show& s, const std::string& name) {
  Image picture;
  std::string error;
  if (!LoadImage(s.folder + "/" + name, picture, error, s.limits)) {
    if (s.failed.insert(name).second) Warn(error + "; the show goes on without it");
    return false;
  }
  s.next = ToPicture(FitImage(picture, s.width, s.height, s.fit, s.background));
  return true;
}

// Folds to the first readable slide step places on (skipping unreadable ones); nothing when the
// only readable slide is the one on screen.
void Advance(Host& h, Show& s, int step, int32_t duration) {
  if (s.names.empty()) return;
  size_t at = Start(s, step);
  for (size_t tried = 0; tried < s.names.size(); ++tried) {
    at = Neighbour(s, at, step);
    const std::string& name = s.names[at];
    if (name == s.current) return;
    if (s.failed.count(name) != 0 || !Decode(s, name)) continue;
    const FoldfxParams p = FoldParams(s.base, s.sides, s.seed, s.folds++);
    s.current = name;
    Play(h, s.next, WithSides(s.params, p), duration);
    return;
  }
}

// The canvas: --size, else the window's size, else the screen's.
bool CanvasSize(const ViewOptions& o, int windowWidth, int windowHeight, Show& s) {
  std::string error;
  if (!o.size.empty()) {
    if (BuiltInSize(o, s.width, s.height, error)) return true;
    Fail(error, kExitUsage);
    return false;
  }
  if (windowWidth > 0) {
    s.width = windowWidth;
    s.height = windowHeight;
    return true;
  }
  SDL_DisplayMode mode{};
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) {
    Fail(std::string("cannot tell the screen's size (") + SDL_GetError() + "); give --size",
         kExitUsage);
    return false;
  }
  if (FoldfxSizeFits(mode.w, mode.h) == 0) {
    Fail("the screen's " + std::to_string(mode.w) + " x " + std::to_string(mode.h) +
             " pixels are more than a transition can take; give a smaller --size",
         kExitUsage);
    return false;
  }
  s.width = mode.w;
  s.height = mode.h;
  return true;
}

// The parameters, the sides and the memory of the show on its canvas. 0 when it may go on.
int PrepareShow(const ViewOptions& o, Show& s) {
  s.params = o.params;
  if (s.params.empty()) {
    s.params.resize(
        static_cast<size_t>(std::max(0, FoldfxDefaultParams(s.width, s.height, nullptr, 0))));
    FoldfxDefaultParams(s.width, s.height, s.params.data(),
                        static_cast<int32_t>(s.params.size() + 1));
  }
  for (const std::string& w : ParamWarnings(s.params, s.width, s.height)) Warn(w);
  FoldfxParseParams(s.params.c_str(), &s.base);
  s.sides = SideOrderOf(o.sides);
  s.seed = static_cast<uint64_t>(o.seed);
  if (!ParseFit(o.fit, s.fit) || s.fit == Fit::None) s.fit = Fit::Contain;
  s.background = o.background;

  // The host's pictures (the back buffer, the window's surface, its texture, the slide folding
  // in), the plug-in's blocks in a call, and a slide fitted to the canvas; reading one picture
  // may take what is left.
  MemoryPlan plan;
  const int64_t canvas = RgbBytes(s.width, s.height);
  Need(plan, "the window's pictures", SizeMul(canvas, 4));
  Need(plan, "the plug-in's blocks", SizeAdd(canvas, SizeMul(SizeMul(s.width, s.height), 16)));
  Need(plan, "fitting a picture to the canvas", SizeMul(canvas, 2));
  std::string error;
  if (!FitsMemory(plan, o.limits, error)) return Fail(error, kExitUsage);
  s.limits = o.limits;
  s.limits.maxMemory = o.limits.maxMemory - plan.bytes;
  return 0;
}

// Until Escape or the window closes: a fold when a slide's time is up or a key asks for one.
void ShowLoop(Host& h, Show& s, FolderWatch& watch, const ViewOptions& o) {
  uint64_t due = NowMs() + static_cast<uint64_t>(o.interval);
  Advance(h, s, 1, 1);  // the first slide at once
  while (!h.quit) {
    if (h.changed) {
      h.changed = false;
      Rescan(s);
      if (s.current.empty()) due = 0;  // the first picture to arrive is shown at once
    }
    int step = 0;
    const uint64_t now = NowMs();
    if (now >= due) {
      step = 1;
    } else {
      const SDL_Keycode key =
          WaitForKey(h, static_cast<int>(std::min<uint64_t>(due - now, kLookEveryMs)));
      if (key == SDLK_SPACE || key == SDLK_RIGHT) step = 1;
      if (key == SDLK_LEFT) step = -1;
      if (FolderChanged(watch)) h.changed = true;
    }
    if (step != 0 && !h.quit) {
      Advance(h, s, step, o.duration);
      due = NowMs() + static_cast<uint64_t>(o.interval);
    }
  }
}

}  // namespace

int RunShow(const ViewOptions& o, PendingFile& shot) {
  int windowWidth = 0;
  int windowHeight = 0;
  int rc = WindowSize(o, windowWidth, windowHeight);
  if (rc != 0) return rc;
  if (!o.from.empty() || !o.to.empty() || o.playOnce) {
    return Fail("a show takes its pictures from " + o.folder +
                    " and runs until Escape; --from, --to and --play-once are for two pictures",
                kExitUsage);
  }
  Show s;
  s.folder = o.folder;
  std::string error;
  if (!ListFolderPictures(s.folder, s.names, error)) return Fail(error);
  FolderWatch watch;
  if (!WatchFolder(s.folder, watch, error)) return Fail(error);

  Host h;
  h.showMode = true;
  h.watch = &watch;
  h.background = o.background;
  if (!LoadPlugin(o.plugin.empty() ? DefaultPluginPath() : o.plugin, h, error)) {
    StopWatching(watch);
    return Fail(error);
  }
  if (!StartVideo(error)) {
    rc = Fail(error);
  } else if (!CanvasSize(o, windowWidth, windowHeight, s) || (rc = PrepareShow(o, s)) != 0) {
    rc = rc != 0 ? rc : kExitUsage;
  } else {
    const Image blank =
        MakeImage(s.width, s.height, s.background.r, s.background.g, s.background.b);
    SizeHost(h, s.width, s.height, ToPicture(blank));
    if (!OpenWindow(h, windowWidth, windowHeight, windowWidth == 0, error)) {
      rc = Fail(error);
    } else {
      SDL_ShowCursor(SDL_DISABLE);
      SDL_SetWindowTitle(h.window, (std::string(kProgram) + ": " + s.folder).c_str());
      Present(h);
      ShowLoop(h, s, watch, o);
      if (!o.screenshot.empty() && !Screenshot(h, shot, error)) rc = Fail(error);
    }
  }
  CloseHost(h);
  StopWatching(watch);
  return rc;
}

}  // namespace foldfx::tools
