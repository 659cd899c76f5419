#!/usr/bin/env bash
# Renders the demo transition with nothing supplied: the preview tool's two built-in pictures,
# a top fold with the shade on the opposite side, one second at 25 frames a second. Installs and
# builds only what that needs (compiler, CMake, the picture and command-line libraries).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh demo
cmake --preset release >build-release.log 2>&1 || { tail -n 40 build-release.log; exit 1; }
cmake --build --preset release -j "$(nproc)" --target foldfx-preview >>build-release.log 2>&1 \
  || { tail -n 40 build-release.log; exit 1; }

mkdir -p out
preview=build/release/tools/foldfx-preview
"$preview" --duration 1000 --fps 25 -o out/demo.gif
"$preview" --duration 1000 --fps 25 -o out/demo.sheet.png
echo
echo "demo: the fold as an animated GIF:  $PWD/out/demo.gif"
echo "demo: the same frames on one sheet: $PWD/out/demo.sheet.png"
echo "demo: the preview tool is $preview; try:"
echo "  $preview --params left,top,0,0,320,200 --fps 8 -o out/left.sheet.png"
