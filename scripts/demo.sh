#!/usr/bin/env bash
# Renders the demo transition with nothing supplied: the preview tool's two built-in pictures,
# a top fold with the shade on the opposite side, one second at 25 frames a second. Installs and
# builds only what that needs (compiler, CMake, the picture and command-line libraries).
# FOLDFX_JOBS=4 builds with at most four compilers at once (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/jobs.sh
source scripts/jobs.sh

bash scripts/install-deps.sh demo
cmake --preset release >build-release.log 2>&1 || { tail -n 40 build-release.log; exit 1; }
cmake --build --preset release -j "$jobs" --target foldfx-preview >>build-release.log 2>&1 \
  || { tail -n 40 build-release.log; exit 1; }

mkdir -p out
preview=build/release/tools/foldfx-preview
"$preview" --duration 1000 --fps 25 -o out/demo.gif
"$preview" --duration 1000 --fps 25 -o out/demo.sheet.png
# Two pictures of different sizes for the README's examples: A at 800 x 600 (the first frame of a
# play) and B at 1024 x 768 (the last).
rm -rf out/.a out/.b
"$preview" -q --size 800x600 --duration 2 --fps 1 -o out/.a
"$preview" -q --size 1024x768 --duration 2 --fps 1 -o out/.b
mv out/.a/frame-0000.png out/a.png
mv out/.b/frame-0001.png out/b.png
rm -rf out/.a out/.b
echo
echo "demo: the fold as an animated GIF:  $PWD/out/demo.gif"
echo "demo: the same frames on one sheet: $PWD/out/demo.sheet.png"
echo "demo: two pictures to try it on:    $PWD/out/a.png (800x600), $PWD/out/b.png (1024x768)"
echo "demo: the preview tool is $preview; try:"
echo "  $preview --from out/a.png --to out/b.png --fit cover --params left,left,0,0,800,600 -o out/ab.gif"
