#!/usr/bin/env bash
# foldfx-slideshow.exe refusing what it cannot play, before any window opens: each case must end
# with its exit code and say why, which is what a host author sees first when the DLL is not
# beside the program. Then a table of broken picture files, each alone in a folder: every one
# must be refused with "cannot read" and its reason, never read past its end (which crashed the
# program when the system's BMP loader read them).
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

# folder of the program | its arguments | exit code | what stdout or stderr must contain
cases=(
  "alone|--play-once|1|cannot load"
  "beside|--play-once $work/empty|1|no pictures in"
  "beside|--play-once $work/missing|1|cannot list the folder"
  "beside|--play-once --size 640|2|--size wants WxH"
  "beside|--play-once --size 0x480|2|--size wants WxH"
  "beside|--play-once --size 16385x480|2|--size wants WxH"
  "beside|--fast|2|unknown option --fast"
  "beside|--help|0|usage: foldfx-slideshow.exe [options] [folder]"
  "beside|--duration abc|2|--duration wants a whole number of milliseconds from 1 to 86400000, not 'abc'"
  "beside|--duration -1|2|--duration wants a whole number"
  "beside|--duration 0|2|--duration wants a whole number"
  "beside|--duration 86400001|2|--duration wants a whole number"
  "beside|--interval 1.5|2|--interval wants a whole number of milliseconds from 0"
  "beside|--hold -5|2|--hold wants a whole number"
  "beside|--fit wide|2|--fit wants contain, cover or stretch"
  "beside|--params|2|--params wants a value"
)

failures=0
passes=0
verdict() {  # passed?, description
  if [ "$1" = 0 ]; then
    echo "ok: $2"
    passes=$((passes + 1))
  else
    echo "FAILED: $2"
    failures=$((failures + 1))
  fi
}

# Runs the program of folder $1 with the arguments $2 and sets got (exit code) and said (stdout
# and stderr without the carriage returns of the Windows runtime's text mode).
run() {
  # From the folder that holds a foldfx.dll: the program must load the one beside itself, not
  # whatever the search path finds first.
  # shellcheck disable=SC2086  # the arguments are split on purpose
  (cd "$work/beside" && "$wine" "$work/$1/$program" $2 >"$work/out" 2>"$work/err" </dev/null)
  got=$?
  said=$(cat "$work/out" "$work/err" | tr -d '\r')
}

for c in "${cases[@]}"; do
  IFS='|' read -r folder args code message <<<"$c"
  run "$folder" "$args"
  [ "$got" = "$code" ] && grep -qF -- "$message" <<<"$said"
  verdict $? "$folder: $args -> exit $got (expected $code), said: $said (expected '$message')"
done

# Broken pictures, made from good ones: a 64 x 48 24-bit BMP (rows of 192 bytes from byte 54),
# an 8-bit one with a palette, a PNG.
convert -size 64x48 gradient:red-blue -type TrueColor "BMP3:$work/good.bmp"
convert -size 64x48 gradient:red-blue -colors 16 -type Palette "BMP3:$work/palette.bmp"
convert -size 64x48 gradient:red-blue "PNG24:$work/good.png"
patch() {  # file, byte offset, bytes as printf escapes (little-endian)
  printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# name | made from | bytes kept (all: the whole file) | offset | bytes written there | reason
broken=(
  "header-only.bmp|good.bmp|54|||a BMP shorter than its header says"
  "cut-rows.bmp|good.bmp|2000|||a BMP shorter than its header says"
  "tall.bmp|good.bmp|all|22|\\x00\\x20\\x00\\x00|a BMP shorter than its header says"
  "wide.bmp|good.bmp|all|18|\\x00\\x40\\x00\\x00|a BMP shorter than its header says"
  "far-pixels.bmp|good.bmp|all|10|\\xff\\xff\\xff\\x7f|a BMP shorter than its header says"
  "short-palette.bmp|palette.bmp|100|||a BMP shorter than its header says"
  "too-wide.bmp|good.bmp|all|18|\\xa0\\x86\\x01\\x00|a BMP of a size or depth this program does not read"
  "no-height.bmp|good.bmp|all|22|\\x00\\x00\\x00\\x00|a BMP of a size or depth this program does not read"
  "big-palette.bmp|palette.bmp|all|46|\\x01\\x01\\x00\\x00|a BMP of a size or depth this program does not read"
  "rle.bmp|palette.bmp|all|30|\\x01|a compressed BMP"
  "short-header.bmp|good.bmp|20|||not a BMP file"
  "empty.bmp|good.bmp|0|||not a BMP file"
  "cut.png|good.png|100|||the system cannot decode it"
  "text.jpg|-|-|||the system cannot decode it"
)
for b in "${broken[@]}"; do
  IFS='|' read -r name source keep offset bytes reason <<<"$b"
  folder="$work/broken-$name"
  mkdir "$folder"
  if [ "$source" = "-" ]; then
    echo "not a picture" >"$folder/$name"
  elif [ "$keep" = all ]; then
    cp "$work/$source" "$folder/$name"
  else
    head -c "$keep" "$work/$source" >"$folder/$name"
  fi
  [ -n "$offset" ] && patch "$folder/$name" "$offset" "$bytes"
  run beside "--play-once $folder"
  [ "$got" = 1 ] && grep -qF -- "cannot read $folder\\$name: $reason" <<<"$said" &&
    grep -qF "no pictures in $folder that can be read" <<<"$said"
  verdict $? "$name -> exit $got (expected 1), said: $said (expected '$reason')"
done

echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
