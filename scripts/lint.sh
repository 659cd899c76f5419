#!/usr/bin/env bash
# Fails on any finding of: clang-format (check mode) over every tracked C and C++ file; the rule
# that tools, examples and media plug-ins include only the public headers, and that the pictures
# library and web/ include no tool's code; clang-tidy (.clang-tidy) over every source of ours in
# the compilation database of a build (build/dev unless named).
#
#   bash scripts/lint.sh [build dir]
#   FOLDFX_JOBS=2 bash scripts/lint.sh    # clang-tidy processes (default: all cores)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
# shellcheck source=scripts/jobs.sh
source scripts/jobs.sh
failed=0

have() { command -v "$1" >/dev/null 2>&1; }

mapfile -t sources < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')

if have clang-format; then
  if clang-format --dry-run -Werror "${sources[@]}"; then
    echo "lint: clang-format: ok (${#sources[@]} files)"
  else
    echo "lint: clang-format: files differ from .clang-format (clang-format -i FILE fixes them)"
    failed=1
  fi
else
  echo "SKIPPED: clang-format: clang-format is not installed"
fi

# Tools, examples and the media plug-ins reach the fold only through include/foldfx/.
if git grep -nE '^\s*#\s*include\s*"(api|params|render|plugin)/' -- tools examples media; then
  echo "lint: tools, examples or media plug-ins include internal headers (above); use include/foldfx/"
  failed=1
else
  echo "lint: public headers only in tools, examples and media: ok"
fi
# The pictures library stands below the tools, and the web module reaches it as a library.
if git grep -nE '^\s*#\s*include\s*"(tools/|common/|preview/|view/)' -- tools/pictures web; then
  echo "lint: the pictures library or web/ includes a tool's code (above); use \"pictures/...\""
  failed=1
else
  echo "lint: pictures library below the tools, web/ through it: ok"
fi

if ! have clang-tidy || ! have run-clang-tidy; then
  echo "SKIPPED: clang-tidy: clang-tidy or run-clang-tidy is not installed"
elif [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: clang-tidy: no $build/compile_commands.json (configure the build first)"
  failed=1
else
  # Each source once, whatever number of targets compile it; the headers through them.
  here=$(pwd)
  if run-clang-tidy -p "$build" -j "$jobs" -quiet \
       "^$here/(api|params|render|plugin|tools|tests|bench|fuzz|examples|media)/" >"$build/clang-tidy.log" 2>&1; then
    echo "lint: clang-tidy: ok"
  else
    sed "s/\x1b\[[0-9;]*m//g" "$build/clang-tidy.log" | grep -E "(warning|error):" | sort -u
    echo "lint: clang-tidy: findings above (whole log: $build/clang-tidy.log)"
    failed=1
  fi
fi

exit $failed
