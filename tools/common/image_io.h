// Reading and writing pictures for the tools: PNG (libspng) and JPEG (libjpeg-turbo) in, PNG out,
// and outputs that appear under their final name only once they are complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/image.h"

namespace foldfx::tools {

// Reads a PNG or JPEG file, told apart by its first bytes. Any alpha channel is dropped. The size
// is checked against what the plug-in accepts (FoldfxSizeFits) before the pixels are allocated. On
// failure returns false and a message that names the file and the reason.
bool LoadImage(const std::string& path, Image& image, std::string& error);
bool DecodeImage(const std::vector<uint8_t>& bytes, const std::string& name, Image& image,
                 std::string& error);

bool EncodePng(const Image& image, std::vector<uint8_t>& png, std::string& error);

// A file written under a hidden temporary name in its final directory and renamed into place
// by Commit, so a reader never finds a partial file under the final name. Discard removes it.
struct PendingFile {
  std::string finalPath;
  std::string tempPath;
  FILE* file = nullptr;
};

bool OpenPending(const std::string& finalPath, PendingFile& pending, std::string& error);
bool WritePending(PendingFile& pending, const void* data, size_t size, std::string& error);
bool CommitPending(PendingFile& pending, std::string& error);
void DiscardPending(PendingFile& pending);

// The whole file at once, through a PendingFile.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string& error);

// "name: reason" for the current errno.
std::string ErrnoMessage(const std::string& name);

}  // namespace foldfx::tools
