// Reading back what the preview wrote: every frame of a file's video or audio, decoded.
#pragma once

#ifdef FOLDFX_HAVE_AV
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <string>

namespace foldfx::tools::testing {

struct DecodedStream {
  std::string error;      // empty when the file has such a stream and it was read to its end
  std::string codec;      // the decoder's name
  AVRational rate{0, 1};  // a video's average frame rate
  int sampleRate = 0;     // an audio stream's
  int profile = 0;        // the stream's codec profile (FF_PROFILE_...)
};

// Decodes the file's best stream of type to its end, handing every frame to onFrame.
template <typename OnFrame>
DecodedStream DecodeBestStream(const std::string& path, AVMediaType type, OnFrame&& onFrame) {
  DecodedStream d;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(format, nullptr) < 0) {
    d.error = "cannot open " + path;
    avformat_close_input(&format);
    return d;
  }
  const AVCodec* decoder = nullptr;
  const int index = av_find_best_stream(format, type, -1, -1, &decoder, 0);
  if (index < 0 || decoder == nullptr) {
    d.error = std::string("no ") + av_get_media_type_string(type) + " stream";
    avformat_close_input(&format);
    return d;
  }
  AVStream* stream = format->streams[index];
  d.codec = decoder->name;
  d.rate = stream->avg_frame_rate;
  d.sampleRate = stream->codecpar->sample_rate;
  d.profile = stream->codecpar->profile;
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, stream->codecpar);
  avcodec_open2(codec, decoder, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const auto drain = [&] {
    while (avcodec_receive_frame(codec, frame) == 0) onFrame(*frame);
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) {
      avcodec_send_packet(codec, packet);
      drain();
    }
    av_packet_unref(packet);
  }
  avcodec_send_packet(codec, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return d;
}

}  // namespace foldfx::tools::testing
#endif
