// foldfx-preview as a user runs it: its errors, and that every output holds exactly the frames
// the renderer composes, at the times and with the delays the tool promises.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gif_reader.h"
#include "picture_files.h"
#include "pictures/decode.h"
#include "pictures/default_pictures.h"
#include "pictures/encode.h"
#include "pictures/image.h"
#include "preview_fixture.h"
#include "render/compose.h"
#include "run_tool.h"
#include "support/frame_cases.h"
#include "test_pictures.h"
#include "tools/preview/timeline.h"

namespace foldfx::tools {
namespace {

namespace fs = std::filesystem;
using testing::OneLineErrorProblem;
using testing::Pattern;
using testing::RunTool;
using testing::ToolLaunch;
using testing::ToolRun;

// Bitwise CRC-32 with the reflected polynomial that PNG chunks use: the register starts as all
// ones, takes the data low bit first and is inverted at the end. Starting it at zero or leaving
// out the final inversion gives a value that PNG readers reject.
uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xffffffffu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The subtraction makes a mask without a branch: a low bit of 1 gives 0 - 1, all ones, so the
    // polynomial is XORed in; a low bit of 0 gives a zero mask and the step is only a shift.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG signature and an IHDR claiming width x height, nothing after it.
std::vector<uint8_t> PngHeader(uint32_t width, uint32_t height) {
  // The second row starts the chunk: its data length as four big-endian bytes, 13, then its type.
  // The 13 bytes are the two sides, four each, and the five bytes added below.
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                            0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  // PNG stores integers with the high byte first, so the shifts run 24, 16, 8, 0: 100000 =
  // 0x000186a0 is written as 00 01 86 a0.
  for (const uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
  }
  b.insert(b.end(), {8, 2, 0, 0, 0});  // 8-bit truecolour, no interlace
  // The checksum covers the chunk's type and data but not its length: skip 8 signature bytes and 4
  // length bytes, then take 4 + 13 = 17 bytes. It must be computed before its own bytes are
  // appended.
  const uint32_t crc = Crc32(b.data() + 12, 17);
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(crc >> shift));
  return b;
}

// ---- errors -------------------------------------------------------------------------------------

struct ErrorCase {
  const char* name;
  // InDir() replaces the "@" before the tool is started, so the table can be written without
  // knowing the folder.
  std::vector<std::string> args;  // "@" at the start of an argument stands for the test's folder
  // In this table 1 goes with files and folders that cannot be read or written, and 2 with a
  // command line that has to be changed, which includes two pictures whose sizes need --fit.
  int exitCode;
  const char* message;  // expected in the one-line error
};

// The inputs are laid down once, then every case runs against the same folder. That works only
// because no case may change it, which is checked after each run.
TEST_F(PreviewTest, ErrorsSayWhatIsWrongInOneLineAndWriteNothing) {
  WritePng("a.png", Pattern(40, 30, 1));
  // One pixel wider than a.png, the smallest difference that must still call for --fit.
  WritePng("b.png", Pattern(41, 30, 2));
  std::vector<uint8_t> good;
  std::string error;
  ASSERT_TRUE(EncodePng(Pattern(40, 30, 3), good, error));
  // The first half of a real PNG: the signature and the header are intact and the data breaks off,
  // so this reaches a later stage of decoding than garbage.png does.
  WriteBytes("truncated.png",
             std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)));
  // Only the signature is right. It makes the tool take the file for a PNG, so the expected
  // message is about a bad PNG and not about an unknown kind of file, as it is for text.png.
  std::vector<uint8_t> garbage = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  garbage.resize(200, 0x5a);
  WriteBytes("garbage.png", garbage);
  // A JPEG start marker and the start of an APP0 segment. The filler then reads as a segment
  // length of 0x1111 = 4369, far past the end of the 100 bytes.
  std::vector<uint8_t> jpeg = {0xff, 0xd8, 0xff, 0xe0};
  jpeg.resize(100, 0x11);
  WriteBytes("garbage.jpg", jpeg);
  WriteBytes("text.png", {'h', 'e', 'l', 'l', 'o', '\n'});
  // The header's checksum is right, so the claimed size is what the tool has to object to. With no
  // pixel data behind it, the refusal has to come from the header alone.
  WriteBytes("huge.png", PngHeader(100000, 100000));
  // An ordinary file that later cases use as if it were a folder, to get "Not a directory" from
  // the system.
  WriteBytes("afile", {'x'});
  fs::create_directory(Path("busy"));
  WriteBytes("busy/notes.txt", {'x'});
  // Taken after all the inputs are in place and before the first run, so whatever a run adds or
  // removes shows up as a difference.
  const std::vector<std::string> before = Entries();

  // Several cases also fix which of two complaints wins. With --scale nan and --width together,
  // the bad factor is reported and not the conflict; with a stray word and an -o that lacks its
  // name, the stray word is. Limits are tried just outside the range: 600001 ms, quality 101. 60
  // fps lies within 1 to 1000 and is refused only because the output is a GIF.
  const std::vector<ErrorCase> cases = {
      {"missing file",
       {"--from", "@/missing.png", "-o", "@/out.gif"},
       1,
       "missing.png: No such file or directory"},
      {"a folder as input", {"--to", "@", "-o", "@/out.gif"}, 1, "Is a directory"},
      {"truncated PNG",
       {"--from", "@/truncated.png", "-o", "@/out.gif"},
       1,
       "truncated.png: corrupt PNG"},
      {"garbage after the PNG signature",
       {"--from", "@/garbage.png", "-o", "@/out.gif"},
       1,
       "garbage.png: not a valid PNG"},
      {"corrupt JPEG",
       {"--from", "@/garbage.jpg", "-o", "@/out.gif"},
       1,
       "garbage.jpg: corrupt JPEG"},
      {"not a picture", {"--from", "@/text.png", "-o", "@/out.gif"}, 1, "neither a PNG nor a JPEG"},
      {"size beyond the limit",
       {"--from", "@/huge.png", "-o", "@/out.gif"},
       1,
       "100000 x 100000 pixels is too large"},
      {"fps zero",
       {"--fps", "0", "-o", "@/out.gif"},
       2,
       "--fps: '0' is not a whole number of frames per second, 1 to 1000"},
      {"fps not a number", {"--fps", "fast", "-o", "@/out.gif"}, 2, "'fast' is not a whole number"},
      {"fps fractional", {"--fps", "2.5", "-o", "@/out.gif"}, 2, "'2.5' is not a whole number"},
      {"fps too high for a GIF", {"--fps", "60", "-o", "@/out.gif"}, 2, "too fast for a GIF"},
      {"duration zero",
       {"--duration", "0", "-o", "@/out.gif"},
       2,
       "--duration: '0' is not a whole number of milliseconds, 1 to 600000"},
      {"duration negative", {"--duration", "-5", "-o", "@/out.gif"}, 2, "--duration"},
      {"duration in exponent form", {"--duration", "1e3", "-o", "@/out.gif"}, 2, "--duration"},
      {"duration too long", {"--duration", "600001", "-o", "@/out.gif"}, 2, "--duration"},
      {"unknown fit",
       {"--from", "@/a.png", "--to", "@/b.png", "--fit", "squash", "-o", "@/out.gif"},
       2,
       "--fit"},
      {"sizes differ without --fit",
       {"--from", "@/a.png", "--to", "@/b.png", "-o", "@/out.gif"},
       2,
       "differ in size (40 x 30 and 41 x 30)"},
      {"GIF hold under two hundredths",
       {"--gif-hold", "5", "-o", "@/out.gif"},
       2,
       "'5' is not a whole number of milliseconds, 0 or 20 to 60000"},
      {"quality out of range", {"--quality", "101", "-o", "@/out.mp4"}, 2, "0 to 100"},
      {"scale with a width",
       {"--scale", "0.5", "--width", "100", "-o", "@/out.gif"},
       2,
       "--scale sets both sides"},
      {"scale not a number, with a width",
       {"--scale", "nan", "--width", "100", "-o", "@/out.gif"},
       2,
       "--scale: 'nan' is not a factor from 0.01 to 16"},
      {"scale infinite", {"--scale", "inf", "-o", "@/out.gif"}, 2, "'inf' is not a factor"},
      {"scale zero", {"--scale", "0", "-o", "@/out.gif"}, 2, "'0' is not a factor"},
      {"scale negative", {"--scale", "-2", "-o", "@/out.gif"}, 2, "'-2' is not a factor"},
      {"scale with a unit", {"--scale", "2x", "-o", "@/out.gif"}, 2, "'2x' is not a factor"},
      {"bad --size", {"--size", "320", "-o", "@/out.gif"}, 2, "--size"},
      {"--size no transition can take, under a raised limit",
       {"--size", "16384x8192", "--max-memory", "16G", "-o", "@/out.gif"},
       2,
       "pictures of 16384 x 8192 pixels are larger than a transition can take"},
      {"--size with a picture",
       {"--size", "32x32", "--from", "@/a.png", "-o", "@/out.gif"},
       2,
       "--size"},
      {"no output", {"--fps", "10"}, 2, "--output is required"},
      // Words that are no option's are named first, in order, before what they may have caused.
      {"bare picture names are a show's, read before anything is written",
       {"@/a.png", "@/missing.jpg", "-o", "@/out.mp4"},
       1,
       "missing.jpg: No such file or directory"},
      {"a bare second picture",
       {"--from", "@/a.png", "b.jpeg", "-o", "@/out.gif"},
       2,
       "'b.jpeg': give the pictures with --from and --to, as in --to b.jpeg"},
      {"a stray word before -o",
       {"--fps", "10", "stray", "-o", "@/out.gif"},
       2,
       "'stray' is neither an option nor the value of one"},
      {"a stray word and -o without its name",
       {"stray", "-o"},
       2,
       "'stray' is neither an option nor the value of one"},
      {"an unknown option and its value",
       {"--hlod", "100", "-o", "@/out.gif"},
       2,
       "'--hlod', '100' are neither options nor the values of options"},
      {"unknown output kind", {"-o", "@/out.txt"}, 2, "cannot tell what to write"},
      {"GIF in a missing folder",
       {"-o", "@/nowhere/out.gif"},
       1,
       "nowhere/out.gif: No such file or directory"},
      {"GIF under a file", {"-o", "@/afile/out.gif"}, 1, "afile/out.gif: Not a directory"},
      {"sheet in a missing folder",
       {"-o", "@/nowhere/out.sheet.png"},
       1,
       "No such file or directory"},
      {"frames under a file", {"-o", "@/afile/frames/"}, 1, "Not a directory"},
      {"frames into a folder of other files", {"-o", "@/busy"}, 1, "holds other files"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Preview(InDir(c.args));
    EXPECT_EQ(run.exitCode, c.exitCode);
    // The helper returns a description of what is wrong, or an empty string, so comparing it with
    // "" puts the reason into the failure message.
    EXPECT_EQ(OneLineErrorProblem(run, c.message), "");
    EXPECT_EQ(Entries(), before);
    // Entries() lists a folder without going into its subfolders, so the comparison above would
    // miss a file written into busy or one deleted from it.
    EXPECT_EQ(Entries("busy"), std::vector<std::string>{"notes.txt"});
  }
}

// Covers three ways of writing: a GIF, one sheet, and a folder of frames. For the last, the folder
// the tool made has to go as well, since the test's folder must end up empty.
TEST_F(PreviewTest, AFailedWriteLeavesNoFileBehind) {
  // A file size limit makes the write fail part way, after the output was opened.
  for (const char* output : {"out.gif", "out.sheet.png", "frames/"}) {
    SCOPED_TRACE(output);
    // The second argument is the file size limit. It has to stay below what these outputs need, or
    // the runs would succeed and test nothing.
    const ToolRun run = Preview({"-o", Path(output)}, 1000);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("foldfx-preview: error: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    // Entries().front() is evaluated only when the expectation fails, that is, when there is at
    // least one entry, so it is not called on an empty list.
    EXPECT_TRUE(Entries().empty()) << Entries().front();
  }
}

// ---- frames ---------------------------------------------------------------------------------

// The rule's table of every surface (support/frame_cases.h), as the preview lists it.
TEST(PreviewTimeline, TimesAreTheFrameRulesTable) {
  for (const foldfx::test::RateCase& c : foldfx::test::RateCases()) {
    SCOPED_TRACE(std::to_string(c.d) + " ms at " + std::to_string(c.fps) + " fps");
    EXPECT_EQ(FrameTimes(c.d, c.fps), c.drawn);
    // The two lists differ at the slot on d / 2. FrameTimes() leaves it out, while
    // ConstantRateTimes() must keep the spacing even and fills it with the moment just before: 200
    // ms at 10 fps gives 0, 200 for the first and 0, 99, 200 for the second.
    EXPECT_EQ(ConstantRateTimes(c.d, c.fps), c.constantRate);
  }
}

// Frames lie on slots of 1000 / fps ms counted from 0, and t = d is added as the last one. The
// slot equal to d / 2, in whole numbers, is skipped, and a slot that falls on d itself is not
// listed twice.
TEST(PreviewTimeline, FrameTimesFollowTheClockOfThePlugin) {
  struct Case {
    int32_t duration;
    int32_t fps;
    std::vector<int32_t> times;
  };
  // At 2 ms and 1000 fps the slots are 0, 1, 2 and 1 = d / 2 is dropped. At 1000 ms and 3 fps, d /
  // 2 = 500 is not a slot, so nothing is dropped.
  const std::vector<Case> cases = {
      {240, 25, {0, 40, 80, 160, 200, 240}},  // 120 = d / 2 is never drawn
      {100, 30, {0, 33, 67, 100}},            // rounded to the nearest millisecond
      {1000, 3, {0, 333, 667, 1000}},
      {1, 25, {1}},  // d / 2 = 0: the only frame is t = d
      {2, 1000, {0, 2}},
      {45, 25, {0, 40, 45}},  // the end frame follows closely
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.duration) + " ms at " + std::to_string(c.fps) + " fps");
    EXPECT_EQ(FrameTimes(c.duration, c.fps), c.times);
  }
}

struct FramesCase {
  const char* name;
  std::vector<std::string> args;  // besides -o
  Image from;
  Image to;
  std::string params;  // what the tool uses: the given string or its default
  int32_t duration;
  // Entry i is the time of the file numbered i; the test builds the file names and the reference
  // frames from this one list.
  std::vector<int32_t> times;
};

// The expected pixels come from ReferenceFrames() and must match exactly, which is possible
// because PNG is lossless. The odd sizes and the offset rectangle bring out errors in rounding and
// row length that even sizes can hide.
TEST_F(PreviewTest, PngFramesAreTheRenderersFrames) {
  const Image a = Pattern(37, 23, 7);
  const Image b = Pattern(37, 23, 8);
  WritePng("a.png", a);
  WritePng("b.png", b);
  const std::vector<FramesCase> cases = {
      {"built-in pictures, whole picture",
       {"--size", "64x40", "--duration", "240", "--fps", "25"},
       MakeDefaultPicture(0, 64, 40),
       MakeDefaultPicture(1, 64, 40),
       "top,bottom,0,0,64,40",
       240,
       {0, 40, 80, 160, 200, 240}},
      {"odd pictures, odd rectangle, left fold",
       {"--from", Path("a.png"), "--to", Path("b.png"), "--params", "left,top,3,2,31,19",
        "--duration", "100", "--fps", "30"},
       a,
       b,
       "left,top,3,2,31,19",
       100,
       {0, 33, 67, 100}},
      {"right fold, same side",
       {"--from", Path("a.png"), "--to", Path("b.png"), "--params", "right,right,0,0,37,23",
        "--duration", "90", "--fps", "20"},
       a,
       b,
       "right,right,0,0,37,23",
       90,
       {0, 50, 90}},
  };
  for (const FramesCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, frames of the case before could stand in for files that this run failed to
    // write.
    fs::remove_all(Path("frames"));
    std::vector<std::string> args = c.args;
    // The folder does not exist at this point; the trailing slash marks the name as a folder for
    // frames.
    args.insert(args.end(), {"-o", Path("frames") + "/"});
    const ToolRun run = Preview(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<Image> expected =
        ReferenceFrames(c.from, c.to, c.params, c.duration, c.times);
    std::vector<std::string> names;
    for (size_t i = 0; i < c.times.size(); ++i) {
      char name[32];
      // Four digits with leading zeros keep the order by name equal to the order in time.
      std::snprintf(name, sizeof name, "frame-%04zu.png", i);
      names.push_back(name);
    }
    // Compares the whole listing, so a surplus file fails as well as a missing one. It stops the
    // test here because the loop below opens each file by name.
    ASSERT_EQ(Entries("frames"), names);
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE("t = " + std::to_string(c.times[i]));
      Image frame;
      std::string error;
      ASSERT_TRUE(LoadImage(Path("frames/" + names[i]), frame, error)) << error;
      // The sizes are checked first so that a picture with swapped sides is reported as such and
      // cannot pass on an equal number of bytes.
      ASSERT_EQ(frame.width, expected[i].width);
      ASSERT_EQ(frame.height, expected[i].height);
      EXPECT_TRUE(frame.rgb == expected[i].rgb);
    }
  }
}

TEST_F(PreviewTest, AFolderOfEarlierFramesIsReplacedWhole) {
  // 400 ms at 25 fps has slots 0, 40, ... 400, which are 11; 200 = d / 2 is dropped, leaving 10
  // files.
  ASSERT_EQ(Preview({"--size", "16x8", "--duration", "400", "--fps", "25", "-o", Path("frames/")})
                .exitCode,
            0);
  EXPECT_EQ(Entries("frames").size(), 10u);
  // 100 ms gives only 0, 40, 80, 100, so frame-0004 to frame-0009 of the first run must disappear.
  // The folder is named without a slash this time, as it already exists.
  const ToolRun run =
      Preview({"--size", "16x8", "--duration", "100", "--fps", "25", "-o", Path("frames")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Entries("frames"), (std::vector<std::string>{"frame-0000.png", "frame-0001.png",
                                                         "frame-0002.png", "frame-0003.png"}));
  // Nothing else may be left beside the folder once it has been replaced.
  EXPECT_EQ(Entries(), std::vector<std::string>{"frames"});
}

TEST_F(PreviewTest, RawStreamHoldsEveryFrameTopDownRgb) {
  // "-o -" sends the frames to standard output, which the last argument of Preview() directs into
  // a file. Rows of 33 pixels take 99 bytes, so any padding of rows to an even length or to four
  // bytes would change the size.
  const ToolRun run = Preview({"--size", "33x17", "--duration", "200", "--fps", "10", "--params",
                               "bottom,left,2,1,29,15", "-o", "-"},
                              -1, Path("frames.rgb"));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // A constant-rate stream: the slot on 100 = d / 2, never drawn, holds the frame at 99.
  const std::vector<int32_t> times = {0, 99, 200};
  const std::vector<Image> expected =
      ReferenceFrames(MakeDefaultPicture(0, 33, 17), MakeDefaultPicture(1, 33, 17),
                      "bottom,left,2,1,29,15", 200, times);
  std::vector<uint8_t> all;
  // The stream has no header and no separators: each frame is 33 x 17 x 3 = 1683 bytes, and the
  // three together are 5049.
  for (const Image& f : expected) all.insert(all.end(), f.rgb.begin(), f.rgb.end());
  const std::string raw = testing::ReadText(Path("frames.rgb"));
  // Must stop the test on a difference, since memcmp below reads all.size() bytes from both
  // buffers.
  ASSERT_EQ(raw.size(), all.size());
  EXPECT_EQ(std::memcmp(raw.data(), all.data(), all.size()), 0);
}

TEST_F(PreviewTest, SheetIsAPngWithAllFrames) {
  const ToolRun run = Preview({"--size", "50x30", "--duration", "400", "--fps", "10",
                               "--sheet-columns", "4", "-o", Path("s.sheet.png")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Image sheet;
  std::string error;
  ASSERT_TRUE(LoadImage(Path("s.sheet.png"), sheet, error)) << error;
  // Frames 0, 100, 300, 400 (200 = d / 2 is left out): one row of four 50-pixel cells.
  const std::vector<Image> frames =
      ReferenceFrames(MakeDefaultPicture(0, 50, 30), MakeDefaultPicture(1, 50, 30),
                      "top,bottom,0,0,50,30", 400, {0, 100, 300, 400});
  // Counts the frames that were found, not the places where they occur.
  int32_t found = 0;
  // Each frame appears somewhere on the sheet, pixel for pixel.
  for (const Image& f : frames) {
    bool seen = false;
    // Tries every position at which the whole frame still fits, so the test does not depend on the
    // margins or gaps of the layout. The bounds also keep the row comparison inside the sheet.
    for (int32_t y = 0; y + f.height <= sheet.height && !seen; ++y) {
      for (int32_t x = 0; x + f.width <= sheet.width && !seen; ++x) {
        bool same = true;
        for (int32_t r = 0; r < f.height && same; ++r) {
          // Compares one row of the frame at a time, three bytes per pixel; the first row that
          // differs ends this position.
          same = std::memcmp(sheet.At(x, y + r), f.At(0, r), static_cast<size_t>(f.width) * 3) == 0;
        }
        seen = same;
      }
    }
    found += seen ? 1 : 0;
  }
  EXPECT_EQ(found, 4);
}

// ---- inputs ---------------------------------------------------------------------------------

// A JPEG written with libjpeg, so the decoder is checked against an independent encoder.
std::vector<uint8_t> EncodeJpeg(const Image& image, bool cmyk) {
  return testing::MakeJpeg(
      image, cmyk ? testing::JpegProcess::Cmyk : testing::JpegProcess::Baseline, 0, 100);
}

TEST_F(PreviewTest, JpegInputIsReadTheRightWayRound) {
  // Smooth ramps survive JPEG closely; a flip, a mirror or swapped channels would not.
  Image ramp = MakeImage(48, 32);
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 48; ++x) {
      uint8_t* p = ramp.At(x, y);
      // Each channel has its own slope, so swapped channels differ as clearly as swapped sides.
      // The largest values are 47 * 5 = 235, 31 * 7 = 217 and 40 + 47 + 31 = 118: none wraps past
      // 255, which would put a hard edge into the ramp that JPEG blurs.
      p[0] = static_cast<uint8_t>(x * 5);
      p[1] = static_cast<uint8_t>(y * 7);
      p[2] = static_cast<uint8_t>(40 + x + y);
    }
  }
  for (const bool cmyk : {false, true}) {
    SCOPED_TRACE(cmyk ? "CMYK" : "RGB");
    fs::remove_all(Path("frames"));
    WriteBytes("ramp.jpg", EncodeJpeg(ramp, cmyk));
    // 10 ms at 10 fps draws only t = 0 and t = 10, the least that still yields the untouched first
    // picture.
    const ToolRun run = Preview(
        {"--from", Path("ramp.jpg"), "--duration", "10", "--fps", "10", "-o", Path("frames/")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Image first;
    std::string error;
    ASSERT_TRUE(LoadImage(Path("frames/frame-0000.png"), first, error)) << error;
    // The loop below indexes both pictures with the same i, so their sizes must agree first.
    ASSERT_EQ(first.width, 48);
    ASSERT_EQ(first.height, 32);
    double worst = 0;
    for (size_t i = 0; i < ramp.rgb.size(); ++i) {
      // Takes the largest difference of any channel of any pixel, not a mean, so one misplaced
      // area is enough to fail. A mirrored picture would be off by 235 in red at the left edge.
      worst = std::max(worst, std::abs(static_cast<double>(first.rgb[i]) - ramp.rgb[i]));
    }
    EXPECT_LE(worst, 8.0);  // t = 0 shows the first picture unchanged
  }
}

struct FitCase {
  const char* fit;
  int32_t firstColourRow;  // rows above it (and as many at the bottom) are black bars
};

TEST_F(PreviewTest, FitMakesTheSecondPictureTheSizeOfTheFirst) {
  WritePng("big.png", Pattern(40, 30, 5));
  // A single colour stays the same under scaling and cropping, so the rows can be compared exactly
  // whichever filter the fit uses.
  WritePng("wide.png", MakeImage(20, 10, 200, 100, 50));
  // 20 x 10 into 40 x 30: contain scales to 40 x 20 between two bars of 5 rows; cover scales to
  // 60 x 30 and crops; stretch fills.
  const std::vector<FitCase> cases = {{"stretch", 0}, {"contain", 5}, {"cover", 0}};
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.fit);
    fs::remove_all(Path("frames"));
    const ToolRun run = Preview({"--from", Path("big.png"), "--to", Path("wide.png"), "--fit",
                                 c.fit, "--duration", "10", "--fps", "10", "-o", Path("frames/")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Image last;  // t = d shows the fitted second picture
    std::string error;
    // With 10 ms at 10 fps, frame 1 is the one at t = d.
    ASSERT_TRUE(LoadImage(Path("frames/frame-0001.png"), last, error)) << error;
    ASSERT_EQ(last.width, 40);
    ASSERT_EQ(last.height, 30);
    for (int32_t y = 0; y < 30; ++y) {
      // For contain, 5 makes rows 0 to 4 and 25 to 29 bars. For the other fits, 0 makes both
      // conditions false for every row.
      const bool bar = y < c.firstColourRow || y >= 30 - c.firstColourRow;
      // One pixel from the middle column of each row is enough, as the picture is one colour and
      // the expected bars run across its full width.
      const uint8_t* p = last.At(20, y);
      EXPECT_EQ(p[0], bar ? 0 : 200) << "row " << y;
      EXPECT_EQ(p[1], bar ? 0 : 100) << "row " << y;
      EXPECT_EQ(p[2], bar ? 0 : 50) << "row " << y;
    }
  }
}

// ---- GIF ------------------------------------------------------------------------------------

struct GifCase {
  const char* name;
  int32_t duration;
  int32_t fps;
  // In milliseconds, as --gif-hold takes it, while the delays below are in hundredths of a second:
  // 500 here is 50 there. 0 means no hold.
  int32_t hold;
  std::vector<uint16_t> delays;  // expected, hundredths
};

// Builds a delay list of n equal entries followed by the tail. For 25 fps that is 25 frames of 4
// hundredths, the slots 0 to 960, and then the hold of 100.
std::vector<uint16_t> Repeat(size_t n, uint16_t delay, std::vector<uint16_t> tail) {
  std::vector<uint16_t> v(n, delay);
  v.insert(v.end(), tail.begin(), tail.end());
  return v;
}

TEST_F(PreviewTest, GifIsWellFormedWithDelaysThatAddUpToTheDuration) {
  const std::vector<GifCase> cases = {
      {"25 fps", 1000, 25, 1000, Repeat(25, 4, {100})},
      // 30 fps: t = 0, 33, 67, 100, ... shown from round(t / 10); 500 = d / 2 is left out, so
      // the frame at 467 stays up until 533.
      {"30 fps", 1000, 30, 500, {3, 4, 3, 3, 4, 3, 3, 4, 3, 3, 4, 3, 3, 4, 6,
                                 4, 3, 3, 4, 3, 3, 4, 3, 3, 4, 3, 3, 4, 3, 50}},
      // 1005 ms: the frame at 1000 would be up for 1 hundredth; it is left out and 960 stays.
      // No hold: the end frame stays as long as the frame before it.
      {"end frame close behind, no hold", 1005, 25, 0, Repeat(24, 4, {5, 5})},
  };
  const Image to = MakeDefaultPicture(1, 96, 60);
  const Image from = MakeDefaultPicture(0, 96, 60);
  for (const GifCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Preview({"--size", "96x60", "--duration", std::to_string(c.duration),
                                 "--fps", std::to_string(c.fps), "--gif-hold",
                                 std::to_string(c.hold), "-o", Path("out.gif")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string bytes = testing::ReadText(Path("out.gif"));
    const testing::GifFile gif = testing::ReadGif(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_EQ(gif.error, "");
    EXPECT_EQ(gif.width, 96);
    EXPECT_EQ(gif.height, 60);
    EXPECT_TRUE(gif.loops);
    EXPECT_FALSE(gif.palette.empty());
    // The order matters as well as the sum: rounding each start time spreads 3s and 4s over the
    // frames, where rounding each delay by itself would give all 3s and drift.
    EXPECT_EQ(gif.delays, c.delays);
    int32_t total = 0;
    // Leaves out the last delay, which is the hold and not part of the transition. Writing i + 1 <
    // size() also keeps an empty list from wrapping round below zero.
    for (size_t i = 0; i + 1 < gif.delays.size(); ++i) total += gif.delays[i];
    // The duration rounded to the nearest hundredth: 1005 ms gives 1010 / 10 = 101, which is 24 *
    // 4 + 5.
    EXPECT_EQ(total, (c.duration + 5) / 10);
    // The frames at t = 0 and t = d are the two pictures, up to the palette and the dither.
    for (const auto& [canvas, picture] :
         {std::pair{&gif.canvases.front(), &from}, std::pair{&gif.canvases.back(), &to}}) {
      double error = 0;
      size_t counted = 0;
      for (int32_t y = 0; y < 60; ++y) {
        for (int32_t x = 0; x < 96; ++x) {
          for (int32_t k = 0; k < 3; ++k) {
            // Both buffers hold packed rows of three bytes per pixel, so one index serves the
            // canvas and the picture.
            const size_t i =
                (static_cast<size_t>(y) * 96 + static_cast<size_t>(x)) * 3 + static_cast<size_t>(k);
            error += std::abs((*canvas)[i] - picture->rgb[i]);
            ++counted;
          }
        }
      }
      // A mean over all channels, in steps of 0 to 255. Dithering moves single pixels well away
      // from their colour, so a limit on each pixel would not hold, while the wrong picture would
      // raise the mean.
      EXPECT_LT(error / static_cast<double>(counted), 4.0);
    }
  }
}

TEST(PreviewGifSchedule, DelaysComeFromRoundedStartTimes) {
  // Unit check of the rule on a schedule that leaves out an inner short frame at the end; a
  // hold under 2 hundredths is 2, no hold is as long as the frame before.
  const std::vector<GifFrame> s = GifSchedule({0, 40, 996, 1000}, 10);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].frame, 0u);
  EXPECT_EQ(s[1].frame, 1u);
  // The field is an index into the times passed in, not a position in the schedule, so it jumps
  // from 1 to 3 over the dropped frame.
  EXPECT_EQ(s[2].frame, 3u);
  EXPECT_EQ(s[0].delay, 4);
  EXPECT_EQ(s[1].delay, 96);
  EXPECT_EQ(s[2].delay, 2);
  // The frame before means the one before it in the schedule, with its lengthened delay of 96, not
  // the dropped frame at 996.
  EXPECT_EQ(GifSchedule({0, 40, 996, 1000}, 0).back().delay, 96);
}

}  // namespace
}  // namespace foldfx::tools
