// Helpers the SIMD row files share: the floor of a byte average, the row divisor and the ramp in
// 16-bit lanes, and the switch from a ramp kind to the row template made for it. x86 only.
//
// Everything here has internal linkage on purpose: each row file is built for its own instruction
// set (SSE2, -mssse3, -mavx2), and one inline copy shared between them could be the AVX2 build of
// a helper, run by the SSE2 rows on a CPU without AVX2.
#pragma once

#include "render/fast/rows.h"

#if defined(FOLDFX_HAVE_SSE2)

#include <emmintrin.h>

#include <type_traits>

#if defined(__AVX2__) || defined(__AVX512BW__)
#include <immintrin.h>
#endif

namespace foldfx::fastrow {
namespace {  // NOLINT(cert-dcl59-cpp,google-build-namespaces): see the note above

// Whether two byte ranges of `bytes` share no byte (compared as integers: they may be different
// objects).
inline bool Apart(const uint8_t* a, const uint8_t* b, int32_t bytes) {
  const auto x = reinterpret_cast<uintptr_t>(a);
  const auto y = reinterpret_cast<uintptr_t>(b);
  const auto n = static_cast<uintptr_t>(bytes);
  return x + n <= y || y + n <= x;
}

// Calls row(kind) with the ramp kind as a compile-time constant, so each kind gets a loop of its
// own without a test per vector.
template <class Row>
inline void WithRampKind(RampKind kind, Row&& row) {
  switch (kind) {
    case RampKind::Plain: row(std::integral_constant<RampKind, RampKind::Plain>{}); return;
    case RampKind::Rise: row(std::integral_constant<RampKind, RampKind::Rise>{}); return;
    case RampKind::Fall: row(std::integral_constant<RampKind, RampKind::Fall>{}); return;
  }
}

// ---- 16 bytes

inline __m128i Splat16(uint32_t v) { return _mm_set1_epi16(static_cast<short>(v)); }

// floor((a + b) / 2) on bytes: pavgb rounds up, and it rounded exactly where a + b is odd.
inline __m128i FloorAverage(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// a where mask is 0, b where it is 0xFF.
inline __m128i Select(__m128i a, __m128i b, __m128i mask) {
  return _mm_xor_si128(a, _mm_and_si128(_mm_xor_si128(a, b), mask));
}

// The ramp's multiplier in every 16-bit lane.
struct ShadeVectors128 {
  __m128i mul;
};
inline ShadeVectors128 ShadeVectorsFor128(RowShade shade) { return {Splat16(shade.mul)}; }

// The ramp of 8 values 0..255 in the low bytes of 16-bit lanes (ShadeValue): q = mulhi(c << 8,
// mul) >> 8 = floor(c * mul / 2^16) <= c.
template <RampKind kKind>
inline __m128i ShadeLanes(__m128i c, const ShadeVectors128& v) {
  if constexpr (kKind == RampKind::Plain) {
    return c;
  } else {
    const __m128i q = _mm_srli_epi16(_mm_mulhi_epu16(_mm_slli_epi16(c, 8), v.mul), 8);
    if constexpr (kKind == RampKind::Rise) return q;
    return _mm_sub_epi16(c, q);
  }
}

// The ramp on 16 bytes: unpacked against zero below them, each byte is c << 8 in its lane, one
// multiply gives q in the high byte, and the quotients are packed back; a fall subtracts them
// from the bytes as they are (q <= c).
template <RampKind kKind>
inline __m128i ShadeBytes(__m128i c, const ShadeVectors128& v) {
  if constexpr (kKind == RampKind::Plain) {
    return c;
  } else {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_srli_epi16(_mm_mulhi_epu16(_mm_unpacklo_epi8(zero, c), v.mul), 8);
    const __m128i hi = _mm_srli_epi16(_mm_mulhi_epu16(_mm_unpackhi_epi8(zero, c), v.mul), 8);
    const __m128i q = _mm_packus_epi16(lo, hi);
    if constexpr (kKind == RampKind::Rise) return q;
    return _mm_sub_epi8(c, q);
  }
}

struct DivVectors128 {
  __m128i mul;
  __m128i shift;
  __m128i count;
  __m128i countLess1;
};
inline DivVectors128 DivVectorsFor128(RowDivisor div) {
  return {Splat16(div.mul), _mm_cvtsi32_si128(div.shift), Splat16(div.count),
          Splat16(div.count - 1u)};
}

// The row divisor on 16-bit sums (DivideRowSum in lanes).
inline __m128i DivideLanes(__m128i s, const DivVectors128& d) {
  const __m128i q = _mm_srl_epi16(_mm_mulhi_epu16(s, d.mul), d.shift);
  const __m128i rem = _mm_sub_epi16(s, _mm_mullo_epi16(q, d.count));
  // rem < 2 * count <= 514, so the signed compare is exact; true lanes are -1.
  return _mm_sub_epi16(q, _mm_cmpgt_epi16(rem, d.countLess1));
}

#if defined(__AVX2__)

// ---- 32 bytes: the same arithmetic; unpack, pack and shuffles work within 128-bit lanes.

inline __m256i Splat16x2(uint32_t v) { return _mm256_set1_epi16(static_cast<short>(v)); }

inline __m256i FloorAverage(__m256i a, __m256i b) {
  return _mm256_sub_epi8(_mm256_avg_epu8(a, b),
                         _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}

inline __m256i Select(__m256i a, __m256i b, __m256i mask) {
  return _mm256_xor_si256(a, _mm256_and_si256(_mm256_xor_si256(a, b), mask));
}

struct ShadeVectors256 {
  __m256i mul;
};
inline ShadeVectors256 ShadeVectorsFor256(RowShade shade) { return {Splat16x2(shade.mul)}; }

template <RampKind kKind>
inline __m256i ShadeLanes(__m256i c, const ShadeVectors256& v) {
  if constexpr (kKind == RampKind::Plain) {
    return c;
  } else {
    const __m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_slli_epi16(c, 8), v.mul), 8);
    if constexpr (kKind == RampKind::Rise) return q;
    return _mm256_sub_epi16(c, q);
  }
}

// Unpack and pack both work within 128-bit lanes, so the bytes come back in their order.
template <RampKind kKind>
inline __m256i ShadeBytes(__m256i c, const ShadeVectors256& v) {
  if constexpr (kKind == RampKind::Plain) {
    return c;
  } else {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo =
        _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_unpacklo_epi8(zero, c), v.mul), 8);
    const __m256i hi =
        _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_unpackhi_epi8(zero, c), v.mul), 8);
    const __m256i q = _mm256_packus_epi16(lo, hi);
    if constexpr (kKind == RampKind::Rise) return q;
    return _mm256_sub_epi8(c, q);
  }
}

struct DivVectors256 {
  __m256i mul;
  __m128i shift;
  __m256i count;
  __m256i countLess1;
};
inline DivVectors256 DivVectorsFor256(RowDivisor div) {
  return {Splat16x2(div.mul), _mm_cvtsi32_si128(div.shift), Splat16x2(div.count),
          Splat16x2(div.count - 1u)};
}

inline __m256i DivideLanes(__m256i s, const DivVectors256& d) {
  const __m256i q = _mm256_srl_epi16(_mm256_mulhi_epu16(s, d.mul), d.shift);
  const __m256i rem = _mm256_sub_epi16(s, _mm256_mullo_epi16(q, d.count));
  return _mm256_sub_epi16(q, _mm256_cmpgt_epi16(rem, d.countLess1));
}

#endif  // __AVX2__

#if defined(__AVX512BW__)

// ---- 64 bytes: the same arithmetic again; unpack and pack stay within 128-bit lanes.

inline __m512i Splat16x4(uint32_t v) { return _mm512_set1_epi16(static_cast<short>(v)); }

inline __m512i FloorAverage(__m512i a, __m512i b) {
  return _mm512_sub_epi8(_mm512_avg_epu8(a, b),
                         _mm512_and_si512(_mm512_xor_si512(a, b), _mm512_set1_epi8(1)));
}

inline __m512i Select(__m512i a, __m512i b, __m512i mask) {
  return _mm512_xor_si512(a, _mm512_and_si512(_mm512_xor_si512(a, b), mask));
}

struct ShadeVectors512 {
  __m512i mul;
};
inline ShadeVectors512 ShadeVectorsFor512(RowShade shade) { return {Splat16x4(shade.mul)}; }

template <RampKind kKind>
inline __m512i ShadeLanes(__m512i c, const ShadeVectors512& v) {
  if constexpr (kKind == RampKind::Plain) {
    return c;
  } else {
    const __m512i q = _mm512_srli_epi16(_mm512_mulhi_epu16(_mm512_slli_epi16(c, 8), v.mul), 8);
    if constexpr (kKind == RampKind::Rise) return q;
    return _mm512_sub_epi16(c, q);
  }
}

template <RampKind kKind>
inline __m512i ShadeBytes(__m512i c, const ShadeVectors512& v) {
  if constexpr (kKind == RampKind::Plain) {
    return c;
  } else {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i lo =
        _mm512_srli_epi16(_mm512_mulhi_epu16(_mm512_unpacklo_epi8(zero, c), v.mul), 8);
    const __m512i hi =
        _mm512_srli_epi16(_mm512_mulhi_epu16(_mm512_unpackhi_epi8(zero, c), v.mul), 8);
    const __m512i q = _mm512_packus_epi16(lo, hi);
    if constexpr (kKind == RampKind::Rise) return q;
    return _mm512_sub_epi8(c, q);
  }
}

struct DivVectors512 {
  __m512i mul;
  __m128i shift;
  __m512i count;
  __m512i countLess1;
};
inline DivVectors512 DivVectorsFor512(RowDivisor div) {
  return {Splat16x4(div.mul), _mm_cvtsi32_si128(div.shift), Splat16x4(div.count),
          Splat16x4(div.count - 1u)};
}

inline __m512i DivideLanes(__m512i s, const DivVectors512& d) {
  const __m512i q = _mm512_srl_epi16(_mm512_mulhi_epu16(s, d.mul), d.shift);
  const __m512i rem = _mm512_sub_epi16(s, _mm512_mullo_epi16(q, d.count));
  return _mm512_mask_add_epi16(q, _mm512_cmpgt_epi16_mask(rem, d.countLess1), q, Splat16x4(1));
}

// The first n bytes of 64 (0 <= n), as a mask for loads and stores.
inline __mmask64 FirstBytes(int64_t n) {
  return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << static_cast<uint32_t>(n < 0 ? 0 : n)) - 1;
}

#endif  // __AVX512BW__

}  // namespace
}  // namespace foldfx::fastrow

#endif  // FOLDFX_HAVE_SSE2
