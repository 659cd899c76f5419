// Pictures as cameras and other programs write them, and damaged ones: each decodes to the
// picture it holds, upright, or is refused whole with a one-line reason.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "picture_files.h"
#include "pictures/atomic_output.h"
#include "pictures/decode.h"

namespace foldfx::tools {
namespace {

using testing::FindMarker;
using testing::JpegProcess;
using testing::MakeJpeg;
using testing::MakePng;
using testing::PngFormat;

// Runs generated PNG and JPEG bytes through the decoder and checks both outcomes: success must
// give the expected pixels, and a refusal must give one line that starts with the file's name and
// leave the image empty. Damaged files start from a good one, with checksums mended where a deeper
// check has to catch the damage. JPEG results are compared with another decode, or with the source
// within a tolerance, since the encoding is lossy. The limit tests tell a memory refusal by its
// text, and the last test holds reading from a file to the results of reading from memory.
TEST(PngInput, EveryColourTypeAndDepthReadsAsItsPicture) {
  // Fifteen pairs of colour type and bit depth, all that PNG allows, with 8-bit truecolour listed
  // twice. Interlacing and tRNS vary along the way; types 4 and 6 go without tRNS, which PNG
  // forbids where there is an alpha channel.
  const std::vector<PngFormat> formats = {
      {0, 1, false, false}, {0, 2, false, false}, {0, 4, true, false}, {0, 8, false, true},
      {0, 16, true, true},  {2, 8, false, false}, {2, 8, true, true},  {2, 16, false, true},
      {3, 1, false, false}, {3, 2, true, false},  {3, 4, false, true}, {3, 8, true, true},
      {4, 8, false, false}, {4, 16, true, false}, {6, 8, true, false}, {6, 16, false, false},
  };
  for (const PngFormat& f : formats) {
    SCOPED_TRACE("colour type " + std::to_string(f.colourType) + ", " + std::to_string(f.bitDepth) +
                 " bits" + (f.interlaced ? ", interlaced" : "") + (f.trns ? ", tRNS" : ""));
    // At 13 pixels, a row of 1, 2 or 4 bits a pixel fills 13, 26 or 52 bits and ends inside a
    // byte, so wrong handling of the row padding shows up.
    const std::vector<uint8_t> png = MakePng(f, 13, 7);
    ASSERT_FALSE(png.empty());
    Image image;
    std::string error;
    ASSERT_TRUE(DecodeImage(png, "x.png", image, error)) << error;
    const Image expected = testing::PngExpected(f, 13, 7);
    ASSERT_EQ(image.width, 13);
    ASSERT_EQ(image.height, 7);
    EXPECT_TRUE(image.rgb == expected.rgb);
  }
}

struct DamageCase {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* message;
};

void ExpectRefused(const std::vector<DamageCase>& cases, const Limits& limits = Limits{}) {
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    std::string error;
    EXPECT_FALSE(DecodeImage(c.bytes, "in.pic", image, error, limits));
    // rfind with position 0 can match only at the start, so this asks that the message begin with
    // the name given to the decoder.
    EXPECT_EQ(error.rfind("in.pic: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_TRUE(image.rgb.empty());
  }
}

TEST(PngInput, DamagedFilesAreRefused) {
  const std::vector<uint8_t> good = MakePng({2, 8, false, false}, 40, 30);
  const size_t idat = testing::LastChunk(good, "IDAT");
  const size_t iend = testing::LastChunk(good, "IEND");
  ASSERT_NE(idat, 0u);
  std::vector<uint8_t> badCrc = good;
  // idat is the offset of the chunk's length field: 8 bytes of length and type, then the data,
  // then four CRC bytes, of which this flips a bit in the last. With 100 data bytes in a chunk at
  // offset 33, that is byte 144.
  badCrc[idat + 8 + testing::Big32(&good[idat]) + 3] ^= 1;
  std::vector<uint8_t> noAdler = good;
  testing::ShortenChunk(noAdler, idat, 4);
  std::vector<uint8_t> badAdler = good;
  // The zlib stream ends with its Adler-32, so the last data byte belongs to it. The chunk's CRC
  // is made right again, which leaves the Adler-32 as the only thing wrong.
  badAdler[idat + 8 + testing::Big32(&good[idat]) - 1] ^= 0x40;
  testing::FixCrc(badAdler, idat);
  std::vector<uint8_t> badData = good;
  badData[idat + 8 + testing::Big32(&good[idat]) / 2] ^= 0x55;
  testing::FixCrc(badData, idat);
  const std::vector<uint8_t> noEnd(good.begin(), good.begin() + static_cast<long>(iend));
  const std::vector<uint8_t> half(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<uint8_t> tall = good;  // declares far more rows than its data hold
  // IHDR starts at offset 8, after the signature, so its width is at 16 and its height at 20. Its
  // CRC must be renewed, or the file would be refused for that instead of the missing rows.
  testing::PutBig32(&tall[20], 9000);
  testing::FixCrc(tall, 8);
  std::vector<uint8_t> shortTrns = MakePng({2, 8, false, true}, 40, 30);
  testing::ShortenChunk(shortTrns, testing::LastChunk(shortTrns, "tRNS"), 2);
  std::vector<uint8_t> huge = good;
  testing::PutBig32(&huge[16], 16000);
  testing::PutBig32(&huge[20], 16000);
  testing::FixCrc(huge, 8);
  ExpectRefused({
      {"the last IDAT's CRC is wrong", badCrc, "corrupt PNG"},
      {"the zlib stream lacks its Adler-32", noAdler, "corrupt PNG"},
      {"the Adler-32 is wrong", badAdler, "corrupt PNG"},
      {"damaged deflate data with a right CRC", badData, "corrupt PNG"},
      {"no IEND", noEnd, "corrupt PNG"},
      {"cut in the middle", half, "corrupt PNG"},
      {"more rows declared than stored", tall, "corrupt PNG"},
      {"a tRNS chunk too short for its colour type", shortTrns, "damaged tRNS"},
      {"more pixels than the limit", huge, "16000 x 16000 pixels is too large"},
      {"only the signature", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, "not a valid PNG"},
  });
}

// The picture turned as EXIF orientation o asks, built from two primitives (a quarter turn
// clockwise and a left-right mirror) rather than from per-orientation formulas.
Image TurnClockwise(const Image& s) {
  Image out = MakeImage(s.height, s.width);
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      // The left column, read from the bottom up, becomes the top row. A 24 x 16 picture turns
      // into 16 x 24: its new (0, 0) comes from (0, 15), and the old (0, 0) lands at (15, 0).
      std::memcpy(out.At(x, y), s.At(y, s.height - 1 - x), 3);
    }
  }
  return out;
}

Image Mirror(const Image& s) {
  Image out = MakeImage(s.width, s.height);
  for (int32_t y = 0; y < s.height; ++y) {
    for (int32_t x = 0; x < s.width; ++x) std::memcpy(out.At(x, y), s.At(s.width - 1 - x, y), 3);
  }
  return out;
}

// The order of the steps matters: mirroring after the turns would make orientation 5 come out as
// 7. The orientation indexes the table directly, so it must lie in 0 to 8; entry 0 changes
// nothing.
Image Oriented(const Image& stored, int32_t orientation) {
  // EXIF: 2 mirror, 3 half turn, 4 mirror + half turn, 5 mirror + quarter turn anticlockwise,
  // 6 quarter turn clockwise, 7 mirror + quarter turn clockwise, 8 quarter turn anticlockwise.
  static constexpr struct {
    bool mirror;
    int32_t quarters;  // clockwise, after the mirror
  } kSteps[9] = {{false, 0}, {false, 0}, {true, 0}, {false, 2}, {true, 2},
                 {true, 3},  {false, 1}, {true, 1}, {false, 3}};
  Image out = kSteps[orientation].mirror ? Mirror(stored) : stored;
  for (int32_t q = 0; q < kSteps[orientation].quarters; ++q) out = TurnClockwise(out);
  return out;
}

TEST(JpegInput, ExifOrientationTurnsThePictureUpright) {
  const Image ramp = testing::Ramp(24, 16);
  Image stored;
  std::string error;
  // The reference is this decode and not the ramp: the encoder's loss would break an exact
  // comparison, while the same pixels encoded the same way lose the same.
  ASSERT_TRUE(DecodeImage(MakeJpeg(ramp, JpegProcess::Baseline), "plain.jpg", stored, error));
  // 0: no EXIF; 9: a value outside the eight, taken as upright.
  for (const int orientation : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    Image image;
    ASSERT_TRUE(
        DecodeImage(MakeJpeg(ramp, JpegProcess::Baseline, static_cast<uint16_t>(orientation)),
                    "o.jpg", image, error))
        << error;
    // The step table has no entry for 9, so values outside 1 to 8 are mapped to 1 before the
    // lookup.
    const Image expected = Oriented(stored, orientation >= 1 && orientation <= 8 ? orientation : 1);
    ASSERT_EQ(image.width, expected.width);
    ASSERT_EQ(image.height, expected.height);
    EXPECT_TRUE(image.rgb == expected.rgb);
  }
}

TEST(JpegInput, TheFirstExifMarkerCountsAndNoOtherApp1IsKept) {
  const Image ramp = testing::Ramp(24, 16);
  Image stored;
  std::string error;
  ASSERT_TRUE(DecodeImage(MakeJpeg(ramp, JpegProcess::Baseline), "plain.jpg", stored, error));
  const std::vector<uint8_t> xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's'};
  const std::vector<uint8_t> turn6 = testing::ExifOrientationData(6, false);
  const std::vector<uint8_t> turn3 = testing::ExifOrientationData(3, true);
  const std::vector<uint8_t> upright = testing::ExifOrientationData(1, true);
  // Markers of the largest size, passed by (the memory they would take is tested through the
  // preview, on a file).
  const std::vector<std::vector<uint8_t>> manyXmp(200, std::vector<uint8_t>(65533, 'x'));
  // The EXIF comes last, after 200 x 65533 = 13,106,600 bytes of other markers. 65533 is the most
  // a marker can hold, as its 16-bit length counts its own two bytes.
  std::vector<std::vector<uint8_t>> manyThenExif = manyXmp;
  manyThenExif.push_back(turn6);
  const struct {
    const char* name;
    std::vector<std::vector<uint8_t>> markers;
    int32_t orientation;
  } cases[] = {
      {"XMP before the EXIF", {xmp, turn6}, 6},
      {"a second EXIF", {turn6, turn3}, 6},
      {"an upright first EXIF", {upright, turn6}, 1},
      {"a short APP1", {{'E', 'x'}, turn3}, 3},
      {"an empty APP1", {{}, turn3}, 3},
      {"13 MB of APP1 markers before the EXIF", manyThenExif, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    ASSERT_TRUE(DecodeImage(testing::WithApp1(MakeJpeg(ramp, JpegProcess::Baseline), c.markers),
                            "m.jpg", image, error))
        << error;
    const Image expected = Oriented(stored, c.orientation);
    ASSERT_EQ(image.width, expected.width);
    EXPECT_TRUE(image.rgb == expected.rgb);
  }
}

TEST(JpegInput, EveryProcessReadsCloseToItsPicture) {
  // 33 x 17 is one pixel past a multiple of 8 and of 16 both ways, so the last column and row fall
  // in blocks that are mostly padding.
  const Image ramp = testing::Ramp(33, 17);
  // Each encoding must come within its own tolerance; 4:2:0 gets 40 instead of 12, as it stores
  // colour at half the resolution in both directions. The SOF1 case reuses baseline data, which is
  // valid as extended sequential too.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int worst;  // largest channel difference the encoding's loss allows
  } cases[] = {
      {"baseline", MakeJpeg(ramp, JpegProcess::Baseline), 12},
      {"extended sequential (SOF1)",
       testing::WithFrameMarker(MakeJpeg(ramp, JpegProcess::Baseline), 0xc1), 12},
      {"progressive", MakeJpeg(ramp, JpegProcess::Progressive), 12},
      {"arithmetic", MakeJpeg(ramp, JpegProcess::Arithmetic), 12},
      {"arithmetic progressive", MakeJpeg(ramp, JpegProcess::ArithmeticProgressive), 12},
      {"restart intervals", MakeJpeg(ramp, JpegProcess::Restart), 12},
      {"optimised Huffman tables", MakeJpeg(ramp, JpegProcess::Optimised), 12},
      {"4:2:0", MakeJpeg(ramp, JpegProcess::Subsampled420), 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    std::string error;
    ASSERT_TRUE(DecodeImage(c.bytes, "p.jpg", image, error)) << error;
    ASSERT_EQ(image.rgb.size(), ramp.rgb.size());
    int worst = 0;
    for (size_t i = 0; i < ramp.rgb.size(); ++i) {
      worst = std::max(worst, std::abs(image.rgb[i] - ramp.rgb[i]));
    }
    EXPECT_LE(worst, c.worst);
  }
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes) {
  bytes.resize(bytes.size() / 2);
  return bytes;
}

TEST(JpegInput, DamagedFilesAreRefused) {
  const Image ramp = testing::Ramp(64, 48);
  std::vector<uint8_t> corruptScan = MakeJpeg(ramp, JpegProcess::Baseline);
  // Stuffed 0xFF bytes: sixteen 1 bits are no code of the Huffman tables. (Damage that keeps the
  // entropy decoder in step cannot be seen: JPEG has no checksum.)
  const size_t sos = FindMarker(corruptScan, 0xda);
  // Forty bytes on is past the scan header, which takes at most 16 with its marker, so the writes
  // hit entropy-coded data. Each ff 00 pair reads as one ff byte, and the sixteen pairs make 128
  // one bits in a row.
  for (size_t i = sos + 40; i < sos + 72; i += 2) {
    corruptScan[i] = 0xff;
    corruptScan[i + 1] = 0x00;
  }
  std::vector<uint8_t> badRestart = MakeJpeg(ramp, JpegProcess::Restart);
  // Restart markers count from 0xd0 to 0xd7 and start over. The second one, 0xd1, becomes 0xd5
  // below, which breaks the sequence while the data around it stay whole.
  const size_t rst = FindMarker(badRestart, 0xd1);
  ASSERT_NE(rst, 0u);
  badRestart[rst + 1] = 0xd5;
  std::vector<uint8_t> huge = MakeJpeg(ramp, JpegProcess::Baseline);
  testing::DeclareJpegSize(huge, 11000, 11000);
  std::vector<uint8_t> tall = MakeJpeg(ramp, JpegProcess::Progressive);
  testing::DeclareJpegSize(tall, 64, 3000);
  std::vector<uint8_t> noEnd = MakeJpeg(ramp, JpegProcess::Baseline);
  noEnd.resize(noEnd.size() - 2);  // EOI gone, every scan line there
  ExpectRefused({
      {"truncated baseline", Truncated(MakeJpeg(ramp, JpegProcess::Baseline)), "corrupt JPEG"},
      {"truncated progressive", Truncated(MakeJpeg(ramp, JpegProcess::Progressive)),
       "corrupt JPEG"},
      {"truncated arithmetic", Truncated(MakeJpeg(ramp, JpegProcess::Arithmetic)), "corrupt JPEG"},
      {"truncated arithmetic progressive",
       Truncated(MakeJpeg(ramp, JpegProcess::ArithmeticProgressive)), "corrupt JPEG"},
      {"corrupt scan data", corruptScan, "corrupt JPEG"},
      {"a wrong restart marker", badRestart, "corrupt JPEG"},
      {"no end of image", noEnd, "corrupt JPEG"},
      {"more rows declared than stored", tall, "corrupt JPEG"},
      {"declared far beyond the limit", huge, "11000 x 11000 pixels is too large"},
      {"lossless (SOF3)", testing::WithFrameMarker(MakeJpeg(ramp, JpegProcess::Baseline), 0xc3),
       "unsupported JPEG (Unsupported JPEG process: SOF type 0xc3)"},
      {"hierarchical (SOF5)", testing::WithFrameMarker(MakeJpeg(ramp, JpegProcess::Baseline), 0xc5),
       "unsupported JPEG"},
      {"12-bit samples", testing::WithFrameMarker(MakeJpeg(ramp, JpegProcess::Baseline), 0xc1, 12),
       "unsupported JPEG (Unsupported JPEG data precision 12)"},
      {"only the start marker", {0xff, 0xd8, 0xff}, "corrupt JPEG"},
  });
}

TEST(PictureInput, DecodingThatWouldExceedTheMemoryLimitIsRefusedFromTheHeader) {
  // Each needs, besides its file and the 64 x 48 picture, a second picture-sized block: the upright
  // copy, the coefficients of every scan, the alpha channel. A limit that leaves 1000 bytes over
  // for it refuses them all.
  const Image ramp = testing::Ramp(64, 48);
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> files = {
      {"a turned JPEG", MakeJpeg(ramp, JpegProcess::Baseline, 6)},
      {"a progressive JPEG", MakeJpeg(ramp, JpegProcess::Progressive)},
      {"a PNG with alpha", MakePng({6, 8, false, false}, 64, 48)},
  };
  for (const auto& [name, bytes] : files) {
    Limits small;
    // Room for the file, one decoded picture of 9216 bytes and 1000 more. Even the smallest extra
    // block does not fit in that: an alpha channel of one byte a pixel takes 3072.
    small.maxMemory = static_cast<int64_t>(bytes.size()) + int64_t{64} * 48 * 3 + 1000;
    ExpectRefused({{name, bytes, "more than the limit"}}, small);
  }
  // The memory limit keeps its default here, so the pixel count, 3072 against 3071, decides alone.
  Limits fewPixels;
  fewPixels.maxPixels = 64 * 48 - 1;
  ExpectRefused({{"one pixel over --max-pixels", MakePng({2, 8, false, false}, 64, 48),
                  "64 x 48 pixels is too large"}},
                fewPixels);
}

// A refusal's two figures differ whenever the sizes do, however close they are.
TEST(Limits, ARefusalTellsTheNeedFromTheLimit) {
  // Rounded units are expected only where they tell the figures apart. 5073165 and 5033165 bytes
  // would both read 4.8 MB, so bytes are printed; 5153165 reads 4.9 MB and can be shown rounded.
  // For kNoSize the need is given as a bound instead of a figure.
  const struct {
    int64_t need;
    int64_t limit;
    const char* needText;
    const char* limitText;
  } cases[] = {
      {5033166, 5033165, "needs 5033166 bytes of", "limit of 5033165 bytes"},
      {5033165 + 40000, 5033165, "needs 5073165 bytes of", "limit of 5033165 bytes"},
      {5033165 + 120000, 5033165, "needs 4.9 MB of", "limit of 4.8 MB"},
      {(100 << 10) + 1, 100 << 10, "needs 102401 bytes", "limit of 102400 bytes"},
      {(int64_t{4} << 30) + 1, int64_t{4} << 30, "needs 4294967297 bytes", "of 4294967296 bytes"},
      {int64_t{5} << 20, int64_t{4} << 20, "needs 5.0 MB of", "limit of 4.0 MB"},
      {kNoSize, int64_t{8} << 30, "needs more than 8 EB", "limit of 8.0 GB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.need) + " over " + std::to_string(c.limit));
    MemoryPlan plan;
    Need(plan, "the test", c.need);
    Limits limits;
    limits.maxMemory = c.limit;
    std::string error;
    ASSERT_FALSE(FitsMemory(plan, limits, error));
    EXPECT_NE(error.find(c.needText), std::string::npos) << error;
    EXPECT_NE(error.find(c.limitText), std::string::npos) << error;
  }
}

// The smallest limit the plan accepts really decodes, whatever the block padding and sampling:
// libjpeg, which has no backing store, must never run out below the plan. One byte less is
// refused from the header.
TEST(PictureInput, TheSmallestAcceptedLimitDecodes) {
  // Sizes where padding weighs heavily: 9 columns are stored as 16, nearly doubling the
  // coefficients of the 60000 rows, and 17 rows become 24, or 32 with 4:2:0.
  const Image narrow = testing::Ramp(9, 60000);
  const Image wide = testing::Ramp(3001, 17);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"narrow progressive", MakeJpeg(narrow, JpegProcess::Progressive)},
      {"narrow progressive 4:2:0", MakeJpeg(narrow, JpegProcess::ProgressiveSubsampled420)},
      {"narrow progressive, turned", MakeJpeg(narrow, JpegProcess::Progressive, 6)},
      {"narrow baseline", MakeJpeg(narrow, JpegProcess::Baseline)},
      {"wide arithmetic progressive", MakeJpeg(wide, JpegProcess::ArithmeticProgressive)},
      {"wide progressive 4:2:0", MakeJpeg(wide, JpegProcess::ProgressiveSubsampled420)},
      {"wide CMYK", MakeJpeg(wide, JpegProcess::Cmyk)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The plan's figure, found by halving: a refusal comes from the header, so it is quick.
    int64_t refused = 0;
    // The two bounds close in on the threshold: refused is a limit that failed and accepted one
    // that worked, apart from their untried starting values. From 256 MB the gap halves 28 times,
    // the first probe being 134217728, until they are one byte apart.
    int64_t accepted = int64_t{256} << 20;
    while (accepted - refused > 1) {
      const int64_t mid = refused + (accepted - refused) / 2;
      Limits limits;
      limits.maxMemory = mid;
      Image image;
      std::string error;
      const bool ok = DecodeImage(c.bytes, "n.jpg", image, error, limits);
      // Only the plan may say no. Any other message, such as one from a decoder that ran out of
      // memory under a limit the plan had accepted, ends the test here.
      ASSERT_TRUE(ok || error.find("more than the limit") != std::string::npos) << error;
      (ok ? accepted : refused) = mid;
    }
    Limits limits;
    limits.maxMemory = accepted;
    Image image;
    std::string error;
    EXPECT_TRUE(DecodeImage(c.bytes, "n.jpg", image, error, limits)) << error;
  }
}

// A file is read as its bytes in memory are: the same picture, or the same refusal.
TEST(PictureInput, AFileReadsAsItsBytesDo) {
  const Image ramp = testing::Ramp(40, 30);
  std::vector<uint8_t> cutPng = MakePng({2, 8, false, false}, 40, 30);
  // IEND takes 12 bytes, so dropping 20 also cuts into the chunk before it.
  cutPng.resize(cutPng.size() - 20);
  std::vector<uint8_t> cutJpeg = MakeJpeg(ramp, JpegProcess::Progressive);
  cutJpeg.resize(cutJpeg.size() / 2);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"an interlaced PNG with tRNS", MakePng({3, 4, true, true}, 40, 30)},
      {"a PNG with alpha", MakePng({6, 16, false, false}, 40, 30)},
      {"a cut PNG", cutPng},
      {"a turned progressive JPEG", MakeJpeg(ramp, JpegProcess::Progressive, 8)},
      {"a JPEG with APP1 markers", testing::WithApp1(MakeJpeg(ramp, JpegProcess::Baseline),
                                                     {std::vector<uint8_t>(70000 / 2, 'x'),
                                                      testing::ExifOrientationData(6, false)})},
      {"a cut JPEG", cutJpeg},
      {"only a PNG signature", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0}},
      {"an empty file", {}},
  };
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/foldfx-inputs-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/in.pic";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(path, c.bytes, error)) << error;
    Image fromMemory;
    std::string memoryError;
    // The path is passed as the name because refusals begin with it; under another name the two
    // error texts would differ on every refused case.
    const bool memoryOk = DecodeImage(c.bytes, path, fromMemory, memoryError);
    Image fromFile;
    std::string fileError;
    EXPECT_EQ(LoadImage(path, fromFile, fileError), memoryOk);
    EXPECT_EQ(fileError, memoryError);
    EXPECT_EQ(fromFile.width, fromMemory.width);
    EXPECT_TRUE(fromFile.rgb == fromMemory.rgb);
  }
  ::unlink(path.c_str());
  ::rmdir(dir);
}

}  // namespace
}  // namespace foldfx::tools
