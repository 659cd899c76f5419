// Whole calls of RunEffect through the scripted platform. The input chooses the parameter string,
// the window size (a few hundred pixels each way at most, or a size no call may draw, reported
// with buffers too small for it), the duration, every clock reading, when ZelkDoEvents asks to
// stop, which service the host lacks and which allocation fails; the pictures are noise from a
// seed it picks, overwritten from their first byte by whatever input is left. Checked after every
// call:
// - the call returned and read no more of the clock than the script holds (its last reading is
//   past the duration, or so far past it that the elapsed time turns negative);
// - the frames presented are exactly those the loop's rules give for the readings, each equal to
//   the reference path's frame for its elapsed time, with ZelkDoEvents right after each present;
// - every block obtained was released with its fences intact, the guard bytes around both
//   pictures are intact, the new picture is unchanged, and the back buffer ends as the last
//   frame, the new picture, or (when the call could not start) as the host passed it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foldfx/foldfx_linux.h"
#include "fuzz_choices.h"
#include "fuzz_support.h"
#include "hostile/fenced_platform.h"
#include "params/tokenizer.h"
#include "params/transition.h"
#include "plugin/effect_loop.h"
#include "render/compose.h"
#include "render/pixels.h"
#include "support/guarded_buffer.h"
#include "support/loop_rule.h"
#include "support/scripted_platform.h"

namespace {

using foldfx::test::GuardedBuffer;
using foldfx::test::ScriptCall;
using foldfx::test::ScriptedPlatform;

struct Size {
  int32_t width;
  int32_t height;
};

// Sizes no call may draw: empty, negative, a side past 2^24, or byte sizes of 2^31 and more.
constexpr Size kUndrawable[] = {
    {0, 0},
    {0, 100},
    {100, 0},
    {-1, 10},
    {10, -1},
    {INT32_MIN, 1},
    {1, INT32_MIN},
    {INT32_MAX, 1},
    {1, INT32_MAX},
    {INT32_MAX, INT32_MAX},
    {(1 << 24) + 1, 1},
    {1, (1 << 24) + 1},
    {46341, 46341},
    {1 << 24, 256},
    {65536, 32768},
    {11586, 11586},  // grid: 11586^2 * 16 bytes is just past 2^31
};

// The clock: a start reading, then readings that step, stall, jump back, jump far ahead or land
// on 0, h and d exactly, relative to the start.
std::vector<uint32_t> ChooseClock(foldfx::fuzz::ByteReader& in, int32_t d, uint32_t maxReadings) {
  std::vector<uint32_t> clock;
  const uint8_t startHow = in.U8();
  // Starts near the top of the 32-bit range test that a wrap of the clock does not disturb t.
  const uint32_t start = (startHow & 1u) != 0 ? 0xFFFFFFFFu - in.U8() : in.U32();
  clock.push_back(start);
  const uint32_t count = in.Below(24) % maxReadings;
  const auto ud = static_cast<uint32_t>(d);
  const uint32_t uh = static_cast<uint32_t>(d / 2);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t last = clock.back();
    const uint8_t how = in.U8();
    uint32_t next;  // set by every case below
    switch (how % 8) {
      case 0:
      case 1: next = last + (how >> 3) % 4; break;  // steps of 0 to 3 ms, stalls included
      case 2: next = last + 1 + in.U16(); break;    // a jump ahead
      case 3: next = last - 1 - (how >> 3); break;  // the clock goes back
      case 4: next = start + uh + ((how >> 3) % 3) - 1; break;  // h - 1, h, h + 1
      case 5: next = start + ud - ((how >> 3) % 2); break;      // d - 1, d
      case 6: next = start + in.U32(); break;                // anywhere, negative elapsed times too
      default: next = start + 0x80000000u + in.U8(); break;  // past 2^31 ms: t < 0
    }
    clock.push_back(next);
  }
  // However the script went, its last reading ends the play: d + 1 is past the duration, or for
  // d = INT32_MAX wraps to a negative t.
  clock.push_back(start + ud + 1u);
  return clock;
}

// The elapsed times the loop draws for these readings (support/loop_rule.h); a stop request
// can only come through ZelkDoEvents.
std::vector<int32_t> ExpectedTimes(const std::vector<uint32_t>& clock, int32_t d, bool doEvents,
                                   int32_t stopAtPresent) {
  std::vector<int32_t> elapsed;
  for (size_t i = 1; i < clock.size(); ++i) {
    elapsed.push_back(static_cast<int32_t>(clock[i] - clock[0]));
  }
  const size_t stopAfter = doEvents && stopAtPresent > 0 ? static_cast<size_t>(stopAtPresent) : 0;
  return foldfx::test::PlayLoop(elapsed, d, stopAfter).drawn;
}

// The frame for t: the new picture everywhere, the rectangle composed by the reference path.
void ReferenceFrame(const foldfx::TransitionParams& params, int32_t d, const uint8_t* oldPicture,
                    const uint8_t* newPicture, int32_t w, int32_t h, std::vector<uint8_t>& frame,
                    std::vector<uint8_t>& work, int32_t t) {
  std::memcpy(frame.data(), newPicture, frame.size());
  const foldfx::Scene scene = foldfx::MakeScene(
      params, d, foldfx::BottomUpPictures(oldPicture, newPicture, frame.data(), w, h));
  const auto bytes =
      static_cast<size_t>(foldfx::FrameWorkBytes(foldfx::RenderPath::Reference, scene));
  if (work.size() < bytes + 16) work.resize(bytes + 16);
  // The reference path wants its grid aligned to 16.
  uint8_t* aligned = work.data() + ((16 - (reinterpret_cast<uintptr_t>(work.data()) & 15u)) & 15u);
  foldfx::ComposeFrame(foldfx::RenderPath::Reference, scene, aligned, t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace foldfx;
  fuzz::ByteReader in{data, size, 0};

  const uint8_t flags = in.U8();
  ScriptedPlatform platform;
  // Bit 0: a size no call may draw. Bits 1, 2: the host lacks a service. Bit 3: null pictures.
  const bool undrawable = (flags & 1u) != 0;
  platform.exportsGetWindowSize = (flags & 2u) == 0;
  platform.exportsDoEvents = (flags & 4u) == 0;
  const bool nullPictures = (flags & 8u) != 0 && (flags & 16u) != 0;
  const bool rawParams = (flags & 32u) != 0;
  const bool nullParams = (flags & 64u) != 0 && (flags & 128u) != 0;
  Size window{};
  if (undrawable) {
    window = kUndrawable[in.Below(sizeof kUndrawable / sizeof kUndrawable[0])];
  } else {
    window.width = fuzz::ChooseSide(in);
    window.height = fuzz::ChooseSide(in);
  }
  platform.windowWidth = window.width;
  platform.windowHeight = window.height;
  platform.failObtain =
      static_cast<int32_t>(in.Below(8));  // the n-th obtain fails; most never come
  platform.stopAtPresent = static_cast<int32_t>(in.Below(6));

  // The parameter string: a well-formed one, or raw bytes ending at the first NUL.
  std::string text;
  const uint8_t sides = in.U8();
  if (rawParams) {
    const uint32_t length = in.Below(48);
    for (uint32_t i = 0; i < length; ++i) text.push_back(static_cast<char>(in.U8()));
    text = std::string(text.c_str());
  } else {
    const int32_t rw = undrawable ? 16 : window.width;
    const int32_t rh = undrawable ? 16 : window.height;
    text = fuzz::ParamString(sides & 3u, (sides >> 2) & 3u, fuzz::ChooseRect(in, rw, rh));
  }
  const int32_t d = fuzz::ChooseDuration(in);
  const uint32_t seed = in.U32();
  // Every reading may draw and check a frame: a large window gets a short script, or the fuzzer
  // drifts toward inputs that cost a hundred times the rest and finds nothing more with them.
  const bool large = !undrawable && int64_t{window.width} * window.height > int64_t{64} * 64;
  platform.clock = ChooseClock(in, d, large ? 6u : 24u);

  // Pictures of the window's size; for a size no call may draw, small ones it must not touch.
  const bool drawable = !undrawable && platform.exportsGetWindowSize && !nullPictures;
  const size_t bytes =
      undrawable ? 64 : static_cast<size_t>(PictureBytes(window.width, window.height));
  GuardedBuffer back(bytes), next(bytes);
  fuzz::FillPicture(back.data(), bytes, 0, seed);
  fuzz::FillPicture(next.data(), bytes, 0, seed ^ 0xA5A5A5A5u);
  fuzz::OverwriteFromInput(in, back.data(), bytes);
  fuzz::OverwriteFromInput(in, next.data(), bytes);
  const std::vector<uint8_t> backBefore = back.Copy();
  const std::vector<uint8_t> nextBefore = next.Copy();

  FoldfxSurface source{back.data(), window.width, window.height,
                       undrawable ? 0 : RowStride(window.width)};
  int32_t windowDc = 0;  // only its address is passed through
  const EffectCall call{&windowDc,
                        &source,
                        nullPictures ? nullptr : back.data(),
                        nullPictures ? nullptr : next.data(),
                        nullParams ? nullptr : text.c_str(),
                        d};
  HostServices services{};
  test::FencedPlatform fenced;
  // Under ASan a read or write of the guards faults at once.
  RunEffect(fenced.Wrap(platform.Ops()), services, call);

  FUZZ_CHECK(!platform.overran);
  FUZZ_CHECK(fenced.Clean());  // every block released, none written past either end
  FUZZ_CHECK(back.GuardsIntact() && next.GuardsIntact());
  FUZZ_CHECK(next.Copy() == nextBefore);
  FUZZ_CHECK(platform.AllReleased());
  size_t obtained = 0;
  size_t released = 0;
  for (const auto& e : platform.log) {
    if (e.call == ScriptCall::Obtain && e.value >= 0) ++obtained;
    if (e.call == ScriptCall::Release) {
      FUZZ_CHECK(e.value >= 0);  // only blocks it obtained, each once
      ++released;
    }
  }
  FUZZ_CHECK(obtained == released);
  FUZZ_CHECK(platform.Count(ScriptCall::Bind) == 1);

  bool refused = false;
  for (const auto& e : platform.log)
    refused = refused || (e.call == ScriptCall::Obtain && e.value < 0);
  const bool started = drawable && !refused;
  std::vector<int32_t> want;
  if (started)
    want = ExpectedTimes(platform.clock, d, platform.exportsDoEvents, platform.stopAtPresent);
  FUZZ_CHECK(platform.presents.size() == want.size());

  // ZelkDoEvents once right after every present, and at no other time.
  size_t presentsSeen = 0;
  for (size_t i = 0; i < platform.log.size(); ++i) {
    const auto& e = platform.log[i];
    if (e.call == ScriptCall::Present) {
      ++presentsSeen;
      if (platform.exportsDoEvents) {
        FUZZ_CHECK(i + 1 < platform.log.size() && platform.log[i + 1].call == ScriptCall::DoEvents);
      }
    }
    if (e.call == ScriptCall::DoEvents)
      FUZZ_CHECK(i > 0 && platform.log[i - 1].call == ScriptCall::Present);
  }
  FUZZ_CHECK(presentsSeen == want.size());

  if (started) {
    ParamCursor cursor{};
    TransitionParams params{};
    ReadTransitionParams(cursor, nullParams ? nullptr : text.c_str(), params);
    std::vector<uint8_t> frame(bytes);
    std::vector<uint8_t> work;
    for (size_t i = 0; i < want.size(); ++i) {
      const auto& shown = platform.presents[i];
      FUZZ_CHECK(shown.elapsed == want[i]);
      FUZZ_CHECK(shown.width == window.width && shown.height == window.height);
      FUZZ_CHECK(shown.destinationDc == &windowDc && shown.sourceDc == &source);
      ReferenceFrame(params, d, backBefore.data(), nextBefore.data(), window.width, window.height,
                     frame, work, want[i]);
      FUZZ_CHECK(shown.frame == frame);
    }
    // The last frame presented stays; with none, the new picture everywhere.
    if (want.empty()) {
      FUZZ_CHECK(back.Copy() == nextBefore);
    } else {
      FUZZ_CHECK(back.Copy() == platform.presents.back().frame);
    }
  } else {
    // A call that could not start leaves the back buffer as the host passed it.
    FUZZ_CHECK(back.Copy() == backBefore);
    FUZZ_CHECK(platform.presents.empty());
  }
  return 0;
}
