// What a parameter string will do that its writer may not expect, said before it plays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace foldfx::tools {

// One line a surprise, each with the fix: a side word the plug-in reads as top, a number that is
// not plain digits (the plug-in reads it as some other number), a rectangle that is empty or lies
// outside the width x height pictures (nothing folds then). Empty when the string does what it
// says.
std::vector<std::string> ParamWarnings(const std::string& params, int32_t width, int32_t height);

}  // namespace foldfx::tools
