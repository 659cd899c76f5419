// A Win32 host for foldfx.dll, run under Wine. It does what a real host does: exports
// ZelkGetWindowSize and ZelkDoEvents from its executable, keeps its back buffer in a 24-bit
// bottom-up DIB section selected into a memory DC, loads the DLL with LoadLibraryA and calls
// Effect as cdecl with eight 32-bit arguments. The window is a second memory DC with its own DIB
// section, so no display is needed.
//
// Every present is read back from the window inside ZelkDoEvents and must equal the reference
// renderer's frame for its elapsed time t. To know that t exactly, the DLL's import of
// timeGetTime is redirected to this program: either passed through to the real clock and
// recorded, or scripted. One case runs with the import untouched, where t is searched for.
#include <windows.h>
// After windows.h, whose types it relies on.
#include <mmsystem.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foldfx/foldfx.h"
#include "params/tokenizer.h"
#include "params/transition.h"
#include "render/compose.h"
#include "render/pixels.h"
#include "render/reference/reference.h"
#include "support/loop_rule.h"
#include "win32_pictures.h"
#include "wine_check.h"

using foldfx::AccumCell;
using foldfx::AccumGrid;
using foldfx::Scene;
using foldfx::wine_test::CreateDib;
using foldfx::wine_test::DestroyDib;
using foldfx::wine_test::Dib;
using foldfx::wine_test::Failures;
using foldfx::wine_test::Finish;
using foldfx::wine_test::Hex;
using foldfx::wine_test::Noise;
using foldfx::wine_test::Report;
using foldfx::wine_test::SamePixels;
using foldfx::wine_test::Tally;

// ---- The host services, exported from this executable ----------------------------------------
//
// Each service is entered through a two-instruction trampoline that notes the stack pointer at
// entry, so the tests can see whether the DLL calls out with the 16-byte alignment its own code
// keeps, even when (32-bit only) Effect itself was entered with a misaligned stack.

extern "C" {
uintptr_t gSizeEntrySp = 0;
uintptr_t gEventsEntrySp = 0;
__attribute__((used)) void __cdecl HostGetWindowSize(int32_t* width, int32_t* height);
__attribute__((used)) int32_t __cdecl HostDoEvents();

// Saves the stack pointer at entry into `slot`, then jumps on to `target`; 32-bit C names carry
// a leading underscore.
#if defined(__i386__)
#define FOLDFX_TRAMPOLINE(slot, target) "movl %esp, _" slot "\n\tjmp _" target
#else
#define FOLDFX_TRAMPOLINE(slot, target) "movq %rsp, " slot "(%rip)\n\tjmp " target
#endif
__declspec(dllexport) __attribute__((naked)) void __cdecl ZelkGetWindowSize(int32_t*, int32_t*) {
  asm(FOLDFX_TRAMPOLINE("gSizeEntrySp", "HostGetWindowSize"));
}
__declspec(dllexport) __attribute__((naked)) int32_t __cdecl ZelkDoEvents() {
  asm(FOLDFX_TRAMPOLINE("gEventsEntrySp", "HostDoEvents"));
}
}

namespace {

// Only 32-bit x86 lets a caller enter Effect with a stack off 16 (Win32 promises 4 bytes); the
// x64 convention makes every caller keep 16, so those cases are 32-bit only.
constexpr bool kCallersMayMisalign = sizeof(void*) == 4;

// The new picture sits at the very end of read-only pages followed by an inaccessible one: a
// write anywhere in it or a read past its end faults at once.
struct FencedPicture {
  void* base;
  uint8_t* bytes;
  size_t readable;  // bytes of the read-only pages
};

FencedPicture CreateFenced(const std::vector<uint8_t>& content) {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const size_t page = system.dwPageSize;
  FencedPicture f{};
  f.readable = (content.size() + page - 1) / page * page;
  f.base = VirtualAlloc(nullptr, f.readable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  f.bytes = static_cast<uint8_t*>(f.base) + (f.readable - content.size());
  std::memcpy(f.bytes, content.data(), content.size());
  DWORD was = 0;
  VirtualProtect(f.base, f.readable, PAGE_READONLY, &was);
  VirtualProtect(static_cast<uint8_t*>(f.base) + f.readable, page, PAGE_NOACCESS, &was);
  return f;
}

void DestroyFenced(FencedPicture& f) { VirtualFree(f.base, 0, MEM_RELEASE); }

// ---- The DLL's clock --------------------------------------------------------------------------

enum class Clock : int32_t {
  Scripted,   // the import answers the case's readings
  Recorded,   // the import passes the real clock through and notes every reading
  Untouched,  // the import is left alone; t is searched for
};

using TimeFn = DWORD(WINAPI*)();

// The import address table slot through which foldfx.dll calls WINMM's timeGetTime.
TimeFn* FindClockImport(HMODULE module) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // The host and the DLL are built for the same machine, so the native header types fit both.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return nullptr;
  for (auto* imp = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       imp->Name != 0; ++imp) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + imp->Name), "winmm.dll") != 0) continue;
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(const_cast<uint8_t*>(base) + imp->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "timeGetTime") == 0) {
        return reinterpret_cast<TimeFn*>(&slots->u1.Function);
      }
    }
  }
  return nullptr;
}

void WriteSlot(TimeFn* slot, TimeFn fn) {
  DWORD was = 0;
  VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &was);
  *slot = fn;
  VirtualProtect(slot, sizeof(*slot), was, &was);
}

// ---- One play: what is expected and what happened ---------------------------------------------

struct Play {
  // The window and the pictures.
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t duration;
  Dib back;    // the back buffer, in the source DC
  Dib screen;  // the window, the destination DC
  std::vector<uint8_t> screenBefore;
  FencedPicture newPicture;
  std::vector<uint8_t> newCopy;
  std::vector<uint8_t> oldCopy;
  // The reference renderer's view of the same play.
  Scene scene;
  std::vector<uint8_t> expected;
  std::vector<AccumCell> cells;
  // The clock.
  Clock clock;
  const std::vector<int32_t>* script;
  size_t scriptNext;
  uint32_t startReading;  // Scripted: the clock's value at the start
  bool haveStart;
  uint32_t start;  // the DLL's first reading: its start time
  uint32_t lastReading;
  std::vector<int32_t> distinctT;  // elapsed times the DLL read, each run of equal ones once
  bool scriptOverrun;
  uint32_t hostStart;  // Untouched: the host's own reading just before the call
  // The host's side of the conversation.
  int32_t stopAfter;
  int32_t sizeCalls;
  int32_t eventCalls;
  int32_t misalignedCalls;
  std::vector<int32_t> presents;  // the t of every present, in order
  std::vector<uint8_t> lastFrame;
  Failures* failures;
};

Play* gPlay = nullptr;
TimeFn gRealClock = nullptr;

DWORD WINAPI ClockHook() {
  Play* p = gPlay;
  if (p == nullptr || p->clock == Clock::Untouched) return gRealClock();
  uint32_t now = 0;
  if (p->clock == Clock::Recorded) {
    now = gRealClock();
  } else if (!p->haveStart) {
    now = p->startReading;
  } else if (p->scriptNext < p->script->size()) {
    now = p->start + static_cast<uint32_t>((*p->script)[p->scriptNext++]);
  } else {
    // The play should have ended with the script; a reading past d ends it now.
    p->scriptOverrun = true;
    now = p->start + static_cast<uint32_t>(p->duration) + 1000u;
  }
  if (!p->haveStart) {
    p->haveStart = true;
    p->start = now;
  } else {
    const auto t = static_cast<int32_t>(now - p->start);
    if (p->distinctT.empty() || p->distinctT.back() != t) p->distinctT.push_back(t);
  }
  p->lastReading = now;
  return now;
}

void NoteEntryAlignment(Play& p, uintptr_t entrySp, const char* service) {
  // The DLL calls with the stack pointer a multiple of 16; the call then pushes the return
  // address.
  if ((entrySp + sizeof(void*)) % 16 != 0) {
    ++p.misalignedCalls;
    if (p.misalignedCalls == 1) {
      p.failures->Check(false, std::string(service) + " was entered with sp " + Hex(entrySp) +
                                   ": the DLL calls out with a stack not aligned to 16");
    }
  }
}

bool MatchesReference(Play& p, int32_t t, std::string* where) {
  // In place: the scene points at this buffer.
  std::memcpy(p.expected.data(), p.newCopy.data(), p.newCopy.size());
  AccumGrid grid{p.cells.data(), p.width, p.height};
  foldfx::ComposeFrameReference(p.scene, grid, t);
  return SamePixels(p.screen.bits, p.expected.data(), p.width, p.height, p.stride, where);
}

}  // namespace

extern "C" void __cdecl HostGetWindowSize(int32_t* width, int32_t* height) {
  Play& p = *gPlay;
  NoteEntryAlignment(p, gSizeEntrySp, "ZelkGetWindowSize");
  ++p.sizeCalls;
  *width = p.width;
  *height = p.height;
}

extern "C" int32_t __cdecl HostDoEvents() {
  Play& p = *gPlay;
  Failures& f = *p.failures;
  NoteEntryAlignment(p, gEventsEntrySp, "ZelkDoEvents");
  ++p.eventCalls;
  const std::string present = "present " + std::to_string(p.presents.size() + 1);
  GdiFlush();
  // Each comparison runs before its message is built: the message reports where it failed.
  std::string where;
  const bool showsBackBuffer =
      SamePixels(p.screen.bits, p.back.bits, p.width, p.height, p.stride, &where);
  f.Check(showsBackBuffer, present + ": the window differs from the back buffer at " + where);

  const int32_t d = p.duration;
  const int32_t previous = p.presents.empty() ? -1 : p.presents.back();
  int32_t t = -1;
  if (p.clock == Clock::Untouched) {
    // The DLL's start came after hostStart and its reading before now: t is at most their gap.
    const auto bound = static_cast<int32_t>(timeGetTime() - p.hostStart);
    for (int32_t c = previous + 1; c <= d && c <= bound; ++c) {
      if (foldfx::test::LoopDrawsAt(c, d) && MatchesReference(p, c, nullptr)) {
        t = c;
        break;
      }
    }
    f.Check(t >= 0, present + ": matches the reference frame of no t in (" +
                        std::to_string(previous) + ", " + std::to_string(bound < d ? bound : d) +
                        "] other than d/2");
  } else {
    // Nothing reads the clock between the frame's reading and its present.
    t = static_cast<int32_t>(p.lastReading - p.start);
    f.Check(t > previous,
            present + ": t = " + std::to_string(t) + " after " + std::to_string(previous));
    f.Check(foldfx::test::LoopDrawsAt(t, d),
            present + ": drawn for t = " + std::to_string(t) + ", outside [0, d] or d/2");
    const bool matches = MatchesReference(p, t, &where);
    f.Check(matches,
            present + " (t = " + std::to_string(t) + "): differs from the reference at " + where);
  }
  p.presents.push_back(t);
  p.lastFrame.assign(p.screen.bits, p.screen.bits + p.newCopy.size());
  return p.stopAfter > 0 && static_cast<int32_t>(p.presents.size()) >= p.stopAfter ? 1 : 0;
}

namespace {

// ---- Cases ------------------------------------------------------------------------------------

struct Case {
  std::string name;
  int32_t width;
  int32_t height;
  std::string params;
  int32_t duration;
  Clock clock;
  std::vector<int32_t> script;    // Scripted: elapsed readings after the start reading
  uint32_t startReading;          // Scripted: the clock at the start
  std::vector<int32_t> presents;  // Scripted: the t of every present, in order
  int32_t stopAfter;              // ZelkDoEvents asks to stop at this present; 0: never
  uint32_t stackOffset;           // bytes below 16-byte alignment at the call; 0: a plain C call
  const char* threads;            // FOLDFX_THREADS for the call; null: unset
};

// Each elapsed time from 0 to d, read twice: the second reading of a value must draw nothing.
std::vector<int32_t> EveryMsTwice(int32_t d) {
  std::vector<int32_t> readings;
  for (int32_t t = 0; t <= d; ++t) readings.insert(readings.end(), {t, t});
  return readings;
}

std::vector<int32_t> AllButHalf(int32_t d) {
  std::vector<int32_t> presents;
  for (int32_t t = 0; t <= d; ++t) {
    if (foldfx::test::LoopDrawsAt(t, d)) presents.push_back(t);
  }
  return presents;
}

const char* const kSides[] = {"top", "right", "bottom", "left"};

struct Window {
  int32_t width;
  int32_t height;
  const char* rect;
};

// Odd and even sides, rectangles inside, filling and sticking out of the window, a 1 x 1 window.
const Window kWindows[] = {
    {9, 7, "1,1,7,5"},   {11, 5, "0,0,11,5"}, {7, 13, "2,-3,5,20"}, {6, 9, "-2,1,9,7"},
    {13, 11, "3,2,7,8"}, {1, 1, "0,0,1,1"},   {5, 3, "0,0,5,3"},    {10, 8, "1,1,6,6"},
};

std::string WindowName(const Window& w) {
  return std::to_string(w.width) + "x" + std::to_string(w.height) + " rect " + w.rect;
}

std::vector<Case> BuildCases() {
  std::vector<Case> cases;
  // Every fold side with every shade side, so every shade mode in every orientation, each
  // elapsed time drawn once; odd and even durations.
  for (int32_t fold = 0; fold < 4; ++fold) {
    for (int32_t shade = 0; shade < 4; ++shade) {
      const Window& w = kWindows[(fold * 4 + shade) % 8];
      const int32_t d = shade % 2 == 0 ? 17 : 24;
      const auto mode = foldfx::SelectShadeMode(static_cast<foldfx::Side>(fold),
                                                static_cast<foldfx::Side>(shade));
      Case c{};
      c.name = std::string("fold ") + kSides[fold] + ", shade " + kSides[shade] + " (" +
               foldfx::ShadeModeName(mode) + "), " + WindowName(w) + ", d = " + std::to_string(d) +
               ", every ms";
      c.width = w.width;
      c.height = w.height;
      c.params = std::string(kSides[fold]) + "," + kSides[shade] + "," + w.rect;
      c.duration = d;
      c.clock = Clock::Scripted;
      c.script = EveryMsTwice(d);
      c.startReading = 5000;
      c.presents = AllButHalf(d);
      cases.push_back(c);
    }
  }

  // Windows wide enough for the DLL's vector rows to run their full width, not only their tails,
  // each entered (32-bit) with the stack at another offset from 16: vector code is where a
  // misaligned stack would fault.
  const Window wide[] = {
      {67, 35, "2,1,61,33"}, {41, 70, "0,3,41,64"}, {96, 20, "-5,0,90,20"}, {33, 51, "1,-4,31,60"}};
  for (int32_t fold = 0; fold < 4; ++fold) {
    const Window& w = wide[fold];
    const int32_t d = 40;
    const auto offset = kCallersMayMisalign ? static_cast<uint32_t>(4 * fold) : 0u;
    Case c{};
    c.name = std::string("wide: fold ") + kSides[fold] + ", shade " + kSides[(fold + 1) % 4] +
             ", " + WindowName(w) + ", stack " + std::to_string(offset) + " off 16, d = 40";
    c.width = w.width;
    c.height = w.height;
    c.params = std::string(kSides[fold]) + "," + kSides[(fold + 1) % 4] + "," + w.rect;
    c.duration = d;
    c.clock = Clock::Scripted;
    for (int32_t t = 0; t < d; t += 3) c.script.push_back(t);
    c.script.push_back(d);
    c.startReading = 77;
    for (const int32_t t : c.script) {
      if (foldfx::test::LoopDrawsAt(t, d)) c.presents.push_back(t);
    }
    c.stackOffset = offset;
    cases.push_back(c);
  }

  // The ends of the duration and the clock's odd readings, scripted.
  struct Edge {
    const char* name;
    const char* params;
    int32_t duration;
    std::vector<int32_t> script;
    uint32_t startReading;
    std::vector<int32_t> presents;
    int32_t stopAfter;
  };
  // clang-format off
  const std::vector<Edge> edges = {
      {"d = 0: nothing presented, the back buffer holds the new picture",
       "left,top,1,1,7,5", 0, {0, 1, 2}, 100, {}, 0},
      {"d < 0: nothing presented",
       "left,top,1,1,7,5", -7, {0, 1, 2}, 100, {}, 0},
      {"d = 1: t = 0 is the half and draws nothing, the one frame is t = 1",
       "bottom,top,0,1,9,6", 1, {0, 0, 1}, 100, {1}, 0},
      {"d = 2: frames for t = 0 and 2 only",
       "right,left,1,0,8,7", 2, {0, 1, 1, 2}, 100, {0, 2}, 0},
      {"d = 3: the half (1) is skipped",
       "top,right,1,1,7,5", 3, {0, 1, 2, 3}, 100, {0, 2, 3}, 0},
      {"readings skip ahead: a frame for each one seen",
       "left,right,0,0,9,7", 30, {0, 7, 7, 15, 16, 29, 30}, 100, {0, 7, 16, 29, 30}, 0},
      {"readings jump past d: the last frame is the one before the jump",
       "top,top,1,1,7,5", 10, {0, 4, 12}, 100, {0, 4}, 0},
      {"the first reading is past d: nothing presented",
       "top,top,1,1,7,5", 10, {11}, 100, {}, 0},
      {"a stop request after the first present ends the play",
       "bottom,left,1,1,7,5", 20, EveryMsTwice(20), 100, {0}, 1},
      {"a stop request after the third present",
       "right,bottom,0,2,9,4", 20, EveryMsTwice(20), 100, {0, 1, 2}, 3},
      {"the clock wraps at 2^32 during the play",
       "left,bottom,1,1,7,5", 20, EveryMsTwice(20), 0xFFFFFFF6u, AllButHalf(20), 0},
      {"an empty parameter string",
       "", 6, EveryMsTwice(6), 100, AllButHalf(6), 0},
      {"malformed parameters",
       "diagonal,,x,-,99999999999,4", 6, EveryMsTwice(6), 100, AllButHalf(6), 0},
  };
  // clang-format on
  for (const Edge& e : edges) {
    Case c{};
    c.name = e.name;
    c.width = 9;
    c.height = 7;
    c.params = e.params;
    c.duration = e.duration;
    c.clock = Clock::Scripted;
    c.script = e.script;
    c.startReading = e.startReading;
    c.presents = e.presents;
    c.stopAfter = e.stopAfter;
    cases.push_back(c);
  }

  // The real clock, recorded: whatever it reads, every frame must be the one for its reading.
  struct Real {
    const char* name;
    Window window;
    const char* sides;
    int32_t duration;
    Clock clock;
    int32_t stopAfter;
    uint32_t stackOffset;
  };
  // clang-format off
  const Real reals[] = {
      {"real clock", {9, 7, "1,1,7,5"}, "top,bottom", 40, Clock::Recorded, 0, 0},
      {"real clock", {11, 5, "0,0,11,5"}, "right,top", 40, Clock::Recorded, 0, 0},
      {"real clock", {7, 13, "2,-3,5,20"}, "bottom,bottom", 40, Clock::Recorded, 0, 0},
      {"real clock", {13, 11, "3,2,7,8"}, "left,top", 40, Clock::Recorded, 0, 0},
      {"real clock, d = 1", {9, 7, "1,1,7,5"}, "top,left", 1, Clock::Recorded, 0, 0},
      {"real clock, stop at present 1", {9, 7, "1,1,7,5"}, "left,left", 500, Clock::Recorded, 1, 0},
      // Win32 promises only 4-byte stack alignment: Effect must realign before its SSE2 code.
      {"stack 4 off 16", {9, 7, "1,1,7,5"}, "right,right", 30, Clock::Recorded, 0, 4},
      {"stack 8 off 16", {11, 5, "0,0,11,5"}, "top,right", 30, Clock::Recorded, 0, 8},
      {"stack 12 off 16", {7, 13, "2,-3,5,20"}, "bottom,right", 30, Clock::Recorded, 0, 12},
      // Nothing redirected: the DLL's own import of timeGetTime drives the play. Long enough that
      // no stall of the machine between the DLL's first two readings can skip every frame.
      {"untouched clock", {9, 7, "1,1,7,5"}, "bottom,top", 150, Clock::Untouched, 0, 0},
      {"untouched, stack 4 off 16", {9, 7, "1,1,7,5"}, "left,bottom", 150, Clock::Untouched, 0, 4},
  };
  // clang-format on
  for (const Real& r : reals) {
    if (r.stackOffset != 0 && !kCallersMayMisalign) continue;
    Case c{};
    c.name = std::string(r.name) + ": " + r.sides + ", " + WindowName(r.window) +
             ", d = " + std::to_string(r.duration);
    c.width = r.window.width;
    c.height = r.window.height;
    c.params = std::string(r.sides) + "," + r.window.rect;
    c.duration = r.duration;
    c.clock = r.clock;
    c.stopAfter = r.stopAfter;
    c.stackOffset = r.stackOffset;
    cases.push_back(c);
  }

  // A 4K window: the set-up copies and every frame split into bands on worker threads, and the
  // same play on the calling thread alone. Scripted, so only a few frames need the reference.
  for (const char* threads : {"4", "1"}) {
    Case c{};
    c.name = std::string("3840x2160 right,left, FOLDFX_THREADS=") + threads;
    c.width = 3840;
    c.height = 2160;
    c.params = "right,left,0,0,3840,2160";
    c.duration = 20;
    c.clock = Clock::Scripted;
    c.script = {0, 3, 9, 10, 14, 20};
    c.startReading = 5000;
    c.presents = {0, 3, 9, 14, 20};
    c.threads = threads;
    cases.push_back(c);
  }
  return cases;
}

// ---- Calling Effect ---------------------------------------------------------------------------

#if defined(__i386__)
struct EffectArgs {
  uint32_t values[8];  // in argument order; the first ends up at the lowest address
};

// Calls Effect with its eight arguments pushed onto a stack that sits offset bytes below a
// multiple of 16 at the call instruction, as a host built by another compiler may leave it.
void CallWithStackOffset(FoldfxEffectFn effect, const EffectArgs& args, uint32_t offset) {
  const uint32_t* values = args.values;
  void* target = nullptr;
  std::memcpy(&target, &effect, sizeof(target));
  asm volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl %%edx, %%esp\n\t"
      "pushl 28(%%eax)\n\t"
      "pushl 24(%%eax)\n\t"
      "pushl 20(%%eax)\n\t"
      "pushl 16(%%eax)\n\t"
      "pushl 12(%%eax)\n\t"
      "pushl 8(%%eax)\n\t"
      "pushl 4(%%eax)\n\t"
      "pushl (%%eax)\n\t"
      "call *%%ecx\n\t"
      "movl %%esi, %%esp"
      : "+a"(values), "+c"(target), "+d"(offset)
      :
      : "esi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
}

uint32_t Bits(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
#endif

const char* gCurrentCase = "";
Tally* gTally = nullptr;

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  std::printf("FAIL  %s\n      exception %s at %s\n", gCurrentCase, Hex(r->ExceptionCode).c_str(),
              Hex(reinterpret_cast<uintptr_t>(r->ExceptionAddress)).c_str());
  if (r->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && r->NumberParameters >= 2) {
    const uintptr_t address = r->ExceptionInformation[1];
    std::printf("      %s of %s\n", r->ExceptionInformation[0] != 0 ? "write" : "read",
                Hex(address).c_str());
    if (gPlay != nullptr) {
      const auto base = reinterpret_cast<uintptr_t>(gPlay->newPicture.base);
      if (address >= base && address - base <= gPlay->newPicture.readable + 4096) {
        std::printf("      in the new picture's fenced pages: a write to it or a read past it\n");
      }
    }
  }
  if (gTally != nullptr) {
    std::printf("%d passed, %d failed\n", static_cast<int>(gTally->passed),
                static_cast<int>(gTally->failed + 1));
  }
  std::fflush(stdout);
  ExitProcess(1);
}

void RunCase(Tally& tally, FoldfxEffectFn effect, TimeFn* clockSlot, const Case& c, uint32_t seed) {
  gCurrentCase = c.name.c_str();
  Failures f;
  Play p{};
  p.failures = &f;
  p.width = c.width;
  p.height = c.height;
  p.stride = foldfx::RowStride(c.width);
  p.duration = c.duration;
  p.clock = c.clock;
  p.script = &c.script;
  p.startReading = c.startReading;
  p.stopAfter = c.stopAfter;

  const size_t bytes = static_cast<size_t>(p.stride) * static_cast<size_t>(p.height);
  p.back = CreateDib(c.width, c.height);
  p.screen = CreateDib(c.width, c.height);
  p.oldCopy = Noise(bytes, 2 * seed + 1);
  p.newCopy = Noise(bytes, 2 * seed + 2);
  std::memcpy(p.back.bits, p.oldCopy.data(), bytes);
  std::memset(p.screen.bits, 0xA5, bytes);
  p.screenBefore.assign(p.screen.bits, p.screen.bits + bytes);
  p.newPicture = CreateFenced(p.newCopy);

  foldfx::TransitionParams params{};
  foldfx::ParamCursor cursor{};
  foldfx::ResetParamCursor(cursor);
  foldfx::ReadTransitionParams(cursor, c.params.c_str(), params);
  p.expected = p.newCopy;
  p.cells.resize(static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
  p.scene = foldfx::MakeScene(params, c.duration,
                              foldfx::BottomUpPictures(p.oldCopy.data(), p.newCopy.data(),
                                                       p.expected.data(), c.width, c.height));

  WriteSlot(clockSlot, c.clock == Clock::Untouched ? gRealClock : ClockHook);
  GdiFlush();
  SetEnvironmentVariableA("FOLDFX_THREADS", c.threads);
  // Arguments 3 and 6 are never read; values that would fault if they were used as pointers.
  gPlay = &p;
  p.hostStart = timeGetTime();
  if (c.stackOffset == 0) {
    effect(p.screen.dc, p.back.dc, 0xDEAD0003u, p.back.bits, p.newPicture.bytes, 0xDEAD0006u,
           c.params.c_str(), c.duration);
  } else {
#if defined(__i386__)
    const EffectArgs args{{Bits(p.screen.dc), Bits(p.back.dc), 0xDEAD0003u, Bits(p.back.bits),
                           Bits(p.newPicture.bytes), 0xDEAD0006u, Bits(c.params.c_str()),
                           static_cast<uint32_t>(c.duration)}};
    CallWithStackOffset(effect, args, c.stackOffset);
#endif
  }
  gPlay = nullptr;
  GdiFlush();

  const int32_t d = c.duration;
  f.Check(p.sizeCalls == 1,
          "ZelkGetWindowSize was called " + std::to_string(p.sizeCalls) + " times, not once");
  f.Check(p.eventCalls == static_cast<int32_t>(p.presents.size()),
          "ZelkDoEvents was called outside a present");
  f.Check(std::memcmp(p.newPicture.bytes, p.newCopy.data(), bytes) == 0,
          "the new picture was changed");
  std::string where;
  if (p.presents.empty()) {
    f.Check(std::memcmp(p.back.bits, p.newCopy.data(), bytes) == 0,
            "without a present the back buffer must hold the new picture, padding included");
    f.Check(std::memcmp(p.screen.bits, p.screenBefore.data(), bytes) == 0,
            "the window was drawn although nothing was presented");
  } else {
    const bool backKept =
        SamePixels(p.back.bits, p.lastFrame.data(), c.width, c.height, p.stride, &where);
    f.Check(backKept, "the back buffer differs from the last present at " + where);
    const bool screenKept =
        SamePixels(p.screen.bits, p.lastFrame.data(), c.width, c.height, p.stride, &where);
    f.Check(screenKept, "the window changed after the last present at " + where);
  }

  auto list = [](const std::vector<int32_t>& ts) {
    std::string s = "{";
    for (size_t i = 0; i < ts.size(); ++i) {
      if (i > 0) s += ' ';
      s += std::to_string(ts[i]);
    }
    s += '}';
    return s;
  };
  if (c.clock == Clock::Scripted) {
    f.Check(p.presents == c.presents,
            "presents at t = " + list(p.presents) + ", expected " + list(c.presents));
    f.Check(!p.scriptOverrun, "the clock was read after the play should have ended");
  } else if (c.clock == Clock::Recorded && d > 0) {
    // Each new reading from 0 to d draws once, except d/2; the play ends with d, a reading past
    // d or the stop request.
    const foldfx::test::LoopPlay play = foldfx::test::PlayLoop(
        p.distinctT, d, c.stopAfter > 0 ? static_cast<size_t>(c.stopAfter) : 0);
    const std::vector<int32_t>& due = play.drawn;
    f.Check(p.presents == due, "readings " + list(p.distinctT) + " drew " + list(p.presents) +
                                   ", expected " + list(due));
    f.Check(play.readingsTaken == p.distinctT.size(),
            "the clock was read after the play should have ended: " + list(p.distinctT));
    if (c.stopAfter == 0 && !p.distinctT.empty() && p.distinctT.back() > d) {
      f.Note("the clock jumped past d = " + std::to_string(d) + " to t = " +
             std::to_string(p.distinctT.back()) + ", so no frame for d, as the loop defines");
    }
  } else if (c.clock == Clock::Untouched && d > 0 && c.stopAfter == 0) {
    f.Check(!p.presents.empty(), "nothing was presented");
    if (!p.presents.empty() && p.presents.back() != d) {
      f.Note("the last frame was for t = " + std::to_string(p.presents.back()) +
             ": the clock must have jumped past d between two readings");
    }
  }
  if (c.stopAfter > 0) {
    f.Check(static_cast<int32_t>(p.presents.size()) == c.stopAfter,
            std::to_string(p.presents.size()) + " presents despite the stop request at present " +
                std::to_string(c.stopAfter));
  }
  if (p.misalignedCalls > 1) {
    f.Check(false, std::to_string(p.misalignedCalls) + " service calls with a misaligned stack");
  }

  DestroyFenced(p.newPicture);
  DestroyDib(p.screen);
  DestroyDib(p.back);
  Report(tally, c.name, f);
}

}  // namespace

int main(int argc, char** argv) {
  Tally tally{};
  gTally = &tally;
  SetUnhandledExceptionFilter(ReportCrash);
  const char* dllName = argc > 1 ? argv[1] : "foldfx.dll";

  Failures load;
  HMODULE dll = LoadLibraryA(dllName);
  load.Check(dll != nullptr, std::string("LoadLibraryA(\"") + dllName + "\") failed, error " +
                                 std::to_string(GetLastError()));
  FARPROC proc = dll != nullptr ? GetProcAddress(dll, FOLDFX_EFFECT_NAME) : nullptr;
  load.Check(dll == nullptr || proc != nullptr, "the DLL does not export Effect");
  TimeFn* clockSlot = dll != nullptr ? FindClockImport(dll) : nullptr;
  load.Check(dll == nullptr || clockSlot != nullptr,
             "the DLL does not import timeGetTime from WINMM");
  Report(tally, std::string("load ") + dllName + ", find Effect and its clock import", load);
  if (!load.messages.empty()) return Finish(tally);

  FoldfxEffectFn effect = nullptr;
  std::memcpy(&effect, &proc, sizeof(effect));
  gRealClock = *clockSlot;

  const std::vector<Case> cases = BuildCases();
  for (size_t i = 0; i < cases.size(); ++i) {
    RunCase(tally, effect, clockSlot, cases[i], static_cast<uint32_t>(i));
  }
  WriteSlot(clockSlot, gRealClock);
  FreeLibrary(dll);
  return Finish(tally);
}
