// The parameter string read into sides, rectangle, edges and centres, the side keywords and the
// shade mode of every pair of sides.
#include "params/transition.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/readable_name.h"

namespace foldfx {
namespace {

struct ParamsCase {
  std::string text;
  Side fold;
  Side shade;
  ShadeMode mode;
  int32_t left, top, width, height;
  int32_t right, bottom;
  int32_t centreX, centreY;
};

using S = Side;
using M = ShadeMode;

// Fields that a short string never reaches read as 0 (our choice), and the derived values
// follow from that 0.
const ParamsCase kParamsCases[] = {
    {"top,left,0,0,640,480", S::Top, S::Left, M::AdjacentSide, 0, 0, 640, 480, 640, 480, 320, 240},
    {"bottom,right,100,50,201,121", S::Bottom, S::Right, M::AdjacentSide, 100, 50, 201, 121, 301,
     171, 200, 110},
    {"top,bottom,3,4,5,7", S::Top, S::Bottom, M::OppositeSide, 3, 4, 5, 7, 8, 11, 5, 7},
    // Negative odd sums halve toward zero: -7 / 2 is -3, -9 / 2 is -4.
    {"right,left,-5,-7,3,3", S::Right, S::Left, M::OppositeSide, -5, -7, 3, 3, -2, -4, -3, -5},
    {"left,left,10,20,30,40,50,60", S::Left, S::Left, M::SameSide, 10, 20, 30, 40, 40, 60, 25, 40},
    {"Left,TOP,1,2,3,4", S::Top, S::Top, M::SameSide, 1, 2, 3, 4, 4, 6, 2, 4},
    {"top, bottom,0,0,8,8", S::Top, S::Top, M::SameSide, 0, 0, 8, 8, 8, 8, 4, 4},
    {"right,,1,,3,4", S::Right, S::Top, M::AdjacentSide, 1, 0, 3, 4, 4, 4, 2, 2},
    {"1,2,3,4,5,6", S::Top, S::Top, M::SameSide, 3, 4, 5, 6, 8, 10, 5, 7},
    {"left,top,10,20,30,", S::Left, S::Top, M::AdjacentSide, 10, 20, 30, 0, 40, 20, 25, 20},
    {"left,top,10,20,30", S::Left, S::Top, M::AdjacentSide, 10, 20, 30, 0, 40, 20, 25, 20},
    {"bottom", S::Bottom, S::Top, M::OppositeSide, 0, 0, 0, 0, 0, 0, 0, 0},
    {"", S::Top, S::Top, M::SameSide, 0, 0, 0, 0, 0, 0, 0, 0},
    {"right", S::Right, S::Top, M::AdjacentSide, 0, 0, 0, 0, 0, 0, 0, 0},
    {"left", S::Left, S::Top, M::AdjacentSide, 0, 0, 0, 0, 0, 0, 0, 0},
    {"top", S::Top, S::Top, M::SameSide, 0, 0, 0, 0, 0, 0, 0, 0},
    // Blanks are not skipped in integers either: " 3" is -16 * 10 + 3.
    {"top,bottom, 3,4,5,7", S::Top, S::Bottom, M::OppositeSide, -157, 4, 5, 7, -152, 11, -154, 7},
    // An over-long side word matches nothing; the tokens after it keep their positions.
    {std::string(40, 'x') + ",bottom,1,2,3,4", S::Top, S::Bottom, M::OppositeSide, 1, 2, 3, 4, 4, 6,
     2, 4},
    {"left" + std::string(28, ' ') + ",right,1,2,3,4", S::Top, S::Right, M::AdjacentSide, 1, 2, 3,
     4, 4, 6, 2, 4},
    // The sums wrap at 32 bits; the halving then truncates the wrapped sum.
    {"top,top,2147483647,0,1,1", S::Top, S::Top, M::SameSide, 2147483647, 0, 1, 1, -2147483647 - 1,
     1, 0, 0},
};

void PrintTo(const ParamsCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ReadParamsTest : public ::testing::TestWithParam<ParamsCase> {};

TEST_P(ReadParamsTest, FillsEveryField) {
  const ParamsCase& c = GetParam();
  ParamCursor cursor{};
  ResetParamCursor(cursor);
  TransitionParams p;
  // Stale values: whatever the string does not reach must still come out as 0.
  p.left = p.top = p.width = p.height = 99;
  p.right = p.bottom = p.centreX = p.centreY = 99;
  ReadTransitionParams(cursor, c.text.c_str(), p);
  EXPECT_EQ(p.foldSide, c.fold);
  EXPECT_EQ(p.shadeSide, c.shade);
  EXPECT_EQ(SelectShadeMode(p.foldSide, p.shadeSide), c.mode);
  EXPECT_EQ(p.left, c.left);
  EXPECT_EQ(p.top, c.top);
  EXPECT_EQ(p.width, c.width);
  EXPECT_EQ(p.height, c.height);
  EXPECT_EQ(p.right, c.right);
  EXPECT_EQ(p.bottom, c.bottom);
  EXPECT_EQ(p.centreX, c.centreX);
  EXPECT_EQ(p.centreY, c.centreY);
}

INSTANTIATE_TEST_SUITE_P(Strings, ReadParamsTest, ::testing::ValuesIn(kParamsCases),
                         testing::ReadableName());

TEST(ReadParamsTest, NullStringGivesTopTopAndZeros) {
  ParamCursor cursor{};
  TransitionParams p;
  p.left = p.top = p.width = p.height = 99;
  ReadTransitionParams(cursor, nullptr, p);
  EXPECT_EQ(p.foldSide, Side::Top);
  EXPECT_EQ(p.shadeSide, Side::Top);
  EXPECT_EQ(p.left, 0);
  EXPECT_EQ(p.top, 0);
  EXPECT_EQ(p.width, 0);
  EXPECT_EQ(p.height, 0);
  EXPECT_EQ(p.right, 0);
  EXPECT_EQ(p.centreY, 0);
}

struct WordCase {
  const char* word;
  Side side;
};

// Exact, whole-word, case-sensitive: near misses of a keyword other than "top" must give Top.
const WordCase kWordCases[] = {
    {"top", S::Top},   {"right", S::Right},    {"bottom", S::Bottom}, {"left", S::Left},
    {"", S::Top},      {"Left", S::Top},       {"RIGHT", S::Top},     {" left", S::Top},
    {"left ", S::Top}, {"lef", S::Top},        {"lefts", S::Top},     {"bottomleft", S::Top},
    {"righ", S::Top},  {"bottom\x80", S::Top}, {"1", S::Top},         {"3", S::Top},
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << '"' << c.word << '"'; }

class SideFromWordTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(SideFromWordTest, MatchesExactly) {
  EXPECT_EQ(SideFromWord(GetParam().word), GetParam().side) << '"' << GetParam().word << '"';
}

INSTANTIATE_TEST_SUITE_P(Words, SideFromWordTest, ::testing::ValuesIn(kWordCases),
                         testing::ReadableName());

TEST(ShadeModeTest, EveryPairOfSides) {
  // Rows: fold side, columns: shade side, both in the order Top, Right, Bottom, Left.
  const ShadeMode kTable[4][4] = {
      {M::SameSide, M::AdjacentSide, M::OppositeSide, M::AdjacentSide},
      {M::AdjacentSide, M::SameSide, M::AdjacentSide, M::OppositeSide},
      {M::OppositeSide, M::AdjacentSide, M::SameSide, M::AdjacentSide},
      {M::AdjacentSide, M::OppositeSide, M::AdjacentSide, M::SameSide},
  };
  for (int32_t fold = 0; fold < 4; ++fold) {
    for (int32_t shade = 0; shade < 4; ++shade) {
      EXPECT_EQ(SelectShadeMode(static_cast<Side>(fold), static_cast<Side>(shade)),
                kTable[fold][shade])
          << "fold " << fold << " shade " << shade;
    }
  }
}

}  // namespace
}  // namespace foldfx
