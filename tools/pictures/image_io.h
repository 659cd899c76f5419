// Reading and writing pictures for the tools: PNG (libspng) and JPEG (libjpeg-turbo) in, PNG out,
// and outputs that appear under their final name only once they are complete.
//
// Inputs are taken as cameras and editors make them, and refused whole when they are damaged:
// - only regular files, at most Limits::maxFileBytes, are read;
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
#include <cstdio>
#include <string>
#include <vector>

#include "pictures/image.h"
#include "pictures/limits.h"

namespace foldfx::tools {

// Reads a PNG or JPEG file, told apart by its first bytes. On failure returns false and a
// one-line message that names the file and the reason.
bool LoadImage(const std::string& path, Image& image, std::string& error,
               const Limits& limits = Limits{});
bool DecodeImage(const std::vector<uint8_t>& bytes, const std::string& name, Image& image,
                 std::string& error, const Limits& limits = Limits{});

// The whole of a regular file of at most limits.maxFileBytes.
bool ReadInputFile(const std::string& path, const Limits& limits, std::vector<uint8_t>& bytes,
                   std::string& error);

bool EncodePng(const Image& image, std::vector<uint8_t>& png, std::string& error);

// A file written under a hidden temporary name in its final directory and renamed into place
// by Commit, so a reader never finds a partial file under the final name. Discard removes it, and
// so does a stop by signal (run_guard.h) at any moment before Commit has renamed it. The
// temporary name is at most as long as the final one's folder allows (NAME_MAX), so any legal
// output name works.
struct PendingFile {
  std::string finalPath;
  std::string tempPath;
  FILE* file = nullptr;
  int32_t slot = -1;     // in the stop handler's table of temporaries
  bool endsRun = false;  // the run's last output: a stop after the rename no longer counts
};

bool OpenPending(const std::string& finalPath, PendingFile& pending, std::string& error);
bool WritePending(PendingFile& pending, const void* data, size_t size, std::string& error);
bool CommitPending(PendingFile& pending, std::string& error);
void DiscardPending(PendingFile& pending);

// The whole file at once, through a PendingFile.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string& error, bool endsRun = false);

// A hidden temporary name beside path, "<folder>/.<name>.tmp-XXXXXX" for mkstemp or mkdtemp,
// with <name> shortened (at a character boundary) so the whole stays within NAME_MAX.
std::string TemporaryNameFor(const std::string& path);

// "name: reason" for the current errno.
std::string ErrnoMessage(const std::string& name);

}  // namespace foldfx::tools
