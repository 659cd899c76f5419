// The fold as a frei0r mixer2 plug-in: two RGBA frames in, the frame API's frame for
// (duration, round(position * duration)) out.
//
// Hosts may set parameters and call update2 from different threads, and MLT calls update2 of
// one instance from several threads at once when it splits frames into slices. So settings are
// copied under the instance's lock and every frame is composed from a transition of its own.
// frei0r.h declares C functions without saying so.
extern "C" {
#include <frei0r.h>
}

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "foldfx/frame.h"
#include "media/common/media_fold.h"

namespace {

using foldfx::media::Settings;

constexpr size_t kTextBytes = 256;  // a side word or parameter string; longer ones are cut

struct Text {
  char bytes[kTextBytes];
  void Set(const char* s) { std::snprintf(bytes, sizeof bytes, "%s", s != nullptr ? s : ""); }
};

enum Param : int {
  ParamFold = 0,
  ParamShade,
  ParamParameters,
  ParamLeft,
  ParamTop,
  ParamWidth,
  ParamHeight,
  ParamDuration,
  ParamPosition,
  ParamCount
};

struct ParamInfo {
  const char* name;
  int type;
  const char* explanation;
};

const ParamInfo kParams[ParamCount] = {
    {"fold", F0R_PARAM_STRING, "side that folds first: top, right, bottom or left"},
    {"shade", F0R_PARAM_STRING, "shade side: top, right, bottom or left"},
    {"parameters", F0R_PARAM_STRING,
     "whole parameter string fold,shade,left,top,width,height in pixels; overrides the others"},
    {"left", F0R_PARAM_DOUBLE, "rectangle left, fraction of the frame width"},
    {"top", F0R_PARAM_DOUBLE, "rectangle top, fraction of the frame height"},
    {"width", F0R_PARAM_DOUBLE, "rectangle width, fraction of the frame width"},
    {"height", F0R_PARAM_DOUBLE, "rectangle height, fraction of the frame height"},
    {"duration", F0R_PARAM_DOUBLE, "duration d of the transition in milliseconds"},
    {"position", F0R_PARAM_DOUBLE, "progress 0..1; the frame shown is t = round(position * d)"},
};

struct Instance {
  int32_t width;
  int32_t height;
  std::mutex lock;  // guards everything below
  Text fold;
  Text shade;
  Text parameters;
  double left = 0.0;
  double top = 0.0;
  double rectWidth = 1.0;
  double rectHeight = 1.0;
  double duration = foldfx::media::kDefaultDuration;
  double position = 0.0;
  // The last frame's time and buffers, to tell slices of one frame from whole frames.
  double lastTime = -1.0;
  const uint8_t* lastFrom = nullptr;
  const uint8_t* lastTo = nullptr;
  const uint8_t* lastOut = nullptr;
  bool sliced = false;
};

double* DoubleOf(Instance& in, int index) {
  switch (index) {
    case ParamLeft: return &in.left;
    case ParamTop: return &in.top;
    case ParamWidth: return &in.rectWidth;
    case ParamHeight: return &in.rectHeight;
    case ParamDuration: return &in.duration;
    case ParamPosition: return &in.position;
    default: return nullptr;
  }
}

Text* TextOf(Instance& in, int index) {
  switch (index) {
    case ParamFold: return &in.fold;
    case ParamShade: return &in.shade;
    case ParamParameters: return &in.parameters;
    default: return nullptr;
  }
}

// MLT's slices of one frame: the same time, and all three buffers moved by the same whole number
// of slices. Separate frames live in separate allocations, which are never that exactly placed.
bool IsNextSlice(Instance& in, double time, const uint8_t* from, const uint8_t* to,
                 const uint8_t* out) {
  if (in.lastFrom == nullptr || time != in.lastTime) return false;
  const ptrdiff_t slice = static_cast<ptrdiff_t>(4) * in.width * in.height;
  const ptrdiff_t moved = from - in.lastFrom;
  if (moved == 0 || moved % slice != 0) return false;
  return to - in.lastTo == moved && out - in.lastOut == moved;
}

}  // namespace

extern "C" {

int f0r_init() { return 1; }

void f0r_deinit() {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  info->name = "foldfx";
  info->author = "foldfx";
  info->plugin_type = F0R_PLUGIN_TYPE_MIXER2;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = FOLDFX_VERSION_MAJOR;
  info->minor_version = FOLDFX_VERSION_MINOR;
  info->num_params = ParamCount;
  info->explanation = "fold: one half of a rectangle folds away, the next picture unfolds";
}

void f0r_get_param_info(f0r_param_info_t* info, int index) {
  if (index < 0 || index >= ParamCount) return;
  info->name = kParams[index].name;
  info->type = kParams[index].type;
  info->explanation = kParams[index].explanation;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  if (FoldfxSizeFits(static_cast<int32_t>(width), static_cast<int32_t>(height)) == 0 ||
      width > INT32_MAX || height > INT32_MAX) {
    return nullptr;
  }
  auto* in = new (std::nothrow) Instance{};
  if (in == nullptr) return nullptr;
  in->width = static_cast<int32_t>(width);
  in->height = static_cast<int32_t>(height);
  in->fold.Set("top");
  in->shade.Set("bottom");
  in->parameters.Set("");
  return in;
}

void f0r_destruct(f0r_instance_t instance) { delete static_cast<Instance*>(instance); }

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  if (instance == nullptr || param == nullptr) return;
  Instance& in = *static_cast<Instance*>(instance);
  const std::lock_guard<std::mutex> hold(in.lock);
  if (double* d = DoubleOf(in, index)) *d = *static_cast<const double*>(param);
  if (Text* t = TextOf(in, index)) t->Set(*static_cast<const char* const*>(param));
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
  if (instance == nullptr || param == nullptr) return;
  Instance& in = *static_cast<Instance*>(instance);
  const std::lock_guard<std::mutex> hold(in.lock);
  if (double* d = DoubleOf(in, index)) *static_cast<double*>(param) = *d;
  // The instance's own copy, valid until it is destroyed.
  if (Text* t = TextOf(in, index)) *static_cast<const char**>(param) = t->bytes;
}

void f0r_update(f0r_instance_t, double, const uint32_t*, uint32_t*) {}

void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1,
                 const uint32_t* inframe2, const uint32_t* /*inframe3*/, uint32_t* outframe) {
  if (instance == nullptr || inframe1 == nullptr || inframe2 == nullptr || outframe == nullptr) {
    return;
  }
  Instance& in = *static_cast<Instance*>(instance);
  const auto* from = reinterpret_cast<const uint8_t*>(inframe1);
  const auto* to = reinterpret_cast<const uint8_t*>(inframe2);
  auto* out = reinterpret_cast<uint8_t*>(outframe);
  const size_t frameBytes =
      static_cast<size_t>(4) * static_cast<size_t>(in.width) * static_cast<size_t>(in.height);

  Text fold;
  Text shade;
  Text parameters;
  Settings s{};
  bool sliced = false;
  bool firstSlice = false;
  {
    const std::lock_guard<std::mutex> hold(in.lock);
    if (!in.sliced && IsNextSlice(in, time, from, to, out)) in.sliced = firstSlice = true;
    in.lastTime = time;
    in.lastFrom = from;
    in.lastTo = to;
    in.lastOut = out;
    sliced = in.sliced;
    fold = in.fold;
    shade = in.shade;
    parameters = in.parameters;
    s = {fold.bytes,   shade.bytes,   parameters.bytes, in.left,    in.top,
         in.rectWidth, in.rectHeight, in.duration,      in.position};
  }
  if (sliced) {
    // A fold moves lines across the whole frame: a slice alone cannot be folded.
    if (firstSlice) {
      std::fprintf(stderr,
                   "foldfx: the host splits frames into slices (MLT: the transition's threads "
                   "property); a fold needs whole frames, so this transition shows its first "
                   "input unchanged. Remove threads or set threads=1.\n");
    }
    if (out != from) std::memmove(out, from, frameBytes);
    return;
  }

  const FoldfxParams params = foldfx::media::ParamsOf(s, in.width, in.height);
  const int32_t d = foldfx::media::DurationOf(s.duration);
  const int32_t t = foldfx::media::TimeOf(s.position, d);
  const int32_t stride = 4 * in.width;
  const FoldfxPicture a{from, in.width, in.height, stride, 0};
  const FoldfxPicture b{to, in.width, in.height, stride, 0};
  FoldfxStatus status = foldfx::media::ComposeOnce(params, d, t, FOLDFX_FORMAT_RGBA, a, b,
                                                   {out, in.width, in.height, stride, 0});
  if (status == FOLDFX_ERROR_OVERLAP) {
    // The host hands its output in place of an input: compose aside, then copy.
    const std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[frameBytes]);
    status = FOLDFX_ERROR_NO_MEMORY;
    if (frame != nullptr) {
      status = foldfx::media::ComposeOnce(params, d, t, FOLDFX_FORMAT_RGBA, a, b,
                                          {frame.get(), in.width, in.height, stride, 0});
    }
    if (status == FOLDFX_OK) std::memcpy(out, frame.get(), frameBytes);
  }
  if (status != FOLDFX_OK) {
    std::fprintf(stderr, "foldfx: %s\n", FoldfxStatusMessage(status));
    if (out != from) std::memmove(out, from, frameBytes);
  }
}

}  // extern "C"
