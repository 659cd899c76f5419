#!/usr/bin/env bash
# Builds every preset this machine can build and runs every test: native debug and ASan+UBSan
# unit tests, ThreadSanitizer over the threaded tests, the 32-bit DLL's tests under Wine, the
# WebAssembly module and page in headless Chromium and as an npm package under Node, a short run
# of each fuzz target, the release build with its benchmarks (built, not timed here).
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
failed=()
skipped=()

have() { command -v "$1" >/dev/null 2>&1; }

build() {  # preset
  cmake --preset "$1" >"build-$1.log" 2>&1 && cmake --build --preset "$1" -j "$jobs" >>"build-$1.log" 2>&1
  local rc=$?
  if [ $rc -ne 0 ]; then tail -n 60 "build-$1.log"; fi
  return $rc
}

run_tests() {  # preset
  ctest --preset "$1" -j "$jobs" --timeout 600
}

step() {  # name, command...
  local name=$1; shift
  echo "=== $name"
  if "$@"; then echo "=== $name: ok"; else echo "=== $name: FAILED"; failed+=("$name"); fi
}

mkdir -p build
step "dev build" build dev && step "dev tests" run_tests dev
step "asan build" build asan && step "asan tests" run_tests asan
# ThreadSanitizer over the tests that run threads (the band pool, concurrent calls, workers).
step "tsan build" build tsan && step "tsan tests" run_tests tsan
step "release build" build release

if have i686-w64-mingw32-g++-win32; then
  if have wine; then
    # Each Wine test gets its prefix under the build folder from CTest (cmake/FoldfxWine.cmake).
    step "mingw-i686 build" build mingw-i686 && step "mingw-i686 tests (wine)" run_tests mingw-i686
    step "win32 package" cmake --build --preset mingw-i686 --target package
  else
    skipped+=("mingw-i686 tests: wine is not installed")
    step "mingw-i686 build" build mingw-i686
  fi
else
  skipped+=("mingw-i686: i686-w64-mingw32-g++-win32 is not installed")
fi

# The web tests compare the wasm build with the dev build's native reference program.
web_tests() {
  (cd tests/web && npm ci --no-audit --no-fund --loglevel=error) || return 1
  node --test tests/web/ 2>&1 | tee build/web-tests.log
  local rc=${PIPESTATUS[0]}
  while IFS= read -r reason; do skipped+=("$reason"); done \
    < <(grep -o 'SKIPPED: .*' build/web-tests.log | sed 's/^SKIPPED: //' | sort -u)
  return "$rc"
}
if have emcc && have npm; then
  step "wasm build" build wasm && step "web tests (chromium, node)" web_tests
else
  skipped+=("wasm and web tests: emcc or npm is not installed")
fi

if have clang++; then
  step "fuzz build" build fuzz && step "fuzz smoke" bash scripts/fuzz.sh "${FOLDFX_FUZZ_SECONDS:-30}"
else
  skipped+=("fuzz: clang++ is not installed")
fi

for s in "${skipped[@]}"; do echo "SKIPPED: $s"; done
if [ ${#failed[@]} -ne 0 ]; then
  for f in "${failed[@]}"; do echo "FAILED: $f"; done
  exit 1
fi
echo "all test steps passed"
