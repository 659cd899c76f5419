// The Win32 layer on its own: how the host binding walks the loader (with a scripted loader, so
// a path that does not fit can be fed to it), the binding against this very executable, and the
// aligned heap blocks.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/win32/win32_platform.h"
#include "wine_check.h"

using foldfx::HostServices;
using foldfx::wine_test::Failures;
using foldfx::wine_test::Finish;
using foldfx::wine_test::Hex;
using foldfx::wine_test::Report;
using foldfx::wine_test::Tally;
namespace win32 = foldfx::win32_layer;

// This executable is a host too, so the real loader has something to find.
extern "C" __declspec(dllexport) void __cdecl ZelkGetWindowSize(int32_t* width, int32_t* height) {
  *width = 1;
  *height = 1;
}
extern "C" __declspec(dllexport) int32_t __cdecl ZelkDoEvents() { return 0; }

namespace {

// What the scripted loader answers, and the log of what it was asked.
struct ScriptedLoader {
  int32_t pathLength;  // characters of the executable's path; -1: the call fails
  bool loadSucceeds;
  bool handleSucceeds;
  bool exportsDoEvents;
  std::string log;
};
ScriptedLoader gLoader;

void SizeService(int32_t*, int32_t*) {}
int32_t EventsService() { return 0; }

char gLoadedModule;  // two distinct fake module handles
char gOwnModule;

void* CodeAddress(void (*fn)(int32_t*, int32_t*)) {
  void* address;
  std::memcpy(&address, &fn, sizeof(address));
  return address;
}
void* CodeAddress(int32_t (*fn)()) {
  void* address;
  std::memcpy(&address, &fn, sizeof(address));
  return address;
}

std::string ExecutablePath() {
  const std::string head = "C:\\host\\";
  const size_t length = static_cast<size_t>(gLoader.pathLength);
  return length <= head.size() ? head.substr(0, length)
                               : head + std::string(length - head.size(), 'p');
}

// Behaves like GetModuleFileNameA: a path that does not fit is cut to the buffer and, as on the
// oldest systems, left without its NUL, and the size comes back.
uint32_t ScriptedPath(char* buffer, uint32_t size) {
  gLoader.log += "path(" + std::to_string(size) + ") ";
  if (gLoader.pathLength < 0) return 0;
  const std::string path = ExecutablePath();
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), size);
    return size;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<uint32_t>(path.size());
}

void* ScriptedLoad(const char* path) {
  gLoader.log += std::string("load(") + (path == ExecutablePath() ? "path" : "OTHER") + ") ";
  return gLoader.loadSucceeds ? &gLoadedModule : nullptr;
}

void* ScriptedHandle() {
  gLoader.log += "own ";
  return gLoader.handleSucceeds ? &gOwnModule : nullptr;
}

const char* ModuleName(void* module) {
  return module == &gLoadedModule ? "loaded" : module == &gOwnModule ? "own" : "UNKNOWN";
}

void* ScriptedProc(void* module, const char* name) {
  gLoader.log += std::string("proc(") + ModuleName(module) + "," + name + ") ";
  if (std::strcmp(name, FOLDFX_GET_WINDOW_SIZE_NAME) == 0) return CodeAddress(SizeService);
  if (std::strcmp(name, FOLDFX_DO_EVENTS_NAME) == 0 && gLoader.exportsDoEvents) {
    return CodeAddress(EventsService);
  }
  return nullptr;
}

void ScriptedFree(void* module) { gLoader.log += std::string("free(") + ModuleName(module) + ") "; }

struct BindCase {
  const char* name;
  ScriptedLoader loader;
  bool expectSize;    // the window size entry is filled
  bool expectEvents;  // the events entry is filled
  const char* expectedLog;
};

// clang-format off
const BindCase kBindCases[] = {
    {"a short path is loaded, looked up in order and released",
     {15, true, true, true, ""}, true, true,
     "path(256) load(path) proc(loaded,ZelkGetWindowSize) proc(loaded,ZelkDoEvents) free(loaded) "},
    {"the longest path that fits with its NUL (255) is still loaded",
     {255, true, true, true, ""}, true, true,
     "path(256) load(path) proc(loaded,ZelkGetWindowSize) proc(loaded,ZelkDoEvents) free(loaded) "},
    {"a path of 256 is cut and never loaded: the executable's own handle, nothing to release",
     {256, true, true, true, ""}, true, true,
     "path(256) own proc(own,ZelkGetWindowSize) proc(own,ZelkDoEvents) "},
    {"a path far too long is never loaded either",
     {300, true, true, true, ""}, true, true,
     "path(256) own proc(own,ZelkGetWindowSize) proc(own,ZelkDoEvents) "},
    {"no path at all: the executable's own handle",
     {-1, true, true, true, ""}, true, true,
     "path(256) own proc(own,ZelkGetWindowSize) proc(own,ZelkDoEvents) "},
    {"a path the loader refuses: the executable's own handle, nothing to release",
     {40, false, true, true, ""}, true, true,
     "path(256) load(path) own proc(own,ZelkGetWindowSize) proc(own,ZelkDoEvents) "},
    {"no module at all: nothing looked up, both entries null",
     {40, false, false, true, ""}, false, false,
     "path(256) load(path) own "},
    {"a name the host does not export leaves its entry null",
     {15, true, true, false, ""}, true, false,
     "path(256) load(path) proc(loaded,ZelkGetWindowSize) proc(loaded,ZelkDoEvents) free(loaded) "},
};
// clang-format on

void RunBindCase(Tally& tally, const BindCase& c) {
  gLoader = c.loader;
  gLoader.log.clear();
  const win32::LoaderOps loader{ScriptedPath, ScriptedLoad, ScriptedHandle, ScriptedProc,
                                ScriptedFree};
  // Stale values, so an entry the binding forgets to write shows up.
  HostServices services{ZelkGetWindowSize, ZelkDoEvents, 0};
  win32::BindHostWith(loader, &services);

  Failures f;
  f.Check(gLoader.log == c.expectedLog,
          "calls were \"" + gLoader.log + "\", expected \"" + c.expectedLog + "\"");
  f.Check(services.getWindowSize == (c.expectSize ? SizeService : nullptr),
          "window size entry is wrong");
  f.Check(services.doEvents == (c.expectEvents ? EventsService : nullptr), "events entry is wrong");
  f.Check(services.bound == 0, "the binding set the bound flag, which is the loop's to set");
  Report(tally, std::string("binding: ") + c.name, f);
}

void RunSystemBinding(Tally& tally) {
  HostServices services{};
  win32::BindHostWith(win32::SystemLoader(), &services);
  Failures f;
  f.Check(services.getWindowSize == ZelkGetWindowSize,
          "ZelkGetWindowSize was not found in this executable");
  f.Check(services.doEvents == ZelkDoEvents, "ZelkDoEvents was not found in this executable");
  Report(tally, "binding: the system loader finds both services exported by this executable", f);
}

void RunAlignedBlocks(Tally& tally) {
  Failures f;
  const size_t sizes[] = {0, 1, 3, 15, 16, 17, 100, 4095, 4097, size_t{1} << 20};
  std::vector<uint8_t*> blocks;
  for (const size_t size : sizes) {
    auto* block = static_cast<uint8_t*>(win32::ObtainAligned(size));
    f.Check(block != nullptr, "a block of " + std::to_string(size) + " bytes was refused");
    if (block == nullptr) continue;
    f.Check(reinterpret_cast<uintptr_t>(block) % 16 == 0,
            "a block of " + std::to_string(size) + " bytes is at " +
                Hex(reinterpret_cast<uintptr_t>(block)) + ", not a multiple of 16");
    // Every byte is usable and no block overlaps another: each is filled with its own value and
    // read back after all of them were written.
    std::memset(block, static_cast<int>(blocks.size() + 1), size);
    blocks.push_back(block);
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    for (size_t b = 0; b < sizes[i]; ++b) {
      if (blocks[i][b] != static_cast<uint8_t>(i + 1)) {
        f.Check(false,
                "block " + std::to_string(i) + " was overwritten at byte " + std::to_string(b));
        break;
      }
    }
    win32::ReleaseAligned(blocks[i]);
  }
  win32::ReleaseAligned(nullptr);
  Report(tally, "heap: blocks are aligned to 16, fully usable and disjoint", f);

  // Sizes whose padding would wrap around: a small block handed back for them would be overrun.
  Failures g;
  for (const size_t size : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX - 15, SIZE_MAX - 18, SIZE_MAX - 19}) {
    void* block = win32::ObtainAligned(size);
    g.Check(block == nullptr, "a block of " + std::to_string(size) + " bytes was granted");
    win32::ReleaseAligned(block);
  }
  Report(tally, "heap: sizes near the top of the address space are refused", g);
}

}  // namespace

int main() {
  Tally tally{};
  for (const BindCase& c : kBindCases) RunBindCase(tally, c);
  RunSystemBinding(tally);
  RunAlignedBlocks(tally);
  return Finish(tally);
}
