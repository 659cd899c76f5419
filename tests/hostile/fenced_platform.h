// Wraps a PlatformOps so every block it hands out has fence bytes on both sides, checked when the
// block is released. The inner platform still sees every request (with the fences added to its
// size), so its log, its refusals and its balance of blocks stay as they are. An allocator rounds
// sizes up and a sanitizer sees only what it was asked for, so a write a few bytes past the end
// of the work block or the old picture would otherwise go unnoticed. Under AddressSanitizer the
// fences are also poisoned, so a read of them faults as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "plugin/effect_loop.h"
#include "support/guarded_buffer.h"

namespace foldfx::test {

struct FencedPlatform {
  static constexpr size_t kFence = 64;  // a multiple of 16, so the block keeps its alignment
  static constexpr uint8_t kPattern = 0x5C;

  PlatformOps inner{};
  std::map<uint8_t*, size_t> live;  // block handed out -> bytes asked for
  int32_t brokenFences = 0;         // blocks released with a fence byte changed
  int32_t unknownReleases = 0;      // releases of blocks this wrapper never handed out

  // The operations to give RunEffect; keep this object alive and unmoved while they are in use.
  PlatformOps Wrap(const PlatformOps& ops) {
    inner = ops;
    PlatformOps wrapped = ops;
    wrapped.context = this;
    wrapped.bindHost = [](void* c, HostServices* s) {
      Self(c).inner.bindHost(Self(c).inner.context, s);
    };
    wrapped.clockMs = [](void* c) { return Self(c).inner.clockMs(Self(c).inner.context); };
    wrapped.present = [](void* c, void* dst, void* src, int32_t w, int32_t h) {
      Self(c).inner.present(Self(c).inner.context, dst, src, w, h);
    };
    wrapped.obtain = Obtain;
    wrapped.release = Release;
    wrapped.threadCount = [](void* c) { return Self(c).inner.threadCount(Self(c).inner.context); };
    wrapped.startWorkers = [](void* c, int32_t n) {
      return Self(c).inner.startWorkers(Self(c).inner.context, n);
    };
    wrapped.runBands = [](void* c, void* w, BandJob job, void* arg, int32_t bands) {
      Self(c).inner.runBands(Self(c).inner.context, w, job, arg, bands);
    };
    wrapped.stopWorkers = [](void* c, void* w) {
      Self(c).inner.stopWorkers(Self(c).inner.context, w);
    };
    return wrapped;
  }

  bool Clean() const { return live.empty() && brokenFences == 0 && unknownReleases == 0; }

 private:
  static FencedPlatform& Self(void* context) { return *static_cast<FencedPlatform*>(context); }

  static void* Obtain(void* context, size_t bytes) {
    FencedPlatform& f = Self(context);
    auto* raw = static_cast<uint8_t*>(f.inner.obtain(f.inner.context, bytes + 2 * kFence));
    if (raw == nullptr) return nullptr;
    for (size_t i = 0; i < kFence; ++i) {
      raw[i] = kPattern;
      raw[kFence + bytes + i] = kPattern;
    }
    uint8_t* block = raw + kFence;
    ASAN_POISON_MEMORY_REGION(raw, kFence);
    ASAN_POISON_MEMORY_REGION(block + bytes, kFence);
    f.live[block] = bytes;
    return block;
  }

  static void Release(void* context, void* block) {
    FencedPlatform& f = Self(context);
    auto* b = static_cast<uint8_t*>(block);
    const auto it = f.live.find(b);
    if (it == f.live.end()) {
      ++f.unknownReleases;
      f.inner.release(f.inner.context, block);
      return;
    }
    uint8_t* raw = b - kFence;
    ASAN_UNPOISON_MEMORY_REGION(raw, kFence);
    ASAN_UNPOISON_MEMORY_REGION(b + it->second, kFence);
    for (size_t i = 0; i < kFence; ++i) {
      if (raw[i] != kPattern || b[it->second + i] != kPattern) {
        ++f.brokenFences;
        break;
      }
    }
    f.live.erase(it);
    f.inner.release(f.inner.context, raw);
  }
};

}  // namespace foldfx::test
