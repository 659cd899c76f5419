// The preview's outputs decoded and checked: videos through libavformat (frame count, rate, size,
// the last frame against the renderer's), frames resized by area, sheets that stay within a
// screen, GIF colours, the summary line and the warnings about parameter strings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#ifdef FOLDFX_HAVE_AV
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#endif

#include "av_decode.h"
#include "gif_reader.h"
#include "pictures/decode.h"
#include "pictures/default_pictures.h"
#include "pictures/font.h"
#include "pictures/image.h"
#include "pictures/resample.h"
#include "preview_fixture.h"
#include "tools/preview/plan.h"
#include "tools/preview/timeline.h"
#include "tools/preview/video.h"

namespace foldfx::tools {
namespace {

using testing::ToolRun;

// ---- frame slots of constant-rate streams ---------------------------------------------------

TEST(PreviewTimeline, ConstantRateStreamsFillTheHalfwaySlot) {
  struct Case {
    const char* name;
    int32_t duration;
    int32_t fps;
    std::vector<int32_t> times;
  };
  const std::vector<Case> cases = {
      // 500 is a slot of 10 fps; the screen still shows the frame drawn at 499 then.
      {"halfway on a slot", 1000, 10, {0, 100, 200, 300, 400, 499, 600, 700, 800, 900, 1000}},
      {"halfway between slots", 1000, 7, {0, 143, 286, 429, 571, 714, 857, 1000}},
      {"20 fps", 100, 20, {0, 49, 100}},
      {"d = 1: nothing before the halfway slot", 1, 25, {1, 1}},
      {"d = 2", 2, 1000, {0, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConstantRateTimes(c.duration, c.fps), c.times);
  }
  // 1000 ms at 30 fps: 30 slots below d, slot 15 on 500, and the end.
  const std::vector<int32_t> thirty = ConstantRateTimes(1000, 30);
  ASSERT_EQ(thirty.size(), 31u);
  EXPECT_EQ(thirty[15], 499);
}

// ---- resizing -------------------------------------------------------------------------------

Image Stripes(int32_t width, int32_t height, bool vertical) {
  Image image = MakeImage(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t v = ((vertical ? x : y) & 1) != 0 ? 255 : 0;
      uint8_t* p = image.At(x, y);
      p[0] = p[1] = p[2] = v;
    }
  }
  return image;
}

TEST(ToolsResample, ShrinkingAveragesTheCoveredArea) {
  struct Case {
    const char* name;
    Image src;
    int32_t width, height;
    std::vector<uint8_t> firstRow;  // the red channel of the output's top row
  };
  Image ramp = MakeImage(3, 1);
  for (int32_t x = 0; x < 3; ++x) ramp.At(x, 0)[0] = static_cast<uint8_t>(30 * x);
  const std::vector<Case> cases = {
      // Nearest would keep stripes; the area average is the mean grey.
      {"stripes across, 2:1", Stripes(8, 2, true), 4, 2, {128, 128, 128, 128}},
      {"stripes down, 2:1", Stripes(2, 8, false), 2, 4, {128, 128}},
      // 3 to 2: each output pixel covers one and a half source pixels.
      {"three to two", ramp, 2, 1, {10, 50}},
      // Growing interpolates between neighbours, edges repeated.
      {"one to four", ramp, 6, 1, {0, 8, 23, 38, 53, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image out = Resample(c.src, c.width, c.height);
    ASSERT_EQ(out.width, c.width);
    ASSERT_EQ(out.height, c.height);
    std::vector<uint8_t> row;
    row.reserve(static_cast<size_t>(out.width));
    for (int32_t x = 0; x < out.width; ++x) row.push_back(out.At(x, 0)[0]);
    EXPECT_EQ(row, c.firstRow);
  }
}

// ---- the label font ---------------------------------------------------------------------------

TEST(ToolsFont, DescendersReachBelowTheBaseline) {
  struct Case {
    const char* text;
    bool below;  // ink in the rows under the baseline
  };
  for (const Case& c : std::vector<Case>{{"g", true},
                                         {"j", true},
                                         {"p", true},
                                         {"q", true},
                                         {"y", true},
                                         {",", true},
                                         {"top", true},
                                         {"bottom", false},
                                         {"t = 1000 ms", false}}) {
    SCOPED_TRACE(c.text);
    Image image = MakeImage(TextWidth(c.text, 1), kGlyphHeight);
    const uint8_t ink[3] = {255, 255, 255};
    DrawText(image, 0, 0, c.text, 1, ink);
    bool inkBelow = false;
    for (int32_t y = kCapHeight; y < kGlyphHeight; ++y) {
      for (int32_t x = 0; x < image.width; ++x) inkBelow = inkBelow || image.At(x, y)[0] != 0;
    }
    EXPECT_EQ(inkBelow, c.below);
  }
}

// ---- outputs at another size, and the summary line --------------------------------------------

TEST_F(PreviewTest, EveryOutputTakesTheOutputSize) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* output;
    int32_t width, height;  // of the frames written
    Fit fit;                // how the last frame is made that size
  };
  const std::vector<Case> cases = {
      {"GIF by width", {"--width", "40"}, "a.gif", 40, 25, Fit::Stretch},
      {"GIF by height", {"--height", "50"}, "b.GIF", 80, 50, Fit::Stretch},
      {"frames by scale", {"--scale", "0.25"}, "frames", 80, 50, Fit::Stretch},
      {"both sides, stretched",
       {"--width", "33", "--height", "7", "--resize", "stretch"},
       "c/",
       33,
       7,
       Fit::Stretch},
      {"both sides, letterboxed by default",
       {"--width", "33", "--height", "7"},
       "d/",
       33,
       7,
       Fit::Contain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", Path(c.output)});
    const ToolRun run = Preview(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "wrote " + Path(c.output) + ": 26 frames, " + std::to_string(c.width) + "x" +
                           std::to_string(c.height) + ", 1.00 s\n");
    const std::string output = Path(c.output);
    if (output.back() == 'f' || output.back() == 'F') {
      const std::string bytes = testing::ReadText(output);
      const testing::GifFile gif =
          testing::ReadGif(std::vector<uint8_t>(bytes.begin(), bytes.end()));
      ASSERT_EQ(gif.error, "");
      EXPECT_EQ(gif.width, c.width);
      EXPECT_EQ(gif.height, c.height);
    } else {
      // A frame folder: the last frame is the new picture, area-averaged to the output size (in
      // black bars where its aspect ratio differs).
      Image last;
      std::string error;
      ASSERT_TRUE(LoadImage(output + "/frame-0025.png", last, error)) << error;
      const Image picture = MakeDefaultPicture(1, 320, 200);
      const Image expected = c.fit == Fit::Stretch ? Resample(picture, c.width, c.height)
                                                   : FitImage(picture, c.width, c.height, c.fit);
      EXPECT_EQ(last.width, c.width);
      EXPECT_EQ(last.height, c.height);
      EXPECT_TRUE(last.rgb == expected.rgb);
    }
  }
}

TEST_F(PreviewTest, SheetsOfLargePicturesAreThumbnails) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int32_t maxWidth;  // of the sheet
    int32_t minWidth;
  };
  const std::vector<Case> cases = {
      {"wide pictures", {"--size", "3840x200"}, 2000, 1800},
      {"thumbnails of a chosen width", {"--size", "3840x200", "--width", "100"}, 600, 450},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--fps", "5", "-o", Path("s.sheet.png")});
    const ToolRun run = Preview(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Image sheet;
    std::string error;
    ASSERT_TRUE(LoadImage(Path("s.sheet.png"), sheet, error)) << error;
    EXPECT_LE(sheet.width, c.maxWidth);
    EXPECT_GE(sheet.width, c.minWidth);
  }
}

// ---- GIF colours ------------------------------------------------------------------------------

TEST_F(PreviewTest, GifDitherLeavesExactColoursAlone) {
  struct Case {
    const char* name;
    uint8_t from[3];
    uint8_t to[3];
  };
  const std::vector<Case> cases = {
      {"orange to black", {255, 128, 0}, {0, 0, 0}},
      {"dark grey to near white", {17, 17, 17}, {250, 251, 252}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WritePng("from.png", MakeImage(48, 32, c.from[0], c.from[1], c.from[2]));
    WritePng("to.png", MakeImage(48, 32, c.to[0], c.to[1], c.to[2]));
    const ToolRun run =
        Preview({"--from", Path("from.png"), "--to", Path("to.png"), "-o", Path("flat.gif")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string bytes = testing::ReadText(Path("flat.gif"));
    const testing::GifFile gif = testing::ReadGif(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_EQ(gif.error, "");
    for (const auto& [canvas, colour] :
         {std::pair{&gif.canvases.front(), c.from}, std::pair{&gif.canvases.back(), c.to}}) {
      size_t off = 0;
      for (size_t i = 0; i < canvas->size(); i += 3) {
        if (!std::equal(colour, colour + 3, canvas->begin() + static_cast<std::ptrdiff_t>(i)))
          ++off;
      }
      EXPECT_EQ(off, 0u) << "pixels not of the flat colour";
    }
  }
}

// ---- video ------------------------------------------------------------------------------------

#ifdef FOLDFX_HAVE_AV
struct DecodedVideo {
  std::string codec;
  std::string error;
  int32_t width = 0;
  int32_t height = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  int profile = 0;  // of the stream, as its header says (AV_PROFILE_*)
  AVRational rate{0, 1};
  int32_t frames = 0;
  Image last;  // top-down RGB at the stream size
};

DecodedVideo DecodeVideo(const std::string& path) {
  DecodedVideo v;
  const testing::DecodedStream stream =
      testing::DecodeBestStream(path, AVMEDIA_TYPE_VIDEO, [&](const AVFrame& frame) {
        ++v.frames;
        v.width = frame.width;
        v.height = frame.height;
        v.format = static_cast<AVPixelFormat>(frame.format);
        v.last = MakeImage(frame.width, frame.height);
        SwsContext* toRgb = sws_getContext(
            frame.width, frame.height, v.format, frame.width, frame.height, AV_PIX_FMT_RGB24,
            SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        uint8_t* planes[1] = {v.last.rgb.data()};
        const int strides[1] = {frame.width * 3};
        sws_scale(toRgb, frame.data, frame.linesize, 0, frame.height, planes, strides);
        sws_freeContext(toRgb);
      });
  v.codec = stream.codec;
  v.error = stream.error;
  v.rate = stream.rate;
  v.profile = stream.profile;
  return v;
}

// Mean absolute difference per channel over the picture's own area.
double MeanDifference(const Image& video, const Image& picture) {
  double sum = 0;
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      for (int32_t k = 0; k < 3; ++k) sum += std::abs(video.At(x, y)[k] - picture.At(x, y)[k]);
    }
  }
  return sum / (3.0 * picture.width * picture.height);
}
#endif

TEST_F(PreviewTest, VideosHoldEverySlotAtAConstantRate) {
#ifndef FOLDFX_HAVE_AV
  GTEST_SKIP() << "built without libavformat/libavcodec";
#else
  struct Case {
    const char* name;
    const char* output;
    const char* codec;
    int32_t width, height;  // of the pictures
    int32_t fps;
    int32_t duration;
  };
  const std::vector<Case> cases = {
      {"H.264, halfway on a slot", "v.mp4", "h264", 96, 64, 10, 600},
      {"H.264, odd size padded", "odd.MP4", "h264", 95, 63, 30, 500},
      {"VP9", "v.webm", "vp9", 96, 64, 12, 500},
  };
  // The codecs' loss at the default quality on the picture below, mean absolute difference in
  // 8-bit levels over the picture: 4.0 to 4.6 measured (4:2:0 chroma halves the colour
  // resolution, the 16-pixel checker has sharp edges). A wrong frame (the old picture, a shifted
  // or flipped one) differs by tens of levels.
  constexpr double kCodecLoss = 8.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Smooth colours with edges: what photographs and slides hold.
    Image to = MakeImage(c.width, c.height);
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        uint8_t* p = to.At(x, y);
        p[0] = static_cast<uint8_t>(x * 255 / c.width);
        p[1] = static_cast<uint8_t>(y * 255 / c.height);
        p[2] = (x / 16 + y / 16) % 2 == 0 ? 40 : 200;
      }
    }
    WritePng("to.png", to);
    const ToolRun run = Preview({"--to", Path("to.png"), "--fps", std::to_string(c.fps),
                                 "--duration", std::to_string(c.duration), "-o", Path(c.output)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const DecodedVideo v = DecodeVideo(Path(c.output));
    ASSERT_EQ(v.error, "");
    EXPECT_EQ(v.codec.substr(0, 4), c.codec);
    EXPECT_EQ(v.format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(v.width, c.width + (c.width & 1));
    EXPECT_EQ(v.height, c.height + (c.height & 1));
    EXPECT_EQ(v.rate.num, c.fps * v.rate.den);
    const auto slots = static_cast<int32_t>(ConstantRateTimes(c.duration, c.fps).size());
    EXPECT_EQ(v.frames, slots);
    EXPECT_NE(run.out.find(std::to_string(slots) + " frames at " + std::to_string(c.fps) + " fps"),
              std::string::npos)
        << run.out;
    // The renderer's frame for t = d of the same pictures: the built-in A, then `to`.
    const std::string params =
        "top,bottom,0,0," + std::to_string(c.width) + "," + std::to_string(c.height);
    const Image end = ReferenceFrames(MakeDefaultPicture(0, c.width, c.height), to, params,
                                      c.duration, {c.duration})
                          .back();
    EXPECT_LT(MeanDifference(v.last, end), kCodecLoss);
  }
#endif
}

TEST(PreviewPlan, AVideoPlansAtLeastWhatItsEncoderWasMeasuredToHold) {
  // The growth of the peak resident memory over raw frames of the same run, with libx264 164
  // and libvpx 1.12: the frames each encoder pads and holds, its threads' own, its tables. The
  // first plan counted 199 MB for each of these, whatever the threads or the clip.
  constexpr int64_t kMB = int64_t{1} << 20;
  const struct {
    PlannedOutput output;
    int32_t width, height;
    int32_t threads;
    int32_t duration;  // ms at 25 fps
    int64_t measured;
  } cases[] = {
      {PlannedOutput::Mp4, 1920, 1080, 1, 1000, 234 * kMB},
      {PlannedOutput::Mp4, 1920, 1080, 8, 1000, 364 * kMB},
      {PlannedOutput::Mp4, 1920, 1080, 8, 4000, 558 * kMB},
      {PlannedOutput::Mp4, 3840, 2160, 8, 1000, 1307 * kMB},
      {PlannedOutput::WebM, 1920, 1080, 1, 1000, 271 * kMB},
      {PlannedOutput::WebM, 1920, 1080, 8, 4000, 324 * kMB},
      {PlannedOutput::WebM, 3840, 2160, 1, 1000, 928 * kMB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
                 std::to_string(c.threads) + " threads, " + std::to_string(c.duration) + " ms");
    const std::vector<int32_t> times = ConstantRateTimes(c.duration, 25);
    const auto plan = [&](PlannedOutput output) {
      PreviewShape shape = PlanPreview(
          output, c.width, c.height, c.width, c.height, times, 5, 0, "", kDefaultVideoQuality,
          "top,bottom,0,0," + std::to_string(c.width) + "," + std::to_string(c.height));
      shape.videoThreads = c.threads;
      return PlanPreviewMemory(shape).bytes;
    };
    EXPECT_GE(plan(c.output) - plan(PlannedOutput::Raw), c.measured);
  }
}

TEST_F(PreviewTest, EveryQualityWritesAProfileEveryPlayerTakes) {
#ifndef FOLDFX_HAVE_AV
  GTEST_SKIP() << "built without libavformat/libavcodec";
#else
  // H.264 in High, 4:2:0; at quality 100 x264 would go lossless, High 4:4:4 Predictive.
  for (const int32_t quality : {0, 65, 99, 100}) {
    SCOPED_TRACE(quality);
    const ToolRun run = Preview({"--size", "64x48", "--duration", "200", "--quality",
                                 std::to_string(quality), "-o", Path("q.mp4")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const DecodedVideo v = DecodeVideo(Path("q.mp4"));
    ASSERT_EQ(v.error, "");
    EXPECT_EQ(v.profile, FF_PROFILE_H264_HIGH);
    EXPECT_EQ(v.format, AV_PIX_FMT_YUV420P);
  }
#endif
}

TEST_F(PreviewTest, AFailedVideoWriteLeavesNoFileBehind) {
#ifndef FOLDFX_HAVE_AV
  GTEST_SKIP() << "built without libavformat/libavcodec";
#else
  for (const char* output : {"out.mp4", "out.webm"}) {
    SCOPED_TRACE(output);
    const ToolRun run = Preview({"-o", Path(output)}, 1000);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("foldfx-preview: error: ", 0), 0u) << run.err;
    EXPECT_TRUE(Entries().empty()) << Entries().front();
  }
#endif
}

// ---- what a parameter string will do ----------------------------------------------------------

TEST_F(PreviewTest, ParameterStringsThatFoldNothingAreWarnedAbout) {
  struct Case {
    const char* params;
    std::vector<std::string> warnings;  // each expected in a line of its own, in order
  };
  const std::vector<Case> cases = {
      {"top,bottom,0,0,320,200", {}},
      {"left,right,10,10,50,50", {}},
      {"left,right,-100,-100,150,150", {}},  // partly inside
      {"left,right",
       {"reads as the rectangle 0,0,0,0, which is empty, so nothing folds; for the whole picture "
        "give --params left,right,0,0,320,200"}},
      {"top,top,0,0,0,200", {"which is empty"}},
      {"top,left,320,0,10,10", {"lies outside the 320x200 pictures"}},
      {"top,left,-20,0,20,200", {"lies outside"}},
      {"Top,bottom,0,0,320,200", {"'Top' in --params is not a side word"}},
      {"up,down",
       {"'up' in --params", "'down' in --params",
        "rectangle 0,0,0,0, which is empty, so nothing folds; for the whole picture give "
        "--params top,top,0,0,320,200"}},
      // Numbers that are not plain digits: the warning says what the plug-in reads instead.
      {"top,bottom,0,0,320.5,200",
       {"'top,bottom,0,0,320.5,200' has a number that is not plain digits (0-9 after at most one "
        "leading -); the plug-in reads the rectangle as 0,0,31985,200"}},
      {"top,bottom, 3,0,320,200", {"reads the rectangle as -157,0,320,200"}},
      {"top,bottom,0,0,abc,1x", {"reads the rectangle as 0,0,5451,82"}},
      {"top,bottom,-0,-0,320,200", {}},
      {"top,bottom,0,0,3-2,200", {"reads the rectangle as 0,0,-32,200", "which is empty"}},
      // The right edge is the plug-in's wrapping 32-bit sum: 10 + 2^31 - 1 lies left of 0.
      {"top,left,10,0,2147483647,200", {"lies outside"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const ToolRun run =
        Preview({"--params", c.params, "--duration", "40", "-q", "-o", Path("w.gif")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = run.err.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(run.err.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), c.warnings.size()) << run.err;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].rfind("foldfx-preview: warning: ", 0), 0u) << lines[i];
      EXPECT_NE(lines[i].find(c.warnings[i]), std::string::npos) << lines[i];
    }
  }
}

TEST_F(PreviewTest, VersionAndOutputNamesAsUsersWriteThem) {
  const ToolRun version = Preview({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("foldfx-preview 0.", 0), 0u) << version.out;

  struct Case {
    const char* output;
    const char* made;  // what appears in the folder
    bool folder;
  };
  for (const Case& c : std::vector<Case>{{"UP.GIF", "UP.GIF", false},
                                         {"Sheet.PNG", "Sheet.PNG", false},
                                         {"run2", "run2", true},
                                         {"run3/", "run3", true}}) {
    SCOPED_TRACE(c.output);
    const ToolRun run = Preview({"--size", "16x8", "--fps", "5", "-o", Path(c.output)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(Path(c.made)));
    EXPECT_EQ(std::filesystem::is_directory(Path(c.made)), c.folder);
  }
}

}  // namespace
}  // namespace foldfx::tools
