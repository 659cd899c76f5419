/*
 * Derives the fold halves and shade mode from the parameters up front and bundles them with the
 * transition's inputs.
 */
#include "render/scene.h"

namespace foldfx {

Scene MakeScene(const TransitionParams& params, int32_t duration, const Pictures& pictures) {
  Scene scene{};
  scene.params = params;
  scene.halves = BuildHalfRegions(params);
  // The two sides alone decide the mode; the duration and pictures play no part.
  scene.mode = SelectShadeMode(params.foldSide, params.shadeSide);
  scene.duration = duration;
  scene.pictures = pictures;
  return scene;
}

}  // namespace foldfx
