// The EXIF orientation of a photo and the upright picture it asks for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pictures/image.h"

namespace foldfx::tools {

// Whether the data of an APP1 marker is EXIF data: "Exif\0\0" and a TIFF structure.
bool IsExif(const uint8_t* data, size_t size);

// The orientation, 1 to 8 (1 when absent or unreadable), from the data of an EXIF APP1 marker
// (IFD0 tag 0x0112). Anything else gives 1.
int32_t ExifOrientation(const uint8_t* data, size_t size);

// The picture as it is meant to be seen: orientation 2 to 8 mirror and/or turn the stored one
// (5 to 8 swap width and height).
Image Upright(const Image& stored, int32_t orientation);

}  // namespace foldfx::tools
