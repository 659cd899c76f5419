#!/usr/bin/env bash
# Installs Debian's packages for the builds named on the command line (all of them when none is
# named). As root it runs apt-get for whatever is missing; otherwise it prints the one command
# that installs them on a fresh machine and carries on, so the presets that can be built still are.
#
#   bash scripts/install-deps.sh              # everything scripts/test.sh builds and runs
#   bash scripts/install-deps.sh demo         # only what scripts/demo.sh needs
set -euo pipefail

# One list a purpose. Add a package to the list of the build that needs it.
# demo: compiler, CMake and the libraries of foldfx-preview's pictures and command line.
demo=(cmake ninja-build pkg-config g++
      libspng-dev libjpeg62-turbo-dev libexif-dev zlib1g-dev libcgif-dev libcli11-dev)
# native-tools: what the preview's video and audio output and the viewer add to the demo.
native_tools=(libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
              libsdl2-dev)
# tests: the unit tests, sanitizers, fuzzing, benchmarks, the viewer's virtual screen and the
# lint (clang-format, clang-tidy).
tests=(clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
       xvfb xauth binutils valgrind clang-format clang-tidy)
# windows: the 32-bit and 64-bit DLLs, their tests under Wine (the reference host's in a window on
# Xvfb, driven with xdotool and read back with ImageMagick) and the two zips.
windows=(g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 g++-mingw-w64-x86-64-win32
         binutils-mingw-w64-x86-64 wine wine32:i386 wine64 xvfb xdotool imagemagick zip unzip)
# packages: the Debian packages of the release build (CPack), their check with lintian and the
# tools' manual pages.
packages=(dpkg-dev lintian help2man xvfb xauth)
# media: the frei0r plug-in's header and the GStreamer element's development files, and the hosts
# the tests run them in (melt; gst-launch-1.0 with pngdec, videoconvert and the frei0r wrapper).
media=(frei0r-plugins-dev melt gstreamer1.0-tools gstreamer1.0-plugins-base
       gstreamer1.0-plugins-good gstreamer1.0-plugins-bad libgstreamer1.0-dev
       libgstreamer-plugins-base1.0-dev)
# web: the WebAssembly build and its tests in headless Chromium (npm brings the test tools).
web=(emscripten chromium)
# Node.js and npm from Debian unless the machine has them (a Node.js build that bundles npm
# conflicts with Debian's npm package).
command -v node >/dev/null 2>&1 || web+=(nodejs)
command -v npm >/dev/null 2>&1 || web+=(npm)

purposes=("$@")
[ ${#purposes[@]} -eq 0 ] && purposes=(demo native-tools tests packages media windows web)

wanted=()
for purpose in "${purposes[@]}"; do
  case "$purpose" in
    demo) wanted+=("${demo[@]}") ;;
    native-tools) wanted+=("${demo[@]}" "${native_tools[@]}") ;;
    tests) wanted+=("${tests[@]}") ;;
    packages) wanted+=("${packages[@]}") ;;
    media) wanted+=("${media[@]}") ;;
    windows) wanted+=("${windows[@]}") ;;
    web) wanted+=(${web[@]+"${web[@]}"}) ;;
    *) echo "install-deps: unknown purpose '$purpose'" \
            "(demo, native-tools, tests, packages, media, windows, web)" >&2
       exit 2 ;;
  esac
done

missing=()
for p in ${wanted[@]+"${wanted[@]}"}; do
  printf '%s\n' ${missing[@]+"${missing[@]}"} | grep -qxF "$p" && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything for ${purposes[*]} is installed"
  exit 0
fi

needs_i386=0
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' \
   && ! dpkg --print-foreign-architectures | grep -qx i386; then
  needs_i386=1
fi

if [ "$(id -u)" -ne 0 ]; then
  command="apt-get update && apt-get install -y ${missing[*]}"
  [ $needs_i386 -eq 1 ] && command="dpkg --add-architecture i386 && $command"
  echo "install-deps: not root, cannot install: ${missing[*]}" >&2
  echo "install-deps: as root, run: sudo sh -c '$command'" >&2
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
[ $needs_i386 -eq 1 ] && dpkg --add-architecture i386
echo "install-deps: installing ${missing[*]}"
apt-get update -q
apt-get install -y -q "${missing[@]}"
