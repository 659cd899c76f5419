// The transition's parameters: fold side, shade side and the rectangle, read from the host's
// parameter string "fold,shade,left,top,width,height".
#pragma once

#include <cstdint>

#include "params/tokenizer.h"

namespace foldfx {

enum class Side : int32_t { Top = 0, Right = 1, Bottom = 2, Left = 3 };

enum class ShadeMode : int32_t { SameSide = 0, OppositeSide = 1, AdjacentSide = 2 };

// Window coordinates: x to the right, y downward, origin at the window's top-left pixel.
// Every derived value is a 32-bit two's-complement sum that wraps.
struct TransitionParams {
  Side foldSide;   // the half on this side folds first
  Side shadeSide;  // matters only through the shade mode
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  int32_t right;    // left + width: one past the last column
  int32_t bottom;   // top + height: one past the last row
  int32_t centreX;  // (right + left) / 2, truncated toward zero: the hinge column
  int32_t centreY;  // (bottom + top) / 2, truncated toward zero: the hinge row
};

// Exact, case-sensitive match against "top", "right", "bottom", "left"; anything else is Top.
Side SideFromWord(const char* word);

ShadeMode SelectShadeMode(Side foldSide, Side shadeSide);

// The parameters of these sides and this rectangle, with their derived edges and centres.
TransitionParams MakeTransitionParams(Side foldSide, Side shadeSide, int32_t left, int32_t top,
                                      int32_t width, int32_t height);

// What a reading met that the string's writer may not expect, as bits of ReadTransitionParams'
// notes: a side word that is given but names no side (it reads as Top), a number that is given
// but not written as digits after at most one '-'.
inline constexpr uint32_t kUnknownFoldWord = 1;
inline constexpr uint32_t kUnknownShadeWord = 2;
inline constexpr uint32_t kNumberNotDigits = 4;

// Reads two words and four integers from a freshly reset cursor. The rectangle fields start at 0,
// so those that a short string never reaches stay 0. notes, unless null, gets the bits above.
void ReadTransitionParams(ParamCursor& cursor, const char* text, TransitionParams& params,
                          uint32_t* notes = nullptr);

// Wrapping 32-bit arithmetic without signed-overflow undefined behaviour.
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

const char* SideName(Side side);
const char* ShadeModeName(ShadeMode mode);

}  // namespace foldfx
