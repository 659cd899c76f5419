// Reading pictures for the tools: PNG (libspng) and JPEG (libjpeg-turbo).
//
// Inputs are taken as cameras and editors make them, and refused whole when they are damaged:
// - only regular files, at most Limits::maxFileBytes, are read, and never held whole;
// - a declared size above Limits::maxPixels, or whose decoding would need more than
//   Limits::maxMemory, is refused from the header, before any pixel is allocated;
// - a JPEG is turned upright by its EXIF orientation (APP1 "Exif", IFD0 tag 0x0112);
// - PNGs of every colour type and bit depth are read; 16-bit channels keep their high byte, and
//   alpha (an alpha channel or tRNS) is composited over black, the colour --fit contain pads with;
// - every checksum is checked (chunk CRCs, the zlib stream's Adler-32), the file must run to its
//   IEND, a damaged tRNS chunk is an error (other ancillary chunks change no pixel here: gamma,
//   colour profiles and text are not applied), and any libjpeg warning that means pixels were lost
//   or invented (premature end, corrupt entropy data, bad restart markers, extraneous bytes inside
//   the data, an inconsistent progression) is an error. Warnings that leave every pixel decoded are
//   accepted: an unknown JFIF revision, an unknown Adobe transform code (the colour space is then
//   taken from the component count) and a damaged ICC profile (colour profiles are not applied).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/image.h"
#include "pictures/limits.h"

namespace foldfx::tools {

// Reads a PNG or JPEG file, told apart by its first bytes, a block at a time: only what the
// decoder needs is read, and a file refused from its header is read no further. On failure
// returns false and a one-line message that names the file and the reason. DecodeImage does the
// same with a file already in memory.
bool LoadImage(const std::string& path, Image& image, std::string& error,
               const Limits& limits = Limits{});
bool DecodeImage(const std::vector<uint8_t>& bytes, const std::string& name, Image& image,
                 std::string& error, const Limits& limits = Limits{});

}  // namespace foldfx::tools
