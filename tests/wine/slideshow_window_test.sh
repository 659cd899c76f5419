#!/usr/bin/env bash
# foldfx-slideshow.exe in a real window: Wine's X11 driver on an Xvfb server that this test
# starts on a free display. What a person would see is read back from the X server:
#   - a transition played to its end leaves exactly the new picture in the window, and frames
#     were presented;
#   - Escape pressed during a long transition stops it early, and the new picture is shown;
#   - closing the window (Alt+F4, the system menu's Close) during a transition ends the program
#     with exit code 0, and so does closing it between transitions;
#   - a window resized between transitions gets buffers of its new size for the next one;
#   - a --params string of any length reaches the plug-in whole;
#   - a folder with broken files shows the others and names each broken one once;
#   - --fit contain (the default), cover and stretch put the picture where they say;
#   - JPEGs are shown upright for each of the eight EXIF orientations;
#   - 60 pictures of 4000 x 3000 all play in a 32-bit process (only the slides in use are held,
#     at window size), and a folder of 10,000 names is played to its last one;
#   - --help without a stdout or stderr says its usage in a message box.
# Exits 77 (CTest: skipped), saying why, when the X server or a tool it needs is missing.
#
#   slideshow_window_test.sh <wine> <wineserver> <foldfx-slideshow.exe>
# WINEPREFIX and the rest of Wine's environment come from CTest (foldfx_add_wine_test).
set -uo pipefail
wine=$1
wineserver=$2
slideshow=$3

skip() { echo "SKIPPED: $*"; exit 77; }
for tool in Xvfb xdotool import compare convert; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/foldfx-slideshow-XXXXXX")
xvfb_pid=""
show_pid=""
cleanup() {
  [ -n "$show_pid" ] && kill "$show_pid" 2>/dev/null
  # The prefix's wineserver and desktop process hold on to the display: they end before it does.
  "$wineserver" -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd: the server picks a free display and writes its number, so parallel runs never meet.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 150); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/display" ] || skip "Xvfb did not start"
export DISPLAY=":$(tr -d '\n' <"$work/display")"

failures=0
passes=0
check() {  # condition-result, description
  if [ "$1" -eq 0 ]; then echo "ok: $2"; passes=$((passes + 1)); else echo "FAILED: $2"; failures=$((failures + 1)); fi
}

# Two pictures of an odd width, so every row of the buffers is padded: the first a BMP (read with
# plain Win32 calls), the second a PNG (read through WIC).
mkdir "$work/pictures"
convert -size 203x117 gradient:red-blue -type TrueColor "BMP3:$work/pictures/1-from.bmp"
convert -size 203x117 pattern:checkerboard -fill green -colorize 30% -type TrueColor \
  "PNG24:$work/pictures/2-to.png"
old_picture="$work/pictures/1-from.bmp"
expected="$work/pictures/2-to.png"
# A third slide, for a show with a pause between two transitions.
mkdir "$work/three"
cp "$work/pictures/"* "$work/three/"
convert -size 203x117 gradient:yellow-navy -type TrueColor "BMP3:$work/three/3-last.bmp"

# The program's output without the carriage returns of the Windows runtime's text mode.
output() { tr -d '\r' <"$work/out"; }

# Starts the show in the background with its output in $work/out; the pictures are those of
# $pictures.
pictures="$work/pictures"
start_show() {
  : >"$work/out"
  "$wine" "$slideshow" --play-once "$@" "$pictures" >"$work/out" 2>&1 &
  show_pid=$!
}

wait_for_line() {  # pattern, seconds
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    output | grep -q "$1" && return 0
    kill -0 "$show_pid" 2>/dev/null || { output | grep -q "$1"; return; }
    sleep 0.1
  done
  return 1
}

# Waits for the program to end and sets code to its exit code, or to "timeout" (and kills it).
wait_exit() {  # seconds
  local deadline=$((SECONDS + $1))
  code=timeout
  while kill -0 "$show_pid" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      kill "$show_pid"
      wait "$show_pid" 2>/dev/null
      show_pid=""
      return
    fi
    sleep 0.1
  done
  wait "$show_pid"
  code=$?
  show_pid=""
}

press() {  # key
  local window
  window=$(timeout 20 xdotool search --sync --name '^foldfx slideshow$' | head -n 1)
  [ -n "$window" ] && xdotool windowfocus --sync "$window" key "$1"
}

# The window as the X server shows it must equal the new picture, pixel for pixel. Without a
# window manager, Wine's X window of a top-level window is its client area, so its size must be
# the one the program reports. The last frame reaches the X server shortly after it is drawn, so
# this looks a few times.
shows_new_picture() {
  local size window differing=""
  size=$(output | sed -n 's/^shown: .* client \([0-9]*x[0-9]*\) at .*/\1/p')
  [ -n "$size" ] || { echo "  no 'shown:' line"; return 1; }
  window=$(timeout 20 xdotool search --sync --name '^foldfx slideshow$' | head -n 1)
  [ -n "$window" ] || { echo "  no X window named 'foldfx slideshow'"; return 1; }
  for _ in $(seq 1 20); do
    if import -window "$window" "$work/shot.png" 2>/dev/null; then
      differing=$(compare -metric AE "$work/shot.png" "$expected" null: 2>&1)
      [ "$differing" = "0" ] && return 0
    fi
    sleep 0.25
  done
  echo "  the X window $window (the program reports a client area of $size) differs from the" \
       "new picture: $differing"
  cp "$work/shot.png" "$PWD/slideshow_window_shot.png" 2>/dev/null &&
    echo "  what the X server showed: $PWD/slideshow_window_shot.png"
  xwininfo -root -tree 2>/dev/null | grep -i foldfx | sed 's/^/  /'
  return 1
}

# During a transition the frames must reach the window: what the X server shows is neither the
# old picture (no present arrived) nor the new one.
shows_a_fold() {
  local window to_old to_new
  window=$(timeout 20 xdotool search --sync --name '^foldfx slideshow$' | head -n 1)
  [ -n "$window" ] && import -window "$window" "$work/fold.png" 2>/dev/null || return 1
  to_old=$(compare -metric AE "$work/fold.png" "$old_picture" null: 2>&1)
  to_new=$(compare -metric AE "$work/fold.png" "$expected" null: 2>&1)
  echo "  mid-transition the window differs from the old picture in $to_old pixels, from the new" \
       "in $to_new"
  [[ "$to_old" =~ ^[0-9]+$ && "$to_new" =~ ^[0-9]+$ && "$to_old" -gt 0 && "$to_new" -gt 0 ]]
}

# Presses a key (or Alt+F4) and expects the program to end with 0.
ends_with_zero_after() {  # key, what it means
  press "$1"
  wait_exit 30
  [ "$code" = "0" ]
  check $? "$2, it exits with 0 (got $code)"
}

# Starts a transition far longer than the test and waits until a tenth of it has been played.
long=20000
start_long_transition() {  # more options
  start_show --duration $long --hold 60000 "$@"
  wait_for_line '^transition 1: started' 90
  check $? "the transition starts"
  sleep 2
}

frames_of() {  # transition line -> frame count
  output | sed -n "s/^transition 1: \([0-9]*\) frames in \([0-9]*\) ms, $1\$/\1 \2/p"
}

echo "--- played to its end"
start_show --duration 400 --hold 60000 --params "right,left,0,0,203,117"
wait_for_line '^shown:' 90
check $? "the show reaches its last slide"
read -r frames ms <<<"$(frames_of done)"
[ "${frames:-0}" -ge 2 ]
check $? "the transition presented frames (${frames:-none} in ${ms:-?} ms)"
shows_new_picture
check $? "the window shows the new picture exactly"
ends_with_zero_after alt+F4 "closed between transitions"
output | sed 's/^/  | /'

echo "--- Escape during a long transition"
start_long_transition
shows_a_fold
check $? "frames of the fold reach the window"
press Escape
wait_for_line '^shown:' 30
read -r frames ms <<<"$(frames_of stopped)"
[ -n "${ms:-}" ] && [ "$ms" -lt $((long / 2)) ]
check $? "Escape stops the transition early (${frames:-no} frames in ${ms:-?} ms of $long)"
shows_new_picture
check $? "after the stop the window shows the new picture exactly"
ends_with_zero_after Escape "Escape between transitions ends the show"
output | sed 's/^/  | /'

echo "--- a parameter string of 120 bytes"
# Zeros in front of the rectangle's left edge: the string is only whole with its last bytes, and
# a string cut short folds nothing (no width), so the window would show the new picture at once.
start_long_transition --params "right,left,$(printf '0%.0s' $(seq 1 100)),0,203,117"
shows_a_fold
check $? "the whole string reaches the plug-in: frames of the fold reach the window"
ends_with_zero_after alt+F4 "closed during the transition"

echo "--- closed during a transition"
start_long_transition
ends_with_zero_after alt+F4 "closed during the transition"
read -r frames ms <<<"$(frames_of closed)"
[ -n "${ms:-}" ] && [ "$ms" -lt $((long / 2)) ]
check $? "the transition ended with the window (${frames:-no} frames in ${ms:-?} ms)"
output | sed 's/^/  | /'

echo "--- resized between transitions"
pictures="$work/three"
start_show --duration 300 --interval 2500 --hold 60000 --params "bottom,top,0,0,150,100"
wait_for_line '^transition 1: [0-9]* frames' 90
check $? "the first transition ends"
window=$(timeout 20 xdotool search --sync --name '^foldfx slideshow$' | head -n 1)
[ -n "$window" ] && xdotool windowsize --sync "$window" 150 100
wait_for_line '^shown:' 30
output | grep -q '^transition 2: started, 150x100$'
check $? "the next transition runs on buffers of the new size"
output | grep -q '^shown: slide 3 of 3, client 150x100 at'
check $? "the show ends at the new size"
ends_with_zero_after alt+F4 "closed after the resize"
output | sed 's/^/  | /'

echo "--- broken files among the pictures"
pictures="$work/mixed"
mkdir "$pictures"
cp "$work/pictures/"* "$pictures/"
head -c 54 "$old_picture" >"$pictures/1a-header-only.bmp"
head -c 3000 "$old_picture" >"$pictures/1b-cut.bmp"
echo "not a picture" >"$pictures/notes.txt"
start_show --duration 300 --hold 60000 --params "right,left,0,0,203,117"
wait_for_line '^shown:' 90
output | grep -q "^pictures: 4 in .*, 1 other files left out"
check $? "the listing counts the pictures and the file left out"
for name in 1a-header-only.bmp 1b-cut.bmp; do
  [ "$(output | grep -c "cannot read .*$name: a BMP shorter than its header says")" = 1 ]
  check $? "$name is named once as unreadable"
done
output | grep -q '^shown: slide 4 of 4, client 203x117 at'
check $? "the show skips to the last readable slide"
shows_new_picture
check $? "the window shows the readable picture after the broken ones exactly"
ends_with_zero_after alt+F4 "closed after the broken files"
output | grep -q "2 of 4 pictures could not be read"
check $? "the end says how many could not be read"
output | sed 's/^/  | /'

# Shows the single picture of folder $pictures with the options given until 'shown:'.
show_one() {
  start_show --hold 60000 "$@"
  wait_for_line '^shown: slide 1 of 1' 90
}

# Whether every point of the window has its colour (within 40 a channel); looks a few times,
# since the first paint reaches the X server shortly after the line.
has_colours() {  # "x,y|rrggbb" ...
  local window point hex want got i ok
  window=$(timeout 20 xdotool search --sync --name '^foldfx slideshow$' | head -n 1)
  [ -n "$window" ] || { echo "  no X window named 'foldfx slideshow'"; return 1; }
  for _ in $(seq 1 20); do
    ok=1
    import -window "$window" "$work/shot.png" 2>/dev/null || ok=0
    for point in "$@"; do
      [ $ok = 1 ] || break
      IFS='|' read -r xy want <<<"$point"
      hex=$(convert "$work/shot.png" -format "%[hex:p{$xy}]" info: 2>/dev/null)
      [[ "$hex" =~ ^[0-9A-Fa-f]{6} ]] || hex=none
      for i in 0 2 4; do
        [ "$hex" != none ] || { ok=0; break; }
        got=$((16#${hex:i:2}))
        [ $((got - 16#${want:i:2})) -le 40 ] && [ $((16#${want:i:2} - got)) -le 40 ] || ok=0
      done
      [ $ok = 1 ] || echo "  at $xy: $hex, expected $want"
    done
    [ $ok = 1 ] && return 0
    sleep 0.25
  done
  return 1
}

echo "--- fit"
# Four upright stripes of 80 pixels, red, green, blue, yellow, in a window of 160 x 160.
pictures="$work/fit"
mkdir "$pictures"
convert -size 80x160 xc:red xc:lime xc:blue xc:yellow +append -type TrueColor \
  "BMP3:$pictures/stripes.bmp"
# --fit | points that must have their colours
fits=(
  "contain|20,80|ff0000 140,80|ffff00 80,20|000000 80,140|000000"
  "cover|40,10|00ff00 120,150|0000ff"
  "stretch|20,10|ff0000 60,150|00ff00 100,80|0000ff 140,10|ffff00"
)
for f in "${fits[@]}"; do
  IFS='|' read -r fit points <<<"$f"
  # shellcheck disable=SC2086  # one argument a point
  show_one --size 160x160 --fit "$fit" && has_colours $points
  check $? "--fit $fit puts the stripes where it says"
  ends_with_zero_after alt+F4 "closed after --fit $fit"
done
show_one --size 160x160 && has_colours "80,20|000000" "20,80|ff0000"
check $? "without --fit the picture is contained"
ends_with_zero_after alt+F4 "closed after the default fit"

echo "--- EXIF orientation"
# Quadrants of four colours, 240 x 160, so that each orientation looks different; the EXIF
# segment (big-endian TIFF, one entry: Orientation) is written in front of the JPEG's own ones.
convert -size 240x160 xc:red -fill lime -draw "rectangle 120,0 239,79" -fill blue \
  -draw "rectangle 0,80 119,159" -fill yellow -draw "rectangle 120,80 239,159" -quality 95 \
  "$work/quadrants.jpg"
for orientation in 1 2 3 4 5 6 7 8; do
  pictures="$work/orientation-$orientation"
  mkdir "$pictures"
  { printf '\xff\xd8\xff\xe1\x00\x22Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08\x00\x01'
    printf "\\x01\\x12\\x00\\x03\\x00\\x00\\x00\\x01\\x00\\x0$orientation\\x00\\x00"
    printf '\x00\x00\x00\x00'
    tail -c +3 "$work/quadrants.jpg"; } >"$pictures/photo.jpg"
  convert "$pictures/photo.jpg" -auto-orient "$work/upright.png"
  size=$(identify -format '%wx%h' "$work/upright.png")
  show_one
  output | grep -q "^shown: slide 1 of 1, client $size at"
  check $? "orientation $orientation: the window is $size"
  window=$(timeout 20 xdotool search --sync --name '^foldfx slideshow$' | head -n 1)
  differing="no window"
  for _ in $(seq 1 20); do
    [ -n "$window" ] || break
    import -window "$window" "$work/shot.png" 2>/dev/null &&
      differing=$(compare -metric AE -fuzz 15% "$work/shot.png" "$work/upright.png" null: 2>&1)
    [ "$differing" = 0 ] && break
    sleep 0.25
  done
  [ "$differing" = 0 ]
  check $? "orientation $orientation: the picture is shown upright ($differing pixels differ)"
  ends_with_zero_after alt+F4 "closed after orientation $orientation"
done

echo "--- 60 pictures of 4000 x 3000"
pictures="$work/large"
mkdir "$pictures"
convert -size 4000x3000 gradient:red-blue "PNG24:$pictures/01.png"
for i in $(seq -w 2 60); do cp "$pictures/01.png" "$pictures/$i.png"; done
start_show --size 160x120 --duration 1 --interval 0 --params "top,top,0,0,160,120"
wait_exit 240
[ "$code" = 0 ] && output | grep -q '^shown: slide 60 of 60,'
check $? "the show plays all 60 to the end (exit $code)"
! output | grep -q "cannot read"
check $? "no picture is reported unreadable"
output | grep -v '^transition' | sed 's/^/  | /'

echo "--- 10,000 names"
# Two pictures, 9,997 empty files (unreadable, so passed over quickly) and a last picture.
pictures="$work/names"
mkdir "$pictures"
cp "$old_picture" "$pictures/00001.bmp"
cp "$old_picture" "$pictures/00002.bmp"
(cd "$pictures" && touch $(seq -f '%05g.bmp' 3 9999))
cp "$old_picture" "$pictures/10000.bmp"
start_show --duration 1 --interval 0 --params "top,top,0,0,203,117"
wait_exit 240
output >"$work/said"
grep -q '^pictures: 10000 in ' "$work/said"
check $? "all 10,000 names are listed"
[ "$code" = 0 ] && grep -q '^shown: slide 10000 of 10000,' "$work/said"
check $? "the show reaches the 10,000th name (exit $code)"
[ "$(grep -c 'cannot read .*: not a BMP file$' "$work/said")" = 9997 ]
check $? "each empty file is named once as unreadable"
grep -q "9997 of 10000 pictures could not be read" "$work/said"
check $? "the end says how many could not be read"
grep -v -e '^transition' -e 'cannot read' "$work/said" | sed 's/^/  | /'

echo "--- --help with nowhere to print"
# Started by Wine's start, the program has no stdout, no stderr and no console to attach to:
# the usage is shown in a message box.
"$wine" start /wait /unix "$slideshow" --help >/dev/null 2>&1 &
show_pid=$!
box=$(timeout 60 xdotool search --sync --onlyvisible --name '^foldfx-slideshow$' | head -n 1)
[ -n "$box" ]
check $? "a message box appears"
# The box may be found a moment before it can take the focus (X answers BadMatch then), so the
# key is sent again until the program has ended.
deadline=$((SECONDS + 30))
while [ -n "$box" ] && kill -0 "$show_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
  xdotool windowfocus --sync "$box" key Return >/dev/null 2>&1
  sleep 0.5
done
wait_exit 30
[ "$code" = 0 ]
check $? "the box closed, it exits with 0 (got $code)"

echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
