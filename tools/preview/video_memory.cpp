#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/preview/video.h"

// What the video encoders hold, planned from the settings video.cpp gives them.
namespace foldfx::tools {

int32_t EvenSize(int32_t size) { return size + (size & 1); }

// quality 0..100 onto the encoders' constant-quality scales (x264 CRF 51..0, VP9 CRF 63..0).
// x264's CRF 0 is lossless, which only the High 4:4:4 Predictive profile carries and common
// players and hardware decoders refuse: H.264 stops at CRF 1, still High, 4:2:0.
int32_t VideoCrf(VideoKind kind, int32_t quality) {
  const bool mp4 = kind == VideoKind::Mp4;
  const int32_t q = std::clamp(quality, 0, 100);
  const auto crf = static_cast<int32_t>(std::lround((100 - q) * (mp4 ? 51 : 63) / 100.0));
  return mp4 ? std::max(crf, 1) : crf;
}

namespace {

int64_t Align(int64_t value, int64_t to) { return (value + to - 1) / to * to; }

// x264 with preset medium: 3 reference frames, 3 B-frames, a 40-frame look-ahead. A frame it
// encodes (common/frame.c) is its picture with 32 pixels padding every side, lines to a whole
// macroblock row, the stride to 64 bytes, 4:2:0 chroma interleaved, and the half-size
// look-ahead copy in 4 planes; a reconstructed frame has 3 more full planes, the half-pixel
// interpolations. Both keep per-macroblock motion and cost tables beside them. Each frame
// thread also has a bitstream buffer sized from the picture and the quantiser (encoder.c) and
// about a megabyte of scratch, and the encoder one more buffer of half as much again for the NAL
// units.
constexpr int64_t kX264Refs = 3;
constexpr int64_t kX264BFrames = 3;
constexpr int64_t kX264Lookahead = 40;
constexpr int64_t kX264EncodeMbBytes = 160;
constexpr int64_t kX264ReconMbBytes = 200;
constexpr double kX264IpFactor = 1.4;
constexpr int64_t kX264ThreadBytes = int64_t{1} << 20;

int64_t X264Memory(int64_t width, int64_t height, int64_t crf, int64_t threads, int64_t frames) {
  const int64_t mbWidth = (width + 15) / 16;
  const int64_t mbHeight = (height + 15) / 16;
  const int64_t mbs = SizeMul(mbWidth, mbHeight);
  const int64_t stride = Align(mbWidth * 16 + 64, 64);
  const int64_t luma = SizeMul(stride, mbHeight * 16 + 64);
  const int64_t chroma = SizeMul(stride, mbHeight * 8 + 32);
  const int64_t lowres = SizeMul(Align(mbWidth * 8 + 64, 64), mbHeight * 8 + 64);
  const int64_t encoded =
      SizeAdd(SizeAdd(luma, chroma), SizeAdd(SizeMul(lowres, 4), SizeMul(mbs, kX264EncodeMbBytes)));
  const int64_t reconstructed =
      SizeAdd(SizeAdd(SizeMul(luma, 4), chroma), SizeMul(mbs, kX264ReconMbBytes));
  // Frames wait in the look-ahead, then in the frame threads; a clip shorter than that holds
  // all its frames and no more.
  const int64_t waiting = std::min(frames, kX264Lookahead + 2 * kX264BFrames + 1 + threads);
  const int64_t decoded = std::min(frames, kX264Refs + 1 + threads);
  const double bits = static_cast<double>(width) * static_cast<double>(height) * 4 *
                      std::pow(0.95, static_cast<double>(crf)) * kX264IpFactor;
  const auto bitstream = static_cast<int64_t>(std::clamp(bits, 1e6, INT32_MAX / 3.0));
  return SizeAdd(SizeAdd(SizeMul(waiting, encoded), SizeMul(decoded, reconstructed)),
                 SizeMul(bitstream + kX264ThreadBytes, threads) + bitstream * 3 / 2);
}

// libvpx VP9 (vp9/encoder): every frame it holds has 160 pixels of border every side (the width
// to 8, the stride to 32). Its look-ahead of 25 frames and one more is allocated up front; it
// keeps up to 12 more in its pool (references, the alt-ref filter's frame, the scaled source).
// The per-pixel and per-thread figures (token, mode and motion buffers; a thread's coefficient
// tree) and the fixed tables were measured with libvpx 1.12 from 640 x 360 to 3840 x 2160.
constexpr int64_t kVpxBorder = 160;
constexpr int64_t kVpxLookaheadFrames = 26;
constexpr int64_t kVpxPoolFrames = 12;
constexpr int64_t kVpxBytesPerPixel = 44;
constexpr int64_t kVpxThreadBytes = int64_t{7} << 20;
constexpr int64_t kVpxFixedBytes = int64_t{14} << 20;

int64_t VpxMemory(int64_t width, int64_t height, int64_t threads, int64_t frames) {
  const int64_t stride = Align(Align(width, 8) + 2 * kVpxBorder, 32);
  const int64_t lines = Align(height, 8) + 2 * kVpxBorder;
  const int64_t frame = SizeMul(stride, lines) + SizeMul(stride, lines) / 2;
  const int64_t held = kVpxLookaheadFrames + std::min(frames, kVpxPoolFrames);
  return SizeAdd(SizeAdd(SizeMul(held, frame), SizeMul(SizeMul(width, height), kVpxBytesPerPixel)),
                 SizeMul(threads, kVpxThreadBytes) + kVpxFixedBytes);
}

}  // namespace

void NeedVideo(MemoryPlan& plan, const VideoSettings& settings, int64_t frames) {
  const int64_t w = EvenSize(settings.width);
  const int64_t h = EvenSize(settings.height);
  const int64_t threads = std::clamp(settings.threads, 1, kMaxVideoThreads);
  const bool mp4 = settings.kind == VideoKind::Mp4;
  Need(plan,
       std::string(mp4 ? "the H.264" : "the VP9") + " encoder (" + std::to_string(threads) +
           (threads == 1 ? " thread)" : " threads)"),
       mp4 ? X264Memory(w, h, VideoCrf(settings.kind, settings.quality), threads, frames)
           : VpxMemory(w, h, threads, frames));
  Need(plan, "the 4:2:0 frame", SizeMul(w, h) * 3 / 2);
  if (w != settings.width || h != settings.height) Need(plan, "the padded frame", RgbBytes(w, h));
}

int32_t VideoThreads() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int count = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
  return std::clamp(count, 1, kMaxVideoThreads);
}

}  // namespace foldfx::tools
