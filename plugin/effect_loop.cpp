#include "plugin/effect_loop.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "params/tokenizer.h"
#include "params/transition.h"
#include "render/compose.h"
#include "render/pixels.h"

namespace foldfx {

HostServices gHostServices{};

namespace {

// The work block is handed to the platform as a size_t; a size it cannot hold (only possible on a
// 32-bit build) is treated like a refused request.
bool WorkSizeFits(int64_t bytes) {
  return bytes >= 0 && static_cast<uint64_t>(bytes) <= static_cast<uint64_t>(PTRDIFF_MAX);
}

// Whether the two byte ranges share at least one byte. Compared as integers: the host's buffers
// are separate objects as far as the language knows.
bool Overlap(const uint8_t* a, const uint8_t* b, size_t bytes) {
  const uintptr_t x = reinterpret_cast<uintptr_t>(a);
  const uintptr_t y = reinterpret_cast<uintptr_t>(b);
  return x < y + bytes && y < x + bytes;
}

// Polls the clock and draws every new elapsed time until the duration is over or the host asks to
// stop. Returns nothing: the back buffer and the window hold the last frame presented.
void PlayFrames(const PlatformOps& platform, const HostServices& services, const EffectCall& call,
                const Scene& scene, void* work) {
  const int32_t d = call.duration;
  const Pictures& pics = scene.pictures;
  const uint32_t start = platform.clockMs(platform.context);
  int32_t lastDrawn = -1;
  if (d <= 0) return;
  for (;;) {
    // Modular subtraction, read as signed: a wrap of the clock itself does not disturb t.
    const int32_t t = static_cast<int32_t>(platform.clockMs(platform.context) - start);
    if (t > d) break;
    // A negative t means more than 2^31 ms have passed, so the duration is certainly over. Without
    // this test a duration of INT32_MAX whose exact reading was missed would never end, since no
    // t can exceed it.
    if (t < 0) break;
    if (t != lastDrawn) {
      const int32_t h = d / 2;
      // The frame for exactly half the duration is never drawn: the two phases meet there.
      if (t != h) {
        ComposeFrame(RenderPath::Fast, scene, work, t);
        platform.present(platform.context, call.destinationDc, call.sourceDc, pics.width,
                         pics.height);
        lastDrawn = t;
        // Without the service no stop request can arrive, so the play runs to its end.
        if (services.doEvents != nullptr && services.doEvents() != 0) break;
      }
    }
    if (t >= d) break;
  }
}

}  // namespace

void RunEffect(const PlatformOps& platform, HostServices& services, const EffectCall& call) {
  // Once per table, never retried: a name the host does not export stays missing.
  platform.bindHost(platform.context, &services);
  // Without the window size there is nothing to size the pictures by; without the pictures
  // there is nothing to draw. Either way the call leaves everything as it was.
  if (services.getWindowSize == nullptr || call.backBuffer == nullptr ||
      call.newPicture == nullptr) {
    return;
  }

  int32_t width = 0;
  int32_t height = 0;
  services.getWindowSize(&width, &height);
  // An empty window, or one whose 32-bit byte sizes would overflow, is not drawn at all: the
  // buffers are left as the host passed them.
  if (!WindowFits(width, height)) return;
  const size_t pictureBytes = static_cast<size_t>(PictureBytes(width, height));

  // The call's own cursor: another thread's call reads its own string meanwhile.
  ParamCursor cursor{};
  ResetParamCursor(cursor);
  TransitionParams params{};
  ReadTransitionParams(cursor, call.params, params);

  // The half regions and the shade mode depend only on the parameters, so building them with the
  // scene before the blocks are obtained changes nothing; the work block's size needs the scene.
  Pictures pictures = BottomUpPictures(nullptr, call.newPicture, call.backBuffer, width, height);
  Scene scene = MakeScene(params, call.duration, pictures);
  const int64_t workBytes = FrameWorkBytes(RenderPath::Fast, scene);
  if (!WorkSizeFits(workBytes)) return;

  // A size of at least 1, so that a null result always means the request was refused.
  void* work =
      platform.obtain(platform.context, workBytes > 0 ? static_cast<size_t>(workBytes) : 1);
  if (work == nullptr) return;
  void* old = platform.obtain(platform.context, pictureBytes);
  if (old == nullptr) {
    // The initial copy has not happened, so the back buffer still holds the host's picture.
    platform.release(platform.context, work);
    return;
  }

  // The new picture must not change under the frames while the back buffer is written, so when
  // the two overlap it is read once, before anything is written, into a block of the call's own.
  const uint8_t* fresh = call.newPicture;
  void* copy = nullptr;
  if (Overlap(call.backBuffer, call.newPicture, pictureBytes)) {
    copy = platform.obtain(platform.context, pictureBytes);
    if (copy == nullptr) {
      platform.release(platform.context, old);
      platform.release(platform.context, work);
      return;
    }
    std::memcpy(copy, call.newPicture, pictureBytes);
    fresh = static_cast<const uint8_t*>(copy);
  }

  // The snapshot first, then the new picture everywhere: each frame rewrites only the rectangle,
  // so the rest of the window shows the end state from the first present on.
  std::memcpy(old, call.backBuffer, pictureBytes);
  std::memcpy(call.backBuffer, fresh, pictureBytes);
  scene.pictures.oldPicture =
      BottomUpRow0(static_cast<const uint8_t*>(old), height, RowStride(width));
  scene.pictures.newPicture = BottomUpRow0(fresh, height, RowStride(width));

  PlayFrames(platform, services, call, scene, work);

  if (copy != nullptr) platform.release(platform.context, copy);
  platform.release(platform.context, old);
  platform.release(platform.context, work);
}

}  // namespace foldfx
