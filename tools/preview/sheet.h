// A contact sheet: frames in a grid, each labelled with its elapsed time, under a title line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/image.h"

namespace foldfx::tools {

struct SheetLayout {
  int32_t frameWidth;
  int32_t frameHeight;
  int32_t cellWidth;  // at least the frame, and wide enough for the longest label
  int32_t columns;
  int32_t cells;   // frames on the sheet
  int32_t scale;   // font scale of the labels
  int32_t gap;     // pixels between and around cells
  int32_t label;   // height of a cell's label band
  int32_t header;  // height of the title band
};

// The sheet's size in pixels, in 64 bits: with many cells it can exceed any 32-bit size, and is
// then refused before MakeSheet (which needs both sides within kMaxImageSide).
struct SheetSize {
  int64_t width;
  int64_t height;
};

// The widest frame a cell can hold for a sheet of `columns` cells a row to stay within
// sheetWidth pixels (labels wider than the frames may still widen it a little).
int32_t SheetCellWidthFor(int32_t sheetWidth, int32_t columns);

SheetLayout PlanSheet(int32_t frameWidth, int32_t frameHeight, int32_t cells, int32_t columns,
                      int32_t longestT);
SheetSize SheetSizeOf(const SheetLayout& layout, const std::string& title);
Image MakeSheet(const SheetLayout& layout, const std::string& title);
// Puts the frame into cell i with the label "t = <t> ms".
void PlaceOnSheet(Image& sheet, const SheetLayout& layout, int32_t cell, const Image& frame,
                  int32_t t);

// Which of n frames a sheet of `wanted` cells shows: evenly spread, first and last always
// included; all of them when wanted is 0 or at least n.
std::vector<size_t> SheetPicks(size_t n, size_t wanted);

}  // namespace foldfx::tools
