// The frame API against the plug-in's own frames, its refusals of bad calls, and its frame times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foldfx/frame.h"
#include "plugin/frame_reference.h"
#include "render/pixels.h"
#include "support/frame_cases.h"
#include "support/guarded_buffer.h"

namespace {

using foldfx::test::GuardedBuffer;

struct TransitionDeleter {
  void operator()(FoldfxTransition* f) const { FoldfxDestroy(f); }
};
using Transition = std::unique_ptr<FoldfxTransition, TransitionDeleter>;

// Bytes from the first row in memory to one past the last pixel: a buffer of exactly this size
// ends at the last pixel, so its guard catches any read or write beyond the picture.
size_t SpanBytes(int32_t width, int32_t height, int32_t stride) {
  return static_cast<size_t>(height - 1) * static_cast<size_t>(stride) +
         3 * static_cast<size_t>(width);
}

// Window pixel (x, y), byte c, of a picture stored in a caller's layout with pixelBytes a pixel.
size_t At(int32_t x, int32_t y, int32_t c, int32_t height, int32_t stride, int32_t bottomUp,
          int32_t pixelBytes = 3) {
  const int32_t row = bottomUp != 0 ? height - 1 - y : y;
  return static_cast<size_t>(row) * static_cast<size_t>(stride) +
         static_cast<size_t>(pixelBytes) * static_cast<size_t>(x) + static_cast<size_t>(c);
}

// The offsets of a pixel's colour channels and of its fourth byte, if it has one.
struct PixelBytes {
  int32_t size;    // 3 or 4
  int32_t colour;  // offset of the first colour channel
  int32_t fourth;  // offset of the fourth byte, -1 for none
};

PixelBytes PixelBytesOf(int32_t format) {
  switch (format) {
    case FOLDFX_FORMAT_RGBA: return {4, 0, 3};
    case FOLDFX_FORMAT_ARGB: return {4, 1, 0};
    default: return {3, 0, -1};
  }
}

// ---- Frames through the API equal the plug-in's.

struct Layout {
  int32_t bottomUp;  // 0 or 1
  int32_t padding;   // bytes after 3 * width in each row
};

struct LayoutCase {
  const char* name;
  bool swapChannels;  // the pictures given in the other channel order (RGB for the plug-in's BGR)
  Layout from;
  Layout to;
  Layout frame;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

const LayoutCase kLayoutCases[] = {
    // The plug-in's own layout: bottom-up rows padded to a multiple of 4 (13 pixels: 1 byte).
    {"PluginLayout", false, {1, 1}, {1, 1}, {1, 1}},
    {"TopDownPacked", false, {0, 0}, {0, 0}, {0, 0}},
    {"TopDownOtherChannelOrder", true, {0, 0}, {0, 0}, {0, 0}},
    {"BottomUpOtherChannelOrder", true, {1, 1}, {1, 1}, {1, 1}},
    {"PaddedStrides", false, {0, 17}, {0, 64}, {0, 5}},
    // Every picture in its own row order: the frame's order never follows a source's.
    {"MixedRowOrders", false, {1, 0}, {0, 3}, {1, 9}},
    {"MixedRowOrdersOtherChannelOrder", true, {0, 7}, {1, 0}, {0, 2}},
};

// Every side and shade mode; the rectangles run off the window on some side, so the clipping of
// the flap and of the fill outside the rectangle both matter.
const char* const kParamStrings[] = {
    "top,top,2,1,9,7",       "right,left,-3,2,12,6", "bottom,right,4,-2,11,9",
    "left,top,1,3,20,9",     "top,bottom,0,0,13,9",  "right,right,5,4,3,2",
    "bottom,left,-6,-5,9,8", "left,left,7,1,6,30",   "right,bottom,-1,-2,200,100",
};

struct Window {
  int32_t width;
  int32_t height;
};
// Widths whose plug-in rows carry padding; the wider one runs the vector row bodies, not only
// their tails.
constexpr Window kWindows[] = {{13, 9}, {71, 23}};
constexpr int32_t kDuration = 41;

// The fourth byte of 4-byte pictures: 255 everywhere (the frame's must be too), or random.
enum class Fourth { Opaque, Random };

// The frames of a layout case in one pixel format equal the plug-in's in their colour channels.
void CheckLayoutCase(const LayoutCase& c, int32_t format, Fourth fourth) {
  const PixelBytes px = PixelBytesOf(format);
  for (const Window& window : kWindows) {
    const int32_t width = window.width;
    const int32_t height = window.height;
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const int32_t pluginStride = foldfx::RowStride(width);
    const auto pluginBytes = static_cast<size_t>(foldfx::PictureBytes(width, height));
    const int32_t fromStride = px.size * width + c.from.padding;
    const int32_t toStride = px.size * width + c.to.padding;
    const int32_t frameStride = px.size * width + c.frame.padding;
    // The channel of the plug-in's layout that byte c of a caller's pixel holds.
    const auto channel = [&](int32_t k) { return c.swapChannels ? 2 - k : k; };

    for (size_t s = 0; s < std::size(kParamStrings); ++s) {
      SCOPED_TRACE(kParamStrings[s]);
      foldfx::test::ReferenceScene ref{};
      std::mt19937 rng(static_cast<uint32_t>(s));
      for (std::vector<uint8_t>* p : {&ref.oldPicture, &ref.newPicture}) {
        p->resize(pluginBytes);
        for (uint8_t& b : *p) b = static_cast<uint8_t>(rng() >> 24);
      }
      ref.params = foldfx::test::ParamsOf(kParamStrings[s]);
      ref.width = width;
      ref.height = height;
      ref.stride = pluginStride;
      ref.duration = kDuration;

      // The same pictures in the case's layouts, padding filled with a marker.
      const size_t pad = static_cast<size_t>(px.size - 3) * static_cast<size_t>(width);
      GuardedBuffer from(SpanBytes(width, height, fromStride) + pad);
      GuardedBuffer to(SpanBytes(width, height, toStride) + pad);
      from.Fill(0x3C);
      to.Fill(0x3C);
      const auto put = [&](GuardedBuffer& buffer, int32_t x, int32_t y, int32_t k, int32_t stride,
                           int32_t bottomUp, uint8_t value) {
        buffer.data()[At(x, y, k, height, stride, bottomUp, px.size)] = value;
      };
      for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
          for (int32_t k = 0; k < 3; ++k) {
            const size_t plugin = At(x, y, channel(k), height, pluginStride, 1);
            put(from, x, y, px.colour + k, fromStride, c.from.bottomUp, ref.oldPicture[plugin]);
            put(to, x, y, px.colour + k, toStride, c.to.bottomUp, ref.newPicture[plugin]);
          }
          if (px.fourth < 0) continue;
          const bool opaque = fourth == Fourth::Opaque;
          put(from, x, y, px.fourth, fromStride, c.from.bottomUp,
              opaque ? 255 : static_cast<uint8_t>(rng() >> 24));
          put(to, x, y, px.fourth, toStride, c.to.bottomUp,
              opaque ? 255 : static_cast<uint8_t>(rng() >> 24));
        }
      }
      const std::vector<uint8_t> fromBefore = from.Copy();
      const std::vector<uint8_t> toBefore = to.Copy();

      FoldfxParams params{};
      ASSERT_EQ(FoldfxParseParams(kParamStrings[s], &params), FOLDFX_OK);
      const FoldfxPicture fromPicture{from.data(), width, height, fromStride, c.from.bottomUp};
      const FoldfxPicture toPicture{to.data(), width, height, toStride, c.to.bottomUp};
      FoldfxTransition* raw = nullptr;
      ASSERT_EQ(FoldfxCreateFormat(&params, kDuration, format, &fromPicture, &toPicture, &raw),
                FOLDFX_OK);
      const Transition fold(raw);

      GuardedBuffer frame(SpanBytes(width, height, frameStride) + pad);
      const FoldfxFrame out{frame.data(), width, height, frameStride, c.frame.bottomUp};
      // Out of order, so a frame that leans on the one before it shows; d / 2 is composed too,
      // though the plug-in never shows it.
      for (const int32_t t : {kDuration, 0, 7, 19, 20, 21, 33, 1, 40}) {
        SCOPED_TRACE("t = " + std::to_string(t));
        frame.Fill(0x5A);
        ASSERT_EQ(FoldfxCompose(fold.get(), t, &out), FOLDFX_OK);
        const std::vector<uint8_t> expected = foldfx::test::ReferenceFrame(ref, t);
        int32_t wrong = 0;
        for (int32_t y = 0; y < height; ++y) {
          for (int32_t x = 0; x < width; ++x) {
            const auto got = [&](int32_t k) {
              return frame.data()[At(x, y, k, height, frameStride, c.frame.bottomUp, px.size)];
            };
            for (int32_t k = 0; k < 3; ++k) {
              if (got(px.colour + k) != expected[At(x, y, channel(k), height, pluginStride, 1)]) {
                ++wrong;
              }
            }
            if (px.fourth >= 0 && fourth == Fourth::Opaque && got(px.fourth) != 255) ++wrong;
          }
        }
        // The padding after each row but the last in memory is the caller's: never written.
        for (int32_t row = 0; row + 1 < height; ++row) {
          for (int32_t i = px.size * width; i < frameStride; ++i) {
            if (frame.data()[static_cast<size_t>(row * frameStride + i)] != 0x5A) ++wrong;
          }
        }
        EXPECT_EQ(wrong, 0) << "bytes differing from the plug-in's frame or padding written";
        EXPECT_TRUE(frame.GuardsIntact());
      }
      EXPECT_EQ(from.Copy(), fromBefore);
      EXPECT_EQ(to.Copy(), toBefore);
      EXPECT_TRUE(from.GuardsIntact());
      EXPECT_TRUE(to.GuardsIntact());
    }
  }
}

class FrameLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FrameLayoutTest, FramesEqualThePluginsAtEveryDrawnTime) {
  CheckLayoutCase(GetParam(), FOLDFX_FORMAT_RGB, Fourth::Opaque);
}

// 4-byte pixels: the colours are the 3-byte frame's whatever the fourth bytes hold; opaque
// pictures give an opaque frame.
TEST_P(FrameLayoutTest, FourBytePixelsKeepTheColoursOfEveryFrame) {
  for (const int32_t format : {FOLDFX_FORMAT_RGBA, FOLDFX_FORMAT_ARGB}) {
    SCOPED_TRACE("format " + std::to_string(format));
    for (const Fourth fourth : {Fourth::Opaque, Fourth::Random}) {
      SCOPED_TRACE(fourth == Fourth::Opaque ? "opaque" : "random fourth bytes");
      CheckLayoutCase(GetParam(), format, fourth);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FrameLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- The fourth byte: the colours' geometry and averaging, never shaded.

struct FourthCase {
  const char* name;
  const char* fold;  // the fold side; every shade side is tried
  const char* rectangle;
  int32_t width;
  int32_t height;
  int32_t t;                  // of d = 1000
  std::vector<uint8_t> from;  // fourth bytes, rows top down
  std::vector<uint8_t> to;
  std::vector<uint8_t> expected;
};

// Worked by hand from the geometry: a rectangle 4 lines deep, hinge after line 2. At t = 400 the
// edge is at 1 (lines 0 and 1 of the old near half average into line 1, line 0 shows the new
// picture); at 800 it is at 3 (lines 2 and 3 of the new far half average into line 2).
const std::vector<uint8_t> kFromRows = {10, 200, 21, 255, 30, 0, 40, 1};
const std::vector<uint8_t> kToRows = {100, 7, 110, 8, 120, 9, 130, 250};
const std::vector<uint8_t> kFromColumns = {10, 21, 30, 40, 200, 255, 0, 1};
const std::vector<uint8_t> kToColumns = {100, 110, 120, 130, 7, 8, 9, 250};

const FourthCase kFourthCases[] = {
    {"StartShowsFrom", "top", "0,0,2,4", 2, 4, 0, kFromRows, kToRows, kFromRows},
    {"FoldAverages",
     "top",
     "0,0,2,4",
     2,
     4,
     400,
     kFromRows,
     kToRows,
     {100, 7, 15, 227, 30, 0, 40, 1}},
    {"UnfoldAverages",
     "top",
     "0,0,2,4",
     2,
     4,
     800,
     kFromRows,
     kToRows,
     {100, 7, 110, 8, 125, 129, 40, 1}},
    {"EndShowsTo", "top", "0,0,2,4", 2, 4, 1000, kFromRows, kToRows, kToRows},
    {"ColumnsFoldAverages",
     "left",
     "0,0,4,2",
     4,
     2,
     400,
     kFromColumns,
     kToColumns,
     {100, 15, 30, 40, 7, 227, 0, 1}},
    {"ColumnsUnfoldAverages",
     "left",
     "0,0,4,2",
     4,
     2,
     800,
     kFromColumns,
     kToColumns,
     {100, 110, 125, 40, 7, 8, 129, 1}},
    // Rows 2 and 3 lie outside the rectangle: they show the new picture.
    {"OutsideShowsTo",
     "top",
     "0,0,2,2",
     2,
     4,
     400,
     kFromRows,
     kToRows,
     {10, 200, 21, 255, 120, 9, 130, 250}},
};

void PrintTo(const FourthCase& c, std::ostream* os) { *os << c.name; }

class FourthByteTest : public ::testing::TestWithParam<FourthCase> {};

TEST_P(FourthByteTest, FollowsTheGeometryUnshadedForEveryShadeSide) {
  const FourthCase& c = GetParam();
  const size_t pixels = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
  for (const int32_t format : {FOLDFX_FORMAT_RGBA, FOLDFX_FORMAT_ARGB}) {
    const PixelBytes px = PixelBytesOf(format);
    for (int32_t shade = FOLDFX_TOP; shade <= FOLDFX_LEFT; ++shade) {
      const std::string text =
          std::string(c.fold) + "," + FoldfxSideName(shade) + "," + c.rectangle;
      SCOPED_TRACE(text + ", format " + std::to_string(format));
      // Bright colours, so a shaded fourth byte would show as one darkened with them.
      std::vector<uint8_t> from(4 * pixels, 250);
      std::vector<uint8_t> to(4 * pixels, 240);
      for (size_t i = 0; i < pixels; ++i) {
        from[4 * i + static_cast<size_t>(px.fourth)] = c.from[i];
        to[4 * i + static_cast<size_t>(px.fourth)] = c.to[i];
      }
      FoldfxParams params{};
      FoldfxParseParams(text.c_str(), &params);
      const FoldfxPicture a{from.data(), c.width, c.height, 4 * c.width, 0};
      const FoldfxPicture b{to.data(), c.width, c.height, 4 * c.width, 0};
      FoldfxTransition* raw = nullptr;
      ASSERT_EQ(FoldfxCreateFormat(&params, 1000, format, &a, &b, &raw), FOLDFX_OK);
      const Transition fold(raw);
      std::vector<uint8_t> frame(4 * pixels, 0x5A);
      const FoldfxFrame out{frame.data(), c.width, c.height, 4 * c.width, 0};
      ASSERT_EQ(FoldfxCompose(fold.get(), c.t, &out), FOLDFX_OK);
      std::vector<uint8_t> got(pixels);
      for (size_t i = 0; i < pixels; ++i) got[i] = frame[4 * i + static_cast<size_t>(px.fourth)];
      EXPECT_EQ(got, c.expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, FourthByteTest, ::testing::ValuesIn(kFourthCases),
                         [](const auto& param) { return std::string(param.param.name); });

// 4-byte calls are refused by the 4-byte rules and write nothing.
TEST(FourBytePixelsTest, RefusesBadFormatsStridesAndFrames) {
  constexpr int32_t w = 3;
  constexpr int32_t h = 2;
  constexpr ptrdiff_t picture = ptrdiff_t{4} * w * h;  // bytes of one packed picture
  std::vector<uint8_t> bytes(3 * static_cast<size_t>(picture), 9);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
  FoldfxParams params{};
  FoldfxParseParams("right,top,0,0,3,2", &params);
  const FoldfxPicture from{bytes.data(), w, h, 4 * w, 0};
  const FoldfxPicture to{bytes.data() + picture, w, h, 4 * w, 1};
  struct CreateCase {
    const char* name;
    int32_t format;
    int32_t stride;
    int32_t duration;
    FoldfxStatus status;
  };
  const CreateCase creates[] = {
      {"Valid", FOLDFX_FORMAT_ARGB, 4 * w, 10, FOLDFX_OK},
      {"FormatAbove", 3, 4 * w, 10, FOLDFX_ERROR_BAD_PARAMS},
      {"FormatNegative", -1, 4 * w, 10, FOLDFX_ERROR_BAD_PARAMS},
      // Enough for 3 bytes a pixel, short for 4.
      {"StrideShort", FOLDFX_FORMAT_RGBA, 4 * w - 1, 10, FOLDFX_ERROR_STRIDE},
      {"DurationZero", FOLDFX_FORMAT_RGBA, 4 * w, 0, FOLDFX_ERROR_DURATION},
  };
  for (const CreateCase& c : creates) {
    SCOPED_TRACE(c.name);
    FoldfxPicture a = from;
    a.stride = c.stride;
    FoldfxTransition* out = reinterpret_cast<FoldfxTransition*>(&a);
    EXPECT_EQ(FoldfxCreateFormat(&params, c.duration, c.format, &a, &to, &out), c.status);
    if (c.status != FOLDFX_OK) {
      EXPECT_EQ(out, nullptr);
    }
    FoldfxDestroy(out);
  }
  EXPECT_EQ(FoldfxCreateFormat(&params, 10, FOLDFX_FORMAT_RGBA, &from, &to, nullptr),
            FOLDFX_ERROR_NULL);
  EXPECT_EQ(FoldfxBytesPerPixel(FOLDFX_FORMAT_RGB), 3);
  EXPECT_EQ(FoldfxBytesPerPixel(FOLDFX_FORMAT_RGBA), 4);
  EXPECT_EQ(FoldfxBytesPerPixel(7), 0);

  FoldfxTransition* raw = nullptr;
  ASSERT_EQ(FoldfxCreateFormat(&params, 10, FOLDFX_FORMAT_RGBA, &from, &to, &raw), FOLDFX_OK);
  const Transition fold(raw);
  struct ComposeCase {
    const char* name;
    int32_t t;
    FoldfxFrame frame;
    FoldfxStatus status;
  };
  uint8_t* room = bytes.data() + 2 * picture;
  const ComposeCase composes[] = {
      {"Valid", 4, {room, w, h, 4 * w, 1}, FOLDFX_OK},
      {"StrideOfThreeBytes", 4, {room, w, h, 3 * w, 0}, FOLDFX_ERROR_STRIDE},
      {"TimePastDuration", 11, {room, w, h, 4 * w, 0}, FOLDFX_ERROR_TIME},
      {"FrameNarrower", 4, {room, w - 1, h, 4 * w, 0}, FOLDFX_ERROR_MISMATCH},
      // The pictures must stay the caller's to read, as for 3-byte ones.
      {"FrameOnTo", 4, {bytes.data() + picture + 4, w, h, 4 * w, 0}, FOLDFX_ERROR_OVERLAP},
  };
  for (const ComposeCase& c : composes) {
    SCOPED_TRACE(c.name);
    std::fill(room, room + picture, uint8_t{0x77});
    const std::vector<uint8_t> before(bytes.begin(), bytes.end());
    EXPECT_EQ(FoldfxCompose(fold.get(), c.t, &c.frame), c.status);
    if (c.status != FOLDFX_OK) {
      EXPECT_EQ(bytes, before);
    }
  }
  EXPECT_EQ(FoldfxCompose(fold.get(), 4, nullptr), FOLDFX_ERROR_NULL);
}

// ---- Bad calls are refused with their status and change nothing.

constexpr int32_t kW = 5;
constexpr int32_t kH = 4;
constexpr int32_t kStride = 3 * kW;

// A valid call; each case spoils one thing of it.
struct CreateCall {
  FoldfxParams params{FOLDFX_LEFT, FOLDFX_TOP, 0, 0, kW, kH, FOLDFX_ADJACENT_SIDE};
  int32_t duration = 10;
  FoldfxPicture from{};
  FoldfxPicture to{};
  const FoldfxParams* paramsArg = &params;
  const FoldfxPicture* fromArg = &from;
  const FoldfxPicture* toArg = &to;
  bool nullOut = false;
};

struct CreateCase {
  const char* name;
  std::function<void(CreateCall&)> spoil;
  FoldfxStatus status;
};

void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

const CreateCase kCreateCases[] = {
    {"Valid", [](CreateCall&) {}, FOLDFX_OK},
    {"NullOut", [](CreateCall& c) { c.nullOut = true; }, FOLDFX_ERROR_NULL},
    {"NullParams", [](CreateCall& c) { c.paramsArg = nullptr; }, FOLDFX_ERROR_NULL},
    {"NullFrom", [](CreateCall& c) { c.fromArg = nullptr; }, FOLDFX_ERROR_NULL},
    {"NullTo", [](CreateCall& c) { c.toArg = nullptr; }, FOLDFX_ERROR_NULL},
    {"NullFromPixels", [](CreateCall& c) { c.from.pixels = nullptr; }, FOLDFX_ERROR_NULL},
    {"NullToPixels", [](CreateCall& c) { c.to.pixels = nullptr; }, FOLDFX_ERROR_NULL},
    {"FoldSideAbove", [](CreateCall& c) { c.params.fold = 4; }, FOLDFX_ERROR_BAD_PARAMS},
    {"ShadeSideNegative", [](CreateCall& c) { c.params.shade = -1; }, FOLDFX_ERROR_BAD_PARAMS},
    // The mode is worked out again from the sides, so a stale one is no error.
    {"ModeIgnored", [](CreateCall& c) { c.params.mode = 77; }, FOLDFX_OK},
    {"RowOrderNotZeroOrOne", [](CreateCall& c) { c.to.bottomUp = 2; }, FOLDFX_ERROR_BAD_PARAMS},
    {"DurationZero", [](CreateCall& c) { c.duration = 0; }, FOLDFX_ERROR_DURATION},
    {"DurationNegative", [](CreateCall& c) { c.duration = INT32_MIN; }, FOLDFX_ERROR_DURATION},
    {"DurationOne", [](CreateCall& c) { c.duration = 1; }, FOLDFX_OK},
    {"WidthZero", [](CreateCall& c) { c.from.width = c.to.width = 0; }, FOLDFX_ERROR_SIZE},
    {"HeightNegative", [](CreateCall& c) { c.from.height = c.to.height = -4; }, FOLDFX_ERROR_SIZE},
    {"WiderThanAnyWindow",
     [](CreateCall& c) { c.from.width = c.to.width = foldfx::kMaxWindowSide + 1; },
     FOLDFX_ERROR_SIZE},
    // Rows 2^30 bytes apart: the last row starts beyond 2^31.
    {"RowsTooFarApart",
     [](CreateCall& c) {
       c.from.stride = c.to.stride = 1 << 30;
       c.from.height = c.to.height = 3;
     },
     FOLDFX_ERROR_SIZE},
    {"StrideShortByOne", [](CreateCall& c) { c.from.stride = kStride - 1; }, FOLDFX_ERROR_STRIDE},
    {"StrideNegative", [](CreateCall& c) { c.to.stride = -kStride; }, FOLDFX_ERROR_STRIDE},
    {"StrideLongerIsFine", [](CreateCall& c) { c.to.stride = kStride + 1; }, FOLDFX_OK},
    {"WidthsDiffer", [](CreateCall& c) { c.to.width = kW - 1; }, FOLDFX_ERROR_MISMATCH},
    {"HeightsDiffer", [](CreateCall& c) { c.from.height = kH - 1; }, FOLDFX_ERROR_MISMATCH},
    // Reading both pictures from one buffer is allowed: they are only read.
    {"SamePictureTwice", [](CreateCall& c) { c.to.pixels = c.from.pixels; }, FOLDFX_OK},
};

class CreateStatusTest : public ::testing::TestWithParam<CreateCase> {};

TEST_P(CreateStatusTest, ReturnsItsStatusAndNullOnFailure) {
  const CreateCase& c = GetParam();
  std::vector<uint8_t> fromPixels(SpanBytes(kW, kH, kStride + 1), 10);
  std::vector<uint8_t> toPixels(fromPixels.size(), 200);
  CreateCall call;
  call.from = {fromPixels.data(), kW, kH, kStride, 0};
  call.to = {toPixels.data(), kW, kH, kStride, 1};
  c.spoil(call);
  FoldfxTransition* stale = reinterpret_cast<FoldfxTransition*>(&call);
  FoldfxTransition* out = stale;
  const FoldfxStatus status = FoldfxCreate(call.paramsArg, call.duration, call.fromArg, call.toArg,
                                           call.nullOut ? nullptr : &out);
  EXPECT_EQ(status, c.status) << FoldfxStatusMessage(status);
  if (call.nullOut) return;
  if (c.status == FOLDFX_OK) {
    EXPECT_NE(out, nullptr);
    EXPECT_NE(out, stale);
  } else {
    EXPECT_EQ(out, nullptr);
  }
  FoldfxDestroy(out);
}

INSTANTIATE_TEST_SUITE_P(BadCalls, CreateStatusTest, ::testing::ValuesIn(kCreateCases),
                         [](const auto& param) { return std::string(param.param.name); });

// One transition of kW x kH, top-down packed pictures in one buffer: from, then to, then room.
struct ComposeFixture {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(4 * SpanBytes(kW, kH, kStride), 0);
  FoldfxPicture from{bytes.data(), kW, kH, kStride, 0};
  FoldfxPicture to{bytes.data() + SpanBytes(kW, kH, kStride), kW, kH, kStride, 0};
  Transition fold;
  std::vector<uint8_t> framePixels = std::vector<uint8_t>(SpanBytes(kW, kH, 2 * kStride), 0x77);

  ComposeFixture() {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    FoldfxParams params{};
    FoldfxParseParams("bottom,top,1,0,3,4", &params);
    FoldfxTransition* raw = nullptr;
    if (FoldfxCreate(&params, 10, &from, &to, &raw) == FOLDFX_OK) fold.reset(raw);
  }
};

struct ComposeCall {
  FoldfxTransition* transition;
  int32_t t;
  FoldfxFrame frame;
  const FoldfxFrame* frameArg;
};

struct ComposeCase {
  const char* name;
  std::function<void(ComposeCall&, ComposeFixture&)> spoil;
  FoldfxStatus status;
};

void PrintTo(const ComposeCase& c, std::ostream* os) { *os << c.name; }

const ComposeCase kComposeCases[] = {
    {"Valid", [](ComposeCall&, ComposeFixture&) {}, FOLDFX_OK},
    {"TimeZero", [](ComposeCall& c, ComposeFixture&) { c.t = 0; }, FOLDFX_OK},
    {"TimeDuration", [](ComposeCall& c, ComposeFixture&) { c.t = 10; }, FOLDFX_OK},
    {"TimeNegative", [](ComposeCall& c, ComposeFixture&) { c.t = -1; }, FOLDFX_ERROR_TIME},
    {"TimePastDuration", [](ComposeCall& c, ComposeFixture&) { c.t = 11; }, FOLDFX_ERROR_TIME},
    {"NullTransition", [](ComposeCall& c, ComposeFixture&) { c.transition = nullptr; },
     FOLDFX_ERROR_NULL},
    {"NullFrame", [](ComposeCall& c, ComposeFixture&) { c.frameArg = nullptr; }, FOLDFX_ERROR_NULL},
    {"NullFramePixels", [](ComposeCall& c, ComposeFixture&) { c.frame.pixels = nullptr; },
     FOLDFX_ERROR_NULL},
    {"FrameNarrower", [](ComposeCall& c, ComposeFixture&) { c.frame.width = kW - 1; },
     FOLDFX_ERROR_MISMATCH},
    {"FrameTaller", [](ComposeCall& c, ComposeFixture&) { c.frame.height = kH + 1; },
     FOLDFX_ERROR_MISMATCH},
    {"FrameEmpty", [](ComposeCall& c, ComposeFixture&) { c.frame.height = 0; }, FOLDFX_ERROR_SIZE},
    {"FrameStrideShort", [](ComposeCall& c, ComposeFixture&) { c.frame.stride = kStride - 3; },
     FOLDFX_ERROR_STRIDE},
    {"FrameRowOrder", [](ComposeCall& c, ComposeFixture&) { c.frame.bottomUp = -1; },
     FOLDFX_ERROR_BAD_PARAMS},
    {"FrameIsTo",
     [](ComposeCall& c, ComposeFixture& f) {
       c.frame.pixels = f.bytes.data() + SpanBytes(kW, kH, kStride);
     },
     FOLDFX_ERROR_OVERLAP},
    // The frame's first pixel on the last pixel of `from`.
    {"FrameOnLastByteOfFrom",
     [](ComposeCall& c, ComposeFixture& f) {
       c.frame.stride = kStride;
       c.frame.pixels = f.bytes.data() + SpanBytes(kW, kH, kStride) - 3;
     },
     FOLDFX_ERROR_OVERLAP},
    // Right after `to`: touching is not overlapping.
    {"FrameRightAfterTo",
     [](ComposeCall& c, ComposeFixture& f) {
       c.frame.stride = kStride;
       c.frame.pixels = f.bytes.data() + 2 * SpanBytes(kW, kH, kStride);
     },
     FOLDFX_OK},
};

class ComposeStatusTest : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeStatusTest, ReturnsItsStatusAndWritesOnlyOnSuccess) {
  const ComposeCase& c = GetParam();
  ComposeFixture f;
  ASSERT_NE(f.fold, nullptr);
  ComposeCall call{f.fold.get(), 3, {f.framePixels.data(), kW, kH, 2 * kStride, 1}, nullptr};
  call.frameArg = &call.frame;
  c.spoil(call, f);
  const std::vector<uint8_t> bytesBefore = f.bytes;
  const std::vector<uint8_t> frameBefore = f.framePixels;
  const FoldfxStatus status = FoldfxCompose(call.transition, call.t, call.frameArg);
  EXPECT_EQ(status, c.status) << FoldfxStatusMessage(status);
  if (c.status != FOLDFX_OK) {
    EXPECT_EQ(f.bytes, bytesBefore);
    EXPECT_EQ(f.framePixels, frameBefore);
  } else {
    // The sources stay as they were; only the frame's buffer changed.
    EXPECT_EQ(std::memcmp(f.bytes.data(), bytesBefore.data(), 2 * SpanBytes(kW, kH, kStride)), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(BadCalls, ComposeStatusTest, ::testing::ValuesIn(kComposeCases),
                         [](const auto& param) { return std::string(param.param.name); });

// from, to and room for a frame side by side in each row of one buffer: a frame is refused as an
// overlap only when a byte of one of its rows is a byte of a row of from or to.
TEST(FrameApiTest, FramesBetweenThePicturesRowsAreNoOverlap) {
  constexpr int32_t kRow = 3 * kW;
  constexpr int32_t kWide = 3 * kRow;
  constexpr size_t kRowBytes = kRow;
  const size_t end = SpanBytes(kW, kH, kWide) + kRowBytes;  // the third column's last row's end
  std::vector<uint8_t> bytes(end + kH * kRowBytes);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
  const FoldfxPicture from{bytes.data(), kW, kH, kWide, 0};
  const FoldfxPicture to{bytes.data() + kRow, kW, kH, kWide, 1};
  FoldfxParams params{};
  FoldfxParseParams("left,top,0,1,4,3", &params);
  FoldfxTransition* raw = nullptr;
  ASSERT_EQ(FoldfxCreate(&params, 10, &from, &to, &raw), FOLDFX_OK);
  const Transition fold(raw);
  std::vector<uint8_t> expected(SpanBytes(kW, kH, kStride));
  const FoldfxFrame apart{expected.data(), kW, kH, kStride, 0};
  ASSERT_EQ(FoldfxCompose(fold.get(), 3, &apart), FOLDFX_OK);
  const struct {
    const char* name;
    size_t offset;  // of the frame's first row in memory
    int32_t stride;
    int32_t bottomUp;
    FoldfxStatus status;
  } cases[] = {
      {"in the third column", 2 * kRowBytes, kWide, 0, FOLDFX_OK},
      {"bottom-up in the third column", 2 * kRowBytes, kWide, 1, FOLDFX_OK},
      {"packed after the last rows", end, kRow, 0, FOLDFX_OK},
      {"one pixel into to's rows", 2 * kRowBytes - 3, kWide, 0, FOLDFX_ERROR_OVERLAP},
      {"packed over from's second row", 2 * kRowBytes, kRow, 0, FOLDFX_ERROR_OVERLAP},
      {"rows drifting into to's", 2 * kRowBytes, kWide - 3, 0, FOLDFX_ERROR_OVERLAP},
      {"one byte into from's next rows", 2 * kRowBytes + 1, kWide, 0, FOLDFX_ERROR_OVERLAP},
      {"on from itself", 0, kWide, 0, FOLDFX_ERROR_OVERLAP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> copy = bytes;
    const FoldfxFrame frame{bytes.data() + c.offset, kW, kH, c.stride, c.bottomUp};
    ASSERT_EQ(FoldfxCompose(fold.get(), 3, &frame), c.status);
    for (int32_t y = 0; y < kH; ++y) {
      const size_t rowOffset = static_cast<size_t>(y) * kWide;
      for (const size_t picture : {rowOffset, rowOffset + kRow}) {
        EXPECT_EQ(std::memcmp(bytes.data() + picture, copy.data() + picture, kRow), 0);
      }
      if (c.status != FOLDFX_OK) continue;
      const int32_t memoryRow = c.bottomUp != 0 ? kH - 1 - y : y;
      EXPECT_EQ(std::memcmp(frame.pixels + static_cast<ptrdiff_t>(memoryRow) * c.stride,
                            expected.data() + static_cast<size_t>(y) * kStride, kRow),
                0);
    }
    if (c.status != FOLDFX_OK) {
      EXPECT_EQ(bytes, copy);
    }
    bytes = copy;
  }
}

TEST(FrameApiTest, NullArgumentsOfTheOtherCallsAreHarmless) {
  EXPECT_EQ(FoldfxParseParams("top,top,1,2,3,4", nullptr), FOLDFX_ERROR_NULL);
  FoldfxDestroy(nullptr);
  // A null text reads as the empty string: Top, Top and an empty rectangle.
  FoldfxParams p{9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(FoldfxParseParams(nullptr, &p), FOLDFX_OK);
  const FoldfxParams empty{FOLDFX_TOP, FOLDFX_TOP, 0, 0, 0, 0, FOLDFX_SAME_SIDE};
  EXPECT_EQ(std::memcmp(&p, &empty, sizeof p), 0);
}

TEST(FrameApiTest, EveryStatusHasItsOwnMessage) {
  std::vector<std::string> seen;
  for (int32_t s = FOLDFX_OK; s <= FOLDFX_ERROR_OVERLAP; ++s) {
    const std::string message = FoldfxStatusMessage(static_cast<FoldfxStatus>(s));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), message), 0) << message;
    seen.push_back(message);
  }
  EXPECT_NE(FoldfxStatusMessage(static_cast<FoldfxStatus>(15)), nullptr);
}

// ---- Parsing and versions.

TEST(FrameApiTest, ParsesWithThePluginsRulesWithoutItsCursor) {
  constexpr uint32_t kFold = FOLDFX_PARSE_UNKNOWN_FOLD;
  constexpr uint32_t kShade = FOLDFX_PARSE_UNKNOWN_SHADE;
  constexpr uint32_t kDigits = FOLDFX_PARSE_NOT_DIGITS;
  struct Case {
    const char* text;
    FoldfxParams expected;
    uint32_t flags;  // what FoldfxParseParamsFlagged notices
  };
  const Case cases[] = {
      {"left,right,10,20,300,200",
       {FOLDFX_LEFT, FOLDFX_RIGHT, 10, 20, 300, 200, FOLDFX_OPPOSITE_SIDE},
       0},
      // Numbers that are not given are not flagged, nor is a shade word that is not.
      {"bottom,left,-5,3", {FOLDFX_BOTTOM, FOLDFX_LEFT, -5, 3, 0, 0, FOLDFX_ADJACENT_SIDE}, 0},
      {"left", {FOLDFX_LEFT, FOLDFX_TOP, 0, 0, 0, 0, FOLDFX_ADJACENT_SIDE}, 0},
      {"Right,right,1-2,4x,,9",
       {FOLDFX_TOP, FOLDFX_RIGHT, -12, 112, 0, 9, FOLDFX_ADJACENT_SIDE},
       kFold | kDigits},
      // An empty word is given and names no side; so is a word of 31 bytes and more.
      {"", {FOLDFX_TOP, FOLDFX_TOP, 0, 0, 0, 0, FOLDFX_SAME_SIDE}, kFold},
      {"top,,1,2,3,4", {FOLDFX_TOP, FOLDFX_TOP, 1, 2, 3, 4, FOLDFX_SAME_SIDE}, kShade},
      {"top,topppppppppppppppppppppppppppppppppp,1,2,3,4",
       {FOLDFX_TOP, FOLDFX_TOP, 1, 2, 3, 4, FOLDFX_SAME_SIDE},
       kShade},
      {"top,top,1,2,3,4,junk", {FOLDFX_TOP, FOLDFX_TOP, 1, 2, 3, 4, FOLDFX_SAME_SIDE}, 0},
      {"top,top,-,2,3 ,4", {FOLDFX_TOP, FOLDFX_TOP, 0, 2, 14, 4, FOLDFX_SAME_SIDE}, kDigits},
      {"top,top,--1,2,3,4", {FOLDFX_TOP, FOLDFX_TOP, -1, 2, 3, 4, FOLDFX_SAME_SIDE}, kDigits},
      {"top,top,1,2,3,", {FOLDFX_TOP, FOLDFX_TOP, 1, 2, 3, 0, FOLDFX_SAME_SIDE}, kDigits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FoldfxParams p{};
    ASSERT_EQ(FoldfxParseParams(c.text, &p), FOLDFX_OK);
    EXPECT_EQ(std::memcmp(&p, &c.expected, sizeof p), 0)
        << p.fold << ' ' << p.shade << ' ' << p.left << ' ' << p.top << ' ' << p.width << ' '
        << p.height << ' ' << p.mode;
    FoldfxParams flagged{};
    uint32_t flags = 99;
    ASSERT_EQ(FoldfxParseParamsFlagged(c.text, &flagged, &flags), FOLDFX_OK);
    EXPECT_EQ(std::memcmp(&p, &flagged, sizeof p), 0);
    EXPECT_EQ(flags, c.flags);
    // A second parse of the same text reads the same: no state carries over between calls.
    FoldfxParams again{};
    FoldfxParseParams(c.text, &again);
    EXPECT_EQ(std::memcmp(&p, &again, sizeof p), 0);
  }
}

TEST(FrameApiTest, NamesAndSizesAsTheParserAndRendererSeeThem) {
  const std::pair<int32_t, const char*> sides[] = {{FOLDFX_TOP, "top"},
                                                   {FOLDFX_RIGHT, "right"},
                                                   {FOLDFX_BOTTOM, "bottom"},
                                                   {FOLDFX_LEFT, "left"},
                                                   {4, "?"},
                                                   {-1, "?"}};
  for (const auto& [side, name] : sides) EXPECT_STREQ(FoldfxSideName(side), name);
  const std::pair<int32_t, const char*> modes[] = {{FOLDFX_SAME_SIDE, "same side"},
                                                   {FOLDFX_OPPOSITE_SIDE, "opposite side"},
                                                   {FOLDFX_ADJACENT_SIDE, "adjacent side"},
                                                   {3, "?"}};
  for (const auto& [mode, name] : modes) EXPECT_STREQ(FoldfxShadeModeName(mode), name);
  // Every side word reads back as its side.
  for (int32_t side = FOLDFX_TOP; side <= FOLDFX_LEFT; ++side) {
    FoldfxParams p{};
    FoldfxParseParams((std::string(FoldfxSideName(side)) + ",top").c_str(), &p);
    EXPECT_EQ(p.fold, side);
  }
  struct Size {
    int32_t width;
    int32_t height;
    int32_t fits;
  };
  const Size sizes[] = {{1, 1, 1},        {0, 5, 0},        {5, -1, 0},
                        {640, 480, 1},    {1 << 24, 1, 1},  {(1 << 24) + 1, 1, 0},
                        {16384, 8191, 1}, {16384, 16384, 0}};
  for (const Size& z : sizes) {
    EXPECT_EQ(FoldfxSizeFits(z.width, z.height), z.fits) << z.width << " x " << z.height;
    // Create refuses every size that does not fit, before it reads a pixel.
    if (z.fits == 0) {
      const FoldfxPicture pic{reinterpret_cast<const uint8_t*>(&z), z.width, z.height,
                              3 * std::max(z.width, 0), 0};
      const FoldfxParams params{};
      FoldfxTransition* out = nullptr;
      EXPECT_EQ(FoldfxCreate(&params, 10, &pic, &pic, &out), FOLDFX_ERROR_SIZE);
    }
  }
}

// Whether a string draws is judged as the plug-in draws it: against the frame at t = 0, which
// shows the old picture over every pixel of the rectangle inside the window (the far half, and
// the flap over the near half), so with pictures that differ everywhere it differs from the new
// picture exactly when something draws.
TEST(FrameApiTest, ParamsDrawExactlyWhenTheFirstFrameShowsTheOldPicture) {
  constexpr int32_t kSmallW = 8;
  constexpr int32_t kSmallH = 6;
  constexpr size_t kBytes = size_t{3} * kSmallW * kSmallH;
  const std::vector<uint8_t> from(kBytes, 10);
  const std::vector<uint8_t> to(kBytes, 200);
  const FoldfxPicture a{from.data(), kSmallW, kSmallH, 3 * kSmallW, 0};
  const FoldfxPicture b{to.data(), kSmallW, kSmallH, 3 * kSmallW, 0};
  const std::pair<const char*, int32_t> cases[] = {
      {"top,bottom,0,0,8,6", 1},
      {"left,right,-100,-100,102,101", 1},  // one pixel of it inside
      {"top,top,0,0,1,1", 1},
      {"left,left,8,0,10,6", 0},
      {"bottom,left,-20,0,20,6", 0},
      {"right,top,0,0,0,6", 0},
      {"top,top,0,0,8,-1", 0},
      // left + width wraps to a right edge below 0; in 64 bits it would cover the window.
      {"top,bottom,2,0,2147483647,4", 0},
      {"left,bottom,0,3,5,2147483647", 0},
  };
  for (const auto& [text, draws] : cases) {
    SCOPED_TRACE(text);
    FoldfxParams params{};
    FoldfxParseParams(text, &params);
    EXPECT_EQ(FoldfxParamsDraw(&params, kSmallW, kSmallH), draws);
    FoldfxTransition* raw = nullptr;
    ASSERT_EQ(FoldfxCreate(&params, 100, &a, &b, &raw), FOLDFX_OK);
    const Transition fold(raw);
    std::vector<uint8_t> frame(to.size());
    const FoldfxFrame out{frame.data(), kSmallW, kSmallH, 3 * kSmallW, 0};
    ASSERT_EQ(FoldfxCompose(fold.get(), 0, &out), FOLDFX_OK);
    EXPECT_EQ(frame != to, draws == 1);
  }
  FoldfxParams whole{};
  FoldfxParseParams("top,bottom,0,0,8,6", &whole);
  EXPECT_EQ(FoldfxParamsDraw(nullptr, kSmallW, kSmallH), 0);
  EXPECT_EQ(FoldfxParamsDraw(&whole, 0, kSmallH), 0);
  whole.fold = 4;
  EXPECT_EQ(FoldfxParamsDraw(&whole, kSmallW, kSmallH), 0);
}

TEST(FrameApiTest, DefaultStringAndWorkMemoryOfASize) {
  char text[32];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(FoldfxDefaultParams(640, 480, text, sizeof text), 22);
  EXPECT_STREQ(text, "top,bottom,0,0,640,480");
  // Too little room: the length is told and nothing written.
  char small[22];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(FoldfxDefaultParams(640, 480, small, sizeof small), 22);
  EXPECT_EQ(small[0], 'x');
  EXPECT_EQ(FoldfxDefaultParams(640, 480, nullptr, 0), 22);
  EXPECT_EQ(FoldfxDefaultParams(0, 480, text, sizeof text), -1);
  // The default string folds the whole picture.
  FoldfxParams whole{};
  FoldfxParseParams(text, &whole);
  EXPECT_EQ(whole.width, 640);
  EXPECT_EQ(whole.height, 480);

  // The work memory depends on the fold's axis and the size, not on where the rectangle is.
  FoldfxParams rows{};
  FoldfxParseParams("top,bottom,0,0,1920,1080", &rows);
  FoldfxParams columns{};
  FoldfxParseParams("left,right,5,5,10,10", &columns);
  const int64_t rowBytes = FoldfxTransitionBytes(&rows, 1920, 1080);
  const int64_t columnBytes = FoldfxTransitionBytes(&columns, 1920, 1080);
  EXPECT_GT(rowBytes, 0);
  EXPECT_GT(columnBytes, rowBytes);
  columns.left = -3000;
  EXPECT_EQ(FoldfxTransitionBytes(&columns, 1920, 1080), columnBytes);
  // Per line of the fold's axis, not per pixel: far below one picture.
  EXPECT_LT(columnBytes, int64_t{3} * 1920 * 1080 / 4);
  EXPECT_EQ(FoldfxTransitionBytes(nullptr, 1920, 1080), -1);
  EXPECT_EQ(FoldfxTransitionBytes(&rows, 0, 1080), -1);
  rows.shade = 9;
  EXPECT_EQ(FoldfxTransitionBytes(&rows, 1920, 1080), -1);
}

TEST(FrameApiTest, VersionOfTheLibraryIsTheHeadersAndTheProjects) {
  EXPECT_EQ(FoldfxVersion(), FOLDFX_VERSION);
  EXPECT_STREQ(FoldfxVersionString(), FOLDFX_VERSION_STRING);
  EXPECT_STREQ(FoldfxVersionString(), FOLDFX_PROJECT_VERSION);
}

// ---- Frame times.

using TimeQuery = int64_t (*)(int32_t, int32_t, int32_t*, int64_t);

std::vector<int32_t> Times(TimeQuery query, int32_t d, int32_t fps) {
  const int64_t n = query(d, fps, nullptr, 0);
  if (n < 0) return {};
  std::vector<int32_t> times(static_cast<size_t>(n));
  EXPECT_EQ(query(d, fps, times.data(), n), n);
  return times;
}

TEST(FrameTimesTest, TimesFollowTheFrameRule) {
  for (const foldfx::test::RateCase& c : foldfx::test::RateCases()) {
    SCOPED_TRACE("d = " + std::to_string(c.d) + ", fps = " + std::to_string(c.fps));
    EXPECT_EQ(Times(FoldfxFrameTimes, c.d, c.fps), c.drawn);
    EXPECT_EQ(Times(FoldfxConstantRateTimes, c.d, c.fps), c.constantRate);
  }
}

// A player asks at every reading of its clock; what it draws must be the table's.
TEST(FrameTimesTest, FrameNowPlaysTheTablesClocks) {
  for (const foldfx::test::ClockCase& c : foldfx::test::ClockCases()) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> drawn;
    int32_t shown = -1;
    int32_t ends = 0;
    for (size_t i = 0; i < c.elapsed.size() && ends == 0; ++i) {
      const int32_t t = FoldfxFrameNow(c.d, c.elapsed[i], shown, &ends);
      if (t >= 0) drawn.push_back(shown = t);
    }
    EXPECT_EQ(drawn, c.playerDrawn);
    EXPECT_EQ(ends, 1) << "every case's clock reaches the end";
  }
  // Before the start the clock reads as 0; without a duration there is nothing to play.
  int32_t ends = 7;
  EXPECT_EQ(FoldfxFrameNow(10, -3, -1, &ends), 0);
  EXPECT_EQ(ends, 0);
  EXPECT_EQ(FoldfxFrameNow(10, 12, 10, &ends), -1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(FoldfxFrameNow(0, 0, -1, &ends), -1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(FoldfxFrameNow(10, 3, -1, nullptr), 3);
}

TEST(FrameTimesTest, CountsBeyondCapacityAndRefusesBadArguments) {
  int32_t few[2] = {-1, -1};
  EXPECT_EQ(FoldfxFrameTimes(100, 30, few, 2), 4);
  EXPECT_EQ(few[0], 0);
  EXPECT_EQ(few[1], 33);
  EXPECT_EQ(FoldfxConstantRateTimes(100, 20, few, 1), 3);
  EXPECT_EQ(few[0], 0);
  EXPECT_EQ(few[1], 33);
  // At the fastest rate, every millisecond but d / 2.
  EXPECT_EQ(FoldfxFrameTimes(1000000, 1000, nullptr, 0), 1000000);
  struct Bad {
    int32_t d;
    int32_t fps;
    int32_t* times;
    int64_t capacity;
  };
  const Bad bad[] = {{0, 30, nullptr, 0},     {-1, 30, nullptr, 0},  {100, 0, nullptr, 0},
                     {100, 1001, nullptr, 0}, {100, 30, nullptr, 1}, {100, 30, few, -1}};
  for (const Bad& b : bad) {
    EXPECT_EQ(FoldfxFrameTimes(b.d, b.fps, b.times, b.capacity), -1)
        << b.d << ' ' << b.fps << ' ' << b.capacity;
    EXPECT_EQ(FoldfxConstantRateTimes(b.d, b.fps, b.times, b.capacity), -1);
  }
}

}  // namespace
