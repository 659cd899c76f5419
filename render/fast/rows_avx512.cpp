// AVX-512 rows (BW, VBMI): the kernels of rows_kernels.h on 64 bytes a step, the column pairs
// through the frame's shuffle plan with one byte permute across 128 source bytes, and the gather
// and the sums of column folds. Built with -mavx512f -mavx512bw -mavx512vbmi and only called after
// the CPU has said it has them.
#include <cstring>

#include "render/fast/rows_kernels.h"

#if defined(FOLDFX_HAVE_AVX512)

namespace foldfx::fastrow {

namespace {

// The sum of the eight 64-bit lanes, halved down (the masked forms here and below: the unmasked
// ones leave an undefined source that this compiler warns of).
inline uint64_t SumLanes(__m512i x) {
  const __m256i h = _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xF, x, 0),
                                     _mm512_maskz_extracti64x4_epi64(0xF, x, 1));
  const __m128i q = _mm_add_epi64(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
  // A store rather than _mm_cvtsi128_si64, which 32-bit x86 lacks.
  uint64_t sum = 0;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&sum), _mm_add_epi64(q, _mm_unpackhi_epi64(q, q)));
  return sum;
}

// Blocks with a block after them whose 128 source bytes may all be read go through whole vectors
// (the store's 64th byte is the next block's first and is written again); the others read the
// source as far as it may be read (the indices never reach past the pixels a block uses, which lie
// inside) and write the pixels of the run only.
template <RampKind kKind>
void PairBlocksT(const uint8_t* src, int32_t readable, const PairBlock* blocks,
                 const int32_t* offsets, uint8_t* dst, int32_t pixels, RowShade shade) {
  const ShadeVectors<V512> v = ShadeVectorsFor<V512>(shade);
  auto block = [&](auto io, int32_t k, ptrdiff_t room) {
    using Io = decltype(io);
    const uint8_t* w = src + offsets[k];
    const ptrdiff_t avail = readable - static_cast<ptrdiff_t>(offsets[k]);
    const __m512i w0 = Io::Load(w, avail);
    const __m512i w1 = Io::Load(w + 64, avail - 64);
    const __m512i a = _mm512_permutex2var_epi8(w0, _mm512_loadu_si512(blocks[k].a), w1);
    const __m512i b = _mm512_permutex2var_epi8(w0, _mm512_loadu_si512(blocks[k].b), w1);
    Io::Store(dst + 3 * static_cast<ptrdiff_t>(kPairBlockPixels) * k,
              ShadeBytes<V512, kKind>(FloorAverage<V512>(a, b), v), room);
  };
  const int32_t count = PairBlockCount(pixels);
  for (int32_t k = 0; k < count; ++k) {
    if (k + 1 < count && offsets[k] + 128 <= readable) {
      block(WholeVectors<V512>{}, k, 64);
    } else {
      const int32_t left = pixels - kPairBlockPixels * k;
      block(PartVector<V512>{}, k,
            3 * static_cast<ptrdiff_t>(left < kPairBlockPixels ? left : kPairBlockPixels));
    }
  }
}

// 16 columns a step: four bytes a column read one by one, which beats the vector gather here (the
// fourth is the next value's first, so a step is taken only while a column after its last one
// follows), the three wanted bytes of each packed together by one permute, the shade over all 48.
template <RampKind kKind>
void GatherValuesT(const uint8_t* values, const int32_t* first, int32_t x0, int32_t x1,
                   uint8_t* dstRow, RowShade shade) {
  const ShadeVectors<V512> v = ShadeVectorsFor<V512>(shade);
  alignas(64) uint8_t packIndex[64] = {};
  for (int32_t j = 0; j < 48; ++j) packIndex[j] = static_cast<uint8_t>(4 * (j / 3) + j % 3);
  const __m512i pack = _mm512_load_si512(packIndex);
  int32_t dx = x0;
  for (; dx + 16 < x1; dx += 16) {
    const int32_t* fd = first + dx;
    auto word = [&](int32_t i) { return WordOfPixel(values, fd[i]); };
    const __m512i g = _mm512_setr_epi32(word(0), word(1), word(2), word(3), word(4), word(5),
                                        word(6), word(7), word(8), word(9), word(10), word(11),
                                        word(12), word(13), word(14), word(15));
    const __m512i out =
        ShadeBytes<V512, kKind>(_mm512_maskz_permutexvar_epi8(~__mmask64{0}, pack, g), v);
    _mm512_mask_storeu_epi8(dstRow + 3 * static_cast<ptrdiff_t>(dx), FirstBytes(48), out);
  }
  GatherValues_C(values, first, dx, x1, dstRow, shade);
}

}  // namespace

void SelectPixelBoxes_AVX512(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                             int32_t readable, int32_t k, RowDivisor divK, RowDivisor divK1) {
  SelectPixelBoxesAny<V512>(src, mask, dst, bytes, readable, k, divK, divK1);
}

void SelectPixelPairs_AVX512(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes) {
  SelectPixelPairsAny<V512>(src, mask, dst, bytes);
}

void SelectPixelBoxes4_AVX512(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                              int32_t readable, int32_t k, RowDivisor divK, RowDivisor divK1) {
  SelectPixelBoxesAny<V512, 4>(src, mask, dst, bytes, readable, k, divK, divK1);
}

void GatherValues4_AVX512(const uint8_t* values, const int32_t* first, int32_t x0, int32_t x1,
                          uint8_t* dstRow, RowShade shade) {
  GatherValues4Any<V512>(values, first, x0, x1, dstRow, shade);
}

namespace {

// 16 columns a step whose pixels lie within 32 source pixels of the first (always, where the
// runs follow each other): those pixels in two masked loads (no byte past the last one used is
// read) and both ends of every pair picked by a dword permute across them; other steps read a
// word a column.
template <RampKind kKind, bool kKeep>
void PairWords4T(const uint8_t* srcRow, const int32_t* first, const int32_t* count, int32_t x0,
                 int32_t x1, uint8_t* dstRow, RowShade shade) {
  const ShadeVectors<V512> v = ShadeVectorsFor<V512>(shade);
  const __m512i one = _mm512_set1_epi32(1);
  int32_t dx = x0;
  for (; dx + 16 <= x1; dx += 16) {
    const int32_t base = first[dx];
    const int32_t span = first[dx + 15] + count[dx + 15] - base;
    __m512i a;
    __m512i b;
    if (span <= 32) {
      const uint8_t* p = srcRow + 4 * static_cast<ptrdiff_t>(base);
      const ptrdiff_t bytes = 4 * static_cast<ptrdiff_t>(span);
      const __m512i w0 = V512::LoadFirst(p, bytes);
      const __m512i w1 = V512::LoadFirst(p + 64, bytes - 64);
      const __m512i ia = _mm512_sub_epi32(_mm512_loadu_si512(first + dx), _mm512_set1_epi32(base));
      const __m512i ib =
          _mm512_add_epi32(ia, _mm512_sub_epi32(_mm512_loadu_si512(count + dx), one));
      a = _mm512_permutex2var_epi32(w0, ia, w1);
      b = _mm512_permutex2var_epi32(w0, ib, w1);
    } else {
      GatherPairEnds<V512>(srcRow, first + dx, count + dx, a, b);
    }
    V512::Store(dstRow + 4 * static_cast<ptrdiff_t>(dx),
                ShadeBytesKeep<V512, kKind, kKeep>(FloorAverage<V512>(a, b), v));
  }
  PairWords4_C(srcRow, first, count, dx, x1, dstRow, shade);
}

}  // namespace

void PairWords4_AVX512(const uint8_t* srcRow, const int32_t* first, const int32_t* count,
                       int32_t x0, int32_t x1, uint8_t* dstRow, RowShade shade) {
  WithShade(shade, [&](auto kind, auto keep) {
    PairWords4T<decltype(kind)::value, decltype(keep)::value>(srcRow, first, count, x0, x1, dstRow,
                                                              shade);
  });
}

namespace {

// Short runs, 16 columns at once: the i-th pixel of every column's run in one gather of four bytes
// a column (the fourth is the next pixel's first, so a step is taken only while a column after
// its last one follows), the channels summed in 16-bit halves of the lanes. A sum s <= 255 k of
// k <= kShortRun pixels is divided as (s * ceil(2^20 / k)) >> 20: the error stays below
// 255 * 16 / 2^20 < 1 / 16, too little to carry a quotient past the next integer. The flap table
// is read with two permutes across 128 bytes each.
constexpr int32_t kShortRun = 16;

struct ShortRunTables {
  __m512i inverse;  // lane k - 1: ceil(2^20 / k)
  __m512i table[4];
  __m512i pack;  // bytes 4 j .. 4 j + 2 to 3 j .. 3 j + 2
};

ShortRunTables ShortRunTablesFor(const uint8_t* table) {
  ShortRunTables t{};
  alignas(64) int32_t inverse[16];
  for (int32_t k = 1; k <= kShortRun; ++k) inverse[k - 1] = ((1 << 20) + k - 1) / k;
  t.inverse = _mm512_load_si512(inverse);
  for (int32_t i = 0; i < 4; ++i) t.table[i] = _mm512_loadu_si512(table + ptrdiff_t{64} * i);
  alignas(64) uint8_t packIndex[64] = {};
  for (int32_t j = 0; j < 48; ++j) packIndex[j] = static_cast<uint8_t>(4 * (j / 3) + j % 3);
  t.pack = _mm512_load_si512(packIndex);
  return t;
}

// 16 columns from dx on, every count in 1..kShortRun.
void AverageShortRuns(const uint8_t* srcRow, const int32_t* first, const int32_t* count, int32_t dx,
                      uint8_t* dstRow, const ShortRunTables& t) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i low = _mm512_set1_epi32(0x00FF00FF);
  const __m512i f = _mm512_loadu_si512(first + dx);
  const __m512i k = _mm512_loadu_si512(count + dx);
  __m512i at = _mm512_add_epi32(f, _mm512_add_epi32(f, f));
  __m512i sum02 = zero;  // channel 0 in the low halves, channel 2 in the high ones
  __m512i sum1 = zero;   // channel 1 in the low halves
  for (int32_t i = 0;; ++i) {
    const __mmask16 live = _mm512_cmpgt_epi32_mask(k, _mm512_set1_epi32(i));
    if (live == 0) break;
    const __m512i g = _mm512_mask_i32gather_epi32(zero, live, at, srcRow, 1);
    sum02 = _mm512_add_epi32(sum02, _mm512_and_si512(g, low));
    sum1 = _mm512_add_epi32(sum1, _mm512_and_si512(_mm512_maskz_srli_epi32(0xFFFF, g, 8), low));
    at = _mm512_add_epi32(at, _mm512_set1_epi32(3));
  }
  const __m512i inverse =
      _mm512_maskz_permutexvar_epi32(0xFFFF, _mm512_sub_epi32(k, _mm512_set1_epi32(1)), t.inverse);
  const __m512i word = _mm512_set1_epi32(0xFFFF);
  auto divide = [&](__m512i sum) {
    return _mm512_maskz_srli_epi32(0xFFFF, _mm512_mullo_epi32(sum, inverse), 20);
  };
  const __m512i q0 = divide(_mm512_and_si512(sum02, word));
  const __m512i q1 = divide(_mm512_and_si512(sum1, word));
  const __m512i q2 = divide(_mm512_maskz_srli_epi32(0xFFFF, sum02, 16));
  const __m512i q = _mm512_or_si512(q0, _mm512_or_si512(_mm512_maskz_slli_epi32(0xFFFF, q1, 8),
                                                        _mm512_maskz_slli_epi32(0xFFFF, q2, 16)));
  const __m512i lo = _mm512_permutex2var_epi8(t.table[0], q, t.table[1]);
  const __m512i hi = _mm512_permutex2var_epi8(t.table[2], q, t.table[3]);
  const __m512i out = _mm512_mask_blend_epi8(_mm512_movepi8_mask(q), lo, hi);
  _mm512_mask_storeu_epi8(dstRow + 3 * static_cast<ptrdiff_t>(dx), FirstBytes(48),
                          _mm512_maskz_permutexvar_epi8(~__mmask64{0}, t.pack, out));
}

}  // namespace

// Short runs 16 columns at a time (AverageShortRuns); the rest, a column at a time, summed 48
// bytes (16 pixels) a step: the channel bytes picked by a mask each, summed by psadbw into 64-bit
// lanes; the loads stop at the run's last byte.
void AverageGroups_AVX512(const uint8_t* srcRow, const int32_t* first, const int32_t* count,
                          int32_t x0, int32_t x1, uint8_t* dstRow, const uint8_t* table) {
  const ShortRunTables shortRuns = ShortRunTablesFor(table);
  alignas(64) uint8_t channelMask[3][64] = {};
  for (int32_t j = 0; j < 48; ++j) channelMask[j % 3][j] = 0xFF;
  const __m512i m0 = _mm512_load_si512(channelMask[0]);
  const __m512i m1 = _mm512_load_si512(channelMask[1]);
  const __m512i m2 = _mm512_load_si512(channelMask[2]);
  const __m512i zero = _mm512_setzero_si512();
  uint32_t cachedK = 0;
  uint32_t recip = 0;
  for (int32_t dx = x0; dx < x1; ++dx) {
    if (dx + 16 < x1 && _mm512_cmpgt_epi32_mask(_mm512_loadu_si512(count + dx),
                                                _mm512_set1_epi32(kShortRun)) == 0) {
      AverageShortRuns(srcRow, first, count, dx, dstRow, shortRuns);
      dx += 15;
      continue;
    }
    const auto k = static_cast<uint32_t>(count[dx]);
    if (k < 2) {
      // A single pixel has nothing to sum.
      AverageGroups_C(srcRow, first, count, dx, dx + 1, dstRow, table);
      continue;
    }
    const uint8_t* px = srcRow + 3 * static_cast<ptrdiff_t>(first[dx]);
    uint8_t* out = dstRow + 3 * static_cast<ptrdiff_t>(dx);
    __m512i a0 = zero;
    __m512i a1 = zero;
    __m512i a2 = zero;
    const ptrdiff_t bytes = 3 * static_cast<ptrdiff_t>(k);
    for (ptrdiff_t j = 0; j < bytes; j += 48) {
      const __m512i v = V512::LoadFirst(px + j, bytes - j < 48 ? bytes - j : 48);
      a0 = _mm512_add_epi64(a0, _mm512_sad_epu8(_mm512_and_si512(v, m0), zero));
      a1 = _mm512_add_epi64(a1, _mm512_sad_epu8(_mm512_and_si512(v, m1), zero));
      a2 = _mm512_add_epi64(a2, _mm512_sad_epu8(_mm512_and_si512(v, m2), zero));
    }
    if (k != cachedK) {
      cachedK = k;
      recip = Reciprocal(k);
    }
    // A run's sum is at most 255 * 2^24 and fits 32 bits, so channels 0 and 1 share one sum of
    // lanes: channel 1 in the upper halves, where no carry from channel 0 can reach.
    const auto sum01 = SumLanes(_mm512_add_epi64(a0, _mm512_maskz_slli_epi64(0xFF, a1, 32)));
    const auto sum2 = SumLanes(a2);
    out[0] = table[DivideExact(static_cast<uint32_t>(sum01), k, recip)];
    out[1] = table[DivideExact(static_cast<uint32_t>(sum01 >> 32), k, recip)];
    out[2] = table[DivideExact(static_cast<uint32_t>(sum2), k, recip)];
  }
}

// Runs of 16 pixels or more, 64 bytes (16 pixels) a step: each byte of a pixel picked by a mask
// and summed by psadbw into 64-bit lanes, the loads stopping at the run's last byte; shorter
// runs as the C twin sums them.
void AverageGroups4_AVX512(const uint8_t* srcRow, const int32_t* first, const int32_t* count,
                           int32_t x0, int32_t x1, uint8_t* dstRow, const uint8_t* table,
                           uint32_t keep) {
  const __m512i zero = _mm512_setzero_si512();
  __m512i byteMask[4];
  for (int32_t c = 0; c < 4; ++c) byteMask[c] = _mm512_set1_epi32(0xFF << (8 * c));
  uint32_t cachedK = 0;
  uint32_t recip = 0;
  for (int32_t dx = x0; dx < x1; ++dx) {
    const auto k = static_cast<uint32_t>(count[dx]);
    if (k < 16) {
      AverageGroups4_C(srcRow, first, count, dx, dx + 1, dstRow, table, keep);
      continue;
    }
    const uint8_t* px = srcRow + 4 * static_cast<ptrdiff_t>(first[dx]);
    const ptrdiff_t bytes = 4 * static_cast<ptrdiff_t>(k);
    __m512i a[4] = {zero, zero, zero, zero};
    for (ptrdiff_t j = 0; j < bytes; j += 64) {
      const __m512i v = V512::LoadFirst(px + j, bytes - j);
      for (int32_t c = 0; c < 4; ++c) {
        a[c] = _mm512_add_epi64(a[c], _mm512_sad_epu8(_mm512_and_si512(v, byteMask[c]), zero));
      }
    }
    if (k != cachedK) {
      cachedK = k;
      recip = Reciprocal(k);
    }
    // A run's sum fits 32 bits (at most 255 * 2^24), so two bytes share one sum of lanes, the
    // second in the upper halves. Byte c of a pixel was summed in the byte of its lane it lies in,
    // which psadbw does not care about.
    const uint64_t sum01 =
        SumLanes(_mm512_add_epi64(a[0], _mm512_maskz_slli_epi64(0xFF, a[1], 32)));
    const uint64_t sum23 =
        SumLanes(_mm512_add_epi64(a[2], _mm512_maskz_slli_epi64(0xFF, a[3], 32)));
    const uint32_t sums[4] = {static_cast<uint32_t>(sum01), static_cast<uint32_t>(sum01 >> 32),
                              static_cast<uint32_t>(sum23), static_cast<uint32_t>(sum23 >> 32)};
    uint8_t* out = dstRow + 4 * static_cast<ptrdiff_t>(dx);
    for (int32_t c = 0; c < 4; ++c) {
      const uint32_t q = DivideExact(sums[c], k, recip);
      out[c] = KeepsByte(keep, c) ? static_cast<uint8_t>(q) : table[q];
    }
  }
}

void RampRowMul_AVX512(const uint8_t* src, uint8_t* dst, int32_t bytes, RowShade shade) {
  RampRowMulAny<V512>(src, dst, bytes, shade);
}

void AverageRows_AVX512(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst,
                        int32_t bytes, RowDivisor div, RowShade shade) {
  AverageRowsAny<V512>(src, step, rows, dst, bytes, div, shade);
}

void GatherValues_AVX512(const uint8_t* values, const int32_t* first, int32_t x0, int32_t x1,
                         uint8_t* dstRow, RowShade shade) {
  WithRampKind(shade.kind, [&](auto kind) {
    GatherValuesT<decltype(kind)::value>(values, first, x0, x1, dstRow, shade);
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
