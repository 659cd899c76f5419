/*
 * Loads a PNG or JPEG picture from a path or from bytes in memory. Both entry points fill a
 * PictureInput and pass it to DecodeInput, which looks at the first bytes, rewinds and hands over
 * to the matching decoder. The decoders call back into this code: SizeAccepted and DecodeFits
 * before the pixels are allocated, ReadInput for data. They share the input's read position and
 * its readError, which stays set once a read has failed.
 */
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
  // The range tests come first so that the casts below see only sides from 1 to kMaxImageSide; a
  // declared PNG width of 4294967295 would otherwise turn into -1.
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

bool DecodeFits(const std::string& name, int64_t fileBytes, int64_t width, int64_t height,
                int64_t workBytes, bool turned, const Limits& limits, std::string& error,
                int64_t& unplanned) {
  MemoryPlan plan;
  Need(plan, "the file", fileBytes);
  Need(plan, "the decoded picture", RgbBytes(width, height));
  // For a PNG with alpha this is one byte a pixel, the difference between the RGBA it decodes to
  // and the RGB it is packed into.
  Need(plan, "the decoder", workBytes);
  if (turned) Need(plan, "the upright copy", RgbBytes(width, height));
  if (FitsMemory(plan, limits, error)) {
    // Set only on success; the JPEG decoder adds it to its own estimate as the ceiling for
    // libjpeg's allocations.
    unplanned = limits.maxMemory - plan.bytes;
    return true;
  }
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

size_t ReadInput(PictureInput& in, uint8_t* to, size_t n) {
  // The position can lie past the end, because skipping JPEG data moves it without a check.
  if (in.at >= in.size || in.readError != 0) return 0;
  // With size 100, position 90 and n 24, this leaves 10.
  n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), in.size - in.at));
  if (in.fd < 0) {
    std::memcpy(to, in.bytes + in.at, n);
    in.at += static_cast<int64_t>(n);
    return n;
  }
  size_t done = 0;
  while (done < n) {
    // Reads at an explicit offset, so rewinding or skipping needs no lseek.
    const ssize_t got = ::pread(in.fd, to + done, n - done, static_cast<off_t>(in.at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) in.readError = errno;
    if (got <= 0) break;  // an error, or the file shrank meanwhile: it ends here
    done += static_cast<size_t>(got);
    in.at += got;
  }
  StopPoint("reading");
  return done;
}

size_t InputBlockBytes(const PictureInput& in) {
  // At least 1, so a block is never zero-length: 10 bytes give 10, a megabyte gives 65536.
  return static_cast<size_t>(std::clamp<int64_t>(in.size, 1, int64_t{1} << 16));
}

int64_t InputHeldBytes(const PictureInput& in) {
  return in.fd < 0 ? in.size : static_cast<int64_t>(InputBlockBytes(in));
}

namespace {

// Opens a regular file of at most limits.maxFileBytes for reading.
bool OpenInput(const std::string& path, const Limits& limits, PictureInput& in,
               std::string& error) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = ErrnoMessage(path);
    return false;
  }
  struct stat st {};
  // Asks the open descriptor, not the path, so the checks hold for the very file that is read even
  // if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    // The message is built before close, which may change errno.
    error = ErrnoMessage(path);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      // Opening a directory read-only succeeds, so errno is set by hand.
      errno = EISDIR;
      error = ErrnoMessage(path);
    } else {
      error = path + ": " + FileKind(st.st_mode) + ", not a picture file; give a PNG or JPEG file";
    }
    ::close(fd);
    return false;
  }
  if (st.st_size > limits.maxFileBytes) {
    std::string size;
    std::string limit;
    ByteSizesApart(st.st_size, limits.maxFileBytes, size, limit);
    error =
        path + ": a file of " + size + " is larger than the limit of " + limit + " for a picture";
    ::close(fd);
    return false;
  }
  // From here the caller must close the descriptor; every refusal above closes it itself.
  in.fd = fd;
  in.size = st.st_size;
  return true;
}

// Tells the kind from the first bytes and decodes it.
bool DecodeInput(PictureInput& in, const std::string& name, Image& image, std::string& error,
                 const Limits& limits) {
  static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // PNG's signature (8), chunk length and type (8), width and height (4 each) make 24.
  uint8_t head[24];
  const size_t got = ReadInput(in, head, sizeof head);
  in.at = 0;
  bool done = false;
  if (got >= 8 && std::memcmp(head, kPng, 8) == 0) {
    if (got < 24) {
      error = name + ": not a valid PNG (the file ends in its header)";
    } else {
      done = DecodePng(in, head, got, name, limits, image, error);
    }
  } else if (got >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) {
    done = DecodeJpeg(in, name, limits, image, error);
  } else {
    error = name + (got == 0 ? ": empty file" : ": neither a PNG nor a JPEG file");
  }
  // Decoders see a failed read as the end of the file and would report damage or an empty file, so
  // the system's reason replaces their message.
  if (!done && in.readError != 0) {
    errno = in.readError;
    error = ErrnoMessage(name);
  }
  return done;
}

}  // namespace

bool DecodeImage(const std::vector<uint8_t>& bytes, const std::string& name, Image& image,
                 std::string& error, const Limits& limits) {
  // fd stays -1, which selects the memory path; the bytes are borrowed and maxFileBytes is not
  // applied.
  PictureInput in;
  in.bytes = bytes.data();
  in.size = static_cast<int64_t>(bytes.size());
  return DecodeInput(in, name, image, error, limits);
}

bool LoadImage(const std::string& path, Image& image, std::string& error, const Limits& limits) {
  PictureInput in;
  if (!OpenInput(path, limits, in, error)) return false;
  // Closes the file on every way out, including a std::bad_alloc thrown by a decoder.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in.fd};
  return DecodeInput(in, path, image, error, limits);
}

}  // namespace foldfx::tools
