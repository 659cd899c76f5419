// A second composition of one frame, written for the tests only and kept apart from render/: it
// shares no type, helper or header with the renderer, so a slip in one cannot hide in both.
//
// It is deliberately literal: 32-bit int arithmetic, products before divisions, the loops in the
// order the frame is defined in (accumulate the source half, fill the far half, fill the near
// half, write back every cell columns-outer), no clipping and no cleverness. It is therefore only
// run on rectangles whose every pixel lies inside the memory it is given, and with durations whose
// products fit in 32 bits.
//
// Memory and window are separate so that rectangles reaching out of the window can be checked:
// the pictures are a canvas of canvasWidth x canvasHeight pixels, and the window is the part of
// it starting at (originX, originY). Every test that the frame makes against the window (source
// lines and pixels outside it contribute nothing, the write-back visits the window's cells) is
// made against the window; the reads and writes that are never tested against the window (the
// half fills, the destination lines) land on the canvas. With the canvas equal to the window and
// the origin at (0, 0) this is the frame exactly as defined.
#pragma once

#include <cstdint>

namespace literal {

struct Frame {
  int32_t foldSide;   // 0 top, 1 right, 2 bottom, 3 left
  int32_t shadeSide;  // same numbering
  int32_t left, top, width, height;
  int32_t duration;  // d
  int32_t windowWidth, windowHeight;
  int32_t canvasWidth, canvasHeight;
  int32_t originX, originY;   // canvas position of window pixel (0, 0)
  const uint8_t* oldPicture;  // canvas-sized, 24-bit bottom-up, rows padded to 4 bytes
  const uint8_t* newPicture;
  uint8_t* backBuffer;
};

// Row stride of a picture of the given width, by the add-one-until-divisible rule.
int32_t Stride(int32_t width);

// Composes the frame for elapsed time t (0 <= t <= d, d >= 1) into frame.backBuffer.
void ComposeFrame(const Frame& frame, int32_t t);

}  // namespace literal
