/*
 * Turns the picture options of a command line into two images of one size. LoadPictures settles
 * the built-in size with BuiltInSize and the fit word with ParseFit, then hands both to
 * LoadPicturePair, which reads the files, makes a built-in picture for an empty path and fits the
 * second picture to the first. The first step that fails ends the work, and by then one of the
 * images may already be filled.
 */
#include "tools/common/picture_pair.h"

#include "foldfx/frame.h"
#include "pictures/decode.h"
#include "pictures/default_pictures.h"

namespace foldfx::tools {

// The match is exact, so "Cover" is not found; an unknown word returns false and leaves fit as the
// caller set it.
bool ParseFit(const std::string& word, Fit& fit) {
  static constexpr struct {
    const char* word;
    Fit fit;
  } kFits[] = {{"none", Fit::None},
               {"stretch", Fit::Stretch},
               {"contain", Fit::Contain},
               {"cover", Fit::Cover}};
  for (const auto& f : kFits) {
    if (word == f.word) {
      fit = f.fit;
      return true;
    }
  }
  return false;
}

PairResult LoadPicturePair(const std::string& fromPath, const std::string& toPath, Fit fit,
                           int32_t defaultWidth, int32_t defaultHeight, Image& from, Image& to,
                           std::string& error, const Limits& limits) {
  if (!fromPath.empty() && !LoadImage(fromPath, from, error, limits)) return PairResult::FileError;
  if (!toPath.empty() && !LoadImage(toPath, to, error, limits)) return PairResult::FileError;
  // Both files are read before this point because a built-in picture takes its size from the other
  // one: a lone 800 x 600 --to file gives an 800 x 600 built-in from.
  if (fromPath.empty()) {
    from = toPath.empty() ? MakeDefaultPicture(0, defaultWidth, defaultHeight)
                          : MakeDefaultPicture(0, to.width, to.height);
  }
  if (toPath.empty()) to = MakeDefaultPicture(1, from.width, from.height);
  // Equal sizes end here whatever fit says, so Fit::None is refused only for pictures that differ.
  if (from.width == to.width && from.height == to.height) return PairResult::Ok;
  if (fit == Fit::None) {
    error = "the pictures differ in size (" + std::to_string(from.width) + " x " +
            std::to_string(from.height) + " and " + std::to_string(to.width) + " x " +
            std::to_string(to.height) +
            "); give --fit stretch, contain or cover to fit --to to the --from size";
    return PairResult::SizeError;
  }
  // Both pictures, the fitted one and (contain) the scaled one before it is padded.
  MemoryPlan plan;
  Need(plan, "the pictures",
       SizeAdd(RgbBytes(from.width, from.height), RgbBytes(to.width, to.height)));
  Need(plan, "fitting --to to " + std::to_string(from.width) + " x " + std::to_string(from.height),
       SizeMul(RgbBytes(from.width, from.height), 2));
  if (!FitsMemory(plan, limits, error)) return PairResult::SizeError;
  to = FitImage(to, from.width, from.height, fit);
  return PairResult::Ok;
}

bool BuiltInSize(const PictureOptions& o, int32_t& width, int32_t& height, std::string& error) {
  if (o.size.empty()) return true;
  if (!o.from.empty() || !o.to.empty()) {
    error = "--size sets the size of the built-in pictures; it cannot be used with --from or --to";
    return false;
  }
  int32_t w = 0;
  int32_t h = 0;
  if (!ParseSize(o.size, w, h)) {
    error = "--size '" + o.size + "' is not WIDTHxHEIGHT with both from 1 to 16384";
    return false;
  }
  if (FoldfxSizeFits(w, h) == 0) {
    error = "--size '" + o.size + "': pictures of " + std::to_string(w) + " x " +
            std::to_string(h) + " pixels are larger than a transition can take";
    return false;
  }
  // Written only after the checks have passed, so a refused size leaves the caller's defaults in
  // place.
  width = w;
  height = h;
  return true;
}

PairResult LoadPictures(const PictureOptions& o, int32_t defaultWidth, int32_t defaultHeight,
                        Image& from, Image& to, std::string& error) {
  int32_t width = defaultWidth;
  int32_t height = defaultHeight;
  if (!BuiltInSize(o, width, height, error)) return PairResult::SizeError;
  Fit fit = Fit::None;
  // The result can be dropped because fit already holds None, which an unmatched word would leave.
  ParseFit(o.fit, fit);  // CLI11 has checked the word
  return LoadPicturePair(o.from, o.to, fit, width, height, from, to, error, o.limits);
}

}  // namespace foldfx::tools
