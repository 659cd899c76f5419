// Row functions of the fast composition, named <What>_<set>: the plain C twins (rows_c.cpp) and
// the SIMD rows of SSE2, SSSE3, AVX2 and AVX-512 (rows_sse2.cpp ... rows_avx512.cpp, the kernels
// they share in rows_kernels.h over simd.h's vector widths). Each SIMD function gives its twin's
// bytes for every input the twin accepts; the tests hold every set to it at every width and
// offset. A frame plans its ramps and divisors once (PlanRamp, PlanRowDivisor), picks its set once
// (RowFunctionsUpTo) and then runs these over rows.
//
// The inline helpers below are the scalar forms of the lane arithmetic, for the C twins and the
// scalar parts of the SIMD rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace foldfx::fastrow {

// c unchanged, floor(c * num / den) (rising from black) or c - floor(c * num / den) (falling).
enum class RampKind : int32_t { Plain = 0, Rise = 1, Fall = 2 };

// The shade applied inside a row function: Plain, or Rise/Fall with an exact multiplier. keep
// marks the bytes a row leaves unshaded: byte j of a row is kept where byte j % 4 of the word is
// 0xFF (the fourth byte of 4-byte pixels; 0, none, for 3-byte ones). Every row starts on a pixel.
struct RowShade {
  RampKind kind;
  uint16_t mul;
  uint32_t keep = 0;
};

// One ramp, planned once per frame for channel values 0..255.
struct RampPlan {
  // How rows compute it: a rise with num == den is Plain, and a fall with num == den (every value
  // 0) is a Rise through mul = 0.
  RampKind kind;
  // When true, floor(c * num / den) == floor(c * mul / 2^16) for every c in 0..255, checked for
  // all 256 values, so rows need one 16-bit multiply a value. Such a mul always exists for
  // num < den (see docs/arithmetic.md); should the check ever fail, rows go through the table.
  bool exactMul;
  uint16_t mul;
  uint8_t table[256];  // table[c] = the ramp of c, filled for every plan
  // What the frame's row functions apply for it: kind and mul where exactMul holds (else Plain,
  // the table applied after), with the keep pattern of the frame's pixels. Filled by the frame's
  // plan once, so no row builds it.
  RowShade row;
};

// num and den as the frame has them: 0 <= num <= den, den >= 1 (unused for Plain).
RampPlan PlanRamp(RampKind kind, int64_t num, int64_t den);

// floor(s / k) for 2 <= k and s <= 255 * k, exact: q0 = (s * recip) >> 32 with
// recip = floor(2^32 / k) is q or q - 1, and one test of the remainder settles it.
inline uint32_t DivideExact(uint32_t s, uint32_t k, uint32_t recip) {
  uint32_t q = static_cast<uint32_t>((static_cast<uint64_t>(s) * recip) >> 32);
  if (s - q * k >= k) ++q;
  return q;
}
inline uint32_t Reciprocal(uint32_t k) { return static_cast<uint32_t>((uint64_t{1} << 32) / k); }

// Division of 16-bit sums by a count k in 2..257: q0 = mulhi16(s, mul) >> shift is q or q - 1
// for every s <= 65535 (mul = min(floor(2^(16 + shift) / k), 65535), 2^shift <= k), and one
// compare of the remainder against k settles it.
struct RowDivisor {
  uint16_t count;
  uint16_t mul;
  uint16_t shift;
};
RowDivisor PlanRowDivisor(int32_t count);
// The lane arithmetic of that division, written out (16-bit remainder as the lanes keep it).
inline uint32_t DivideRowSum(uint32_t s, RowDivisor div) {
  uint32_t q = ((s * div.mul) >> 16) >> div.shift;
  if (((s - q * div.count) & 0xFFFFu) > div.count - 1u) ++q;
  return q;
}

// One value through a row shade: q = floor(c * mul / 2^16), which the lanes form as
// mulhi16(c, mul). q <= c for every mul, so a fall never goes below 0.
inline uint32_t ShadeValue(uint32_t c, RowShade shade) {
  if (shade.kind == RampKind::Plain) return c;
  const uint32_t q = (c * shade.mul) >> 16;
  return shade.kind == RampKind::Rise ? q : c - q;
}

// Whether byte j of a row is kept unshaded (see RowShade).
inline bool KeepsByte(uint32_t keep, ptrdiff_t j) {
  return ((keep >> (8 * static_cast<uint32_t>(j & 3))) & 0xFFu) != 0;
}
// Byte j of a row through the shade, or as it is where the shade keeps it.
inline uint32_t ShadeValueAt(uint32_t c, RowShade shade, ptrdiff_t j) {
  return KeepsByte(shade.keep, j) ? c : ShadeValue(c, shade);
}
// The shade of a row that starts `at` bytes into another: its keep pattern turned to match.
inline RowShade ShadeFrom(RowShade shade, ptrdiff_t at) {
  const auto turn = 8 * static_cast<uint32_t>(at & 3);
  if (turn != 0) shade.keep = (shade.keep >> turn) | (shade.keep << (32 - turn));
  return shade;
}

// dst[j] = ramp(src[j]) for j < bytes through the multiplier (kind Rise or Fall), except the
// bytes the shade keeps, which are copied.
void RampRowMul_C(const uint8_t* src, uint8_t* dst, int32_t bytes, RowShade shade);
// dst[j] = table[src[j]]; in place allowed.
void RampRowTable_C(const uint8_t* src, uint8_t* dst, int32_t bytes, const uint8_t* table);
// The same, except the bytes `keep` marks (as RowShade's), which are copied.
void RampRowTableKeep_C(const uint8_t* src, uint8_t* dst, int32_t bytes, const uint8_t* table,
                        uint32_t keep);

// dst[j] = shade(floor(sum over r < rows of src[j + r * step] / rows)): the average of `rows`
// picture rows, each step bytes from the one before (step is negative for a bottom-up picture),
// 2 <= rows <= 257, so the sums fit 16 bits.
void AverageRows_C(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst, int32_t bytes,
                   RowDivisor div, RowShade shade);
// The same for any rows >= 2 (the sums in 32 bits); recip = Reciprocal(rows).
void AverageRowsWide_C(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst,
                       int32_t bytes, uint32_t recip, RowShade shade);

// dst[j] = floor((src[j] + src[j + 3]) / 2) where mask[j] is 0xFF, else src[j]: a byte averaged
// with the same channel of the next pixel, or kept. mask holds 0x00 or 0xFF. Reads src up to
// bytes + 3.
void SelectPixelPairs_C(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes);

// The same for boxes of k or k + 1 pixels, 2 <= k <= 8: dst[j] = floor(sum / k) of the k bytes
// src[j], src[j + 3], ..., src[j + 3 (k - 1)], or of k + 1 of them where mask[j] is 0xFF.
// readable: the bytes of src that may be read (the SIMD rows read whole vectors only inside it;
// the C twin reads src[j + 3 k] only where the mask is set).
constexpr int32_t kMaxBox = 8;
void SelectPixelBoxes_C(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                        int32_t readable, int32_t k, RowDivisor divK, RowDivisor divK1);
// The same for 4-byte pixels, the next pixel 4 bytes on.
void SelectPixelBoxes4_C(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                         int32_t readable, int32_t k, RowDivisor divK, RowDivisor divK1);

// Column pairs: a run of destination pixels of which each averages one source pixel or two
// neighbouring ones, the source runs following each other without a gap (a column fold with at
// most two source columns a destination column). The run is cut into chunks of kPairChunk
// destination pixels; bit j of patterns[c] is set when pixel kPairChunk * c + j averages two, so a
// chunk consumes kPairChunk + popcount(patterns[c]) source pixels. Each byte written is
// shade(floor((a + b) / 2)), with b = a for a single pixel. readable: the bytes of src that may be
// read (the SIMD rows read whole windows only inside it; the C twin reads only the pixels used).
// Bits of the last chunk past `pixels` are ignored.
constexpr int32_t kPairChunk = 5;
constexpr ptrdiff_t kPairChunkBytes = ptrdiff_t{3} * kPairChunk;
// 1 where destination pixel x of the run averages two source pixels, else 0.
inline int32_t PairAt(const uint8_t* patterns, int32_t x) {
  return static_cast<int32_t>(
      (uint32_t{patterns[x / kPairChunk]} >> static_cast<uint32_t>(x % kPairChunk)) & 1u);
}
void PairColumns_C(const uint8_t* src, int32_t readable, const uint8_t* patterns, uint8_t* dst,
                   int32_t pixels, RowShade shade);

// Averages of runs of neighbouring source pixels: for every destination column dx in [x0, x1),
// the count[dx] >= 1 pixels of srcRow from pixel first[dx] on, each channel summed and divided
// exactly (DivideExact), through table. Reads only those pixels.
void AverageGroups_C(const uint8_t* srcRow, const int32_t* first, const int32_t* count, int32_t x0,
                     int32_t x1, uint8_t* dstRow, const uint8_t* table);

// One value a destination column from a row of values: for every dx in [x0, x1) the three bytes
// shade(values[3 * first[dx] + ch]), first rising with dx. Reads only the values of the columns
// named.
void GatherValues_C(const uint8_t* values, const int32_t* first, int32_t x0, int32_t x1,
                    uint8_t* dstRow, RowShade shade);

// The same for 4-byte pixels: the word values[4 * first[dx] ..] to dstRow[4 * dx ..] through the
// shade, which keeps the bytes its pattern marks (dstRow's pixels start the pattern).
void GatherValues4_C(const uint8_t* values, const int32_t* first, int32_t x0, int32_t x1,
                     uint8_t* dstRow, RowShade shade);

// Column pairs of 4-byte pixels in one pass: for every dx in [x0, x1), count[dx] being 1 or 2,
// the word at dstRow[4 * dx] is shade(floor((a + b) / 2)) bytewise of the source pixels first[dx]
// and first[dx] + count[dx] - 1 (a single pixel is itself), the shade keeping the bytes of its
// pattern. Reads only those pixels.
void PairWords4_C(const uint8_t* srcRow, const int32_t* first, const int32_t* count, int32_t x0,
                  int32_t x1, uint8_t* dstRow, RowShade shade);

// AverageGroups for 4-byte pixels: all four bytes summed and divided, the table applied to all
// but the bytes keep marks (as RowShade's, from dstRow's pixels on).
void AverageGroups4_C(const uint8_t* srcRow, const int32_t* first, const int32_t* count, int32_t x0,
                      int32_t x1, uint8_t* dstRow, const uint8_t* table, uint32_t keep);

// Column pairs through a shuffle plan made once per frame: the run in blocks of
// kPairBlockPixels destination pixels; block k takes byte j of its pixels as
// shade(floor((w[a[j]] + w[b[j]]) / 2)), w being the source bytes from offsets[k] on (a block's
// pixels use at most 2 * 21 pixels, 126 bytes, of them). readable as for PairColumns. A block's
// output may be written as 64 bytes when another block follows: its 64th byte is the next
// block's first.
constexpr int32_t kPairBlockPixels = 21;
struct PairBlock {
  uint8_t a[64];
  uint8_t b[64];
};
inline int32_t PairBlockCount(int32_t pixels) {
  return (pixels + kPairBlockPixels - 1) / kPairBlockPixels;
}
// The blocks of a run of `pixels` from its chunk patterns (as PairColumns takes them).
void PlanPairBlocks(const uint8_t* patterns, int32_t pixels, PairBlock* blocks, int32_t* offsets);
void PairBlocks_C(const uint8_t* src, int32_t readable, const PairBlock* blocks,
                  const int32_t* offsets, uint8_t* dst, int32_t pixels, RowShade shade);

// Column pairs in source order, for shuffles that stay inside 16-byte lanes: the run's source
// bytes in lanes of kPairLaneBytes, each byte averaged with the same channel of the next pixel
// where mask is 0xFF (a pair starts there) and kept as it is elsewhere; then a plan made once per
// frame moves each lane's bytes that a destination pixel takes (those of every source pixel but
// the second of a pair) to its front: output byte i of lane l is lane byte index[16 l + i]
// (0x80 past the bytes it keeps), written to dst[at[l] + i]. Each byte written is
// shade(floor((a + b) / 2)) as for PairColumns. sourceBytes: the run's source bytes; readable as
// for PairColumns (the SIMD rows read whole vectors only inside it; the C twin reads src[j + 3]
// only where mask is set). A lane's output may be written as 16 bytes when it ends inside the
// run: the bytes past those it keeps are the next lane's and are written again by it.
constexpr int32_t kPairLaneBytes = 16;
inline int32_t PairLaneCount(int32_t sourceBytes) {
  return (sourceBytes + kPairLaneBytes - 1) / kPairLaneBytes;
}
// The mask (3 bytes a source pixel), the shuffle plan and the output offsets of a run of
// `pixels` from its chunk patterns (as PairColumns takes them); returns the run's source bytes.
int32_t PlanPairLanes(const uint8_t* patterns, int32_t pixels, uint8_t* mask, uint8_t* index,
                      int32_t* at);
void PairLanes_C(const uint8_t* src, const uint8_t* mask, int32_t readable, const uint8_t* index,
                 const int32_t* at, int32_t sourceBytes, uint8_t* dst, int32_t pixels,
                 RowShade shade);

// Column pairs summed in 16-bit lanes, for ratios up to about 1.5: the run's output bytes in
// slots of kPairSumSlot, each slot reading one window of kPairSumWindow source bytes from
// windows[slot] on and taking output byte i from the two window bytes its index holds at 2 i and
// 2 i + 1 (the same byte twice for a single pixel): shade(floor((a + b) / 2)). Slots go
// kPairSumSlots to a group of kPairSumGroup output bytes, in the order of output offsets 0, 16, 8,
// 24 (PairSumSlot), so that two 16-byte vectors of sums pack into output order at every width.
// readable as for PairColumns (the SIMD rows read whole windows only inside it; the C twin reads
// only the bytes it sums).
constexpr int32_t kPairSumSlot = 8;
constexpr int32_t kPairSumWindow = 16;
constexpr int32_t kPairSumIndexBytes = 2 * kPairSumSlot;  // a slot's index: one shuffle lane
constexpr int32_t kPairSumGroup = 32;
constexpr int32_t kPairSumSlots = kPairSumGroup / kPairSumSlot;
constexpr ptrdiff_t kPairSumGroupIndexBytes = ptrdiff_t{kPairSumSlots} * kPairSumIndexBytes;
inline int32_t PairSumGroups(int32_t pixels) {
  return (3 * pixels + kPairSumGroup - 1) / kPairSumGroup;
}
// The slot of output byte j.
inline int32_t PairSumSlot(int32_t j) {
  const int32_t q = j / kPairSumSlot % kPairSumSlots;
  return kPairSumSlots * (j / kPairSumGroup) + (q & 1) * 2 + q / 2;
}
// The plan of a run of `pixels` from its chunk patterns (as PairColumns takes them): kPairSumSlots
// windows and kPairSumGroupIndexBytes index bytes a group, PairSumGroups(pixels) groups. False, the
// plan unusable, where some slot's pixels reach past its window (more than two pairs among them).
bool PlanPairSums(const uint8_t* patterns, int32_t pixels, uint8_t* index, int32_t* windows);
void PairSums_C(const uint8_t* src, int32_t readable, const uint8_t* index, const int32_t* windows,
                uint8_t* dst, int32_t pixels, RowShade shade);

// The SIMD rows' shuffles for one chunk pattern (a table of 32, built by the compiler): they lay
// out, in the 15 bytes of the chunk's 5 destination pixels, the first source pixel of each (a) and
// the second or again the first (b), taken from a 32-byte window of source bytes as two 16-byte
// halves; a byte index of 0x80 gives 0. Byte 15 of a chunk is the next chunk's first and is written
// again by it.
struct alignas(16) PairMasks {
  uint8_t aLo[16];
  uint8_t aHi[16];
  uint8_t bLo[16];
  uint8_t bHi[16];
  int32_t advance;  // source bytes the chunk consumes: 3 * (5 + popcount(pattern))
};

constexpr PairMasks PairMasksFor(uint32_t pattern) {
  PairMasks m{};
  for (int32_t i = 0; i < 16; ++i) {
    m.aLo[i] = m.aHi[i] = m.bLo[i] = m.bHi[i] = 0x80;
  }
  int32_t o = 0;
  for (int32_t j = 0; j < kPairChunk; ++j) {
    const int32_t pair = static_cast<int32_t>((pattern >> j) & 1u);
    for (int32_t ch = 0; ch < 3; ++ch) {
      const int32_t a = 3 * o + ch;
      const int32_t b = 3 * (o + pair) + ch;
      const int32_t at = 3 * j + ch;
      (a < 16 ? m.aLo : m.aHi)[at] = static_cast<uint8_t>(a & 15);
      (b < 16 ? m.bLo : m.bHi)[at] = static_cast<uint8_t>(b & 15);
    }
    o += 1 + pair;
  }
  m.advance = 3 * o;
  return m;
}

struct PairTable {
  PairMasks masks[1u << kPairChunk];
};

constexpr PairTable BuildPairTable() {
  PairTable t{};
  for (uint32_t p = 0; p < (1u << kPairChunk); ++p) t.masks[p] = PairMasksFor(p);
  return t;
}

inline constexpr PairTable kPairTable = BuildPairTable();

// The SSE2 rows are built for x86, and for WebAssembly SIMD, where the compiler maps each SSE2
// intrinsic to the same lane arithmetic (the web tests compare those frames with native ones).
// Other targets that define __SSE2__ for an emulation run the C twins.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__) || defined(__wasm_simd128__))
#define FOLDFX_HAVE_SSE2 1
void RampRowMul_SSE2(const uint8_t* src, uint8_t* dst, int32_t bytes, RowShade shade);
void AverageRows_SSE2(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst, int32_t bytes,
                      RowDivisor div, RowShade shade);
void AverageRowsWide_SSE2(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst,
                          int32_t bytes, uint32_t recip, RowShade shade);
void SelectPixelPairs_SSE2(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes);
void SelectPixelBoxes_SSE2(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                           int32_t readable, int32_t k, RowDivisor divK, RowDivisor divK1);
void SelectPixelBoxes4_SSE2(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                            int32_t readable, int32_t k, RowDivisor divK, RowDivisor divK1);
void GatherValues4_SSE2(const uint8_t* values, const int32_t* first, int32_t x0, int32_t x1,
                        uint8_t* dstRow, RowShade shade);
void PairWords4_SSE2(const uint8_t* srcRow, const int32_t* first, const int32_t* count, int32_t x0,
                     int32_t x1, uint8_t* dstRow, RowShade shade);
#endif

// The SSSE3 rows (byte shuffles) live in a file of their own built with -mssse3, chosen at run
// time like the AVX2 ones (x86 only: WebAssembly has no CPU check).
#if defined(FOLDFX_HAVE_SSE2) && (defined(__GNUC__) || defined(__clang__)) && !defined(__wasm__)
#define FOLDFX_HAVE_SSSE3 1
void PairColumns_SSSE3(const uint8_t* src, int32_t readable, const uint8_t* patterns, uint8_t* dst,
                       int32_t pixels, RowShade shade);
void PairLanes_SSSE3(const uint8_t* src, const uint8_t* mask, int32_t readable,
                     const uint8_t* index, const int32_t* at, int32_t sourceBytes, uint8_t* dst,
                     int32_t pixels, RowShade shade);
void PairSums_SSSE3(const uint8_t* src, int32_t readable, const uint8_t* index,
                    const int32_t* windows, uint8_t* dst, int32_t pixels, RowShade shade);
#endif

// The AVX2 rows live in a file of their own built with -mavx2 (x86 compilers only); they are
// chosen at run time, so the rest of the library stays at the SSE2 baseline.
#if defined(FOLDFX_HAVE_SSE2) && (defined(__GNUC__) || defined(__clang__)) && !defined(__wasm__)
#define FOLDFX_HAVE_AVX2 1
void RampRowMul_AVX2(const uint8_t* src, uint8_t* dst, int32_t bytes, RowShade shade);
void AverageRows_AVX2(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst, int32_t bytes,
                      RowDivisor div, RowShade shade);
void SelectPixelPairs_AVX2(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes);
void PairColumns_AVX2(const uint8_t* src, int32_t readable, const uint8_t* patterns, uint8_t* dst,
                      int32_t pixels, RowShade shade);
void PairLanes_AVX2(const uint8_t* src, const uint8_t* mask, int32_t readable, const uint8_t* index,
                    const int32_t* at, int32_t sourceBytes, uint8_t* dst, int32_t pixels,
                    RowShade shade);
void PairSums_AVX2(const uint8_t* src, int32_t readable, const uint8_t* index,
                   const int32_t* windows, uint8_t* dst, int32_t pixels, RowShade shade);
void SelectPixelBoxes_AVX2(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                           int32_t readable, int32_t k, RowDivisor divK, RowDivisor divK1);
void AverageGroups_AVX2(const uint8_t* srcRow, const int32_t* first, const int32_t* count,
                        int32_t x0, int32_t x1, uint8_t* dstRow, const uint8_t* table);
void GatherValues_AVX2(const uint8_t* values, const int32_t* first, int32_t x0, int32_t x1,
                       uint8_t* dstRow, RowShade shade);
void SelectPixelBoxes4_AVX2(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                            int32_t readable, int32_t k, RowDivisor divK, RowDivisor divK1);
void GatherValues4_AVX2(const uint8_t* values, const int32_t* first, int32_t x0, int32_t x1,
                        uint8_t* dstRow, RowShade shade);
void PairWords4_AVX2(const uint8_t* srcRow, const int32_t* first, const int32_t* count, int32_t x0,
                     int32_t x1, uint8_t* dstRow, RowShade shade);
#endif

// The AVX-512 rows (F, BW and VBMI: 64 bytes a step, byte permutes across 128 bytes, masked loads
// and stores for the tails) live in a file of their own, chosen at run time like the AVX2 ones.
#if defined(FOLDFX_HAVE_AVX2)
#define FOLDFX_HAVE_AVX512 1
void RampRowMul_AVX512(const uint8_t* src, uint8_t* dst, int32_t bytes, RowShade shade);
void SelectPixelPairs_AVX512(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes);
void AverageRows_AVX512(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst,
                        int32_t bytes, RowDivisor div, RowShade shade);
void PairBlocks_AVX512(const uint8_t* src, int32_t readable, const PairBlock* blocks,
                       const int32_t* offsets, uint8_t* dst, int32_t pixels, RowShade shade);
void AverageGroups_AVX512(const uint8_t* srcRow, const int32_t* first, const int32_t* count,
                          int32_t x0, int32_t x1, uint8_t* dstRow, const uint8_t* table);
void GatherValues_AVX512(const uint8_t* values, const int32_t* first, int32_t x0, int32_t x1,
                         uint8_t* dstRow, RowShade shade);
void SelectPixelBoxes_AVX512(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                             int32_t readable, int32_t k, RowDivisor divK, RowDivisor divK1);
void SelectPixelBoxes4_AVX512(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                              int32_t readable, int32_t k, RowDivisor divK, RowDivisor divK1);
void GatherValues4_AVX512(const uint8_t* values, const int32_t* first, int32_t x0, int32_t x1,
                          uint8_t* dstRow, RowShade shade);
void PairWords4_AVX512(const uint8_t* srcRow, const int32_t* first, const int32_t* count,
                       int32_t x0, int32_t x1, uint8_t* dstRow, RowShade shade);
void AverageGroups4_AVX512(const uint8_t* srcRow, const int32_t* first, const int32_t* count,
                           int32_t x0, int32_t x1, uint8_t* dstRow, const uint8_t* table,
                           uint32_t keep);
#endif

// One set of row functions; every field is filled (the C twins where a set has nothing better),
// except the two below where the set prefers another way.
struct RowFunctions {
  void (*rampRowMul)(const uint8_t*, uint8_t*, int32_t, RowShade) = nullptr;
  void (*averageRows)(const uint8_t*, ptrdiff_t, int32_t, uint8_t*, int32_t, RowDivisor,
                      RowShade) = nullptr;
  void (*averageRowsWide)(const uint8_t*, ptrdiff_t, int32_t, uint8_t*, int32_t, uint32_t,
                          RowShade) = nullptr;
  void (*selectPixelPairs)(const uint8_t*, const uint8_t*, uint8_t*, int32_t) = nullptr;
  void (*selectPixelBoxes)(const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t, int32_t,
                           RowDivisor, RowDivisor) = nullptr;
  // Null where the CPU has no byte shuffle: the column pairs then go through selectPixelPairs.
  void (*pairColumns)(const uint8_t*, int32_t, const uint8_t*, uint8_t*, int32_t,
                      RowShade) = nullptr;
  // Null where there is no permute across 128 bytes: the column pairs go through pairColumns.
  void (*pairBlocks)(const uint8_t*, int32_t, const PairBlock*, const int32_t*, uint8_t*, int32_t,
                     RowShade) = nullptr;
  // Null where there is no byte shuffle; a frame whose set has pairBlocks takes those instead.
  void (*pairLanes)(const uint8_t*, const uint8_t*, int32_t, const uint8_t*, const int32_t*,
                    int32_t, uint8_t*, int32_t, RowShade) = nullptr;
  // Null where there is no byte shuffle; a frame takes it over pairLanes where its plan fits.
  void (*pairSums)(const uint8_t*, int32_t, const uint8_t*, const int32_t*, uint8_t*, int32_t,
                   RowShade) = nullptr;
  void (*averageGroups)(const uint8_t*, const int32_t*, const int32_t*, int32_t, int32_t, uint8_t*,
                        const uint8_t*) = nullptr;
  void (*gatherValues)(const uint8_t*, const int32_t*, int32_t, int32_t, uint8_t*,
                       RowShade) = nullptr;
  // 4-byte pixels.
  void (*selectPixelBoxes4)(const uint8_t*, const uint8_t*, uint8_t*, int32_t, int32_t, int32_t,
                            RowDivisor, RowDivisor) = nullptr;
  void (*averageGroups4)(const uint8_t*, const int32_t*, const int32_t*, int32_t, int32_t, uint8_t*,
                         const uint8_t*, uint32_t) = nullptr;
  void (*gatherValues4)(const uint8_t*, const int32_t*, int32_t, int32_t, uint8_t*,
                        RowShade) = nullptr;
  void (*pairWords4)(const uint8_t*, const int32_t*, const int32_t*, int32_t, int32_t, uint8_t*,
                     RowShade) = nullptr;
};

// The instruction sets of the row functions, in the order dispatch upgrades through them.
enum class RowIsa : int32_t { C = 0, Sse2 = 1, Ssse3 = 2, Avx2 = 3, Avx512 = 4 };
constexpr int32_t kRowIsaCount = 5;
const char* RowIsaName(RowIsa isa);
// Whether this build has the set's rows and the CPU runs them (AVX-512: F, BW and VBMI).
bool RowIsaRuns(RowIsa isa);
// The C twins upgraded set by set up to `top`, stopping below the first set that does not run.
// Made once; a frame picks its set once, never per row.
const RowFunctions& RowFunctionsUpTo(RowIsa top);

}  // namespace foldfx::fastrow
