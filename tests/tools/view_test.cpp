// foldfx-view under a virtual X server: it loads the built plug-in, plays one short transition
// on the real clock and must end with the new picture in its window. Exits 77 (reported by CTest
// as skipped, with the reason) when no X server can be started.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pictures/atomic_output.h"
#include "pictures/decode.h"
#include "pictures/encode.h"
#include "pictures/image.h"
#include "run_tool.h"
#include "test_pictures.h"

namespace {

namespace fs = std::filesystem;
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

}  // namespace

int main() {
  // No X server needed: with no display the viewer must refuse instead of playing unseen.
  ToolLaunch headless;
  headless.program = FOLDFX_VIEW;
  headless.args = {"--play-once", "--duration", "50"};
  headless.env = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};
  headless.timeoutSeconds = 30;
  const ToolRun none = RunTool(headless);
  Check(
      none.exitCode == 1 && none.err.find("foldfx-view: error: no display to show the window on") !=
                                std::string::npos,
      "with no display the viewer refuses to start: " + none.err);

  XServer server;
  std::string why;
  if (!StartXvfb(server, why)) {
    std::printf("SKIPPED: %s\n", why.c_str());
    return failures == 0 ? kSkip : 1;
  }
  std::string pattern = (fs::temp_directory_path() / "foldfx-view-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;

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
  launch.timeoutSeconds = 60;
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

  kill(server.pid, SIGTERM);
  waitpid(server.pid, nullptr, 0);
  fs::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
