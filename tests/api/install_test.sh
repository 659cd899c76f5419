#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds examples/compose_frame against it as a program
# outside the tree would: through find_package(foldfx), through pkg-config, and through the static
# archive alone; runs each build.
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

echo "--- find_package(foldfx)"
cmake -S "$example" -B "$work/cmake" -G Ninja -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cmake" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
"$work/cmake/compose_frame"

echo "--- pkg-config foldfx"
pc=$(dirname "$(find "$prefix" -name foldfx.pc | head -n 1)")
export PKG_CONFIG_PATH=$pc
libdir=$(pkg-config --variable=libdir foldfx)
# shellcheck disable=SC2046 # the flags are words
"$cc" -std=c99 -Wall -Werror -o "$work/pc_shared" "$example/compose_frame.c" \
  $(pkg-config --cflags --libs foldfx) -Wl,-rpath,"$libdir"
"$work/pc_shared"
# The archive carries the renderer: with the C++ runtime it is all a program links.
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Werror -o "$work/pc_static" "$example/compose_frame.c" \
  $(pkg-config --cflags foldfx) "$libdir/libfoldfx-frame.a" \
  $(pkg-config --static --libs-only-l foldfx | sed 's/-lfoldfx-frame//')
"$work/pc_static"
if ldd "$work/pc_static" | grep -q foldfx; then
  echo "the static build loads a foldfx library" >&2
  exit 1
fi

# The installed headers are the public ones and nothing else.
installed=$(cd "$prefix/include" && find . -type f | sort)
expected=$(cd "$source/include" && find . -name '*.h' | sort)
if [ "$installed" != "$expected" ]; then
  printf 'installed headers:\n%s\nexpected:\n%s\n' "$installed" "$expected" >&2
  exit 1
fi
echo "install test passed"
