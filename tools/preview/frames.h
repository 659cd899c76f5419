// The frames of one transition, composed exactly as the plug-in composes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/compose.h"
#include "tools/common/image.h"

namespace foldfx::tools {

struct AlignedFree {
  void operator()(void* block) const;
};

struct FrameSource {
  std::vector<uint8_t> oldPicture;
  std::vector<uint8_t> newPicture;
  std::vector<uint8_t> backBuffer;
  std::unique_ptr<void, AlignedFree> work;
  Scene scene;
};

// Sets up the pictures, the scene and the work block; from and to are the same size. The back
// buffer starts as the new picture, as the plug-in's does, so everything outside the rectangle
// shows the new picture in every frame.
bool PrepareFrames(const Image& from, const Image& to, const std::string& params,
                   int32_t durationMs, FrameSource& source, std::string& error);

// Composes the frame for t through ComposeFrame(RenderPath::Fast, ...) and returns it top-down RGB.
Image RenderFrame(FrameSource& source, int32_t t);

}  // namespace foldfx::tools
