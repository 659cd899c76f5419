// A slide show: pictures shown in turn on one canvas, each held a while, a fold between each.
// Only the picture on screen and the next one are decoded at any time, whatever the number of
// slides, and a held slide is handed on once with its length instead of frame by frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foldfx/frame.h"
#include "pictures/image.h"
#include "pictures/limits.h"
#include "tools/common/slides.h"
#include "tools/preview/progress.h"

namespace foldfx::tools {

struct ShowSetup {
  std::vector<std::string> pictures;  // files, in the order shown
  int32_t width = 0;                  // the canvas every picture is fitted to
  int32_t height = 0;
  Fit fit = Fit::Contain;  // never Fit::None
  Rgb background;          // around a contained picture
  FoldfxParams params{};   // the first fold's sides; the rectangle of every fold
  SideOrder sides = SideOrder::Fixed;
  uint64_t seed = 0;  // of SideOrder::Random
  int32_t holdMs = 2000;
  int32_t foldMs = 1000;
  int32_t fps = 25;
  Limits limits;  // for reading one picture; maxMemory is what the rest of the run leaves it
};

// Each input is a picture file or a folder, which stands for its PNG and JPEG files (by their
// names' ending, hidden ones left out) in byte order of their names. False with a one-line
// reason when an input does not exist, a folder cannot be read or there are fewer than two.
bool ListShowPictures(const std::vector<std::string>& inputs, std::vector<std::string>& files,
                      std::string& error);

// The parameters of fold k, from picture k to picture k + 1: fixed, turned on by one side a
// fold (top, right, bottom, left, top, ...), or turned by a side drawn from the seed. The shade
// side turns with the fold side, so every fold keeps the shade mode of --params.
FoldfxParams FoldParams(const ShowSetup& setup, int32_t fold);

// How a show's frames are timed: slots of 1 / fps (video, raw frames, a frame folder), each slide
// held round(hold * fps / 1000) slots and each fold its constant-rate frames; or GIF delays in
// hundredths, the first slide held, each fold its drawn frames with its last one held.
enum class ShowPacing : int32_t { Slots = 0, Hundredths = 1 };

struct ShowLength {
  int64_t frames = 0;  // output frames (a GIF's) or slots
  int64_t steps = 0;   // calls of the sink
  double seconds = 0;
};
ShowLength LengthOf(const ShowSetup& setup, ShowPacing pacing);

// One output frame and how long it stays, in the pacing's unit.
using FrameSink = std::function<bool(const Image& frame, int64_t length, std::string& error)>;

// Hands every frame of the show to sink in order, reading each picture when its fold starts, and
// keeps progress.label on the slide shown. False with a one-line reason when a picture cannot be
// read or the sink fails.
bool WalkShow(const ShowSetup& setup, ShowPacing pacing, Progress& progress, const FrameSink& sink,
              std::string& error);

}  // namespace foldfx::tools
