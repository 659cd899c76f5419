// The small harness of the Win32 test programs (no GoogleTest in the cross build): a case
// collects what went wrong, the tally prints one line a case and the closing count.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace foldfx::wine_test {

struct Failures {
  std::vector<std::string> messages;
  std::vector<std::string> notes;  // printed under the verdict, whatever it is

  void Check(bool ok, const std::string& what) {
    if (!ok) messages.push_back(what);
  }
  void Note(const std::string& what) { notes.push_back(what); }
};

struct Tally {
  int32_t passed;
  int32_t failed;
};

// Prints the case's verdict and each failure under it; long lists are cut, the first failure is
// usually the one that explains the rest.
inline void Report(Tally& tally, const std::string& name, const Failures& failures) {
  if (failures.messages.empty()) {
    ++tally.passed;
    std::printf("ok    %s\n", name.c_str());
  } else {
    ++tally.failed;
    std::printf("FAIL  %s\n", name.c_str());
    const size_t shown = failures.messages.size() < 12 ? failures.messages.size() : 12;
    for (size_t i = 0; i < shown; ++i) std::printf("      %s\n", failures.messages[i].c_str());
    if (shown < failures.messages.size()) {
      std::printf("      ... and %u more\n",
                  static_cast<unsigned>(failures.messages.size() - shown));
    }
  }
  for (const std::string& note : failures.notes) std::printf("      note: %s\n", note.c_str());
  std::fflush(stdout);
}

// The closing line CTest's log and CI read; the exit status of the program.
inline int Finish(const Tally& tally) {
  std::printf("%d passed, %d failed\n", static_cast<int>(tally.passed),
              static_cast<int>(tally.failed));
  std::fflush(stdout);
  return tally.failed == 0 ? 0 : 1;
}

inline std::string Hex(uintptr_t value) {
  char text[2 + 2 * sizeof(value) + 1];
  std::snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(value));
  return text;
}

}  // namespace foldfx::wine_test
