// The frei0r plug-in as a host loads it: instances on several threads at once, one instance
// updated from two threads while a third sets its parameters, an output given in place of an
// input; every frame the frame API's.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foldfx/frame.h"

namespace {

using Construct = void* (*)(unsigned int, unsigned int);
using Destruct = void (*)(void*);
using SetParam = void (*)(void*, void*, int);
using Update2 = void (*)(void*, double, const uint32_t*, const uint32_t*, const uint32_t*,
                         uint32_t*);

struct Plugin {
  void* handle = dlopen(FOLDFX_FREI0R_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  Construct construct = nullptr;
  Destruct destruct = nullptr;
  SetParam setParam = nullptr;
  Update2 update2 = nullptr;

  Plugin() {
    if (handle == nullptr) return;
    construct = reinterpret_cast<Construct>(dlsym(handle, "f0r_construct"));
    destruct = reinterpret_cast<Destruct>(dlsym(handle, "f0r_destruct"));
    setParam = reinterpret_cast<SetParam>(dlsym(handle, "f0r_set_param_value"));
    update2 = reinterpret_cast<Update2>(dlsym(handle, "f0r_update2"));
  }
  ~Plugin() {
    if (handle != nullptr) dlclose(handle);
  }
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;
};

// The plug-in's parameter indices, in the order it lists them.
constexpr int kFold = 0;
constexpr int kShade = 1;
constexpr int kPosition = 8;

constexpr int32_t kW = 37;
constexpr int32_t kH = 23;
constexpr size_t kBytes = 4 * static_cast<size_t>(kW) * kH;

std::vector<uint32_t> RandomFrame(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> frame(kBytes / 4);
  for (uint32_t& px : frame) px = static_cast<uint32_t>(rng());
  return frame;
}

// The frame API's frame for the whole-frame rectangle at t of 1000 ms.
std::vector<uint32_t> Expected(const char* sides, const std::vector<uint32_t>& a,
                               const std::vector<uint32_t>& b, int32_t t) {
  FoldfxParams params{};
  FoldfxParseParams(
      (std::string(sides) + ",0,0," + std::to_string(kW) + "," + std::to_string(kH)).c_str(),
      &params);
  const FoldfxPicture from{reinterpret_cast<const uint8_t*>(a.data()), kW, kH, 4 * kW, 0};
  const FoldfxPicture to{reinterpret_cast<const uint8_t*>(b.data()), kW, kH, 4 * kW, 0};
  FoldfxTransition* fold = nullptr;
  EXPECT_EQ(FoldfxCreateFormat(&params, 1000, FOLDFX_FORMAT_RGBA, &from, &to, &fold), FOLDFX_OK);
  std::vector<uint32_t> frame(kBytes / 4);
  const FoldfxFrame out{reinterpret_cast<uint8_t*>(frame.data()), kW, kH, 4 * kW, 0};
  EXPECT_EQ(FoldfxCompose(fold, t, &out), FOLDFX_OK);
  FoldfxDestroy(fold);
  return frame;
}

void SetPosition(const Plugin& plugin, void* instance, double position) {
  plugin.setParam(instance, &position, kPosition);
}

// An instance of kW x kH with its sides and position set.
void* NewInstance(const Plugin& plugin, const char* fold, const char* shade, double position) {
  void* instance = plugin.construct(kW, kH);
  const char* f = fold;
  const char* s = shade;
  plugin.setParam(instance, &f, kFold);
  plugin.setParam(instance, &s, kShade);
  SetPosition(plugin, instance, position);
  return instance;
}

// The loaded plug-in and two pictures.
class Frei0rThreads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(plugin.update2, nullptr) << dlerror(); }

  Plugin plugin;
  const std::vector<uint32_t> a = RandomFrame(1);
  const std::vector<uint32_t> b = RandomFrame(2);
};

TEST_F(Frei0rThreads, InstancesOnThreadsComposeTheFrameApisFrames) {
  const char* const sides[][2] = {
      {"top", "top"}, {"right", "left"}, {"bottom", "left"}, {"left", "bottom"}};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.reserve(std::size(sides));
  for (const auto& side : sides) {
    threads.emplace_back([&, side] {
      void* instance = NewInstance(plugin, side[0], side[1], 0.0);
      std::vector<uint32_t> out(kBytes / 4);
      for (int32_t t = 0; t <= 1000; t += 50) {
        SetPosition(plugin, instance, t / 1000.0);
        plugin.update2(instance, t / 1000.0, a.data(), b.data(), nullptr, out.data());
        const std::string sidesText = std::string(side[0]) + "," + side[1];
        if (out != Expected(sidesText.c_str(), a, b, t)) ++wrong;
      }
      plugin.destruct(instance);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// One instance, as MLT uses it: frames from two threads while the position is animated.
TEST_F(Frei0rThreads, OneInstanceFromSeveralThreadsAtOnce) {
  void* instance = NewInstance(plugin, "left", "right", 0.5);
  const std::vector<uint32_t> atHalf = Expected("left,right", a, b, 500);
  const std::vector<uint32_t> atEnd = Expected("left,right", a, b, 1000);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread setter([&] {
    for (int i = 0; !done; ++i) SetPosition(plugin, instance, i % 2 == 0 ? 0.5 : 1.0);
  });
  std::vector<std::thread> composers;
  composers.reserve(2);
  for (int k = 0; k < 2; ++k) {
    composers.emplace_back([&, k] {
      std::vector<uint32_t> out(kBytes / 4);
      for (int i = 0; i < 40; ++i) {
        plugin.update2(instance, 0.04 * (2 * i + k), a.data(), b.data(), nullptr, out.data());
        // Each frame is whole: one position's, never a mixture.
        if (out != atHalf && out != atEnd) ++wrong;
      }
    });
  }
  for (std::thread& t : composers) t.join();
  done = true;
  setter.join();
  plugin.destruct(instance);
  EXPECT_EQ(wrong.load(), 0);
}

// A host may hand an input's buffer as the output: the frame is composed aside, then copied.
TEST_F(Frei0rThreads, OutputInPlaceOfAnInput) {
  void* instance = NewInstance(plugin, "bottom", "right", 0.3);
  for (const int input : {1, 2}) {
    std::vector<uint32_t> from = a;
    std::vector<uint32_t> to = b;
    uint32_t* out = input == 1 ? from.data() : to.data();
    plugin.update2(instance, input, from.data(), to.data(), nullptr, out);
    EXPECT_EQ(input == 1 ? from : to, Expected("bottom,right", a, b, 300)) << "input " << input;
  }
  plugin.destruct(instance);
}

}  // namespace
