// The Linux layer on its own: the binding's loader calls, the present between surfaces of
// different sizes, and the aligned heap.
#include "plugin/linux/linux_platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "render/pixels.h"

// This executable is linked with its symbols exported, so the real loader finds these the way it
// finds a host's.
extern "C" __attribute__((visibility("default"))) void ZelkGetWindowSize(int32_t* width,
                                                                         int32_t* height) {
  *width = 3;
  *height = 2;
}
// The values 3, 2 and 7 reappear as expectations in SystemLoaderFindsTheExecutablesExports, so a
// change here must be made there too.
extern "C" __attribute__((visibility("default"))) int32_t ZelkDoEvents() { return 7; }

namespace foldfx::linux_layer {
namespace {

// A loader that records its calls and finds only the names it is told to.
struct FakeLoader {
  // The loader's entries are static functions with no object behind them, so the log and the
  // settings live in function-local statics. They outlast a test case, which is why each case must
  // reset them before it binds.
  static std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
  }
  static bool& OpenFails() {
    static bool fails = false;
    return fails;
  }
  static std::string& Exported() {
    static std::string names;
    return names;
  }
  // Only the address counts: it is the non-null handle that Symbol and Close compare against.
  static int& Handle() {
    static int handle = 0;
    return handle;
  }
  static void WindowSize(int32_t*, int32_t*) {}
  static int32_t Events() { return 0; }

  static void* Open(const char* file) {
    Calls().push_back(file == nullptr ? "open(null)" : std::string("open(") + file + ")");
    return OpenFails() ? nullptr : &Handle();
  }
  static void* Symbol(void* handle, const char* name) {
    Calls().push_back(std::string(handle == &Handle() ? "symbol(exe," : "symbol(?,") + name + ")");
    // This is a substring search, so one string can export several names separated by spaces, and
    // an empty string exports none. It works because neither looked-up name contains the other.
    if (Exported().find(name) == std::string::npos) return nullptr;
    return std::string(name) == "ZelkGetWindowSize" ? reinterpret_cast<void*>(&WindowSize)
                                                    : reinterpret_cast<void*>(&Events);
  }
  static void Close(void* handle) {
    // Any handle but the fake one is logged as close(null), which no expected list contains, so a
    // close after a failed open fails the case.
    Calls().push_back(handle == &Handle() ? "close(exe)" : "close(null)");
  }
};

struct BindCase {
  const char* name;
  bool openFails;
  const char* exported;
  std::vector<std::string> calls;
  bool findsWindowSize;
  bool findsDoEvents;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const BindCase& c, std::ostream* os) { *os << c.name; }

// Also expected when names are missing: a failed first lookup must not skip the second, nor the
// close.
const std::vector<std::string> kFullBinding = {"open(null)", "symbol(exe,ZelkGetWindowSize)",
                                               "symbol(exe,ZelkDoEvents)", "close(exe)"};

// OpenFails exports both names, yet expects the log to end after the open: without a handle there
// is nothing to look up or close.
const BindCase kBindCases[] = {
    {"BothExported", false, "ZelkGetWindowSize ZelkDoEvents", kFullBinding, true, true},
    {"OnlyWindowSize", false, "ZelkGetWindowSize", kFullBinding, true, false},
    {"NeitherExported", false, "", kFullBinding, false, false},
    {"OpenFails", true, "ZelkGetWindowSize ZelkDoEvents", {"open(null)"}, false, false},
};

class BindTest : public ::testing::TestWithParam<BindCase> {};

TEST_P(BindTest, LooksUpBothNamesInOrderAndClosesTheHandle) {
  const BindCase& c = GetParam();
  FakeLoader::Calls().clear();
  FakeLoader::OpenFails() = c.openFails;
  FakeLoader::Exported() = c.exported;
  // Stale entries must be overwritten: a name not found leaves null, not what was there.
  HostServices services{FakeLoader::WindowSize, FakeLoader::Events, 0};
  BindHostWith({FakeLoader::Open, FakeLoader::Symbol, FakeLoader::Close}, &services);
  EXPECT_EQ(FakeLoader::Calls(), c.calls);
  EXPECT_EQ(services.getWindowSize != nullptr, c.findsWindowSize);
  EXPECT_EQ(services.doEvents != nullptr, c.findsDoEvents);
  if (c.findsWindowSize) {
    EXPECT_EQ(services.getWindowSize, &FakeLoader::WindowSize);
  }
  if (c.findsDoEvents) {
    EXPECT_EQ(services.doEvents, &FakeLoader::Events);
  }
  // The flag is the loop's business, set once the binding has returned.
  EXPECT_EQ(services.bound, 0);
}

INSTANTIATE_TEST_SUITE_P(Loader, BindTest, ::testing::ValuesIn(kBindCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Bind, SystemLoaderFindsTheExecutablesExports) {
  HostServices services{};
  BindHostWith(SystemLoader(), &services);
  // These must be assertions that stop the test, because both pointers are called below.
  ASSERT_NE(services.getWindowSize, nullptr);
  ASSERT_NE(services.doEvents, nullptr);
  int32_t width = 0;
  int32_t height = 0;
  services.getWindowSize(&width, &height);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(services.doEvents(), 7);
}

// ---------------------------------------------------------------------------------------------
// Present: window pixel (x, y) goes from the source's row height - 1 - y to the destination's,
// for every x and y inside the window and both surfaces; nothing else changes.

struct Surface {
  std::vector<uint8_t> bytes;
  // Points into bytes, so a copied Surface would have a view of the original's memory.
  FoldfxSurface view;

  Surface(int32_t width, int32_t height, int32_t stride, uint8_t seed)
      : bytes(static_cast<size_t>(stride) * static_cast<size_t>(height)) {
    // The pattern wraps modulo 256. With seeds 3 and 200, source and destination bytes at the same
    // index differ by 197 modulo 256, so for equal layouts a pixel that was not copied shows.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * i);
    view = {bytes.data(), width, height, stride};
  }
  // Rows count from the surface's own height: in DestinationSmaller, window row 0 is row 4 of the
  // source but row 2 of the destination.
  size_t Offset(int32_t x, int32_t y) const {
    return static_cast<size_t>(PixelOffset(x, y, view.height, view.stride));
  }
};

struct PresentCase {
  const char* name;
  // Strides are in bytes and may exceed the 3 bytes per pixel: 7 pixels take 21 bytes, padded to
  // 24.
  int32_t srcWidth, srcHeight, srcStride;
  int32_t dstWidth, dstHeight, dstStride;
  int32_t width, height;  // the window, as the loop passes it
};

void PrintTo(const PresentCase& c, std::ostream* os) { *os << c.name; }

// In SourceSmaller the window is 7 x 5 but only the source's 3 x 2 pixels may arrive. In
// StrideTooShort a source row of 20 bytes cannot hold 7 pixels, so nothing may change.
const PresentCase kPresentCases[] = {
    {"SameSize", 7, 5, 24, 7, 5, 24, 7, 5},
    {"DestinationSmaller", 7, 5, 24, 4, 3, 12, 7, 5},
    {"DestinationLarger", 7, 5, 24, 9, 8, 28, 7, 5},
    {"SourceSmaller", 3, 2, 12, 7, 5, 24, 7, 5},
    {"WindowSmallerThanBoth", 7, 5, 24, 9, 8, 28, 2, 3},
    {"WideStrides", 5, 4, 40, 5, 4, 64, 5, 4},
    {"EmptyWindow", 7, 5, 24, 7, 5, 24, 0, 5},
    {"StrideTooShort", 7, 5, 20, 7, 5, 24, 7, 5},
};

class PresentTest : public ::testing::TestWithParam<PresentCase> {};

TEST_P(PresentTest, CopiesWindowPixelsClippedToBothSurfaces) {
  const PresentCase& c = GetParam();
  const Surface src(c.srcWidth, c.srcHeight, c.srcStride, 3);
  Surface dst(c.dstWidth, c.dstHeight, c.dstStride, 200);
  const std::vector<uint8_t> before = dst.bytes;
  PresentSurface(&dst.view, &src.view, c.width, c.height);

  const bool usable = c.srcStride >= 3 * c.srcWidth && c.dstStride >= 3 * c.dstWidth;
  // Starting from the destination's old bytes makes the final comparison cover padding and clipped
  // pixels as well.
  std::vector<uint8_t> expected = before;
  for (int32_t y = 0; usable && y < c.dstHeight; ++y) {
    for (int32_t x = 0; x < c.dstWidth; ++x) {
      // The loops already stay inside the destination, so only the window and the source are left
      // to clip against.
      if (x >= c.width || y >= c.height || x >= c.srcWidth || y >= c.srcHeight) continue;
      for (size_t k = 0; k < 3; ++k)
        expected[dst.Offset(x, y) + k] = src.bytes[src.Offset(x, y) + k];
    }
  }
  EXPECT_EQ(dst.bytes, expected);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, PresentTest, ::testing::ValuesIn(kPresentCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Present, MissingSurfaceOrBitsCopiesNothing) {
  const Surface src(4, 3, 12, 1);
  Surface dst(4, 3, 12, 9);
  const std::vector<uint8_t> before = dst.bytes;
  FoldfxSurface noBits = src.view;
  noBits.bits = nullptr;
  PresentSurface(&dst.view, nullptr, 4, 3);
  // With no destination there are no bytes to compare; this call passes by returning.
  PresentSurface(nullptr, &src.view, 4, 3);
  PresentSurface(&dst.view, &noBits, 4, 3);
  EXPECT_EQ(dst.bytes, before);
}

TEST(Heap, BlocksAreAlignedAndWritable) {
  // Zero bytes must still give a non-null, aligned block, and the other sizes are not multiples of
  // 16.
  for (size_t bytes : {size_t{0}, size_t{1}, size_t{3}, size_t{17}, size_t{4099}}) {
    auto* block = static_cast<uint8_t*>(ObtainAligned(bytes));
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << bytes;
    for (size_t i = 0; i < bytes; ++i) block[i] = static_cast<uint8_t>(i);
    ReleaseAligned(block);
  }
}

}  // namespace
}  // namespace foldfx::linux_layer
