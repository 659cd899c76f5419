// The command-line options both tools share, so they read and explain them the same way.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "tools/common/limits.h"

namespace foldfx::tools {

struct PictureOptions {
  std::string from;
  std::string to;
  std::string fit = "none";
  std::string params;
  int32_t duration = 1000;
  Limits limits;
};

inline void AddPictureOptions(CLI::App& app, PictureOptions& o) {
  app.add_option("--from", o.from, "the picture shown first (PNG or JPEG)")->type_name("FILE");
  app.add_option("--to", o.to, "the picture shown next (PNG or JPEG)")->type_name("FILE");
  app.add_option("--fit", o.fit, "fit a --to picture of another size to the --from size")
      ->check(CLI::IsMember({"none", "stretch", "contain", "cover"}))
      ->default_str("none");
  app.add_option("--params", o.params,
                 "the plug-in's parameter string fold,shade,left,top,width,height\n"
                 "(default: top,bottom,0,0,W,H, the whole picture)")
      ->type_name("TEXT");
  app.add_option("--duration", o.duration, "duration in milliseconds")
      ->check(CLI::Range(1, 600000))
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

}  // namespace foldfx::tools
