#!/usr/bin/env bash
# Renders the pictures of the fold in docs/ with foldfx-preview: one contact sheet per fold side
# and a small looping GIF. Usage: tools/make-docs-pictures.sh [path/to/foldfx-preview]
set -euo pipefail
cd "$(dirname "$0")/.."
preview=${1:-build/dev/tools/foldfx-preview}
size=240x150
common=(--size "$size" --duration 1000 --quiet)

# Each side with a shade that shows one of the three modes.
"$preview" "${common[@]}" --fps 8 --sheet-columns 4 --params top,bottom,0,0,240,150 -o docs/fold-top.sheet.png
"$preview" "${common[@]}" --fps 8 --sheet-columns 4 --params right,right,0,0,240,150 -o docs/fold-right.sheet.png
"$preview" "${common[@]}" --fps 8 --sheet-columns 4 --params bottom,left,0,0,240,150 -o docs/fold-bottom.sheet.png
"$preview" "${common[@]}" --fps 8 --sheet-columns 4 --params left,top,0,0,240,150 -o docs/fold-left.sheet.png
"$preview" "${common[@]}" --fps 25 --params top,bottom,0,0,240,150 -o docs/fold.gif
ls -l docs/fold*.png docs/fold.gif
