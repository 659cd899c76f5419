#include "tools/preview/plan.h"

#include <unistd.h>

#include <cstdio>

#include "foldfx/frame.h"
#include "tools/preview/sheet.h"
#include "tools/preview/video.h"

namespace foldfx::tools {

namespace {

// cgif keeps the previous frame and the current one, and builds its LZW output beside them.
constexpr int64_t kGifEncoderBytesPerPixel = 3;
constexpr int64_t kGifHistogramBytes = (int64_t{1} << 15) * (4 + 3 * 8);
constexpr int64_t kPerFrameTimeBytes = 32;  // frame times, GIF delays, sheet picks

// The process's resident memory now: its code and the data its libraries set up when loaded,
// some 25 to 30 MB with the video libraries, more than a small run's pictures. Read rather than
// assumed, so the plan holds for any build, and rounded up to whole 8 MB so that a run at the
// limit is not accepted one time and refused the next for a few pages.
constexpr int64_t kResidentStep = int64_t{8} << 20;

int64_t ResidentBytes() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  long long size = 0;
  long long resident = 0;
  const bool read = std::fscanf(statm, "%lld %lld", &size, &resident) == 2;
  std::fclose(statm);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (!read || page <= 0) return 0;
  return (SizeMul(resident, page) + kResidentStep - 1) / kResidentStep * kResidentStep;
}

}  // namespace

PreviewShape PlanPreview(PlannedOutput output, int32_t width, int32_t height, int32_t frameWidth,
                         int32_t frameHeight, const std::vector<int32_t>& times,
                         int32_t sheetColumns, int32_t sheetFrames, const std::string& title,
                         int32_t videoQuality, const std::string& params) {
  PreviewShape shape{
      output, width, height, frameWidth, frameHeight, static_cast<int64_t>(times.size()),
      0,      0,     0,      1,          videoQuality};
  shape.programBytes = ResidentBytes();
  if (output == PlannedOutput::Mp4 || output == PlannedOutput::WebM) {
    shape.videoThreads = VideoThreads();
  }
  FoldfxParams parsed{};
  FoldfxParseParams(params.c_str(), &parsed);
  // -1: a size the frame API refuses, which no limit accepts either.
  const int64_t work = FoldfxTransitionBytes(&parsed, width, height);
  shape.workBytes = work < 0 ? kNoSize : work;
  if (output == PlannedOutput::Sheet && !times.empty()) {
    const size_t cells = SheetPicks(times.size(), static_cast<size_t>(sheetFrames)).size();
    const SheetLayout layout =
        PlanSheet(frameWidth, frameHeight, static_cast<int32_t>(cells), sheetColumns, times.back());
    const SheetSize size = SheetSizeOf(layout, title);
    shape.sheetCells = static_cast<int64_t>(cells);
    shape.sheetWidth = size.width;
    shape.sheetHeight = size.height;
  }
  return shape;
}

MemoryPlan PlanPreviewMemory(const PreviewShape& s) {
  const int64_t picture = RgbBytes(s.width, s.height);
  const int64_t pixels = SizeMul(s.frameWidth, s.frameHeight);  // of an output frame
  const int64_t frame = RgbBytes(s.frameWidth, s.frameHeight);
  MemoryPlan plan;
  Need(plan, "the program itself", s.programBytes);
  Need(plan, "the two pictures", SizeMul(picture, 2));
  Need(plan, "the renderer's pictures", SizeMul(picture, 3));
  Need(plan, "the renderer's work", s.workBytes);
  Need(plan, "a composed frame", picture);
  Need(plan, "an output frame", frame);
  Need(plan, "the frame times", SizeMul(s.frames, kPerFrameTimeBytes));
  switch (s.output) {
    case PlannedOutput::Gif:
      Need(plan, "the GIF palette", kGifHistogramBytes);
      Need(plan, "the GIF frames", SizeMul(pixels, 1 + kGifEncoderBytesPerPixel));
      break;
    case PlannedOutput::Sheet: {
      const int64_t sheet = RgbBytes(s.sheetWidth, s.sheetHeight);
      Need(plan,
           "the contact sheet of " + std::to_string(s.sheetWidth) + " x " +
               std::to_string(s.sheetHeight) + " pixels",
           sheet);
      Need(plan, "the sheet's PNG", sheet);
      break;
    }
    case PlannedOutput::Folder: Need(plan, "a frame's PNG", frame); break;
    case PlannedOutput::Mp4:
    case PlannedOutput::WebM: {
      VideoSettings video;
      video.kind = s.output == PlannedOutput::Mp4 ? VideoKind::Mp4 : VideoKind::WebM;
      video.width = static_cast<int32_t>(s.frameWidth);
      video.height = static_cast<int32_t>(s.frameHeight);
      video.threads = s.videoThreads;
      video.quality = s.videoQuality;
      NeedVideo(plan, video, s.frames);
      break;
    }
    case PlannedOutput::Raw: break;
  }
  return plan;
}

bool CheckPreviewPlan(const PreviewShape& s, const Limits& limits, std::string& error) {
  if (s.output == PlannedOutput::Sheet &&
      (s.sheetWidth > kMaxImageSide || s.sheetHeight > kMaxImageSide ||
       SizeMul(s.sheetWidth, s.sheetHeight) > limits.maxPixels)) {
    error = "a contact sheet of " + std::to_string(s.sheetCells) + " frames would be " +
            std::to_string(s.sheetWidth) + " x " + std::to_string(s.sheetHeight) +
            " pixels, more than a picture may have (" + std::to_string(limits.maxPixels) +
            " pixels, at most " + std::to_string(kMaxImageSide) +
            " a side); choose fewer with --sheet-frames";
    return false;
  }
  return FitsMemory(PlanPreviewMemory(s), limits, error);
}

}  // namespace foldfx::tools
