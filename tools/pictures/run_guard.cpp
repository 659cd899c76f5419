#include "pictures/run_guard.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace foldfx::tools {

namespace {

// The handler may run at any instruction, so it reads only this fixed table: a slot is written
// while its state is Free and published by the release store of its kind.
constexpr int32_t kSlots = 16;
constexpr int32_t kFree = 0;

struct Slot {
  std::atomic<int32_t> kind{kFree};
  char path[PATH_MAX];
};

Slot gSlots[kSlots];
char gMessage[256];
size_t gMessageLength = 0;
// A copy of stderr taken at start: a library call may have stderr pointed elsewhere when a stop
// comes (the video encoders' output is kept from the terminal).
int gMessageFd = STDERR_FILENO;
bool gHeldForGood = false;

// Every signal whose default ends the process and that a handler can catch stops the run as
// SIGINT does, with the real-time signals besides (stopSet). A CPU-time limit (SIGXCPU), an alarm
// or a user signal must leave no temporary either.
constexpr int kStopSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT,   SIGALRM, SIGUSR1, SIGUSR2,
                                SIGPROF, SIGXCPU, SIGVTALRM, SIGSTKFLT, SIGIO,   SIGPWR};
// Faults and aborts remove the temporaries too, then take the action they had before (the
// default: a core dump; under a sanitizer, its report), so a crash still ends as a crash.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};
constexpr size_t kFaults = sizeof kFaultSignals / sizeof kFaultSignals[0];
struct sigaction gFaultPrevious[kFaults];

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kStopSignals) sigaddset(&set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
  return set;
}

// Empties a folder of ours with system calls only (opendir allocates, which a handler must not).
// Unlinking while reading may skip entries, so it reads again until a pass finds nothing left, or
// removes nothing (an entry it cannot remove must not hold the handler in a loop).
void EmptyFolder(const char* path) {
  const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (dir < 0) return;
  alignas(8) char buffer[4096];
  for (bool again = true; again;) {
    bool found = false;
    bool removed = false;
    ::lseek(dir, 0, SEEK_SET);
    for (;;) {
      const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
        uint16_t length = 0;
        std::memcpy(&length, buffer + at + 16, sizeof length);
        const char* name = buffer + at + 19;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
          found = true;
          removed = ::unlinkat(dir, name, 0) == 0 || removed;
        }
        at += length;
      }
    }
    again = found && removed;
  }
  ::close(dir);
}

// Files first, so a file registered inside a registered folder goes before the folder.
void RemoveAll() {
  for (const int32_t pass :
       {static_cast<int32_t>(TemporaryKind::File), static_cast<int32_t>(TemporaryKind::Folder)}) {
    for (Slot& slot : gSlots) {
      if (slot.kind.load(std::memory_order_acquire) != pass) continue;
      if (pass == static_cast<int32_t>(TemporaryKind::Folder)) {
        EmptyFolder(slot.path);
        ::rmdir(slot.path);
      } else {
        ::unlink(slot.path);
      }
      slot.kind.store(kFree, std::memory_order_release);
    }
  }
}

void OnStop(int signal) {
  RemoveAll();
  if (gMessageLength > 0) {
    const ssize_t written = ::write(gMessageFd, gMessage, gMessageLength);
    static_cast<void>(written);
  }
  ::_exit(kExitStoppedBase + signal);
}

void OnFault(int signal) {
  RemoveAll();
  for (size_t i = 0; i < kFaults; ++i) {
    if (kFaultSignals[i] != signal) continue;
    ::sigaction(signal, &gFaultPrevious[i], nullptr);
    // Blocked until this handler returns: a fault sent by kill() is then taken by that action; a
    // real one is, when its instruction runs again.
    ::raise(signal);
  }
}

}  // namespace

void InstallStopHandlers(const char* program) {
  // On a terminal a progress bar may be half drawn: the message starts on a line of its own.
  std::snprintf(gMessage, sizeof gMessage, "%s%s: interrupted; nothing written\n",
                ::isatty(STDERR_FILENO) != 0 ? "\n" : "", program);
  gMessageLength = std::strlen(gMessage);
  const int copy = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (copy >= 0) gMessageFd = copy;
  struct sigaction action {};
  action.sa_handler = OnStop;
  action.sa_mask = StopSet();
  for (int s = 1; s <= SIGRTMAX; ++s) {
    if (sigismember(&action.sa_mask, s) == 1) ::sigaction(s, &action, nullptr);
  }
  struct sigaction fault {};
  fault.sa_handler = OnFault;
  fault.sa_mask = action.sa_mask;
  for (size_t i = 0; i < kFaults; ++i) ::sigaction(kFaultSignals[i], &fault, &gFaultPrevious[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

int32_t RememberTemporary(const std::string& path, TemporaryKind kind) {
  if (path.size() >= PATH_MAX) return -1;
  for (int32_t i = 0; i < kSlots; ++i) {
    Slot& slot = gSlots[i];
    if (slot.kind.load(std::memory_order_acquire) != kFree) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.kind.store(static_cast<int32_t>(kind), std::memory_order_release);
    return i;
  }
  return -1;
}

void ForgetTemporary(int32_t slot) {
  if (slot >= 0 && slot < kSlots) gSlots[slot].kind.store(kFree, std::memory_order_release);
}

void RemoveTemporaries() {
  const StopBlock block;
  RemoveAll();
}

StopBlock::StopBlock() {
  const sigset_t stops = StopSet();
  ::pthread_sigmask(SIG_BLOCK, &stops, &previous);
}

StopBlock::~StopBlock() {
  if (!gHeldForGood) ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void HoldStopsUntilExit() {
  const StopBlock block;
  gHeldForGood = true;
}

void StopPoint(const char* phase) {
  const char* at = std::getenv("FOLDFX_TEST_STOP_AT");
  if (at == nullptr || std::strcmp(at, phase) != 0) return;
  const char* which = std::getenv("FOLDFX_TEST_STOP_SIGNAL");
  const int signal = which != nullptr ? std::atoi(which) : SIGINT;
  // raise() runs the handler before it returns, here, in this phase.
  ::raise(signal);
}

int ReportOutOfMemory(const char* program) {
  RemoveTemporaries();
  std::fprintf(stderr,
               "%s: error: out of memory (give smaller pictures, fewer frames or a lower "
               "--max-memory so the run is refused up front)\n",
               program);
  return 1;
}

int ReportEscapedException(const char* program) {
  RemoveTemporaries();
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: error: %s\n", program, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: error: an unexpected exception\n", program);
  }
  return 1;
}

}  // namespace foldfx::tools
