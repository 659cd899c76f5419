#include "pictures/atomic_output.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pictures/run_guard.h"

namespace foldfx::tools {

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
  std::string temp = TemporaryNameFor(finalPath);
  const StopBlock block;
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = ErrnoMessage(finalPath);
    return false;
  }
  pending.slot = RememberTemporary(temp, TemporaryKind::File);
  pending.file = fdopen(fd, "wb");
  if (pending.file == nullptr || pending.slot < 0) {
    if (pending.file == nullptr) error = ErrnoMessage(finalPath);
    if (pending.slot < 0) error = finalPath + ": too many temporary files at once";
    if (pending.file != nullptr) std::fclose(pending.file);
    if (pending.file == nullptr) ::close(fd);
    pending.file = nullptr;
    ::unlink(temp.c_str());
    ForgetTemporary(pending.slot);
    pending.slot = -1;
    return false;
  }
  pending.finalPath = finalPath;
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
  // mkstemp creates the file 0600; a finished output gets the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  const bool flushed = std::fflush(f) == 0 && fchmod(fileno(f), 0666 & ~mask) == 0;
  const int saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (!flushed || !closed) {
    errno = flushed ? errno : saved;
    error = ErrnoMessage(pending.finalPath);
    DiscardPending(pending);
    return false;
  }
  StopPoint("renaming");
  const StopBlock block;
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

}  // namespace foldfx::tools
