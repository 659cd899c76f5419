// SSSE3 rows: byte shuffles. Built with -mssse3 and only called after the CPU has said it has
// SSSE3.
#include "render/row_fast.h"

#if defined(FOLDFX_HAVE_SSSE3)

#include <tmmintrin.h>

#include <cstring>

namespace foldfx::fastrow {

namespace {

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// floor((a + b) / 2) on bytes: pavgb rounds up, and it rounded exactly where a + b is odd.
inline __m128i FloorAverage(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// The ramp on 16 bytes without unpacking: the even bytes and the odd bytes each in the 16-bit
// lanes, q = (c * mulHi + mulhi(c, mulLo)) >> 8 (exact for a verified plan, q <= c <= 255), and
// the two halves put back together.
template <RampKind kKind>
inline __m128i ShadeBytes(__m128i c, __m128i mulHi, __m128i mulLo) {
  if constexpr (kKind == RampKind::Plain) {
    return c;
  } else {
    const __m128i even = _mm_and_si128(c, _mm_set1_epi16(0x00FF));
    const __m128i odd = _mm_srli_epi16(c, 8);
    const __m128i qEven = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(even, mulHi), _mm_mulhi_epu16(even, mulLo)), 8);
    const __m128i qOdd =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(odd, mulHi), _mm_mulhi_epu16(odd, mulLo)), 8);
    const __m128i q = _mm_or_si128(qEven, _mm_slli_epi16(qOdd, 8));
    if constexpr (kKind == RampKind::Rise) return q;
    return _mm_sub_epi8(c, q);
  }
}

template <RampKind kKind>
void PairColumnsT(const uint8_t* src, int32_t readable, const uint8_t* patterns, uint8_t* dst,
                  int32_t pixels, RowShade shade) {
  const __m128i mulHi = _mm_set1_epi16(static_cast<short>(shade.mulHi));
  const __m128i mulLo = _mm_set1_epi16(static_cast<short>(shade.mulLo));
  int32_t s = 0;  // source bytes consumed
  int32_t c = 0;
  // A whole chunk reads 32 source bytes and stores 16: the 16th belongs to the next pixel, which
  // must lie inside the run.
  auto chunk = [&](const PairMasks& m) {
    const __m128i lo = Load(src + s);
    const __m128i hi = Load(src + s + 16);
    const __m128i a =
        _mm_or_si128(_mm_shuffle_epi8(lo, Load(m.aLo)), _mm_shuffle_epi8(hi, Load(m.aHi)));
    const __m128i b =
        _mm_or_si128(_mm_shuffle_epi8(lo, Load(m.bLo)), _mm_shuffle_epi8(hi, Load(m.bHi)));
    return ShadeBytes<kKind>(FloorAverage(a, b), mulHi, mulLo);
  };
  for (; kPairChunk * c + kPairChunk + 1 <= pixels && s + 32 <= readable; ++c) {
    const PairMasks& m = kPairTable.masks[patterns[c]];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * ptrdiff_t{kPairChunk} * c), chunk(m));
    s += m.advance;
  }
  // The last chunk or two through a vector on the stack, copied out pixel-exact (a partial
  // chunk's pattern bits past `pixels` only move reads, which stay inside readable).
  for (; kPairChunk * c < pixels && s + 32 <= readable; ++c) {
    const PairMasks& m = kPairTable.masks[patterns[c]];
    alignas(16) uint8_t out[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(out), chunk(m));
    const int32_t n = pixels - kPairChunk * c < kPairChunk ? pixels - kPairChunk * c : kPairChunk;
    std::memcpy(dst + 3 * ptrdiff_t{kPairChunk} * c, out, 3 * static_cast<size_t>(n));
    s += m.advance;
  }
  PairColumns_C(src + s, readable - s, patterns + c, dst + 3 * ptrdiff_t{kPairChunk} * c,
                pixels - kPairChunk * c, shade);
}

}  // namespace

void PairColumns_SSSE3(const uint8_t* src, int32_t readable, const uint8_t* patterns, uint8_t* dst,
                       int32_t pixels, RowShade shade) {
  switch (shade.kind) {
    case RampKind::Plain:
      PairColumnsT<RampKind::Plain>(src, readable, patterns, dst, pixels, shade);
      return;
    case RampKind::Rise:
      PairColumnsT<RampKind::Rise>(src, readable, patterns, dst, pixels, shade);
      return;
    case RampKind::Fall:
      PairColumnsT<RampKind::Fall>(src, readable, patterns, dst, pixels, shade);
      return;
  }
}

}  // namespace foldfx::fastrow

#endif
