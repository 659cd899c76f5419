#include "render/fast.h"

namespace foldfx {

// Until the optimised path lands, it is the reference path.
int64_t FastWorkBytes(const Scene& scene) {
  return GridBytes(scene.pictures.width, scene.pictures.height);
}

void ComposeFrameFast(const Scene& scene, void* work, int32_t t) {
  AccumGrid grid{static_cast<AccumCell*>(work), scene.pictures.width, scene.pictures.height};
  ComposeFrameReference(scene, grid, t);
}

}  // namespace foldfx
