// The frame a transition must show at elapsed time t, drawn by the reference path on fresh copies
// of the call's pictures. Each frame rewrites the whole rectangle and nothing else, so a frame
// never depends on the ones before it and every t can be drawn on its own.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "params/tokenizer.h"
#include "params/transition.h"
#include "render/compose.h"
#include "render/pixels.h"

namespace foldfx::test {

struct ReferenceScene {
  std::vector<uint8_t> oldPicture;  // the back buffer as the host passed it
  std::vector<uint8_t> newPicture;
  TransitionParams params;
  int32_t width;
  int32_t height;
  int32_t stride;
  int32_t duration;
};

// Old and new pictures of `bytes` bytes from a seed, different at almost every byte.
inline void FillPictures(ReferenceScene& r, size_t bytes, size_t seed) {
  r.oldPicture.resize(bytes);
  r.newPicture.resize(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    r.oldPicture[i] = static_cast<uint8_t>((seed + i * 37) * 2654435761u >> 13);
    r.newPicture[i] = static_cast<uint8_t>((seed + i * 91 + 5) * 2246822519u >> 11);
  }
}

inline TransitionParams ParamsOf(const char* text) {
  ParamCursor cursor{};
  TransitionParams params{};
  ReadTransitionParams(cursor, text, params);
  return params;
}

inline Scene SceneOf(const TransitionParams& params, int32_t duration, const uint8_t* oldPicture,
                     const uint8_t* newPicture, uint8_t* backBuffer, int32_t width,
                     int32_t height) {
  return MakeScene(params, duration,
                   BottomUpPictures(oldPicture, newPicture, backBuffer, width, height));
}

// The whole back buffer, padding included, after the frame for t.
inline std::vector<uint8_t> ReferenceFrame(const ReferenceScene& r, int32_t t) {
  std::vector<uint8_t> back = r.newPicture;
  const Scene scene = SceneOf(r.params, r.duration, r.oldPicture.data(), r.newPicture.data(),
                              back.data(), r.width, r.height);
  struct alignas(16) Chunk {
    uint8_t bytes[16];
  };
  const int64_t bytes = FrameWorkBytes(RenderPath::Reference, scene);
  std::vector<Chunk> work(static_cast<size_t>(bytes + 15) / 16 + 1);
  ComposeFrame(RenderPath::Reference, scene, work.data(), t);
  return back;
}

}  // namespace foldfx::test
