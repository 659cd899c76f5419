// Pictures in any layout: top-down or bottom-up, rows packed or padded, each picture its own. Both
// paths compose every layout to the same window pixels as the plug-in's own layout, write nothing
// between the rows, and read nothing past a picture's last row (its buffer ends right there, a
// guard behind it).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "params/transition.h"
#include "render/compose.h"
#include "render/fast/fast.h"
#include "render/pixels.h"
#include "support/guarded_buffer.h"
#include "support/transition_text.h"

namespace foldfx {
namespace {

using test::GuardedBuffer;

// Rows lie top to bottom in memory, or bottom to top when bottomUp is set. The padding sits
// between rows only; the last row in memory has none.
struct Layout {
  bool bottomUp;
  int32_t padding;  // bytes after each row's 3 * width
};

// A picture of the window in a layout, its buffer exactly (H - 1) * |step| + 3 * W bytes.
struct LaidOut {
  int32_t w, h;
  Layout layout;
  GuardedBuffer bytes;
  LaidOut(int32_t width, int32_t height, Layout l)
      : w(width), h(height), layout(l), bytes(Size(width, height, l)) {}
  // The buffer stops at the last pixel byte of the last row in memory. For 5x3 with padding 5 that
  // is 2 * 20 + 15 = 55 bytes, not 60, so code that takes a whole step for the last row runs into
  // the guard.
  static size_t Size(int32_t width, int32_t height, Layout l) {
    return static_cast<size_t>(height - 1) * static_cast<size_t>(3 * width + l.padding) +
           3 * static_cast<size_t>(width);
  }
  // The signed distance from one window row to the next one down, negative when the rows lie
  // bottom-up.
  int32_t Step() const { return (layout.bottomUp ? -1 : 1) * (3 * w + layout.padding); }
  // The window's top row. Bottom-up it is the last row in memory: for 5x3 with padding 1 it starts
  // at byte 32, and the step of -16 leads to 16 and then 0.
  uint8_t* Row0() {
    const size_t last = static_cast<size_t>(h - 1) * static_cast<size_t>(3 * w + layout.padding);
    return bytes.data() + (layout.bottomUp ? last : 0);
  }
  uint8_t* Pixel(int32_t x, int32_t y) { return Row0() + WindowOffset(x, y, Step()); }
};

// The same picture in the plug-in's layout, window pixel by pixel.
void CopyPixels(const std::vector<uint8_t>& plugin, int32_t w, int32_t h, LaidOut& to) {
  // Only the three bytes of each pixel are copied, so the padding in the target keeps whatever it
  // held before.
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      std::memcpy(to.Pixel(x, y), plugin.data() + PixelOffset(x, y, h, RowStride(w)), 3);
    }
  }
}

std::vector<uint8_t> Noise(size_t bytes, uint32_t seed) {
  GuardedBuffer b(bytes);
  b.FillRandom(seed);
  return b.Copy();
}

// The shade side is counted on from the fold side, wrapping after four; a turn of 0 shades from
// the fold side itself. The checks make sure that the parameters kept the fold and height asked
// for.
TransitionParams ParamsFor(Side fold, int32_t shadeTurn, int32_t left, int32_t top, int32_t width,
                           int32_t height) {
  const auto shade = static_cast<Side>((static_cast<int32_t>(fold) + shadeTurn) % 4);
  const TransitionParams params = test::MakeParams(fold, shade, left, top, width, height);
  EXPECT_EQ(params.foldSide, fold);
  EXPECT_EQ(params.height, height);
  return params;
}

struct LayoutCase {
  const char* name;
  Layout oldLayout, newLayout, backLayout;
};

// The mixed cases give the three pictures different steps, so a path that used one picture's step
// for another would show. At width 5, the first of them has steps of 15, -16 and 28.
const LayoutCase kLayouts[] = {
    {"top-down packed", {false, 0}, {false, 0}, {false, 0}},
    {"bottom-up packed", {true, 0}, {true, 0}, {true, 0}},
    {"top-down padded", {false, 5}, {false, 5}, {false, 5}},
    {"each its own", {false, 0}, {true, 1}, {false, 13}},
    {"each its own, back bottom-up", {true, 7}, {false, 2}, {true, 0}},
};

// Both ends, and both sides of the halfway point at 20. The duration in the test body has to stay
// in keeping with these.
constexpr int32_t kTimes[] = {0, 7, 19, 20, 33, 40};  // d = 40

// Failure messages print the number, from 0 for Reference to 4 for Plain.
enum class Composer { Reference, Best, Avx2, Baseline, Plain };

// The work block must have been sized for the path that the composer belongs to.
void Compose(Composer c, const Scene& scene, void* work, int32_t t) {
  switch (c) {
    case Composer::Reference: ComposeFrame(RenderPath::Reference, scene, work, t); return;
    case Composer::Best: ComposeFrameFastWith(RowSet::Best, scene, work, t); return;
    case Composer::Avx2: ComposeFrameFastWith(RowSet::Avx2, scene, work, t); return;
    case Composer::Baseline: ComposeFrameFastWith(RowSet::Baseline, scene, work, t); return;
    case Composer::Plain: ComposeFrameFastWith(RowSet::Plain, scene, work, t); return;
  }
}

TEST(Layouts, EveryLayoutComposesThePluginLayoutsPixels) {
  struct Size {
    int32_t w, h;
  };
  // Seeds the noise and also picks the shade turn below. Each layout and composer pair uses four
  // seeds, so a rectangle takes 100, a side 400 and a size 1603 with its three pictures. That
  // leaves 1 after division by 3, which moves every side on to another turn at the next size. If
  // the number of layouts times composers became a multiple of 3, each side would keep one turn
  // throughout.
  uint32_t seed = 1;
  for (const Size s : {Size{1, 1}, Size{5, 3}, Size{61, 47}, Size{997, 3}, Size{3, 331}}) {
    const size_t pluginBytes = static_cast<size_t>(PictureBytes(s.w, s.h));
    const std::vector<uint8_t> oldPlugin = Noise(pluginBytes, ++seed);
    const std::vector<uint8_t> newPlugin = Noise(pluginBytes, ++seed);
    const std::vector<uint8_t> backPlugin = Noise(pluginBytes, ++seed);
    for (const Side side : {Side::Top, Side::Right, Side::Bottom, Side::Left}) {
      // Each shade mode turns up on every side over the sizes.
      const auto shadeTurn = static_cast<int32_t>((seed + static_cast<uint32_t>(side)) % 3);
      {
        struct Rect {
          int32_t left, top, width, height;
        };
        // At 1x1 the second rectangle has width 0 and height -1, so the empty case is met too. The
        // third reaches past all four edges.
        for (const Rect r : {Rect{0, 0, s.w, s.h}, Rect{1, 1, s.w - 1, s.h - 2},
                             Rect{-3, -2, s.w + 9, s.h + 5}, Rect{0, 0, INT_MAX, INT_MAX}}) {
          const TransitionParams params =
              ParamsFor(side, shadeTurn, r.left, r.top, r.width, r.height);
          const int32_t d = 40;
          // The plug-in's layout through the reference: what every layout must show.
          std::vector<uint8_t> expected = backPlugin;
          std::vector<uint8_t> oldCopy = oldPlugin;
          std::vector<uint8_t> newCopy = newPlugin;
          const Scene pluginScene = MakeScene(
              params, d,
              BottomUpPictures(oldCopy.data(), newCopy.data(), expected.data(), s.w, s.h));
          GuardedBuffer pluginWork(
              static_cast<size_t>(FrameWorkBytes(RenderPath::Reference, pluginScene)));
          // The back picture is composed in place, so it is copied after each time; frames[i]
          // belongs to kTimes[i].
          std::vector<std::vector<uint8_t>> frames;
          for (const int32_t t : kTimes) {
            ComposeFrame(RenderPath::Reference, pluginScene, pluginWork.data(), t);
            frames.push_back(expected);
          }
          for (const LayoutCase& lc : kLayouts) {
            for (const Composer composer : {Composer::Reference, Composer::Best, Composer::Avx2,
                                            Composer::Baseline, Composer::Plain}) {
              // Fresh pictures for each composer, so that no frame left by the one before can pass
              // for its result.
              LaidOut oldPic(s.w, s.h, lc.oldLayout);
              LaidOut newPic(s.w, s.h, lc.newLayout);
              LaidOut back(s.w, s.h, lc.backLayout);
              // The noise has to come before the pixels are copied in: it stays in the padding,
              // and filling later would wipe out the pictures.
              oldPic.bytes.FillRandom(++seed);
              newPic.bytes.FillRandom(++seed);
              back.bytes.FillRandom(++seed);
              CopyPixels(oldPlugin, s.w, s.h, oldPic);
              CopyPixels(newPlugin, s.w, s.h, newPic);
              CopyPixels(backPlugin, s.w, s.h, back);
              const std::vector<uint8_t> backBefore = back.bytes.Copy();
              const Pictures pics{oldPic.Row0(), newPic.Row0(), back.Row0(),   s.w,
                                  s.h,           oldPic.Step(), newPic.Step(), back.Step()};
              const Scene scene = MakeScene(params, d, pics);
              const RenderPath path =
                  composer == Composer::Reference ? RenderPath::Reference : RenderPath::Fast;
              // Sized for the path in use, filled with noise once and then shared by all the
              // times, as in a play.
              GuardedBuffer work(static_cast<size_t>(FrameWorkBytes(path, scene)));
              work.FillRandom(++seed);
              for (size_t ti = 0; ti < std::size(kTimes); ++ti) {
                const int32_t t = kTimes[ti];
                Compose(composer, scene, work.data(), t);
                for (int32_t y = 0; y < s.h; ++y) {
                  // The expected row is found by the plug-in's stride and the composed one by its
                  // own step; only the pixel bytes are compared.
                  const uint8_t* want = frames[ti].data() + PixelOffset(0, y, s.h, RowStride(s.w));
                  ASSERT_EQ(std::memcmp(back.Pixel(0, y), want, 3 * static_cast<size_t>(s.w)), 0)
                      << lc.name << " composer " << static_cast<int32_t>(composer) << " " << s.w
                      << "x" << s.h << " " << SideName(side) << " turn " << shadeTurn << " rect "
                      << r.left << "," << r.top << "," << r.width << "," << r.height << " t=" << t
                      << " row " << y;
                }
                // The bytes between rows are the caller's.
                const int32_t rowStep = 3 * s.w + lc.backLayout.padding;
                // Here m counts rows in memory, whichever way up the picture is, and stops before
                // the last, which has no padding. For 5x3 with padding 13 it checks bytes 15 to 27
                // and 43 to 55; the last row fills 56 to 70, the end of the buffer.
                for (int32_t m = 0; m + 1 < s.h; ++m) {
                  for (int32_t i = 3 * s.w; i < rowStep; ++i) {
                    const size_t at = static_cast<size_t>(m) * static_cast<size_t>(rowStep) +
                                      static_cast<size_t>(i);
                    ASSERT_EQ(back.bytes.data()[at], backBefore[at]) << lc.name << " padding";
                  }
                }
                // Checked after every time, so a failure stops at the first frame that damaged a
                // guard.
                ASSERT_TRUE(back.bytes.GuardsIntact() && oldPic.bytes.GuardsIntact() &&
                            newPic.bytes.GuardsIntact() && work.GuardsIntact())
                    << lc.name;
              }
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace foldfx
