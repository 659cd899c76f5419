#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages. As root it runs apt-get for
# whatever is missing; otherwise it names the missing packages and carries on, so the presets that
# can be built still are.
set -euo pipefail

native=(cmake ninja-build pkg-config g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
        libspng-dev libpng-dev libjpeg62-turbo-dev libcgif-dev libcli11-dev libsdl2-dev
        xvfb xauth binutils valgrind)
windows=(g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 wine wine32:i386 zip)
# The WebAssembly build and its tests in a real browser (npm brings the test tools: tests/web).
web=(emscripten nodejs npm chromium)

missing=()
for p in "${native[@]}" "${windows[@]}" "${web[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: not root, cannot install: ${missing[*]}" >&2
  echo "install-deps: run as root, or: sudo apt-get install ${missing[*]}" >&2
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
fi
echo "install-deps: installing ${missing[*]}"
apt-get update -q
apt-get install -y -q "${missing[@]}"
