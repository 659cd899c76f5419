// The tools' inputs and planning: one input is the bytes of a picture file. It is decoded as the
// tools decode it (PNG or JPEG, under the target's own limits), fitted to small targets by every
// fit, and the preview's runs are planned from the decoded size: frame times, the GIF schedule,
// the contact sheet and the memory plan of every output. Checks: a refusal is one line naming the
// input and leaves no picture; an accepted picture is within the limits and exactly its size;
// fits have the target size; an accepted plan stays within the limits, and a sheet small enough
// to make is made and filled in its first and last cell (a layout past the sheet's edge faults
// under ASan); GIF delays add up to the duration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pictures/decode.h"
#include "pictures/image.h"
#include "pictures/limits.h"
#include "tools/preview/plan.h"
#include "tools/preview/sheet.h"
#include "tools/preview/timeline.h"

namespace {

using namespace foldfx::tools;

// Small enough that a run stays fast and far under -malloc_limit_mb; the refusals it exercises
// are the same as at the tools' defaults.
Limits TargetLimits() {
  Limits limits;
  limits.maxPixels = int64_t{1} << 18;
  limits.maxMemory = int64_t{96} << 20;
  limits.maxFileBytes = int64_t{1} << 20;
  return limits;
}

constexpr int64_t kMostSheetPixels = int64_t{1} << 20;  // sheets made and filled, not only planned

void CheckPlans(int32_t width, int32_t height, const Image& frame, const Limits& limits) {
  const auto area = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  const auto duration = static_cast<int32_t>(1 + area % 600000u);
  const auto fps = static_cast<int32_t>(1 + static_cast<uint32_t>(width + 3 * height) % 1000u);
  const std::vector<int32_t> times = FrameTimes(duration, fps);
  FUZZ_CHECK(!times.empty() && times.back() == duration);
  const std::vector<GifFrame> schedule = GifSchedule(times, 1000);
  int64_t shown = 0;
  for (size_t i = 0; i + 1 < schedule.size(); ++i) shown += schedule[i].delay;
  FUZZ_CHECK(schedule.size() == 1 || shown == (duration + 5) / 10);
  const int32_t columns = 1 + width % 64;
  const int32_t sheetFrames = height % 1001;
  for (const PlannedOutput output :
       {PlannedOutput::Gif, PlannedOutput::Folder, PlannedOutput::Sheet, PlannedOutput::Raw,
        PlannedOutput::Mp4, PlannedOutput::WebM}) {
    const PreviewShape shape =
        PlanPreview(output, width, height, frame.width, frame.height, times, columns, sheetFrames,
                    "fold top, shade bottom", 100, "top,bottom,0,0,9999,9999");
    std::string error;
    if (!CheckPreviewPlan(shape, limits, error)) {
      FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
      continue;
    }
    FUZZ_CHECK(PlanPreviewMemory(shape).bytes <= limits.maxMemory);
    if (output != PlannedOutput::Sheet) continue;
    FUZZ_CHECK(shape.sheetWidth <= kMaxImageSide && shape.sheetHeight <= kMaxImageSide);
    if (SizeMul(shape.sheetWidth, shape.sheetHeight) > kMostSheetPixels) continue;
    const size_t cells = SheetPicks(times.size(), static_cast<size_t>(sheetFrames)).size();
    const SheetLayout layout =
        PlanSheet(frame.width, frame.height, static_cast<int32_t>(cells), columns, times.back());
    Image sheet = MakeSheet(layout, "fold top, shade bottom");
    FUZZ_CHECK(sheet.width == shape.sheetWidth && sheet.height == shape.sheetHeight);
    PlaceOnSheet(sheet, layout, 0, frame, times.front());
    PlaceOnSheet(sheet, layout, static_cast<int32_t>(cells) - 1, frame, times.back());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Limits limits = TargetLimits();
  const std::vector<uint8_t> bytes(data, data + size);
  Image image;
  std::string error;
  if (!DecodeImage(bytes, "input", image, error, limits)) {
    FUZZ_CHECK(error.rfind("input: ", 0) == 0 && error.find('\n') == std::string::npos);
    FUZZ_CHECK(image.rgb.empty());
    return 0;
  }
  FUZZ_CHECK(image.width >= 1 && image.height >= 1);
  FUZZ_CHECK(int64_t{image.width} * image.height <= limits.maxPixels);
  FUZZ_CHECK(image.rgb.size() ==
             static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
  // Targets much smaller and much larger along one axis than the picture.
  const int32_t targets[][2] = {{1, 1}, {1 + image.width % 40, 1 + (image.height * 7) % 40}};
  Image fitted;
  for (const auto& t : targets) {
    for (const Fit fit : {Fit::Stretch, Fit::Contain, Fit::Cover}) {
      fitted = FitImage(image, t[0], t[1], fit);
      FUZZ_CHECK(fitted.width == t[0] && fitted.height == t[1]);
      FUZZ_CHECK(fitted.rgb.size() == static_cast<size_t>(t[0]) * static_cast<size_t>(t[1]) * 3);
    }
  }
  CheckPlans(image.width, image.height, fitted, limits);
  return 0;
}
