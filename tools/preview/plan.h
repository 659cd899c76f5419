// What a preview run will hold in memory, planned from the picture size, the frame count and
// the output before anything large is allocated, so a run that would exceed the memory limit is
// refused up front with the sizes in the message instead of failing (or crashing) half way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pictures/limits.h"

namespace foldfx::tools {

enum class PlannedOutput : int32_t { Gif, Folder, Sheet, Raw, Mp4, WebM };

struct PreviewShape {
  PlannedOutput output;
  int64_t width;  // of the pictures, at which every frame is composed
  int64_t height;
  int64_t frameWidth;  // of the output's frames (a sheet's cells), after any scaling
  int64_t frameHeight;
  int64_t frames;      // frame times of the run
  int64_t sheetCells;  // Sheet only: frames on the sheet
  int64_t sheetWidth;  // Sheet only: the whole sheet
  int64_t sheetHeight;
  int32_t videoThreads;      // Mp4 and WebM only: the encoder's threads
  int32_t videoQuality;      // and --quality
  int64_t programBytes = 0;  // what the process holds already: its code and its libraries'
  int64_t workBytes = 0;     // what the frame API allocates for the transition
};

// The shape of a run of the parameter string params: for a sheet, its cells and size as
// WriteSheet will lay them out.
PreviewShape PlanPreview(PlannedOutput output, int32_t width, int32_t height, int32_t frameWidth,
                         int32_t frameHeight, const std::vector<int32_t>& times,
                         int32_t sheetColumns, int32_t sheetFrames, const std::string& title,
                         int32_t videoQuality, const std::string& params);

// The peak: what the program holds before the run, the two pictures, the renderer's three pictures
// and its work, one frame, and what the output keeps (GIF: palette indices and the encoder's
// frames; sheet: the sheet and its PNG; video: what the encoder holds, for shape.videoThreads
// threads).
MemoryPlan PlanPreviewMemory(const PreviewShape& shape);

// False with a one-line reason when a side of the output or the plan exceeds what is allowed.
bool CheckPreviewPlan(const PreviewShape& shape, const Limits& limits, std::string& error);

}  // namespace foldfx::tools
