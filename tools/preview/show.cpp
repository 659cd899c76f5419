/*
 * Turns a list of files and folders into a slide show, handed frame by frame to a sink.
 * ListShowPictures expands the inputs, LengthOf works out the frame and call counts without
 * reading a picture, and WalkShow decodes, folds and emits. LengthOf and WalkShow take their times
 * and holds from the same helpers, so a change to what one emits must be matched in what the other
 * counts.
 */
#include "tools/preview/show.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "pictures/atomic_output.h"
#include "pictures/decode.h"
#include "tools/preview/frames.h"
#include "tools/preview/timeline.h"

namespace foldfx::tools {

namespace {

// Rounds to the nearest slot, halves up: 2000 ms at 25 fps is 101000 / 2000 = 50 slots, while 10
// ms is 1500 / 2000 = 0, so such a short hold is dropped.
int64_t HoldSlots(const ShowSetup& setup) {
  return (2 * int64_t{setup.holdMs} * setup.fps + 1000) / 2000;
}

// The first slide's GIF delay; later slides are held by the last frame of their fold.
int64_t FirstHoldHundredths(const ShowSetup& setup) {
  // A hold above zero lasts at least 2 hundredths: 10 ms rounds to 1 and becomes 2.
  return setup.holdMs == 0 ? 0 : std::max<int64_t>(2, (int64_t{setup.holdMs} + 5) / 10);
}

std::vector<int32_t> FoldTimes(const ShowSetup& setup, ShowPacing pacing) {
  return pacing == ShowPacing::Slots ? ConstantRateTimes(setup.foldMs, setup.fps)
                                     : FrameTimes(setup.foldMs, setup.fps);
}

// The decoded picture and its fitted copy are both held until this returns.
bool LoadSlide(const ShowSetup& setup, size_t i, Image& slide, std::string& error) {
  Image picture;
  if (!LoadImage(setup.pictures[i], picture, error, setup.limits)) return false;
  slide = FitImage(picture, setup.width, setup.height, setup.fit, setup.background);
  return true;
}

}  // namespace

bool ListShowPictures(const std::vector<std::string>& inputs, std::vector<std::string>& files,
                      std::string& error) {
  files.clear();
  for (const std::string& input : inputs) {
    struct stat st {};
    if (::stat(input.c_str(), &st) != 0) {
      error = ErrnoMessage(input);
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      std::vector<std::string> names;
      if (!ListFolderPictures(input, names, error)) return false;
      // input has a last character here, since stat has already failed on an empty name.
      const std::string prefix = input.back() == '/' ? input : input + '/';
      for (const std::string& n : names) files.push_back(prefix + n);
    } else {
      files.push_back(input);
    }
  }
  if (files.size() < 2) {
    error = "a show needs at least two pictures, and " +
            (inputs.size() == 1 ? "'" + inputs[0] + "'" : std::string("the names given")) +
            " gave " + std::to_string(files.size()) +
            "; for one fold between two pictures use --from and --to";
    return false;
  }
  return true;
}

FoldfxParams FoldParams(const ShowSetup& setup, int32_t fold) {
  return FoldParams(setup.params, setup.sides, setup.seed, fold);
}

ShowLength LengthOf(const ShowSetup& setup, ShowPacing pacing) {
  const auto folds = static_cast<int64_t>(setup.pictures.size()) - 1;
  const std::vector<int32_t> times = FoldTimes(setup, pacing);
  ShowLength length;
  if (pacing == ShowPacing::Slots) {
    const int64_t hold = HoldSlots(setup);
    // For 3 slides held 50 slots each and folds of 26 frames: 3 * 50 + 2 * 26 = 202 frames, but 3
    // + 2 * 26 = 55 steps, as a hold is one sink call.
    length.frames = (folds + 1) * hold + folds * static_cast<int64_t>(times.size());
    length.steps = (hold > 0 ? folds + 1 : 0) + folds * static_cast<int64_t>(times.size());
    length.seconds = static_cast<double>(length.frames) / setup.fps;
    return length;
  }
  const std::vector<GifFrame> schedule = GifSchedule(times, setup.holdMs);
  int64_t hundredths = FirstHoldHundredths(setup);
  // GifSchedule was given the hold, so each fold's delays already include the slide that follows
  // it.
  for (const GifFrame& f : schedule) hundredths += folds * f.delay;
  length.frames =
      (FirstHoldHundredths(setup) > 0 ? 1 : 0) + folds * static_cast<int64_t>(schedule.size());
  length.steps = length.frames;
  length.seconds = static_cast<double>(hundredths) / 100;
  return length;
}

bool WalkShow(const ShowSetup& setup, ShowPacing pacing, Progress& progress, const FrameSink& sink,
              std::string& error) {
  const size_t count = setup.pictures.size();
  const auto label = [&](size_t slide) {
    progress.label = "slide " + std::to_string(slide + 1) + "/" + std::to_string(count);
  };
  const std::vector<int32_t> times = FoldTimes(setup, pacing);
  const std::vector<GifFrame> schedule =
      pacing == ShowPacing::Hundredths ? GifSchedule(times, setup.holdMs) : std::vector<GifFrame>{};
  const int64_t hold = pacing == ShowPacing::Slots ? HoldSlots(setup) : FirstHoldHundredths(setup);

  // source.to is the slide on screen between folds; a fold moves it to source.from and reads the
  // next one into source.to, so two pictures are held, never more.
  FrameSource source;
  label(0);
  if (!LoadSlide(setup, 0, source.to, error)) return false;
  if (hold > 0 && !sink(source.to, hold, error)) return false;
  for (size_t i = 1; i < count; ++i) {
    // The old transition ends before either of its pictures is replaced, and the slide already
    // left behind is let go before the next one is decoded.
    source.transition.reset();
    source.from = std::move(source.to);
    source.to = Image{};
    if (!LoadSlide(setup, i, source.to, error)) return false;
    if (!StartTransition(source, FoldParams(setup, static_cast<int32_t>(i - 1)), setup.foldMs,
                         error)) {
      return false;
    }
    label(i);
    if (pacing == ShowPacing::Slots) {
      for (const int32_t t : times) {
        if (!sink(RenderFrame(source, t), 1, error)) return false;
      }
      // A held slide is the picture itself, which is what a host shows once a fold has ended.
      if (hold > 0 && !sink(source.to, hold, error)) return false;
    } else {
      // No separate hold here: the last delay of the schedule covers it. f.frame is an index into
      // times, not a time.
      for (const GifFrame& f : schedule) {
        if (!sink(RenderFrame(source, times[f.frame]), f.delay, error)) return false;
      }
    }
  }
  return true;
}

}  // namespace foldfx::tools
