// SSE2 rows: 16 bytes a step on 16-bit lanes, the kernels of rows_kernels.h at their narrowest.
#include "render/fast/rows_kernels.h"

#if defined(FOLDFX_HAVE_SSE2)

namespace foldfx::fastrow {

void RampRowMul_SSE2(const uint8_t* src, uint8_t* dst, int32_t bytes, RowShade shade) {
  RampRowMulAny<V128>(src, dst, bytes, shade);
}

void AverageRows_SSE2(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst, int32_t bytes,
                      RowDivisor div, RowShade shade) {
  AverageRowsAny<V128>(src, step, rows, dst, bytes, div, shade);
}

void SelectPixelPairs_SSE2(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes) {
  SelectPixelPairsAny<V128>(src, mask, dst, bytes);
}

void SelectPixelBoxes_SSE2(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                           int32_t readable, int32_t k, RowDivisor divK, RowDivisor divK1) {
  SelectPixelBoxesAny<V128>(src, mask, dst, bytes, readable, k, divK, divK1);
}

// Blocks of up to 257 rows are summed in 16-bit lanes and added into 32-bit sums; the division
// of the 16 sums is scalar, since a count above 257 means a span of at most a few lines. The rows
// can be any number, too many to stage on the stack, so the tail goes through the C twin.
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
      SumRows<V128>(src + j + r * step, step, block, 16, lo, hi);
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
      dst[j + b] = static_cast<uint8_t>(ShadeValueAt(DivideExact(sums[b], k, recip), shade, j + b));
    }
  }
  AverageRowsWide_C(src + j, step, rows, dst + j, bytes - j, recip, ShadeFrom(shade, j));
}

void SelectPixelBoxes4_SSE2(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                            int32_t readable, int32_t k, RowDivisor divK, RowDivisor divK1) {
  SelectPixelBoxesAny<V128, 4>(src, mask, dst, bytes, readable, k, divK, divK1);
}

void GatherValues4_SSE2(const uint8_t* values, const int32_t* first, int32_t x0, int32_t x1,
                        uint8_t* dstRow, RowShade shade) {
  GatherValues4Any<V128>(values, first, x0, x1, dstRow, shade);
}

void PairWords4_SSE2(const uint8_t* srcRow, const int32_t* first, const int32_t* count, int32_t x0,
                     int32_t x1, uint8_t* dstRow, RowShade shade) {
  PairWords4Any<V128>(srcRow, first, count, x0, x1, dstRow, shade);
}

}  // namespace foldfx::fastrow

#endif
