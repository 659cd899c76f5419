// Loads the built libfoldfx.so once per process and keeps it: the library binds the services on
// its first call in the process, so the host that exports them must keep the same copy loaded.
#pragma once

#include <dlfcn.h>

#include <cstring>

#include "foldfx/foldfx.h"

namespace foldfx::test {

// Effect of the library at FOLDFX_LIBRARY_PATH, or null (dlerror() says why).
inline FoldfxEffectFn LoadEffect() {
  static void* library = dlopen(FOLDFX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  void* symbol = dlsym(library, FOLDFX_EFFECT_NAME);
  FoldfxEffectFn effect = nullptr;
  std::memcpy(&effect, &symbol, sizeof(effect));
  return effect;
}

}  // namespace foldfx::test
