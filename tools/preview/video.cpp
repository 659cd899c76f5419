#include "tools/preview/video.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#ifdef FOLDFX_HAVE_AV
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#endif

#include "pictures/run_guard.h"
#include "tools/preview/audio_mux.h"
#include "tools/preview/video_encoder.h"

namespace foldfx::tools {

H264Cap PlayableH264(int32_t width, int32_t height, int32_t fps) {
  constexpr int64_t kLevel5FrameBlocks = 36864;  // macroblocks a frame, levels 5.1 and 5.2
  constexpr int64_t kLevel51BlockRate = 983040;  // macroblocks a second
  constexpr int64_t kLevel52BlockRate = 2073600;
  if (width <= 1920 && height <= 1080) return {};
  const int64_t blocks = int64_t{(width + 15) / 16} * ((height + 15) / 16);
  const int64_t rate = blocks * fps;
  if (blocks > kLevel5FrameBlocks || rate > kLevel52BlockRate) return {};
  if (rate <= kLevel51BlockRate) return {51, 40'000'000, 80'000'000};
  return {52, 60'000'000, 120'000'000};
}

#ifndef FOLDFX_HAVE_AV

struct VideoStream {};

bool VideoSupported() { return false; }

bool OpenVideo(VideoWriter&, const std::string& path, const VideoSettings&, std::string& error) {
  error = path +
          ": this foldfx-preview was built without libavformat and libavcodec, so it writes no "
          "video (bash scripts/install-deps.sh native-tools, then build again)";
  return false;
}
bool AddVideoFrame(VideoWriter&, const Image&, std::string&) { return false; }
bool RepeatVideoFrame(VideoWriter&, std::string&) { return false; }
bool CloseVideo(VideoWriter&, std::string&) { return false; }
void AbandonVideo(VideoWriter&) {}

#else

struct VideoStream {
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  SwsContext* convert = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  Image padded;  // the frame at the even stream size
  int64_t next = 0;
  int32_t fps = 25;
  AudioTrack* audio = nullptr;  // written alongside, a frame's time at a time
  bool headerWritten = false;
  int libraryOutput = -1;  // a memory file that stderr points to while a library call runs
};

namespace {

// Set when a library said an allocation failed. The encoders hide it behind other codes (libvpx's
// init fails as EINVAL, a failed x264 frame as INVALIDDATA); for an allocation in one of their own
// threads, their message is the only sign.
std::atomic<bool> gAllocationFailed{false};

bool MentionsAllocationFailure(const char* text) {
  static const char* const kSigns[] = {"malloc", "alloc", "memory"};
  for (const char* sign : kSigns) {
    if (strcasestr(text, sign) != nullptr) return true;
  }
  return false;
}

// The libraries' own lines (x264 [error] ..., [libvpx-vp9 @ 0x...] ...) are never printed: every
// failure comes back as a return code and is reported in one line of ours. Encoder threads log
// too, so only the atomic flag is touched.
void QuietLog(void*, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  if (MentionsAllocationFailure(text)) gAllocationFailed.store(true, std::memory_order_relaxed);
}

// x264 reports a failed allocation with its own fprintf to stderr, past any log callback. So
// while a library call runs, stderr is a memory file, read afterwards for that sign and emptied;
// nothing of it is printed. The stop handler writes to its own copy of stderr meanwhile.
struct QuietStderr {
  explicit QuietStderr(int memoryFile) : sink(memoryFile) {
    if (sink < 0) return;
    saved = ::dup(STDERR_FILENO);
    if (saved >= 0) ::dup2(sink, STDERR_FILENO);
  }
  ~QuietStderr() {
    if (saved < 0) return;
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    char text[4096];
    const ssize_t n = ::pread(sink, text, sizeof text - 1, 0);
    if (n > 0) {
      text[n] = '\0';
      if (MentionsAllocationFailure(text)) gAllocationFailed.store(true, std::memory_order_relaxed);
    }
    if (::ftruncate(sink, 0) != 0) return;
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;
  int sink;
  int saved = -1;
};

// A library call's result, as ENOMEM when it failed after an allocation of this thread did: the
// encoders report a thread they had no room to start (its stack could not be mapped) as a generic
// error or as invalid data, and say nothing of it; errno, cleared before the call, still tells.
template <typename Call>
int Checked(Call call) {
  errno = 0;
  const int rc = call();
  return rc < 0 && errno == ENOMEM ? AVERROR(ENOMEM) : rc;
}

bool OutOfMemory(int rc) {
  return rc == AVERROR(ENOMEM) || gAllocationFailed.load(std::memory_order_relaxed);
}

// The muxer writes into the pending file, which is renamed into place only when complete.
int WriteToPending(void* opaque, uint8_t* data, int size) {
  auto* file = static_cast<PendingFile*>(opaque);
  if (size <= 0) return 0;
  return std::fwrite(data, 1, static_cast<size_t>(size), file->file) == static_cast<size_t>(size)
             ? size
             : AVERROR(errno != 0 ? errno : EIO);
}

int64_t SeekPending(void* opaque, int64_t offset, int whence) {
  auto* file = static_cast<PendingFile*>(opaque);
  if (whence == AVSEEK_SIZE) {
    const off_t at = ftello(file->file);
    if (fseeko(file->file, 0, SEEK_END) != 0) return AVERROR(errno);
    const off_t size = ftello(file->file);
    fseeko(file->file, at, SEEK_SET);
    return size;
  }
  if (fseeko(file->file, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE) != 0) {
    return AVERROR(errno);
  }
  return ftello(file->file);
}

void FreeStream(VideoStream* s) {
  if (s == nullptr) return;
  if (s->format != nullptr) avformat_free_context(s->format);
  if (s->io != nullptr) {
    av_freep(&s->io->buffer);
    avio_context_free(&s->io);
  }
  avcodec_free_context(&s->codec);
  sws_freeContext(s->convert);
  av_frame_free(&s->frame);
  av_packet_free(&s->packet);
  if (s->libraryOutput >= 0) ::close(s->libraryOutput);
  delete s;
}

// Sends a frame (null: the end) and writes every packet the encoder has ready; 0 or the error.
int Encode(VideoStream& s, const AVFrame* frame) {
  const QuietStderr quiet(s.libraryOutput);
  return EncodeAndWrite(s.codec, s.stream, s.format, s.packet, frame);
}

// Abandons the video after a failure; running out of memory is reported as such, by the run's
// handler of std::bad_alloc, whatever code the library chose for it.
bool Failed(VideoWriter& writer, const std::string& name, const std::string& what, int rc,
            std::string& error) {
  AbandonVideo(writer);
  if (OutOfMemory(rc)) throw std::bad_alloc();
  error = name + ": " + what + (rc < 0 ? ": " + AvError(rc) : std::string());
  return false;
}

}  // namespace

bool VideoSupported() { return true; }

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = "";
  av_strerror(code, text, sizeof text);
  return text;
}

int EncodeAndWrite(AVCodecContext* codec, AVStream* stream, AVFormatContext* format,
                   AVPacket* packet, const AVFrame* frame) {
  int rc = Checked([&] { return avcodec_send_frame(codec, frame); });
  while (rc >= 0) {
    rc = Checked([&] { return avcodec_receive_packet(codec, packet); });
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
    if (rc < 0) break;
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    rc = Checked([&] { return av_interleaved_write_frame(format, packet); });
  }
  return rc;
}

const char* EncoderName(VideoKind kind) {
  return kind == VideoKind::Mp4 ? "libx264" : "libvpx-vp9";
}

void ConfigureEncoder(AVCodecContext* c, const VideoSettings& settings, bool globalHeader) {
  const bool mp4 = settings.kind == VideoKind::Mp4;
  const int32_t w = EvenSize(settings.width);
  const int32_t h = EvenSize(settings.height);
  c->width = w;
  c->height = h;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, settings.fps};
  c->framerate = AVRational{settings.fps, 1};
  c->gop_size = std::max(1, 2 * settings.fps);
  // Studio-range BT.601, which is what swscale produces by default, written into the stream so
  // players convert back with the same matrix.
  c->color_range = AVCOL_RANGE_MPEG;
  c->colorspace = AVCOL_SPC_SMPTE170M;
  c->color_primaries = AVCOL_PRI_SMPTE170M;
  c->color_trc = AVCOL_TRC_SMPTE170M;
  if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // Set, not left to the encoders: x264 would start 1.5 a core and VP9 one a core, so what they
  // hold would grow with the machine; NeedVideo counts what this many hold.
  c->thread_count = std::clamp(settings.threads, 1, kMaxVideoThreads);
  av_opt_set_int(c->priv_data, "crf", VideoCrf(settings.kind, settings.quality), 0);
  if (mp4) {
    av_opt_set(c->priv_data, "preset", "medium", 0);
    av_opt_set(c->priv_data, "profile", "high", 0);
    const H264Cap cap = settings.playable ? PlayableH264(w, h, settings.fps) : H264Cap{};
    if (cap.level > 0) {
      // Constant quality still, but never above the rate a phone's decoder is built for.
      c->level = cap.level;
      c->rc_max_rate = cap.maxBitRate;
      c->rc_buffer_size = static_cast<int>(cap.bufferBits);
    }
  } else {
    c->bit_rate = 0;  // constant quality, no bitrate target
    av_opt_set(c->priv_data, "deadline", "good", 0);
    av_opt_set_int(c->priv_data, "cpu-used", 4, 0);
    av_opt_set_int(c->priv_data, "row-mt", 1, 0);
  }
}

bool OpenVideo(VideoWriter& writer, const std::string& path, const VideoSettings& settings,
               std::string& error) {
  // The encoders start their threads here; they inherit the blocked stop signals, so a stop is
  // always handled by this thread, whose create-and-register steps it cannot then split.
  const StopBlock block;
  const bool mp4 = settings.kind == VideoKind::Mp4;
  const char* encoderName = EncoderName(settings.kind);
  const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
  if (encoder == nullptr) {
    error = path + ": this system's libavcodec has no " + encoderName + " encoder";
    return false;
  }
  const AVOutputFormat* container = av_guess_format(mp4 ? "mp4" : "webm", nullptr, nullptr);
  if (container == nullptr) {
    error = path + ": this system's libavformat cannot write " + (mp4 ? "MP4" : "WebM");
    return false;
  }
  av_log_set_callback(QuietLog);
  writer.file.endsRun = true;
  if (!OpenPending(path, writer.file, error)) return false;

  auto* s = new VideoStream;
  writer.stream = s;
  s->libraryOutput = ::memfd_create("foldfx-library-output", MFD_CLOEXEC);
  const auto fail = [&](const std::string& what, int rc) {
    return Failed(writer, path, what, rc, error);
  };
  const int32_t w = EvenSize(settings.width);
  const int32_t h = EvenSize(settings.height);
  if (w != settings.width || h != settings.height) s->padded = MakeImage(w, h);

  int rc = avformat_alloc_output_context2(&s->format, container, nullptr, nullptr);
  if (rc < 0) return fail("cannot set up the container", rc);
  constexpr int kIoBuffer = 1 << 16;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
  s->io = buffer == nullptr ? nullptr
                            : avio_alloc_context(buffer, kIoBuffer, 1, &writer.file, nullptr,
                                                 WriteToPending, SeekPending);
  if (s->io == nullptr) {
    av_free(buffer);
    return fail("", AVERROR(ENOMEM));
  }
  s->format->pb = s->io;
  s->format->flags |= AVFMT_FLAG_CUSTOM_IO;

  s->codec = avcodec_alloc_context3(encoder);
  s->stream = avformat_new_stream(s->format, nullptr);
  s->frame = av_frame_alloc();
  s->packet = av_packet_alloc();
  if (s->codec == nullptr || s->stream == nullptr || s->frame == nullptr || s->packet == nullptr) {
    return fail("", AVERROR(ENOMEM));
  }
  AVCodecContext* c = s->codec;
  ConfigureEncoder(c, settings, (container->flags & AVFMT_GLOBALHEADER) != 0);
  {
    const QuietStderr quiet(s->libraryOutput);
    rc = Checked([&] { return avcodec_open2(c, encoder, nullptr); });
  }
  if (rc < 0) return fail(std::string("cannot start the ") + encoderName + " encoder", rc);
  rc = avcodec_parameters_from_context(s->stream->codecpar, c);
  if (rc < 0) return fail("cannot set up the stream", rc);
  s->stream->time_base = c->time_base;
  s->stream->avg_frame_rate = c->framerate;
  s->stream->r_frame_rate = c->framerate;

  s->frame->format = c->pix_fmt;
  s->frame->width = w;
  s->frame->height = h;
  rc = av_frame_get_buffer(s->frame, 0);
  if (rc < 0) return fail("", rc);
  s->convert = sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, AV_PIX_FMT_YUV420P,
                              SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (s->convert == nullptr) return fail("cannot set up the colour conversion", 0);

  s->fps = settings.fps;
  if (settings.audio != nullptr) {
    if (!AddAudioStream(*settings.audio, s->format, settings.seconds, error)) {
      AbandonVideo(writer);
      return false;
    }
    s->audio = settings.audio;
  }

  rc = avformat_write_header(s->format, nullptr);
  if (rc < 0) return fail("cannot write the header", rc);
  s->headerWritten = true;
  return true;
}

bool AddVideoFrame(VideoWriter& writer, const Image& frame, std::string& error) {
  VideoStream& s = *writer.stream;
  // An odd width or height gains a copy of the last column or row.
  Image& p = s.padded;
  for (int32_t y = 0; y < p.height; ++y) {
    const int32_t sy = std::min(y, frame.height - 1);
    std::memcpy(p.At(0, y), frame.At(0, sy), static_cast<size_t>(frame.width) * 3);
    if (p.width > frame.width) std::memcpy(p.At(frame.width, y), frame.At(frame.width - 1, sy), 3);
  }
  const Image& even = p.rgb.empty() ? frame : p;
  const std::string name = writer.file.finalPath;
  int rc = av_frame_make_writable(s.frame);
  if (rc < 0) return Failed(writer, name, "cannot encode the video", rc, error);
  const uint8_t* planes[1] = {even.rgb.data()};
  const int strides[1] = {even.width * 3};
  sws_scale(s.convert, planes, strides, 0, even.height, s.frame->data, s.frame->linesize);
  return RepeatVideoFrame(writer, error);
}

bool RepeatVideoFrame(VideoWriter& writer, std::string& error) {
  VideoStream& s = *writer.stream;
  const std::string name = writer.file.finalPath;
  // The encoders copy a frame's pixels in (they keep no reference to it), so the converted frame
  // can be sent again under the next time stamp.
  s.frame->pts = s.next++;
  const int rc = Encode(s, s.frame);
  if (rc < 0) return Failed(writer, name, "cannot encode the video", rc, error);
  if (s.audio != nullptr &&
      !WriteAudioUntil(*s.audio, s.format, static_cast<double>(s.next) / s.fps, error)) {
    AbandonVideo(writer);
    return false;
  }
  StopPoint("encoding");
  return true;
}

bool CloseVideo(VideoWriter& writer, std::string& error) {
  VideoStream& s = *writer.stream;
  const std::string name = writer.file.finalPath;
  int rc = Encode(s, nullptr);
  if (rc < 0) return Failed(writer, name, "cannot encode the video", rc, error);
  if (s.audio != nullptr && !FinishAudio(*s.audio, s.format, error)) {
    AbandonVideo(writer);
    return false;
  }
  {
    const QuietStderr quiet(s.libraryOutput);
    rc = Checked([&] { return av_write_trailer(s.format); });
  }
  avio_flush(s.io);
  if (rc >= 0 && s.io->error < 0) rc = s.io->error;
  if (rc < 0) return Failed(writer, name, "cannot finish the video", rc, error);
  FreeStream(writer.stream);
  writer.stream = nullptr;
  return CommitPending(writer.file, error);
}

void AbandonVideo(VideoWriter& writer) {
  FreeStream(writer.stream);
  writer.stream = nullptr;
  DiscardPending(writer.file);
}

#endif

}  // namespace foldfx::tools
