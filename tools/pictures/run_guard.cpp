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

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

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
  sigemptyset(&action.sa_mask);
  for (const int s : kStopSignals) sigaddset(&action.sa_mask, s);
  for (const int s : kStopSignals) ::sigaction(s, &action, nullptr);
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
  sigset_t stops;
  sigemptyset(&stops);
  for (const int s : kStopSignals) sigaddset(&stops, s);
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
