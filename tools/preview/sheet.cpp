/*
 * Lays out and draws a contact sheet. PlanSheet turns the frame size, cell count and longest time
 * into a SheetLayout, and the sizing, drawing and placing steps read that same layout, so their
 * positions agree. MakeSheet paints ground and title first; PlaceOnSheet then adds one frame and
 * its label at a time.
 */
#include "tools/preview/sheet.h"

#include <algorithm>
#include <cstring>

#include "pictures/font.h"

namespace foldfx::tools {

namespace {

constexpr uint8_t kSheetGround[3] = {32, 32, 32};
constexpr uint8_t kLabelInk[3] = {235, 235, 235};

std::string Label(int32_t t) { return "t = " + std::to_string(t) + " ms"; }

}  // namespace

int32_t SheetCellWidthFor(int32_t sheetWidth, int32_t columns) {
  // The gaps of a sheet of large cells (font scale 2): 8 pixels between and around cells.
  return std::max(16, (sheetWidth - 8 * (columns + 1)) / std::max(1, columns));
}

SheetLayout PlanSheet(int32_t frameWidth, int32_t frameHeight, int32_t cells, int32_t columns,
                      int32_t longestT) {
  SheetLayout l{};
  l.frameWidth = frameWidth;
  l.frameHeight = frameHeight;
  // Raised to 1 first, which keeps the clamp's bounds in order. Columns never exceed cells: 3
  // frames asked for in 5 columns make a sheet 3 wide.
  l.cells = std::max(1, cells);
  l.columns = std::clamp(columns, 1, l.cells);
  l.scale = frameWidth >= 240 ? 2 : 1;
  l.gap = 4 * l.scale;
  l.cellWidth = std::max(frameWidth, TextWidth(Label(longestT), l.scale));
  l.label = kGlyphHeight * l.scale + 2 * l.scale + 2;
  l.header = kGlyphHeight * l.scale + 4 * l.scale + 2;
  return l;
}

SheetSize SheetSizeOf(const SheetLayout& l, const std::string& title) {
  // Rounds up so a part-filled last row counts: 7 cells in 3 columns give (7 + 3 - 1) / 3 = 3
  // rows.
  const int64_t rows = (int64_t{l.cells} + l.columns - 1) / l.columns;
  const int64_t width =
      std::max(int64_t{l.gap} + int64_t{l.columns} * (int64_t{l.cellWidth} + l.gap),
               2 * int64_t{l.gap} + TextWidth(title, l.scale));
  const int64_t height =
      int64_t{l.header} + rows * (int64_t{l.frameHeight} + l.label + l.gap) + l.gap;
  return {width, height};
}

Image MakeSheet(const SheetLayout& l, const std::string& title) {
  const SheetSize size = SheetSizeOf(l, title);
  Image sheet = MakeImage(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height),
                          kSheetGround[0], kSheetGround[1], kSheetGround[2]);
  DrawText(sheet, l.gap, 2 * l.scale + 1, title, l.scale, kLabelInk);
  return sheet;
}

// The frame is copied without clipping, so it must fit the layout's frame size. Cells count from
// 0, row by row: with 3 columns, cell 4 lands in column 1 of row 1.
void PlaceOnSheet(Image& sheet, const SheetLayout& l, int32_t cell, const Image& frame, int32_t t) {
  const int32_t cx = l.gap + (cell % l.columns) * (l.cellWidth + l.gap);
  const int32_t cy = l.header + (cell / l.columns) * (l.frameHeight + l.label + l.gap);
  for (int32_t y = 0; y < frame.height; ++y) {
    std::memcpy(sheet.At(cx, cy + y), frame.At(0, y), static_cast<size_t>(frame.width) * 3);
  }
  DrawText(sheet, cx, cy + l.frameHeight + l.scale + 1, Label(t), l.scale, kLabelInk);
}

std::vector<size_t> SheetPicks(size_t n, size_t wanted) {
  std::vector<size_t> picks;
  if (wanted == 0 || wanted >= n) {
    for (size_t i = 0; i < n; ++i) picks.push_back(i);
    return picks;
  }
  if (wanted == 1) return {n - 1};
  for (size_t i = 0; i < wanted; ++i) {
    // Rounds i * (n - 1) / (wanted - 1) to the nearest index: 4 of 6 frames gives 0, 2, 3, 5.
    const size_t pick = (i * (n - 1) + (wanted - 1) / 2) / (wanted - 1);
    if (picks.empty() || picks.back() != pick) picks.push_back(pick);
  }
  return picks;
}

}  // namespace foldfx::tools
