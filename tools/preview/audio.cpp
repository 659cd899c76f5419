/*
 * Decodes a music file, converts it to 48 kHz stereo, queues the samples in a fifo and encodes
 * them again into a container the caller owns. Demand pulls the data: EncodeFrame asks Fill for
 * one encoder frame, Fill reads packets until the fifo holds it, and Resample sits between decoder
 * and fifo. OpenAudio comes first, then AddAudioStream, WriteAudioUntil as the video advances,
 * FinishAudio, and CloseAudio last, also when a step after OpenAudio fails. The count of samples
 * written is the shared clock for timestamps, fade and stopping point. Without libavformat and
 * libavcodec, OpenAudio only refuses.
 */
#include "tools/preview/audio.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#ifdef FOLDFX_HAVE_AV
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}
#endif

#include "tools/preview/audio_mux.h"

namespace foldfx::tools {

#ifndef FOLDFX_HAVE_AV

struct AudioTrack {};

// Refuses with null and a message, as a failed open does in the other build, so a caller can treat
// both alike.
AudioTrack* OpenAudio(const std::string& path, VideoKind, std::string& error) {
  error = path +
          ": this foldfx-preview was built without libavformat and libavcodec, so it "
          "writes no video or audio";
  return nullptr;
}
void CloseAudio(AudioTrack*) {}

#else

namespace {

constexpr int kRate = 48000;  // what Opus takes and AAC plays everywhere at
constexpr int kChannels = 2;
constexpr int64_t kAacBitRate = 192000;
constexpr int64_t kOpusBitRate = 128000;

}  // namespace

// The pointers start null so that CloseAudio can free a track at whatever step its setup stopped.
// OpenAudio sets up the decoding side and allocates frame and out; encoder, stream and end wait
// for AddAudioStream.
struct AudioTrack {
  std::string name;
  VideoKind kind = VideoKind::Mp4;
  AVFormatContext* input = nullptr;
  int index = -1;  // of the audio stream in input
  AVCodecContext* decoder = nullptr;
  SwrContext* resample = nullptr;
  AVSampleFormat format = AV_SAMPLE_FMT_FLTP;  // the encoder's
  AVAudioFifo* fifo = nullptr;                 // resampled, not yet encoded
  AVFrame* decoded = nullptr;
  AVFrame* converted = nullptr;
  AVPacket* packet = nullptr;
  bool inputEnded = false;

  AVCodecContext* encoder = nullptr;
  // Belongs to the container, so CloseAudio does not free it.
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;  // one encoder frame
  AVPacket* out = nullptr;
  int64_t written = 0;  // samples handed to the encoder
  int64_t end = 0;      // samples of the video's length
};

namespace {

// Resamples the decoder's frame (null: what the resampler still holds) into the fifo.
bool Resample(AudioTrack& a, const AVFrame* in, std::string& error) {
  // An upper bound that counts what the resampler holds back from earlier calls; swr_convert
  // returns the true count, and just that many samples go to the fifo. From 44100 Hz, 1024 samples
  // make about 1115 at 48 kHz.
  const int room = swr_get_out_samples(a.resample, in == nullptr ? 0 : in->nb_samples);
  if (room <= 0) return true;
  av_frame_unref(a.converted);
  a.converted->format = a.format;
  a.converted->sample_rate = kRate;
  av_channel_layout_default(&a.converted->ch_layout, kChannels);
  a.converted->nb_samples = room;
  int rc = av_frame_get_buffer(a.converted, 0);
  if (rc >= 0) {
    rc = swr_convert(a.resample, a.converted->data, room,
                     in == nullptr ? nullptr : const_cast<const uint8_t**>(in->extended_data),
                     in == nullptr ? 0 : in->nb_samples);
  }
  if (rc >= 0 && rc > 0) {
    rc = av_audio_fifo_write(a.fifo, reinterpret_cast<void**>(a.converted->data), rc);
  }
  if (rc < 0) {
    error = a.name + ": cannot resample the audio: " + AvError(rc);
    return false;
  }
  return true;
}

// Decodes until the fifo holds at least samples, or the input has ended.
bool Fill(AudioTrack& a, int samples, std::string& error) {
  while (!a.inputEnded && av_audio_fifo_size(a.fifo) < samples) {
    int rc = av_read_frame(a.input, a.packet);
    if (rc == AVERROR_EOF) {
      // A null packet puts the decoder in draining mode: it gives up the frames it has delayed,
      // then answers AVERROR_EOF.
      rc = avcodec_send_packet(a.decoder, nullptr);
      a.inputEnded = true;
    } else if (rc < 0) {
      error = a.name + ": cannot read the audio: " + AvError(rc);
      return false;
    } else if (a.packet->stream_index != a.index) {
      av_packet_unref(a.packet);
      continue;
    } else {
      rc = avcodec_send_packet(a.decoder, a.packet);
      av_packet_unref(a.packet);
    }
    while (rc >= 0) {
      rc = avcodec_receive_frame(a.decoder, a.decoded);
      // EAGAIN means the decoder wants another packet and EOF that it is drained, so the check
      // after the loop lets both through. An error from avcodec_send_packet skips this loop and
      // meets the same check.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
      if (rc < 0) break;
      if (!Resample(a, a.decoded, error)) return false;
    }
    if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) {
      error = a.name + ": the audio is damaged: " + AvError(rc);
      return false;
    }
    // Converting between rates leaves a tail in the resampler. It is flushed after the decoder is
    // drained, and just once, since the outer loop ends here.
    if (a.inputEnded && !Resample(a, nullptr, error)) return false;
  }
  return true;
}

bool Drain(AudioTrack& a, AVFormatContext* format, const AVFrame* frame, std::string& error) {
  const int rc = EncodeAndWrite(a.encoder, a.stream, format, a.out, frame);
  if (rc == 0) return true;
  error = a.name + ": cannot encode the audio: " + AvError(rc);
  return false;
}

// Encodes one frame of the encoder's size from the fifo, silence where the music has ended, and
// fades it out over the last kAudioFadeMs before the end.
bool EncodeFrame(AudioTrack& a, AVFormatContext* format, std::string& error) {
  const int size = a.encoder->frame_size;
  if (!Fill(a, size, error)) return false;
  // The encoder may still hold a reference to the last frame's samples; this then gives the frame
  // a buffer of its own, so that refilling it does not alter audio still to be encoded.
  int rc = av_frame_make_writable(a.frame);
  if (rc < 0) {
    error = a.name + ": out of memory: " + AvError(rc);
    return false;
  }
  const int got = av_audio_fifo_read(a.fifo, reinterpret_cast<void**>(a.frame->data), size);
  const bool planar = av_sample_fmt_is_planar(a.format) != 0;
  const int fade = kRate * kAudioFadeMs / 1000;
  for (int i = 0; i < size; ++i) {
    // Samples from this one to the video's end. The fade is 48000 * 1500 / 1000 = 72000 samples
    // long, so a sample 36000 before the end gets gain 0.5, one 100000 before it is clamped to 1,
    // and those at or past the end get 0.
    const int64_t left = a.end - (a.written + i);
    const float gain =
        i >= got ? 0.0f : static_cast<float>(std::clamp<int64_t>(left, 0, fade)) / fade;
    for (int c = 0; c < kChannels; ++c) {
      float& sample = planar ? reinterpret_cast<float*>(a.frame->data[c])[i]
                             : reinterpret_cast<float*>(a.frame->data[0])[i * kChannels + c];
      sample = i >= got ? 0.0f : sample * gain;
    }
  }
  a.frame->pts = a.written;
  a.written += size;
  return Drain(a, format, a.frame, error);
}

}  // namespace

// Failures go through fail, or close the track here where Fill has already written the error, so a
// null result leaves no half-open track behind.
AudioTrack* OpenAudio(const std::string& path, VideoKind kind, std::string& error) {
  auto* a = new AudioTrack;
  a->name = path;
  a->kind = kind;
  // The aac encoder takes planar floats, libopus interleaved ones. Both are floats, which
  // EncodeFrame relies on when it scales the samples.
  a->format = kind == VideoKind::Mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
  const auto fail = [&](const std::string& why, int rc) {
    error = path + ": " + why + (rc < 0 ? ": " + AvError(rc) : std::string());
    CloseAudio(a);
    return nullptr;
  };
  // Failures come back as codes and are said in one line: the libraries' own lines are held back
  // while the file is opened, and the video writer silences them for the rest of the run.
  struct QuietLibraries {
    int level = av_log_get_level();
    QuietLibraries() { av_log_set_level(AV_LOG_QUIET); }
    ~QuietLibraries() { av_log_set_level(level); }
    QuietLibraries(const QuietLibraries&) = delete;
    QuietLibraries& operator=(const QuietLibraries&) = delete;
  } const quiet;
  // Only a regular file, and by the file protocol: a name is never taken for a URL or a device.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(std::strerror(errno), 0);
  if (!S_ISREG(st.st_mode)) return fail("not a regular file", 0);
  int rc = avformat_open_input(&a->input, ("file:" + path).c_str(), nullptr, nullptr);
  if (rc < 0) return fail("cannot open the audio", rc);
  rc = avformat_find_stream_info(a->input, nullptr);
  if (rc < 0) return fail("cannot read the audio", rc);
  const AVCodec* codec = nullptr;
  a->index = av_find_best_stream(a->input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  if (a->index < 0 || codec == nullptr) return fail("holds no audio this system can decode", 0);
  a->decoder = avcodec_alloc_context3(codec);
  a->resample = swr_alloc();
  a->fifo = av_audio_fifo_alloc(a->format, kChannels, kRate);
  a->decoded = av_frame_alloc();
  a->converted = av_frame_alloc();
  a->packet = av_packet_alloc();
  a->frame = av_frame_alloc();
  a->out = av_packet_alloc();
  if (a->decoder == nullptr || a->resample == nullptr || a->fifo == nullptr ||
      a->decoded == nullptr || a->converted == nullptr || a->packet == nullptr ||
      a->frame == nullptr || a->out == nullptr) {
    return fail("out of memory", 0);
  }
  rc = avcodec_parameters_to_context(a->decoder, a->input->streams[a->index]->codecpar);
  if (rc >= 0) rc = avcodec_open2(a->decoder, codec, nullptr);
  if (rc < 0) return fail("cannot decode the audio", rc);
  AVChannelLayout inLayout{};
  // Some files give only a channel count. The mix to stereo needs speaker positions, so the usual
  // layout for that count is assumed: 2 channels become left and right.
  if (a->decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&inLayout, a->decoder->ch_layout.nb_channels);
  } else {
    av_channel_layout_copy(&inLayout, &a->decoder->ch_layout);
  }
  AVChannelLayout stereo{};
  av_channel_layout_default(&stereo, kChannels);
  rc = swr_alloc_set_opts2(&a->resample, &stereo, a->format, kRate, &inLayout,
                           a->decoder->sample_fmt, a->decoder->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&inLayout);
  if (rc >= 0) rc = swr_init(a->resample);
  if (rc < 0) return fail("cannot convert the audio to 48 kHz stereo", rc);
  // The first samples prove the file decodes; they stay in the fifo for the video.
  if (!Fill(*a, 1, error)) {
    CloseAudio(a);
    return nullptr;
  }
  // Fill also succeeds when the input ends with nothing decoded.
  if (av_audio_fifo_size(a->fifo) == 0) return fail("holds no audio samples", 0);
  return a;
}

void CloseAudio(AudioTrack* a) {
  if (a == nullptr) return;
  avformat_close_input(&a->input);
  avcodec_free_context(&a->decoder);
  avcodec_free_context(&a->encoder);
  swr_free(&a->resample);
  if (a->fifo != nullptr) av_audio_fifo_free(a->fifo);
  av_frame_free(&a->decoded);
  av_frame_free(&a->converted);
  av_frame_free(&a->frame);
  av_packet_free(&a->packet);
  av_packet_free(&a->out);
  delete a;
}

bool AddAudioStream(AudioTrack& a, AVFormatContext* format, double seconds, std::string& error) {
  const bool mp4 = a.kind == VideoKind::Mp4;
  const char* name = mp4 ? "aac" : "libopus";
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (codec == nullptr) {
    error = a.name + ": this system's libavcodec has no " + name + " encoder";
    return false;
  }
  a.encoder = avcodec_alloc_context3(codec);
  a.stream = avformat_new_stream(format, nullptr);
  if (a.encoder == nullptr || a.stream == nullptr) {
    error = a.name + ": out of memory";
    return false;
  }
  AVCodecContext* c = a.encoder;
  c->sample_fmt = a.format;
  c->sample_rate = kRate;
  av_channel_layout_default(&c->ch_layout, kChannels);
  c->bit_rate = mp4 ? kAacBitRate : kOpusBitRate;
  c->time_base = AVRational{1, kRate};
  // MP4 keeps the codec's setup data in the file header, not in the packets, and the encoder must
  // know this before it is opened.
  if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int rc = avcodec_open2(c, codec, nullptr);
  // Only an opened encoder has its setup data and frame_size, so the stream's parameters and the
  // frame's buffer come after avcodec_open2.
  if (rc >= 0) rc = avcodec_parameters_from_context(a.stream->codecpar, c);
  if (rc >= 0) {
    a.stream->time_base = c->time_base;
    a.frame->format = a.format;
    a.frame->sample_rate = kRate;
    av_channel_layout_default(&a.frame->ch_layout, kChannels);
    a.frame->nb_samples = c->frame_size;
    rc = av_frame_get_buffer(a.frame, 0);
  }
  if (rc < 0) {
    error = a.name + ": cannot start the " + name + " encoder: " + AvError(rc);
    return false;
  }
  a.end = std::llround(seconds * kRate);
  return true;
}

// Encodes whole frames that end by the target and leaves a partial one for a later call. With
// 1024-sample AAC frames and until = 0.1, the target is 4800: four frames end at 4096, while a
// fifth would end at 5120 and waits.
bool WriteAudioUntil(AudioTrack& a, AVFormatContext* format, double until, std::string& error) {
  const int64_t target = std::min<int64_t>(a.end, std::llround(until * kRate));
  while (a.written + a.encoder->frame_size <= target) {
    if (a.inputEnded && av_audio_fifo_size(a.fifo) == 0) return true;  // the music has ended
    if (!EncodeFrame(a, format, error)) return false;
  }
  return true;
}

// With 1024-sample frames and an end of 100000, the frame that starts at 99328 is still written
// and reaches 100352, its last 352 samples at gain 0.
bool FinishAudio(AudioTrack& a, AVFormatContext* format, std::string& error) {
  // The last frame may run past the end by part of a frame, in silence.
  while (a.written < a.end && !(a.inputEnded && av_audio_fifo_size(a.fifo) == 0)) {
    if (!EncodeFrame(a, format, error)) return false;
  }
  // The null frame makes the encoder give up what it has delayed. It takes no frames after that,
  // so this must be the track's last write.
  return Drain(a, format, nullptr, error);
}

#endif

}  // namespace foldfx::tools
