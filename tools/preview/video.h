// Video output through libavformat and libavcodec: MP4 with H.264 or WebM with VP9, 4:2:0 chroma,
// one frame a slot at a constant rate. The file appears under its name only once it is complete.
#pragma once

#include <cstdint>
#include <string>

#include "pictures/atomic_output.h"
#include "pictures/image.h"
#include "pictures/limits.h"

namespace foldfx::tools {

enum class VideoKind : int32_t { Mp4 = 0, WebM = 1 };

inline constexpr int32_t kDefaultVideoQuality = 65;
// Encoder threads at most: each one holds frames of its own, and beyond a few a short clip runs
// no faster.
inline constexpr int32_t kMaxVideoThreads = 8;

struct AudioTrack;  // audio.h

struct VideoSettings {
  VideoKind kind = VideoKind::Mp4;
  int32_t width = 0;   // of the frames given; the stream rounds an odd size up to even
  int32_t height = 0;  // (the last column or row repeated), as 4:2:0 chroma requires
  int32_t fps = 25;
  int32_t quality = kDefaultVideoQuality;  // 0 (smallest file) to 100 (least loss)
  int32_t threads = 1;                     // the encoder's, 1 to kMaxVideoThreads
  bool playable = true;         // H.264 above 1920 x 1080: PlayableH264's level and bit rate cap
  AudioTrack* audio = nullptr;  // a music track to mux in, cut and faded at seconds; not owned
  double seconds = 0;           // the video's length
};

// --quality onto the encoder's constant-quality scale (CRF).
int32_t VideoCrf(VideoKind kind, int32_t quality);

// The encoder threads for this process: one a processor it may run on, at most kMaxVideoThreads.
int32_t VideoThreads();

// Adds to plan what writing frames of settings' size holds: the encoder (its look-ahead,
// reference and in-flight frames, padded as it pads them, for settings.threads threads, and no
// more of them than the video has frames), the 4:2:0 frame handed to it and, for an odd size, the
// padded RGB copy.
void NeedVideo(MemoryPlan& plan, const VideoSettings& settings, int64_t frames);
// What an H.264 stream larger than 1920 x 1080 (either side) is held to, so that phones and
// browsers play it in hardware: High profile at level 5.1 (up to 4096 x 2304 pixels and about
// 4K at 30 fps), 5.2 when the frame rate needs it (4K at 60 fps), and a bit rate capped at
// 40 Mbit/s (60 at level 5.2) with a buffer of twice that. Frames beyond level 5.2 are left to
// the encoder (level 0 here; few devices play them), and so is anything up to 1920 x 1080.
struct H264Cap {
  int32_t level = 0;  // 51 or 52; 0 for no cap
  int64_t maxBitRate = 0;
  int64_t bufferBits = 0;
};
H264Cap PlayableH264(int32_t width, int32_t height, int32_t fps);

// Even stream size for a frame size: odd sizes gain one repeated column or row.
int32_t EvenSize(int32_t size);

// True when this build can write video (the preview was linked with libavcodec).
bool VideoSupported();

struct VideoStream;  // the encoder and muxer state, in video.cpp

struct VideoWriter {
  PendingFile file;
  VideoStream* stream = nullptr;
};

bool OpenVideo(VideoWriter& writer, const std::string& path, const VideoSettings& settings,
               std::string& error);
// Appends the next frame (settings.width x settings.height), shown for one slot of 1 / fps s.
bool AddVideoFrame(VideoWriter& writer, const Image& frame, std::string& error);
// Appends the last frame again for one more slot, without converting it again.
bool RepeatVideoFrame(VideoWriter& writer, std::string& error);
bool CloseVideo(VideoWriter& writer, std::string& error);  // flushes and commits the file
void AbandonVideo(VideoWriter& writer);                    // removes the temporary file

}  // namespace foldfx::tools
