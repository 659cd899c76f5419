// Comma-separated token readers for the host's parameter string.
//
// A token runs from the cursor up to the next ',' or the terminating NUL. The readers never fail:
// every byte string reads as something, and a read past the end yields an empty word or leaves the
// caller's integer as it was.
#pragma once

#include <cstdint>

namespace foldfx {

// Room for a word of 31 bytes and its NUL.
inline constexpr int32_t kWordBufferSize = 32;

struct ParamCursor {
  int32_t offset;     // byte index of the next unread byte; never past the terminator
  int32_t exhausted;  // 1 once a read reached the terminator; then no read moves the cursor
};

// Every reader takes the caller's cursor: each call of the plug-in reads its string with a cursor
// of its own, so calls on several threads never share a position.
void ResetParamCursor(ParamCursor& cursor);

// Writes the next token, NUL-terminated, into word. A token longer than 31 bytes is cut to its
// first 31 bytes (so it can never equal a keyword) and the cursor still moves past all of it.
// A null string reads as the empty string.
void ReadWordToken(ParamCursor& cursor, const char* text, char (&word)[kWordBufferSize]);

// Reads the next token as a signed 32-bit integer: each non-'-' byte, taken as a signed 8-bit
// value, adds (byte - 48) to ten times the value so far, wrapping modulo 2^32; any '-' marks the
// result negative. Once the cursor is exhausted the value is left unwritten. Returns false when it
// read a token that is not written as digits after at most one leading '-' (an empty one too), so
// a caller can say that the number it got is not the one its writer may have meant.
bool ReadIntToken(ParamCursor& cursor, const char* text, int32_t& value);

}  // namespace foldfx
