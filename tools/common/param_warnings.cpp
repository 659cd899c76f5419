#include "tools/common/param_warnings.h"

#include <algorithm>
#include <iterator>

#include "params/transition.h"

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

  TransitionParams tp{};
  ParamCursor cursor{};
  ResetParamCursor(cursor);
  ReadTransitionParams(cursor, params.c_str(), tp);
  const std::string rect = std::to_string(tp.left) + "," + std::to_string(tp.top) + "," +
                           std::to_string(tp.width) + "," + std::to_string(tp.height);
  const std::string whole = std::string(SideName(tp.foldSide)) + "," + SideName(tp.shadeSide) +
                            ",0,0," + std::to_string(width) + "," + std::to_string(height);
  std::string problem;
  if (tp.width <= 0 || tp.height <= 0) {
    problem = "is empty";
  } else if (tp.right <= 0 || tp.bottom <= 0 || tp.left >= width || tp.top >= height) {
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
