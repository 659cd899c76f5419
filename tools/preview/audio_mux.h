// How the video writer carries a music track: one stream more in its container, fed as the video
// advances, and what the two streams' code shares. For video.cpp and audio.cpp only.
#pragma once

#include <string>

#include "tools/preview/audio.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace foldfx::tools {

// libavutil's text for an error code.
std::string AvError(int code);

// Sends frame (null: the end) to codec and writes every packet it has ready into stream of
// format, through packet. 0, or the libraries' negative error code (ENOMEM when an allocation of
// this thread failed in them, whatever code they chose).
int EncodeAndWrite(AVCodecContext* codec, AVStream* stream, AVFormatContext* format,
                   AVPacket* packet, const AVFrame* frame);

// Adds the track's stream to format (before its header is written) for a video of seconds; the
// fade-out ends there and nothing after it is written.
bool AddAudioStream(AudioTrack& track, AVFormatContext* format, double seconds, std::string& error);
// Writes the track's packets up to the time until (seconds from the start).
bool WriteAudioUntil(AudioTrack& track, AVFormatContext* format, double until, std::string& error);
// Writes the rest, up to the video's end, and drains the encoder.
bool FinishAudio(AudioTrack& track, AVFormatContext* format, std::string& error);

}  // namespace foldfx::tools
