// Slide shows through foldfx-preview: every frame of a show is the fitted picture or the fold the
// renderer composes, with the sides, holds and lengths promised, whatever the outputs.
#include "tools/preview/show.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "av_decode.h"
#include "gif_reader.h"
#include "pictures/image.h"
#include "preview_fixture.h"
#include "run_tool.h"
#include "tools/preview/timeline.h"
#include "tools/preview/video.h"

namespace foldfx::tools {
namespace {

using testing::OneLineErrorProblem;
using testing::ToolRun;

// Pictures whose every frame tells them apart: a ramp in one channel, a block in another.
Image Slide(int32_t width, int32_t height, uint8_t hue) {
  // Slides of one size differ only in hue, since the ramp and the blocks depend on position alone.
  // Tests that compare slides must therefore give each its own hue.
  Image image = MakeImage(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = image.At(x, y);
      // The ramp stays below 255: a width of 16 gives 0, 15, 31 and so on up to 239. A mirrored or
      // shifted slide therefore changes this channel.
      p[0] = static_cast<uint8_t>(x * 255 / width);
      p[1] = hue;
      // The integer divisions make 4 x 4 blocks, and their sum alternates the two values like a
      // chessboard, so a vertical shift shows too, which the ramp alone would miss.
      p[2] = (x / 4 + y / 4) % 2 == 0 ? 30 : 220;
    }
  }
  return image;
}

// Writes the parameters in the order the --params text has, such as "right,top,0,0,8,8", so a
// FoldParams result can be compared as text or handed to ReferenceFrames.
std::string ParamsText(const FoldfxParams& p) {
  // The first name is made a std::string so that each + joins text.
  return std::string(FoldfxSideName(p.fold)) + "," + FoldfxSideName(p.shade) + "," +
         std::to_string(p.left) + "," + std::to_string(p.top) + "," + std::to_string(p.width) +
         "," + std::to_string(p.height);
}

TEST(ShowSides, CycleAndRandomTurnBothSidesAndKeepTheShadeMode) {
  ShowSetup setup;
  FoldfxParseParams("right,top,0,0,8,8", &setup.params);  // adjacent sides
  // The lambda changes the shared setup but sets both the order and the seed on every call, so no
  // call depends on the one before it. The parsed sides and rectangle stay as they were.
  const auto folds = [&](SideOrder order, uint64_t seed) {
    setup.sides = order;
    setup.seed = seed;
    std::vector<int32_t> sides;
    for (int32_t k = 0; k < 12; ++k) {
      FoldfxParams p = FoldParams(setup, k);
      // Adding 4 keeps the dividend from going negative, as % keeps its sign in C++. Fold 1 with
      // shade 0 gives 3, and so does fold 0 with shade 3, where the turn wraps round.
      EXPECT_EQ((p.shade - p.fold + 4) % 4, 3) << "fold " << k;  // shade one side before
      // The search finds the first ",0,", which is where the rectangle starts, so the sides before
      // it may turn while the rest must stay equal. If left were no longer 0, the text could lack
      // the match and substr would throw.
      EXPECT_EQ(ParamsText(p).substr(ParamsText(p).find(",0,")), ",0,0,8,8");
      sides.push_back(p.fold);
    }
    return sides;
  };
  EXPECT_EQ(folds(SideOrder::Fixed, 0), std::vector<int32_t>(12, FOLDFX_RIGHT));
  EXPECT_EQ(folds(SideOrder::Cycle, 0), (std::vector<int32_t>{1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0}));
  const std::vector<int32_t> random = folds(SideOrder::Random, 7);
  EXPECT_EQ(folds(SideOrder::Random, 7), random);  // one seed, one order
  EXPECT_NE(folds(SideOrder::Random, 8), random);
  // Twelve draws need not hit all four sides for every seed. The fixed seed 7 makes the outcome
  // repeatable, so choosing another seed means checking this again.
  for (int32_t side = 0; side < 4; ++side) {
    EXPECT_NE(std::find(random.begin(), random.end(), side), random.end()) << side;
  }
}

// A raw show of pictures of three sizes on one canvas: each slide is held as the fitted picture,
// each fold is the renderer's, with the sides turned one a fold.
TEST_F(PreviewTest, AShowHoldsFittedSlidesAndFoldsBetweenThem) {
  // Against the 20x14 canvas the second picture is too narrow and the third too wide, so contain
  // needs bars in both directions and cover has to crop in both.
  const std::vector<Image> pictures = {Slide(24, 16, 10), Slide(16, 16, 120), Slide(40, 10, 250)};
  // The same colour as the --background argument below: 9, 99 and 199 are 09, 63 and c7 in hex.
  // Change both together.
  const Rgb background{9, 99, 199};
  for (size_t i = 0; i < pictures.size(); ++i)
    WritePng("p" + std::to_string(i) + ".png", pictures[i]);
  struct Case {
    const char* name;
    const char* fit;
    Fit expected;
  };
  const std::vector<Case> cases = {{"contain", "contain", Fit::Contain},
                                   {"cover", "cover", Fit::Cover},
                                   {"stretch", "stretch", Fit::Stretch},
                                   {"contain by default", "none", Fit::Contain}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With "-o -" the frames go to the tool's stdout, which the last argument sends to show.rgb.
    // The summary line is then looked for in stderr, where it cannot mix with the pixels.
    const ToolRun run = Preview({Path("p0.png"),
                                 Path("p1.png"),
                                 Path("p2.png"),
                                 "--size",
                                 "20x14",
                                 "--fit",
                                 c.fit,
                                 "--background",
                                 "0963c7",
                                 "--hold",
                                 "200",
                                 "--duration",
                                 "300",
                                 "--fps",
                                 "10",
                                 "--sides",
                                 "cycle",
                                 "--params",
                                 "top,bottom,2,2,16,10",
                                 "-o",
                                 "-"},
                                -1, Path("show.rgb"));
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::vector<Image> expected;
    std::vector<Image> slides;
    slides.reserve(pictures.size());
    // The expected slides come from FitImage itself, so this test shows that the tool applies the
    // right fit, colour and order, and not that the fitting arithmetic is right.
    for (const Image& p : pictures) slides.push_back(FitImage(p, 20, 14, c.expected, background));
    ShowSetup setup;
    FoldfxParseParams("top,bottom,2,2,16,10", &setup.params);
    setup.sides = SideOrder::Cycle;
    const std::vector<int32_t> times = ConstantRateTimes(300, 10);
    for (size_t i = 0; i < slides.size(); ++i) {
      if (i > 0) {
        // Folds count from 0, so the fold into slide i has index i - 1. Using i here would turn
        // the expected sides one step too far.
        const std::string params = ParamsText(FoldParams(setup, static_cast<int32_t>(i - 1)));
        // The composed frames belong to the loop and can be moved out, but the slides are copied,
        // because a middle slide ends one fold, is held, and starts the next.
        for (Image& f : ReferenceFrames(slides[i - 1], slides[i], params, 300, times)) {
          expected.push_back(std::move(f));
        }
      }
      expected.insert(expected.end(), 2, slides[i]);  // 200 ms at 10 fps
    }
    const std::string raw = testing::ReadText(Path("show.rgb"));
    // One frame is 20 * 14 * 3 = 840 bytes, with no padding between rows or frames.
    const size_t frame = size_t{20} * 14 * 3;
    // This stops the test on a wrong length, because compare below throws when its start lies past
    // the end of the data.
    ASSERT_EQ(raw.size(), expected.size() * frame);
    for (size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(raw.compare(k * frame, frame,
                            std::string(expected[k].rgb.begin(), expected[k].rgb.end())),
                0)
          << "frame " << k;
    }
    // The 14 frames are three slides of 2 and two folds of 4, and at 10 fps they last 1.40 s.
    EXPECT_NE(run.err.find("wrote 14 frames at 10 fps to stdout, 20x14 rgb24, 1.40 s"),
              std::string::npos)
        << run.err;
  }
}

// A folder stands for its pictures in name order; the canvas is the first one's size; a GIF holds
// the first slide, then each fold's last frame, for --hold.
TEST_F(PreviewTest, AShowOfAFolderInNameOrderToAGif) {
  // The files are written out of name order, one with an upper-case extension. The hidden picture
  // is 30x30 and its name sorts before a.png, so if it were taken in, the canvas would no longer
  // be 12x8.
  std::filesystem::create_directory(Path("photos"));
  WritePng("photos/b.PNG", Slide(12, 8, 200));
  WritePng("photos/a.png", Slide(12, 8, 0));
  WritePng("photos/c.png", Slide(6, 8, 100));
  WritePng("photos/.hidden.png", Slide(30, 30, 50));
  WriteBytes("photos/notes.txt", {'h', 'i'});
  const ToolRun run = Preview(
      {Path("photos"), "--hold", "1500", "--duration", "200", "--fps", "10", "-o", Path("s.gif")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string bytes = testing::ReadText(Path("s.gif"));
  const testing::GifFile gif = testing::ReadGif(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_EQ(gif.error, "");
  EXPECT_EQ(gif.width, 12);
  EXPECT_EQ(gif.height, 8);
  // 200 ms at 10 fps draws 0, 200 (100 is the never-drawn half): the first slide, then two
  // frames a fold, the last held.
  EXPECT_EQ(gif.delays, (std::vector<uint16_t>{150, 20, 150, 20, 150}));
  // GIF delays are in hundredths of a second: 150 + 20 + 150 + 20 + 150 = 490, which is the 4.90 s
  // printed.
  EXPECT_EQ(run.out, "wrote " + Path("s.gif") + ": 5 frames, 12x8, 4.90 s\n");
}

TEST_F(PreviewTest, AShowOfFramesAndVideoHasEverySlot) {
  WritePng("a.png", Slide(16, 12, 0));
  WritePng("b.png", Slide(16, 12, 255));
  const std::vector<std::string> common = {Path("a.png"), Path("b.png"), Path("a.png"),
                                           "--hold",      "100",         "--duration",
                                           "200",         "--fps",       "20"};
  // Each slide 2 slots, each fold 5 (0, 50, 99, 150, 200): 3 * 2 + 2 * 5.
  std::vector<std::string> args = common;
  args.insert(args.end(), {"-o", Path("frames")});
  ToolRun run = Preview(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Entries("frames").size(), 16u);
  // The first slide's 100 ms fill two slots of 50 ms, and each slot gets its own file even when
  // the picture repeats, unlike the GIF, which lengthens a delay.
  EXPECT_EQ(testing::ReadText(Path("frames/frame-0000.png")),
            testing::ReadText(Path("frames/frame-0001.png")));
#ifdef FOLDFX_HAVE_AV
  // Starting again from the common arguments drops the earlier -o, so the run has a single output.
  args = common;
  args.insert(args.end(), {"-o", Path("s.mp4")});
  run = Preview(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "wrote " + Path("s.mp4") + ": 16 frames at 20 fps, 16x12, 0.80 s\n");
#endif
}

// Letterboxing a show's frames into another aspect ratio, in the bars' colour.
TEST_F(PreviewTest, AShowLetterboxesFramesOfAnotherAspect) {
  WritePng("a.png", Slide(16, 8, 0));
  WritePng("b.png", Slide(16, 8, 255));
  for (const bool stretch : {false, true}) {
    SCOPED_TRACE(stretch ? "stretch" : "letterbox");
    // The show's canvas stays 16x8, the first picture's size, and --width and --height then resize
    // the finished frames to 16x16. Contain leaves 8 of the 16 rows to the bars.
    std::vector<std::string> args = {Path("a.png"), Path("b.png"), "--width",      "16",
                                     "--height",    "16",          "--background", "ff0000",
                                     "--fps",       "5",           "-o",           "-"};
    if (stretch) args.insert(args.end(), {"--resize", "stretch"});
    const ToolRun run = Preview(args, -1, Path("s.rgb"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string raw = testing::ReadText(Path("s.rgb"));
    // Neither --hold nor --duration is given, so the total length is left open. One whole frame,
    // 768 bytes, is enough, as the show opens on the first slide.
    ASSERT_GE(raw.size(), 16u * 16 * 3);
    Image first = MakeImage(16, 16);
    std::copy(raw.begin(), raw.begin() + ptrdiff_t{16} * 16 * 3, first.rgb.begin());
    const Image expected =
        FitImage(Slide(16, 8, 0), 16, 16, stretch ? Fit::Stretch : Fit::Contain, Rgb{255, 0, 0});
    EXPECT_TRUE(first.rgb == expected.rgb);
  }
}

TEST_F(PreviewTest, AShowThatCannotBeMadeWritesNothing) {
  WritePng("a.png", Slide(16, 12, 0));
  WritePng("b.png", Slide(16, 12, 255));
  // The full eight-byte PNG signature followed by two bytes: the file looks like a PNG at its
  // start but ends inside the first chunk's length field.
  WriteBytes("broken.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  // A WAV file that ends inside its header.
  WriteBytes("broken.wav", {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't'});
  // Exit code 1 goes with input files that are missing, unreadable or too few, and 2 with options
  // that are refused. The GIF case passes a picture as audio, so its code 2 also shows that the
  // option is refused before the audio is read. At 4000x4000 one RGB canvas takes 48 MB, so 64M
  // cannot hold two.
  const std::vector<Case> cases = {
      {"missing audio",
       {"@/a.png", "@/b.png", "--audio", "@/gone.wav", "-o", "@/s.mp4"},
       1,
       "gone.wav: No such file or directory"},
      {"broken audio",
       {"@/a.png", "@/b.png", "--audio", "@/broken.wav", "-o", "@/s.webm"},
       1,
       "broken.wav"},
      {"a picture for audio", {"--audio", "@/a.png", "-o", "@/s.mp4"}, 1, "a.png"},
      {"audio in a GIF",
       {"@/a.png", "@/b.png", "--audio", "@/a.png", "-o", "@/s.gif"},
       2,
       "--audio goes into a video"},
      {"a missing picture late in the show",
       {"@/a.png", "@/b.png", "@/a.png", "@/gone.png", "-o", "@/s.gif"},
       1,
       "gone.png: No such file or directory"},
      {"a broken picture late in the show",
       {"@/a.png", "@/b.png", "@/broken.png", "-o", "@/s.mp4"},
       1,
       "broken.png"},
      {"one picture", {"@/a.png", "-o", "@/s.gif"}, 1, "at least two pictures"},
      {"a contact sheet", {"@/a.png", "@/b.png", "-o", "@/s.sheet.png"}, 2, "contact sheet"},
      {"pictures beside --from",
       {"--from", "@/a.png", "@/b.png", "@/a.png", "-o", "@/s.gif"},
       2,
       "neither options"},
      {"a show's option for two pictures",
       {"--from", "@/a.png", "--to", "@/b.png", "--hold", "500", "-o", "@/s.gif"},
       2,
       "--hold is for a slide show"},
      {"a canvas no transition takes",
       {"@/a.png", "@/b.png", "--size", "16384x16384", "-o", "@/s.gif"},
       2,
       "--size"},
      {"a bad colour",
       {"@/a.png", "@/b.png", "--background", "red", "-o", "@/s.gif"},
       2,
       "--background"},
      {"beyond the memory limit",
       {"@/a.png", "@/b.png", "--size", "4000x4000", "--max-memory", "64M", "-o", "@/s.mp4"},
       2,
       "--max-memory"},
  };
  // Listed after the inputs are written and before the first run, so any extra entry comes from
  // the tool, a leftover temporary file included. A file left by one case also fails the cases
  // after it.
  const std::vector<std::string> before = Entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Preview(InDir(c.args));
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(OneLineErrorProblem(run, c.message), "");
    EXPECT_EQ(Entries(), before);
  }
}

#ifdef FOLDFX_HAVE_AV
// A mono 16-bit WAV of a 440 Hz tone at 8 kHz.
std::vector<uint8_t> ToneWav(int32_t milliseconds) {
  // At 8 kHz a millisecond is 8 samples, so 500 ms gives 4000 samples, or 8000 bytes of data.
  const uint32_t samples = static_cast<uint32_t>(8 * milliseconds);
  std::vector<uint8_t> wav;
  // WAV numbers are little-endian, so the lowest byte goes first: 8036, the RIFF size for 500 ms,
  // becomes 64 1f 00 00 in hex.
  const auto u32 = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) wav.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  const auto u16 = [&](uint32_t v) {
    wav.push_back(static_cast<uint8_t>(v));
    wav.push_back(static_cast<uint8_t>(v >> 8));
  };
  wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own eight bytes, so it covers the remaining 36 bytes of header
  // plus the data. It must agree with the data size written further down.
  u32(36 + 2 * samples);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(8000);
  u32(16000);
  u16(2);
  u16(16);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  u32(2 * samples);
  for (uint32_t i = 0; i < samples; ++i) {
    // The sine goes through int16_t first because converting a negative floating-point value
    // straight to an unsigned type is undefined. The peak of 16000 is about 0.49 of full scale, an
    // RMS near 0.35.
    u16(static_cast<uint16_t>(static_cast<int16_t>(16000 * std::sin(2 * M_PI * 440 * i / 8000))));
  }
  return wav;
}

struct DecodedAudio {
  std::string codec;
  int32_t rate = 0;
  std::vector<float> samples;  // the first channel
};

DecodedAudio DecodeAudio(const std::string& path) {
  av_log_set_level(AV_LOG_ERROR);  // the Opus decoder's notes on its priming samples
  DecodedAudio d;
  const testing::DecodedStream stream =
      testing::DecodeBestStream(path, AVMEDIA_TYPE_AUDIO, [&](const AVFrame& frame) {
        // Planar audio keeps each channel in its own buffer, so the first buffer is read sample by
        // sample. Interleaved stereo alternates the channels, so a step of 2 takes samples 0, 2,
        // 4.
        const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format));
        const int step = planar ? 1 : frame.ch_layout.nb_channels;
        // The cast relies on the decoder giving float samples, as FFmpeg's own AAC and Opus
        // decoders do. Another codec here could need a conversion first.
        const auto* data = reinterpret_cast<const float*>(frame.data[0]);
        for (int i = 0; i < frame.nb_samples; ++i) {
          d.samples.push_back(data[static_cast<ptrdiff_t>(i) * step]);
        }
      });
  d.codec = stream.codec;
  d.rate = stream.sampleRate;
  return d;
}

// Gives the root mean square of a window. The sum stops at the end of the samples but is still
// divided by the full count, so a window reaching past the end reads quieter. The count must be
// above 0.
double Loudness(const std::vector<float>& samples, size_t from, size_t count) {
  double sum = 0;
  for (size_t i = from; i < from + count && i < samples.size(); ++i) sum += samples[i] * samples[i];
  return std::sqrt(sum / static_cast<double>(count));
}
#endif

// Music longer than the show is cut to its length and faded out; shorter music simply ends.
TEST_F(PreviewTest, AShowCarriesMusicCutAndFaded) {
#ifndef FOLDFX_HAVE_AV
  GTEST_SKIP() << "built without libavformat/libavcodec";
#else
  WritePng("a.png", Slide(16, 12, 0));
  WritePng("b.png", Slide(16, 12, 255));
  WriteBytes("long.wav", ToneWav(6000));
  WriteBytes("short.wav", ToneWav(500));
  struct Case {
    const char* name;
    const char* output;
    const char* music;
    const char* codec;
    double seconds;  // of the audio
  };
  // The show: 2 slides of 1000 ms at 10 fps and a 500 ms fold (6 slots): 2.6 s.
  const std::vector<Case> cases = {{"MP4, cut", "s.mp4", "long.wav", "aac", 2.6},
                                   {"WebM, cut", "s.webm", "long.wav", "opus", 2.6},
                                   {"MP4, shorter music", "t.mp4", "short.wav", "aac", 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run =
        Preview({Path("a.png"), Path("b.png"), "--hold", "1000", "--duration", "500", "--fps", "10",
                 "--audio", Path(c.music), "-o", Path(c.output)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const DecodedAudio audio = DecodeAudio(Path(c.output));
    EXPECT_EQ(audio.codec, c.codec);
    // The WAV is at 8000 Hz, so this also shows that the tool resamples. The sample offsets below
    // count on 48000 a second.
    EXPECT_EQ(audio.rate, 48000);
    // Within an encoder frame and its priming samples of the length.
    EXPECT_NEAR(static_cast<double>(audio.samples.size()) / 48000, c.seconds, 0.05);
    // Only the cut music is checked for a fade. The half-second file has no room for the windows
    // below, which look up to one second back from the end.
    if (c.seconds > 2) {
      const size_t n = audio.samples.size();
      const double middle = Loudness(audio.samples, 48000 / 2, 4800);
      EXPECT_GT(middle, 0.2);                                             // the tone is there
      EXPECT_LT(Loudness(audio.samples, n - 2400, 2400), middle / 10);    // faded at the end
      // This window starts a second before the end and must keep over 40 percent of the middle's
      // loudness, while the last 50 ms must fall below 10 percent. A fade that starts much too
      // early fails here, and a missing one fails the check above.
      EXPECT_GT(Loudness(audio.samples, n - 48000, 4800), middle / 2.5);  // fading, not cut off
    }
  }
#endif
}

// H.264 above 1920 x 1080 gets a level phones decode; 1080p and below are left as they were.
TEST_F(PreviewTest, LargeH264IsHeldToAPlayableLevel) {
#ifndef FOLDFX_HAVE_AV
  GTEST_SKIP() << "built without libavformat/libavcodec";
#else
  struct Case {
    const char* size;
    const char* fps;
    bool uncapped;
    int level;  // 0: the encoder's own choice, below 5.1 for frames this small
  };
  // The sizes sit on either side of the limit, 1920 against 1922 wide and 1082 high, while the
  // other side is only 16, which keeps the encoding quick.
  const std::vector<Case> cases = {{"1920x16", "30", false, 0},
                                   {"1922x16", "30", false, 51},
                                   {"16x1082", "30", false, 51},
                                   {"1922x16", "30", true, 0},
                                   {"3840x16", "60", false, 51}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.size) + " at " + c.fps + (c.uncapped ? ", uncapped" : ""));
    std::vector<std::string> args = {"--size",     c.size, "--fps", c.fps,
                                     "--duration", "40",   "-o",    Path("v.mp4")};
    if (c.uncapped) args.emplace_back("--uncapped");
    const ToolRun run = Preview(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    AVFormatContext* format = nullptr;
    ASSERT_GE(avformat_open_input(&format, Path("v.mp4").c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    // The parameters belong to the format context, so they must be read before
    // avformat_close_input frees it. The run asks for no audio, so the video is stream 0.
    const AVCodecParameters* p = format->streams[0]->codecpar;
    if (c.level > 0) {
      // FFmpeg stores an H.264 level as ten times its number, so 51 is level 5.1.
      EXPECT_EQ(p->level, c.level);
      EXPECT_EQ(p->profile, FF_PROFILE_H264_HIGH);
    } else {
      EXPECT_LT(p->level, 51);
    }
    avformat_close_input(&format);
  }
  // The level follows the macroblock rate; sizes beyond level 5.2 are not capped.
  EXPECT_EQ(PlayableH264(3840, 2160, 30).level, 51);
  EXPECT_EQ(PlayableH264(3840, 2160, 60).level, 52);
  // This is 256 x 144 = 36864 macroblocks, or 1105920 a second at 30 fps, more than level 5.1
  // allows. The 3840x2160 frame has 32400, or 972000 a second, which still fits.
  EXPECT_EQ(PlayableH264(4096, 2304, 30).level, 52);
  // A result of 0 means that no level is set. This frame has 480 x 270 = 129600 macroblocks, too
  // many for level 5.2 at any frame rate.
  EXPECT_EQ(PlayableH264(7680, 4320, 30).level, 0);
#endif
}

}  // namespace
}  // namespace foldfx::tools
