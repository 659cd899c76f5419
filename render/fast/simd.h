// What the SIMD row files share: each vector width's lane operations under one set of names
// (V128 for SSE2 and SSSE3, V256 for AVX2, V512 for AVX-512 BW), and the arithmetic written once
// over them: the floor of a byte average, the ramp in 16-bit lanes and on bytes, the row divisor;
// then the switch from a ramp kind to the row template made for it. x86 and WebAssembly SIMD.
//
// Everything here has internal linkage on purpose: each row file is built for its own instruction
// set (SSE2, -mssse3, -mavx2, -mavx512bw), and one inline copy shared between them could be the
// AVX2 build of a helper, run by the SSE2 rows on a CPU without AVX2.
#pragma once

#include "render/fast/rows.h"

#if defined(FOLDFX_HAVE_SSE2)

#include <emmintrin.h>

#include <cstring>
#include <type_traits>

#if defined(__AVX2__) || defined(__AVX512BW__)
#include <immintrin.h>
#endif

namespace foldfx::fastrow {
namespace {  // NOLINT(cert-dcl59-cpp,google-build-namespaces): see the note above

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

// Calls row(kind, keep) with both constant: keep true where the shade leaves some bytes as they
// are (4-byte pixels), so the 3-byte rows carry no blend; a plain shade keeps everything anyway.
template <class Row>
inline void WithShade(RowShade shade, Row&& row) {
  WithRampKind(shade.kind, [&](auto kind) {
    if constexpr (decltype(kind)::value != RampKind::Plain) {
      if (shade.keep != 0) {
        row(kind, std::true_type{});
        return;
      }
    }
    row(kind, std::false_type{});
  });
}

// The four bytes from 3 * index on: a pixel's three values and the next one's first, for the
// gathers that read a word a pixel.
inline int32_t WordOfPixel(const uint8_t* values, int32_t index) {
  int32_t w;
  std::memcpy(&w, values + 3 * static_cast<ptrdiff_t>(index), 4);
  return w;
}

// The lane operations of one vector width. The intrinsics of the three widths differ only in their
// prefix and the suffix of the whole-vector ones, so one list serves all three. Unpack, pack and
// the 16-bit shifts work within 128-bit lanes at every width, which keeps the bytes in order.
#define FOLDFX_VECTOR_WIDTH(Name, Type, P, S)                                        \
  struct Name##Lanes {                                                               \
    using T = Type;                                                                  \
    static constexpr int32_t kBytes = static_cast<int32_t>(sizeof(Type));            \
    static T Load(const void* p) { return P##_loadu_##S(static_cast<const T*>(p)); } \
    static void Store(void* p, T v) { P##_storeu_##S(static_cast<T*>(p), v); }       \
    static T Zero() { return P##_setzero_##S(); }                                    \
    static T Splat8(uint32_t v) { return P##_set1_epi8(static_cast<char>(v)); }      \
    static T Splat16(uint32_t v) { return P##_set1_epi16(static_cast<short>(v)); }   \
    static T Splat32(uint32_t v) { return P##_set1_epi32(static_cast<int>(v)); }     \
    static T And(T a, T b) { return P##_and_##S(a, b); }                             \
    static T Xor(T a, T b) { return P##_xor_##S(a, b); }                             \
    static T Add16(T a, T b) { return P##_add_epi16(a, b); }                         \
    static T Sub8(T a, T b) { return P##_sub_epi8(a, b); }                           \
    static T Sub16(T a, T b) { return P##_sub_epi16(a, b); }                         \
    static T Average8(T a, T b) { return P##_avg_epu8(a, b); }                       \
    static T MulHigh16(T a, T b) { return P##_mulhi_epu16(a, b); }                   \
    static T MulLow16(T a, T b) { return P##_mullo_epi16(a, b); }                    \
    static T UnpackLow8(T a, T b) { return P##_unpacklo_epi8(a, b); }                \
    static T UnpackHigh8(T a, T b) { return P##_unpackhi_epi8(a, b); }               \
    static T Pack16(T a, T b) { return P##_packus_epi16(a, b); }                     \
    static T ShiftRight16(T a, __m128i n) { return P##_srl_epi16(a, n); }            \
    template <int kN>                                                                \
    static T ShiftRight16(T a) {                                                     \
      return P##_srli_epi16(a, kN);                                                  \
    }                                                                                \
    template <int kN>                                                                \
    static T ShiftLeft16(T a) {                                                      \
      return P##_slli_epi16(a, kN);                                                  \
    }                                                                                \
  }

// n < 64 bytes copied inline, in pieces of 8, 4, 2 and 1 that may overlap each other (a call of
// the library's memcpy would cost more than the few bytes of a row's tail).
inline void CopyFew(uint8_t* d, const uint8_t* s, size_t n) {
  if (n >= 8) {
    for (size_t i = 0; i + 8 <= n; i += 8) std::memcpy(d + i, s + i, 8);
    std::memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, s, 4);
    std::memcpy(d + n - 4, s + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(d, s, 2);
    std::memcpy(d + n - 2, s + n - 2, 2);
  } else if (n == 1) {
    d[0] = s[0];
  }
}

#if defined(__AVX2__)
// The first n bytes at p (0 <= n < 32), the rest zero, reading none past them: the whole dwords
// by a masked load, the last 1 to 3 bytes one by one. A vector loaded from a copy on the stack
// would wait for the copy's stores to reach the cache (no store feeds a wider load), which costs
// a row's tail more than the tail's own work.
inline __m256i LoadFewBytes(const uint8_t* p, int32_t n) {
  const int32_t q = n / 4;
  const int32_t r = n % 4;
  const __m256i dword = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i at = _mm256_set1_epi32(q);
  __m256i v = _mm256_maskload_epi32(reinterpret_cast<const int*>(p), _mm256_cmpgt_epi32(at, dword));
  if (r != 0) {
    const uint8_t* last = p + n - r;
    uint32_t w = last[0];
    if (r > 1) w |= uint32_t{last[1]} << 8;
    if (r > 2) w |= uint32_t{last[2]} << 16;
    v = _mm256_or_si256(v, _mm256_and_si256(_mm256_set1_epi32(static_cast<int32_t>(w)),
                                            _mm256_cmpeq_epi32(at, dword)));
  }
  return v;
}
#endif

// The first n bytes of a vector (n may be negative or past the vector: none or all), the lanes
// past them zero, and the store of only those bytes, for the widths without byte-masked loads
// and stores: loads by LoadFewBytes where AVX2 has its dword masks, else through the stack;
// stores through the stack (a wide store does feed the narrower loads that copy it out).
template <class L>
struct Staged : L {
  static constexpr bool kMasked = false;
  static typename L::T LoadFirst(const void* p, ptrdiff_t n) {
    if (n >= L::kBytes) return L::Load(p);
#if defined(__AVX2__)
    const __m256i v = LoadFewBytes(static_cast<const uint8_t*>(p), static_cast<int32_t>(Clamp(n)));
    if constexpr (L::kBytes == 16) {
      return _mm256_castsi256_si128(v);
    } else {
      return v;
    }
#else
    alignas(32) uint8_t b[L::kBytes] = {};
    CopyFew(b, static_cast<const uint8_t*>(p), Clamp(n));
    return L::Load(b);
#endif
  }
  static void StoreFirst(void* p, typename L::T v, ptrdiff_t n) {
    if (n >= L::kBytes) {
      L::Store(p, v);
      return;
    }
    alignas(32) uint8_t b[L::kBytes];
    L::Store(b, v);
    CopyFew(static_cast<uint8_t*>(p), b, Clamp(n));
  }

 private:
  static size_t Clamp(ptrdiff_t n) { return static_cast<size_t>(n < 0 ? 0 : n); }
};

FOLDFX_VECTOR_WIDTH(V128, __m128i, _mm, si128);
struct V128 : Staged<V128Lanes> {};
// -1 in the 16-bit lanes where a > b (signed).
inline __m128i Greater16(__m128i a, __m128i b) { return _mm_cmpgt_epi16(a, b); }

#if defined(__AVX2__)
FOLDFX_VECTOR_WIDTH(V256, __m256i, _mm256, si256);
struct V256 : Staged<V256Lanes> {};
inline __m256i Greater16(__m256i a, __m256i b) { return _mm256_cmpgt_epi16(a, b); }
#endif

#if defined(__AVX512BW__)
// The first n bytes of 64 (0 <= n), as a mask for loads and stores.
inline __mmask64 FirstBytes(int64_t n) {
  return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << static_cast<uint32_t>(n < 0 ? 0 : n)) - 1;
}

FOLDFX_VECTOR_WIDTH(V512, __m512i, _mm512, si512);
struct V512 : V512Lanes {
  static constexpr bool kMasked = true;
  static __m512i LoadFirst(const void* p, ptrdiff_t n) {
    return _mm512_maskz_loadu_epi8(FirstBytes(n), p);
  }
  static void StoreFirst(void* p, __m512i v, ptrdiff_t n) {
    _mm512_mask_storeu_epi8(p, FirstBytes(n), v);
  }
};
inline __m512i Greater16(__m512i a, __m512i b) {
  return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(a, b));
}
#endif

#undef FOLDFX_VECTOR_WIDTH

// floor((a + b) / 2) on bytes: pavgb rounds up, and it rounded exactly where a + b is odd.
template <class V>
inline typename V::T FloorAverage(typename V::T a, typename V::T b) {
  return V::Sub8(V::Average8(a, b), V::And(V::Xor(a, b), V::Splat8(1)));
}

// a where mask is 0, b where it is all ones (every mask byte is 0 or 0xFF): one blend where the
// width has it (SSE4.1 on, a ternary logic op on AVX-512), else three logic ops.
inline __m128i SelectBytes(__m128i a, __m128i b, __m128i mask) {
#if defined(__SSE4_1__)
  return _mm_blendv_epi8(a, b, mask);
#else
  return _mm_xor_si128(a, _mm_and_si128(_mm_xor_si128(a, b), mask));
#endif
}
#if defined(__AVX2__)
inline __m256i SelectBytes(__m256i a, __m256i b, __m256i mask) {
  return _mm256_blendv_epi8(a, b, mask);
}
#endif
#if defined(__AVX512BW__)
inline __m512i SelectBytes(__m512i a, __m512i b, __m512i mask) {
  // Bit by bit: mask ? b : a.
  return _mm512_ternarylogic_epi32(mask, b, a, 0xCA);
}
#endif
// Whether SelectBytes is one instruction at this width.
#if defined(__SSE4_1__)
template <class V>
constexpr bool kOneSelect = true;
#else
template <class V>
constexpr bool kOneSelect = V::kBytes > 16;
#endif

template <class V>
inline typename V::T Select(typename V::T a, typename V::T b, typename V::T mask) {
  return SelectBytes(a, b, mask);
}

// The ramp's multiplier in every 16-bit lane, and the bytes it keeps (RowShade's pattern).
template <class V>
struct ShadeVectors {
  typename V::T mul;
  typename V::T keep;
};
template <class V>
inline ShadeVectors<V> ShadeVectorsFor(RowShade shade) {
  return {V::Splat16(shade.mul), V::Splat32(shade.keep)};
}

// The ramp of values 0..255 in the low bytes of 16-bit lanes (ShadeValue): q = mulhi(c, mul) =
// floor(c * mul / 2^16) <= c.
template <class V, RampKind kKind>
inline typename V::T ShadeLanes(typename V::T c, const ShadeVectors<V>& v) {
  if constexpr (kKind == RampKind::Plain) {
    return c;
  } else {
    const auto q = V::MulHigh16(c, v.mul);
    if constexpr (kKind == RampKind::Rise) return q;
    return V::Sub16(c, q);
  }
}

// The ramp on bytes, the two bytes of each 16-bit lane in place (no shuffle, no shift): the low
// byte masked is c, whose multiply gives q itself; the high byte masked is c << 8, whose multiply
// gives floor(c * mul / 2^8), with q in its high byte. A fall subtracts them from the bytes as
// they are (q <= c).
template <class V, RampKind kKind>
inline typename V::T ShadeBytes(typename V::T c, const ShadeVectors<V>& v) {
  if constexpr (kKind == RampKind::Plain) {
    return c;
  } else {
    const auto high = V::Splat16(0xFF00);
    const auto lo = V::MulHigh16(V::And(c, V::Splat16(0x00FF)), v.mul);
    const auto hi = V::MulHigh16(V::And(c, high), v.mul);
    // lo's high byte is 0: q is the high byte of hi and the low byte of lo.
    const auto q = kOneSelect<V> ? Select<V>(lo, hi, high) : V::Xor(lo, V::And(hi, high));
    if constexpr (kKind == RampKind::Rise) return q;
    return V::Sub8(c, q);
  }
}

// ShadeBytes, the bytes the shade keeps left as they are where kKeep is set.
template <class V, RampKind kKind, bool kKeep>
inline typename V::T ShadeBytesKeep(typename V::T c, const ShadeVectors<V>& v) {
  if constexpr (kKeep && kKind != RampKind::Plain) {
    return Select<V>(ShadeBytes<V, kKind>(c, v), c, v.keep);
  } else {
    return ShadeBytes<V, kKind>(c, v);
  }
}

template <class V>
struct DivVectors {
  typename V::T mul;
  __m128i shift;
  typename V::T count;
  typename V::T countLess1;
};
template <class V>
inline DivVectors<V> DivVectorsFor(RowDivisor div) {
  return {V::Splat16(div.mul), _mm_cvtsi32_si128(div.shift), V::Splat16(div.count),
          V::Splat16(div.count - 1u)};
}

// The row divisor on 16-bit sums (DivideRowSum in lanes).
template <class V>
inline typename V::T DivideLanes(typename V::T s, const DivVectors<V>& d) {
  const auto q = V::ShiftRight16(V::MulHigh16(s, d.mul), d.shift);
  const auto rem = V::Sub16(s, V::MulLow16(q, d.count));
  // rem < 2 * count <= 514, so the signed compare is exact; true lanes are -1.
  return V::Sub16(q, Greater16(rem, d.countLess1));
}

}  // namespace
}  // namespace foldfx::fastrow

#endif  // FOLDFX_HAVE_SSE2
