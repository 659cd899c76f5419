// Picture layout (stride, bottom-up offsets), the accumulator grid and the window size limits.
#include "render/pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "render/compose.h"
#include "render/reference/reference.h"
#include "support/guarded_buffer.h"

namespace foldfx {
namespace {

// Covers widths with and without padding: 13 pixels take 39 bytes and round up to 40, while 4
// pixels take exactly 12.
TEST(RowStrideTest, RoundsThreeBytesAPixelUpToFour) {
  const int32_t kStrides[][2] = {
      {0, 0},  {1, 4},  {2, 8},   {3, 12},    {4, 12},    {5, 16},           {6, 20},
      {7, 24}, {8, 24}, {13, 40}, {100, 300}, {101, 304}, {1 << 24, 3 << 24}};
  for (const auto& row : kStrides) EXPECT_EQ(RowStride(row[0]), row[1]) << "width " << row[0];
}

TEST(PixelOffsetTest, RowsAreStoredBottomUp) {
  const int32_t h = 9;
  const int32_t stride = RowStride(13);
  EXPECT_EQ(PixelOffset(0, 0, h, stride), (h - 1) * stride);  // top-left: last row in memory
  EXPECT_EQ(PixelOffset(0, h - 1, h, stride), 0);             // bottom row comes first
  // The last pixel starts at 12 * 3 = 36 and ends at byte 38, leaving byte 39 of the 40-byte row
  // as padding.
  EXPECT_EQ(PixelOffset(12, h - 1, h, stride), 36);
  EXPECT_EQ(PixelOffset(12, 0, h, stride), (h - 1) * stride + 36);
  // Row 3 from the top has 9 - 1 - 3 = 5 rows stored before it, and column 5 adds 15 bytes.
  EXPECT_EQ(PixelOffset(5, 3, h, stride), 5 * stride + 15);
  // A width of 1 leaves one padding byte per row.
  EXPECT_EQ(PixelOffset(0, 0, 2, RowStride(1)), 4);
}

// Grid rows run opposite to picture rows and have no padding, so one row down is 6 cells on and
// cell (5, 3) is number 3 * 6 + 5 = 23.
TEST(AccumGridTest, CellsRunTopDown) {
  AccumCell cells[6 * 4] = {};
  AccumGrid grid{cells, 6, 4};
  EXPECT_EQ(&grid.Cell(0, 0), &cells[0]);
  EXPECT_EQ(&grid.Cell(5, 0), &cells[5]);
  EXPECT_EQ(&grid.Cell(0, 1), &cells[6]);
  EXPECT_EQ(&grid.Cell(5, 3), &cells[6 * 4 - 1]);
}

TEST(AccumGridTest, ClearZeroesEveryCellAndNothingElse) {
  constexpr int32_t kW = 5;
  constexpr int32_t kH = 3;
  test::GuardedBuffer block(size_t{kW} * kH * sizeof(AccumCell));
  // A non-zero fill makes a byte that Clear misses show up. The block is exactly the grid's size,
  // so writing past either end changes a guard byte.
  block.Fill(0x5C);
  AccumGrid grid{reinterpret_cast<AccumCell*>(block.data()), kW, kH};
  grid.Clear();
  for (size_t i = 0; i < block.size(); ++i) ASSERT_EQ(block.data()[i], 0) << i;
  EXPECT_TRUE(block.GuardsIntact());
}

TEST(AccumGridTest, ClearOfAnEmptyGridTouchesNothing) {
  AccumCell cell{1, 2, 3, 4};
  // The -3 x 4 case matters because a negative product turned into an unsigned size would become a
  // huge length.
  for (const auto& size : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 4}, std::pair{0, 0}}) {
    AccumGrid grid{&cell, size.first, size.second};
    grid.Clear();
    EXPECT_EQ(cell.count, 4u);
  }
  AccumGrid none{nullptr, 0, 0};
  none.Clear();
}

// One window size with its expected byte counts and verdict. The byte counts are compared only
// when neither side is negative; for the other rows only fits is checked.
struct FitCase {
  int32_t width;
  int32_t height;
  int64_t pictureBytes;
  int64_t gridBytes;
  // Needs more than a grid below 2^31 bytes: a side of 2^24 + 1 fails although its grid takes only
  // 2^28 + 16, and a zero side fails with 0 bytes.
  bool fits;
};

// A grid cell takes 16 bytes against at most 4 of a picture, so the grid reaches 2^31 first.
const FitCase kFitCases[] = {
    {1, 1, 4, 16, true},
    {13, 9, 360, 1872, true},
    {0, 9, 0, 0, false},
    {9, 0, 0, 0, false},
    {-1, 9, 0, -144, false},
    {9, -1, -28, -144, false},
    {1 << 24, 1, 3 << 24, 1LL << 28, true},
    {(1 << 24) + 1, 1, 3 * ((1LL << 24) + 1) + 1, ((1LL << 24) + 1) * 16, false},
    {1, 1 << 24, 1LL << 26, 1LL << 28, true},
    {1, (1 << 24) + 1, 4 * ((1LL << 24) + 1), ((1LL << 24) + 1) * 16, false},
    {8192, 16383, 24576LL * 16383, 16LL * 8192 * 16383, true},  // grid 2^31 - 2^17
    {8192, 16384, 24576LL * 16384, 1LL << 31, false},           // grid exactly 2^31
    // Beyond 64 bits the sizes saturate rather than wrap.
    {2147483647, 2147483647, INT64_MAX, INT64_MAX, false},
    {2147483647, 1, 6442450944LL, 16LL * 2147483647, false},
};

TEST(WindowFitsTest, SidesAndByteSizes) {
  for (const FitCase& c : kFitCases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    if (c.width >= 0 && c.height >= 0) {
      EXPECT_EQ(PictureBytes(c.width, c.height), c.pictureBytes);
      EXPECT_EQ(GridBytes(c.width, c.height), c.gridBytes);
    }
    EXPECT_EQ(WindowFits(c.width, c.height), c.fits);
  }
}

// Ties the two functions together over widths 0 to 63, which cover each remainder modulo 4. The
// stride is widened to 64 bits before the multiplication, and RowStride itself is held to fixed
// values in RowStrideTest.
TEST(WindowFitsTest, PictureBytesAgreeWithTheStride) {
  for (int32_t w = 0; w < 64; ++w) {
    EXPECT_EQ(PictureBytes(w, 7), int64_t{RowStride(w)} * 7) << w;
  }
}

}  // namespace
}  // namespace foldfx
