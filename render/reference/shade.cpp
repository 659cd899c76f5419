#include "render/reference/shade.h"

#include "render/frame_rule.h"

namespace foldfx {

namespace {

// One ramp applied to a channel value c: unchanged, c * num / den (rising from black) or
// c - c * num / den (falling to black). The products are formed in 64 bits so long durations
// cannot overflow; wherever the 32-bit product fits, the result is the same.
enum class RampKind { Plain, Rise, Fall };

struct Ramp {
  RampKind kind;
  int64_t num;
  int64_t den;
};

int32_t ApplyRamp(const Ramp& r, int32_t c) {
  switch (r.kind) {
    case RampKind::Plain: return c;
    case RampKind::Rise: return static_cast<int32_t>(c * r.num / r.den);
    case RampKind::Fall: return static_cast<int32_t>(c - c * r.num / r.den);
  }
  return c;
}

struct HalfRamps {
  Ramp far;
  Ramp near;
};

HalfRamps RampsFor(ShadeMode mode, int32_t t, int32_t h, int32_t d) {
  const bool fold = t < h;
  const Ramp plain{RampKind::Plain, 0, 1};
  switch (mode) {
    case ShadeMode::SameSide: return {{RampKind::Fall, t, d}, plain};
    case ShadeMode::OppositeSide: return {plain, {RampKind::Rise, t, d}};
    case ShadeMode::AdjacentSide:
      if (fold) return {plain, {RampKind::Rise, t, h}};
      return {{RampKind::Fall, t - h, d - h}, plain};
  }
  return {plain, plain};
}

void FillHalf(const HalfRect& half, const Ramp& ramp, const uint8_t* from, int32_t fromStep,
              const Pictures& pics) {
  // Clipped to the window, so reads and writes stay inside the pictures.
  const HalfRect r = ClipToWindow(half, pics.width, pics.height);
  const int32_t pixel = pics.pixelBytes;
  const int32_t fourth = FourthOffset(pics);
  for (int32_t x = r.x0; x < r.x1; ++x) {
    for (int32_t y = r.y0; y < r.y1; ++y) {
      const ptrdiff_t o = WindowOffset(x, y, pics.backStep, pixel);
      const ptrdiff_t i = WindowOffset(x, y, fromStep, pixel);
      for (int32_t k = 0; k < pixel; ++k) {
        pics.backBuffer[o + k] =
            static_cast<uint8_t>(k == fourth ? from[i + k] : ApplyRamp(ramp, from[i + k]));
      }
    }
  }
}

}  // namespace

void FillHalves(ShadeMode mode, int32_t t, int32_t h, int32_t d, const HalfRegions& halves,
                const Pictures& pictures) {
  const HalfRamps ramps = RampsFor(mode, t, h, d);
  FillHalf(halves.farHalf, ramps.far, pictures.oldPicture, pictures.oldStep, pictures);
  FillHalf(halves.nearHalf, ramps.near, pictures.newPicture, pictures.newStep, pictures);
}

uint8_t FlapShade(ShadeMode mode, int32_t t, int32_t h, int32_t d, uint32_t v) {
  const auto value = static_cast<int64_t>(v);
  if (mode == ShadeMode::SameSide && t < h) return static_cast<uint8_t>(value - value * t / h);
  if (mode == ShadeMode::OppositeSide && t >= h) {
    return static_cast<uint8_t>(value * (t - h) / (d - h));
  }
  return static_cast<uint8_t>(value);
}

}  // namespace foldfx
