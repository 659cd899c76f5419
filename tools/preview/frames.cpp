/*
 * Creates a transition between two pictures through the frame API and composes single frames from
 * it by time. PrepareFrames, which copies the pictures in, or StartTransition, which uses those
 * already there, must succeed before RenderFrame. The transition reads their pixels through
 * pointers, so source must keep both pictures unchanged while it lives.
 */
#include "tools/preview/frames.h"

#include "pictures/run_guard.h"

namespace foldfx::tools {

namespace {

// Images are top-down RGB without padding; the channels are treated alike, so the frames come
// out in RGB as well.
FoldfxPicture PictureOf(const Image& image) {
  return {image.rgb.data(), image.width, image.height, 3 * image.width, 0};
}

}  // namespace

bool PrepareFrames(const Image& from, const Image& to, const std::string& params,
                   int32_t durationMs, FrameSource& source, std::string& error) {
  source.from = from;
  source.to = to;
  FoldfxParams parsed{};
  FoldfxParseParams(params.c_str(), &parsed);
  return StartTransition(source, parsed, durationMs, error);
}

bool StartTransition(FrameSource& source, const FoldfxParams& parsed, int32_t durationMs,
                     std::string& error) {
  // Dropped before the new one is created, so a failed setup leaves no transition rather than the
  // old one.
  source.transition.reset();
  source.width = source.from.width;
  source.height = source.from.height;
  const FoldfxPicture fromPicture = PictureOf(source.from);
  const FoldfxPicture toPicture = PictureOf(source.to);
  FoldfxTransition* transition = nullptr;
  const FoldfxStatus status =
      FoldfxCreate(&parsed, durationMs, &fromPicture, &toPicture, &transition);
  if (status != FOLDFX_OK) {
    error = std::string("cannot set up the transition: ") + FoldfxStatusMessage(status);
    return false;
  }
  source.transition.reset(transition);
  return true;
}

Image RenderFrame(FrameSource& source, int32_t t) {
  StopPoint("composing");
  Image frame = MakeImage(source.width, source.height);
  // The stride is 3 bytes a pixel: a frame 640 wide has rows of 1920 bytes.
  const FoldfxFrame out{frame.rgb.data(), frame.width, frame.height, 3 * frame.width, 0};
  FoldfxCompose(source.transition.get(), t, &out);
  return frame;
}

}  // namespace foldfx::tools
