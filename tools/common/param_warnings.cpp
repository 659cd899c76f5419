#include "tools/common/param_warnings.h"

#include <algorithm>
#include <iterator>

#include "foldfx/frame.h"

namespace foldfx::tools {

std::vector<std::string> ParamWarnings(const std::string& params, int32_t width, int32_t height) {
  std::vector<std::string> warnings;
  static const char* const kWords[] = {"top", "right", "bottom", "left"};
  size_t start = 0;
  for (int i = 0; i < 2 && start <= params.size(); ++i) {
    const size_t comma = params.find(',', start);
    const std::string word =
        params.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (std::none_of(std::begin(kWords), std::end(kWords),
                     [&](const char* k) { return word == k; })) {
      warnings.push_back("'" + word +
                         "' in --params is not a side word (top, right, bottom, left); the "
                         "plug-in reads it as top");
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }

  FoldfxParams p{};
  FoldfxParseParams(params.c_str(), &p);
  const std::string rect = std::to_string(p.left) + "," + std::to_string(p.top) + "," +
                           std::to_string(p.width) + "," + std::to_string(p.height);
  const std::string whole = std::string(FoldfxSideName(p.fold)) + "," + FoldfxSideName(p.shade) +
                            ",0,0," + std::to_string(width) + "," + std::to_string(height);
  // One past the last column and row, in 64 bits: left + width may pass 2^31.
  const int64_t right = static_cast<int64_t>(p.left) + p.width;
  const int64_t bottom = static_cast<int64_t>(p.top) + p.height;
  std::string problem;
  if (p.width <= 0 || p.height <= 0) {
    problem = "is empty";
  } else if (right <= 0 || bottom <= 0 || p.left >= width || p.top >= height) {
    problem =
        "lies outside the " + std::to_string(width) + "x" + std::to_string(height) + " pictures";
  }
  if (!problem.empty()) {
    warnings.push_back("--params '" + params + "' reads as the rectangle " + rect + ", which " +
                       problem + ", so nothing folds; for the whole picture give --params " +
                       whole);
  }
  return warnings;
}

}  // namespace foldfx::tools
