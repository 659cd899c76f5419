// SSSE3 rows: the column pairs through byte shuffles, a chunk at a time, in source order or
// summed in 16-bit lanes (rows_kernels.h). Built with -mssse3 and only called after the CPU has
// said it has SSSE3.
#include "render/fast/rows_kernels.h"

#if defined(FOLDFX_HAVE_SSSE3)

namespace foldfx::fastrow {

void PairColumns_SSSE3(const uint8_t* src, int32_t readable, const uint8_t* patterns, uint8_t* dst,
                       int32_t pixels, RowShade shade) {
  WithRampKind(shade.kind, [&](auto kind) {
    PairColumnsAny<decltype(kind)::value>(src, readable, patterns, dst, pixels, shade,
                                          [](int32_t&, int32_t&) {});
  });
}

void PairLanes_SSSE3(const uint8_t* src, const uint8_t* mask, int32_t readable,
                     const uint8_t* index, const int32_t* at, int32_t sourceBytes, uint8_t* dst,
                     int32_t pixels, RowShade shade) {
  PairLanesAny<V128>(src, mask, readable, index, at, sourceBytes, dst, pixels, shade);
}

void PairSums_SSSE3(const uint8_t* src, int32_t readable, const uint8_t* index,
                    const int32_t* windows, uint8_t* dst, int32_t pixels, RowShade shade) {
  PairSumsAny<V128>(src, readable, index, windows, dst, pixels, shade);
}

}  // namespace foldfx::fastrow

#endif
