// What the media plug-ins (frei0r, GStreamer) share: how their settings become a transition of
// the frame API, and one frame composed through it. Only the public header is used.
#pragma once

#include <cstdint>

#include "foldfx/frame.h"

namespace foldfx::media {

inline constexpr double kDefaultDuration = 1000.0;  // ms

// A plug-in's settings as a host sets them.
struct Settings {
  const char* fold;        // a side word; one the parameter string does not know reads as top
  const char* shade;       // a side word
  const char* parameters;  // when not empty, the whole parameter string (pixels), read instead
  double left;             // the rectangle, fractions of the frame, each clamped to 0..1
  double top;
  double width;
  double height;
  double duration;  // ms, rounded, at least 1
  double position;  // 0..1 (clamped; not a number reads as 0): t = round(position * d)
};

// The side a word names, read as the first word of a parameter string.
int32_t SideOfWord(const char* word);

// The transition's parameters for a frame of width x height.
FoldfxParams ParamsOf(const Settings& settings, int32_t width, int32_t height);

int32_t DurationOf(double duration);
int32_t TimeOf(double position, int32_t duration);
double Clamp01(double v);

// One frame: a transition of the two pictures for (d, t) composed into frame, all of one
// format. The pictures are read only during the call.
FoldfxStatus ComposeOnce(const FoldfxParams& params, int32_t duration, int32_t t, int32_t format,
                         const FoldfxPicture& from, const FoldfxPicture& to,
                         const FoldfxFrame& frame);

}  // namespace foldfx::media
