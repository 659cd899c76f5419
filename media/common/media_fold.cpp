/*
 * Turns a host's loosely typed settings into parameters, a duration and a time that the frame API
 * accepts, then composes one frame from such values. Out-of-range numbers and NaN are clamped, not
 * reported. No state is kept between calls.
 */
#include "media/common/media_fold.h"

#include <cmath>
#include <string>

namespace foldfx::media {

int32_t SideOfWord(const char* word) {
  // Only the word itself: a comma in it must not carry a rectangle in with it.
  std::string text = word != nullptr ? word : "";
  const size_t comma = text.find(',');
  if (comma != std::string::npos) text.resize(comma);
  FoldfxParams p{};
  FoldfxParseParams(text.c_str(), &p);
  return p.fold;
}

double Clamp01(double v) {
  if (!(v > 0.0)) return 0.0;  // NaN too
  return v < 1.0 ? v : 1.0;
}

int32_t DurationOf(double duration) {
  // Negated so that NaN also gives 1.
  if (!(duration >= 1.0)) return 1;
  // Tested before rounding, since the result of lround must fit int32_t.
  if (duration >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(std::lround(duration));
}

// With duration at least 1, t stays within 0..duration; position 0.5 of 1001 gives 501.
int32_t TimeOf(double position, int32_t duration) {
  // Halves round up, as frame times do.
  return static_cast<int32_t>(std::floor(Clamp01(position) * duration + 0.5));
}

FoldfxParams ParamsOf(const Settings& s, int32_t width, int32_t height) {
  FoldfxParams p{};
  if (s.parameters != nullptr && s.parameters[0] != '\0') {
    FoldfxParseParams(s.parameters, &p);
    return p;
  }
  // Offset and size round separately: 0.5 and 0.5 of 101 give 51 + 51, one pixel past the edge,
  // which the fold ignores.
  const auto pixels = [](double fraction, int32_t size) {
    return static_cast<int32_t>(std::lround(Clamp01(fraction) * size));
  };
  p.fold = SideOfWord(s.fold);
  p.shade = SideOfWord(s.shade);
  p.left = pixels(s.left, width);
  p.top = pixels(s.top, height);
  p.width = pixels(s.width, width);
  p.height = pixels(s.height, height);
  // mode stays 0 here; creating the transition recomputes it from fold and shade.
  return p;
}

FoldfxStatus ComposeOnce(const FoldfxParams& params, int32_t duration, int32_t t, int32_t format,
                         const FoldfxPicture& from, const FoldfxPicture& to,
                         const FoldfxFrame& frame) {
  FoldfxTransition* fold = nullptr;
  FoldfxStatus status = FoldfxCreateFormat(&params, duration, format, &from, &to, &fold);
  if (status == FOLDFX_OK) status = FoldfxCompose(fold, t, &frame);
  // Reached on failure too: fold is then null, which is ignored.
  FoldfxDestroy(fold);
  return status;
}

}  // namespace foldfx::media
