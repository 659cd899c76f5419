#include "tools/common/param_warnings.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foldfx/frame.h"

namespace foldfx::tools {

namespace {

// The index-th comma-separated token of text, for quoting it back; empty past the last.
std::string Token(const std::string& text, int index) {
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    start = text.find(',', start);
    if (start == std::string::npos) return "";
    ++start;
  }
  const size_t comma = text.find(',', start);
  return text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
}

}  // namespace

std::vector<std::string> ParamWarnings(const std::string& params, int32_t width, int32_t height) {
  std::vector<std::string> warnings;
  // What the string reads as, and what in it the reader did not expect, come from the frame API,
  // which reads it as the plug-in does.
  FoldfxParams p{};
  uint32_t flags = 0;
  FoldfxParseParamsFlagged(params.c_str(), &p, &flags);
  for (const auto& [flag, index] :
       {std::pair{FOLDFX_PARSE_UNKNOWN_FOLD, 0}, std::pair{FOLDFX_PARSE_UNKNOWN_SHADE, 1}}) {
    if ((flags & static_cast<uint32_t>(flag)) != 0) {
      // Named first: "'" + a temporary trips GCC 12's -Wrestrict at -O3.
      const std::string word = Token(params, index);
      warnings.push_back("'" + word +
                         "' in --params is not a side word (top, right, bottom, left); the "
                         "plug-in reads it as top");
    }
  }

  const std::string rect = std::to_string(p.left) + "," + std::to_string(p.top) + "," +
                           std::to_string(p.width) + "," + std::to_string(p.height);
  if ((flags & FOLDFX_PARSE_NOT_DIGITS) != 0) {
    warnings.push_back("--params '" + params +
                       "' has a number that is not plain digits (0-9 after at most one leading "
                       "-); the plug-in reads the rectangle as " +
                       rect);
  }

  if (FoldfxParamsDraw(&p, width, height) == 0) {
    const std::string whole = std::string(FoldfxSideName(p.fold)) + "," + FoldfxSideName(p.shade) +
                              ",0,0," + std::to_string(width) + "," + std::to_string(height);
    const std::string problem = p.width <= 0 || p.height <= 0
                                    ? "is empty"
                                    : "lies outside the " + std::to_string(width) + "x" +
                                          std::to_string(height) + " pictures";
    warnings.push_back("--params '" + params + "' reads as the rectangle " + rect + ", which " +
                       problem + ", so nothing folds; for the whole picture give --params " +
                       whole);
  }
  return warnings;
}

}  // namespace foldfx::tools
