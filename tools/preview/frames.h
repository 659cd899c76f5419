// The frames of one transition, composed through the frame API, so they are the plug-in's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foldfx/frame.h"
#include "pictures/image.h"

namespace foldfx::tools {

struct TransitionFree {
  void operator()(FoldfxTransition* transition) const { FoldfxDestroy(transition); }
};

struct FrameSource {
  Image from;  // the transition reads these until it is destroyed
  Image to;
  int32_t width = 0;
  int32_t height = 0;
  std::unique_ptr<FoldfxTransition, TransitionFree> transition;
};

// Sets up the transition; from and to are the same size. Everything outside the rectangle shows
// the new picture in every frame, as in the plug-in's window.
bool PrepareFrames(const Image& from, const Image& to, const std::string& params,
                   int32_t durationMs, FrameSource& source, std::string& error);

// The same for the pictures already in source.from and source.to (moved there, not copied),
// replacing any transition source held.
bool StartTransition(FrameSource& source, const FoldfxParams& params, int32_t durationMs,
                     std::string& error);

// The frame for t (0 <= t <= the duration), top-down RGB.
Image RenderFrame(FrameSource& source, int32_t t);

}  // namespace foldfx::tools
