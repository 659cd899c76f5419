// The command-line options both tools share, so they read and explain them the same way.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "pictures/limits.h"

namespace foldfx::tools {

// Accepts a whole number in [lo, hi]; anything else is refused with what is allowed, e.g.
// "--fps: 'abc' is not a whole number of frames per second, 1 to 1000". zeroToo admits 0 as well
// (an option whose 0 means "none").
inline CLI::Validator WholeNumber(int64_t lo, int64_t hi, const std::string& what,
                                  bool zeroToo = false) {
  const std::string allowed = "a whole number of " + what + ", " + (zeroToo ? "0 or " : "") +
                              std::to_string(lo) + " to " + std::to_string(hi);
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        size_t used = 0;
        long long v = 0;
        try {
          v = std::stoll(text, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        const bool ok =
            used != 0 && used == text.size() && ((v >= lo && v <= hi) || (zeroToo && v == 0));
        return ok ? std::string() : "'" + text + "' is not " + allowed;
      },
      std::string(zeroToo ? "0 or " : "") + std::to_string(lo) + "-" + std::to_string(hi));
}

// Accepts a finite number in [lo, hi], e.g. "0.5" or "2": CLI::Range would let "nan" through,
// since every comparison with NaN is false.
inline CLI::Validator Factor(double lo, double hi) {
  std::ostringstream range;
  range << lo << " to " << hi;
  const std::string allowed = range.str();
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        const bool ok = !text.empty() && end == text.c_str() + text.size() && std::isfinite(v) &&
                        v >= lo && v <= hi;
        return ok ? std::string() : "'" + text + "' is not a factor from " + allowed;
      },
      allowed);
}

// "WIDTHxHEIGHT", both from 1 to 16384.
inline bool ParseSize(const std::string& text, int32_t& width, int32_t& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  try {
    size_t used = 0;
    const long w = std::stol(text.substr(0, x), &used);
    if (used != x) return false;
    const long h = std::stol(text.substr(x + 1), &used);
    if (used != text.size() - x - 1) return false;
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

struct PictureOptions {
  std::string from;
  std::string to;
  std::string fit = "none";
  std::string params;
  std::string size;  // of the built-in pictures, "WIDTHxHEIGHT"; empty for the tool's default
  int32_t duration = 1000;
  Limits limits;
};

inline void AddPictureOptions(CLI::App& app, PictureOptions& o, const std::string& defaultSize) {
  app.add_option("--from", o.from, "the picture shown first (PNG or JPEG)")->type_name("FILE");
  app.add_option("--to", o.to, "the picture shown next (PNG or JPEG)")->type_name("FILE");
  app.add_option("--fit", o.fit, "fit a --to picture of another size to the --from size")
      ->check(CLI::IsMember({"none", "stretch", "contain", "cover"}))
      ->default_str("none");
  app.add_option("--size", o.size,
                 "size of the built-in pictures, WIDTHxHEIGHT (default " + defaultSize + ")")
      ->type_name("WxH");
  app.add_option("--params", o.params,
                 "the plug-in's parameter string fold,shade,left,top,width,height\n"
                 "(default: top,bottom,0,0,W,H, the whole picture)")
      ->type_name("TEXT");
  app.add_option("--duration", o.duration, "duration in milliseconds")
      ->check(WholeNumber(1, 600000, "milliseconds"))
      ->default_val(1000)
      ->type_name("MS");
  app.add_option("--max-pixels", o.limits.maxPixels,
                 "largest picture read, in pixels; larger ones are refused from their header")
      ->check(CLI::Range(int64_t{1}, kMaxImageSide * kMaxImageSide))
      ->default_val(kDefaultMaxPixels)
      ->type_name("N");
  app.add_option_function<std::string>(
         "--max-memory",
         [&o](const std::string& text) {
           if (!ParseByteSize(text, o.limits.maxMemory)) {
             throw CLI::ValidationError("--max-memory",
                                        "'" + text + "' is not a size such as 512M, 4G or 16G");
           }
         },
         "memory a run may plan to use; a run that needs more is refused before it starts")
      ->default_str(ByteSize(kDefaultMaxMemory))
      ->type_name("SIZE");
}

// A name that ends in .png, .jpg or .jpeg, in any case: what the tools read as a picture.
inline bool IsPictureName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const std::string end : {".png", ".jpg", ".jpeg"}) {
    if (name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0) {
      return true;
    }
  }
  return false;
}

// The error for words of a command line that are neither an option nor an option's value, in
// their order (CLI11's remaining() under allow_extras(); CLI11's own error lists them reversed,
// and only after a missing --output). Bare picture names get the options that take them.
inline std::string StrayWordsError(const std::vector<std::string>& words, const PictureOptions& o) {
  std::vector<std::string> unset;  // the picture options not given yet, in order
  if (o.from.empty()) unset.emplace_back("--from");
  if (o.to.empty()) unset.emplace_back("--to");
  std::string quoted;
  std::string example;
  for (size_t i = 0; i < words.size(); ++i) {
    quoted += (i == 0 ? "'" : ", '") + words[i] + "'";
    if (i < unset.size()) example += (i == 0 ? "" : " ") + unset[i] + " " + words[i];
  }
  if (!words.empty() && words.size() <= unset.size() &&
      std::all_of(words.begin(), words.end(), IsPictureName)) {
    return quoted + ": give the pictures with --from and --to, as in " + example;
  }
  return quoted + (words.size() == 1 ? " is neither an option nor the value of one"
                                     : " are neither options nor the values of options");
}

}  // namespace foldfx::tools
