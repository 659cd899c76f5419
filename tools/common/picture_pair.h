// The two pictures of a transition as both tools take them from the command line: files, or the
// built-in pictures where none is given, made to one size.
#pragma once

#include <cstdint>
#include <string>

#include "pictures/image.h"
#include "pictures/limits.h"
#include "tools/common/options.h"

namespace foldfx::tools {

// "none", "stretch", "contain" or "cover".
bool ParseFit(const std::string& word, Fit& fit);

enum class PairResult : int32_t {
  Ok = 0,
  FileError = 1,  // a file is missing, unreadable, corrupt or too large
  SizeError = 2,  // the sizes differ and no fit was given, or the fit needs too much memory
};

// fromPath, toPath: empty for the built-in picture A (from) or B (to), made at the size of the
// other picture, or defaultWidth x defaultHeight when neither file is given. A --to picture of
// another size is fitted to the --from size by fit. Files are read within limits, and a fit that
// would need more memory than limits.maxMemory is refused (SizeError) before it starts.
PairResult LoadPicturePair(const std::string& fromPath, const std::string& toPath, Fit fit,
                           int32_t defaultWidth, int32_t defaultHeight, Image& from, Image& to,
                           std::string& error, const Limits& limits = Limits{});

// The size --size gives the built-in pictures, left as it is without --size. False with a
// one-line reason for a --size with --from or --to, one that is not WIDTHxHEIGHT, or a size no
// transition can take (FoldfxSizeFits), so that nothing of that size is ever allocated.
bool BuiltInSize(const PictureOptions& o, int32_t& width, int32_t& height, std::string& error);

// The pair the picture options ask for: --from, --to and --fit as above, --size for the built-in
// pictures (defaultWidth x defaultHeight without it; an error with --from or --to).
PairResult LoadPictures(const PictureOptions& o, int32_t defaultWidth, int32_t defaultHeight,
                        Image& from, Image& to, std::string& error);

}  // namespace foldfx::tools
