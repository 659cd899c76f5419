#include "pictures/atomic_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pictures/run_guard.h"

namespace foldfx::tools {

namespace {

// Lists the entries of a folder; false when it cannot be read.
bool ListFolder(const std::string& path, std::vector<std::string>& names) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.emplace_back(e->d_name);
    }
  }
  ::closedir(dir);
  return true;
}

// Removes a folder of ours: its frames, then the folder. Opened without following a link and
// emptied of frame names only, so nothing the runs did not write is ever deleted; a folder that
// still holds something else stays.
void RemoveFolder(const std::string& path, int32_t& slot) {
  const StopBlock block;
  ForgetTemporary(slot);
  slot = -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> frames;
  while (const dirent* e = ::readdir(dir)) {
    if (IsFrameName(e->d_name)) frames.emplace_back(e->d_name);
  }
  for (const std::string& n : frames) ::unlinkat(fd, n.c_str(), 0);
  ::closedir(dir);
  ::rmdir(path.c_str());
}

// The folder part of path, "." when it has none.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where an output named path goes: an output through a symbolic link is written where the link
// points, so the link stays a link and nothing beside its target is touched. A link to nothing
// is refused: following it would create a file somewhere the user may never look.
bool OutputTarget(const std::string& path, std::string& target, std::string& error) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    target = name;
    return true;
  }
  char* real = ::realpath(name.c_str(), nullptr);
  if (real == nullptr) {
    error = errno == ENOENT ? name +
                                  ": a link to something that does not exist; give the link's "
                                  "target itself or another name"
                            : ErrnoMessage(name);
    return false;
  }
  target = real;
  std::free(real);
  return true;
}

// An unnamed file in folder (O_TMPFILE), which disappears with the process however it ends; -1
// where the file system cannot make one, or where /proc, through which it is linked into place,
// is missing.
int OpenUnnamed(const std::string& folder) {
  if (::access("/proc/self/fd", X_OK) != 0) return -1;
  return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// Gives the unnamed file fd the name name; false with errno set.
bool LinkUnnamed(int fd, const std::string& name) {
  char proc[32];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Links fd under a fresh hidden temporary name beside finalPath, registered so a stop removes it.
bool LinkUnderTemporaryName(int fd, PendingFile& pending) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::string pattern = TemporaryNameFor(pending.finalPath);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = pattern;
    uint8_t random[6] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
    for (size_t i = 0; i < sizeof random; ++i) {
      name[name.size() - 6 + i] = kLetters[random[i] % (sizeof kLetters - 1)];
    }
    if (LinkUnnamed(fd, name)) {
      pending.tempPath = name;
      pending.slot = RememberTemporary(name, TemporaryKind::File);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ErrnoMessage(const std::string& name) { return name + ": " + std::strerror(errno); }

std::string TemporaryNameFor(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const long max = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  const size_t nameMax = max > 0 ? static_cast<size_t>(max) : NAME_MAX;
  static constexpr size_t kAdded = 12;  // "." and ".tmp-XXXXXX"
  if (base.size() + kAdded > nameMax) {
    size_t keep = nameMax > kAdded ? nameMax - kAdded : 0;
    // Not inside a UTF-8 sequence: back up over continuation bytes.
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xc0) == 0x80) --keep;
    base.resize(keep);
  }
  return dir + "." + base + ".tmp-XXXXXX";
}

bool OpenPending(const std::string& finalPath, PendingFile& pending, std::string& error) {
  std::string target;
  if (!OutputTarget(finalPath, target, error)) return false;
  const StopBlock block;
  const int unnamed = OpenUnnamed(FolderOf(target));
  if (unnamed >= 0) {
    pending.file = fdopen(unnamed, "wb");
    if (pending.file == nullptr) {
      error = ErrnoMessage(target);
      ::close(unnamed);
      return false;
    }
    pending.finalPath = target;
    return true;
  }
  std::string temp = TemporaryNameFor(target);
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = ErrnoMessage(target);
    return false;
  }
  pending.slot = RememberTemporary(temp, TemporaryKind::File);
  pending.file = fdopen(fd, "wb");
  if (pending.file == nullptr || pending.slot < 0) {
    if (pending.file == nullptr) error = ErrnoMessage(target);
    if (pending.slot < 0) error = target + ": too many temporary files at once";
    if (pending.file != nullptr) std::fclose(pending.file);
    if (pending.file == nullptr) ::close(fd);
    pending.file = nullptr;
    ::unlink(temp.c_str());
    ForgetTemporary(pending.slot);
    pending.slot = -1;
    return false;
  }
  pending.finalPath = target;
  pending.tempPath = temp;
  return true;
}

bool WritePending(PendingFile& pending, const void* data, size_t size, std::string& error) {
  if (size > 0 && std::fwrite(data, 1, size, pending.file) != size) {
    error = ErrnoMessage(pending.finalPath);
    return false;
  }
  return true;
}

bool CommitPending(PendingFile& pending, std::string& error) {
  FILE* f = pending.file;
  pending.file = nullptr;
  const bool unnamed = pending.tempPath.empty();
  // mkstemp creates the file 0600; a finished output gets the usual permissions (an unnamed
  // file has them from its creation).
  const mode_t mask = umask(0);
  umask(mask);
  // An unnamed file is linked through a descriptor of its own, kept past the close that reports
  // the last write errors.
  const int keep = unnamed ? ::fcntl(fileno(f), F_DUPFD_CLOEXEC, 0) : -1;
  const bool flushed =
      std::fflush(f) == 0 && (unnamed ? keep >= 0 : fchmod(fileno(f), 0666 & ~mask) == 0);
  const int saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (!flushed || !closed) {
    errno = flushed ? errno : saved;
    error = ErrnoMessage(pending.finalPath);
    if (keep >= 0) ::close(keep);
    DiscardPending(pending);
    return false;
  }
  StopPoint("renaming");
  const StopBlock block;
  if (unnamed) {
    // Straight to the final name when there is none yet; else under a temporary name, renamed
    // over the old file, since a link cannot replace one. Only between that link and the
    // rename, for an instant, does the file have a name a kill would leave.
    const bool linked = LinkUnnamed(keep, pending.finalPath);
    const bool placed = linked || (errno == EEXIST && LinkUnderTemporaryName(keep, pending));
    const int linkError = errno;
    ::close(keep);
    if (!placed) {
      errno = linkError;
      error = ErrnoMessage(pending.finalPath);
      DiscardPending(pending);
      return false;
    }
    if (linked) {
      if (pending.endsRun) HoldStopsUntilExit();
      return true;
    }
  }
  if (std::rename(pending.tempPath.c_str(), pending.finalPath.c_str()) != 0) {
    error = ErrnoMessage(pending.finalPath);
    DiscardPending(pending);
    return false;
  }
  ForgetTemporary(pending.slot);
  pending.slot = -1;
  pending.tempPath.clear();
  if (pending.endsRun) HoldStopsUntilExit();
  return true;
}

void DiscardPending(PendingFile& pending) {
  const StopBlock block;
  if (pending.file != nullptr) std::fclose(pending.file);
  pending.file = nullptr;
  if (!pending.tempPath.empty()) ::unlink(pending.tempPath.c_str());
  pending.tempPath.clear();
  ForgetTemporary(pending.slot);
  pending.slot = -1;
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string& error, bool endsRun) {
  PendingFile pending;
  pending.endsRun = endsRun;
  if (!OpenPending(path, pending, error)) return false;
  if (!WritePending(pending, bytes.data(), bytes.size(), error)) {
    DiscardPending(pending);
    return false;
  }
  return CommitPending(pending, error);
}

std::string FrameName(size_t i) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%04zu.png", i);
  return name;
}

bool IsFrameName(const char* name) {
  const size_t n = std::strlen(name);
  if (n < 14 || std::strncmp(name, "frame-", 6) != 0 || std::strcmp(name + n - 4, ".png") != 0) {
    return false;
  }
  for (size_t i = 6; i + 4 < n; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

bool OpenPendingFolder(const std::string& path, PendingFolder& folder, std::string& error) {
  std::string target;
  if (!OutputTarget(path, target, error)) return false;

  // An existing folder is replaced only when it holds nothing but frames of an earlier run.
  std::vector<std::string> existing;
  const bool exists = IsDirectory(target);
  if (exists) {
    if (!ListFolder(target, existing)) {
      error = ErrnoMessage(target);
      return false;
    }
  }
  for (const std::string& n : existing) {
    if (!IsFrameName(n.c_str())) {
      error = std::string(target)
                  .append(": the folder holds other files than frames (")
                  .append(n)
                  .append("); give a new or empty folder");
      return false;
    }
  }

  std::string temp = TemporaryNameFor(target);
  {
    const StopBlock block;
    if (::mkdtemp(temp.data()) == nullptr) {
      error = ErrnoMessage(path);
      return false;
    }
    folder.slot = RememberTemporary(temp, TemporaryKind::Folder);
  }
  folder.finalPath = target;
  folder.tempPath = temp;
  folder.replaces = exists && !existing.empty();
  return true;
}

bool CommitPendingFolder(PendingFolder& folder, std::string& error) {
  const std::string& temp = folder.tempPath;
  const std::string& target = folder.finalPath;
  // mkdtemp makes the folder 0700; the finished one gets the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temp.c_str(), 0777 & ~mask);
  StopPoint("renaming");
  const StopBlock block;
  if (folder.replaces) {
    // Swap the finished folder in, then remove the earlier frames now under the temporary name.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
      error = ErrnoMessage(target);
      DiscardPendingFolder(folder);
      return false;
    }
    DiscardPendingFolder(folder);
    HoldStopsUntilExit();
    return true;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    error = ErrnoMessage(target);
    DiscardPendingFolder(folder);
    return false;
  }
  ForgetTemporary(folder.slot);
  folder.slot = -1;
  folder.tempPath.clear();
  HoldStopsUntilExit();
  return true;
}

void DiscardPendingFolder(PendingFolder& folder) {
  if (!folder.tempPath.empty()) RemoveFolder(folder.tempPath, folder.slot);
  folder.tempPath.clear();
}

}  // namespace foldfx::tools
