// Parameter strings through the token readers, ReadTransitionParams and SelectShadeMode, checked
// against a model of the token rules written from scratch here: the side words, the four integers
// with their wrapping, the derived edges and centres, the shade mode, the cursor after every read,
// and that a word read writes nothing outside its 32-byte buffer.
//
// Input: byte 0 flags (bit 0: pass a null string; the other bits are unused), byte 1 the
// kinds of a mixed sequence of reads (bit i set: read i is an integer read), byte 2 the number of
// reads in it, byte 3 a preset for integers a read must leave alone; the rest is the string, which
// ends at its first NUL byte, as the host's does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "params/tokenizer.h"
#include "params/transition.h"

namespace {

using foldfx::ParamCursor;
using foldfx::ShadeMode;
using foldfx::Side;

struct Token {
  int32_t start;   // byte index of its first byte
  int32_t length;  // bytes up to the next ',' or the end
};

// The tokens of a string: a comma ends one and starts the next, the end ends the last one, so a
// string of n commas has n + 1 tokens, empty ones included.
std::vector<Token> SplitTokens(const std::string& text) {
  std::vector<Token> tokens;
  int32_t start = 0;
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i <= length; ++i) {
    if (i == length || text[static_cast<size_t>(i)] == ',') {
      tokens.push_back({start, i - start});
      start = i + 1;
    }
  }
  return tokens;
}

int32_t Wrap(int64_t v) {
  const int64_t m = int64_t{1} << 32;
  int64_t r = v % m;
  if (r < 0) r += m;
  if (r >= (int64_t{1} << 31)) r -= m;
  return static_cast<int32_t>(r);
}

int32_t ModelInt(const std::string& text, const Token& token) {
  int64_t value = 0;
  bool negative = false;
  for (int32_t i = 0; i < token.length; ++i) {
    const char byte = text[static_cast<size_t>(token.start) + static_cast<size_t>(i)];
    if (byte == '-') {
      negative = true;
    } else {
      value = Wrap(value * 10 + static_cast<int8_t>(byte) - 48);
    }
  }
  return negative ? Wrap(-value) : static_cast<int32_t>(value);
}

Side ModelSide(const std::string& text, const Token& token) {
  const std::string word =
      text.substr(static_cast<size_t>(token.start), static_cast<size_t>(token.length));
  if (word == "top") return Side::Top;
  if (word == "right") return Side::Right;
  if (word == "bottom") return Side::Bottom;
  if (word == "left") return Side::Left;
  return Side::Top;
}

// Rows: fold side, columns: shade side, in the order of the Side values.
constexpr ShadeMode kModeTable[4][4] = {
    {ShadeMode::SameSide, ShadeMode::AdjacentSide, ShadeMode::OppositeSide,
     ShadeMode::AdjacentSide},
    {ShadeMode::AdjacentSide, ShadeMode::SameSide, ShadeMode::AdjacentSide,
     ShadeMode::OppositeSide},
    {ShadeMode::OppositeSide, ShadeMode::AdjacentSide, ShadeMode::SameSide,
     ShadeMode::AdjacentSide},
    {ShadeMode::AdjacentSide, ShadeMode::OppositeSide, ShadeMode::AdjacentSide,
     ShadeMode::SameSide},
};

// The cursor after `reads` reads of a string with these tokens.
ParamCursor ModelCursor(const std::vector<Token>& tokens, size_t reads, int32_t length) {
  if (reads == 0) return {0, 0};
  if (reads < tokens.size()) return {tokens[reads].start, 0};
  return {length, 1};
}

// A word buffer with fences on both sides, so a write past either end of the 32 bytes shows.
struct FencedWord {
  static constexpr uint8_t kFence = 0xA5;
  uint8_t before[16];
  char word[foldfx::kWordBufferSize];
  uint8_t after[16];

  void Arm() {
    std::memset(before, kFence, sizeof before);
    std::memset(after, kFence, sizeof after);
    // Not a NUL anywhere, so a read that forgets its terminator leaves no string.
    std::memset(word, 0x5A, sizeof word);
  }
  bool FencesIntact() const {
    for (size_t i = 0; i < sizeof before; ++i) {
      if (before[i] != kFence || after[i] != kFence) return false;
    }
    return true;
  }
};

void CheckWord(const FencedWord& fenced, const std::string& text, const Token* token) {
  FUZZ_CHECK(fenced.FencesIntact());
  const void* nul = std::memchr(fenced.word, 0, sizeof fenced.word);
  FUZZ_CHECK(nul != nullptr);
  const std::string got(fenced.word);
  if (token == nullptr) {
    FUZZ_CHECK(got.empty());
    return;
  }
  // Over-long words keep their first 31 bytes.
  const int32_t kept =
      token->length < foldfx::kWordBufferSize ? token->length : foldfx::kWordBufferSize - 1;
  FUZZ_CHECK(got == text.substr(static_cast<size_t>(token->start), static_cast<size_t>(kept)));
}

void CheckCursor(const ParamCursor& got, const ParamCursor& want) {
  FUZZ_CHECK(got.offset == want.offset);
  FUZZ_CHECK(got.exhausted == want.exhausted);
}

void CheckTransitionParams(const char* arg, const std::string& text,
                           const std::vector<Token>& tokens) {
  foldfx::TransitionParams p{};
  ParamCursor local{};
  foldfx::ResetParamCursor(local);
  foldfx::ReadTransitionParams(local, arg, p);
  CheckCursor(local, ModelCursor(tokens, 6, static_cast<int32_t>(text.size())));

  FUZZ_CHECK(p.foldSide == ModelSide(text, tokens[0]));
  const Side shade = tokens.size() > 1 ? ModelSide(text, tokens[1]) : Side::Top;
  FUZZ_CHECK(p.shadeSide == shade);

  // Fields the string never reaches read as 0.
  int32_t want[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 4 && i + 2 < tokens.size(); ++i) want[i] = ModelInt(text, tokens[i + 2]);
  FUZZ_CHECK(p.left == want[0]);
  FUZZ_CHECK(p.top == want[1]);
  FUZZ_CHECK(p.width == want[2]);
  FUZZ_CHECK(p.height == want[3]);

  const int32_t right = Wrap(int64_t{p.left} + p.width);
  const int32_t bottom = Wrap(int64_t{p.top} + p.height);
  FUZZ_CHECK(p.right == right);
  FUZZ_CHECK(p.bottom == bottom);
  // Truncation toward zero of the wrapped sum: -7 halves to -3.
  FUZZ_CHECK(p.centreX == Wrap(int64_t{right} + p.left) / 2);
  FUZZ_CHECK(p.centreY == Wrap(int64_t{bottom} + p.top) / 2);

  const ShadeMode mode = foldfx::SelectShadeMode(p.foldSide, p.shadeSide);
  FUZZ_CHECK(mode ==
             kModeTable[static_cast<int32_t>(p.foldSide)][static_cast<int32_t>(p.shadeSide)]);
}

// Any mix of word and integer reads shares the one cursor and takes the next token.
void CheckMixedReads(const char* arg, const std::string& text, const std::vector<Token>& tokens,
                     uint8_t kinds, uint32_t count, int32_t preset) {
  ParamCursor cursor{};
  foldfx::ResetParamCursor(cursor);
  const auto length = static_cast<int32_t>(text.size());
  for (uint32_t r = 0; r < count; ++r) {
    const Token* token = r < tokens.size() ? &tokens[r] : nullptr;
    if (((static_cast<uint32_t>(kinds) >> (r % 8)) & 1u) != 0) {
      int32_t value = preset;
      foldfx::ReadIntToken(cursor, arg, value);
      // Once exhausted, the caller's integer is left as it was.
      FUZZ_CHECK(value == (token != nullptr ? ModelInt(text, *token) : preset));
    } else {
      FencedWord fenced{};
      fenced.Arm();
      foldfx::ReadWordToken(cursor, arg, fenced.word);
      CheckWord(fenced, text, token);
    }
    CheckCursor(cursor, ModelCursor(tokens, r + 1, length));
    FUZZ_CHECK(cursor.offset >= 0 && cursor.offset <= length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  foldfx::fuzz::ByteReader in{data, size, 0};
  const uint8_t flags = in.U8();
  const uint8_t kinds = in.U8();
  const uint32_t count = in.Below(16);
  const int32_t preset = static_cast<int32_t>(in.U8()) - 128;

  // The host's string ends at its first NUL, wherever the fuzzer put one.
  const char* rest = reinterpret_cast<const char*>(data + in.pos);
  const size_t restSize = in.Left();
  const void* nul = restSize > 0 ? std::memchr(rest, 0, restSize) : nullptr;
  const std::string owned(
      rest, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - rest) : restSize);
  const bool null = (flags & 1u) != 0;
  // A heap copy of exactly the string and its NUL: a read past the terminator shows under ASan.
  std::vector<char> exact(owned.begin(), owned.end());
  exact.push_back('\0');
  const char* arg = null ? nullptr : exact.data();
  // A null string reads as the empty one.
  const std::string text = null ? std::string() : owned;
  const std::vector<Token> tokens = SplitTokens(text);

  CheckTransitionParams(arg, text, tokens);
  CheckMixedReads(arg, text, tokens, kinds, count, preset);

  FUZZ_CHECK(foldfx::SideFromWord(nullptr) == Side::Top);
  return 0;
}
