// JPEG decoding through libjpeg-turbo: upright by the EXIF orientation, CMYK to RGB, and every
// warning that means lost pixels an error.
#include <cstddef>
#include <cstdio>
// after size_t and FILE, which it needs
#include <jpeglib.h>
// after jpeglib.h, which it needs
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

#include "pictures/decoders.h"
#include "pictures/exif.h"

namespace foldfx::tools {

namespace {

// A progressive JPEG may hold many scans, each a pass over the whole coefficient buffer; real
// encoders write at most a few dozen. More means a file built to take time.
constexpr int kJpegMaxScans = 256;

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

// libjpeg's source: the file a block at a time. At the end it hands libjpeg an EOI marker and
// warns, as libjpeg's own sources do, so a file cut short is an error (JpegEmit).
struct JpegSource {
  jpeg_source_mgr mgr;
  PictureInput* input;
  uint8_t* block;
  size_t blockBytes;
};

boolean FillJpegInput(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  static const uint8_t kEoi[2] = {0xff, JPEG_EOI};
  const size_t got = ReadInput(*src->input, src->block, src->blockBytes);
  if (got == 0) {
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->mgr.next_input_byte = kEoi;
    src->mgr.bytes_in_buffer = sizeof kEoi;
    return TRUE;
  }
  src->mgr.next_input_byte = src->block;
  src->mgr.bytes_in_buffer = got;
  return TRUE;
}

void SkipJpegInput(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  if (count <= 0) return;
  const auto skip = static_cast<size_t>(count);
  if (skip <= src->mgr.bytes_in_buffer) {
    src->mgr.next_input_byte += skip;
    src->mgr.bytes_in_buffer -= skip;
    return;
  }
  // Past the block: the rest is never read, only passed by.
  src->input->at += static_cast<int64_t>(skip - src->mgr.bytes_in_buffer);
  src->mgr.bytes_in_buffer = 0;
}

void NoJpegAction(j_decompress_ptr /*cinfo*/) {}

// A marker's bytes, read through the source (which never suspends).
uint8_t NextJpegByte(j_decompress_ptr cinfo) {
  jpeg_source_mgr* src = cinfo->src;
  if (src->bytes_in_buffer == 0) (*src->fill_input_buffer)(cinfo);
  --src->bytes_in_buffer;
  return *src->next_input_byte++;
}

// The largest marker a JPEG can hold: a 16-bit length that counts itself.
constexpr size_t kMaxMarkerData = 65533;

struct JpegTarget {
  const std::string* name;
  const Limits* limits;
  int64_t fileBytes;
  Image* image;
  std::string* error;
  std::vector<uint8_t> scratch;
  std::vector<uint8_t> exif;  // reserved kMaxMarkerData: the first EXIF marker's data
  bool exifSeen;
  int32_t orientation;
};

// APP1: the first EXIF marker is kept (in room reserved beforehand, so nothing is allocated
// inside libjpeg's calls), every other APP1 (XMP, more EXIF) is passed by unread. libjpeg's own
// saving would keep every one of them, however many the file holds.
boolean ReadApp1(j_decompress_ptr cinfo) {
  auto* target = static_cast<JpegTarget*>(cinfo->client_data);
  const uint32_t high = NextJpegByte(cinfo);
  const uint32_t length = (high << 8) | NextJpegByte(cinfo);
  size_t left = length >= 2 ? length - 2 : 0;
  if (!target->exifSeen) {
    uint8_t* data = target->exif.data();
    size_t kept = 0;
    for (; kept < left && kept < 6; ++kept) data[kept] = NextJpegByte(cinfo);
    if (IsExif(data, kept)) {
      target->exifSeen = true;
      for (; kept < left; ++kept) data[kept] = NextJpegByte(cinfo);
      target->exif.resize(kept);
    }
    left -= kept;
  }
  (*cinfo->src->skip_input_data)(cinfo, static_cast<long>(left));
  return TRUE;
}

// What libjpeg holds for a decode: every coefficient of a multi-scan file, and some rows of
// samples. A file of several scans keeps each component's blocks, 64 coefficients of 2 bytes,
// with its block rows and columns rounded up to its sampling factors. Besides, the main buffer
// and the upsampler hold a few groups of 8 x v sample rows a component; 4 bytes a sample of
// those rows, and 64 KB for tables and the rest, cover what libjpeg allocates with room.
int64_t JpegWorkBytes(j_decompress_ptr cinfo) {
  int64_t bytes = int64_t{1} << 16;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info& comp = cinfo->comp_info[c];
    const int64_t h = comp.h_samp_factor;
    const int64_t v = comp.v_samp_factor;
    const int64_t columns = (int64_t{comp.width_in_blocks} + h - 1) / h * h;
    const int64_t rows = (int64_t{comp.height_in_blocks} + v - 1) / v * v;
    if (jpeg_has_multiple_scans(cinfo)) {
      bytes = SizeAdd(bytes, SizeMul(SizeMul(columns, rows), DCTSIZE2 * 2));
    }
    bytes = SizeAdd(bytes, SizeMul(columns, DCTSIZE * DCTSIZE * v * 4));
  }
  return bytes;
}

// Sizes the caller's image and a scratch row of 4 bytes a pixel before anything is decoded, so
// nothing allocated here can be lost to the jump. False refuses the size.
bool AcceptJpeg(JpegTarget& target, j_decompress_ptr cinfo, uint8_t** out, uint8_t** scratch) {
  const int64_t width = cinfo->image_width;
  const int64_t height = cinfo->image_height;
  target.orientation =
      target.exifSeen ? ExifOrientation(target.exif.data(), target.exif.size()) : 1;
  if (!SizeAccepted(*target.name, width, height, *target.limits, *target.error)) return false;
  const int64_t work = JpegWorkBytes(cinfo);
  int64_t unplanned = 0;
  if (!DecodeFits(*target.name, target.fileBytes, width, height, work, target.orientation != 1,
                  *target.limits, *target.error, unplanned)) {
    return false;
  }
  // libjpeg's own allocations stop at its work and what the plan leaves unused; it has no
  // backing store, so more is an error, not a temporary file.
  cinfo->mem->max_memory_to_use = static_cast<long>(SizeAdd(work, unplanned));
  *target.image = MakeImage(static_cast<int32_t>(width), static_cast<int32_t>(height));
  target.scratch.assign(static_cast<size_t>(width) * 4, 0);
  *out = target.image->rgb.data();
  *scratch = target.scratch.data();
  return true;
}

// Returns 0 on success, 1 for a corrupt file, 2 for a refused size.
int DecodeJpegInto(JpegSource& source, JpegError& err, JpegTarget& target) {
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
  cinfo.client_data = &target;
  cinfo.src = &source.mgr;
  jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 1, ReadApp1);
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

}  // namespace

bool DecodeJpeg(PictureInput& in, const std::string& name, const Limits& limits, Image& image,
                std::string& error) {
  JpegError err{};
  JpegTarget target{&name, &limits, InputHeldBytes(in), &image, &error, {}, {}, false, 1};
  target.exif.resize(kMaxMarkerData);
  std::vector<uint8_t> block(InputBlockBytes(in));
  JpegSource source{};
  source.mgr.init_source = NoJpegAction;
  source.mgr.fill_input_buffer = FillJpegInput;
  source.mgr.skip_input_data = SkipJpegInput;
  source.mgr.resync_to_restart = jpeg_resync_to_restart;
  source.mgr.term_source = NoJpegAction;
  source.input = &in;
  source.block = block.data();
  source.blockBytes = block.size();
  const int rc = DecodeJpegInto(source, err, target);
  if (rc == 1) {
    error = name + (UnsupportedJpeg(err.code) ? ": unsupported JPEG (" : ": corrupt JPEG (") +
            err.message + ")";
    image = Image{};
  }
  if (rc != 0) return false;
  if (target.orientation != 1) image = Upright(image, target.orientation);
  return true;
}

}  // namespace foldfx::tools
