// The row kernels written once over a vector width (simd.h's V128, V256, V512), and the one
// wrapper of each signature that runs them over a whole row. A kernel's loads and stores go
// through an Io: WholeVectors for the body of a row, PartVector for the bytes a vector does not
// fill (masked loads and stores on AVX-512, a vector on the stack on the narrower widths), so the
// tail runs the same code as the body. Rows written to the picture start with a head up to the
// output's next vector boundary, so no store of the body splits a cache line. Each row file
// instantiates the wrappers for its width.
#pragma once

#include "render/fast/simd.h"

#if defined(FOLDFX_HAVE_SSE2)

#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif

namespace foldfx::fastrow {
namespace {  // NOLINT(cert-dcl59-cpp,google-build-namespaces): see simd.h

// Loads and stores of whole vectors: `avail` (the bytes from p that may be read or written) is at
// least a vector.
template <class V>
struct WholeVectors {
  static typename V::T Load(const uint8_t* p, ptrdiff_t /*avail*/) { return V::Load(p); }
  static void Store(uint8_t* p, typename V::T v, ptrdiff_t /*avail*/) { V::Store(p, v); }
};

// Loads of the first `avail` bytes (zeros past them) and stores of only those.
template <class V>
struct PartVector {
  static typename V::T Load(const uint8_t* p, ptrdiff_t avail) { return V::LoadFirst(p, avail); }
  static void Store(uint8_t* p, typename V::T v, ptrdiff_t avail) { V::StoreFirst(p, v, avail); }
};

// ---- Kernels: a vector a step from j = 0 while j < bytes.

// kKeep: the shade leaves the bytes of its pattern as they are (ShadeBytesKeep).
template <class V, class Io, RampKind kKind, bool kKeep>
void RampRowMulKernel(const uint8_t* src, uint8_t* dst, int32_t bytes, ShadeVectors<V> v) {
  for (int32_t j = 0; j < bytes; j += V::kBytes) {
    Io::Store(dst + j, ShadeBytesKeep<V, kKind, kKeep>(Io::Load(src + j, bytes - j), v), bytes - j);
  }
}

// V::kBytes bytes of `rows` rows summed in two vectors of 16-bit lanes; rows <= 257.
template <class V, class Io = WholeVectors<V>>
inline void SumRows(const uint8_t* p, ptrdiff_t step, int32_t rows, ptrdiff_t avail,
                    typename V::T& lo, typename V::T& hi) {
  const auto zero = V::Zero();
  lo = zero;
  hi = zero;
  for (int32_t r = 0; r < rows; ++r, p += step) {
    const auto c = Io::Load(p, avail);
    lo = V::Add16(lo, V::UnpackLow8(c, zero));
    hi = V::Add16(hi, V::UnpackHigh8(c, zero));
  }
}

template <class V, class Io, RampKind kKind, bool kKeep>
void AverageRowsKernel(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst,
                       int32_t bytes, DivVectors<V> d, ShadeVectors<V> v) {
  if (rows == 2) {
    // Two rows, the most common count: the average without 16-bit sums or a division.
    for (int32_t j = 0; j < bytes; j += V::kBytes) {
      const auto avg =
          FloorAverage<V>(Io::Load(src + j, bytes - j), Io::Load(src + j + step, bytes - j));
      Io::Store(dst + j, ShadeBytesKeep<V, kKind, kKeep>(avg, v), bytes - j);
    }
    return;
  }
  for (int32_t j = 0; j < bytes; j += V::kBytes) {
    typename V::T lo;
    typename V::T hi;
    SumRows<V, Io>(src + j, step, rows, bytes - j, lo, hi);
    if constexpr (kKeep) {
      // The averages as bytes first, so the kept ones can be picked from them.
      const auto avg = V::Pack16(DivideLanes<V>(lo, d), DivideLanes<V>(hi, d));
      Io::Store(dst + j, ShadeBytesKeep<V, kKind, kKeep>(avg, v), bytes - j);
    } else {
      Io::Store(dst + j,
                V::Pack16(ShadeLanes<V, kKind>(DivideLanes<V>(lo, d), v),
                          ShadeLanes<V, kKind>(DivideLanes<V>(hi, d), v)),
                bytes - j);
    }
  }
}

// Reads src up to bytes + 3.
template <class V, class Io>
void SelectPixelPairsKernel(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes) {
  for (int32_t j = 0; j < bytes; j += V::kBytes) {
    const auto a = Io::Load(src + j, bytes - j);
    const auto avg = FloorAverage<V>(a, Io::Load(src + j + 3, bytes - j));
    Io::Store(dst + j, Select<V>(a, avg, Io::Load(mask + j, bytes - j)), bytes - j);
  }
}

// Reads src up to bytes + kPixel k, within `readable`.
template <class V, class Io, int32_t kPixel>
void SelectPixelBoxesKernel(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                            int32_t readable, int32_t k, DivVectors<V> dk, DivVectors<V> dk1) {
  const auto zero = V::Zero();
  for (int32_t j = 0; j < bytes; j += V::kBytes) {
    auto lo = zero;
    auto hi = zero;
    for (ptrdiff_t i = 0; i < k; ++i) {
      const auto c = Io::Load(src + j + kPixel * i, readable - j - kPixel * i);
      lo = V::Add16(lo, V::UnpackLow8(c, zero));
      hi = V::Add16(hi, V::UnpackHigh8(c, zero));
    }
    const auto m = Io::Load(mask + j, bytes - j);
    const ptrdiff_t ahead = kPixel * static_cast<ptrdiff_t>(k);
    const auto extra = V::And(Io::Load(src + j + ahead, readable - j - ahead), m);
    const auto lo1 = V::Add16(lo, V::UnpackLow8(extra, zero));
    const auto hi1 = V::Add16(hi, V::UnpackHigh8(extra, zero));
    const auto outLo =
        Select<V>(DivideLanes<V>(lo, dk), DivideLanes<V>(lo1, dk1), V::UnpackLow8(m, m));
    const auto outHi =
        Select<V>(DivideLanes<V>(hi, dk), DivideLanes<V>(hi1, dk1), V::UnpackHigh8(m, m));
    Io::Store(dst + j, V::Pack16(outLo, outHi), bytes - j);
  }
}

// ---- Wrappers: every width and alignment.

// The bytes [0, bytes) of a row written at dst: part(io, at, n) with io a PartVector for a head up
// to dst's next vector boundary, a WholeVectors for the whole vectors after it, and a PartVector
// again for the tail.
template <class V, class Part>
inline void AlignedParts(const uint8_t* dst, int32_t bytes, Part&& part) {
  const auto misalign = static_cast<int32_t>(reinterpret_cast<uintptr_t>(dst) % V::kBytes);
  int32_t head = misalign == 0 || !V::kMasked ? 0 : V::kBytes - misalign;
  if (head > bytes) head = bytes;
  if (head > 0) part(PartVector<V>{}, 0, head);
  const int32_t whole = (bytes - head) / V::kBytes * V::kBytes;
  if (whole > 0) part(WholeVectors<V>{}, head, whole);
  if (head + whole < bytes) part(PartVector<V>{}, head + whole, bytes - head - whole);
}

// Each part's shade has the keep pattern turned to where the part starts.
template <class V>
void RampRowMulAny(const uint8_t* src, uint8_t* dst, int32_t bytes, RowShade shade) {
  WithShade(shade, [&](auto kind, auto keep) {
    AlignedParts<V>(dst, bytes, [&](auto io, int32_t at, int32_t n) {
      RampRowMulKernel<V, decltype(io), decltype(kind)::value, decltype(keep)::value>(
          src + at, dst + at, n, ShadeVectorsFor<V>(ShadeFrom(shade, at)));
    });
  });
}

// rows <= 257.
template <class V>
void AverageRowsAny(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst, int32_t bytes,
                    RowDivisor div, RowShade shade) {
  const DivVectors<V> d = DivVectorsFor<V>(div);
  WithShade(shade, [&](auto kind, auto keep) {
    AlignedParts<V>(dst, bytes, [&](auto io, int32_t at, int32_t n) {
      AverageRowsKernel<V, decltype(io), decltype(kind)::value, decltype(keep)::value>(
          src + at, step, rows, dst + at, n, d, ShadeVectorsFor<V>(ShadeFrom(shade, at)));
    });
  });
}

template <class V>
void SelectPixelPairsAny(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes) {
  const int32_t whole = bytes / V::kBytes * V::kBytes;
  SelectPixelPairsKernel<V, WholeVectors<V>>(src, mask, dst, whole);
  SelectPixelPairsKernel<V, PartVector<V>>(src + whole, mask + whole, dst + whole, bytes - whole);
}

// Whole vectors while their reads, kPixel k bytes ahead, stay inside `readable`; the rest, a
// vector or a few, reads only what is readable.
template <class V, int32_t kPixel = 3>
void SelectPixelBoxesAny(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                         int32_t readable, int32_t k, RowDivisor divK, RowDivisor divK1) {
  const DivVectors<V> dk = DivVectorsFor<V>(divK);
  const DivVectors<V> dk1 = DivVectorsFor<V>(divK1);
  const int32_t fits = readable - kPixel * k < bytes ? readable - kPixel * k : bytes;
  const int32_t whole = fits > 0 ? fits / V::kBytes * V::kBytes : 0;
  SelectPixelBoxesKernel<V, WholeVectors<V>, kPixel>(src, mask, dst, whole, readable, k, dk, dk1);
  SelectPixelBoxesKernel<V, PartVector<V>, kPixel>(src + whole, mask + whole, dst + whole,
                                                   bytes - whole, readable - whole, k, dk, dk1);
}

// The words of V::kBytes / 4 columns of 4-byte values, values + 4 * index[i] each.
template <class V>
inline typename V::T GatherWords(const uint8_t* values, const int32_t* index) {
  alignas(64) uint32_t w[V::kBytes / 4];
  for (int32_t i = 0; i < V::kBytes / 4; ++i) {
    std::memcpy(&w[i], values + 4 * static_cast<ptrdiff_t>(index[i]), 4);
  }
  return V::Load(w);
}

// The words of the first and the last pixel of V::kBytes / 4 columns' pairs: index[i] and
// index[i] + count[i] - 1.
template <class V>
inline void GatherPairEnds(const uint8_t* values, const int32_t* index, const int32_t* count,
                           typename V::T& a, typename V::T& b) {
  alignas(64) int32_t last[V::kBytes / 4];
  for (int32_t i = 0; i < V::kBytes / 4; ++i) last[i] = index[i] + count[i] - 1;
  a = GatherWords<V>(values, index);
  b = GatherWords<V>(values, last);
}

// PairWords4_C a vector of columns a step.
template <class V>
void PairWords4Any(const uint8_t* srcRow, const int32_t* first, const int32_t* count, int32_t x0,
                   int32_t x1, uint8_t* dstRow, RowShade shade) {
  constexpr int32_t kColumns = V::kBytes / 4;
  int32_t dx = x0;
  WithShade(shade, [&](auto kind, auto keep) {
    const ShadeVectors<V> v = ShadeVectorsFor<V>(shade);
    for (; dx + kColumns <= x1; dx += kColumns) {
      typename V::T a;
      typename V::T b;
      GatherPairEnds<V>(srcRow, first + dx, count + dx, a, b);
      V::Store(dstRow + 4 * static_cast<ptrdiff_t>(dx),
               ShadeBytesKeep<V, decltype(kind)::value, decltype(keep)::value>(
                   FloorAverage<V>(a, b), v));
    }
  });
  PairWords4_C(srcRow, first, count, dx, x1, dstRow, shade);
}

// GatherValues4_C a vector of columns a step: one word a column, the shade over all of them.
template <class V>
void GatherValues4Any(const uint8_t* values, const int32_t* first, int32_t x0, int32_t x1,
                      uint8_t* dstRow, RowShade shade) {
  constexpr int32_t kColumns = V::kBytes / 4;
  int32_t dx = x0;
  WithShade(shade, [&](auto kind, auto keep) {
    const ShadeVectors<V> v = ShadeVectorsFor<V>(shade);
    for (; dx + kColumns <= x1; dx += kColumns) {
      V::Store(dstRow + 4 * static_cast<ptrdiff_t>(dx),
               ShadeBytesKeep<V, decltype(kind)::value, decltype(keep)::value>(
                   GatherWords<V>(values, first + dx), v));
    }
  });
  GatherValues4_C(values, first, dx, x1, dstRow, shade);
}

#if defined(__SSSE3__)

// One chunk of column pairs (see PairMasks): 32 source bytes from src, of which `avail` may be
// read, and 16 bytes out, of which `room` may be written (the 16th is the next chunk's first).
template <class Io, RampKind kKind>
inline void PairChunk(const uint8_t* src, ptrdiff_t avail, const PairMasks& m, uint8_t* dst,
                      ptrdiff_t room, ShadeVectors<V128> v) {
  const __m128i lo = Io::Load(src, avail);
  const __m128i hi = Io::Load(src + 16, avail - 16);
  const __m128i a = _mm_or_si128(_mm_shuffle_epi8(lo, V128::Load(m.aLo)),
                                 _mm_shuffle_epi8(hi, V128::Load(m.aHi)));
  const __m128i b = _mm_or_si128(_mm_shuffle_epi8(lo, V128::Load(m.bLo)),
                                 _mm_shuffle_epi8(hi, V128::Load(m.bHi)));
  Io::Store(dst, ShadeBytes<V128, kKind>(FloorAverage<V128>(a, b), v), room);
}

// Column pairs: wide(s, c) first takes as many chunks as a wider set does at once, moving the
// source bytes consumed (s) and the chunk (c) on; then a chunk at a time, whole while its reads
// stay inside `readable` and its 16th byte inside the run, else the first bytes of a vector
// (a partial chunk's pattern bits past `pixels` only move reads, which stay inside readable too).
template <RampKind kKind, class Wide>
void PairColumnsAny(const uint8_t* src, int32_t readable, const uint8_t* patterns, uint8_t* dst,
                    int32_t pixels, RowShade shade, Wide&& wide) {
  const ShadeVectors<V128> v = ShadeVectorsFor<V128>(shade);
  int32_t s = 0;
  int32_t c = 0;
  wide(s, c);
  for (; kPairChunk * c < pixels; ++c) {
    const PairMasks& m = kPairTable.masks[patterns[c]];
    uint8_t* d = dst + kPairChunkBytes * c;
    if (kPairChunk * c + kPairChunk + 1 <= pixels && s + 32 <= readable) {
      PairChunk<WholeVectors<V128>, kKind>(src + s, 32, m, d, 16, v);
    } else {
      PairChunk<PartVector<V128>, kKind>(src + s, readable - s, m, d, 3 * (pixels - kPairChunk * c),
                                         v);
    }
    s += m.advance;
  }
}

// Byte shuffles inside 16-byte lanes, and a vector's lanes one by one, at each width.
inline __m128i ShuffleBytes(__m128i v, __m128i index) { return _mm_shuffle_epi8(v, index); }
inline void LanesOf(__m128i v, __m128i lanes[1]) { lanes[0] = v; }
#if defined(__AVX2__)
inline __m256i ShuffleBytes(__m256i v, __m256i index) { return _mm256_shuffle_epi8(v, index); }
inline void LanesOf(__m256i v, __m128i lanes[2]) {
  lanes[0] = _mm256_castsi256_si128(v);
  lanes[1] = _mm256_extracti128_si256(v, 1);
}
#endif
#if defined(__AVX512BW__)
inline __m512i ShuffleBytes(__m512i v, __m512i index) { return _mm512_shuffle_epi8(v, index); }
inline void LanesOf(__m512i v, __m128i lanes[4]) {
  lanes[0] = _mm512_castsi512_si128(v);
  lanes[1] = _mm512_extracti32x4_epi32(v, 1);
  lanes[2] = _mm512_extracti32x4_epi32(v, 2);
  lanes[3] = _mm512_extracti32x4_epi32(v, 3);
}
#endif

// Column pairs in source order (see PairLanes): V::kBytes source bytes a step, averaged, selected,
// compacted lane by lane and shaded, each lane stored at its output offset; `lanes` lanes from
// lane 0 on. Io's loads read within the run's source bytes (src + 3 within those of b), its stores
// write within the run's `bytes` output bytes.
template <class V, class Io, RampKind kKind>
void PairLanesKernel(const uint8_t* src, const uint8_t* mask, const uint8_t* index,
                     const int32_t* at, int32_t lanes, int32_t sourceBytes, uint8_t* dst,
                     int32_t bytes, ShadeVectors<V> v) {
  constexpr size_t kLanes = V::kBytes / kPairLaneBytes;
  constexpr bool kWhole = std::is_same_v<Io, WholeVectors<V>>;
  using Lane = std::conditional_t<kWhole, WholeVectors<V128>, PartVector<V128>>;
  for (int32_t l = 0; l < lanes; l += static_cast<int32_t>(kLanes)) {
    const int32_t j = kPairLaneBytes * l;
    const auto a = Io::Load(src + j, sourceBytes - j);
    const auto b = Io::Load(src + j + 3, sourceBytes - j - 3);
    const auto m = Io::Load(mask + j, sourceBytes - j);
    // floor((a + b) / 2) where m is set, else a: a averaged with b there and with itself
    // elsewhere (pavgb rounds up exactly where the two differ in their lowest bit).
    const auto differ = V::And(V::Xor(a, b), m);
    const auto average = V::Sub8(V::Average8(a, V::Xor(a, differ)), V::And(differ, V::Splat8(1)));
    // A lane keeps no more bytes than it holds, so the plan past the source bytes is not needed.
    const auto kept = ShuffleBytes(average, Io::Load(index + j, sourceBytes - j));
    __m128i out[kLanes];
    LanesOf(ShadeBytes<V, kKind>(kept, v), out);
    for (size_t i = 0; i < kLanes && (kWhole || l + static_cast<int32_t>(i) < lanes); ++i) {
      const int32_t o = at[l + static_cast<int32_t>(i)];
      Lane::Store(dst + o, out[i], bytes - o);
    }
  }
}

// Whole vectors while their reads stay inside the run's source bytes (and those of b inside
// `readable`) and every lane's 16-byte store inside the run; the rest, a vector or two, reads and
// writes only those.
template <class V>
void PairLanesAny(const uint8_t* src, const uint8_t* mask, int32_t readable, const uint8_t* index,
                  const int32_t* at, int32_t sourceBytes, uint8_t* dst, int32_t pixels,
                  RowShade shade) {
  constexpr int32_t kLanes = V::kBytes / kPairLaneBytes;
  const ShadeVectors<V> v = ShadeVectorsFor<V>(shade);
  const int32_t lanes = PairLaneCount(sourceBytes);
  const int32_t bytes = 3 * pixels;
  const int32_t reads = sourceBytes < readable - 3 ? sourceBytes : readable - 3;
  int32_t whole = reads > 0 ? reads / V::kBytes * kLanes : 0;
  while (whole > 0 && at[whole - 1] + kPairLaneBytes > bytes) whole -= kLanes;
  const int32_t j = kPairLaneBytes * whole;
  WithRampKind(shade.kind, [&](auto kind) {
    constexpr RampKind kKind = decltype(kind)::value;
    PairLanesKernel<V, WholeVectors<V>, kKind>(src, mask, index, at, whole, sourceBytes, dst, bytes,
                                               v);
    PairLanesKernel<V, PartVector<V>, kKind>(src + j, mask + j, index + j, at + whole,
                                             lanes - whole, sourceBytes - j, dst, bytes, v);
  });
}

// The sums of neighbouring byte pairs in 16-bit lanes (bytes 2i and 2i + 1 of the vector, both
// unsigned: at most 510).
inline __m128i SumBytePairs(__m128i v) { return _mm_maddubs_epi16(v, _mm_set1_epi8(1)); }
// One 16-byte window of source bytes a 128-bit lane: src + windows[i] for lane i. W: how a window
// is read (whole, or only the bytes of it that may be read).
template <class W>
inline __m128i LoadWindows(V128 /*width*/, const uint8_t* src, const int32_t* windows,
                           int32_t readable) {
  return W::Load(src + windows[0], readable - windows[0]);
}
#if defined(__AVX2__)
inline __m256i SumBytePairs(__m256i v) { return _mm256_maddubs_epi16(v, _mm256_set1_epi8(1)); }
template <class W>
inline __m256i LoadWindows(V256 /*width*/, const uint8_t* src, const int32_t* windows,
                           int32_t readable) {
  const __m128i low = W::Load(src + windows[0], readable - windows[0]);
  const __m128i high = W::Load(src + windows[1], readable - windows[1]);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}
#endif

// Column pairs summed in 16-bit lanes (see PairSums): a group of kPairSumGroup output bytes is
// kPairSumGroup / V::kBytes steps, each two vectors of sums (its output bytes 0..7 and 8..15 of
// every 16, whose slots are 2 apart) packed into V::kBytes bytes in order. Io's loads read only
// what is readable, its stores write within the run's `bytes` output bytes.
template <class V, class Io, RampKind kKind>
void PairSumsKernel(const uint8_t* src, int32_t readable, const uint8_t* index,
                    const int32_t* windows, int32_t groups, uint8_t* dst, int32_t bytes,
                    ShadeVectors<V> v) {
  static_assert(V::kBytes <= kPairSumGroup, "a vector's slots lie in one group");
  static_assert(kPairSumWindow == 16 && kPairSumIndexBytes == 16,
                "a window and its index fill a lane");
  constexpr int32_t kSteps = kPairSumGroup / V::kBytes;
  using Window =
      std::conditional_t<std::is_same_v<Io, WholeVectors<V>>, WholeVectors<V128>, PartVector<V128>>;
  auto sums = [&](int32_t slot) {
    const auto pairs = ShuffleBytes(LoadWindows<Window>(V{}, src, windows + slot, readable),
                                    V::Load(index + ptrdiff_t{kPairSumIndexBytes} * slot));
    return ShadeLanes<V, kKind>(V::template ShiftRight16<1>(SumBytePairs(pairs)), v);
  };
  for (int32_t g = 0; g < groups; ++g) {
    for (int32_t h = 0; h < kSteps; ++h) {
      const int32_t o = kPairSumGroup * g + V::kBytes * h;
      const int32_t slot = kPairSumSlots * g + h;
      Io::Store(dst + o, V::Pack16(sums(slot), sums(slot + 2)), bytes - o);
    }
  }
}

// Whole groups while every window's 16 bytes are readable and the group's output lies inside the
// run; the rest, a group or two, reads and writes only those.
template <class V>
void PairSumsAny(const uint8_t* src, int32_t readable, const uint8_t* index, const int32_t* windows,
                 uint8_t* dst, int32_t pixels, RowShade shade) {
  const ShadeVectors<V> v = ShadeVectorsFor<V>(shade);
  const int32_t bytes = 3 * pixels;
  const int32_t groups = PairSumGroups(pixels);
  // A group's last slot has its greatest window.
  int32_t whole = bytes / kPairSumGroup;
  while (whole > 0 && windows[kPairSumSlots * whole - 1] + kPairSumWindow > readable) --whole;
  const int32_t at = kPairSumGroup * whole;
  WithRampKind(shade.kind, [&](auto kind) {
    constexpr RampKind kKind = decltype(kind)::value;
    PairSumsKernel<V, WholeVectors<V>, kKind>(src, readable, index, windows, whole, dst, bytes, v);
    PairSumsKernel<V, PartVector<V>, kKind>(src, readable, index + kPairSumGroupIndexBytes * whole,
                                            windows + ptrdiff_t{kPairSumSlots} * whole,
                                            groups - whole, dst + at, bytes - at, v);
  });
}

#endif  // __SSSE3__

}  // namespace
}  // namespace foldfx::fastrow

#endif  // FOLDFX_HAVE_SSE2
