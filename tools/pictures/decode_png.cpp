// PNG decoding through libspng, with the checks libspng leaves out.
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "pictures/decoders.h"
#include "pictures/spng_ptr.h"

namespace foldfx::tools {

namespace {

// The largest chunk and the most chunk data a PNG may make libspng hold, so a crafted file cannot
// make it allocate gigabytes for metadata; and how many chunks it reads at most.
constexpr size_t kPngChunkLimit = 1u << 24;
constexpr size_t kPngChunkCache = 1u << 26;
constexpr int kPngChunkCount = 10000;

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

// Reads the chunks from the first one to IEND, every IDAT's data through zlib.
PngWalk WalkPng(PictureInput& in) {
  PngWalk walk;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
  std::vector<uint8_t> block(InputBlockBytes(in));
  uint8_t sink[1 << 16];
  int rc = Z_OK;
  in.at = 8;
  uint8_t header[8];
  while (rc == Z_OK && ReadInput(in, header, 8) == 8) {
    const uint32_t length = Big32(header);
    if (length > in.size - in.at - 4) break;
    const uint8_t* type = header + 4;
    if (std::memcmp(type, "IEND", 4) == 0) break;  // what follows IEND is not read
    if (std::memcmp(type, "tRNS", 4) == 0) walk.hasTrns = true;
    if (std::memcmp(type, "IDAT", 4) == 0) {
      for (uint32_t left = length; left > 0 && rc == Z_OK;) {
        const size_t got = ReadInput(in, block.data(), std::min<size_t>(left, block.size()));
        if (got == 0) break;
        left -= static_cast<uint32_t>(got);
        z.next_in = block.data();
        z.avail_in = static_cast<uInt>(got);
        while (z.avail_in > 0 && rc == Z_OK) {
          z.next_out = sink;
          z.avail_out = sizeof sink;
          rc = inflate(&z, Z_NO_FLUSH);
          if (rc == Z_BUF_ERROR) rc = Z_OK;  // no progress possible until more input
        }
        // Bytes after the end of the stream are damage too.
        if (rc == Z_STREAM_END && (z.avail_in > 0 || left > 0)) rc = Z_DATA_ERROR;
      }
    } else if (rc == Z_STREAM_END) {
      break;
    } else {
      in.at += length;
    }
    in.at += 4;  // the CRC, which libspng checked
  }
  inflateEnd(&z);
  walk.streamComplete = rc == Z_STREAM_END;
  return walk;
}

// libspng's read callback: exactly length bytes, or the end.
int ReadForSpng(spng_ctx* /*ctx*/, void* user, void* to, size_t length) {
  auto* in = static_cast<PictureInput*>(user);
  return ReadInput(*in, static_cast<uint8_t*>(to), length) == length ? 0 : SPNG_IO_EOF;
}

}  // namespace

bool DecodePng(PictureInput& in, const uint8_t* head, size_t headSize, const std::string& name,
               const Limits& limits, Image& image, std::string& error) {
  // Adler-32 is checked: no SPNG_CTX_IGNORE_ADLER32.
  SpngPtr ctx(spng_ctx_new(0));
  if (!ctx) throw std::bad_alloc();
  const auto side = static_cast<uint32_t>(std::min<int64_t>(kMaxImageSide, limits.maxPixels));
  spng_set_image_limits(ctx.get(), side, side);
  spng_set_chunk_limits(ctx.get(), kPngChunkLimit, kPngChunkCache);
  spng_set_option(ctx.get(), SPNG_CHUNK_COUNT_LIMIT, kPngChunkCount);
  spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  int rc = in.fd < 0 ? spng_set_png_buffer(ctx.get(), in.bytes, static_cast<size_t>(in.size))
                     : spng_set_png_stream(ctx.get(), ReadForSpng, &in);
  spng_ihdr ihdr{};
  if (rc == 0) rc = spng_get_ihdr(ctx.get(), &ihdr);
  if ((rc == SPNG_EWIDTH || rc == SPNG_EHEIGHT || rc == SPNG_EUSER_WIDTH ||
       rc == SPNG_EUSER_HEIGHT) &&
      headSize >= 24) {
    // libspng refuses the IHDR before handing it out; read the declared size for the message.
    const uint32_t w = Big32(head + 16);
    const uint32_t h = Big32(head + 20);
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
  int64_t unplanned = 0;
  if (!DecodeFits(name, InputHeldBytes(in), ihdr.width, ihdr.height, alpha ? pixels : 0, false,
                  limits, error, unplanned)) {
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
  const PngWalk walk = rc == 0 ? WalkPng(in) : PngWalk{};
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

}  // namespace foldfx::tools
