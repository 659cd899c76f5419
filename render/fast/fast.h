// The fast path: the same bytes as ComposeFrameReference for every input.
//
// A frame is planned once (plan.h: ramps as exact multipliers or tables, the line map grouped
// into destination lines, the lines to rewrite, the column segments) and then executed band by
// band, row by row (compose_fast.cpp), through the row functions of rows.h.
#pragma once

#include <cstdint>

#include "render/scene.h"

namespace foldfx {

// The plan, then 10 bytes for each line along the fold's axis (rewrite flags, the kinds of the
// frame shown, the line groups); column folds add the mask of the pair starts (a pixel's bytes a
// column), one pair-pattern byte for every 5 columns, and a row of group values for each band (a
// pixel's bytes a column). Row folds need nothing per band: each flap row is summed in registers.
int64_t FastWorkBytes(const Scene& scene, int32_t bands);

// The row functions a frame runs on. Best is the most this CPU has (AVX-512 where it has BW and
// VBMI); Avx2 and Ssse3 stop there even where the CPU has more. A CPU without SSSE3 gets the SSE2
// baseline, which is every shipped x86 build's floor; the plain C twins are the floor of the twins
// and all other targets have. Tests compose whole frames with each set, since a machine only ever
// picks one of them by itself.
enum class RowSet : int32_t { Best = 0, Avx2 = 1, Baseline = 2, Plain = 3, Ssse3 = 4 };

void PlanFrameFast(RowSet rows, const Scene& scene, void* work, int32_t t, BackContent back);
// What the plug-in draws with: the best row functions this CPU has.
void PlanFrameFastBest(const Scene& scene, void* work, int32_t t, BackContent back);
void ComposeBandFast(const Scene& scene, void* work, int32_t band, int32_t rowBegin,
                     int32_t rowEnd);

// The whole frame with one set of row functions, as ComposeFrame does it.
void ComposeFrameFastWith(RowSet rows, const Scene& scene, void* work, int32_t t);

// For tests only: while on, column folds compose every row column by column, as they do when a
// frame has more column segments than the plan holds (which only rectangles far outside the
// window cause), so that path is held to the same bytes as the others. The product never sets it.
void SetColumnsOneByOneForTesting(bool on);

}  // namespace foldfx
