// Brightness of the half fills and of the flap for each mode and phase.
#include "render/reference/shade.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

#include "frame_fixture.h"

namespace foldfx {
namespace {

using test::MakeParams;
using test::Window;

enum class Part { Far, Near, Flap };

struct ShadeCase {
  ShadeMode mode;
  int32_t d;
  int32_t t;
  Part part;
  uint8_t value;  // what a channel of 255 becomes
};

void PrintTo(const ShadeCase& c, std::ostream* os) {
  const char* parts[] = {"far", "near", "flap"};
  *os << ShadeModeName(c.mode) << " d=" << c.d << " t=" << c.t << ' '
      << parts[static_cast<int>(c.part)];
}

constexpr int32_t kLong = INT_MAX;  // 255 * t leaves 32 bits here: the ramps need 64-bit products
constexpr int32_t kLongHalf = kLong / 2;

const ShadeCase kShadeCases[] = {
    // The falling ramps subtract the quotient: 255 - 255 * 1 / 400 is 255, not 254.
    {ShadeMode::SameSide, 400, 1, Part::Far, 255},
    {ShadeMode::SameSide, 400, 399, Part::Far, 1},
    {ShadeMode::SameSide, 400, 199, Part::Flap, 2},
    {ShadeMode::SameSide, 400, 201, Part::Flap, 255},
    {ShadeMode::SameSide, 400, 199, Part::Near, 255},
    {ShadeMode::AdjacentSide, 400, 199, Part::Near, 253},
    {ShadeMode::AdjacentSide, 400, 201, Part::Far, 254},
    {ShadeMode::AdjacentSide, 400, 199, Part::Far, 255},
    {ShadeMode::AdjacentSide, 400, 201, Part::Near, 255},
    {ShadeMode::AdjacentSide, 400, 199, Part::Flap, 255},
    {ShadeMode::AdjacentSide, 400, 201, Part::Flap, 255},
    {ShadeMode::OppositeSide, 400, 201, Part::Flap, 1},
    {ShadeMode::OppositeSide, 400, 199, Part::Flap, 255},
    {ShadeMode::OppositeSide, 400, 199, Part::Near, 126},
    {ShadeMode::OppositeSide, 400, 201, Part::Near, 128},
    {ShadeMode::OppositeSide, 400, 201, Part::Far, 255},
    // t = 0 and t = d.
    {ShadeMode::SameSide, 400, 0, Part::Far, 255},
    {ShadeMode::OppositeSide, 400, 0, Part::Near, 0},
    {ShadeMode::AdjacentSide, 400, 0, Part::Near, 0},
    {ShadeMode::SameSide, 400, 0, Part::Flap, 255},
    {ShadeMode::SameSide, 400, 400, Part::Far, 0},
    {ShadeMode::AdjacentSide, 400, 400, Part::Far, 0},
    {ShadeMode::OppositeSide, 400, 400, Part::Near, 255},
    {ShadeMode::OppositeSide, 400, 400, Part::Flap, 255},
    // d = 1: h = 0, the one frame t = 1 is an unfold frame and never divides by h.
    {ShadeMode::SameSide, 1, 1, Part::Far, 0},
    {ShadeMode::AdjacentSide, 1, 1, Part::Far, 0},
    {ShadeMode::OppositeSide, 1, 1, Part::Near, 255},
    {ShadeMode::OppositeSide, 1, 1, Part::Flap, 255},
    {ShadeMode::SameSide, 1, 1, Part::Flap, 255},
    // The longest duration: the same forms, computed without overflow.
    {ShadeMode::SameSide, kLong, kLong - 1, Part::Far, 1},
    {ShadeMode::SameSide, kLong, kLongHalf - 1, Part::Flap, 1},
    {ShadeMode::OppositeSide, kLong, kLongHalf + 1, Part::Near, 127},
    {ShadeMode::OppositeSide, kLong, kLong - 1, Part::Flap, 254},
    {ShadeMode::AdjacentSide, kLong, kLongHalf - 1, Part::Near, 254},
    {ShadeMode::AdjacentSide, kLong, kLongHalf + 1, Part::Far, 255},
    {ShadeMode::AdjacentSide, kLong, kLong, Part::Far, 0},
};

class ShadeTest : public ::testing::TestWithParam<ShadeCase> {};

TEST_P(ShadeTest, ChannelOf255) {
  const ShadeCase& c = GetParam();
  const int32_t h = c.d / 2;
  if (c.part == Part::Flap) {
    EXPECT_EQ(FlapShade(c.mode, c.t, h, c.d, 255), c.value);
    return;
  }
  // A 1 x 2 window folded from the top: the near half is row 0, the far half row 1. Both
  // pictures are white; the back buffer starts grey so an unwritten byte shows.
  Window w(1, 2);
  w.oldPicture.Fill(255);
  w.newPicture.Fill(255);
  w.backBuffer.Fill(77);
  const HalfRegions halves = BuildHalfRegions(MakeParams(Side::Top, Side::Top, 0, 0, 1, 2));
  FillHalves(c.mode, c.t, h, c.d, halves, w.MakePictures());
  const int32_t row = c.part == Part::Near ? 0 : 1;
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(w.Pixel(w.backBuffer, 0, row)[k], c.value) << k;
  EXPECT_EQ(w.backBuffer.data()[3], 77);  // padding
  EXPECT_EQ(w.backBuffer.data()[7], 77);
  EXPECT_TRUE(w.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Values, ShadeTest, ::testing::ValuesIn(kShadeCases));

TEST(ShadeTest, RampsScaleEveryValueAlike) {
  // The factor depends only on mode, t, h and d: check it on every value against the forms.
  for (uint32_t v = 0; v < 256; ++v) {
    const auto c = static_cast<int32_t>(v);
    EXPECT_EQ(FlapShade(ShadeMode::SameSide, 77, 200, 400, v), c - c * 77 / 200);
    EXPECT_EQ(FlapShade(ShadeMode::OppositeSide, 333, 200, 400, v), c * 133 / 200);
    EXPECT_EQ(FlapShade(ShadeMode::AdjacentSide, 77, 200, 400, v), c);
    EXPECT_EQ(FlapShade(ShadeMode::AdjacentSide, 333, 200, 400, v), c);
  }
}

TEST(FillHalvesTest, EmptyHalfWritesNothingAndTheOtherIsStillWritten) {
  // Height 1 folded from the top: centreY = top, so the near half is empty.
  Window w(3, 3);
  w.oldPicture.Fill(200);
  w.newPicture.Fill(100);
  w.backBuffer.Fill(7);
  const HalfRegions halves = BuildHalfRegions(MakeParams(Side::Top, Side::Top, 0, 1, 3, 1));
  ASSERT_EQ(halves.nearHalf.y0, halves.nearHalf.y1);
  FillHalves(ShadeMode::AdjacentSide, 10, 20, 40, halves, w.MakePictures());
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      EXPECT_EQ(w.Pixel(w.backBuffer, x, y)[1], y == 1 ? 200 : 7) << x << "," << y;
    }
  }

  // Width 0: neither half is written.
  w.backBuffer.Fill(7);
  const HalfRegions none = BuildHalfRegions(MakeParams(Side::Left, Side::Top, 1, 0, 0, 3));
  FillHalves(ShadeMode::SameSide, 10, 20, 40, none, w.MakePictures());
  for (size_t i = 0; i < w.backBuffer.size(); ++i) EXPECT_EQ(w.backBuffer.data()[i], 7) << i;
  EXPECT_TRUE(w.GuardsIntact());
}

}  // namespace
}  // namespace foldfx
