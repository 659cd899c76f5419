// The frame API against the plug-in's frames: pictures and frame each in a layout of their own
// (row order, padding, channel order), any window size, side, mode and rectangle, elapsed times
// around 0, h and d. Every pixel must be the reference path's on the plug-in's layout; the bytes
// between rows and the sources are never written; nothing is read or written past a picture
// (each buffer ends at its last pixel, fenced). Durations and times out of range must be refused.
//
// Input: width, height (fuzz_choices.h), fold and shade bytes, a rectangle, duration, time, then
// for from, to and the frame a layout byte each (bit 0 bottom-up, bits 1-4 padding), a channel
// order bit, two fill bytes; the rest overwrites the start of the old picture.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foldfx/frame.h"
#include "fuzz_choices.h"
#include "fuzz_support.h"
#include "plugin/frame_reference.h"
#include "render/pixels.h"
#include "support/guarded_buffer.h"

namespace {

using foldfx::test::GuardedBuffer;

struct Layout {
  int32_t bottomUp;
  int32_t stride;
};

Layout ChooseLayout(foldfx::fuzz::ByteReader& in, int32_t width) {
  const uint8_t b = in.U8();
  return {b & 1, 3 * width + ((b >> 1) & 15)};
}

size_t SpanBytes(int32_t width, int32_t height, const Layout& l) {
  return static_cast<size_t>(height - 1) * static_cast<size_t>(l.stride) +
         3 * static_cast<size_t>(width);
}

// Byte k of window pixel (x, y) of a picture in this layout.
size_t At(int32_t x, int32_t y, int32_t k, int32_t height, const Layout& l) {
  const int32_t row = l.bottomUp != 0 ? height - 1 - y : y;
  return static_cast<size_t>(row) * static_cast<size_t>(l.stride) + 3 * static_cast<size_t>(x) +
         static_cast<size_t>(k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  foldfx::fuzz::ByteReader in{data, size, 0};
  const int32_t w = foldfx::fuzz::ChooseSide(in);
  const int32_t h = foldfx::fuzz::ChooseSide(in);
  const uint32_t fold = in.U8();
  const uint32_t shade = in.U8();
  const foldfx::fuzz::Rect rect = foldfx::fuzz::ChooseRect(in, w, h);
  const std::string text = foldfx::fuzz::ParamString(fold, shade, rect);
  const int32_t d = foldfx::fuzz::ChooseDuration(in);
  const int32_t t = foldfx::fuzz::ChooseTime(in, d);
  const Layout fromLayout = ChooseLayout(in, w);
  const Layout toLayout = ChooseLayout(in, w);
  const Layout frameLayout = ChooseLayout(in, w);
  const bool swap = in.Bit();
  const uint8_t fillOld = in.U8();
  const uint8_t fillNew = in.U8();

  // The pictures in the plug-in's layout, for the reference.
  foldfx::test::ReferenceScene ref{};
  const int32_t pluginStride = foldfx::RowStride(w);
  const auto pluginBytes = static_cast<size_t>(foldfx::PictureBytes(w, h));
  ref.oldPicture.resize(pluginBytes);
  ref.newPicture.resize(pluginBytes);
  foldfx::fuzz::FillPicture(ref.oldPicture.data(), pluginBytes, fillOld, fillOld * 977u + 1u);
  foldfx::fuzz::FillPicture(ref.newPicture.data(), pluginBytes, fillNew, fillNew * 131u + 7u);
  foldfx::fuzz::OverwriteFromInput(in, ref.oldPicture.data(), pluginBytes);
  ref.params = foldfx::test::ParamsOf(text.c_str());
  ref.width = w;
  ref.height = h;
  ref.stride = pluginStride;
  ref.duration = d;
  const Layout plugin{1, pluginStride};
  const auto channel = [&](int32_t k) { return swap ? 2 - k : k; };

  GuardedBuffer from(SpanBytes(w, h, fromLayout));
  GuardedBuffer to(SpanBytes(w, h, toLayout));
  GuardedBuffer frame(SpanBytes(w, h, frameLayout));
  from.Fill(0xC3);
  to.Fill(0x3C);
  frame.Fill(0x5A);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t k = 0; k < 3; ++k) {
        const size_t p = At(x, y, channel(k), h, plugin);
        from.data()[At(x, y, k, h, fromLayout)] = ref.oldPicture[p];
        to.data()[At(x, y, k, h, toLayout)] = ref.newPicture[p];
      }
    }
  }
  const std::vector<uint8_t> fromBefore = from.Copy();
  const std::vector<uint8_t> toBefore = to.Copy();
  const std::vector<uint8_t> frameBefore = frame.Copy();

  FoldfxParams params{};
  FUZZ_CHECK(FoldfxParseParams(text.c_str(), &params) == FOLDFX_OK);
  const FoldfxPicture fromPicture{from.data(), w, h, fromLayout.stride, fromLayout.bottomUp};
  const FoldfxPicture toPicture{to.data(), w, h, toLayout.stride, toLayout.bottomUp};
  FoldfxTransition* transition = nullptr;
  const FoldfxStatus created = FoldfxCreate(&params, d, &fromPicture, &toPicture, &transition);
  if (d < 1) {
    FUZZ_CHECK(created == FOLDFX_ERROR_DURATION && transition == nullptr);
    return 0;
  }
  FUZZ_CHECK(created == FOLDFX_OK && transition != nullptr);
  const FoldfxFrame out{frame.data(), w, h, frameLayout.stride, frameLayout.bottomUp};
  const FoldfxStatus composed = FoldfxCompose(transition, t, &out);
  FoldfxDestroy(transition);
  FUZZ_CHECK(from.GuardsIntact() && to.GuardsIntact() && frame.GuardsIntact());
  FUZZ_CHECK(from.Copy() == fromBefore && to.Copy() == toBefore);
  if (t < 0 || t > d) {
    FUZZ_CHECK(composed == FOLDFX_ERROR_TIME);
    FUZZ_CHECK(frame.Copy() == frameBefore);
    return 0;
  }
  FUZZ_CHECK(composed == FOLDFX_OK);

  const std::vector<uint8_t> expected = foldfx::test::ReferenceFrame(ref, t);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      for (int32_t k = 0; k < 3; ++k) {
        if (frame.data()[At(x, y, k, h, frameLayout)] !=
            expected[At(x, y, channel(k), h, plugin)]) {
          std::fprintf(stderr,
                       "params \"%s\", window %d x %d, d %d, t %d: pixel (%d, %d) differs\n",
                       text.c_str(), w, h, d, t, x, y);
          std::abort();
        }
      }
    }
  }
  // The bytes after each row's pixels (all rows but the last in memory) are the caller's.
  for (int32_t row = 0; row + 1 < h; ++row) {
    const size_t base = static_cast<size_t>(row) * static_cast<size_t>(frameLayout.stride);
    for (size_t i = 3 * static_cast<size_t>(w); i < static_cast<size_t>(frameLayout.stride); ++i) {
      FUZZ_CHECK(frame.data()[base + i] == 0x5A);
    }
  }
  return 0;
}
