#include "params/transition.h"

#include <cstring>

namespace foldfx {

namespace {

constexpr const char* kSideWords[] = {"top", "right", "bottom", "left"};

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
  if (a - b == 2 || b - a == 2) mode = ShadeMode::OppositeSide;
  return mode;
}

void ReadTransitionParams(ParamCursor& cursor, const char* text, TransitionParams& params) {
  char word[kWordBufferSize];
  ReadWordToken(cursor, text, word);
  params.foldSide = SideFromWord(word);
  ReadWordToken(cursor, text, word);
  params.shadeSide = SideFromWord(word);

  // Our choice for fields the string never reaches: they read as 0.
  params.left = 0;
  params.top = 0;
  params.width = 0;
  params.height = 0;
  ReadIntToken(cursor, text, params.left);
  ReadIntToken(cursor, text, params.top);
  ReadIntToken(cursor, text, params.width);
  ReadIntToken(cursor, text, params.height);

  // Halving truncates toward zero, as C++ division does; the sums wrap.
  params.right = WrapAdd(params.left, params.width);
  params.centreX = WrapAdd(params.right, params.left) / 2;
  params.bottom = WrapAdd(params.top, params.height);
  params.centreY = WrapAdd(params.bottom, params.top) / 2;
}

void ReadTransitionParams(const char* text, TransitionParams& params) {
  ReadTransitionParams(gParamCursor, text, params);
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
