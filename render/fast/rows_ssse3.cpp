// SSSE3 rows: byte shuffles. Built with -mssse3 and only called after the CPU has said it has
// SSSE3.
#include "render/fast/simd.h"

#if defined(FOLDFX_HAVE_SSSE3)

#include <tmmintrin.h>

#include <cstring>

namespace foldfx::fastrow {

namespace {

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

template <RampKind kKind>
void PairColumnsT(const uint8_t* src, int32_t readable, const uint8_t* patterns, uint8_t* dst,
                  int32_t pixels, RowShade shade) {
  const ShadeVectors<V128> v = ShadeVectorsFor<V128>(shade);
  int32_t s = 0;  // source bytes consumed
  int32_t c = 0;
  // A whole chunk reads 32 source bytes and stores 16: the 16th belongs to the next pixel, which
  // must lie inside the run.
  auto chunk = [&](const PairMasks& m) {
    const __m128i lo = Load(src + s);
    const __m128i hi = Load(src + s + 16);
    const __m128i a =
        _mm_or_si128(_mm_shuffle_epi8(lo, Load(m.aLo)), _mm_shuffle_epi8(hi, Load(m.aHi)));
    const __m128i b =
        _mm_or_si128(_mm_shuffle_epi8(lo, Load(m.bLo)), _mm_shuffle_epi8(hi, Load(m.bHi)));
    return ShadeBytes<V128, kKind>(FloorAverage<V128>(a, b), v);
  };
  for (; kPairChunk * c + kPairChunk + 1 <= pixels && s + 32 <= readable; ++c) {
    const PairMasks& m = kPairTable.masks[patterns[c]];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + kPairChunkBytes * c), chunk(m));
    s += m.advance;
  }
  // The last chunk or two through a vector on the stack, copied out pixel-exact (a partial
  // chunk's pattern bits past `pixels` only move reads, which stay inside readable).
  for (; kPairChunk * c < pixels && s + 32 <= readable; ++c) {
    const PairMasks& m = kPairTable.masks[patterns[c]];
    alignas(16) uint8_t out[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(out), chunk(m));
    const int32_t n = pixels - kPairChunk * c < kPairChunk ? pixels - kPairChunk * c : kPairChunk;
    std::memcpy(dst + kPairChunkBytes * c, out, 3 * static_cast<size_t>(n));
    s += m.advance;
  }
  PairColumns_C(src + s, readable - s, patterns + c, dst + kPairChunkBytes * c,
                pixels - kPairChunk * c, shade);
}

}  // namespace

void PairColumns_SSSE3(const uint8_t* src, int32_t readable, const uint8_t* patterns, uint8_t* dst,
                       int32_t pixels, RowShade shade) {
  WithRampKind(shade.kind, [&](auto kind) {
    PairColumnsT<decltype(kind)::value>(src, readable, patterns, dst, pixels, shade);
  });
}

}  // namespace foldfx::fastrow

#endif
