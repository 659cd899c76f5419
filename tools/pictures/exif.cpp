/*
 * Reads a photo's orientation tag through libexif and rearranges the pixels to match.
 * ExifOrientation turns data it cannot use into 1, which Upright copies unchanged, so its result
 * can be passed straight on.
 */
#include "pictures/exif.h"

#include <libexif/exif-data.h>

#include <cstring>

namespace foldfx::tools {

bool IsExif(const uint8_t* data, size_t size) {
  return size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0;
}

int32_t ExifOrientation(const uint8_t* data, size_t size) {
  if (!IsExif(data, size)) return 1;
  ExifData* exif = exif_data_new();
  if (exif == nullptr) return 1;
  // Has to come before the load, because with this option set libexif corrects entries to the
  // specification as part of loading.
  exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(exif, data, static_cast<unsigned int>(size));
  int32_t orientation = 1;
  // IFD0 describes the main picture (IFD1 the thumbnail).
  ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 &&
      entry->data != nullptr && entry->size >= 2) {
    orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
  }
  exif_data_unref(exif);
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

Image Upright(const Image& stored, int32_t orientation) {
  const int32_t w = stored.width;
  const int32_t h = stored.height;
  // 5 to 8 exchange the axes. With 6, a stored 3 x 2 picture becomes 2 x 3, and output (1, 0)
  // reads sx = 0, sy = 2 - 1 - 1 = 0, so the stored top-left corner moves to the top right.
  const bool swap = orientation >= 5;
  Image out;
  out.width = swap ? h : w;
  out.height = swap ? w : h;
  out.rgb.resize(stored.rgb.size());
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      int32_t sx = x;
      int32_t sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
        default: break;
      }
      std::memcpy(out.At(x, y), stored.At(sx, sy), 3);
    }
  }
  return out;
}

}  // namespace foldfx::tools
