// The fast path's frames against the reference path's, byte for byte, over the whole back buffer
// (row padding included), for windows of 1 to a few hundred pixels, every side and mode,
// rectangles inside, across and far outside the window, and elapsed times around 0, h and d.
// Several frames share one work block, as they do in a play, and the fast path's block starts as
// noise, as an allocation does. Also checked for both paths: guard bytes around every buffer,
// padding never written, and nothing written outside a rectangle that lies inside the window.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_choices.h"
#include "fuzz_support.h"
#include "hostile/fenced_platform.h"
#include "params/transition.h"
#include "render/compose.h"
#include "render/pixels.h"
#include "support/guarded_buffer.h"

namespace {

using foldfx::test::GuardedBuffer;
namespace test = foldfx::test;

// Every byte of a picture that is padding or lies outside the rectangle keeps its value. Whole
// runs of bytes are compared at once: the per-byte form cost more than the frames.
FUZZ_NO_COVERAGE void CheckUntouchedOutside(const uint8_t* got, const std::vector<uint8_t>& before,
                                            int32_t w, int32_t h, int32_t stride,
                                            const foldfx::fuzz::Rect* rect) {
  for (int32_t row = 0; row < h; ++row) {
    const int32_t y = h - 1 - row;  // memory rows are bottom-up
    const size_t base = static_cast<size_t>(row) * static_cast<size_t>(stride);
    // [keep0, keep1) of the row's bytes may change: the rectangle's pixels on this row.
    int32_t keep0 = 3 * w;
    int32_t keep1 = 3 * w;
    if (rect == nullptr) {
      keep0 = 0;
    } else if (y >= rect->top && y < rect->top + rect->height) {
      keep0 = 3 * rect->left;
      keep1 = 3 * (rect->left + rect->width);
    }
    const auto k0 = static_cast<size_t>(keep0);
    const auto k1 = static_cast<size_t>(keep1);
    FUZZ_CHECK(std::memcmp(got + base, before.data() + base, k0) == 0);
    FUZZ_CHECK(std::memcmp(got + base + k1, before.data() + base + k1,
                           static_cast<size_t>(stride) - k1) == 0);
  }
}

// Says where the paths part, so a report names the case without a debugger.
[[noreturn]] void ReportMismatch(const uint8_t* ref, const uint8_t* fast, size_t bytes,
                                 const std::string& text, int32_t w, int32_t h, int32_t stride,
                                 int32_t d, int32_t t) {
  size_t i = 0;
  while (i < bytes && ref[i] == fast[i]) ++i;
  const auto row = static_cast<int32_t>(i / static_cast<size_t>(stride));
  const auto b = static_cast<int32_t>(i % static_cast<size_t>(stride));
  std::fprintf(stderr,
               "fast and reference frames differ: params \"%s\", window %d x %d, d %d, t %d; "
               "first at pixel (%d, %d) byte %d: reference %u, fast %u\n",
               text.c_str(), w, h, d, t, b / 3, h - 1 - row, b % 3, ref[i], fast[i]);
  foldfx::fuzz::Fail(__FILE__, __LINE__, "fast path frame == reference path frame");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace foldfx;
  fuzz::ByteReader in{data, size, 0};

  const int32_t w = fuzz::ChooseSide(in);
  const int32_t h = fuzz::ChooseSide(in);
  const uint8_t sides = in.U8();
  const fuzz::Rect rect = fuzz::ChooseRect(in, w, h);
  const int32_t d = fuzz::ChooseDuration(in);
  const uint8_t kinds = in.U8();
  const uint32_t seed = in.U32();

  const std::string text = fuzz::ParamString(sides & 3u, (sides >> 2) & 3u, rect);
  TransitionParams params{};
  ParamCursor cursor{};
  ResetParamCursor(cursor);
  ReadTransitionParams(cursor, text.c_str(), params);

  const int32_t stride = RowStride(w);
  const auto bytes = static_cast<size_t>(PictureBytes(w, h));
  GuardedBuffer oldPic(bytes), newPic(bytes), backRef(bytes), backFast(bytes);
  fuzz::FillPicture(oldPic.data(), bytes, kinds, seed);
  fuzz::FillPicture(newPic.data(), bytes, static_cast<uint32_t>(kinds >> 2), seed ^ 0x5bd1e995u);
  // The elapsed times come first, so that whatever input is left can set pixels.
  std::vector<int32_t> times(1 + in.Below(4));
  for (int32_t& t : times) t = fuzz::ChooseTime(in, d);
  fuzz::OverwriteFromInput(in, oldPic.data(), bytes);
  fuzz::OverwriteFromInput(in, newPic.data(), bytes);
  // The back buffer shows the new picture outside the rectangle, as after the loop's first copy;
  // with bit 4 it holds noise instead, which neither path may read.
  if ((kinds & 16u) != 0) {
    fuzz::FillPicture(backRef.data(), bytes, 0, seed + 1);
  } else {
    std::memcpy(backRef.data(), newPic.data(), bytes);
  }
  std::memcpy(backFast.data(), backRef.data(), bytes);
  const std::vector<uint8_t> before = backRef.Copy();
  const std::vector<uint8_t> oldCopy = oldPic.Copy();
  const std::vector<uint8_t> newCopy = newPic.Copy();

  const Scene refScene =
      MakeScene(params, d, BottomUpPictures(oldPic.data(), newPic.data(), backRef.data(), w, h));
  const Scene fastScene =
      MakeScene(params, d, BottomUpPictures(oldPic.data(), newPic.data(), backFast.data(), w, h));
  const int64_t refWork = FrameWorkBytes(RenderPath::Reference, refScene);
  const int64_t fastWork = FrameWorkBytes(RenderPath::Fast, fastScene);
  FUZZ_CHECK(refWork >= 0 && refWork < (int64_t{1} << 31));
  FUZZ_CHECK(fastWork >= 0 && fastWork < (int64_t{1} << 31));
  GuardedBuffer refBlock(static_cast<size_t>(refWork));
  GuardedBuffer fastBlock(static_cast<size_t>(fastWork));
  fuzz::FillPicture(fastBlock.data(), fastBlock.size(), 0, seed * 2654435761u);

  // The guards are poisoned under ASan: a read or write of any of them faults at once.
  for (const int32_t t : times) {
    ComposeFrame(RenderPath::Reference, refScene, refBlock.data(), t);
    ComposeFrame(RenderPath::Fast, fastScene, fastBlock.data(), t);
    if (std::memcmp(backRef.data(), backFast.data(), bytes) != 0) {
      ReportMismatch(backRef.data(), backFast.data(), bytes, text, w, h, stride, d, t);
    }
    CheckUntouchedOutside(backFast.data(), before, w, h, stride, rect.inside ? &rect : nullptr);
    CheckUntouchedOutside(backRef.data(), before, w, h, stride, rect.inside ? &rect : nullptr);
  }

  FUZZ_CHECK(oldPic.GuardsIntact() && newPic.GuardsIntact());
  FUZZ_CHECK(backRef.GuardsIntact() && backFast.GuardsIntact());
  FUZZ_CHECK(refBlock.GuardsIntact() && fastBlock.GuardsIntact());
  // The sources are only read.
  FUZZ_CHECK(std::memcmp(oldPic.data(), oldCopy.data(), bytes) == 0);
  FUZZ_CHECK(std::memcmp(newPic.data(), newCopy.data(), bytes) == 0);
  return 0;
}
