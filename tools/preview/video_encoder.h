// The encoder every video of the preview is made with, for the writer and for a benchmark that
// measures the encoder alone against the whole run.
#pragma once

#include "tools/preview/video.h"

struct AVCodecContext;

namespace foldfx::tools {

// "libx264" or "libvpx-vp9".
const char* EncoderName(VideoKind kind);
// Size, rate, colour, quality and the encoder's options for settings, before avcodec_open2.
void ConfigureEncoder(AVCodecContext* codec, const VideoSettings& settings, bool globalHeader);

}  // namespace foldfx::tools
