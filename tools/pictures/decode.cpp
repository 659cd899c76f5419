#include "pictures/decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foldfx/frame.h"
#include "pictures/atomic_output.h"
#include "pictures/decoders.h"
#include "pictures/run_guard.h"

namespace foldfx::tools {

bool SizeAccepted(const std::string& name, int64_t width, int64_t height, const Limits& limits,
                  std::string& error) {
  const int64_t pixels = SizeMul(width, height);
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
      pixels > limits.maxPixels ||
      FoldfxSizeFits(static_cast<int32_t>(width), static_cast<int32_t>(height)) == 0) {
    error = name + ": picture of " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels is too large (or empty) for a transition (at most " +
            std::to_string(limits.maxPixels) + " pixels, --max-pixels)";
    return false;
  }
  return true;
}

bool DecodeFits(const std::string& name, size_t fileBytes, int64_t width, int64_t height,
                int64_t workBytes, bool turned, const Limits& limits, std::string& error) {
  MemoryPlan plan;
  Need(plan, "the file", static_cast<int64_t>(fileBytes));
  Need(plan, "the decoded picture", RgbBytes(width, height));
  Need(plan, "the decoder", workBytes);
  if (turned) Need(plan, "the upright copy", RgbBytes(width, height));
  if (FitsMemory(plan, limits, error)) return true;
  error = name + ": " + error;
  return false;
}

namespace {

const char* FileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

bool ReadInputFile(const std::string& path, const Limits& limits, std::vector<uint8_t>& bytes,
                   std::string& error) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = ErrnoMessage(path);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = ErrnoMessage(path);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      error = ErrnoMessage(path);
    } else {
      error = path + ": " + FileKind(st.st_mode) + ", not a picture file; give a PNG or JPEG file";
    }
    ::close(fd);
    return false;
  }
  if (st.st_size > limits.maxFileBytes) {
    error = path + ": a file of " + ByteSize(st.st_size) + " is larger than the limit of " +
            ByteSize(limits.maxFileBytes) + " for a picture";
    ::close(fd);
    return false;
  }
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::read(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, 1 << 20));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = ErrnoMessage(path);
      ::close(fd);
      return false;
    }
    if (n == 0) break;  // the file shrank meanwhile: take what is there
    done += static_cast<size_t>(n);
    StopPoint("reading");
  }
  bytes.resize(done);
  ::close(fd);
  return true;
}

bool DecodeImage(const std::vector<uint8_t>& bytes, const std::string& name, Image& image,
                 std::string& error, const Limits& limits) {
  static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) {
    if (bytes.size() < 24) {
      error = name + ": not a valid PNG (the file ends in its header)";
      return false;
    }
    return DecodePng(bytes, name, limits, image, error);
  }
  if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) {
    return DecodeJpeg(bytes, name, limits, image, error);
  }
  error = name + (bytes.empty() ? ": empty file" : ": neither a PNG nor a JPEG file");
  return false;
}

bool LoadImage(const std::string& path, Image& image, std::string& error, const Limits& limits) {
  std::vector<uint8_t> bytes;
  return ReadInputFile(path, limits, bytes, error) &&
         DecodeImage(bytes, path, image, error, limits);
}

}  // namespace foldfx::tools
