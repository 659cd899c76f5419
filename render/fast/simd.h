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

#if defined(__AVX2__)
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

struct ShadeVectors128 {
  __m128i mulHi;
  __m128i mulLo;
};
inline ShadeVectors128 ShadeVectorsFor128(RowShade shade) {
  return {Splat16(shade.mulHi), Splat16(shade.mulLo)};
}

// The ramp of 8 values 0..255 in 16-bit lanes: q = (c * mulHi + mulhi(c, mulLo)) >> 8, exact for
// a verified plan (the sum is floor(c * mul / 2^16) < 2^16).
template <RampKind kKind>
inline __m128i ShadeLanes(__m128i c, const ShadeVectors128& v) {
  if constexpr (kKind == RampKind::Plain) {
    return c;
  } else {
    const __m128i q =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(c, v.mulHi), _mm_mulhi_epu16(c, v.mulLo)), 8);
    if constexpr (kKind == RampKind::Rise) return q;
    return _mm_sub_epi16(c, q);
  }
}

// The ramp on 16 bytes through two unpacked halves.
template <RampKind kKind>
inline __m128i ShadeBytes(__m128i c, const ShadeVectors128& v) {
  if constexpr (kKind == RampKind::Plain) {
    return c;
  } else {
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(ShadeLanes<kKind>(_mm_unpacklo_epi8(c, zero), v),
                            ShadeLanes<kKind>(_mm_unpackhi_epi8(c, zero), v));
  }
}

// The ramp on 16 bytes without unpacking: the even bytes and the odd bytes each in the 16-bit
// lanes, and the two halves put back together (exact for a verified plan, q <= c <= 255).
template <RampKind kKind>
inline __m128i ShadeBytesInPlace(__m128i c, const ShadeVectors128& v) {
  if constexpr (kKind == RampKind::Plain) {
    return c;
  } else {
    const __m128i even = _mm_and_si128(c, _mm_set1_epi16(0x00FF));
    const __m128i odd = _mm_srli_epi16(c, 8);
    const __m128i qEven = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(even, v.mulHi), _mm_mulhi_epu16(even, v.mulLo)), 8);
    const __m128i qOdd = _mm_andnot_si128(
        _mm_set1_epi16(0x00FF),
        _mm_add_epi16(_mm_mullo_epi16(odd, v.mulHi), _mm_mulhi_epu16(odd, v.mulLo)));
    const __m128i q = _mm_or_si128(qEven, qOdd);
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
  __m256i mulHi;
  __m256i mulLo;
};
inline ShadeVectors256 ShadeVectorsFor256(RowShade shade) {
  return {Splat16x2(shade.mulHi), Splat16x2(shade.mulLo)};
}

template <RampKind kKind>
inline __m256i ShadeLanes(__m256i c, const ShadeVectors256& v) {
  if constexpr (kKind == RampKind::Plain) {
    return c;
  } else {
    const __m256i q = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(c, v.mulHi), _mm256_mulhi_epu16(c, v.mulLo)), 8);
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
    return _mm256_packus_epi16(ShadeLanes<kKind>(_mm256_unpacklo_epi8(c, zero), v),
                               ShadeLanes<kKind>(_mm256_unpackhi_epi8(c, zero), v));
  }
}

template <RampKind kKind>
inline __m256i ShadeBytesInPlace(__m256i c, const ShadeVectors256& v) {
  if constexpr (kKind == RampKind::Plain) {
    return c;
  } else {
    const __m256i even = _mm256_and_si256(c, _mm256_set1_epi16(0x00FF));
    const __m256i odd = _mm256_srli_epi16(c, 8);
    const __m256i qEven = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(even, v.mulHi), _mm256_mulhi_epu16(even, v.mulLo)), 8);
    const __m256i qOdd = _mm256_andnot_si256(
        _mm256_set1_epi16(0x00FF),
        _mm256_add_epi16(_mm256_mullo_epi16(odd, v.mulHi), _mm256_mulhi_epu16(odd, v.mulLo)));
    const __m256i q = _mm256_or_si256(qEven, qOdd);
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

}  // namespace
}  // namespace foldfx::fastrow

#endif  // FOLDFX_HAVE_SSE2
