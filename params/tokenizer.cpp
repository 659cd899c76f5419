#include "params/tokenizer.h"

namespace foldfx {

namespace {

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Moves the cursor past the token that starts at its offset and returns the token's length.
// The caller has checked that the cursor is not exhausted.
int32_t ConsumeToken(ParamCursor& cursor, const char* text) {
  const int32_t start = cursor.offset;
  int32_t end = start;
  while (text[end] != '\0' && text[end] != ',') ++end;
  if (text[end] == ',') {
    cursor.offset = end + 1;
  } else {
    cursor.offset = end;
    cursor.exhausted = 1;
  }
  return end - start;
}

}  // namespace

void ResetParamCursor(ParamCursor& cursor) {
  cursor.offset = 0;
  cursor.exhausted = 0;
}

void ReadWordToken(ParamCursor& cursor, const char* text, char (&word)[kWordBufferSize]) {
  word[0] = '\0';
  if (cursor.exhausted != 0) return;
  text = OrEmpty(text);
  const char* token = text + cursor.offset;
  const int32_t length = ConsumeToken(cursor, text);
  // A longer token is cut to what the buffer holds. No keyword is longer than 6 bytes, so a
  // 31-byte cut can never equal one: an over-long word still matches nothing.
  const int32_t kept = length < kWordBufferSize ? length : kWordBufferSize - 1;
  for (int32_t i = 0; i < kept; ++i) word[i] = token[i];
  word[kept] = '\0';
}

bool ReadIntToken(ParamCursor& cursor, const char* text, int32_t& value) {
  if (cursor.exhausted != 0) return true;
  text = OrEmpty(text);
  const char* token = text + cursor.offset;
  const int32_t length = ConsumeToken(cursor, text);
  // Unsigned arithmetic gives the two's-complement wrap without signed overflow.
  uint32_t acc = 0;
  bool negative = false;
  bool plain = length > (token[0] == '-' ? 1 : 0);
  for (int32_t i = 0; i < length; ++i) {
    const char byte = token[i];
    if (byte == '-') {
      negative = true;
      plain = plain && i == 0;
      continue;
    }
    plain = plain && byte >= '0' && byte <= '9';
    const auto digit = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)) - 48);
    acc = acc * 10u + digit;
  }
  if (negative) acc = 0u - acc;
  value = static_cast<int32_t>(acc);
  return plain;
}

}  // namespace foldfx
