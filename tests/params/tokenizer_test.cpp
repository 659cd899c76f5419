// The token readers: integer values, cursor movement at commas and at the end of the string, the
// exhausted state, over-long words and a missing string.
#include "params/tokenizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/guarded_buffer.h"
#include "support/readable_name.h"

namespace foldfx {
namespace {

constexpr int32_t kUntouched = 777;  // preset into an integer a read must leave alone

struct IntCase {
  std::string token;
  int32_t value;
};

// One row per token of the value table. Nothing tests for digits: every non-'-' byte adds its
// signed code minus 48, wrapping at 32 bits; any '-' makes the result negative.
const IntCase kIntCases[] = {
    {"42", 42},
    {"-42", -42},
    {"4-2", -42},
    {"42-", -42},
    {"--42", -42},
    {"", 0},
    {"-", 0},
    {" 7", -153},      // blank is 32 - 48 = -16; -16 * 10 + 7
    {"+7", -43},       // '+' is 43 - 48 = -5
    {"7 ", 54},        // 70 - 16
    {"1a", 59},        // 10 + 49
    {"abc", 5451},     // 49 * 100 + 50 * 10 + 51
    {"320.5", 31985},  // '.' is 46 - 48 = -2: 3200 - 2, then * 10 + 5
    {"2147483647", 2147483647},
    {"2147483648", -2147483647 - 1},
    {"-2147483648", -2147483647 - 1},  // negating the wrapped minimum keeps it
    {"4294967296", 0},
    {"4294967338", 42},
    {"\x80", -176},  // bytes from 0x80 count as signed: -128 - 48
    {"\xff"
     "1",
     -489},  // (-1 - 48) * 10 + 1
};

void PrintTo(const IntCase& c, std::ostream* os) { *os << '"' << c.token << '"'; }

class IntTokenTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntTokenTest, LastTokenReadsItsValueAndExhausts) {
  const IntCase& c = GetParam();
  ParamCursor cursor{};
  ResetParamCursor(cursor);
  int32_t value = kUntouched;
  ReadIntToken(cursor, c.token.c_str(), value);
  EXPECT_EQ(value, c.value);
  EXPECT_EQ(cursor.offset, static_cast<int32_t>(c.token.size()));
  EXPECT_EQ(cursor.exhausted, 1);
}

TEST_P(IntTokenTest, TokenBeforeCommaReadsItsValueAndStepsPastTheComma) {
  const IntCase& c = GetParam();
  const std::string text = c.token + ",9";
  ParamCursor cursor{};
  int32_t value = kUntouched;
  ReadIntToken(cursor, text.c_str(), value);
  EXPECT_EQ(value, c.value);
  EXPECT_EQ(cursor.offset, static_cast<int32_t>(c.token.size()) + 1);
  EXPECT_EQ(cursor.exhausted, 0);
  ReadIntToken(cursor, text.c_str(), value);
  EXPECT_EQ(value, 9);
}

INSTANTIATE_TEST_SUITE_P(ValueTable, IntTokenTest, ::testing::ValuesIn(kIntCases),
                         testing::ReadableName());

// A sequence of reads on one string; each step names what the read must give and where the
// cursor must be afterwards.
enum class Read { Int, Word };

struct Step {
  Read read;
  int32_t value;     // Int: expected value (kUntouched when the read must not write)
  const char* word;  // Word: expected word
  int32_t offset;
  int32_t exhausted;
};

struct CursorCase {
  const char* name;
  const char* text;
  std::vector<Step> steps;
};

Step I(int32_t value, int32_t offset, int32_t exhausted) {
  return {Read::Int, value, nullptr, offset, exhausted};
}
Step W(const char* word, int32_t offset, int32_t exhausted) {
  return {Read::Word, 0, word, offset, exhausted};
}

const CursorCase kCursorCases[] = {
    {"EmptyStringInt", "", {I(0, 0, 1), I(kUntouched, 0, 1), W("", 0, 1)}},
    {"EmptyStringWord", "", {W("", 0, 1), W("", 0, 1), I(kUntouched, 0, 1)}},
    {"TwoInts", "12,34", {I(12, 3, 0), I(34, 5, 1), I(kUntouched, 5, 1)}},
    {"TrailingComma", "12,", {I(12, 3, 0), I(0, 3, 1), I(kUntouched, 3, 1)}},
    {"LeadingComma", ",5", {I(0, 1, 0), I(5, 2, 1)}},
    {"EmptyTokensBetweenCommas", ",,", {W("", 1, 0), I(0, 2, 0), W("", 2, 1)}},
    {"WordKeepsCapitalAndBlank", "Left ,x", {W("Left ", 6, 0), W("x", 7, 1)}},
    {"WordCopiesEveryByte", "- 9\x80Z,", {W("- 9\x80Z", 6, 0), W("", 6, 1)}},
    {"ReadersShareTheCursor",
     "top,-3,left,8",
     {W("top", 4, 0), I(-3, 7, 0), W("left", 12, 0), I(8, 13, 1)}},
    // After exhaustion a word read clears the buffer; an integer read leaves its value.
    {"ExhaustedWordClearsIntLeaves", "ab", {W("ab", 2, 1), W("", 2, 1), I(kUntouched, 2, 1)}},
};

class CursorTest : public ::testing::TestWithParam<CursorCase> {};

TEST_P(CursorTest, ReadsInOrder) {
  const CursorCase& c = GetParam();
  ParamCursor cursor{};
  ResetParamCursor(cursor);
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    if (s.read == Read::Int) {
      int32_t value = kUntouched;
      ReadIntToken(cursor, c.text, value);
      EXPECT_EQ(value, s.value);
    } else {
      char word[kWordBufferSize];
      std::memset(word, 'q', sizeof word);  // a stale word: every read must overwrite it
      ReadWordToken(cursor, c.text, word);
      EXPECT_STREQ(word, s.word);
    }
    EXPECT_EQ(cursor.offset, s.offset);
    EXPECT_EQ(cursor.exhausted, s.exhausted);
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, CursorTest, ::testing::ValuesIn(kCursorCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(CursorTest, ResetStartsOverAfterExhaustion) {
  ParamCursor cursor{};
  int32_t value = 0;
  ReadIntToken(cursor, "5", value);
  ASSERT_EQ(cursor.exhausted, 1);
  ResetParamCursor(cursor);
  EXPECT_EQ(cursor.offset, 0);
  EXPECT_EQ(cursor.exhausted, 0);
  ReadIntToken(cursor, "6,7", value);
  EXPECT_EQ(value, 6);
}

TEST(NullStringTest, ReadsAsTheEmptyString) {
  ParamCursor cursor{};
  char word[kWordBufferSize] = "stale";
  ReadWordToken(cursor, nullptr, word);
  EXPECT_STREQ(word, "");
  EXPECT_EQ(cursor.offset, 0);
  EXPECT_EQ(cursor.exhausted, 1);

  ResetParamCursor(cursor);
  int32_t value = kUntouched;
  ReadIntToken(cursor, nullptr, value);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(cursor.offset, 0);
  EXPECT_EQ(cursor.exhausted, 1);
  value = kUntouched;
  ReadIntToken(cursor, nullptr, value);
  EXPECT_EQ(value, kUntouched);
}

struct LongWordCase {
  size_t length;
  bool withComma;  // followed by ",next": the cursor must land on the next token
};

void PrintTo(const LongWordCase& c, std::ostream* os) {
  *os << c.length << (c.withComma ? " bytes, comma" : " bytes");
}

class LongWordTest : public ::testing::TestWithParam<LongWordCase> {};

// The word buffer sits inside a guarded block, so a write of a 33rd byte shows in the guards.
TEST_P(LongWordTest, KeepsAtMost31BytesAndSkipsTheWholeToken) {
  const LongWordCase& c = GetParam();
  std::string token(c.length, 'w');
  for (size_t i = 0; i < c.length; ++i) token[i] = static_cast<char>('a' + i % 26);
  const std::string text = c.withComma ? token + ",next" : token;

  test::GuardedBuffer guarded(kWordBufferSize);
  guarded.Fill('#');
  auto& word = *reinterpret_cast<char(*)[kWordBufferSize]>(guarded.data());

  ParamCursor cursor{};
  ReadWordToken(cursor, text.c_str(), word);
  EXPECT_TRUE(guarded.GuardsIntact());
  const size_t kept = c.length < 31 ? c.length : 31;
  EXPECT_EQ(std::string(word), token.substr(0, kept));
  EXPECT_EQ(word[kept], '\0');
  if (c.withComma) {
    EXPECT_EQ(cursor.offset, static_cast<int32_t>(c.length) + 1);
    EXPECT_EQ(cursor.exhausted, 0);
    ReadWordToken(cursor, text.c_str(), word);
    EXPECT_STREQ(word, "next");
  } else {
    EXPECT_EQ(cursor.offset, static_cast<int32_t>(c.length));
    EXPECT_EQ(cursor.exhausted, 1);
  }
  EXPECT_TRUE(guarded.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongWordTest,
                         ::testing::Values(LongWordCase{31, false}, LongWordCase{31, true},
                                           LongWordCase{32, false}, LongWordCase{32, true},
                                           LongWordCase{1000, false}, LongWordCase{1000, true}),
                         testing::ReadableName());

}  // namespace
}  // namespace foldfx
