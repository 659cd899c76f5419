/*
 * Turns a picture in memory into PNG bytes by way of libspng. Running out of memory is thrown as
 * std::bad_alloc, while other libspng failures return false with a message in error and leave png
 * as it was, so a caller has to handle both.
 */
#include "pictures/encode.h"

#include <cstdlib>
#include <new>

#include "pictures/run_guard.h"
#include "pictures/spng_ptr.h"

namespace foldfx::tools {

bool EncodePng(const Image& image, std::vector<uint8_t>& png, std::string& error) {
  SpngPtr ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) throw std::bad_alloc();
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(image.width);
  ihdr.height = static_cast<uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  int rc = spng_set_ihdr(ctx.get(), &ihdr);
  if (rc == 0) {
    rc = spng_encode_image(ctx.get(), image.rgb.data(), image.rgb.size(), SPNG_FMT_PNG,
                           SPNG_ENCODE_FINALIZE);
  }
  if (rc == SPNG_EMEM) throw std::bad_alloc();
  if (rc != 0) {
    error = std::string("PNG encoding failed (") + spng_strerror(rc) + ")";
    return false;
  }
  size_t size = 0;
  void* buffer = spng_get_png_buffer(ctx.get(), &size, &rc);
  if (buffer == nullptr || rc != 0) {
    error = "PNG encoding failed";
    return false;
  }
  const auto* begin = static_cast<const uint8_t*>(buffer);
  // libspng hands over ownership of this malloc'd buffer, and the copy into png can throw, so both
  // paths free it.
  try {
    png.assign(begin, begin + size);
  } catch (...) {
    std::free(buffer);
    throw;
  }
  std::free(buffer);
  StopPoint("encoding");
  return true;
}

}  // namespace foldfx::tools
