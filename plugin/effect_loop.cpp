#include "plugin/effect_loop.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "params/tokenizer.h"
#include "params/transition.h"
#include "render/compose.h"
#include "render/frame_rule.h"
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

constexpr int32_t kBandsPerThread = 4;

// Below this many bytes a picture is copied on one thread: a hand-off costs more than it saves.
constexpr size_t kCopyBandBytes = size_t{1} << 20;

int32_t CopyBands(size_t bytes, int32_t threads) {
  const size_t most = bytes / kCopyBandBytes;
  if (most < 2 || threads < 2) return 1;
  return most < static_cast<size_t>(threads) ? static_cast<int32_t>(most) : threads;
}

// The set-up copies, in bands of window rows: the snapshot of the back buffer, then the new
// picture into it, except in the block the first frame rewrites in full anyway (when there is
// one): that block waits until no frame is drawn after all. The new picture never overlaps the
// back buffer here, so the bands are independent.
struct SetupCopy {
  uint8_t* old;
  uint8_t* back;
  const uint8_t* fresh;
  int32_t stride;
  int32_t height;
  int32_t bands;
  const HalfRect* kept;  // left to the first frame; null for none
};

void CopyBand(void* arg, int32_t band) {
  const SetupCopy& c = *static_cast<const SetupCopy*>(arg);
  const auto edge = [&c](int32_t b) {
    return static_cast<int32_t>(static_cast<int64_t>(c.height) * b / c.bands);
  };
  const int32_t y0 = edge(band);
  const int32_t y1 = edge(band + 1);
  // Window rows [y0, y1) are the memory rows [H - y1, H - y0) of the bottom-up pictures.
  const size_t at = static_cast<size_t>(c.height - y1) * static_cast<size_t>(c.stride);
  std::memcpy(c.old + at, c.back + at,
              static_cast<size_t>(y1 - y0) * static_cast<size_t>(c.stride));
  // Whole strides, so the padding of each row shows the new picture's too.
  CopyOutsideBlock({BottomUpRow0(c.back, c.height, c.stride), -c.stride},
                   {BottomUpRow0(c.fresh, c.height, c.stride), -c.stride},
                   static_cast<size_t>(c.stride), y0, y1, c.kept);
}

// One planned frame, composed in bands of window rows that together cover the window.
struct FrameBands {
  const Scene* scene;
  void* work;
  int32_t bands;
};

void ComposeFrameBand(void* arg, int32_t band) {
  const FrameBands& f = *static_cast<const FrameBands*>(arg);
  int32_t rowBegin = 0;
  int32_t rowEnd = 0;
  BandRows(f.scene->pictures.height, f.bands, band, rowBegin, rowEnd);
  ComposeBand(RenderPath::Fast, *f.scene, f.work, band, rowBegin, rowEnd);
}

// Polls the clock and draws every new elapsed time until the duration is over or the host asks to
// stop. Returns nothing: the back buffer and the window hold the last frame presented.
// shown is what the back buffer holds at the start (kShownSetup or kShownNone); the result is what
// it holds at the end.
int32_t PlayFrames(const PlatformOps& platform, const HostServices& services,
                   const EffectCall& call, const Scene& scene, void* work, void* workers,
                   int32_t bands, int32_t shown) {
  const int32_t d = call.duration;
  const Pictures& pics = scene.pictures;
  const uint32_t start = platform.clockMs(platform.context);
  if (d <= 0) return shown;
  for (;;) {
    // Modular subtraction, read as signed: a wrap of the clock itself does not disturb t.
    const int32_t t = static_cast<int32_t>(platform.clockMs(platform.context) - start);
    const LoopReading reading = ReadLoopClock(t, d, shown);
    if (reading.draws) {
      // The plan knows what the back buffer holds, so it can leave alone what stays.
      PlanFrame(RenderPath::Fast, scene, work, t, shown);
      FrameBands frame{&scene, work, bands};
      platform.runBands(platform.context, workers, ComposeFrameBand, &frame, bands);
      shown = t;
      platform.present(platform.context, call.destinationDc, call.sourceDc, pics.width,
                       pics.height);
      // Without the service no stop request can arrive, so the play runs to its end.
      if (services.doEvents != nullptr && services.doEvents() != 0) break;
    }
    if (!reading.goesOn) break;
  }
  return shown;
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
  const int32_t threads = platform.threadCount(platform.context);

  // The half regions and the shade mode depend only on the parameters, so building them with the
  // scene before the blocks are obtained changes nothing; the work block's size needs the scene.
  Pictures pictures = BottomUpPictures(nullptr, call.newPicture, call.backBuffer, width, height);
  Scene scene = MakeScene(params, call.duration, pictures);
  // Several bands a thread, taken as each thread comes free, so a thread the system holds up
  // for a while (other programs share the cores) delays the frame by a band, not by its share.
  const int32_t frameBands = SuggestBands(scene, threads > 1 ? kBandsPerThread * threads : 1);
  const int64_t workBytes = FrameWorkBytes(RenderPath::Fast, scene, frameBands);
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

  // Workers only for a picture large enough to share out, started once for the whole call and
  // joined before it returns. Refused threads only mean fewer of them.
  const int32_t copyBands = CopyBands(pictureBytes, threads);
  const int32_t bands = frameBands > copyBands ? frameBands : copyBands;
  const int32_t pool = bands < threads ? bands : threads;
  void* workers = pool > 1 ? platform.startWorkers(platform.context, pool - 1) : nullptr;

  // The snapshot first, then the new picture everywhere: each frame rewrites only the rectangle,
  // so the rest of the window shows the end state from the first present on. Where the first
  // frame rewrites everything itself, copying the new picture first would only be overwritten,
  // so that block is copied only if no frame comes.
  const int32_t stride = RowStride(width);
  HalfRect block{};
  const bool kept = call.duration > 0 && RewrittenBlock(scene.halves, width, height, block);
  SetupCopy setup{static_cast<uint8_t*>(old), call.backBuffer, fresh, stride, height, copyBands,
                  kept ? &block : nullptr};
  platform.runBands(platform.context, workers, CopyBand, &setup, copyBands);
  scene.pictures.oldPicture = BottomUpRow0(static_cast<const uint8_t*>(old), height, stride);
  scene.pictures.newPicture = BottomUpRow0(fresh, height, stride);

  const int32_t shown = PlayFrames(platform, services, call, scene, work, workers, frameBands,
                                   kept ? kShownNone : kShownSetup);
  if (kept && shown == kShownNone) {
    // No frame was drawn: the back buffer must hold the new picture everywhere.
    CopyBlock({scene.pictures.backBuffer, scene.pictures.backStep},
              {scene.pictures.newPicture, scene.pictures.newStep}, block);
  }

  platform.stopWorkers(platform.context, workers);

  if (copy != nullptr) platform.release(platform.context, copy);
  platform.release(platform.context, old);
  platform.release(platform.context, work);
}

}  // namespace foldfx
