// The slide show against the encoder alone, in one run: a 1080p show of 10 photos (2 s holds,
// 1 s folds, 30 fps) written by foldfx-preview, and libavcodec encoding the same frames with the
// same settings (ConfigureEncoder) from memory, with no picture read, fitted or composed; then the
// show's peak memory with 10 and with 40 photos.
//
//   build/release/bench/foldfx_show_bench            # the case above, a few minutes
//   build/release/bench/foldfx_show_bench --quick    # 640 x 360, 4 and 16 photos, seconds
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "picture_files.h"
#include "pictures/atomic_output.h"
#include "tools/preview/show.h"
#include "tools/preview/video.h"
#include "tools/preview/video_encoder.h"

namespace {

using namespace foldfx::tools;
namespace fs = std::filesystem;

// Measures a whole slide show made by a child process against encoding its frames alone, in time,
// and then compares memory for two photo counts. main writes JPEG photos into a temporary folder,
// and ShowFrames walks the show once to hold its frames in memory as YUV. EncodeAlone and RunShow
// then take turns on the same photos and settings from one Case. That Case must feed both sides
// alike, or the time ratio would compare different shows.
struct Case {
  int32_t width = 1920;
  int32_t height = 1080;
  int32_t photos = 10;
  int32_t manyPhotos = 40;
  int32_t holdMs = 2000;
  int32_t foldMs = 1000;
  int32_t fps = 30;
};

// A photo-like picture: smooth light and colour that differ from photo to photo, a few edges.
Image Photo(int32_t index, int32_t width, int32_t height) {
  Image image = MakeImage(width, height);
  const double phase = index * 0.7;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const double u = static_cast<double>(x) / width;
      const double v = static_cast<double>(y) / height;
      // The disc's centre moves right by 0.05 of the width per photo and returns every fifth one.
      const bool disc = std::hypot(u - 0.3 - 0.05 * (index % 5), v - 0.5) < 0.2;
      uint8_t* p = image.At(x, y);
      p[0] = static_cast<uint8_t>(127 + 100 * std::sin(6 * u + phase));
      p[1] = static_cast<uint8_t>(disc ? 230 : 127 + 100 * std::cos(5 * v + phase));
      // x / 97 % 2 switches every 97 columns, which draws hard vertical stripes. The channel peaks
      // at 127 + 60 + 20 = 207, so the cast never wraps.
      p[2] = static_cast<uint8_t>(127 + 60 * std::sin(9 * (u + v) + phase) + 20 * (x / 97 % 2));
    }
  }
  return image;
}

void WritePhotos(const fs::path& folder, int32_t count, const Case& c) {
  fs::create_directories(folder);
  for (int32_t i = 0; i < count; ++i) {
    char name[32];
    // Zero padding makes the order by name the same as the order by index.
    std::snprintf(name, sizeof name, "photo-%03d.jpg", i);
    const std::vector<uint8_t> jpeg =
        testing::MakeJpeg(Photo(i, c.width, c.height), testing::JpegProcess::Baseline, 0, 90);
    std::string error;
    if (!WriteFileAtomically((folder / name).string(), jpeg, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
  }
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The show's distinct frames in the encoder's YUV and, in order, which one each slot shows.
struct EncoderInput {
  // Owned through raw pointers: ShowFrames allocates them and main frees them after the last
  // encode.
  std::vector<AVFrame*> frames;
  // The pair {0, 60} makes EncodeAlone send frame 0 sixty times, so a still picture is stored once
  // however long it stays.
  std::vector<std::pair<size_t, int64_t>> slots;  // frame, slots it stays
};

EncoderInput ShowFrames(const fs::path& folder, const Case& c) {
  ShowSetup setup;
  std::string error;
  ListShowPictures({folder.string()}, setup.pictures, error);
  setup.width = c.width;
  setup.height = c.height;
  // The first call, without a buffer, returns the length to reserve. The second writes the text,
  // and its size + 1 counts the string's own terminator.
  std::string params(static_cast<size_t>(FoldfxDefaultParams(c.width, c.height, nullptr, 0)), ' ');
  FoldfxDefaultParams(c.width, c.height, params.data(), static_cast<int32_t>(params.size() + 1));
  FoldfxParseParams(params.c_str(), &setup.params);
  setup.holdMs = c.holdMs;
  setup.foldMs = c.foldMs;
  setup.fps = c.fps;
  // Both sizes are equal, so this converts the pixel format without scaling.
  SwsContext* toYuv =
      sws_getContext(c.width, c.height, AV_PIX_FMT_RGB24, c.width, c.height, AV_PIX_FMT_YUV420P,
                     SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  EncoderInput input;
  Progress quiet;
  WalkShow(
      setup, ShowPacing::Slots, quiet,
      [&](const Image& frame, int64_t length, std::string&) {
        AVFrame* yuv = av_frame_alloc();
        yuv->format = AV_PIX_FMT_YUV420P;
        yuv->width = c.width;
        yuv->height = c.height;
        // Allocates the planes from the format and size set just above, so those must come first.
        av_frame_get_buffer(yuv, 0);
        const uint8_t* planes[1] = {frame.rgb.data()};
        const int strides[1] = {frame.width * 3};
        sws_scale(toYuv, planes, strides, 0, frame.height, yuv->data, yuv->linesize);
        input.frames.push_back(yuv);
        input.slots.emplace_back(input.frames.size() - 1, length);
        return true;
      },
      error);
  sws_freeContext(toYuv);
  return input;
}

// libavcodec alone: the frames from memory through the preview's encoder settings, the packets
// dropped. Returns the seconds taken.
double EncodeAlone(const EncoderInput& input, const Case& c) {
  VideoSettings settings;
  settings.width = c.width;
  settings.height = c.height;
  settings.fps = c.fps;
  settings.threads = VideoThreads();
  // The clock starts before the encoder is opened and is read after it is freed, so set-up and
  // flushing count, as they do in the child process.
  const auto start = std::chrono::steady_clock::now();
  const AVCodec* encoder = avcodec_find_encoder_by_name(EncoderName(VideoKind::Mp4));
  AVCodecContext* codec = avcodec_alloc_context3(encoder);
  ConfigureEncoder(codec, settings, true);
  avcodec_open2(codec, encoder, nullptr);
  AVPacket* packet = av_packet_alloc();
  int64_t pts = 0;
  // Takes packets until the encoder has none ready or has ended; either gives a non-zero result.
  // Unreferencing each packet drops its data.
  const auto drain = [&] {
    while (avcodec_receive_packet(codec, packet) == 0) av_packet_unref(packet);
  };
  for (const auto& [frame, length] : input.slots) {
    for (int64_t k = 0; k < length; ++k) {
      // Each slot gets the next timestamp, also when the same frame is sent again, so the encoder
      // sees strictly rising times.
      input.frames[frame]->pts = pts++;
      avcodec_send_frame(codec, input.frames[frame]);
      drain();
    }
  }
  // A null frame tells the encoder that the input has ended; the drain after it collects the
  // packets it was still holding back.
  avcodec_send_frame(codec, nullptr);
  drain();
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  return Seconds(start);
}

struct ShowRun {
  double seconds = 0;
  // ru_maxrss is in kilobytes on Linux, hence the division by 1024 for the MB printed in main.
  long peakKb = 0;
};

ShowRun RunShow(const fs::path& folder, const fs::path& output, const Case& c) {
  const std::vector<std::string> args = {FOLDFX_PREVIEW, folder.string(),
                                         "--hold",       std::to_string(c.holdMs),
                                         "--duration",   std::to_string(c.foldMs),
                                         "--fps",        std::to_string(c.fps),
                                         "-q",           "-o",
                                         output.string()};
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay alive and unchanged until execv.
  // The null entry added next marks the end of the list.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and the non-zero code makes the parent stop with an error.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // Waits for this one child and fetches its resource usage in the same call.
  wait4(child, &status, 0, &usage);
  ShowRun run{Seconds(start), usage.ru_maxrss};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "foldfx-preview failed (status %d)\n", status);
    std::exit(1);
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  Case c;
  if (argc > 1 && std::strcmp(argv[1], "--quick") == 0) {
    c.width = 640;
    c.height = 360;
    c.photos = 4;
    c.manyPhotos = 16;
  }
  av_log_set_level(AV_LOG_ERROR);
  // mkdtemp replaces the X characters in place, so the string must be writable and dir is taken
  // from it afterwards.
  std::string pattern = (fs::temp_directory_path() / "foldfx-show-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  WritePhotos(dir / "few", c.photos, c);
  WritePhotos(dir / "many", c.manyPhotos, c);

  std::printf("show of %d photos, %dx%d, %d ms holds, %d ms folds, %d fps, MP4\n", c.photos,
              c.width, c.height, c.holdMs, c.foldMs, c.fps);
  // Done once, before any timing, so reading and composing pictures never count towards the
  // encoder's time.
  const EncoderInput input = ShowFrames(dir / "few", c);
  int64_t slots = 0;
  for (const auto& s : input.slots) slots += s.second;
  // Alternated, the best of two each: the machine's speed drifts less between neighbours.
  double alone = 1e30;
  // Starts so high that the first round always replaces it. Time and peak memory are kept together
  // from the faster run.
  ShowRun show{1e30, 0};
  for (int round = 0; round < 2; ++round) {
    alone = std::min(alone, EncodeAlone(input, c));
    const ShowRun run = RunShow(dir / "few", dir / "few.mp4", c);
    if (run.seconds < show.seconds) show = run;
  }
  for (AVFrame* f : input.frames) av_frame_free(&f);
  std::printf("  libavcodec alone, %lld frames: %.2f s\n", static_cast<long long>(slots), alone);
  std::printf("  foldfx-preview, the whole show: %.2f s\n", show.seconds);
  std::printf("  time ratio show / encoder alone: %.3f (goal at most 1.15)\n",
              show.seconds / alone);

  // One run is enough here, since only its memory figure is used.
  const ShowRun many = RunShow(dir / "many", dir / "many.mp4", c);
  std::printf("  peak memory, %d photos: %.1f MB; %d photos: %.1f MB\n", c.photos,
              static_cast<double>(show.peakKb) / 1024, c.manyPhotos,
              static_cast<double>(many.peakKb) / 1024);
  std::printf("  memory ratio %d / %d photos: %.3f (goal within 1.10)\n", c.manyPhotos, c.photos,
              static_cast<double>(many.peakKb) / static_cast<double>(show.peakKb));
  fs::remove_all(dir);
  return 0;
}
