// libspng's context, freed with its owner.
#pragma once

#include <spng.h>

#include <memory>

namespace foldfx::tools {

struct SpngDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngPtr = std::unique_ptr<spng_ctx, SpngDeleter>;

}  // namespace foldfx::tools
