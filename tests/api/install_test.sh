#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds examples/compose_frame against it as a program
# outside the tree would, with a C compiler only: through find_package(foldfx), shared and static,
# and through pkg-config, shared and static; runs each build, and the installed preview tool.
# Usage: install_test.sh <build dir> <source dir> <C compiler>
set -euo pipefail
build=$1
source=$2
cc=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
example=$source/examples/compose_frame

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# An installed tool finds the installed frame library through its run path, in any prefix.
if [ -e "$prefix/bin/foldfx-preview" ]; then
  echo "--- the installed foldfx-preview"
  env -u LD_LIBRARY_PATH "$prefix/bin/foldfx-preview" -q --duration 100 --fps 10 -o "$work/tool.gif"
  [ -s "$work/tool.gif" ] || { echo "the installed foldfx-preview wrote no GIF" >&2; exit 1; }
fi

# Neither static build may load a foldfx library at run time.
not_dynamic_on_foldfx() {  # program
  if ldd "$1" 2>/dev/null | grep -q foldfx; then
    echo "$1 loads a foldfx library, though it was linked statically" >&2
    exit 1
  fi
}

for linkage in shared static; do
  echo "--- find_package(foldfx), $linkage"
  static=OFF
  [ "$linkage" = static ] && static=ON
  cmake -S "$example" -B "$work/cmake-$linkage" -G Ninja -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCOMPOSE_FRAME_STATIC=$static >"$work/configure.log" \
    || { cat "$work/configure.log"; exit 1; }
  cmake --build "$work/cmake-$linkage" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
  "$work/cmake-$linkage/compose_frame"
done
not_dynamic_on_foldfx "$work/cmake-static/compose_frame"

echo "--- pkg-config foldfx"
pc=$(dirname "$(find "$prefix" -name foldfx.pc | head -n 1)")
export PKG_CONFIG_PATH=$pc
libdir=$(pkg-config --variable=libdir foldfx)
# shellcheck disable=SC2046 # the flags are words
"$cc" -std=c99 -Wall -Werror -o "$work/pc_shared" "$example/compose_frame.c" \
  $(pkg-config --cflags --libs foldfx) -Wl,-rpath,"$libdir"
"$work/pc_shared"

echo "--- pkg-config --static foldfx"
# -static makes the linker take the archives; --static lists what the archive itself needs.
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -static -o "$work/pc_static" "$example/compose_frame.c" \
  $(pkg-config --static --cflags --libs foldfx)
"$work/pc_static"
not_dynamic_on_foldfx "$work/pc_static"

# The installed headers are the public ones and nothing else.
installed=$(cd "$prefix/include" && find . -type f | sort)
expected=$(cd "$source/include" && find . -name '*.h' | sort)
if [ "$installed" != "$expected" ]; then
  printf 'installed headers:\n%s\nexpected:\n%s\n' "$installed" "$expected" >&2
  exit 1
fi
echo "install test passed"
