// Names for value-parameterized tests from the parameter's printed form, so CTest lists
// "Words/SideFromWordTest.MatchesExactly/bottom_x80_13" rather than an index or raw bytes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace foldfx::testing {

struct ReadableName {
  // Test names take letters, digits and '_' only: every other run of characters becomes one '_'.
  // The index at the end keeps two cases that print alike apart.
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& info) const {
    const std::string printed = ::testing::PrintToString(info.param);
    std::string name;
    for (const char c : printed) {
      const bool word =
          std::isalnum(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 0x80;
      if (word) {
        name += c;
      } else if (!name.empty() && name.back() != '_') {
        name += '_';
      }
    }
    if (!name.empty() && name.back() != '_') name += '_';
    return name + std::to_string(info.index);
  }
};

}  // namespace foldfx::testing
