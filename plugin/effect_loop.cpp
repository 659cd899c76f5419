#include "plugin/effect_loop.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "params/tokenizer.h"
#include "params/transition.h"
#include "render/bands.h"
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
  int32_t y0 = 0;
  int32_t y1 = 0;
  BandRows(c.height, c.bands, band, y0, y1);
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
struct BandedFrame {
  const Scene* scene;
  void* work;
  int32_t bands;
};

void ComposeFrameBand(void* arg, int32_t band) {
  const BandedFrame& f = *static_cast<const BandedFrame*>(arg);
  int32_t rowBegin = 0;
  int32_t rowEnd = 0;
  BandRows(f.scene->pictures.height, f.bands, band, rowBegin, rowEnd);
  ComposeBand(RenderPath::Fast, *f.scene, f.work, band, rowBegin, rowEnd);
}

// What a call shares out among threads: the threads it may use and the bands of a frame.
struct CallThreads {
  int32_t threads;
  int32_t frameBands;
  void* workers;  // null: the calling thread alone
};

// Polls the clock and draws every new elapsed time the frame rule gives a frame until the
// duration is over or the host asks to stop. back is what the back buffer holds at the start;
// returns what it holds at the end (the last frame presented, or that same content when no frame
// was drawn).
BackContent PlayFrames(const PlatformOps& platform, const HostServices& services,
                       const EffectCall& call, const Scene& scene, void* work,
                       const CallThreads& threads, BackContent back) {
  const int32_t d = call.duration;
  const Pictures& pics = scene.pictures;
  const uint32_t start = platform.clockMs(platform.context);
  if (d <= 0) return back;
  for (;;) {
    // Modular subtraction, read as signed: a wrap of the clock itself does not disturb t.
    const auto t = static_cast<int32_t>(platform.clockMs(platform.context) - start);
    const LoopReading reading = ReadLoopClock(t, d, back.holds == BackHolds::Frame ? back.t : -1);
    if (reading.draws) {
      // The plan knows what the back buffer holds, so it can leave alone what stays.
      PlanFrame(RenderPath::Fast, scene, work, t, back);
      BandedFrame frame{&scene, work, threads.frameBands};
      platform.runBands(platform.context, threads.workers, ComposeFrameBand, &frame,
                        threads.frameBands);
      back = BackHoldsFrame(t);
      platform.present(platform.context, call.destinationDc, call.sourceDc, pics.width,
                       pics.height);
      // Without the service no stop request can arrive, so the play runs to its end.
      if (services.doEvents != nullptr && services.doEvents() != 0) break;
    }
    if (!reading.goesOn) break;
  }
  return back;
}

// The blocks of one call, in the order obtained; all are released in reverse order, on every
// way out.
struct CallBlocks {
  void* block[3];  // the work block, the old picture, the call's copy of the new picture
  int32_t count;
};

bool Obtain(const PlatformOps& platform, CallBlocks& blocks, size_t bytes) {
  void* block = platform.obtain(platform.context, bytes);
  if (block == nullptr) return false;
  blocks.block[blocks.count++] = block;
  return true;
}

void ReleaseAll(const PlatformOps& platform, CallBlocks& blocks) {
  while (blocks.count > 0) platform.release(platform.context, blocks.block[--blocks.count]);
}

// The call once its blocks are obtained: the copy of an aliased new picture, the workers, the
// set-up copies, the frames, and the new picture's block when no frame came.
void PlayWithBlocks(const PlatformOps& platform, const HostServices& services,
                    const EffectCall& call, Scene& scene, const CallBlocks& blocks,
                    CallThreads threads) {
  const int32_t width = scene.pictures.width;
  const int32_t height = scene.pictures.height;
  const int32_t stride = RowStride(width);
  const size_t pictureBytes = static_cast<size_t>(PictureBytes(width, height));
  // The new picture must not change under the frames while the back buffer is written, so when
  // the two overlap it is read once, before anything is written, into the call's own block.
  const uint8_t* fresh = call.newPicture;
  if (blocks.count > 2) {
    std::memcpy(blocks.block[2], call.newPicture, pictureBytes);
    fresh = static_cast<const uint8_t*>(blocks.block[2]);
  }

  // Workers only for a picture large enough to share out, started once for the whole call and
  // joined before it returns. Refused threads only mean fewer of them.
  const int32_t copyBands = CopyBands(pictureBytes, threads.threads);
  const int32_t pool =
      ThreadsFor(threads.frameBands > copyBands ? threads.frameBands : copyBands, threads.threads);
  threads.workers = pool > 1 ? platform.startWorkers(platform.context, pool - 1) : nullptr;

  // The snapshot first, then the new picture everywhere: each frame rewrites only the rectangle,
  // so the rest of the window shows the end state from the first present on. Where the first
  // frame rewrites everything itself, copying the new picture first would only be overwritten,
  // so that block is copied only if no frame comes.
  auto* old = static_cast<uint8_t*>(blocks.block[1]);
  HalfRect block{};
  const bool kept = call.duration > 0 && RewrittenBlock(scene.halves, width, height, block);
  SetupCopy setup{old, call.backBuffer, fresh, stride, height, copyBands, kept ? &block : nullptr};
  platform.runBands(platform.context, threads.workers, CopyBand, &setup, copyBands);
  scene.pictures.oldPicture = BottomUpRow0(old, height, stride);
  scene.pictures.newPicture = BottomUpRow0(fresh, height, stride);

  const BackContent back = PlayFrames(platform, services, call, scene, blocks.block[0], threads,
                                      kept ? kBackUnknown : kBackNewPicture);
  if (kept && back.holds != BackHolds::Frame) {
    // No frame was drawn: the back buffer must hold the new picture everywhere.
    CopyBlock({scene.pictures.backBuffer, scene.pictures.backStep},
              {scene.pictures.newPicture, scene.pictures.newStep}, block);
  }
  platform.stopWorkers(platform.context, threads.workers);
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
  Scene scene =
      MakeScene(params, call.duration,
                BottomUpPictures(nullptr, call.newPicture, call.backBuffer, width, height));
  const int32_t frameBands = FrameBands(scene, threads);
  const int64_t workBytes = FrameWorkBytes(RenderPath::Fast, scene, frameBands);
  if (!WorkSizeFits(workBytes)) return;

  // A work block of at least 1 byte, so that a null result always means the request was refused;
  // a refused block ends the call before anything is written, with what was obtained released.
  CallBlocks blocks{};
  if (Obtain(platform, blocks, workBytes > 0 ? static_cast<size_t>(workBytes) : 1) &&
      Obtain(platform, blocks, pictureBytes) &&
      (!Overlap(call.backBuffer, call.newPicture, pictureBytes) ||
       Obtain(platform, blocks, pictureBytes))) {
    PlayWithBlocks(platform, services, call, scene, blocks, {threads, frameBands, nullptr});
  }
  ReleaseAll(platform, blocks);
}

}  // namespace foldfx
