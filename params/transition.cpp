/*
 * Turns the host's comma-separated string into the sides and geometry of one transition.
 * ReadTransitionParams takes two words and then four integers off one cursor, so the reads must
 * keep that order, and MakeTransitionParams derives the far edges and centre lines from them. Bad
 * input is not refused: it falls back to some value and leaves a bit in the notes. SelectShadeMode
 * needs only the two sides.
 */
#include "params/transition.h"

#include <cstring>
#include <initializer_list>

namespace foldfx {

namespace {

// Indexed by the numeric value of Side in both directions, so the order must match the enum.
constexpr const char* kSideWords[] = {"top", "right", "bottom", "left"};

// Reads the next word as a side; a word that is there but names none sets `unknown` in notes.
Side ReadSide(ParamCursor& cursor, const char* text, uint32_t unknown, uint32_t& notes) {
  const bool given = cursor.exhausted == 0;
  char word[kWordBufferSize];
  ReadWordToken(cursor, text, word);
  const Side side = SideFromWord(word);
  // Top is also the fallback, so only comparing the word tells a real "top" from a misspelling
  // such as "tpo".
  if (given && side == Side::Top && std::strcmp(word, kSideWords[0]) != 0) notes |= unknown;
  return side;
}

}  // namespace

Side SideFromWord(const char* word) {
  if (word == nullptr) return Side::Top;
  for (int32_t i = 0; i < 4; ++i) {
    if (std::strcmp(word, kSideWords[i]) == 0) return static_cast<Side>(i);
  }
  return Side::Top;
}

ShadeMode SelectShadeMode(Side foldSide, Side shadeSide) {
  ShadeMode mode = ShadeMode::AdjacentSide;
  const int32_t a = static_cast<int32_t>(foldSide);
  const int32_t b = static_cast<int32_t>(shadeSide);
  if (a == b) mode = ShadeMode::SameSide;
  // Opposite sides are two apart: right 1 and left 3. Top 0 and left 3 differ by 3 and stay
  // adjacent.
  if (a - b == 2 || b - a == 2) mode = ShadeMode::OppositeSide;
  return mode;
}

TransitionParams MakeTransitionParams(Side foldSide, Side shadeSide, int32_t left, int32_t top,
                                      int32_t width, int32_t height) {
  TransitionParams params{};
  params.foldSide = foldSide;
  params.shadeSide = shadeSide;
  params.left = left;
  params.top = top;
  params.width = width;
  params.height = height;
  // Halving truncates toward zero, as C++ division does; the sums wrap.
  params.right = WrapAdd(left, width);
  // With left 10 and width 101, right is 111 and the centre 121 / 2 = 60.
  params.centreX = WrapAdd(params.right, left) / 2;
  params.bottom = WrapAdd(top, height);
  params.centreY = WrapAdd(params.bottom, top) / 2;
  return params;
}

void ReadTransitionParams(ParamCursor& cursor, const char* text, TransitionParams& params,
                          uint32_t* notes) {
  uint32_t met = 0;
  const Side foldSide = ReadSide(cursor, text, kUnknownFoldWord, met);
  const Side shadeSide = ReadSide(cursor, text, kUnknownShadeWord, met);

  // Our choice for fields the string never reaches: they read as 0.
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  for (int32_t* field : {&left, &top, &width, &height}) {
    if (!ReadIntToken(cursor, text, *field)) met |= kNumberNotDigits;
  }
  params = MakeTransitionParams(foldSide, shadeSide, left, top, width, height);
  if (notes != nullptr) *notes = met;
}

const char* SideName(Side side) {
  const auto i = static_cast<int32_t>(side);
  return i >= 0 && i < 4 ? kSideWords[i] : "?";
}

const char* ShadeModeName(ShadeMode mode) {
  switch (mode) {
    case ShadeMode::SameSide: return "same side";
    case ShadeMode::OppositeSide: return "opposite side";
    case ShadeMode::AdjacentSide: return "adjacent side";
  }
  return "?";
}

}  // namespace foldfx
