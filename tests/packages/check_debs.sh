#!/usr/bin/env bash
# Builds the Debian packages of a build with CPack and checks them as a user would get them:
# lintian finds no error; together they hold every file `cmake --install` installs; unpacked
# into a scratch root (dpkg -x, nothing installed on the machine) the preview runs from there, a
# C program builds against the -dev package, and the viewer, under Xvfb, plays through the
# unpacked plug-in. Prints "SKIPPED: reason" for a check the machine cannot run.
# Usage: check_debs.sh <build dir> <source dir>
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root

(cd "$build" && rm -rf packages && cpack -G DEB >"$work/cpack.log" 2>&1) \
  || { tail -n 40 "$work/cpack.log"; exit 1; }
mapfile -t debs < <(find "$build/packages" -maxdepth 1 -name '*.deb' | sort)
[ ${#debs[@]} -ge 2 ] || { echo "cpack wrote ${#debs[@]} packages" >&2; exit 1; }
for deb in "${debs[@]}"; do
  echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Installed-Size) KiB, depends on" \
       "$(dpkg-deb -f "$deb" Depends)"
done

echo "--- lintian"
# Warnings are printed, errors fail.
lintian --fail-on error "${debs[@]}"

echo "--- every installed file is in a package"
DESTDIR=$work/full cmake --install "$build" --prefix /usr >/dev/null
for deb in "${debs[@]}"; do dpkg -x "$deb" "$root"; done
listing() { (cd "$1" && find . ! -type d ! -path './usr/share/doc/*' | sort); }
if ! diff <(listing "$work/full") <(listing "$root"); then
  echo "the packages differ from cmake --install (<: only installed, >: only packaged);" \
       "an install() rule without a packaged COMPONENT?" >&2
  exit 1
fi

echo "--- the unpacked preview"
preview=$root/usr/bin/foldfx-preview
if [ -e "$preview" ]; then
  # Its run path must find the unpacked library, not one installed on the machine.
  ldd "$preview" | grep -q "=> $root/usr/.*/libfoldfx-frame.so.0" \
    || { ldd "$preview"; echo "foldfx-preview does not load the unpacked library" >&2; exit 1; }
  env -u LD_LIBRARY_PATH "$preview" --duration 200 --fps 10 -o "$work/fold.gif"
else
  echo "SKIPPED: the preview: the build has no tools"
fi

echo "--- a C program against the unpacked -dev package"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$root" -name foldfx.pc)")
libdir=$(pkg-config --variable=libdir foldfx)
# shellcheck disable=SC2046 # the flags are words
cc -std=c99 -Wall -Werror -o "$work/compose_frame" "$source/examples/compose_frame/compose_frame.c" \
  $(pkg-config --cflags --libs foldfx) -Wl,-rpath,"$libdir"
"$work/compose_frame"

echo "--- the unpacked viewer"
view=$root/usr/bin/foldfx-view
if [ ! -e "$view" ]; then
  echo "SKIPPED: the unpacked viewer: the build has no foldfx-view"
elif ! command -v xvfb-run >/dev/null 2>&1; then
  echo "SKIPPED: the unpacked viewer: xvfb-run is not installed"
else
  # LD_DEBUG names each library as it is loaded: the plug-in must be the unpacked one.
  env -u LD_LIBRARY_PATH SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=software \
    xvfb-run -a -s "-screen 0 800x600x24" \
    env LD_DEBUG=files LD_DEBUG_OUTPUT="$work/loaded" "$view" --duration 100 --play-once \
    >"$work/view.log" 2>&1 || { tail -n 20 "$work/view.log"; exit 1; }
  grep "the plug-in presented" "$work/view.log"
  grep -qh "file=$root/usr/[^ ]*/foldfx/libfoldfx.so .*dynamically loaded" "$work"/loaded.* \
    || { grep -h "libfoldfx" "$work"/loaded.*
         echo "foldfx-view did not load the unpacked plug-in" >&2; exit 1; }
fi
echo "package check passed"
