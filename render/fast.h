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

// Row folds (Top, Bottom) need no working memory: each flap row is summed in registers from its
// source rows. Column folds keep a map of W destination columns, a row of pair averages and its
// mask (14 bytes a column), and one pair-pattern byte for every 5 columns.
int64_t FastWorkBytes(const Scene& scene);

// What the plug-in draws with: the best row functions this CPU has.
void ComposeFrameFast(const Scene& scene, void* work, int32_t t);

// The row functions a frame runs on. A CPU without SSSE3 or AVX2 gets the SSE2 baseline, which is
// every shipped build's floor; the plain C twins are the floor of the twins. Tests compose whole
// frames with each set, since a machine only ever picks one of them by itself.
enum class RowSet : int32_t { Best = 0, Baseline = 1, Plain = 2 };
void ComposeFrameFastWith(RowSet rows, const Scene& scene, void* work, int32_t t);

}  // namespace foldfx
