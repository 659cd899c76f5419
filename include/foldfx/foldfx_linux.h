/* foldfx on Linux: the "device context" that Effect's first two arguments point to.
 *
 * A surface is plain memory in the picture layout of foldfx.h (24-bit, bottom-up, padded rows).
 * Each frame, Effect copies the window's W x H pixels from the source surface to the destination
 * surface, clipped to both, row by row in window coordinates. A host points the source surface at
 * its back buffer and shows the destination surface in its window after each copy (the copy is
 * done before ZelkDoEvents is called). The host's two services must be exported from its
 * executable's dynamic symbol table (link it with -rdynamic or --export-dynamic-symbol).
 */
#ifndef FOLDFX_FOLDFX_LINUX_H
#define FOLDFX_FOLDFX_LINUX_H

#include <stdint.h>

#include "foldfx/foldfx.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FoldfxSurface {
  uint8_t* bits;  /* first byte of the bottom row */
  int32_t width;  /* pixels */
  int32_t height; /* pixels */
  int32_t stride; /* bytes a row, a multiple of 4 and at least 3 * width */
} FoldfxSurface;

#ifdef __cplusplus
}
#endif

#endif
