// SSE2 rows: 16 bytes a step on 16-bit lanes; the tail of a row goes through the C twin.
#include "render/row_fast.h"

#if defined(FOLDFX_HAVE_SSE2)

#include <emmintrin.h>

namespace foldfx::fastrow {

namespace {

inline __m128i Splat16(uint32_t v) { return _mm_set1_epi16(static_cast<short>(v)); }

struct ShadeVectors {
  __m128i mulHi;
  __m128i mulLo;
};

// The ramp of 8 values 0..255 in 16-bit lanes: q = (c * mulHi + mulhi(c, mulLo)) >> 8, exact
// for a verified plan (the sum is floor(c * mul / 2^16) < 2^16).
template <RampKind kKind>
inline __m128i ShadeLanes(__m128i c, const ShadeVectors& v) {
  if constexpr (kKind == RampKind::Plain) {
    return c;
  } else {
    const __m128i q =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(c, v.mulHi), _mm_mulhi_epu16(c, v.mulLo)), 8);
    if constexpr (kKind == RampKind::Rise) return q;
    return _mm_sub_epi16(c, q);
  }
}

template <RampKind kKind>
void RampRowMulT(const uint8_t* src, uint8_t* dst, int32_t bytes, RowShade shade) {
  const ShadeVectors v{Splat16(shade.mulHi), Splat16(shade.mulLo)};
  const __m128i zero = _mm_setzero_si128();
  int32_t j = 0;
  for (; j + 16 <= bytes; j += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j));
    const __m128i lo = ShadeLanes<kKind>(_mm_unpacklo_epi8(c, zero), v);
    const __m128i hi = ShadeLanes<kKind>(_mm_unpackhi_epi8(c, zero), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), _mm_packus_epi16(lo, hi));
  }
  // Out of place, the tail is one more vector ending at the last byte: the bytes it writes again
  // get the same values.
  if (j < bytes && bytes >= 16 && Apart(src, dst, bytes)) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + bytes - 16));
    const __m128i lo = ShadeLanes<kKind>(_mm_unpacklo_epi8(c, zero), v);
    const __m128i hi = ShadeLanes<kKind>(_mm_unpackhi_epi8(c, zero), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + bytes - 16), _mm_packus_epi16(lo, hi));
    return;
  }
  RampRowMul_C(src + j, dst + j, bytes - j, shade);
}

// 16 bytes of `rows` rows summed into two vectors of 16-bit lanes; rows <= 257.
inline void SumRows16(const uint8_t* p, ptrdiff_t step, int32_t rows, __m128i& lo, __m128i& hi) {
  const __m128i zero = _mm_setzero_si128();
  lo = zero;
  hi = zero;
  for (int32_t r = 0; r < rows; ++r, p += step) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(c, zero));
    hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(c, zero));
  }
}

struct DivVectors {
  __m128i mul;
  __m128i shift;
  __m128i count;
  __m128i countLess1;
};

inline __m128i DivideLanes(__m128i s, const DivVectors& d) {
  __m128i q = _mm_srl_epi16(_mm_mulhi_epu16(s, d.mul), d.shift);
  const __m128i rem = _mm_sub_epi16(s, _mm_mullo_epi16(q, d.count));
  // rem < 2 * count <= 514, so the signed compare is exact; true lanes are -1.
  return _mm_sub_epi16(q, _mm_cmpgt_epi16(rem, d.countLess1));
}

// floor((a + b) / 2) on bytes: pavgb rounds up, and it rounded exactly where a + b is odd.
inline __m128i FloorAverage(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

template <RampKind kKind>
void AverageRowsT(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst, int32_t bytes,
                  RowDivisor div, RowShade shade) {
  const ShadeVectors v{Splat16(shade.mulHi), Splat16(shade.mulLo)};
  const DivVectors d{Splat16(div.mul), _mm_cvtsi32_si128(div.shift), Splat16(div.count),
                     Splat16(div.count - 1u)};
  const __m128i zero = _mm_setzero_si128();
  int32_t j = 0;
  if (rows == 2) {
    // Two rows, the most common count: the average without 16-bit sums or a division.
    for (; j + 16 <= bytes; j += 16) {
      const __m128i avg =
          FloorAverage(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j + step)));
      __m128i out = avg;
      if constexpr (kKind != RampKind::Plain) {
        out = _mm_packus_epi16(ShadeLanes<kKind>(_mm_unpacklo_epi8(avg, zero), v),
                               ShadeLanes<kKind>(_mm_unpackhi_epi8(avg, zero), v));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), out);
    }
  }
  for (; j + 16 <= bytes; j += 16) {
    __m128i lo;
    __m128i hi;
    SumRows16(src + j, step, rows, lo, hi);
    lo = ShadeLanes<kKind>(DivideLanes(lo, d), v);
    hi = ShadeLanes<kKind>(DivideLanes(hi, d), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), _mm_packus_epi16(lo, hi));
  }
  AverageRows_C(src + j, step, rows, dst + j, bytes - j, div, shade);
}

}  // namespace

void SelectPixelPairs_SSE2(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes) {
  int32_t j = 0;
  for (; j + 16 <= bytes; j += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j + 3));
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + j));
    // a ^ ((a ^ avg) & m): avg where the mask is set, a elsewhere.
    const __m128i out = _mm_xor_si128(a, _mm_and_si128(_mm_xor_si128(a, FloorAverage(a, b)), m));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), out);
  }
  SelectPixelPairs_C(src + j, mask + j, dst + j, bytes - j);
}

void SelectPixelBoxes_SSE2(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                           int32_t readable, int32_t k, RowDivisor divK, RowDivisor divK1) {
  const __m128i zero = _mm_setzero_si128();
  const DivVectors dk{Splat16(divK.mul), _mm_cvtsi32_si128(divK.shift), Splat16(divK.count),
                      Splat16(divK.count - 1u)};
  const DivVectors dk1{Splat16(divK1.mul), _mm_cvtsi32_si128(divK1.shift), Splat16(divK1.count),
                       Splat16(divK1.count - 1u)};
  int32_t j = 0;
  // Every lane reads up to 3 k bytes ahead, so whole vectors stop 3 k + 16 bytes before the end
  // of what may be read.
  for (; j + 16 <= bytes && j + 3 * k + 16 <= readable; j += 16) {
    __m128i lo = zero;
    __m128i hi = zero;
    for (int32_t i = 0; i < k; ++i) {
      const __m128i c = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(src + j + 3 * static_cast<ptrdiff_t>(i)));
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(c, zero));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(c, zero));
    }
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + j));
    const __m128i extra = _mm_and_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j + 3 * static_cast<ptrdiff_t>(k))),
        m);
    const __m128i lo1 = _mm_add_epi16(lo, _mm_unpacklo_epi8(extra, zero));
    const __m128i hi1 = _mm_add_epi16(hi, _mm_unpackhi_epi8(extra, zero));
    const __m128i mlo = _mm_unpacklo_epi8(m, m);
    const __m128i mhi = _mm_unpackhi_epi8(m, m);
    const __m128i qlo = DivideLanes(lo, dk);
    const __m128i qhi = DivideLanes(hi, dk);
    const __m128i outLo =
        _mm_xor_si128(qlo, _mm_and_si128(_mm_xor_si128(qlo, DivideLanes(lo1, dk1)), mlo));
    const __m128i outHi =
        _mm_xor_si128(qhi, _mm_and_si128(_mm_xor_si128(qhi, DivideLanes(hi1, dk1)), mhi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), _mm_packus_epi16(outLo, outHi));
  }
  SelectPixelBoxes_C(src + j, mask + j, dst + j, bytes - j, readable - j, k, divK, divK1);
}

void RampRowMul_SSE2(const uint8_t* src, uint8_t* dst, int32_t bytes, RowShade shade) {
  switch (shade.kind) {
    case RampKind::Plain: RampRowMulT<RampKind::Plain>(src, dst, bytes, shade); return;
    case RampKind::Rise: RampRowMulT<RampKind::Rise>(src, dst, bytes, shade); return;
    case RampKind::Fall: RampRowMulT<RampKind::Fall>(src, dst, bytes, shade); return;
  }
}

void AverageRows_SSE2(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst, int32_t bytes,
                      RowDivisor div, RowShade shade) {
  switch (shade.kind) {
    case RampKind::Plain:
      AverageRowsT<RampKind::Plain>(src, step, rows, dst, bytes, div, shade);
      return;
    case RampKind::Rise:
      AverageRowsT<RampKind::Rise>(src, step, rows, dst, bytes, div, shade);
      return;
    case RampKind::Fall:
      AverageRowsT<RampKind::Fall>(src, step, rows, dst, bytes, div, shade);
      return;
  }
}

// Blocks of up to 257 rows are summed in 16-bit lanes and added into 32-bit sums; the division
// of the 16 sums is scalar, since a count above 257 means a span of at most a few lines.
void AverageRowsWide_SSE2(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst,
                          int32_t bytes, uint32_t recip, RowShade shade) {
  const __m128i zero = _mm_setzero_si128();
  const auto k = static_cast<uint32_t>(rows);
  int32_t j = 0;
  for (; j + 16 <= bytes; j += 16) {
    __m128i acc[4] = {zero, zero, zero, zero};
    for (int32_t r = 0; r < rows; r += 257) {
      const int32_t block = rows - r < 257 ? rows - r : 257;
      __m128i lo;
      __m128i hi;
      SumRows16(src + j + r * step, step, block, lo, hi);
      acc[0] = _mm_add_epi32(acc[0], _mm_unpacklo_epi16(lo, zero));
      acc[1] = _mm_add_epi32(acc[1], _mm_unpackhi_epi16(lo, zero));
      acc[2] = _mm_add_epi32(acc[2], _mm_unpacklo_epi16(hi, zero));
      acc[3] = _mm_add_epi32(acc[3], _mm_unpackhi_epi16(hi, zero));
    }
    alignas(16) uint32_t sums[16];
    for (int32_t a = 0; a < 4; ++a) {
      _mm_store_si128(reinterpret_cast<__m128i*>(sums + 4 * static_cast<ptrdiff_t>(a)), acc[a]);
    }
    for (int32_t b = 0; b < 16; ++b) {
      dst[j + b] = static_cast<uint8_t>(ShadeValue(DivideExact(sums[b], k, recip), shade));
    }
  }
  AverageRowsWide_C(src + j, step, rows, dst + j, bytes - j, recip, shade);
}

}  // namespace foldfx::fastrow

#endif
