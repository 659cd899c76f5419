// A Win32 host, run under Wine, that calls foldfx.dll from several of its threads at once, each
// with its own DIB sections, DCs and parameter string, all starting together so the first calls
// race for the binding of the services. Every present is read back inside ZelkDoEvents: it must
// be the reference frame of that thread's play for a t after the one before (frames of nearby t
// can be equal, so the earliest match stands for them), and the window must show the back
// buffer. Two plays are large enough that each call also runs its own workers.
#include <windows.h>

#include <cstdint>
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

using foldfx::wine_test::CreateDib;
using foldfx::wine_test::DestroyDib;
using foldfx::wine_test::Dib;
using foldfx::wine_test::Failures;
using foldfx::wine_test::Noise;
using foldfx::wine_test::SamePixels;

namespace {

// State of one Effect call, kept on the stack of PlayThread. The two exports reach it through
// tPlay while the call runs.
struct Play {
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t duration;
  std::string params;
  Dib back;
  Dib screen;
  std::vector<uint8_t> oldCopy;
  std::vector<uint8_t> newCopy;
  // The scene is built on this buffer's address, so it may be overwritten but not resized once the
  // scene exists.
  std::vector<uint8_t> expected;
  std::vector<foldfx::AccumCell> cells;
  foldfx::Scene scene;
  int32_t lastT;
  int32_t presents;
  int32_t sizeCalls;
  Failures failures;
};

// The exports receive no argument that names their caller, so each thread finds its own play here.
// This holds only while the DLL calls the services on the thread that entered Effect; on another
// thread the pointer would be null.
thread_local Play* tPlay = nullptr;
HANDLE gStart = nullptr;  // a manual-reset event: every thread's first call begins at once
FoldfxEffectFn gEffect = nullptr;

// Rebuilds the frame for t from scratch: the untouched new picture is copied in first, because the
// previous try left its own frame in expected.
bool Matches(Play& p, int32_t t) {
  std::memcpy(p.expected.data(), p.newCopy.data(), p.newCopy.size());
  foldfx::AccumGrid grid{p.cells.data(), p.width, p.height};
  foldfx::ComposeFrameReference(p.scene, grid, t);
  return SamePixels(p.screen.bits, p.expected.data(), p.width, p.height, p.stride, nullptr);
}

}  // namespace

extern "C" __declspec(dllexport) void __cdecl ZelkGetWindowSize(int32_t* width, int32_t* height) {
  ++tPlay->sizeCalls;
  *width = tPlay->width;
  *height = tPlay->height;
}

extern "C" __declspec(dllexport) int32_t __cdecl ZelkDoEvents() {
  Play& p = *tPlay;
  // GDI batches drawing per thread, so the DIB bits may lag behind the DLL's last blit until the
  // batch is flushed.
  GdiFlush();
  ++p.presents;
  const std::string at = p.params + ", present " + std::to_string(p.presents) + ": ";
  std::string where;
  const bool shows = SamePixels(p.screen.bits, p.back.bits, p.width, p.height, p.stride, &where);
  p.failures.Check(shows, at + "the window differs from the back buffer at " + where);
  // The search is greedy. If frames 3 and 4 are equal and 4 was presented, 3 is taken and the next
  // search starts at 4, so an early match cannot skip a later frame. Running past duration means
  // no match.
  int32_t t = p.lastT + 1;
  while (t <= p.duration && !(foldfx::test::LoopDrawsAt(t, p.duration) && Matches(p, t))) ++t;
  p.failures.Check(t <= p.duration, at + "no reference frame after t = " + std::to_string(p.lastT));
  // After a failure lastT stays put, so one bad frame does not make the following presents fail
  // too.
  if (t <= p.duration) p.lastT = t;
  return 0;
}

namespace {

struct ThreadCase {
  int32_t width;
  int32_t height;
  const char* params;
  int32_t duration;
  int32_t calls;
};

// Each row becomes one thread, and a single WaitForMultipleObjects call accepts at most 64
// handles.
const ThreadCase kCases[] = {
    {9, 7, "top,bottom,1,1,7,5", 30, 6},
    {11, 5, "right,left,0,0,11,5", 25, 6},
    {13, 11, "left,top,002,3,9,7", 35, 6},
    {7, 13, "bottom,right,0,-3,7,20", 20, 6},
    {17, 9, "right,right,1,0,15,9", 30, 6},
    {6, 9, "left,bottom,-2,1,9,7", 40, 6},
    {1280, 1024, "right,left,0,0,1280,1024", 12, 1},
    {1280, 1024, "top,top,3,2,1270,1019", 12, 1},
};

// Written by one thread alone and read by main after that thread has ended, so it needs no lock.
struct ThreadResult {
  const ThreadCase* c;
  uint32_t seed;
  Failures failures;
};

DWORD WINAPI PlayThread(LPVOID arg) {
  auto& r = *static_cast<ThreadResult*>(arg);
  const ThreadCase& c = *r.c;
  for (int32_t call = 0; call < c.calls; ++call) {
    Play p{};
    p.width = c.width;
    p.height = c.height;
    p.stride = foldfx::RowStride(c.width);
    p.duration = c.duration;
    p.params = c.params;
    p.lastT = -1;
    // DIB rows are padded to four bytes: at width 9 a row takes 28 bytes, not 27, and 7 rows take
    // 196.
    const size_t bytes = static_cast<size_t>(p.stride) * static_cast<size_t>(p.height);
    p.back = CreateDib(c.width, c.height);
    p.screen = CreateDib(c.width, c.height);
    // Old pictures get odd seeds and new ones even. Case 1, call 2 has seed 100 and uses 205 and
    // 206. Cases lie 200 apart, so no two plays share a seed as long as a case makes at most 100
    // calls.
    p.oldCopy = Noise(bytes, 2 * (r.seed + static_cast<uint32_t>(call)) + 1);
    p.newCopy = Noise(bytes, 2 * (r.seed + static_cast<uint32_t>(call)) + 2);
    std::memcpy(p.back.bits, p.oldCopy.data(), bytes);
    // A fill unlike the noise, so a window that was never drawn does not pass for the back buffer.
    std::memset(p.screen.bits, 0xA5, bytes);
    // The DLL gets its own copy, which leaves newCopy intact for the reference frames and for the
    // check that the DLL did not write to its input.
    std::vector<uint8_t> newPicture = p.newCopy;
    foldfx::TransitionParams params{};
    foldfx::ParamCursor cursor{};
    foldfx::ResetParamCursor(cursor);
    foldfx::ReadTransitionParams(cursor, c.params, params);
    p.expected = p.newCopy;
    p.cells.resize(static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
    // The scene reads oldCopy rather than back.bits, since the DLL draws over the back buffer
    // during the play.
    p.scene = foldfx::MakeScene(params, c.duration,
                                foldfx::BottomUpPictures(p.oldCopy.data(), p.newCopy.data(),
                                                         p.expected.data(), c.width, c.height));
    GdiFlush();
    if (call == 0) WaitForSingleObject(gStart, INFINITE);
    // Must be set before the call, as both exports dereference it, and cleared after it, as p dies
    // with this loop pass.
    tPlay = &p;
    gEffect(p.screen.dc, p.back.dc, 0, p.back.bits, newPicture.data(), 0, c.params, c.duration);
    tPlay = nullptr;
    GdiFlush();
    for (const std::string& m : p.failures.messages) r.failures.Check(false, m);
    r.failures.Check(p.sizeCalls == 1, std::string(c.params) + ": the window size asked " +
                                           std::to_string(p.sizeCalls) + " times");
    // Without this, a DLL that never called ZelkDoEvents would pass, because the frame checks run
    // only there.
    r.failures.Check(p.presents > 0, std::string(c.params) + ": nothing was presented");
    r.failures.Check(newPicture == p.newCopy, std::string(c.params) + ": new picture written");
    DestroyDib(p.screen);
    DestroyDib(p.back);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  foldfx::wine_test::Tally tally{};
  const char* dllName = argc > 1 ? argv[1] : "foldfx.dll";
  Failures load;
  HMODULE dll = LoadLibraryA(dllName);
  FARPROC proc = dll != nullptr ? GetProcAddress(dll, FOLDFX_EFFECT_NAME) : nullptr;
  load.Check(proc != nullptr, std::string("cannot load Effect from ") + dllName);
  foldfx::wine_test::Report(tally, std::string("load ") + dllName, load);
  if (proc == nullptr) return foldfx::wine_test::Finish(tally);
  // Copies the pointer's bytes instead of casting between unrelated function types. It is done
  // before any thread exists, so the threads can read gEffect without a lock.
  std::memcpy(&gEffect, &proc, sizeof(gEffect));

  gStart = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  constexpr size_t kThreads = sizeof(kCases) / sizeof(kCases[0]);
  // Sized up front because the threads hold pointers to its elements; growing it later would move
  // them.
  std::vector<ThreadResult> results(kThreads);
  std::vector<HANDLE> threads;
  for (size_t i = 0; i < kThreads; ++i) {
    results[i].c = &kCases[i];
    results[i].seed = static_cast<uint32_t>(100 * i);
    threads.push_back(CreateThread(nullptr, 0, PlayThread, &results[i], 0, nullptr));
  }
  // Gives the threads time to prepare and reach the wait. A slower one finds the event already set
  // and runs on, so only the overlap depends on this delay.
  Sleep(50);
  SetEvent(gStart);
  WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
  // Reporting waits until all threads have ended, so tally is touched by main alone and the output
  // keeps the order of the cases.
  for (size_t i = 0; i < kThreads; ++i) {
    CloseHandle(threads[i]);
    foldfx::wine_test::Report(tally,
                              std::string("thread ") + std::to_string(i) + ": " +
                                  std::to_string(kCases[i].calls) + " plays of " + kCases[i].params,
                              results[i].failures);
  }
  CloseHandle(gStart);
  FreeLibrary(dll);
  return foldfx::wine_test::Finish(tally);
}
