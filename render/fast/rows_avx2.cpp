// AVX2 rows: the kernels of rows_kernels.h on 32 bytes a step, and the column pairs, the gather
// and the long sums of column folds. Built with -mavx2 and only called after the CPU has said it
// has AVX2.
#include "render/fast/rows_kernels.h"

#if defined(FOLDFX_HAVE_AVX2)

#include <immintrin.h>

#include <cstring>

namespace foldfx::fastrow {

namespace {

inline __m256i Halves(const void* low, const void* high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
      _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}

// Two chunks a step, one in each 128-bit lane (the shuffles stay inside lanes): the SSSE3 row's
// work with half the instructions, while both lanes' reads of 32 source bytes stay inside
// `readable` and the second lane's store ends inside the run (one byte into the pixel after the
// pair); the rest as the SSSE3 row takes it.
template <RampKind kKind>
void PairColumnsT(const uint8_t* src, int32_t readable, const uint8_t* patterns, uint8_t* dst,
                  int32_t pixels, RowShade shade) {
  const ShadeVectors<V256> v = ShadeVectorsFor<V256>(shade);
  PairColumnsAny<kKind>(src, readable, patterns, dst, pixels, shade, [&](int32_t& s, int32_t& c) {
    for (; kPairChunk * c + 2 * kPairChunk + 1 <= pixels; c += 2) {
      const PairMasks& m0 = kPairTable.masks[patterns[c]];
      const PairMasks& m1 = kPairTable.masks[patterns[c + 1]];
      const int32_t s1 = s + m0.advance;
      if (s1 + 32 > readable) break;
      const __m256i lo = Halves(src + s, src + s1);
      const __m256i hi = Halves(src + s + 16, src + s1 + 16);
      const __m256i a = _mm256_or_si256(_mm256_shuffle_epi8(lo, Halves(m0.aLo, m1.aLo)),
                                        _mm256_shuffle_epi8(hi, Halves(m0.aHi, m1.aHi)));
      const __m256i b = _mm256_or_si256(_mm256_shuffle_epi8(lo, Halves(m0.bLo, m1.bLo)),
                                        _mm256_shuffle_epi8(hi, Halves(m0.bHi, m1.bHi)));
      const __m256i out = ShadeBytes<V256, kKind>(FloorAverage<V256>(a, b), v);
      // The second chunk's store rewrites the first's sixteenth byte, so the order matters.
      uint8_t* d = dst + kPairChunkBytes * c;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(out));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + kPairChunkBytes),
                       _mm256_extracti128_si256(out, 1));
      s = s1 + m1.advance;
    }
  });
}

// 8 columns a step: four bytes a column read one by one (the fourth is the next value's first, so
// a step is taken only while a column after its last one follows), the three wanted bytes of each
// packed within the 128-bit lanes and the two lanes' 12 bytes joined by one dword permute.
template <RampKind kKind>
void GatherValuesT(const uint8_t* values, const int32_t* first, int32_t x0, int32_t x1,
                   uint8_t* dstRow, RowShade shade) {
  const ShadeVectors<V256> v = ShadeVectorsFor<V256>(shade);
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                        1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  int32_t dx = x0;
  for (; dx + 8 < x1; dx += 8) {
    const int32_t* fd = first + dx;
    auto word = [&](int32_t i) { return WordOfPixel(values, fd[i]); };
    const __m256i g =
        _mm256_setr_epi32(word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7));
    const __m256i out =
        ShadeBytes<V256, kKind>(_mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(g, pack), join), v);
    uint8_t* d = dstRow + 3 * static_cast<ptrdiff_t>(dx);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(out));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(out, 1));
  }
  GatherValues_C(values, first, dx, x1, dstRow, shade);
}

// The three channel sums of a run of k >= kLongRun pixels: 48 bytes (16 pixels) a step, each
// channel's bytes picked by a mask and summed by psadbw into 64-bit lanes; the last step is the 48
// bytes that end at the run's last one, the bytes summed already masked off (48 is a multiple of 3,
// so the channels stay in place). Reads only the run's bytes.
constexpr int32_t kLongRun = 16;

struct ChannelMasks {
  __m256i low[3];   // bytes 0..31 of a step
  __m128i high[3];  // bytes 32..47
};

ChannelMasks ChannelMasksFor() {
  uint8_t bytes[3][48] = {};
  for (int32_t j = 0; j < 48; ++j) bytes[j % 3][j] = 0xFF;
  ChannelMasks m{};
  for (int32_t c = 0; c < 3; ++c) {
    m.low[c] = V256::Load(bytes[c]);
    m.high[c] = V128::Load(bytes[c] + 32);
  }
  return m;
}

// 48 zeros then 48 ones: from offset r, the mask that keeps the last r of 48 bytes.
struct KeepLast {
  uint8_t bytes[96];
};
constexpr KeepLast kKeepLast = [] {
  KeepLast k{};
  for (int32_t j = 48; j < 96; ++j) k.bytes[j] = 0xFF;
  return k;
}();

void SumLongRun(const uint8_t* px, ptrdiff_t bytes, const ChannelMasks& m, uint32_t sums[3]) {
  __m256i low[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  __m128i high[3] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  auto step = [&](const uint8_t* p, __m256i keepLow, __m128i keepHigh) {
    const __m256i v0 = _mm256_and_si256(V256::Load(p), keepLow);
    const __m128i v1 =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), keepHigh);
    for (int32_t c = 0; c < 3; ++c) {
      low[c] = _mm256_add_epi64(
          low[c], _mm256_sad_epu8(_mm256_and_si256(v0, m.low[c]), _mm256_setzero_si256()));
      high[c] =
          _mm_add_epi64(high[c], _mm_sad_epu8(_mm_and_si128(v1, m.high[c]), _mm_setzero_si128()));
    }
  };
  const __m256i all = _mm256_set1_epi8(-1);
  ptrdiff_t j = 0;
  for (; j + 48 <= bytes; j += 48) step(px + j, all, _mm256_castsi256_si128(all));
  if (j < bytes) {
    const uint8_t* keep = kKeepLast.bytes + (bytes - j);
    step(px + bytes - 48, V256::Load(keep),
         _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + 32)));
  }
  for (int32_t c = 0; c < 3; ++c) {
    const __m128i q = _mm_add_epi64(high[c], _mm_add_epi64(_mm256_castsi256_si128(low[c]),
                                                           _mm256_extracti128_si256(low[c], 1)));
    // The low 32 bits of the two lanes' sum (a run's sum fits 32 bits); 32-bit x86 has no
    // _mm_cvtsi128_si64.
    sums[c] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi64(q, _mm_unpackhi_epi64(q, q))));
  }
}

}  // namespace

// Long runs through SumLongRun; shorter ones, a column at a time, as the C twin sums them.
void AverageGroups_AVX2(const uint8_t* srcRow, const int32_t* first, const int32_t* count,
                        int32_t x0, int32_t x1, uint8_t* dstRow, const uint8_t* table) {
  const ChannelMasks masks = ChannelMasksFor();
  uint32_t cachedK = 0;
  uint32_t recip = 0;
  for (int32_t dx = x0; dx < x1; ++dx) {
    const auto k = static_cast<uint32_t>(count[dx]);
    if (k < static_cast<uint32_t>(kLongRun)) {
      AverageGroups_C(srcRow, first, count, dx, dx + 1, dstRow, table);
      continue;
    }
    uint32_t sums[3];
    SumLongRun(srcRow + 3 * static_cast<ptrdiff_t>(first[dx]), 3 * static_cast<ptrdiff_t>(k), masks,
               sums);
    if (k != cachedK) {
      cachedK = k;
      recip = Reciprocal(k);
    }
    uint8_t* out = dstRow + 3 * static_cast<ptrdiff_t>(dx);
    for (int32_t c = 0; c < 3; ++c) out[c] = table[DivideExact(sums[c], k, recip)];
  }
}

void GatherValues_AVX2(const uint8_t* values, const int32_t* first, int32_t x0, int32_t x1,
                       uint8_t* dstRow, RowShade shade) {
  WithRampKind(shade.kind, [&](auto kind) {
    GatherValuesT<decltype(kind)::value>(values, first, x0, x1, dstRow, shade);
  });
}

void PairColumns_AVX2(const uint8_t* src, int32_t readable, const uint8_t* patterns, uint8_t* dst,
                      int32_t pixels, RowShade shade) {
  WithRampKind(shade.kind, [&](auto kind) {
    PairColumnsT<decltype(kind)::value>(src, readable, patterns, dst, pixels, shade);
  });
}

void PairLanes_AVX2(const uint8_t* src, const uint8_t* mask, int32_t readable, const uint8_t* index,
                    const int32_t* at, int32_t sourceBytes, uint8_t* dst, int32_t pixels,
                    RowShade shade) {
  PairLanesAny<V256>(src, mask, readable, index, at, sourceBytes, dst, pixels, shade);
}

void PairSums_AVX2(const uint8_t* src, int32_t readable, const uint8_t* index,
                   const int32_t* windows, uint8_t* dst, int32_t pixels, RowShade shade) {
  PairSumsAny<V256>(src, readable, index, windows, dst, pixels, shade);
}

void SelectPixelBoxes_AVX2(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                           int32_t readable, int32_t k, RowDivisor divK, RowDivisor divK1) {
  SelectPixelBoxesAny<V256>(src, mask, dst, bytes, readable, k, divK, divK1);
}

void RampRowMul_AVX2(const uint8_t* src, uint8_t* dst, int32_t bytes, RowShade shade) {
  RampRowMulAny<V256>(src, dst, bytes, shade);
}

void AverageRows_AVX2(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst, int32_t bytes,
                      RowDivisor div, RowShade shade) {
  AverageRowsAny<V256>(src, step, rows, dst, bytes, div, shade);
}

void SelectPixelPairs_AVX2(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes) {
  SelectPixelPairsAny<V256>(src, mask, dst, bytes);
}

void SelectPixelBoxes4_AVX2(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                            int32_t readable, int32_t k, RowDivisor divK, RowDivisor divK1) {
  SelectPixelBoxesAny<V256, 4>(src, mask, dst, bytes, readable, k, divK, divK1);
}

void GatherValues4_AVX2(const uint8_t* values, const int32_t* first, int32_t x0, int32_t x1,
                        uint8_t* dstRow, RowShade shade) {
  GatherValues4Any<V256>(values, first, x0, x1, dstRow, shade);
}

void PairWords4_AVX2(const uint8_t* srcRow, const int32_t* first, const int32_t* count, int32_t x0,
                     int32_t x1, uint8_t* dstRow, RowShade shade) {
  PairWords4Any<V256>(srcRow, first, count, x0, x1, dstRow, shade);
}

}  // namespace foldfx::fastrow

#endif
