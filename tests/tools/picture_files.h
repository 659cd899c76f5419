// Picture files as other programs write them, made on the spot for the input tests and the fuzz
// seeds: PNGs of every colour type, bit depth and interlace, JPEGs of every process libjpeg
// writes, with or without an EXIF orientation, and the damaged variants of both.
#pragma once

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pictures/image.h"

namespace foldfx::tools::testing {

// ---- PNG ----------------------------------------------------------------------------------------

struct PngFormat {
  uint8_t colourType;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
  uint8_t bitDepth;    // 1, 2, 4, 8 or 16 as the colour type allows
  bool interlaced;     // Adam7
  bool trns;           // a tRNS chunk (grey, RGB and palette only)
};

// What a pixel of the test picture is, at 8 bits a channel; the file stores it at its own depth.
struct Rgba {
  uint8_t r, g, b, a;
};

// The picture every PNG fixture holds, within what the format can store: grey levels of the
// format's depth, palette entries, alpha 0, 255 or 128 where the format has alpha.
inline Rgba PngPixel(const PngFormat& f, int32_t x, int32_t y) {
  const uint32_t levels = f.colourType == 3 ? 0 : (1u << std::min<uint8_t>(f.bitDepth, 8)) - 1;
  const uint32_t i = static_cast<uint32_t>(x * 7 + y * 13);
  const bool grey = f.colourType == 0 || f.colourType == 4;
  const uint8_t alphas[3] = {255, 0, 128};
  const uint8_t a = (f.colourType == 4 || f.colourType == 6) ? alphas[i % 3] : 255;
  if (f.colourType == 3) {
    const uint32_t entries = 1u << f.bitDepth;
    const uint32_t e = i % entries;
    return {static_cast<uint8_t>(e * 37), static_cast<uint8_t>(255 - e * 11),
            static_cast<uint8_t>(e * 5 + 3), static_cast<uint8_t>(f.trns && e == 1 ? 0 : 255)};
  }
  if (grey) {
    const auto v = static_cast<uint8_t>((i % (levels + 1)) * 255 / levels);
    // tRNS marks the grey level 0 transparent.
    return {v, v, v, static_cast<uint8_t>(f.trns && v == 0 ? 0 : a)};
  }
  const auto r = static_cast<uint8_t>(i * 3);
  const auto g = static_cast<uint8_t>(i * 5 + 1);
  const auto b = static_cast<uint8_t>(255 - i);
  return {r, g, b, static_cast<uint8_t>(f.trns && r == 0 && g == 1 && b == 255 ? 0 : a)};
}

inline int32_t PngChannels(uint8_t colourType) {
  switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

// Encodes width x height pixels of PngPixel through libspng, from the format's own sample layout.
inline std::vector<uint8_t> MakePng(const PngFormat& f, int32_t width, int32_t height) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(width);
  ihdr.height = static_cast<uint32_t>(height);
  ihdr.bit_depth = f.bitDepth;
  ihdr.color_type = f.colourType;
  ihdr.interlace_method = f.interlaced ? 1 : 0;
  spng_set_ihdr(ctx, &ihdr);
  if (f.colourType == 3) {
    spng_plte plte{};
    plte.n_entries = 1u << f.bitDepth;
    spng_trns trns{};
    for (uint32_t e = 0; e < plte.n_entries; ++e) {
      plte.entries[e] = {static_cast<uint8_t>(e * 37), static_cast<uint8_t>(255 - e * 11),
                         static_cast<uint8_t>(e * 5 + 3), 255};
    }
    spng_set_plte(ctx, &plte);
    if (f.trns) {
      trns.n_type3_entries = 2;
      trns.type3_alpha[0] = 255;
      trns.type3_alpha[1] = 0;
      spng_set_trns(ctx, &trns);
    }
  } else if (f.trns) {
    spng_trns trns{};
    trns.gray = 0;
    // RGB: the colour of pixel i = 0 is made transparent.
    trns.red = 0;
    trns.green = f.bitDepth == 16 ? 257 : 1;
    trns.blue = f.bitDepth == 16 ? 65535 : 255;
    spng_set_trns(ctx, &trns);
  }
  const int32_t channels = PngChannels(f.colourType);
  const size_t rowBits = static_cast<size_t>(width) * static_cast<size_t>(channels) * f.bitDepth;
  const size_t rowBytes = (rowBits + 7) / 8;
  std::vector<uint8_t> raw(rowBytes * static_cast<size_t>(height), 0);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = raw.data() + rowBytes * static_cast<size_t>(y);
    for (int32_t x = 0; x < width; ++x) {
      const Rgba p = PngPixel(f, x, y);
      uint32_t samples[4] = {p.r, p.g, p.b, p.a};
      int32_t n = channels;
      if (f.colourType == 0 || f.colourType == 4) {
        samples[1] = p.a;
      }
      if (f.colourType == 3) {
        samples[0] = static_cast<uint32_t>(x * 7 + y * 13) % (1u << f.bitDepth);
      } else if (f.bitDepth < 8) {
        samples[0] = samples[0] * ((1u << f.bitDepth) - 1) / 255;
      }
      for (int32_t c = 0; c < n; ++c) {
        const size_t sample =
            static_cast<size_t>(x) * static_cast<size_t>(channels) + static_cast<size_t>(c);
        if (f.bitDepth == 16) {
          const uint16_t v = static_cast<uint16_t>(samples[c] * 257);
          std::memcpy(row + 2 * sample, &v, 2);  // host order, as SPNG_FMT_PNG takes it
        } else if (f.bitDepth == 8) {
          row[sample] = static_cast<uint8_t>(samples[c]);
        } else {
          const size_t bit = sample * f.bitDepth;
          row[bit / 8] |= static_cast<uint8_t>(samples[c] << (8 - f.bitDepth - bit % 8));
        }
      }
    }
  }
  spng_encode_image(ctx, raw.data(), raw.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t size = 0;
  int rc = 0;
  void* buffer = spng_get_png_buffer(ctx, &size, &rc);
  std::vector<uint8_t> png;
  if (buffer != nullptr) {
    png.assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    std::free(buffer);
  }
  spng_ctx_free(ctx);
  return png;
}

// The picture a reader should make of MakePng's file: alpha over black.
inline Image PngExpected(const PngFormat& f, int32_t width, int32_t height) {
  Image image = MakeImage(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const Rgba p = PngPixel(f, x, y);
      uint8_t* d = image.At(x, y);
      const uint8_t c[3] = {p.r, p.g, p.b};
      for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((c[k] * p.a + 127) / 255);
    }
  }
  return image;
}

inline uint32_t PngCrc(const uint8_t* data, size_t size) {
  uint32_t crc = 0xffffffffu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline uint32_t Big32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void PutBig32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Byte offset of the last chunk of the type (its length field), or 0.
inline size_t LastChunk(const std::vector<uint8_t>& png, const char* type) {
  size_t found = 0;
  for (size_t at = 8; at + 12 <= png.size();) {
    if (std::memcmp(&png[at + 4], type, 4) == 0) found = at;
    at += 12 + Big32(&png[at]);
  }
  return found;
}

// Drops the last `bytes` bytes of the chunk at `at` and writes its length and CRC anew.
inline void ShortenChunk(std::vector<uint8_t>& png, size_t at, uint32_t bytes) {
  const uint32_t length = Big32(&png[at]) - bytes;
  png.erase(png.begin() + static_cast<long>(at + 8 + length),
            png.begin() + static_cast<long>(at + 8 + length + bytes));
  PutBig32(&png[at], length);
  PutBig32(&png[at + 8 + length], PngCrc(&png[at + 4], length + 4));
}

// Rewrites the chunk's CRC after its data was changed.
inline void FixCrc(std::vector<uint8_t>& png, size_t at) {
  const uint32_t length = Big32(&png[at]);
  PutBig32(&png[at + 8 + length], PngCrc(&png[at + 4], length + 4));
}

// ---- JPEG ---------------------------------------------------------------------------------------

// Cmyk: stored with inverted inks, as Adobe's files do: full K and C, M, Y = R, G, B.
enum class JpegProcess : int32_t {
  Baseline,
  Progressive,
  Arithmetic,
  ArithmeticProgressive,
  Restart,
  Grey,
  Optimised,
  Subsampled420,
  Cmyk,
  ProgressiveSubsampled420
};

// EXIF APP1 data holding IFD0 with the orientation tag only, big- or little-endian TIFF.
inline std::vector<uint8_t> ExifOrientationData(uint16_t orientation, bool bigEndian) {
  std::vector<uint8_t> d = {'E', 'x', 'i', 'f', 0, 0};
  auto put16 = [&](uint16_t v) {
    d.push_back(static_cast<uint8_t>(bigEndian ? v >> 8 : v & 0xff));
    d.push_back(static_cast<uint8_t>(bigEndian ? v & 0xff : v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    if (bigEndian) {
      put16(static_cast<uint16_t>(v >> 16));
      put16(static_cast<uint16_t>(v & 0xffff));
    } else {
      put16(static_cast<uint16_t>(v & 0xffff));
      put16(static_cast<uint16_t>(v >> 16));
    }
  };
  d.push_back(bigEndian ? 'M' : 'I');
  d.push_back(bigEndian ? 'M' : 'I');
  put16(42);
  put32(8);            // IFD0 right after the header
  put16(1);            // one entry
  put16(0x0112);       // Orientation
  put16(3);            // SHORT
  put32(1);            // one value
  put16(orientation);  // the value, left-justified in the 4-byte field
  put16(0);
  put32(0);  // no IFD1
  return d;
}

// orientation 0: no EXIF marker at all.
inline std::vector<uint8_t> MakeJpeg(const Image& image, JpegProcess process,
                                     uint16_t orientation = 0, int quality = 95) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  const bool grey = process == JpegProcess::Grey;
  const bool cmyk = process == JpegProcess::Cmyk;
  cinfo.input_components = cmyk ? 4 : 3;
  cinfo.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  if (grey) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  jpeg_set_quality(&cinfo, quality, TRUE);
  const bool subsampled =
      process == JpegProcess::Subsampled420 || process == JpegProcess::ProgressiveSubsampled420;
  const bool progressive = process == JpegProcess::Progressive ||
                           process == JpegProcess::ArithmeticProgressive ||
                           process == JpegProcess::ProgressiveSubsampled420;
  if (progressive) jpeg_simple_progression(&cinfo);
  if (process == JpegProcess::Arithmetic || process == JpegProcess::ArithmeticProgressive) {
    cinfo.arith_code = TRUE;
  }
  if (process == JpegProcess::Restart) cinfo.restart_interval = 1;
  if (process == JpegProcess::Optimised) cinfo.optimize_coding = TRUE;
  if (!subsampled) {
    for (int c = 0; c < cinfo.num_components; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  jpeg_start_compress(&cinfo, TRUE);
  if (orientation != 0) {
    const std::vector<uint8_t> exif = ExifOrientationData(orientation, orientation % 2 == 0);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  std::vector<uint8_t> inks(static_cast<size_t>(image.width) * 4, 255);
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* rgb = image.At(0, static_cast<int32_t>(cinfo.next_scanline));
    for (size_t x = 0; cmyk && x < static_cast<size_t>(image.width); ++x) {
      std::memcpy(&inks[4 * x], rgb + 3 * x, 3);
    }
    JSAMPROW row = cmyk ? inks.data() : const_cast<uint8_t*>(rgb);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

// Offset of the first marker FF <code> at or after `from`, or 0.
inline size_t FindMarker(const std::vector<uint8_t>& jpeg, uint8_t code, size_t from = 2) {
  for (size_t i = from; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && jpeg[i + 1] == code) return i;
  }
  return 0;
}

// Writes a declared size into the frame header (SOF0, SOF2, SOF9 or SOF10).
inline void DeclareJpegSize(std::vector<uint8_t>& jpeg, uint16_t width, uint16_t height) {
  for (const int sof : {0xc0, 0xc1, 0xc2, 0xc9, 0xca}) {
    const size_t at = FindMarker(jpeg, static_cast<uint8_t>(sof));
    if (at == 0) continue;
    jpeg[at + 5] = static_cast<uint8_t>(height >> 8);
    jpeg[at + 6] = static_cast<uint8_t>(height & 0xff);
    jpeg[at + 7] = static_cast<uint8_t>(width >> 8);
    jpeg[at + 8] = static_cast<uint8_t>(width & 0xff);
    return;
  }
}

// The file with APP1 markers of the given data added before its tables, after any of its own.
inline std::vector<uint8_t> WithApp1(std::vector<uint8_t> jpeg,
                                     const std::vector<std::vector<uint8_t>>& markers) {
  std::vector<uint8_t> added;
  for (const std::vector<uint8_t>& data : markers) {
    const size_t length = data.size() + 2;
    added.insert(added.end(), {0xff, 0xe1, static_cast<uint8_t>(length >> 8),
                               static_cast<uint8_t>(length & 0xff)});
    added.insert(added.end(), data.begin(), data.end());
  }
  const auto at = jpeg.begin() + static_cast<std::ptrdiff_t>(FindMarker(jpeg, 0xdb));
  jpeg.insert(at, added.begin(), added.end());
  return jpeg;
}

// The same file under another frame marker (SOF1 extended, SOF3 lossless, SOF5 hierarchical)
// and, when given, another sample precision: what other encoders write for those processes.
inline std::vector<uint8_t> WithFrameMarker(std::vector<uint8_t> jpeg, uint8_t sof,
                                            uint8_t precision = 8) {
  const size_t at = FindMarker(jpeg, 0xc0);
  if (at != 0) {
    jpeg[at + 1] = sof;
    jpeg[at + 4] = precision;
  }
  return jpeg;
}

// A picture with detail everywhere, smooth enough that JPEG keeps it close.
inline Image Ramp(int32_t width, int32_t height) {
  Image ramp = MakeImage(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = ramp.At(x, y);
      p[0] = static_cast<uint8_t>(x * 255 / std::max(1, width - 1));
      p[1] = static_cast<uint8_t>(y * 255 / std::max(1, height - 1));
      p[2] = static_cast<uint8_t>((x * 3 + y * 5) & 0xff);
    }
  }
  return ramp;
}

}  // namespace foldfx::tools::testing
