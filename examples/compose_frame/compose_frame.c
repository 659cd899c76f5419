/* Composes frames of a fold between two generated pictures through the installed frame API and
 * checks what it can without a renderer of its own: the status codes, the pixels outside the
 * rectangle, and the last frame, which is the `to` picture.
 * Exits 0 on success. Build it against an installed foldfx with CMake (find_package(foldfx)) or
 * with `cc compose_frame.c $(pkg-config --cflags --libs foldfx)`. */
#include <foldfx/frame.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kWidth = 64, kHeight = 48, kStride = 3 * kWidth, kDuration = 500 };

static int Fail(const char* what, FoldfxStatus status) {
  fprintf(stderr, "compose_frame: %s: %s\n", what, FoldfxStatusMessage(status));
  return 1;
}

int main(void) {
  static uint8_t from[kStride * kHeight];
  static uint8_t to[kStride * kHeight];
  static uint8_t out[kStride * kHeight];
  for (int i = 0; i < kStride * kHeight; ++i) {
    from[i] = (uint8_t)(i * 7);
    to[i] = (uint8_t)(255 - i * 3);
  }

  FoldfxParams params;
  FoldfxParseParams("left,top,8,4,48,40", &params);
  const FoldfxPicture fromPicture = {from, kWidth, kHeight, kStride, 0};
  const FoldfxPicture toPicture = {to, kWidth, kHeight, kStride, 0};
  FoldfxTransition* fold = NULL;
  FoldfxStatus status = FoldfxCreate(&params, kDuration, &fromPicture, &toPicture, &fold);
  if (status != FOLDFX_OK) return Fail("create", status);

  const FoldfxFrame frame = {out, kWidth, kHeight, kStride, 0};
  int failures = 0;
  status = FoldfxCompose(fold, kDuration + 1, &frame);
  if (status != FOLDFX_ERROR_TIME) failures += Fail("t past the duration", status);
  status = FoldfxCompose(fold, 0, &frame);
  if (status != FOLDFX_OK) failures += Fail("compose t = 0", status);
  /* Row 0 lies above the rectangle: the new picture from the first frame on. */
  if (memcmp(out, to, kStride) != 0) failures += Fail("outside the rectangle", FOLDFX_OK);
  status = FoldfxCompose(fold, kDuration, &frame);
  if (status != FOLDFX_OK) failures += Fail("compose t = duration", status);
  if (memcmp(out, to, sizeof out) != 0) failures += Fail("the last frame", FOLDFX_OK);
  status = FoldfxCompose(fold, 200, &frame);
  if (status != FOLDFX_OK) failures += Fail("compose t = 200", status);
  FoldfxDestroy(fold);

  unsigned long sum = 0;
  for (int i = 0; i < kStride * kHeight; ++i) sum = sum * 31u + out[i];
  printf("foldfx %s: frame at t = 200, checksum %08lx\n", FoldfxVersionString(),
         sum & 0xFFFFFFFFul);
  return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
