#include "tools/preview/frames.h"

#include <cstdlib>

#include "params/tokenizer.h"
#include "params/transition.h"
#include "tools/common/run_guard.h"

namespace foldfx::tools {

void AlignedFree::operator()(void* block) const { std::free(block); }

bool PrepareFrames(const Image& from, const Image& to, const std::string& params,
                   int32_t durationMs, FrameSource& source, std::string& error) {
  source.oldPicture = ToPicture(from);
  source.newPicture = ToPicture(to);
  source.backBuffer = source.newPicture;
  TransitionParams tp{};
  ParamCursor cursor{};
  ResetParamCursor(cursor);
  ReadTransitionParams(cursor, params.c_str(), tp);
  const Pictures pictures{source.oldPicture.data(),
                          source.newPicture.data(),
                          source.backBuffer.data(),
                          from.width,
                          from.height,
                          RowStride(from.width)};
  source.scene = MakeScene(tp, durationMs, pictures);
  const int64_t bytes = FrameWorkBytes(RenderPath::Fast, source.scene);
  if (bytes < 0) {
    error = "the picture is too large for a transition";
    return false;
  }
  // aligned_alloc wants a multiple of the alignment.
  const size_t size = (static_cast<size_t>(bytes) + 15) / 16 * 16 + 16;
  source.work.reset(std::aligned_alloc(16, size));
  if (!source.work) {
    error = "out of memory for the frame work block (" + std::to_string(bytes) + " bytes)";
    return false;
  }
  return true;
}

Image RenderFrame(FrameSource& source, int32_t t) {
  StopPoint("composing");
  ComposeFrame(RenderPath::Fast, source.scene, source.work.get(), t);
  const Pictures& p = source.scene.pictures;
  return FromPicture(p.backBuffer, p.width, p.height);
}

}  // namespace foldfx::tools
