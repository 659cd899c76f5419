// The viewer's two ways to run: a transition between two pictures, played on keys, and a show
// of a folder's pictures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/common/options.h"
#include "tools/common/slides.h"
#include "tools/view/host.h"

namespace foldfx::tools {

inline constexpr int kExitUsage = 2;

struct ViewOptions : PictureOptions, ShowOptions {
  std::string plugin;
  std::string screenshot;
  std::string window;  // "WIDTHxHEIGHT"; empty: the pictures' size, shrunk to fit the screen
  bool fullscreen = false;
  bool playOnce = false;
  std::string folder;       // a show's pictures
  int32_t interval = 5000;  // ms a show holds each slide
};

inline int Fail(const std::string& message, int code = 1) {
  std::fprintf(stderr, "%s: error: %s\n", kProgram, message.c_str());
  return code;
}

inline void Warn(const std::string& message) {
  std::fprintf(stderr, "%s: warning: %s\n", kProgram, message.c_str());
}

// --window's size, 0 x 0 when not given. 0, or the exit status after saying why.
int WindowSize(const ViewOptions& o, int& windowWidth, int& windowHeight);

int RunPair(const ViewOptions& o, PendingFile& shot);
int RunShow(const ViewOptions& o, PendingFile& shot);

}  // namespace foldfx::tools
