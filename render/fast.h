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
// source rows. Column folds keep a map of W destination columns, a row of pair
// averages and its mask (14 bytes a column).
int64_t FastWorkBytes(const Scene& scene);
void ComposeFrameFast(const Scene& scene, void* work, int32_t t);

}  // namespace foldfx
