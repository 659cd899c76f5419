#!/usr/bin/env bash
# foldfx-slideshow.exe refusing what it cannot play, before any window opens: each case must end
# with its exit code and say why on stderr, which is what a host author sees first when the DLL
# is not beside the program.
#
#   slideshow_errors_test.sh <wine> <foldfx-slideshow.exe> <foldfx.dll>
# WINEPREFIX and the rest of Wine's environment come from CTest (foldfx_add_wine_test).
set -uo pipefail
wine=$1
slideshow=$2
dll=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/foldfx-slideshow-errors-XXXXXX")
trap 'rm -rf "$work"' EXIT
# alone/: the program without its DLL; beside/: with it, and an empty folder of pictures.
mkdir "$work/alone" "$work/beside" "$work/empty"
cp "$slideshow" "$work/alone/"
cp "$slideshow" "$dll" "$work/beside/"
program=$(basename "$slideshow")

# folder of the program | its arguments | exit code | what stderr must contain
cases=(
  "alone|--play-once|1|cannot load"
  "beside|--play-once $work/empty|1|no pictures in"
  "beside|--play-once --size 640|2|--size wants WxH"
  "beside|--play-once --size 0x480|2|--size wants WxH"
  "beside|--fast|2|unknown option --fast"
)

failures=0
passes=0
for c in "${cases[@]}"; do
  IFS='|' read -r folder args code message <<<"$c"
  # From the folder that holds a foldfx.dll: the program must load the one beside itself, not
  # whatever the search path finds first.
  # shellcheck disable=SC2086  # the arguments are split on purpose
  (cd "$work/beside" && "$wine" "$work/$folder/$program" $args >"$work/out" 2>"$work/err" </dev/null)
  got=$?
  err=$(tr -d '\r' <"$work/err")
  if [ "$got" = "$code" ] && grep -qF -- "$message" <<<"$err"; then
    echo "ok: $folder: $args -> $code, '$message'"
    passes=$((passes + 1))
  else
    echo "FAILED: $folder: $args -> exit $got (expected $code), stderr: $err (expected '$message')"
    failures=$((failures + 1))
  fi
done
echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
