# gst-launch-1.0 renders the native element (MODE native) or frei0r-mixer-foldfx, GStreamer's
# wrapper of the frei0r plug-in (MODE frei0r), between two still pictures: byte for byte the
# frame API's frames; bad parameters and mismatched inputs give what the README says.
#   bash gst_test.sh MODE REFERENCE FREI0R_DIR GST_DIR WORK_DIR
mode=$1
shift
source "$(dirname "$0")/common.sh"
command -v gst-launch-1.0 >/dev/null || skip "gst-launch-1.0 is not installed (bash scripts/install-deps.sh media)"
gst-inspect-1.0 pngdec >/dev/null 2>&1 || skip "GStreamer's pngdec is missing (gstreamer1.0-plugins-good)"
if [ "$mode" = native ]; then
  [ -n "$gst_dir" ] || skip "the GStreamer element was not built: gstreamer-video-1.0 is missing (bash scripts/install-deps.sh media)"
  export GST_PLUGIN_PATH=$gst_dir
else
  [ -n "$frei0r_dir" ] || skip "the frei0r plug-in was not built: frei0r.h is missing (bash scripts/install-deps.sh media)"
  gst-inspect-1.0 frei0r >/dev/null 2>&1 || skip "GStreamer's frei0r elements are missing (gstreamer1.0-plugins-bad)"
  export FREI0R_PATH=$frei0r_dir
fi
# A registry of this test's own, so plug-ins of other builds are never picked up.
export GST_REGISTRY=$PWD/registry.bin

# input PICTURE PAD CAPS FRAMES: a still picture in CAPS, FRAMES frames at 25 a second.
input() {
  echo "filesrc location=$1 ! pngdec ! videoconvert ! $3 ! imagefreeze num-buffers=$4 !" \
       "video/x-raw,framerate=25/1 ! f.$2"
}

# run NAME ELEMENT OUT-CAPS CAPS0 CAPS1 FRAMES: the pipeline into NAME.raw, its output in
# NAME.log; returns gst-launch's status (a crash fails the test).
run() {
  local name=$1 element=$2 out=$3 caps0=$4 caps1=$5 frames=$6
  # shellcheck disable=SC2046 # the pipeline is words on purpose
  gst-launch-1.0 -q $element ! $out ! filesink location="$name.raw" \
    $(input a.png sink_0 "$caps0" "$frames") $(input b.png sink_1 "$caps1" "$frames") \
    > "$name.log" 2>&1
  local rc=$?
  crashed "$name" $rc && return 200
  return $rc
}

# good NAME ELEMENT CAPS FRAMES: a run that must succeed, all in CAPS.
good() {
  run "$1" "$2" "$3" "$3" "$3" "$4" && return 0
  fail "$1: gst-launch-1.0 failed"
  cat "$1.log"
  return 1
}

# refused NAME TEXT ELEMENT CAPS0 CAPS1: a run that must fail, saying TEXT.
refused() {
  local name=$1 text=$2
  shift 2
  run "$name" "$1" video/x-raw "$2" "$3" 2
  local rc=$?
  [ $rc -eq 200 ] && return
  if [ $rc -ne 0 ] && grep -qF "$text" "$name.log"; then ok "$name: refused"
  else fail "$name: status $rc, no \"$text\" in the log"; cat "$name.log"; fi
}

rgb=video/x-raw,format=RGB
rgba=video/x-raw,format=RGBA

if [ "$mode" = native ]; then
  # No position: t follows the running time, 0, 40, ... 200 ms at 25 frames a second.
  good running "foldfx name=f fold=left shade=right duration=200" $rgb 6 &&
    expect running running.raw rgb left,right,0,0,$W,$H 200 0 40 80 120 160 200
  # From an offset of 80 ms of running time on.
  good offset "foldfx name=f fold=top shade=top duration=200 offset=80000000" $rgb 6 &&
    expect offset offset.raw rgb top,top,0,0,$W,$H 200 0 0 0 40 80 120
  # Every byte order as it is; opaque inputs give opaque frames.
  for format in BGR RGBA BGRx ARGB xBGR; do
    lower=$(echo $format | tr 'A-Z' 'a-z')
    good "format-$format" "foldfx name=f fold=right shade=bottom position=0.3" \
      video/x-raw,format=$format 1 &&
      expect "format-$format" "format-$format.raw" "$lower" right,bottom,0,0,$W,$H 1000 300
  done

  refused unknown-side 'could not set property "fold"' "foldfx name=f fold=diagonal" $rgb $rgb
  # Fractions are clamped to 0..1: this rectangle lies wholly outside, the frame shows sink_1.
  good outside "foldfx name=f rectangle=2,2,1,1 fold=left shade=right duration=200" $rgb 2 &&
    expect outside outside.raw rgb left,right,$W,$H,$W,$H 200 0 40
  # GLib refuses a position outside -1..1 and keeps -1: t follows the running time.
  good position-7 "foldfx name=f position=7 fold=left shade=right duration=200" $rgb 3 &&
    expect position-7 position-7.raw rgb left,right,0,0,$W,$H 200 0 40 80
  grep -q "out of range" position-7.log && ok "position-7: warned" ||
    fail "position-7: no warning"
  refused sizes "both inputs must have one size and one format" "foldfx name=f" $rgb \
    "videoscale ! video/x-raw,format=RGB,width=32,height=24"
  refused formats "both inputs must have one size and one format" "foldfx name=f" $rgb \
    video/x-raw,format=BGRx
else
  mixer="frei0r-mixer-foldfx name=f fold=left shade=right"
  : > positions.raw
  for p in 0 0.25 0.5 0.75 1; do
    good "position-$p" "$mixer position=$p" $rgba 1 && cat "position-$p.raw" >> positions.raw
  done
  expect positions positions.raw rgba left,right,0,0,$W,$H 1000 0 250 500 750 1000
  # An unknown side word reads as top.
  good unknown-side "frei0r-mixer-foldfx name=f fold=diagonal shade=right position=0.3" $rgba 1 &&
    expect unknown-side unknown-side.raw rgba top,right,0,0,$W,$H 1000 300
  # GStreamer keeps the wrapper's doubles in 0..1: left=2 and position=7 are refused with a
  # warning and the properties keep their defaults (left 0, position 0).
  good outside "$mixer left=2 position=0.3" $rgba 1 &&
    expect outside outside.raw rgba left,right,0,0,$W,$H 1000 300
  good position-7 "$mixer position=7" $rgba 1 &&
    expect position-7 position-7.raw rgba left,right,0,0,$W,$H 1000 0
  grep -q "out of range" position-7.log && ok "position-7: warned" ||
    fail "position-7: no warning"
fi
finish
