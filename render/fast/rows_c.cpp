// Plans of the fast rows and the plain C twins of every SIMD row function.
#include <cstring>

#include "render/fast/rows.h"

namespace foldfx::fastrow {

RampPlan PlanRamp(RampKind kind, int64_t num, int64_t den) {
  RampPlan plan{};
  plan.kind = kind;
  if (kind == RampKind::Plain) {
    for (uint32_t c = 0; c < 256; ++c) plan.table[c] = static_cast<uint8_t>(c);
    plan.exactMul = true;
    return plan;
  }
  // q[c] = floor(c * num / den) by steps of num with the remainder kept: 0 <= num <= den, so
  // each step carries at most once, and no division is needed for the 256 values.
  uint8_t q[256];
  int64_t quotient = 0;
  int64_t remainder = 0;
  for (uint32_t c = 0; c < 256; ++c) {
    q[c] = static_cast<uint8_t>(quotient);
    plan.table[c] = static_cast<uint8_t>(kind == RampKind::Rise ? quotient : c - quotient);
    remainder += num;
    if (remainder >= den) {
      remainder -= den;
      ++quotient;
    }
  }
  plan.exactMul = true;
  if (num >= den) {
    // The whole value or none of it.
    plan.kind = kind == RampKind::Rise ? RampKind::Plain : RampKind::Rise;
    plan.mul = 0;
    return plan;
  }
  // The least multiplier that no c undershoots is ceil(2^16 * q[c] / c) for the greatest of the
  // fractions q[c] / c (compared crosswise); if it overshoots some c, every larger one does too
  // and no 16-bit multiplier exists.
  constexpr int64_t kOne = int64_t{1} << 16;
  int64_t top = 0;
  int64_t bottom = 1;
  for (int64_t c = 1; c < 256; ++c) {
    if (q[c] * bottom > top * c) {
      top = q[c];
      bottom = c;
    }
  }
  const int64_t mul = (top * kOne + bottom - 1) / bottom;
  bool exact = mul < kOne;
  for (int64_t c = 0; c < 256 && exact; ++c) exact = (c * mul) >> 16 == q[c];
  plan.exactMul = exact;
  if (exact) plan.mul = static_cast<uint16_t>(mul);
  return plan;
}

RowDivisor PlanRowDivisor(int32_t count) {
  RowDivisor div{};
  div.count = static_cast<uint16_t>(count);
  uint16_t shift = 0;
  while ((int32_t{2} << shift) <= count) ++shift;
  const int64_t mul = (int64_t{1} << (16 + shift)) / count;
  div.mul = static_cast<uint16_t>(mul > 65535 ? 65535 : mul);
  div.shift = shift;
  return div;
}

void RampRowMul_C(const uint8_t* src, uint8_t* dst, int32_t bytes, RowShade shade) {
  for (int32_t j = 0; j < bytes; ++j) {
    dst[j] = static_cast<uint8_t>(ShadeValueAt(src[j], shade, j));
  }
}

void RampRowTable_C(const uint8_t* src, uint8_t* dst, int32_t bytes, const uint8_t* table) {
  for (int32_t j = 0; j < bytes; ++j) dst[j] = table[src[j]];
}

void RampRowTableKeep_C(const uint8_t* src, uint8_t* dst, int32_t bytes, const uint8_t* table,
                        uint32_t keep) {
  for (int32_t j = 0; j < bytes; ++j) dst[j] = KeepsByte(keep, j) ? src[j] : table[src[j]];
}

void AverageRows_C(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst, int32_t bytes,
                   RowDivisor div, RowShade shade) {
  for (int32_t j = 0; j < bytes; ++j) {
    uint32_t s = 0;
    for (int32_t r = 0; r < rows; ++r) s += src[j + r * step];
    dst[j] = static_cast<uint8_t>(ShadeValueAt(DivideRowSum(s, div), shade, j));
  }
}

void AverageRowsWide_C(const uint8_t* src, ptrdiff_t step, int32_t rows, uint8_t* dst,
                       int32_t bytes, uint32_t recip, RowShade shade) {
  const auto k = static_cast<uint32_t>(rows);
  for (int32_t j = 0; j < bytes; ++j) {
    uint32_t s = 0;
    for (int32_t r = 0; r < rows; ++r) s += src[j + r * step];
    dst[j] = static_cast<uint8_t>(ShadeValueAt(DivideExact(s, k, recip), shade, j));
  }
}

namespace {

// kPixel: the bytes from a pixel to the next.
template <int32_t kPixel>
void SelectPixelBoxesT(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                       int32_t k, RowDivisor divK, RowDivisor divK1) {
  for (int32_t j = 0; j < bytes; ++j) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < k; ++i) sum += src[j + kPixel * i];
    if (mask[j] != 0) {
      dst[j] = static_cast<uint8_t>(DivideRowSum(sum + src[j + kPixel * k], divK1));
    } else {
      dst[j] = static_cast<uint8_t>(DivideRowSum(sum, divK));
    }
  }
}

}  // namespace

void SelectPixelPairs_C(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes) {
  for (int32_t j = 0; j < bytes; ++j) {
    dst[j] = mask[j] != 0 ? static_cast<uint8_t>((src[j] + src[j + 3]) >> 1) : src[j];
  }
}

void SelectPixelBoxes_C(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                        int32_t /*readable*/, int32_t k, RowDivisor divK, RowDivisor divK1) {
  SelectPixelBoxesT<3>(src, mask, dst, bytes, k, divK, divK1);
}

void SelectPixelBoxes4_C(const uint8_t* src, const uint8_t* mask, uint8_t* dst, int32_t bytes,
                         int32_t /*readable*/, int32_t k, RowDivisor divK, RowDivisor divK1) {
  SelectPixelBoxesT<4>(src, mask, dst, bytes, k, divK, divK1);
}

void PairColumns_C(const uint8_t* src, int32_t readable, const uint8_t* patterns, uint8_t* dst,
                   int32_t pixels, RowShade shade) {
  (void)readable;
  for (int32_t c = 0; kPairChunk * c < pixels; ++c) {
    const uint32_t pattern = patterns[c];
    const int32_t n = pixels - kPairChunk * c < kPairChunk ? pixels - kPairChunk * c : kPairChunk;
    int32_t o = 0;  // source pixel of destination pixel j, counted from the chunk's first
    for (int32_t j = 0; j < n; ++j) {
      const int32_t pair = static_cast<int32_t>((pattern >> j) & 1u);
      for (int32_t ch = 0; ch < 3; ++ch) {
        const uint32_t a = src[3 * o + ch];
        const uint32_t b = src[3 * (o + pair) + ch];
        dst[3 * j + ch] = static_cast<uint8_t>(ShadeValue((a + b) >> 1, shade));
      }
      o += 1 + pair;
    }
    src += 3 * static_cast<ptrdiff_t>(o);
    dst += kPairChunkBytes;
  }
}

void PlanPairBlocks(const uint8_t* patterns, int32_t pixels, PairBlock* blocks, int32_t* offsets) {
  int32_t o = 0;  // source pixel of destination pixel x
  for (int32_t k = 0; kPairBlockPixels * k < pixels; ++k) {
    PairBlock& block = blocks[k];
    for (int32_t j = 0; j < 64; ++j) block.a[j] = block.b[j] = 0;
    offsets[k] = 3 * o;
    const int32_t o0 = o;
    for (int32_t p = 0; p < kPairBlockPixels && kPairBlockPixels * k + p < pixels; ++p) {
      const int32_t x = kPairBlockPixels * k + p;
      const int32_t pair = PairAt(patterns, x);
      for (int32_t ch = 0; ch < 3; ++ch) {
        block.a[3 * p + ch] = static_cast<uint8_t>(3 * (o - o0) + ch);
        block.b[3 * p + ch] = static_cast<uint8_t>(3 * (o + pair - o0) + ch);
      }
      o += 1 + pair;
    }
  }
}

void PairBlocks_C(const uint8_t* src, int32_t readable, const PairBlock* blocks,
                  const int32_t* offsets, uint8_t* dst, int32_t pixels, RowShade shade) {
  (void)readable;
  for (int32_t k = 0; kPairBlockPixels * k < pixels; ++k) {
    const int32_t left = pixels - kPairBlockPixels * k;
    const int32_t n = 3 * (left < kPairBlockPixels ? left : kPairBlockPixels);
    const uint8_t* w = src + offsets[k];
    uint8_t* out = dst + 3 * static_cast<ptrdiff_t>(kPairBlockPixels) * k;
    for (int32_t j = 0; j < n; ++j) {
      const uint32_t a = w[blocks[k].a[j]];
      const uint32_t b = w[blocks[k].b[j]];
      out[j] = static_cast<uint8_t>(ShadeValue((a + b) >> 1, shade));
    }
  }
}

int32_t PlanPairLanes(const uint8_t* patterns, int32_t pixels, uint8_t* mask, uint8_t* index,
                      int32_t* at) {
  int32_t lane = -1;
  int32_t kept = kPairLaneBytes;  // bytes of the open lane's plan filled
  int32_t out = 0;                // destination bytes so far
  // Fills the open lane's plan to its end.
  auto close = [&] {
    if (lane >= 0) {
      std::memset(index + ptrdiff_t{kPairLaneBytes} * lane + kept, 0x80,
                  static_cast<size_t>(kPairLaneBytes - kept));
    }
  };
  // Closes the open lane and opens the lanes up to `to`.
  auto openUpTo = [&](int32_t to) {
    for (; lane < to; kept = 0) {
      close();
      at[++lane] = out;
    }
  };
  int32_t o = 0;  // source pixel of destination pixel x
  for (int32_t x = 0; x < pixels; ++x) {
    const auto pair = PairAt(patterns, x);
    for (int32_t ch = 0; ch < 3; ++ch) {
      const int32_t j = 3 * o + ch;
      mask[j] = pair != 0 ? 0xFF : 0x00;
      if (pair != 0) mask[j + 3] = 0x00;
      openUpTo(j / kPairLaneBytes);
      index[kPairLaneBytes * lane + kept++] = static_cast<uint8_t>(j % kPairLaneBytes);
      ++out;
    }
    o += 1 + pair;
  }
  // The last lane may hold only the second pixel of a pair, which keeps nothing.
  const int32_t sourceBytes = 3 * o;
  openUpTo(PairLaneCount(sourceBytes) - 1);
  close();
  return sourceBytes;
}

void PairLanes_C(const uint8_t* src, const uint8_t* mask, int32_t readable, const uint8_t* index,
                 const int32_t* at, int32_t sourceBytes, uint8_t* dst, int32_t pixels,
                 RowShade shade) {
  (void)readable;
  const int32_t bytes = 3 * pixels;
  for (int32_t l = 0; l < PairLaneCount(sourceBytes); ++l) {
    for (int32_t i = 0; i < kPairLaneBytes && at[l] + i < bytes; ++i) {
      const uint8_t pick = index[kPairLaneBytes * l + i];
      if (pick >= kPairLaneBytes) break;
      const int32_t j = kPairLaneBytes * l + pick;
      const uint32_t b = mask[j] != 0 ? src[j + 3] : src[j];
      dst[at[l] + i] = static_cast<uint8_t>(ShadeValue((src[j] + b) >> 1, shade));
    }
  }
}

bool PlanPairSums(const uint8_t* patterns, int32_t pixels, uint8_t* index, int32_t* windows) {
  // Stepped along the run: a, the first source byte of output byte j; the slot of j, its window
  // and where its next pick goes, renewed every kPairSumSlot bytes.
  int32_t a = 0;
  int32_t j = 0;
  int32_t window = 0;
  uint8_t* pick = index;
  for (int32_t x = 0; x < pixels; ++x) {
    const int32_t second = 3 * PairAt(patterns, x);
    for (int32_t ch = 0; ch < 3; ++ch, ++j, ++a) {
      if (j % kPairSumSlot == 0) {
        const int32_t slot = PairSumSlot(j);
        window = a;
        windows[slot] = a;
        pick = index + ptrdiff_t{kPairSumIndexBytes} * slot;
      }
      const int32_t b = a + second - window;
      if (b >= kPairSumWindow) return false;
      pick[0] = static_cast<uint8_t>(a - window);
      pick[1] = static_cast<uint8_t>(b);
      pick += 2;
    }
    a += second;
  }
  // The last group's slots past the run read the window before them and sum nothing kept.
  for (; j < kPairSumGroup * PairSumGroups(pixels); ++j) {
    const int32_t slot = PairSumSlot(j);
    if (j % kPairSumSlot == 0) {
      windows[slot] = windows[PairSumSlot(j - kPairSumSlot)];
      pick = index + ptrdiff_t{kPairSumIndexBytes} * slot;
    }
    pick[0] = 0;
    pick[1] = 0;
    pick += 2;
  }
  return true;
}

void PairSums_C(const uint8_t* src, int32_t readable, const uint8_t* index, const int32_t* windows,
                uint8_t* dst, int32_t pixels, RowShade shade) {
  (void)readable;
  for (int32_t j = 0; j < 3 * pixels; ++j) {
    const int32_t slot = PairSumSlot(j);
    const uint8_t* w = src + windows[slot];
    const uint8_t* pick =
        index + ptrdiff_t{kPairSumIndexBytes} * slot + ptrdiff_t{2} * (j % kPairSumSlot);
    dst[j] = static_cast<uint8_t>(ShadeValue((uint32_t{w[pick[0]]} + w[pick[1]]) >> 1u, shade));
  }
}

void AverageGroups_C(const uint8_t* srcRow, const int32_t* first, const int32_t* count, int32_t x0,
                     int32_t x1, uint8_t* dstRow, const uint8_t* table) {
  uint32_t cachedK = 0;
  uint32_t recip = 0;
  for (int32_t dx = x0; dx < x1; ++dx) {
    const uint8_t* px = srcRow + 3 * static_cast<ptrdiff_t>(first[dx]);
    const auto k = static_cast<uint32_t>(count[dx]);
    uint8_t* out = dstRow + 3 * static_cast<ptrdiff_t>(dx);
    if (k < 2) {  // counts are at least 1: a single pixel
      out[0] = table[px[0]];
      out[1] = table[px[1]];
      out[2] = table[px[2]];
      continue;
    }
    uint32_t s0 = 0;
    uint32_t s1 = 0;
    uint32_t s2 = 0;
    for (uint32_t i = 0; i < k; ++i, px += 3) {
      s0 += px[0];
      s1 += px[1];
      s2 += px[2];
    }
    if (k != cachedK) {
      cachedK = k;
      recip = Reciprocal(k);  // k >= 2 here
    }
    out[0] = table[DivideExact(s0, k, recip)];
    out[1] = table[DivideExact(s1, k, recip)];
    out[2] = table[DivideExact(s2, k, recip)];
  }
}

void GatherValues_C(const uint8_t* values, const int32_t* first, int32_t x0, int32_t x1,
                    uint8_t* dstRow, RowShade shade) {
  for (int32_t dx = x0; dx < x1; ++dx) {
    const uint8_t* v = values + 3 * static_cast<ptrdiff_t>(first[dx]);
    uint8_t* out = dstRow + 3 * static_cast<ptrdiff_t>(dx);
    for (int32_t ch = 0; ch < 3; ++ch) out[ch] = static_cast<uint8_t>(ShadeValue(v[ch], shade));
  }
}

void GatherValues4_C(const uint8_t* values, const int32_t* first, int32_t x0, int32_t x1,
                     uint8_t* dstRow, RowShade shade) {
  for (int32_t dx = x0; dx < x1; ++dx) {
    const uint8_t* v = values + 4 * static_cast<ptrdiff_t>(first[dx]);
    uint8_t* out = dstRow + 4 * static_cast<ptrdiff_t>(dx);
    for (int32_t ch = 0; ch < 4; ++ch) {
      out[ch] = static_cast<uint8_t>(ShadeValueAt(v[ch], shade, ch));
    }
  }
}

void PairWords4_C(const uint8_t* srcRow, const int32_t* first, const int32_t* count, int32_t x0,
                  int32_t x1, uint8_t* dstRow, RowShade shade) {
  for (int32_t dx = x0; dx < x1; ++dx) {
    const uint8_t* a = srcRow + 4 * static_cast<ptrdiff_t>(first[dx]);
    const uint8_t* b = a + 4 * static_cast<ptrdiff_t>(count[dx] - 1);
    uint8_t* out = dstRow + 4 * static_cast<ptrdiff_t>(dx);
    for (int32_t ch = 0; ch < 4; ++ch) {
      out[ch] = static_cast<uint8_t>(ShadeValueAt((uint32_t{a[ch]} + b[ch]) >> 1, shade, ch));
    }
  }
}

void AverageGroups4_C(const uint8_t* srcRow, const int32_t* first, const int32_t* count, int32_t x0,
                      int32_t x1, uint8_t* dstRow, const uint8_t* table, uint32_t keep) {
  uint32_t cachedK = 0;
  uint32_t recip = 0;
  for (int32_t dx = x0; dx < x1; ++dx) {
    const uint8_t* px = srcRow + 4 * static_cast<ptrdiff_t>(first[dx]);
    const auto k = static_cast<uint32_t>(count[dx]);
    uint32_t s[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < k; ++i, px += 4) {
      for (int32_t ch = 0; ch < 4; ++ch) s[ch] += px[ch];
    }
    if (k >= 2 && k != cachedK) {  // counts are at least 1
      cachedK = k;
      recip = Reciprocal(k);
    }
    uint8_t* out = dstRow + 4 * static_cast<ptrdiff_t>(dx);
    for (int32_t ch = 0; ch < 4; ++ch) {
      const uint32_t v = k < 2 ? s[ch] : DivideExact(s[ch], k, recip);
      out[ch] = KeepsByte(keep, ch) ? static_cast<uint8_t>(v) : table[v];
    }
  }
}

}  // namespace foldfx::fastrow
