// The optimised frame composition: the same bytes as ComposeFrameReference for every input.
#pragma once

#include <cstdint>

#include "render/compose.h"

namespace foldfx {

int64_t FastWorkBytes(const Scene& scene);
void ComposeFrameFast(const Scene& scene, void* work, int32_t t);

}  // namespace foldfx
