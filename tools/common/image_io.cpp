/*
 * Turns PNG or JPEG bytes into 8-bit RGB images, encodes images as PNG, and writes output through
 * a temporary file that is renamed when done. Loading reads the whole file into memory, picks a
 * decoder by signature, and lets that decoder check the header's dimensions before it sizes the
 * pixel buffer. Failures come back as false plus a message in the caller's error string. Output
 * must go open, write, then commit or discard, with the PendingFile carrying the stream and both
 * paths between the calls.
 */
#include "tools/common/image_io.h"

#include <jpeglib.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foldfx/frame.h"

namespace foldfx::tools {

namespace {

// The largest chunk and the most chunk data a PNG may make libspng hold, so a crafted file cannot
// make it allocate gigabytes for metadata.
constexpr size_t kPngChunkLimit = 1u << 24;
// The limits come to 16 MiB for one chunk and 64 MiB for chunk data held together.
constexpr size_t kPngChunkCache = 1u << 26;

// Takes 64-bit sizes so that a PNG's unsigned 32-bit dimensions arrive unchanged. The range tests
// must stay ahead of the FoldfxSizeFits call, because its arguments are narrowed to int32_t.
bool SizeAccepted(const std::string& name, int64_t width, int64_t height, std::string& error) {
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX ||
      FoldfxSizeFits(static_cast<int32_t>(width), static_cast<int32_t>(height)) == 0) {
    error = name + ": picture of " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels is too large (or empty) for a transition";
    return false;
  }
  return true;
}

struct SpngDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngPtr = std::unique_ptr<spng_ctx, SpngDeleter>;

bool DecodePng(const std::vector<uint8_t>& bytes, const std::string& name, Image& image,
               std::string& error) {
  SpngPtr ctx(spng_ctx_new(0));
  if (!ctx) {
    error = name + ": out of memory";
    return false;
  }
  spng_set_chunk_limits(ctx.get(), kPngChunkLimit, kPngChunkCache);
  // A checksum mismatch fails the decode in ancillary chunks as well as in critical ones.
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  if (rc == 0) rc = spng_get_ihdr(ctx.get(), &ihdr);
  if (rc != 0) {
    error = name + ": not a valid PNG (" + spng_strerror(rc) + ")";
    return false;
  }
  if (!SizeAccepted(name, ihdr.width, ihdr.height, error)) return false;
  size_t size = 0;
  rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size);
  // Three bytes a pixel, the size MakeImage gives the buffer: 640 x 480 needs 921600. Any other
  // answer from libspng is refused before decoding into it.
  const size_t expected = static_cast<size_t>(ihdr.width) * ihdr.height * 3;
  if (rc != 0 || size != expected) {
    error = name + ": not a valid PNG (" + (rc != 0 ? spng_strerror(rc) : "unexpected size") + ")";
    return false;
  }
  image = MakeImage(static_cast<int32_t>(ihdr.width), static_cast<int32_t>(ihdr.height));
  rc = spng_decode_image(ctx.get(), image.rgb.data(), image.rgb.size(), SPNG_FMT_RGB8, 0);
  if (rc != 0) {
    error = name + ": corrupt PNG (" + spng_strerror(rc) + ")";
    return false;
  }
  return true;
}

// libjpeg reports fatal errors through error_exit, which must not return; it jumps back to the
// decoder's setjmp. Nothing with a destructor lives in the frame between the two.
struct JpegError {
  // Must stay the first member: JpegErrorExit gets only a pointer to this manager and casts it
  // back to the whole JpegError.
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  longjmp(err->jump, 1);
}

// Replaces libjpeg's default handler for warnings and trace messages, which could print to stderr.
void JpegSilence(j_common_ptr, int) {}

// Returns 0 on success, 1 for a corrupt file, 2 for a refused size. The accept callback sizes
// the caller's image and a scratch row of 4 bytes a pixel before anything is decoded, so nothing
// allocated here can be lost to the jump.
int DecodeJpegInto(const uint8_t* data, size_t size, JpegError& err,
                   bool (*accept)(void*, int32_t, int32_t, uint8_t**, uint8_t**), void* context) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegSilence;
  // setjmp returns 0 when first called and 1 when JpegErrorExit jumps back, by which time
  // err.message holds the reason. It has to run before the first libjpeg call that can fail.
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return 1;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // libjpeg converts every colour space to RGB but CMYK (and YCCK), which arrives as CMYK.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  uint8_t* out = nullptr;
  uint8_t* scratch = nullptr;
  // Called between reading the header and starting decompression, when the dimensions are known
  // but no pixel has been decoded. On refusal the callback has already written the error, hence
  // the separate code 2.
  if (!accept(context, static_cast<int32_t>(cinfo.image_width),
              static_cast<int32_t>(cinfo.image_height), &out, &scratch)) {
    jpeg_destroy_decompress(&cinfo);
    return 2;
  }
  jpeg_start_decompress(&cinfo);
  // The loop below steps through the output by width x 3 bytes and reads scratch by 4 bytes a
  // pixel, so other dimensions or component counts would not match the buffers that accept sized.
  if (cinfo.output_components != (cmyk ? 4 : 3) || cinfo.output_width != cinfo.image_width ||
      cinfo.output_height != cinfo.image_height) {
    // Code 1 makes DecodeJpeg print err.message, so this path, which involves no libjpeg error,
    // has to fill it in.
    std::strcpy(err.message, "unexpected output format");
    jpeg_destroy_decompress(&cinfo);
    return 1;
  }
  const size_t width = cinfo.output_width;
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* rgb = out + static_cast<size_t>(cinfo.output_scanline) * width * 3;
    JSAMPROW row = cmyk ? scratch : rgb;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (!cmyk) continue;
    // Adobe's CMYK JPEGs, the ones found in practice, store the inks inverted: each channel is
    // already the light let through, so colour = channel x K.
    for (size_t x = 0; x < width; ++x) {
      const uint8_t* p = scratch + 4 * x;
      for (size_t c = 0; c < 3; ++c) {
        // Adding 127 rounds the division to the nearest value: a channel of 200 with K 128 gives
        // 25727 / 255 = 100. K 255 leaves the channel unchanged.
        rgb[3 * x + c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

// The context handed through the callback's void pointer. It borrows the caller's name, image and
// error but owns the scratch row; it lives in DecodeJpeg's frame, which the jump does not unwind,
// so the row is still freed normally.
struct JpegTarget {
  const std::string* name;
  Image* image;
  std::string* error;
  std::vector<uint8_t> scratch;
};

bool AcceptJpeg(void* context, int32_t width, int32_t height, uint8_t** out, uint8_t** scratch) {
  auto* target = static_cast<JpegTarget*>(context);
  if (!SizeAccepted(*target->name, width, height, *target->error)) return false;
  *target->image = MakeImage(width, height);
  target->scratch.assign(static_cast<size_t>(width) * 4, 0);
  *out = target->image->rgb.data();
  *scratch = target->scratch.data();
  return true;
}

bool DecodeJpeg(const std::vector<uint8_t>& bytes, const std::string& name, Image& image,
                std::string& error) {
  JpegError err{};
  JpegTarget target{&name, &image, &error, {}};
  const int rc = DecodeJpegInto(bytes.data(), bytes.size(), err, AcceptJpeg, &target);
  // Only code 1 needs a message here; for code 2 SizeAccepted has written one.
  if (rc == 1) error = name + ": corrupt JPEG (" + err.message + ")";
  return rc == 0;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    error = ErrnoMessage(path);
    return false;
  }
  bytes.clear();
  uint8_t buffer[65536];
  for (;;) {
    const size_t n = std::fread(buffer, 1, sizeof buffer, f);
    bytes.insert(bytes.end(), buffer, buffer + n);
    // A short read means end of file or an error; ferror below tells them apart.
    if (n < sizeof buffer) break;
  }
  const bool failed = std::ferror(f) != 0;
  // fclose may change errno, so the read's reason is kept and restored for ErrnoMessage.
  const int saved = errno;
  std::fclose(f);
  if (failed) {
    errno = saved;
    error = ErrnoMessage(path);
    return false;
  }
  return true;
}

}  // namespace

std::string ErrnoMessage(const std::string& name) { return name + ": " + std::strerror(errno); }

bool DecodeImage(const std::vector<uint8_t>& bytes, const std::string& name, Image& image,
                 std::string& error) {
  static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) {
    return DecodePng(bytes, name, image, error);
  }
  if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) {
    return DecodeJpeg(bytes, name, image, error);
  }
  error = name + (bytes.empty() ? ": empty file" : ": neither a PNG nor a JPEG file");
  return false;
}

bool LoadImage(const std::string& path, Image& image, std::string& error) {
  std::vector<uint8_t> bytes;
  return ReadWholeFile(path, bytes, error) && DecodeImage(bytes, path, image, error);
}

bool EncodePng(const Image& image, std::vector<uint8_t>& png, std::string& error) {
  SpngPtr ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) {
    error = "out of memory";
    return false;
  }
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(image.width);
  ihdr.height = static_cast<uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  int rc = spng_set_ihdr(ctx.get(), &ihdr);
  if (rc == 0) {
    // SPNG_FMT_PNG means the pixels already have the layout the header declares, here 8-bit RGB,
    // so image.rgb goes in as it is.
    rc = spng_encode_image(ctx.get(), image.rgb.data(), image.rgb.size(), SPNG_FMT_PNG,
                           SPNG_ENCODE_FINALIZE);
  }
  if (rc != 0) {
    error = std::string("PNG encoding failed (") + spng_strerror(rc) + ")";
    return false;
  }
  size_t size = 0;
  // Ownership of the buffer passes to the caller, so it is copied into png and then released with
  // free.
  void* buffer = spng_get_png_buffer(ctx.get(), &size, &rc);
  if (buffer == nullptr || rc != 0) {
    error = "PNG encoding failed";
    return false;
  }
  const auto* begin = static_cast<const uint8_t*>(buffer);
  png.assign(begin, begin + size);
  std::free(buffer);
  return true;
}

// For "out/a.png" the template is "out/.a.png.tmp-XXXXXX", whose X's mkstemp replaces. Sharing the
// directory keeps the later rename within one file system. The paths are stored in pending only on
// success; a failed open cleans up after itself.
bool OpenPending(const std::string& finalPath, PendingFile& pending, std::string& error) {
  const size_t slash = finalPath.find_last_of('/');
  const std::string dir =
      slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
  std::string temp = dir + "." + base + ".tmp-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = ErrnoMessage(finalPath);
    return false;
  }
  pending.file = fdopen(fd, "wb");
  if (pending.file == nullptr) {
    error = ErrnoMessage(finalPath);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  pending.finalPath = finalPath;
  pending.tempPath = temp;
  return true;
}

bool WritePending(PendingFile& pending, const void* data, size_t size, std::string& error) {
  // The stream buffers, so a full disk may not show until CommitPending flushes.
  if (size > 0 && std::fwrite(data, 1, size, pending.file) != size) {
    error = ErrnoMessage(pending.finalPath);
    return false;
  }
  return true;
}

bool CommitPending(PendingFile& pending, std::string& error) {
  FILE* f = pending.file;
  // Cleared first because f is closed below whatever happens, and a later DiscardPending must not
  // close it again.
  pending.file = nullptr;
  // mkstemp creates the file 0600; a finished output gets the usual permissions.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
  // file ends up as 0644.
  umask(mask);
  const bool flushed = std::fflush(f) == 0 && fchmod(fileno(f), 0666 & ~mask) == 0;
  const int saved = errno;
  const bool closed = std::fclose(f) == 0;
  if (!flushed || !closed) {
    // Reports the first failure: the flush or chmod error if there was one, otherwise the one
    // fclose just set.
    errno = flushed ? errno : saved;
    error = ErrnoMessage(pending.finalPath);
    ::unlink(pending.tempPath.c_str());
    return false;
  }
  // Runs only after a successful flush and close; rename replaces an existing file of that name in
  // one step.
  if (std::rename(pending.tempPath.c_str(), pending.finalPath.c_str()) != 0) {
    error = ErrnoMessage(pending.finalPath);
    ::unlink(pending.tempPath.c_str());
    return false;
  }
  return true;
}

// Resetting both fields makes a second call do nothing.
void DiscardPending(PendingFile& pending) {
  if (pending.file != nullptr) std::fclose(pending.file);
  pending.file = nullptr;
  if (!pending.tempPath.empty()) ::unlink(pending.tempPath.c_str());
  pending.tempPath.clear();
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string& error) {
  PendingFile pending;
  if (!OpenPending(path, pending, error)) return false;
  if (!WritePending(pending, bytes.data(), bytes.size(), error)) {
    DiscardPending(pending);
    return false;
  }
  // No discard is needed on failure here, as CommitPending closes the stream and unlinks the
  // temporary file itself.
  return CommitPending(pending, error);
}

}  // namespace foldfx::tools
