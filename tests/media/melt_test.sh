# melt renders the frei0r plug-in between two pictures with a keyframed position, byte for byte
# the frame API's frames; bad parameters give what the README says.
source "$(dirname "$0")/common.sh"
command -v melt >/dev/null || skip "melt is not installed (bash scripts/install-deps.sh media)"
[ -n "$frei0r_dir" ] || skip "the frei0r plug-in was not built: frei0r.h is missing (bash scripts/install-deps.sh media)"
export FREI0R_PATH=$frei0r_dir

# Square pixels at the pictures' size, so MLT scales nothing.
printf '%s\n' description=foldfx-test frame_rate_num=25 frame_rate_den=1 width=$W height=$H \
  progressive=1 sample_aspect_num=1 sample_aspect_den=1 display_aspect_num=4 \
  display_aspect_den=3 colorspace=601 > profile

# render NAME TRANSITION-PROPERTIES...: 5 frames of the fold to NAME.rgba, melt's log to NAME.log.
render() {
  local name=$1
  shift
  melt -silent -profile "$PWD/profile" pixbuf:a.png in=0 out=4 -track pixbuf:b.png in=0 out=4 \
    -transition frei0r.foldfx in=0 out=4 a_track=0 b_track=1 "$@" \
    -consumer avformat:"$name.rgba" f=rawvideo pix_fmt=rgba > "$name.log" 2>&1
  local rc=$?
  crashed "$name" $rc && return 1
  [ $rc -eq 0 ] || { fail "$name: melt exited with $rc"; cat "$name.log"; return 1; }
}

# Positions 0, 1/4, ... 1 of the default 1000 ms.
render keyframed fold=left shade=right 'position=0=0;4=1' &&
  expect keyframed keyframed.rgba rgba left,right,0,0,$W,$H 1000 0 250 500 750 1000
# The whole parameter string (pixels) and a duration of its own.
render parameters parameters=bottom,left,8,4,40,30 duration=200 'position=0=0;4=1' &&
  expect parameters parameters.rgba rgba bottom,left,8,4,40,30 200 0 50 100 150 200

# An unknown side word reads as top.
render unknown-side fold=diagonal shade=right position=0.3 &&
  expect unknown-side unknown-side.rgba rgba top,right,0,0,$W,$H 1000 300 300 300 300 300
# Fractions are clamped to 0..1: a rectangle from (2, 0) starts at the right edge, wholly
# outside, and the frame shows the second picture throughout.
render outside left=2 fold=left shade=right position=0.3 &&
  expect outside outside.rgba rgba left,right,$W,0,$W,$H 1000 300 300 300 300 300
# Position 7 is clamped to 1: the last frame.
render position-7 fold=left shade=right position=7 &&
  expect position-7 position-7.rgba rgba left,right,0,0,$W,$H 1000 1000 1000 1000 1000 1000

# Slices cannot be folded: one clear line in the log, and the first input unchanged.
if render slices fold=left shade=right 'position=0=0;4=1' threads=3; then
  if grep -q "foldfx: the host splits frames into slices" slices.log; then ok "slices: logged"
  else fail "slices: no line in melt's log"; cat slices.log; fi
  "$ref" raw a.png 5 > slices.expected.rgb
  if "$ref" compare slices.expected.rgb slices.rgba rgba $W $H; then ok "slices: first input"
  else fail "slices: not the first input"; fi
fi
finish
