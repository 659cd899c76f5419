// SSE2 rows: 16 bytes a step on 16-bit lanes; the tail of a row goes through the C twin.
#include "render/fast/simd.h"

#if defined(FOLDFX_HAVE_SSE2)

namespace foldfx::fastrow {

namespace {

using ShadeVectors = ShadeVectors128;

template <RampKind kKind>
void RampRowMulT(const uint8_t* src, uint8_t* dst, int32_t bytes, RowShade shade) {
  const ShadeVectors v = ShadeVectorsFor128(shade);
  auto step16 = [&](int32_t j) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), ShadeBytes<kKind>(c, v));
  };
  int32_t j = 0;
  for (; j + 16 <= bytes; j += 16) step16(j);
  // Out of place, the tail is one more vector ending at the last byte: the bytes it writes again
  // get the same values.
  if (j < bytes && bytes >= 16 && Apart(src, dst, bytes)) {
    step16(bytes - 16);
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

template <RampKind kKind>
void AverageRowsT(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst, int32_t bytes,
                  RowDivisor div, RowShade shade) {
  const ShadeVectors v = ShadeVectorsFor128(shade);
  const DivVectors128 d = DivVectorsFor128(div);
  int32_t j = 0;
  if (rows == 2) {
    // Two rows, the most common count: the average without 16-bit sums or a division.
    for (; j + 16 <= bytes; j += 16) {
      const __m128i avg =
          FloorAverage(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j + step)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), ShadeBytes<kKind>(avg, v));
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
    const __m128i out = Select(a, FloorAverage(a, b), m);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), out);
  }
  SelectPixelPairs_C(src + j, mask + j, dst + j, bytes - j);
}

void SelectPixelBoxes_SSE2(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                           int32_t readable, int32_t k, RowDivisor divK, RowDivisor divK1) {
  const __m128i zero = _mm_setzero_si128();
  const DivVectors128 dk = DivVectorsFor128(divK);
  const DivVectors128 dk1 = DivVectorsFor128(divK1);
  int32_t j = 0;
  // Every lane reads up to 3 k bytes ahead, so whole vectors stop 3 k + 16 bytes before the end
  // of what may be read.
  for (; j + 16 <= bytes && j + 3 * k + 16 <= readable; j += 16) {
    __m128i lo = zero;
    __m128i hi = zero;
    for (ptrdiff_t i = 0; i < k; ++i) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j + 3 * i));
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
    const __m128i outLo = Select(qlo, DivideLanes(lo1, dk1), mlo);
    const __m128i outHi = Select(qhi, DivideLanes(hi1, dk1), mhi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), _mm_packus_epi16(outLo, outHi));
  }
  SelectPixelBoxes_C(src + j, mask + j, dst + j, bytes - j, readable - j, k, divK, divK1);
}

void RampRowMul_SSE2(const uint8_t* src, uint8_t* dst, int32_t bytes, RowShade shade) {
  WithRampKind(shade.kind,
               [&](auto kind) { RampRowMulT<decltype(kind)::value>(src, dst, bytes, shade); });
}

void AverageRows_SSE2(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst, int32_t bytes,
                      RowDivisor div, RowShade shade) {
  WithRampKind(shade.kind, [&](auto kind) {
    AverageRowsT<decltype(kind)::value>(src, step, rows, dst, bytes, div, shade);
  });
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
    for (ptrdiff_t a = 0; a < 4; ++a) {
      _mm_store_si128(reinterpret_cast<__m128i*>(sums + 4 * a), acc[a]);
    }
    for (int32_t b = 0; b < 16; ++b) {
      dst[j + b] = static_cast<uint8_t>(ShadeValue(DivideExact(sums[b], k, recip), shade));
    }
  }
  AverageRowsWide_C(src + j, step, rows, dst + j, bytes - j, recip, shade);
}

}  // namespace foldfx::fastrow

#endif
