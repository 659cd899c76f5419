#include "tools/view/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include "pictures/atomic_output.h"

namespace foldfx::tools {

bool WatchFolder(const std::string& folder, FolderWatch& watch, std::string& error) {
  watch.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch.fd < 0) {
    error = ErrnoMessage("inotify");
    return false;
  }
  constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (::inotify_add_watch(watch.fd, folder.c_str(), kEvents) < 0) {
    error = ErrnoMessage(folder);
    StopWatching(watch);
    return false;
  }
  return true;
}

bool FolderChanged(FolderWatch& watch) {
  if (watch.fd < 0) return false;
  // Big enough for many events with names; what is in them does not matter, the folder is read
  // again whole.
  alignas(inotify_event) char events[16384];
  bool changed = false;
  for (;;) {
    const ssize_t n = ::read(watch.fd, events, sizeof events);
    if (n > 0) {
      changed = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return changed;  // EAGAIN: nothing more for now
  }
}

void StopWatching(FolderWatch& watch) {
  if (watch.fd >= 0) ::close(watch.fd);
  watch.fd = -1;
}

}  // namespace foldfx::tools
