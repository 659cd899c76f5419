// Notice of a folder's files coming and going (inotify), asked for without ever waiting, so a
// show can look between two frames of a fold.
#pragma once

#include <string>

namespace foldfx::tools {

struct FolderWatch {
  int fd = -1;
};

// Files finished or moved into the folder, and files deleted or moved out, are noticed. A file
// still being written is not: it counts once it is closed.
bool WatchFolder(const std::string& folder, FolderWatch& watch, std::string& error);
// True when anything was noticed since the last call; drains what the kernel holds.
bool FolderChanged(FolderWatch& watch);
void StopWatching(FolderWatch& watch);

}  // namespace foldfx::tools
