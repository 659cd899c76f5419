// What both tools' slide shows share: which files of a folder are its slides, in what order, and
// which sides each fold takes.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "foldfx/frame.h"
#include "pictures/image.h"

namespace foldfx::tools {

// The PNG and JPEG files of a folder (by their names' ending, hidden ones left out), as names
// without the folder, in byte order. False with a one-line reason when the folder cannot be read.
bool ListFolderPictures(const std::string& folder, std::vector<std::string>& names,
                        std::string& error);

enum class SideOrder : int32_t { Fixed = 0, Cycle = 1, Random = 2 };

// The parameters of fold k, from slide k to slide k + 1: base itself (fixed), turned on by one
// side a fold (top, right, bottom, left, top, ...), or turned by a side drawn from the seed. The
// shade side turns with the fold side, so every fold keeps base's shade mode.
FoldfxParams FoldParams(const FoldfxParams& base, SideOrder sides, uint64_t seed, int64_t fold);

// base's string with its two side words replaced by those of p; the rest, the rectangle, goes on
// untouched, so the plug-in reads it exactly as the user wrote it.
std::string WithSides(const std::string& base, const FoldfxParams& p);

// "RRGGBB" in hexadecimal, with or without a leading '#'.
bool ParseColour(std::string text, Rgb& colour);

// The options of a show both tools take, with one meaning in both.
struct ShowOptions {
  std::string sides = "fixed";
  int64_t seed = 1;
  Rgb background;  // of the bars around a contained picture
};

void AddShowOptions(CLI::App& app, ShowOptions& o);

// The word of --sides.
SideOrder SideOrderOf(const std::string& word);

}  // namespace foldfx::tools
