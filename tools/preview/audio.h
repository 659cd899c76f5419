// A music track under a video: read from any file libavformat knows, resampled to 48 kHz stereo,
// cut to the video's length with a fade-out, and encoded again, AAC in MP4 and Opus in WebM. The
// track is decoded as the video is written, a few frames ahead, never whole.
#pragma once

#include <cstdint>
#include <string>

#include "tools/preview/video.h"

namespace foldfx::tools {

inline constexpr int32_t kAudioFadeMs = 1500;  // the fade-out at the video's end

struct AudioTrack;  // the decoder, resampler and encoder, in audio.cpp

// Opens path for a video of this kind and decodes its first audio, so a missing file, one with no
// audio or audio that cannot be decoded is refused, with a one-line reason, before anything is
// rendered. null on failure.
AudioTrack* OpenAudio(const std::string& path, VideoKind kind, std::string& error);
void CloseAudio(AudioTrack* track);  // null is ignored

struct AudioClose {
  void operator()(AudioTrack* track) const { CloseAudio(track); }
};

}  // namespace foldfx::tools
