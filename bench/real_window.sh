#!/usr/bin/env bash
# The present-only comparison in a real window: foldfx_present_bench.exe --window under Wine's X11
# driver on an Xvfb server this script starts on a free display, so every present of both
# libraries is a BitBlt into a visible window that Wine copies to the X server.
#
#   bash bench/real_window.sh [build-dir] [foldfx_present_bench options...]
#   bash bench/real_window.sh build/mingw-i686 --only 4K --rounds 3
#   FOLDFX_THREADS=2 bash bench/real_window.sh
# build-dir is a cross build (mingw-i686 by default) whose Wine prefix for window tests
# (wineprefix-x11) this uses, creating it when missing. Not part of the tests: a benchmark.
set -euo pipefail

build=${1:-build/mingw-i686}
[ $# -gt 0 ] && shift
bench_dir="$build/plugin/win32"
[ -f "$bench_dir/foldfx_present_bench.exe" ] || {
  echo "no $bench_dir/foldfx_present_bench.exe: cmake --build --preset mingw-i686 first" >&2
  exit 1
}
for tool in Xvfb wine wineserver; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed" >&2; exit 1; }
done

export WINEPREFIX
WINEPREFIX=$(cd "$build" && pwd)/wineprefix-x11
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
case $(file -b "$bench_dir/foldfx_present_bench.exe") in
  *x86-64*) export WINEARCH=win64 ;;
  *) export WINEARCH=win32 ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/foldfx-real-window-XXXXXX")
xvfb_pid=""
cleanup() {
  # The prefix's wineserver holds on to the display: it ends before the server does.
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A screen that holds the largest window played (8K, when --only asks for it).
screen=3840x2160x24
case " $* " in *8K*) screen=7680x4320x24 ;; esac
# -displayfd: the server picks a free display, so this never meets a test's server.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 150); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(tr -d '\n' <"$work/display")"

[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
echo "screen $screen on $DISPLAY; $(uptime | sed 's/.*load/load/')"
# Cases without 8K unless asked: the screen is 4K.
args=("$@")
case " $* " in *--only*) ;; *) args+=(--only 1080p) ;; esac
cd "$bench_dir"
wine foldfx_present_bench.exe --window "${args[@]}" | tr -d '\r'
if [[ " $* " != *--only* ]]; then
  wine foldfx_present_bench.exe --window --only 4K "$@" | tr -d '\r'
fi
