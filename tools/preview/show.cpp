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

int64_t HoldSlots(const ShowSpec& spec) {
  return (2 * int64_t{spec.holdMs} * spec.fps + 1000) / 2000;
}

// The first slide's GIF delay; later slides are held by the last frame of their fold.
int64_t FirstHoldHundredths(const ShowSpec& spec) {
  return spec.holdMs == 0 ? 0 : std::max<int64_t>(2, (int64_t{spec.holdMs} + 5) / 10);
}

std::vector<int32_t> FoldTimes(const ShowSpec& spec, ShowPacing pacing) {
  return pacing == ShowPacing::Slots ? ConstantRateTimes(spec.foldMs, spec.fps)
                                     : FrameTimes(spec.foldMs, spec.fps);
}

bool LoadSlide(const ShowSpec& spec, size_t i, Image& slide, std::string& error) {
  Image picture;
  if (!LoadImage(spec.pictures[i], picture, error, spec.limits)) return false;
  slide = FitImage(picture, spec.width, spec.height, spec.fit, spec.background);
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

FoldfxParams FoldParams(const ShowSpec& spec, int32_t fold) {
  return FoldParams(spec.params, spec.sides, spec.seed, fold);
}

ShowLength LengthOf(const ShowSpec& spec, ShowPacing pacing) {
  const auto folds = static_cast<int64_t>(spec.pictures.size()) - 1;
  const std::vector<int32_t> times = FoldTimes(spec, pacing);
  ShowLength length;
  if (pacing == ShowPacing::Slots) {
    const int64_t hold = HoldSlots(spec);
    length.frames = (folds + 1) * hold + folds * static_cast<int64_t>(times.size());
    length.steps = (hold > 0 ? folds + 1 : 0) + folds * static_cast<int64_t>(times.size());
    length.seconds = static_cast<double>(length.frames) / spec.fps;
    return length;
  }
  const std::vector<GifFrame> schedule = GifSchedule(times, spec.holdMs);
  int64_t hundredths = FirstHoldHundredths(spec);
  for (const GifFrame& f : schedule) hundredths += folds * f.delay;
  length.frames =
      (FirstHoldHundredths(spec) > 0 ? 1 : 0) + folds * static_cast<int64_t>(schedule.size());
  length.steps = length.frames;
  length.seconds = static_cast<double>(hundredths) / 100;
  return length;
}

bool WalkShow(const ShowSpec& spec, ShowPacing pacing, Progress& progress, const FrameSink& sink,
              std::string& error) {
  const size_t count = spec.pictures.size();
  const auto label = [&](size_t slide) {
    progress.label = "slide " + std::to_string(slide + 1) + "/" + std::to_string(count);
  };
  const std::vector<int32_t> times = FoldTimes(spec, pacing);
  const std::vector<GifFrame> schedule =
      pacing == ShowPacing::Hundredths ? GifSchedule(times, spec.holdMs) : std::vector<GifFrame>{};
  const int64_t hold = pacing == ShowPacing::Slots ? HoldSlots(spec) : FirstHoldHundredths(spec);

  // source.to is the slide on screen between folds; a fold moves it to source.from and reads the
  // next one into source.to, so two pictures are held, never more.
  FrameSource source;
  label(0);
  if (!LoadSlide(spec, 0, source.to, error)) return false;
  if (hold > 0 && !sink(source.to, hold, error)) return false;
  for (size_t i = 1; i < count; ++i) {
    source.transition.reset();
    source.from = std::move(source.to);
    source.to = Image{};
    if (!LoadSlide(spec, i, source.to, error)) return false;
    if (!StartTransition(source, FoldParams(spec, static_cast<int32_t>(i - 1)), spec.foldMs,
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
      for (const GifFrame& f : schedule) {
        if (!sink(RenderFrame(source, times[f.frame]), f.delay, error)) return false;
      }
    }
  }
  return true;
}

}  // namespace foldfx::tools
