// foldfx-view under a virtual X server: it loads the built plug-in, plays one short transition
// on the real clock and must end with the new picture in its window; as a show of a folder it
// must put the right slide on the screen after each fold, on keys, on its clock and for a file
// added while it runs. Exits 77 (reported by CTest as skipped, with the reason) when no X server
// can be started.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pictures/atomic_output.h"
#include "pictures/decode.h"
#include "pictures/encode.h"
#include "pictures/image.h"
#include "run_tool.h"
#include "test_pictures.h"

namespace {

namespace fs = std::filesystem;
using foldfx::tools::Fit;
using foldfx::tools::FitImage;
using foldfx::tools::Image;
using foldfx::tools::testing::Pattern;
using foldfx::tools::testing::RunTool;
using foldfx::tools::testing::ToolLaunch;
using foldfx::tools::testing::ToolRun;

constexpr int kSkip = 77;

int failures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++failures;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir =
        dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = dir;
    candidate.append("/").append(name);
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

struct XServer {
  pid_t pid = -1;
  std::string display;
};

// Starts Xvfb on a display it picks itself (-displayfd), so parallel tests never collide.
bool StartXvfb(XServer& server, std::string& why) {
  const std::string xvfb = FindOnPath("Xvfb");
  if (xvfb.empty()) {
    why = "Xvfb is not installed";
    return false;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    why = "no pipe";
    return false;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    const std::string fd = std::to_string(fds[1]);
    execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten",
          "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (poll(&p, 1, 15000) > 0) {
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    why = "Xvfb did not start (no display number within 15 s)";
    return false;
  }
  server.pid = pid;
  server.display = ":" + number;
  return true;
}

bool WritePng(const fs::path& path, const Image& image) {
  std::string error;
  std::vector<uint8_t> png;
  const bool ok = foldfx::tools::EncodePng(image, png, error) &&
                  foldfx::tools::WriteFileAtomically(path.string(), png, error);
  if (!ok) std::printf("FAILED: %s\n", error.c_str());
  return ok;
}

// A program of the X tools (xdotool, ImageMagick's import) on the test's display.
bool RunOnDisplay(const std::string& display, const std::string& program,
                  const std::vector<std::string>& args) {
  ToolLaunch launch;
  launch.program = FindOnPath(program);
  launch.args = args;
  launch.env = {{"DISPLAY", display}};
  launch.timeoutSeconds = 30;
  return !launch.program.empty() && RunTool(launch).exitCode == 0;
}

// Waits, looking at the whole screen again and again, until it shows one of the pictures, and
// says which (-1: none within the deadline, a generous one, since a fold's end depends on how
// busy the machine is).
int WaitForScreen(const std::string& display, const fs::path& shot,
                  const std::vector<Image>& pictures) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (std::chrono::steady_clock::now() < deadline) {
    Image screen;
    std::string error;
    if (RunOnDisplay(display, "import", {"-window", "root", "png:" + shot.string()}) &&
        foldfx::tools::LoadImage(shot.string(), screen, error)) {
      for (size_t i = 0; i < pictures.size(); ++i) {
        const Image& p = pictures[i];
        if (screen.width == p.width && screen.height == p.height && screen.rgb == p.rgb) {
          return static_cast<int>(i);
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "foldfx-view-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  const fs::path slides = dir / "slides";
  fs::create_directory(slides);

  // No X server needed: with no display the viewer must refuse instead of playing unseen, in one
  // line of its own (no library's line about XDG_RUNTIME_DIR before it).
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--play-once", "--duration", "50"},
        std::vector<std::string>{slides.string()}}) {
    ToolLaunch headless;
    headless.program = FOLDFX_VIEW;
    headless.args = args;
    headless.env = {
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"XDG_RUNTIME_DIR", ""}};
    headless.timeoutSeconds = 30;
    const ToolRun none = RunTool(headless);
    const std::string start = "foldfx-view: error: no display to show the window on";
    Check(none.exitCode == 1 && none.err.rfind(start, 0) == 0 &&
              none.err.find('\n') == none.err.size() - 1,
          "with no display the viewer (" + args[0] + ") refuses in one line: " + none.err);
  }

  XServer server;
  std::string why;
  if (!StartXvfb(server, why)) {
    std::printf("SKIPPED: %s\n", why.c_str());
    fs::remove_all(dir);
    return failures == 0 ? kSkip : 1;
  }

  // An odd width, so the rows of the plug-in's pictures carry padding.
  const Image from = Pattern(203, 117, 1);
  const Image to = Pattern(203, 117, 2);
  std::string error;
  std::vector<uint8_t> png;
  for (const auto& [name, image] : {std::pair{"from.png", &from}, std::pair{"to.png", &to}}) {
    if (!foldfx::tools::EncodePng(*image, png, error) ||
        !foldfx::tools::WriteFileAtomically((dir / name).string(), png, error)) {
      std::printf("FAILED: %s\n", error.c_str());
      return 1;
    }
  }

  ToolLaunch launch;
  launch.program = FOLDFX_VIEW;
  // The software renderer reads back exactly what it drew. Without framebuffer acceleration it
  // draws straight to the X server, instead of through an OpenGL texture whose driver would be
  // loaded and unloaded behind the test's back.
  launch.env = {{"DISPLAY", server.display},
                {"SDL_VIDEODRIVER", "x11"},
                {"SDL_RENDER_DRIVER", "software"},
                {"SDL_FRAMEBUFFER_ACCELERATION", "0"}};
  launch.timeoutSeconds = 120;
  launch.args = {"--from",
                 (dir / "from.png").string(),
                 "--to",
                 (dir / "to.png").string(),
                 "--params",
                 "right,left,0,0,203,117",
                 "--duration",
                 "300",
                 "--play-once",
                 "--screenshot",
                 (dir / "shot.png").string()};
  const ToolRun run = RunTool(launch);
  std::printf("%s%s", run.out.c_str(), run.err.c_str());
  Check(run.exitCode == 0, "the viewer played and quit with status 0");
  int presented = 0;
  const size_t at = run.out.find("presented ");
  if (at != std::string::npos) presented = std::atoi(run.out.c_str() + at + 10);
  Check(presented > 0, "the plug-in presented frames through ZelkDoEvents");
  Image shot;
  const bool read = foldfx::tools::LoadImage((dir / "shot.png").string(), shot, error);
  Check(read, "the screenshot was written" + (read ? std::string() : ": " + error));
  Check(read && shot.width == to.width && shot.height == to.height && shot.rgb == to.rgb,
        "the window shows the new picture at the end");

  launch.args = {"--plugin", (dir / "missing.so").string(), "--play-once"};
  const ToolRun missing = RunTool(launch);
  Check(missing.exitCode == 1 &&
            missing.err.rfind("foldfx-view: error: cannot load the plug-in", 0) == 0,
        "a missing plug-in is a one-line error: " + missing.err);

  // Refusals and warnings, each said in the viewer's own words before anything plays.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // on top of the X server's
    int exitCode;
    const char* message;  // expected at the start of stderr's first line of ours
  };
  const std::vector<Case> cases = {
      {"a screenshot name of another format",
       {"--play-once", "--screenshot", (dir / "shot.jpg").string()},
       {},
       2,
       "foldfx-view: error: --screenshot"},
      {"an unknown side word, as the preview says it",
       {"--play-once", "--duration", "50", "--params", "Left,right,0,0,640,400"},
       {},
       0,
       "foldfx-view: warning: 'Left' in --params is not a side word"},
      {"a rectangle outside the pictures",
       {"--play-once", "--duration", "50", "--size", "64x40", "--params", "left,top,64,0,9,9"},
       {},
       0,
       "foldfx-view: warning: --params 'left,top,64,0,9,9' reads as the rectangle 64,0,9,9, "
       "which lies outside the 64x40 pictures"},
      {"a show given --from too",
       {slides.string(), "--from", (dir / "from.png").string()},
       {},
       2,
       "foldfx-view: error: a show takes its pictures from "},
      {"a show of a folder that is not there",
       {(dir / "none").string()},
       {},
       1,
       "foldfx-view: error: "},
  };
  const auto base = launch.env;
  for (const Case& c : cases) {
    launch.args = c.args;
    launch.env = base;
    launch.env.insert(launch.env.end(), c.env.begin(), c.env.end());
    const ToolRun r = RunTool(launch);
    // Libraries may print lines of their own; ours is the first that names the viewer.
    const size_t ours = r.err.find("foldfx-view: ");
    const bool said =
        ours != std::string::npos && r.err.compare(ours, std::strlen(c.message), c.message) == 0;
    Check(r.exitCode == c.exitCode && said,
          std::string(c.name) + ": exit " + std::to_string(r.exitCode) + ", " + r.err);
  }
  Check(!fs::exists(dir / "shot.jpg"), "a refused screenshot writes nothing");

  // A screenshot that cannot be written is said before the play, which --play-once would
  // otherwise report on stdout.
  launch.args = {"--play-once", "--duration", "50", "--screenshot",
                 (dir / "missing" / "x.png").string()};
  launch.env = base;
  const ToolRun unwritable = RunTool(launch);
  const std::string expected =
      "foldfx-view: error: " + (dir / "missing" / "x.png").string() + ": No such file or directory";
  Check(unwritable.exitCode == 1 && unwritable.err.find(expected) != std::string::npos &&
            unwritable.out.find("presented") == std::string::npos,
        "a screenshot into a missing folder is refused before anything plays: exit " +
            std::to_string(unwritable.exitCode) + ", " + unwritable.out + unwritable.err);

  // The window fits the 800 x 600 screen, keeping the pictures' aspect; the screenshot is the
  // window's contents, so it has the window's size.
  struct WindowCase {
    const char* name;
    std::vector<std::string> args;
    int32_t width, height;
  };
  const std::vector<WindowCase> windows = {
      {"large pictures shrink to the screen", {"--size", "1600x1200"}, 736, 552},
      {"--window sets the size", {"--size", "1600x1200", "--window", "320x240"}, 320, 240},
      {"small pictures keep their size", {"--size", "200x100"}, 200, 100},
      {"--fullscreen fills the screen", {"--size", "200x100", "--fullscreen"}, 800, 600},
  };
  launch.env = base;
  for (const WindowCase& w : windows) {
    launch.args = w.args;
    launch.args.insert(launch.args.end(), {"--play-once", "--duration", "50", "--screenshot",
                                           (dir / "window.png").string()});
    const ToolRun r = RunTool(launch);
    Image window;
    const bool taken =
        r.exitCode == 0 && foldfx::tools::LoadImage((dir / "window.png").string(), window, error);
    Check(taken && window.width == w.width && window.height == w.height,
          std::string(w.name) + ": " + std::to_string(window.width) + " x " +
              std::to_string(window.height) + " " + r.err);
  }

  // A show fills the 800 x 600 screen: its canvas is the screen's size, so each slide is its
  // picture fitted to 800 x 600 (contain, in bars of --background), exactly.
  const foldfx::tools::Rgb bars{32, 48, 64};
  const auto slide = [&](const Image& picture) {
    return FitImage(picture, 800, 600, Fit::Contain, bars);
  };
  const Image a = Pattern(800, 600, 11);
  const Image b = Pattern(300, 600, 12);  // of another shape: bars left and right
  const Image c = Pattern(800, 600, 13);
  const Image d = Pattern(640, 240, 14);  // bars above and below
  if (!WritePng(slides / "a.png", a) || !WritePng(slides / "b.png", b) ||
      !WritePng(slides / "d.png", d)) {
    return 1;
  }
  const fs::path screen = dir / "screen.png";
  const auto key = [&](const std::string& name) {
    return RunOnDisplay(server.display, "xdotool", {"key", name});
  };

  // Keys and a file added while it runs: a, Space b, (c.png arrives) Space c, Left b, Escape.
  launch.env = base;
  launch.args = {slides.string(), "--interval", "600000",       "--duration", "200",
                 "--sides",       "cycle",      "--background", "203040"};
  std::vector<std::string> seen;
  bool scripted = false;
  launch.whileRunning = [&](pid_t) {
    if (scripted) return;
    scripted = true;
    const auto expect = [&](const std::string& what, const Image& picture) {
      const bool shown = WaitForScreen(server.display, screen, {slide(picture)}) == 0;
      seen.push_back(what + (shown ? "" : " (not shown)"));
      return shown;
    };
    if (!expect("a at the start", a) || !key("space") || !expect("b after Space", b)) return;
    // Written under a hidden name and moved in, as a copy into the folder is made.
    if (!WritePng(slides / ".c.png", c)) return;
    fs::rename(slides / ".c.png", slides / "c.png");
    // The folder is looked at every tenth of a second or so, and the screen cannot tell when: a
    // key pressed before folds from b to d. Space goes on round (d, a, b) until c comes.
    const std::vector<Image> all = {slide(a), slide(b), slide(c), slide(d)};
    size_t on = 1;  // b
    for (int i = 0; i < 12 && on != 2; ++i) {
      std::vector<Image> others;
      for (size_t k = 0; k < all.size(); ++k) {
        if (k != on) others.push_back(all[k]);
      }
      if (!key("space")) return;
      const int next = WaitForScreen(server.display, screen, others);
      if (next < 0) break;
      on = static_cast<size_t>(next) + (static_cast<size_t>(next) >= on ? 1 : 0);
    }
    if (!expect("c, added while it ran, after Space", c) || !key("Left") ||
        !expect("b after Left", b)) {
      return;
    }
    key("Escape");
  };
  const ToolRun keys = RunTool(launch);
  std::string story;
  for (const std::string& s : seen) story += s + "; ";
  Check(keys.exitCode == 0 && seen.size() == 4 && story.find("not shown") == std::string::npos,
        "the show on keys: " + story + "exit " + std::to_string(keys.exitCode) + " " + keys.err);

  // On its own clock, around and around, past a file that is no picture: it is skipped, and
  // said once, not on every round.
  const fs::path clock = dir / "clock";
  fs::create_directory(clock);
  const Image x = Pattern(800, 600, 21);
  const Image y = Pattern(400, 300, 22);
  if (!WritePng(clock / "x.png", x) || !WritePng(clock / "y.png", y)) return 1;
  std::FILE* broken = std::fopen((clock / "w.png").c_str(), "wb");
  if (broken == nullptr) return 1;
  std::fputs("not a picture", broken);
  std::fclose(broken);
  launch.args = {clock.string(), "--interval", "1500",   "--duration", "100",
                 "--sides",      "random",     "--seed", "7"};
  seen.clear();
  scripted = false;
  launch.whileRunning = [&](pid_t) {
    if (scripted) return;
    scripted = true;
    const foldfx::tools::Rgb black{};
    const std::vector<Image> order = {FitImage(x, 800, 600, Fit::Contain, black),
                                      FitImage(y, 800, 600, Fit::Contain, black)};
    // x, y, x: each slide in turn, and round again.
    for (int i = 0; i < 3; ++i) {
      const int want = i % 2;  // w sorts first and is skipped
      if (WaitForScreen(server.display, dir / "clock.png", {order[static_cast<size_t>(want)]}) !=
          0) {
        seen.push_back(std::string(want == 0 ? "x" : "y") + " (not shown)");
        return;
      }
      seen.emplace_back(want == 0 ? "x" : "y");
    }
    key("Escape");
  };
  const ToolRun timed = RunTool(launch);
  launch.whileRunning = nullptr;
  story.clear();
  for (const std::string& s : seen) story += s + "; ";
  size_t said = 0;
  for (size_t w = timed.err.find("w.png"); w != std::string::npos;
       w = timed.err.find("w.png", w + 1)) {
    ++said;
  }
  Check(timed.exitCode == 0 && story == "x; y; x; " && said == 1 &&
            timed.err.rfind("foldfx-view: warning: ", 0) == 0,
        "the show on its clock: " + story + "exit " + std::to_string(timed.exitCode) + " " +
            timed.err);

  kill(server.pid, SIGTERM);
  waitpid(server.pid, nullptr, 0);
  fs::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
