// How the video writer carries a music track: one stream more in its container, fed as the video
// advances. For video.cpp only.
#pragma once

#include <string>

#include "tools/preview/audio.h"

struct AVFormatContext;

namespace foldfx::tools {

// Adds the track's stream to format (before its header is written) for a video of seconds; the
// fade-out ends there and nothing after it is written.
bool AddAudioStream(AudioTrack& track, AVFormatContext* format, double seconds, std::string& error);
// Writes the track's packets up to the time until (seconds from the start).
bool WriteAudioUntil(AudioTrack& track, AVFormatContext* format, double until, std::string& error);
// Writes the rest, up to the video's end, and drains the encoder.
bool FinishAudio(AudioTrack& track, AVFormatContext* format, std::string& error);

}  // namespace foldfx::tools
