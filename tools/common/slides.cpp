/*
 * Finds the slides of a folder, picks the sides of each fold and reads a show's options.
 * AddShowOptions fills a ShowOptions during parsing, and SideOrderOf turns its word into the
 * SideOrder that FoldParams takes with the seed and fold number. WithSides writes the resulting
 * sides back into a parameter string. Nothing is kept between calls, so folds can be computed in
 * any order.
 */
#include "tools/common/slides.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>

#include "pictures/atomic_output.h"
#include "tools/common/options.h"

namespace foldfx::tools {

namespace {

// splitmix64: a well-mixed value for each fold from the seed alone, so a fold's side does not
// depend on how many folds came before it.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

}  // namespace

bool ListFolderPictures(const std::string& folder, std::vector<std::string>& names,
                        std::string& error) {
  names.clear();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    error = ErrnoMessage(folder);
    return false;
  }
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.' && IsPictureName(e->d_name)) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  // readdir promises no order; byte order puts "10.png" before "2.png".
  std::sort(names.begin(), names.end());
  return true;
}

FoldfxParams FoldParams(const FoldfxParams& base, SideOrder sides, uint64_t seed, int64_t fold) {
  int32_t turn = 0;
  switch (sides) {
    case SideOrder::Fixed: break;
    case SideOrder::Cycle: turn = static_cast<int32_t>(fold % 4); break;
    case SideOrder::Random:
      // The fold number goes into the upper 32 bits and --seed stays below 2^32, so seed 1 with
      // fold 2 cannot mix the same value as seed 2 with fold 1.
      turn = static_cast<int32_t>(Mix(seed ^ (static_cast<uint64_t>(fold) << 32)) % 4);
      break;
  }
  FoldfxParams p = base;
  // Both sides turn by the same amount, which keeps their distance: fold 3 and shade 1 with turn 2
  // become 1 and 3.
  p.fold = (p.fold + turn) % 4;
  p.shade = (p.shade + turn) % 4;
  return p;
}

std::string WithSides(const std::string& base, const FoldfxParams& p) {
  const size_t first = base.find(',');
  const size_t second = first == std::string::npos ? first : base.find(',', first + 1);
  std::string text = std::string(FoldfxSideName(p.fold)) + "," + FoldfxSideName(p.shade);
  // The tail starts at the second comma, so "left,top,0,0,640,360" keeps ",0,0,640,360"; with
  // fewer than two commas only the side words remain.
  if (second != std::string::npos) text += base.substr(second);
  return text;
}

bool ParseColour(std::string text, Rgb& colour) {
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  // Checked before stoul, which would also take a sign, spaces or "0x".
  if (text.size() != 6 || !std::all_of(text.begin(), text.end(),
                                       [](unsigned char c) { return std::isxdigit(c) != 0; })) {
    return false;
  }
  const unsigned long v = std::stoul(text, nullptr, 16);
  // The casts keep the low byte: 1a2b3c gives 26, 43 and 60.
  colour = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  return true;
}

// The options hold references to o, so it must outlive the parsing.
void AddShowOptions(CLI::App& app, ShowOptions& o) {
  app.add_option("--sides", o.sides,
                 "a show's fold sides: fixed (--params), cycle (turned by one side a fold) or "
                 "random (by --seed); the shade side turns with the fold side")
      ->check(CLI::IsMember({"fixed", "cycle", "random"}))
      ->default_str("fixed");
  app.add_option("--seed", o.seed, "the seed of --sides random; one seed, one order of sides")
      ->check(WholeNumber(0, 4294967295, "seed steps"))
      ->default_val(1)
      ->type_name("N");
  app.add_option_function<std::string>(
         "--background",
         [&o](const std::string& text) {
           if (!ParseColour(text, o.background)) {
             throw CLI::ValidationError("--background",
                                        "'" + text + "' is not a colour RRGGBB such as 1a1a1a");
           }
         },
         "colour of a show's bars around a contained picture or letterboxed frame")
      ->default_str("000000")
      ->type_name("RRGGBB");
}

// Words other than cycle and random give Fixed.
SideOrder SideOrderOf(const std::string& word) {
  return word == "cycle"    ? SideOrder::Cycle
         : word == "random" ? SideOrder::Random
                            : SideOrder::Fixed;
}

}  // namespace foldfx::tools
