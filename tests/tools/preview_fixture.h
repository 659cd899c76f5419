// The preview run as a program in a folder of its own, and the frames the reference renderer
// composes for comparison.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pictures/atomic_output.h"
#include "pictures/encode.h"
#include "pictures/image.h"
#include "render/compose.h"
#include "render/reference/reference.h"
#include "run_tool.h"

namespace foldfx::tools {

// Gives each test a fresh temporary folder, runs the preview program as a separate process, and
// composes reference frames in-process to compare with its output. A test writes its input
// pictures into the folder, passes paths inside it as arguments, then inspects the exit code, the
// captured text and the files left there. The folder's path is the state the helpers share: it is
// set before the test body and deleted with its contents afterwards.
class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "foldfx-preview-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so the pattern must be a writable string and holds
    // the real folder name only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const {
    return (std::filesystem::path(dir_) / name).string();
  }

  testing::ToolRun Preview(std::vector<std::string> args, long fileSizeLimit = -1,
                           const std::string& stdoutFile = "") const {
    testing::ToolLaunch launch;
    launch.program = FOLDFX_PREVIEW;
    launch.args = std::move(args);
    launch.fileSizeLimit = fileSizeLimit;
    launch.stdoutFile = stdoutFile;
    return testing::RunTool(launch);
  }

  // The arguments with every "@/name" made a path in the test's folder.
  std::vector<std::string> InDir(const std::vector<std::string>& args) const {
    std::vector<std::string> out;
    out.reserve(args.size());
    // Only the @ is dropped: "@/a.png" becomes the folder's path plus "/a.png". An empty argument
    // passes through unchanged.
    for (const std::string& a : args) out.push_back(a[0] == '@' ? dir_ + a.substr(1) : a);
    return out;
  }

  void WritePng(const std::string& name, const Image& image) const {
    std::vector<uint8_t> png;
    std::string error;
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(EncodePng(image, png, error)) << error;
    ASSERT_TRUE(WriteFileAtomically(Path(name), png, error)) << error;
  }

  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(Path(name), bytes, error)) << error;
  }

  std::vector<std::string> Entries(const std::string& sub = "") const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(sub.empty() ? dir_ : Path(sub))) {
      names.push_back(e.path().filename().string());
    }
    // Directory iteration has no specified order, so sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

// The frames as the reference renderer composes them, top-down RGB.
inline std::vector<Image> ReferenceFrames(const Image& from, const Image& to,
                                          const std::string& params, int32_t duration,
                                          const std::vector<int32_t>& times) {
  std::vector<uint8_t> oldPicture = ToPicture(from);
  std::vector<uint8_t> newPicture = ToPicture(to);
  std::vector<uint8_t> back = newPicture;
  TransitionParams tp{};
  ParamCursor cursor{};
  ResetParamCursor(cursor);
  ReadTransitionParams(cursor, params.c_str(), tp);
  // All three buffers are described with the size of `from`, so `to` must have the same
  // dimensions.
  const Pictures pictures =
      BottomUpPictures(oldPicture.data(), newPicture.data(), back.data(), from.width, from.height);
  const Scene scene = MakeScene(tp, duration, pictures);
  std::vector<AccumCell> grid(static_cast<size_t>(from.width) * static_cast<size_t>(from.height));
  AccumGrid accum{grid.data(), from.width, from.height};
  std::vector<Image> frames;
  for (const int32_t t : times) {
    ComposeFrameReference(scene, accum, t);
    // `back` is reused for every time, so each frame is taken out before the next is composed.
    frames.push_back(FromPicture(back.data(), from.width, from.height));
  }
  return frames;
}

}  // namespace foldfx::tools
