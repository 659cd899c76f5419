#!/usr/bin/env bash
# Builds every preset this machine can build and runs every test: native debug and ASan+UBSan
# unit tests, the lint (clang-format, clang-tidy), ThreadSanitizer over the threaded tests, the
# 32-bit and 64-bit DLLs' tests under Wine and their zips, the WebAssembly module and page in
# headless Chromium and as an npm package under Node, a short run of each fuzz target, the
# release build with its benchmarks (built, not timed here) and its Debian packages.
# FOLDFX_JOBS=4 runs at most four processes at once (default: all cores), and beside them one
# Wine test at a time, which mostly waits.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# shellcheck source=scripts/jobs.sh
source scripts/jobs.sh
version=$(sed -n 's/^project(foldfx VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
failed=()
skipped=()

have() { command -v "$1" >/dev/null 2>&1; }

build() {  # preset
  cmake --preset "$1" >"build-$1.log" 2>&1 && cmake --build --preset "$1" -j "$jobs" >>"build-$1.log" 2>&1
  local rc=$?
  if [ $rc -ne 0 ]; then tail -n 60 "build-$1.log"; fi
  return $rc
}

# Runs a preset's tests; a test that skipped itself (exit 77) is listed with the reason it printed.
run_tests() {  # preset
  local log="build-$1-tests.log"
  ctest --preset "$1" -j "$jobs" --timeout 600 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local names reasons
  names=$(sed -n 's/.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped.*/\1/p' "$log" | tr '\n' ' ')
  if [ -n "$names" ]; then
    reasons=$(sed -n 's/^SKIPPED: //p' "build/$1/Testing/Temporary/LastTest.log" | sort -u | paste -sd ';')
    skipped+=("$1 tests ${names% }: ${reasons:-no reason printed}")
  fi
  return "$rc"
}

# The Windows zip must hold the DLL, the header, the README and the reference host with its source.
check_zip() {  # preset, zip name
  local zip="build/$1/$2" entry listing
  listing=$(unzip -Z1 "$zip") || return 1
  for entry in foldfx.dll foldfx-slideshow.exe README.md include/foldfx/foldfx.h \
               examples/win32-host/foldfx-slideshow.c; do
    grep -qx "${2%.zip}/$entry" <<<"$listing" || { echo "$zip lacks $entry"; return 1; }
  done
  echo "$zip: $(wc -l <<<"$listing") entries"
}

# Adds the reasons a log's "SKIPPED: reason" lines give to the skipped steps.
collect_skips() {  # log, prefix
  while IFS= read -r reason; do skipped+=("$2$reason"); done \
    < <(grep -o 'SKIPPED: .*' "$1" | sed 's/^SKIPPED: //' | sort -u)
}

step() {  # name, command...
  local name=$1; shift
  local started=$SECONDS
  echo "=== $name"
  if "$@"; then
    echo "=== $name: ok ($((SECONDS - started)) s)"
  else
    echo "=== $name: FAILED ($((SECONDS - started)) s)"
    failed+=("$name")
  fi
}

# The Windows builds: 32-bit (the primary DLL) and 64-bit. Each Wine test gets its prefix under
# its build folder from CTest (cmake/FoldfxWine.cmake).
windows_built=()
windows_build() {  # preset, compiler, Wine loader that runs its tests, zip suffix
  if ! have "$2"; then
    skipped+=("$1: $2 is not installed")
    return
  fi
  step "$1 build" build "$1"
  windows_built+=("$1 $3 $4")
}
windows_check() {  # preset, Wine loader, zip suffix
  local preset=$1 loader=$2 zip="foldfx-$version-$3.zip"
  if have wine && [ -x "$loader" ]; then
    step "$preset tests (wine)" run_tests "$preset"
  else
    skipped+=("$preset tests: $loader (Wine) is not installed")
  fi
  step "$3 package" cmake --build --preset "$preset" --target package \
    && step "$3 zip contents" check_zip "$preset" "$zip"
}
# The Wine tests spend most of their time waiting on Wine and on a real window's clock, so they
# run beside the lint and the sanitizer builds rather than after them, one test at a time. Their
# output is printed, and their failures and skips counted, once they have ended; build/windows.log
# keeps it.
windows_checks() {
  local built
  failed=()
  skipped=()
  jobs=1
  for built in ${windows_built[@]+"${windows_built[@]}"}; do
    # shellcheck disable=SC2086  # preset, loader and suffix
    windows_check $built
  done
  for f in ${failed[@]+"${failed[@]}"}; do echo "$f"; done >build/windows.failed
  for s in ${skipped[@]+"${skipped[@]}"}; do echo "$s"; done >build/windows.skipped
}
windows_join() {
  local more
  wait "$windows_pid"
  cat build/windows.log
  if [ ! -f build/windows.failed ] || [ ! -f build/windows.skipped ]; then
    failed+=("windows tests (ended before they were done: build/windows.log)")
    return
  fi
  mapfile -t more <build/windows.failed
  failed+=(${more[@]+"${more[@]}"})
  mapfile -t more <build/windows.skipped
  skipped+=(${more[@]+"${more[@]}"})
}

mkdir -p build
step "dev build" build dev && step "dev tests" run_tests dev
windows_build mingw-i686 i686-w64-mingw32-g++-win32 /usr/lib/wine/wine win32
windows_build mingw-x86_64 x86_64-w64-mingw32-g++-win32 /usr/lib/wine/wine64 win64
rm -f build/windows.failed build/windows.skipped
windows_checks >build/windows.log 2>&1 &
windows_pid=$!
# The lint reads the dev build's compilation database.
step "lint" bash scripts/lint.sh build/dev
step "asan build" build asan && step "asan tests" run_tests asan
# ThreadSanitizer over the tests that run threads (the band pool, concurrent calls, workers).
step "tsan build" build tsan && step "tsan tests" run_tests tsan
windows_join
step "release build" build release
# The Debian packages of the release build: lintian, their files, the tools run unpacked.
package_tests() {
  bash tests/packages/check_debs.sh build/release . 2>&1 | tee build/packages.log
  local rc=${PIPESTATUS[0]}
  collect_skips build/packages.log "debian packages: "
  return "$rc"
}
if have cpack && have lintian && have dpkg-deb && have dpkg-shlibdeps; then
  step "debian packages" package_tests
else
  skipped+=("debian packages: cpack, lintian, dpkg-deb or dpkg-shlibdeps is not installed")
fi

# The web tests compare the wasm build with the dev build's native reference program.
web_tests() {
  (cd tests/web && npm ci --no-audit --no-fund --loglevel=error) || return 1
  node --test tests/web/ 2>&1 | tee build/web-tests.log
  local rc=${PIPESTATUS[0]}
  collect_skips build/web-tests.log ""
  return "$rc"
}
if have emcc && have npm; then
  step "wasm build" build wasm && step "web tests (chromium, node)" web_tests
else
  skipped+=("wasm and web tests: emcc or npm is not installed")
fi

if have clang++; then
  step "fuzz build" build fuzz && step "fuzz smoke" bash scripts/fuzz.sh ${FOLDFX_FUZZ_SECONDS:+"$FOLDFX_FUZZ_SECONDS"}
else
  skipped+=("fuzz: clang++ is not installed")
fi

for s in "${skipped[@]}"; do echo "SKIPPED: $s"; done
if [ ${#failed[@]} -ne 0 ]; then
  for f in "${failed[@]}"; do echo "FAILED: $f"; done
  exit 1
fi
echo "all test steps passed in $SECONDS s"
