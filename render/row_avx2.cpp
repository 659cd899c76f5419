// AVX2 rows: the SSE2 rows' arithmetic on 32 bytes a step; tails go to the SSE2 rows. Built with
// -mavx2 and only called after the CPU has said it has AVX2.
#include "render/row_fast.h"

#if defined(FOLDFX_HAVE_AVX2)

#include <immintrin.h>

namespace foldfx::fastrow {

namespace {

// The cast keeps the low 16 bits, so v must fit in them. Values from 32768 up turn negative as a
// short, but the unsigned multiplies read the same bits as unsigned.
inline __m256i Splat16(uint32_t v) { return _mm256_set1_epi16(static_cast<short>(v)); }

struct ShadeVectors {
  __m256i mulHi;
  __m256i mulLo;
};

template <RampKind kKind>
inline __m256i ShadeLanes(__m256i c, const ShadeVectors& v) {
  if constexpr (kKind == RampKind::Plain) {
    return c;
  } else {
    // Gives floor(c * (mulHi * 65536 + mulLo) / 2^24) using 16-bit lanes only, so c * mulHi plus
    // the carried part must stay below 65536. With mulHi = 128 and mulLo = 0, c = 201 gives 25728
    // >> 8 = 100; Rise returns 100 and Fall 101.
    const __m256i q = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(c, v.mulHi), _mm256_mulhi_epu16(c, v.mulLo)), 8);
    if constexpr (kKind == RampKind::Rise) return q;
    return _mm256_sub_epi16(c, q);
  }
}

inline __m256i Load(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Unpack and pack both work within 128-bit lanes, so the bytes come back in their order.
template <RampKind kKind>
inline __m256i ShadeBytes(__m256i c, const ShadeVectors& v) {
  if constexpr (kKind == RampKind::Plain) {
    return c;
  } else {
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_packus_epi16(ShadeLanes<kKind>(_mm256_unpacklo_epi8(c, zero), v),
                               ShadeLanes<kKind>(_mm256_unpackhi_epi8(c, zero), v));
  }
}

// The average instruction rounds up. The lowest bit of a ^ b is set exactly when the sum is odd,
// and taking it off rounds down: 3 and 4 average to 4, less 1 gives 3.
inline __m256i FloorAverage(__m256i a, __m256i b) {
  return _mm256_sub_epi8(_mm256_avg_epu8(a, b),
                         _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}

template <RampKind kKind>
void RampRowMulT(const uint8_t* src, uint8_t* dst, int32_t bytes, RowShade shade) {
  const ShadeVectors v{Splat16(shade.mulHi), Splat16(shade.mulLo)};
  int32_t j = 0;
  for (; j + 32 <= bytes; j += 32) Store(dst + j, ShadeBytes<kKind>(Load(src + j), v));
  // Out of place, the tail is one more vector ending at the last byte: the bytes it writes again
  // get the same values.
  if (j < bytes && bytes >= 32 && Apart(src, dst, bytes)) {
    // For 70 bytes the loop covers 0 to 63 and this store 38 to 69. In place, bytes 38 to 63 would
    // be shaded a second time, so that case goes to the SSE2 row.
    Store(dst + bytes - 32, ShadeBytes<kKind>(Load(src + bytes - 32), v));
    return;
  }
  RampRowMul_SSE2(src + j, dst + j, bytes - j, shade);
}

template <RampKind kKind>
void AverageRowsT(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst, int32_t bytes,
                  RowDivisor div, RowShade shade) {
  const ShadeVectors v{Splat16(shade.mulHi), Splat16(shade.mulLo)};
  const __m256i zero = _mm256_setzero_si256();
  int32_t j = 0;
  // Two rows need no widening or division, as the floor average of bytes is already the sum
  // divided by 2.
  if (rows == 2) {
    for (; j + 32 <= bytes; j += 32) {
      Store(dst + j, ShadeBytes<kKind>(FloorAverage(Load(src + j), Load(src + j + step)), v));
    }
  } else {
    const __m256i mul = Splat16(div.mul);
    const __m128i shift = _mm_cvtsi32_si128(div.shift);
    const __m256i count = Splat16(div.count);
    const __m256i countLess1 = Splat16(div.count - 1u);
    // The multiply and shift give a quotient that may be one too small. If the remainder still
    // reaches count, the comparison yields -1 and subtracting it adds the missing 1: for s = 300
    // and count = 3, a quotient of 99 leaves 3 > 2 and becomes 100. There is only a greater-than
    // comparison, hence count - 1.
    auto divide = [&](__m256i s) {
      const __m256i q = _mm256_srl_epi16(_mm256_mulhi_epu16(s, mul), shift);
      const __m256i rem = _mm256_sub_epi16(s, _mm256_mullo_epi16(q, count));
      return _mm256_sub_epi16(q, _mm256_cmpgt_epi16(rem, countLess1));
    };
    for (; j + 32 <= bytes; j += 32) {
      __m256i lo = zero;
      __m256i hi = zero;
      const uint8_t* p = src + j;
      // The sums are 16-bit: 257 rows of 255 make exactly 65535, and one row more could wrap. The
      // step is signed, so the rows may run either way in memory.
      for (int32_t r = 0; r < rows; ++r, p += step) {
        const __m256i c = Load(p);
        lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(c, zero));
        hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(c, zero));
      }
      Store(dst + j, _mm256_packus_epi16(ShadeLanes<kKind>(divide(lo), v),
                                         ShadeLanes<kKind>(divide(hi), v)));
    }
  }
  AverageRows_SSE2(src + j, step, rows, dst + j, bytes - j, div, shade);
}

struct DivVectors {
  __m256i mul;
  __m128i shift;
  __m256i count;
  __m256i countLess1;
};

// Built once per call, so that the loops do not splat the divisor again for every vector.
DivVectors DivVectorsFor(RowDivisor div) {
  return {Splat16(div.mul), _mm_cvtsi32_si128(div.shift), Splat16(div.count),
          Splat16(div.count - 1u)};
}

// The same corrected division as in AverageRowsT, here for two divisors side by side.
inline __m256i DivideLanes(__m256i s, const DivVectors& d) {
  const __m256i q = _mm256_srl_epi16(_mm256_mulhi_epu16(s, d.mul), d.shift);
  const __m256i rem = _mm256_sub_epi16(s, _mm256_mullo_epi16(q, d.count));
  return _mm256_sub_epi16(q, _mm256_cmpgt_epi16(rem, d.countLess1));
}

// Takes b where the mask bits are set and a where they are clear; a lane must be all ones or all
// zeros, or the two values get mixed.
inline __m256i Select(__m256i a, __m256i b, __m256i mask) {
  return _mm256_xor_si256(a, _mm256_and_si256(_mm256_xor_si256(a, b), mask));
}

// The ramp on 32 bytes, even and odd bytes each in the 16-bit lanes (no unpacking): exact for a
// verified plan, q <= c <= 255.
template <RampKind kKind>
inline __m256i ShadeBytesInPlace(__m256i c, const ShadeVectors& v) {
  if constexpr (kKind == RampKind::Plain) {
    return c;
  } else {
    const __m256i even = _mm256_and_si256(c, _mm256_set1_epi16(0x00FF));
    const __m256i odd = _mm256_srli_epi16(c, 8);
    // Even bytes are shifted down into place as in ShadeLanes. For odd bytes the quotient is
    // already the high byte of the lane, where it belongs, so clearing the low byte is enough: 201
    // * 128 = 25728 is 0x6480, and 0x64 is 100.
    const __m256i q = _mm256_or_si256(
        _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_mullo_epi16(even, v.mulHi), _mm256_mulhi_epu16(even, v.mulLo)),
            8),
        _mm256_andnot_si256(
            _mm256_set1_epi16(0x00FF),
            _mm256_add_epi16(_mm256_mullo_epi16(odd, v.mulHi), _mm256_mulhi_epu16(odd, v.mulLo))));
    if constexpr (kKind == RampKind::Rise) return q;
    return _mm256_sub_epi8(c, q);
  }
}

inline __m256i Halves(const void* low, const void* high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
      _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}

// Two chunks a step, one in each 128-bit lane (the shuffles stay inside lanes): the SSSE3 row's
// work with half the instructions; the rest goes to the SSSE3 row.
template <RampKind kKind>
void PairColumnsT(const uint8_t* src, int32_t readable, const uint8_t* patterns, uint8_t* dst,
                  int32_t pixels, RowShade shade) {
  const ShadeVectors v{Splat16(shade.mulHi), Splat16(shade.mulLo)};
  const __m256i one = _mm256_set1_epi8(1);
  int32_t s = 0;  // source bytes consumed
  int32_t c = 0;
  // The second lane's store ends one byte into the pixel after the pair of chunks, which must lie
  // inside the run; both lanes read 32 source bytes.
  for (; kPairChunk * c + 2 * kPairChunk + 1 <= pixels; c += 2) {
    const PairMasks& m0 = kPairTable.masks[patterns[c]];
    const PairMasks& m1 = kPairTable.masks[patterns[c + 1]];
    // How many source bytes a chunk uses depends on its pattern, so the second chunk's start is
    // known only after the first pattern is looked up.
    const int32_t s1 = s + m0.advance;
    if (s1 + 32 > readable) break;
    const __m256i lo = Halves(src + s, src + s1);
    const __m256i hi = Halves(src + s + 16, src + s1 + 16);
    // Each output byte comes from the first or the second 16 source bytes of its chunk. A shuffle
    // writes 0 where its mask byte has the top bit set, which lets the OR join the two parts.
    const __m256i a = _mm256_or_si256(_mm256_shuffle_epi8(lo, Halves(m0.aLo, m1.aLo)),
                                      _mm256_shuffle_epi8(hi, Halves(m0.aHi, m1.aHi)));
    const __m256i b = _mm256_or_si256(_mm256_shuffle_epi8(lo, Halves(m0.bLo, m1.bLo)),
                                      _mm256_shuffle_epi8(hi, Halves(m0.bHi, m1.bHi)));
    const __m256i avg =
        _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), one));
    const __m256i out = ShadeBytesInPlace<kKind>(avg, v);
    // The second chunk's store rewrites the first's sixteenth byte, so the order matters.
    uint8_t* d = dst + 3 * ptrdiff_t{kPairChunk} * c;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(out));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * ptrdiff_t{kPairChunk}),
                     _mm256_extracti128_si256(out, 1));
    s = s1 + m1.advance;
  }
  // Source, patterns and output move on together, and readable shrinks by the bytes used, so that
  // it still counts from the new source pointer.
  PairColumns_SSSE3(src + s, readable - s, patterns + c, dst + 3 * ptrdiff_t{kPairChunk} * c,
                    pixels - kPairChunk * c, shade);
}

}  // namespace

void PairColumns_AVX2(const uint8_t* src, int32_t readable, const uint8_t* patterns, uint8_t* dst,
                      int32_t pixels, RowShade shade) {
  // The kind is resolved once here, so the loops are compiled per ramp without a branch inside.
  // The other entries with a shade do the same.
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

// Averages, for each byte, the same channel of k successive 3-byte pixels, or of k + 1 where the
// mask is 0xFF. divK and divK1 must divide by k and k + 1. With k = 2 and samples 10, 20 and 60, a
// clear mask gives 15 and a set one 30.
void SelectPixelBoxes_AVX2(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                           int32_t readable, int32_t k, RowDivisor divK, RowDivisor divK1) {
  const __m256i zero = _mm256_setzero_si256();
  const DivVectors dk = DivVectorsFor(divK);
  const DivVectors dk1 = DivVectorsFor(divK1);
  auto step = [&](int32_t j) {
    __m256i lo = zero;
    __m256i hi = zero;
    for (int32_t i = 0; i < k; ++i) {
      const __m256i c = Load(src + j + 3 * static_cast<ptrdiff_t>(i));
      lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(c, zero));
      hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(c, zero));
    }
    const __m256i m = Load(mask + j);
    // Masked-out bytes add 0 here; their quotient by k + 1 is meaningless and is dropped by
    // Select.
    const __m256i extra = _mm256_and_si256(Load(src + j + 3 * static_cast<ptrdiff_t>(k)), m);
    const __m256i lo1 = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(extra, zero));
    const __m256i hi1 = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(extra, zero));
    // Unpacking the mask with itself widens 0xFF to 0xFFFF, the full lane that Select needs;
    // unpacking with zero would give 0x00FF.
    const __m256i outLo =
        Select(DivideLanes(lo, dk), DivideLanes(lo1, dk1), _mm256_unpacklo_epi8(m, m));
    const __m256i outHi =
        Select(DivideLanes(hi, dk), DivideLanes(hi1, dk1), _mm256_unpackhi_epi8(m, m));
    Store(dst + j, _mm256_packus_epi16(outLo, outHi));
  };
  int32_t j = 0;
  // The furthest load in a step starts 3 * k bytes after j, so that load sets the limit on
  // readable.
  for (; j + 32 <= bytes && j + 3 * k + 32 <= readable; j += 32) step(j);
  // The tail as one more vector ending at the last position (dst is apart from src and mask, and
  // the positions it writes again get the same values).
  if (j < bytes && bytes >= 32 && bytes + 3 * k <= readable) {
    step(bytes - 32);
    return;
  }
  SelectPixelBoxes_SSE2(src + j, mask + j, dst + j, bytes - j, readable - j, k, divK, divK1);
}

void RampRowMul_AVX2(const uint8_t* src, uint8_t* dst, int32_t bytes, RowShade shade) {
  switch (shade.kind) {
    case RampKind::Plain: RampRowMulT<RampKind::Plain>(src, dst, bytes, shade); return;
    case RampKind::Rise: RampRowMulT<RampKind::Rise>(src, dst, bytes, shade); return;
    case RampKind::Fall: RampRowMulT<RampKind::Fall>(src, dst, bytes, shade); return;
  }
}

void AverageRows_AVX2(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst, int32_t bytes,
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

// Averages each byte with the same channel of the next pixel where the mask is set, and copies it
// elsewhere: 10 followed by 21 gives 15 or 10. The source must be readable for 3 bytes beyond
// bytes.
void SelectPixelPairs_AVX2(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes) {
  int32_t j = 0;
  for (; j + 32 <= bytes; j += 32) {
    const __m256i a = Load(src + j);
    const __m256i avg = FloorAverage(a, Load(src + j + 3));
    Store(dst + j, _mm256_xor_si256(a, _mm256_and_si256(_mm256_xor_si256(a, avg), Load(mask + j))));
  }
  // Takes the last 0 to 31 bytes, with all three pointers moved on by the same amount.
  SelectPixelPairs_SSE2(src + j, mask + j, dst + j, bytes - j);
}

}  // namespace foldfx::fastrow

#endif
