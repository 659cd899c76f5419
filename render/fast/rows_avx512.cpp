// AVX-512 rows (BW, VBMI): 64 bytes a step, the tails through masked loads and stores, and the
// column pairs through the frame's shuffle plan with one byte permute across 128 source bytes.
// Built with -mavx512f -mavx512bw -mavx512vbmi and only called after the CPU has said it has
// them.
#include "render/fast/simd.h"

#if defined(FOLDFX_HAVE_AVX512)

namespace foldfx::fastrow {

namespace {

using ShadeVectors = ShadeVectors512;

inline __m512i LoadFirst(const uint8_t* p, int64_t n) {
  return _mm512_maskz_loadu_epi8(FirstBytes(n), p);
}

template <RampKind kKind>
void RampRowMulT(const uint8_t* src, uint8_t* dst, int32_t bytes, RowShade shade) {
  const ShadeVectors v = ShadeVectorsFor512(shade);
  int32_t j = 0;
  for (; j + 64 <= bytes; j += 64)
    _mm512_storeu_si512(dst + j, ShadeBytes<kKind>(LoadFirst(src + j, 64), v));
  if (j < bytes) {
    const int64_t n = bytes - j;
    _mm512_mask_storeu_epi8(dst + j, FirstBytes(n), ShadeBytes<kKind>(LoadFirst(src + j, n), v));
  }
}

template <RampKind kKind>
void AverageRowsT(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst, int32_t bytes,
                  RowDivisor div, RowShade shade) {
  const ShadeVectors v = ShadeVectorsFor512(shade);
  const DivVectors512 d = DivVectorsFor512(div);
  const __m512i zero = _mm512_setzero_si512();
  for (int32_t j = 0; j < bytes; j += 64) {
    const int64_t n = bytes - j < 64 ? bytes - j : 64;
    __m512i out;
    if (rows == 2) {
      out = ShadeBytes<kKind>(FloorAverage(LoadFirst(src + j, n), LoadFirst(src + j + step, n)), v);
    } else {
      __m512i lo = zero;
      __m512i hi = zero;
      const uint8_t* p = src + j;
      for (int32_t r = 0; r < rows; ++r, p += step) {
        const __m512i c = LoadFirst(p, n);
        lo = _mm512_add_epi16(lo, _mm512_unpacklo_epi8(c, zero));
        hi = _mm512_add_epi16(hi, _mm512_unpackhi_epi8(c, zero));
      }
      out = _mm512_packus_epi16(ShadeLanes<kKind>(DivideLanes(lo, d), v),
                                ShadeLanes<kKind>(DivideLanes(hi, d), v));
    }
    _mm512_mask_storeu_epi8(dst + j, FirstBytes(n), out);
  }
}

template <RampKind kKind>
void PairBlocksT(const uint8_t* src, int32_t readable, const PairBlock* blocks,
                 const int32_t* offsets, uint8_t* dst, int32_t pixels, RowShade shade) {
  const ShadeVectors v = ShadeVectorsFor512(shade);
  for (int32_t k = 0; kPairBlockPixels * k < pixels; ++k) {
    // The block's 128 source bytes, as far as they may be read; its indices never reach past the
    // pixels it uses, which lie inside.
    const int64_t start = offsets[k];
    const int64_t room = readable - start;
    const __m512i w0 = LoadFirst(src + start, room);
    const __m512i w1 = LoadFirst(src + start + 64, room - 64);
    const __m512i a = _mm512_permutex2var_epi8(w0, _mm512_loadu_si512(blocks[k].a), w1);
    const __m512i b = _mm512_permutex2var_epi8(w0, _mm512_loadu_si512(blocks[k].b), w1);
    const int32_t left = pixels - kPairBlockPixels * k;
    const int64_t n = 3 * static_cast<int64_t>(left < kPairBlockPixels ? left : kPairBlockPixels);
    _mm512_mask_storeu_epi8(dst + 3 * static_cast<ptrdiff_t>(kPairBlockPixels) * k, FirstBytes(n),
                            ShadeBytes<kKind>(FloorAverage(a, b), v));
  }
}

}  // namespace

void RampRowMul_AVX512(const uint8_t* src, uint8_t* dst, int32_t bytes, RowShade shade) {
  WithRampKind(shade.kind,
               [&](auto kind) { RampRowMulT<decltype(kind)::value>(src, dst, bytes, shade); });
}

void AverageRows_AVX512(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst,
                        int32_t bytes, RowDivisor div, RowShade shade) {
  WithRampKind(shade.kind, [&](auto kind) {
    AverageRowsT<decltype(kind)::value>(src, step, rows, dst, bytes, div, shade);
  });
}

void PairBlocks_AVX512(const uint8_t* src, int32_t readable, const PairBlock* blocks,
                       const int32_t* offsets, uint8_t* dst, int32_t pixels, RowShade shade) {
  WithRampKind(shade.kind, [&](auto kind) {
    PairBlocksT<decltype(kind)::value>(src, readable, blocks, offsets, dst, pixels, shade);
  });
}

}  // namespace foldfx::fastrow

#endif
