#include "render/reference/accum_grid.h"

#include <cstddef>
#include <cstring>

#include "render/pixels.h"

namespace foldfx {

int64_t GridBytes(int32_t width, int32_t height) {
  return SaturatingProduct(static_cast<int64_t>(width) * height,
                           static_cast<int64_t>(sizeof(AccumCell)));
}

void AccumGrid::Clear() {
  if (width <= 0 || height <= 0) return;
  std::memset(cells, 0,
              static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(AccumCell));
}

}  // namespace foldfx
