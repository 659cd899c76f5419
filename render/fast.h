// The optimised frame composition: the same bytes as ComposeFrameReference for every input.
//
// A frame is planned once (ramps as exact multipliers or tables, the line map grouped into
// destination lines) and then executed row by row, touching only the rectangle clipped to the
// window and writing each byte of it once: every destination row (row folds) or every column
// segment (column folds) is either a fill or a flap, never both.
#pragma once

#include <cstdint>

#include "render/compose.h"

namespace foldfx {

// A frame is planned once into the start of the work block (FramePlan), then any number of bands
// compose disjoint rows from it. Row folds need nothing more: each flap row is summed in registers
// from its source rows. Column folds keep a map of W destination columns and the mask of the
// pair starts (11 bytes a column), one pair-pattern byte for every 5 columns, and a row of pair
// averages for each band (3 bytes a column).
int64_t FastWorkBytes(const Scene& scene, int32_t bands);

// The row functions a frame runs on. A CPU without SSSE3 or AVX2 gets the SSE2 baseline, which is
// every shipped x86 build's floor; the plain C twins are the floor of the twins and all other
// targets have. Tests compose whole frames with each set, since a machine only ever picks one of
// them by itself.
enum class RowSet : int32_t { Best = 0, Baseline = 1, Plain = 2 };

void PlanFrameFast(RowSet rows, const Scene& scene, void* work, int32_t t, int32_t shownT);
// What the plug-in draws with: the best row functions this CPU has.
void PlanFrameFastBest(const Scene& scene, void* work, int32_t t, int32_t shownT);
void ComposeBandFast(const Scene& scene, void* work, int32_t band, int32_t rowBegin,
                     int32_t rowEnd);

// The whole frame with one set of row functions, as ComposeFrame does it.
void ComposeFrameFastWith(RowSet rows, const Scene& scene, void* work, int32_t t);

}  // namespace foldfx
