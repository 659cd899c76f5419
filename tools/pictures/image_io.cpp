#include "pictures/image_io.h"

#include <fcntl.h>
#include <jpeglib.h>
// after jpeglib.h, which it needs
#include <jerror.h>
#include <libexif/exif-data.h>
#include <limits.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foldfx/frame.h"
#include "pictures/run_guard.h"

namespace foldfx::tools {

namespace {

// The largest chunk and the most chunk data a PNG may make libspng hold, so a crafted file cannot
// make it allocate gigabytes for metadata; and how many chunks it reads at most.
constexpr size_t kPngChunkLimit = 1u << 24;
constexpr size_t kPngChunkCache = 1u << 26;
constexpr int kPngChunkCount = 10000;
// A progressive JPEG may hold many scans, each a pass over the whole coefficient buffer; real
// encoders write at most a few dozen. More means a file built to take time.
constexpr int kJpegMaxScans = 256;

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

// The memory a decode holds at once: the file, the picture, the decoder's own work and, for a
// turned JPEG, the upright copy.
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

// ---- PNG ---------------------------------------------------------------------------------------

struct SpngDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngPtr = std::unique_ptr<spng_ctx, SpngDeleter>;

uint32_t Big32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// What libspng does not check for us, found in one walk over the chunks (whose structure and
// CRCs libspng checked already): libspng stops inflating once it has every scan line, so a zlib
// stream cut short after its last pixel byte (no Adler-32) would pass; here the IDAT stream runs
// through zlib to its end and its Adler-32. And libspng drops a damaged tRNS chunk silently,
// which would make transparent pixels opaque; whether the file has one is noted here.
struct PngWalk {
  bool streamComplete = false;
  bool hasTrns = false;
};

PngWalk WalkPng(const std::vector<uint8_t>& png) {
  PngWalk walk;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
  uint8_t sink[1 << 16];
  int rc = Z_OK;
  for (size_t at = 8; at + 12 <= png.size() && rc == Z_OK;) {
    const uint32_t length = Big32(&png[at]);
    if (length > png.size() - at - 12) break;
    const uint8_t* type = &png[at + 4];
    if (std::memcmp(type, "IEND", 4) == 0) break;  // what follows IEND is not read
    if (std::memcmp(type, "tRNS", 4) == 0) walk.hasTrns = true;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      z.next_in = const_cast<uint8_t*>(&png[at + 8]);
      z.avail_in = length;
      while (z.avail_in > 0 && rc == Z_OK) {
        z.next_out = sink;
        z.avail_out = sizeof sink;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_BUF_ERROR) rc = Z_OK;  // no progress possible until more input
      }
      // Bytes after the end of the stream are damage too.
      if (rc == Z_STREAM_END && z.avail_in > 0) rc = Z_DATA_ERROR;
    } else if (rc == Z_STREAM_END) {
      break;
    }
    at += 12 + length;
  }
  inflateEnd(&z);
  walk.streamComplete = rc == Z_STREAM_END;
  return walk;
}

bool DecodePng(const std::vector<uint8_t>& bytes, const std::string& name, const Limits& limits,
               Image& image, std::string& error) {
  // Adler-32 is checked: no SPNG_CTX_IGNORE_ADLER32.
  SpngPtr ctx(spng_ctx_new(0));
  if (!ctx) throw std::bad_alloc();
  const auto side = static_cast<uint32_t>(std::min<int64_t>(kMaxImageSide, limits.maxPixels));
  spng_set_image_limits(ctx.get(), side, side);
  spng_set_chunk_limits(ctx.get(), kPngChunkLimit, kPngChunkCache);
  spng_set_option(ctx.get(), SPNG_CHUNK_COUNT_LIMIT, kPngChunkCount);
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
  spng_ihdr ihdr{};
  if (rc == 0) rc = spng_get_ihdr(ctx.get(), &ihdr);
  if (rc == SPNG_EWIDTH || rc == SPNG_EHEIGHT || rc == SPNG_EUSER_WIDTH ||
      rc == SPNG_EUSER_HEIGHT) {
    // libspng refuses the IHDR before handing it out; read the declared size for the message.
    const uint32_t w = (uint32_t{bytes[16]} << 24) | (uint32_t{bytes[17]} << 16) |
                       (uint32_t{bytes[18]} << 8) | bytes[19];
    const uint32_t h = (uint32_t{bytes[20]} << 24) | (uint32_t{bytes[21]} << 16) |
                       (uint32_t{bytes[22]} << 8) | bytes[23];
    if (w != 0 && h != 0 && !SizeAccepted(name, w, h, limits, error)) return false;
  }
  if (rc != 0) {
    error = name + ": not a valid PNG (" + spng_strerror(rc) + ")";
    return false;
  }
  if (!SizeAccepted(name, ihdr.width, ihdr.height, limits, error)) return false;
  spng_trns trns{};
  const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                     spng_get_trns(ctx.get(), &trns) == 0;
  // Opaque pictures decode straight to RGB; with alpha, to RGBA in the same buffer, which the
  // compositing then packs to RGB in place.
  const int format = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  const int64_t pixels = SizeMul(ihdr.width, ihdr.height);
  if (!DecodeFits(name, bytes.size(), ihdr.width, ihdr.height, alpha ? pixels : 0, false, limits,
                  error)) {
    return false;
  }
  size_t size = 0;
  rc = spng_decoded_image_size(ctx.get(), format, &size);
  if (rc != 0 || static_cast<int64_t>(size) != SizeMul(pixels, alpha ? 4 : 3)) {
    error = name + ": not a valid PNG (" + (rc != 0 ? spng_strerror(rc) : "unexpected size") + ")";
    return false;
  }
  image.width = static_cast<int32_t>(ihdr.width);
  image.height = static_cast<int32_t>(ihdr.height);
  image.rgb.assign(size, 0);
  rc = spng_decode_image(ctx.get(), image.rgb.data(), size, format, SPNG_DECODE_TRNS);
  // The rest of the file up to IEND, so a damaged or missing end is found too.
  if (rc == 0) rc = spng_decode_chunks(ctx.get());
  if (rc == SPNG_EMEM) throw std::bad_alloc();
  const PngWalk walk = rc == 0 ? WalkPng(bytes) : PngWalk{};
  const bool trnsLost = walk.hasTrns && spng_get_trns(ctx.get(), &trns) != 0;
  if (rc != 0 || !walk.streamComplete || trnsLost) {
    error = name + ": corrupt PNG (" +
            (rc != 0    ? spng_strerror(rc)
             : trnsLost ? "a damaged tRNS chunk"
                        : "the image data stream is cut short or damaged") +
            ")";
    image = Image{};
    return false;
  }
  if (alpha) {
    uint8_t* p = image.rgb.data();
    for (int64_t i = 0; i < pixels; ++i) {
      const uint32_t a = p[4 * i + 3];
      for (int64_t c = 0; c < 3; ++c) {
        p[3 * i + c] = static_cast<uint8_t>((p[4 * i + c] * a + 127) / 255);
      }
    }
    image.rgb.resize(static_cast<size_t>(pixels) * 3);
  }
  return true;
}

// ---- JPEG --------------------------------------------------------------------------------------

// libjpeg reports fatal errors through error_exit, which must not return; it jumps back to the
// decoder's setjmp. Nothing with a destructor lives in the frame between the two.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int code;  // libjpeg's message code of the error
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  err->code = cinfo->err->msg_code;
  longjmp(err->jump, 1);
}

// Files that are whole but of a kind libjpeg-turbo does not decode (lossless and hierarchical
// processes, 12-bit samples, arithmetic coding where it is left out).
bool UnsupportedJpeg(int code) {
  return code == JERR_SOF_UNSUPPORTED || code == JERR_BAD_PRECISION || code == JERR_ARITH_NOTIMPL ||
         code == JERR_NOT_COMPILED;
}

// Warnings (level -1) that leave every pixel decoded; every other warning ends the decode.
bool HarmlessJpegWarning(int code) {
  return code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC;
}

void JpegEmit(j_common_ptr cinfo, int level) {
  if (level >= 0 || HarmlessJpegWarning(cinfo->err->msg_code)) return;  // traces, harmless
  JpegErrorExit(cinfo);
}

void JpegProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kJpegMaxScans) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "more than %d scans", kJpegMaxScans);
    longjmp(err->jump, 1);
  }
}

// The EXIF orientation, 1 to 8 (1 when absent or unreadable), from an APP1 marker's data.
int32_t ExifOrientation(const jpeg_saved_marker_ptr markers) {
  for (jpeg_saved_marker_ptr m = markers; m != nullptr; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 ||
        std::memcmp(m->data, "Exif\0\0", 6) != 0) {
      continue;
    }
    ExifData* exif = exif_data_new();
    if (exif == nullptr) return 1;
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif, m->data, m->data_length);
    int32_t orientation = 1;
    // IFD0 describes the main picture (IFD1 the thumbnail).
    ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 &&
        entry->data != nullptr && entry->size >= 2) {
      orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
    }
    exif_data_unref(exif);
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
  }
  return 1;
}

// The picture as it is meant to be seen: orientation 2 to 8 mirror and/or turn the stored one
// (5 to 8 swap width and height).
Image Upright(const Image& stored, int32_t orientation) {
  const int32_t w = stored.width;
  const int32_t h = stored.height;
  const bool swap = orientation >= 5;
  Image out;
  out.width = swap ? h : w;
  out.height = swap ? w : h;
  out.rgb.resize(stored.rgb.size());
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      int32_t sx = x;
      int32_t sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
        default: break;
      }
      std::memcpy(out.At(x, y), stored.At(sx, sy), 3);
    }
  }
  return out;
}

struct JpegTarget {
  const std::string* name;
  const Limits* limits;
  size_t fileBytes;
  Image* image;
  std::string* error;
  std::vector<uint8_t> scratch;
  int32_t orientation;
};

// Sizes the caller's image and a scratch row of 4 bytes a pixel before anything is decoded, so
// nothing allocated here can be lost to the jump. False refuses the size.
bool AcceptJpeg(JpegTarget& target, j_decompress_ptr cinfo, uint8_t** out, uint8_t** scratch) {
  const int64_t width = cinfo->image_width;
  const int64_t height = cinfo->image_height;
  target.orientation = ExifOrientation(cinfo->marker_list);
  if (!SizeAccepted(*target.name, width, height, *target.limits, *target.error)) return false;
  // A multi-scan file holds every coefficient, 2 bytes each, for every component.
  const int64_t coefficients =
      jpeg_has_multiple_scans(cinfo)
          ? SizeMul(SizeMul(width, height), 2 * int64_t{cinfo->num_components})
          : 0;
  if (!DecodeFits(*target.name, target.fileBytes, width, height, coefficients,
                  target.orientation != 1, *target.limits, *target.error)) {
    return false;
  }
  // libjpeg's own allocations stop at what the plan left for them; it has no backing store, so
  // more is an error, not a temporary file.
  cinfo->mem->max_memory_to_use =
      static_cast<long>(std::max<int64_t>(target.limits->maxMemory - RgbBytes(width, height), 0));
  *target.image = MakeImage(static_cast<int32_t>(width), static_cast<int32_t>(height));
  target.scratch.assign(static_cast<size_t>(width) * 4, 0);
  *out = target.image->rgb.data();
  *scratch = target.scratch.data();
  return true;
}

// Returns 0 on success, 1 for a corrupt file, 2 for a refused size.
int DecodeJpegInto(const uint8_t* data, size_t size, JpegError& err, JpegTarget& target) {
  jpeg_decompress_struct cinfo;
  jpeg_progress_mgr progress{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegEmit;
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return 1;
  }
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = JpegProgress;
  cinfo.progress = &progress;
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // libjpeg converts every colour space to RGB but CMYK (and YCCK), which arrives as CMYK.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  uint8_t* out = nullptr;
  uint8_t* scratch = nullptr;
  bool accepted = false;
  try {
    accepted = AcceptJpeg(target, &cinfo, &out, &scratch);
  } catch (const std::bad_alloc&) {
    jpeg_destroy_decompress(&cinfo);
    throw;
  }
  if (!accepted) {
    jpeg_destroy_decompress(&cinfo);
    return 2;
  }
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != (cmyk ? 4 : 3) || cinfo.output_width != cinfo.image_width ||
      cinfo.output_height != cinfo.image_height) {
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
        rgb[3 * x + c] = static_cast<uint8_t>((p[c] * p[3] + 127) / 255);
      }
    }
  }
  // Reads on to EOI, so damage after the last scan line is found as well.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

bool DecodeJpeg(const std::vector<uint8_t>& bytes, const std::string& name, const Limits& limits,
                Image& image, std::string& error) {
  JpegError err{};
  JpegTarget target{&name, &limits, bytes.size(), &image, &error, {}, 1};
  const int rc = DecodeJpegInto(bytes.data(), bytes.size(), err, target);
  if (rc == 1) {
    error = name + (UnsupportedJpeg(err.code) ? ": unsupported JPEG (" : ": corrupt JPEG (") +
            err.message + ")";
    image = Image{};
  }
  if (rc != 0) return false;
  if (target.orientation != 1) image = Upright(image, target.orientation);
  return true;
}

const char* FileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

std::string ErrnoMessage(const std::string& name) { return name + ": " + std::strerror(errno); }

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

bool EncodePng(const Image& image, std::vector<uint8_t>& png, std::string& error) {
  SpngPtr ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) throw std::bad_alloc();
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(image.width);
  ihdr.height = static_cast<uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  int rc = spng_set_ihdr(ctx.get(), &ihdr);
  if (rc == 0) {
    rc = spng_encode_image(ctx.get(), image.rgb.data(), image.rgb.size(), SPNG_FMT_PNG,
                           SPNG_ENCODE_FINALIZE);
  }
  if (rc == SPNG_EMEM) throw std::bad_alloc();
  if (rc != 0) {
    error = std::string("PNG encoding failed (") + spng_strerror(rc) + ")";
    return false;
  }
  size_t size = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &size, &rc);
  if (buffer == nullptr || rc != 0) {
    error = "PNG encoding failed";
    return false;
  }
  const auto* begin = static_cast<const uint8_t*>(buffer);
  try {
    png.assign(begin, begin + size);
  } catch (...) {
    std::free(buffer);
    throw;
  }
  std::free(buffer);
  StopPoint("encoding");
  return true;
}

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
