#!/usr/bin/env bash
# The media plug-ins in their hosts at 1920 x 1080, as ratios measured in one run:
#  - the GStreamer element: what a pipeline with foldfx costs per frame beyond the same pipeline
#    without it, against one FoldfxCompose of the same frame of 3-byte pixels, and for the 4-byte
#    caps also against one FoldfxCompose of that frame in 4-byte pixels;
#  - melt: 2 s (50 frames) of the fold through the frei0r plug-in to raw frames, against the same
#    clips with MLT's own luma dissolve.
# Every figure is processor time (user + system, all threads), which a busy machine inflates far
# less than wall time. Each round runs every command once, one after the other, and yields its
# own ratios; the medians of the rounds' ratios are quoted.
#
#   bash bench/media_bench.sh [build dir, default build/release] [rounds, default 3]
set -uo pipefail
build=$(cd "${1:-build/release}" && pwd)
rounds=${2:-3}
ref=$(find "$build" -name foldfx_media_reference -type f | head -1)
[ -x "$ref" ] || { echo "media_bench: no foldfx_media_reference in $build (build it first)"; exit 1; }
for tool in gst-launch-1.0 melt; do
  command -v $tool >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 0; }
done
[ -f "$build/gstreamer-1.0/libgstfoldfx.so" ] || { echo "SKIPPED: the GStreamer element is not built"; exit 0; }
[ -f "$build/frei0r-1/foldfx.so" ] || { echo "SKIPPED: the frei0r plug-in is not built"; exit 0; }
export GST_PLUGIN_PATH=$build/gstreamer-1.0 FREI0R_PATH=$build/frei0r-1
W=1920 H=1080 frames=200
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export GST_REGISTRY=$work/registry.bin
"$ref" pictures . $W $H || exit 1

# cpu NAME COMMAND...: the processor milliseconds the command (a function too) took, appended
# to NAME.times.
cpu() {
  local name=$1 t
  shift
  t=$({ TIMEFORMAT='%U %S'; time "$@" >/dev/null 2>&1 || echo "media_bench: $name failed" >&2; } 2>&1)
  awk '{ printf "%d\n", ($1 + $2) * 1000 }' <<< "$t" >> "$name.times"
}
last() { tail -1 "$1.times"; }
median() { sort -g "$1" | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

still() {  # picture pad caps
  echo "filesrc location=$1 ! pngdec ! videoconvert ! $3 ! imagefreeze num-buffers=$frames !" \
       "video/x-raw,framerate=25/1 ! $2"
}
# shellcheck disable=SC2046
gst_with() {
  gst-launch-1.0 -q foldfx name=f fold=left shade=right duration=8000 ! fakesink \
    $(still a.png f.sink_0 "$1") $(still b.png f.sink_1 "$1")
}
# shellcheck disable=SC2046
gst_without() { gst-launch-1.0 -q $(still a.png fakesink "$1") $(still b.png fakesink "$1"); }

printf '%s\n' description=bench frame_rate_num=25 frame_rate_den=1 width=$W height=$H \
  progressive=1 sample_aspect_num=1 sample_aspect_den=1 display_aspect_num=16 \
  display_aspect_den=9 colorspace=709 > profile
melt_run() {
  melt -silent -profile "$work/profile" pixbuf:a.png in=0 out=49 -track pixbuf:b.png in=0 out=49 \
    -transition "$@" in=0 out=49 a_track=0 b_track=1 \
    -consumer avformat:/dev/null f=rawvideo pix_fmt=rgba
}

for ((r = 0; r < rounds; ++r)); do
  # The frame API on the same frames: t = 0, 40, ... ms, as the element plays them at 25 a second.
  "$ref" time a.png b.png left,right,0,0,$W,$H 8000 $frames 40 > compose.txt
  compose=$(awk '$1 == "rgb" {print $2}' compose.txt)
  compose4=$(awk '$1 == "rgba" {print $2}' compose.txt)
  echo "$compose" >> compose-rgb.times
  echo "$compose4" >> compose-rgba.times
  for caps in RGB BGRx; do
    cpu "gst-with-$caps" gst_with video/x-raw,format=$caps
    cpu "gst-without-$caps" gst_without video/x-raw,format=$caps
    awk -v w="$(last gst-with-$caps)" -v o="$(last gst-without-$caps)" -v n=$frames -v c="$compose" \
      'BEGIN { printf "%.3f\n", (w - o) / n / c }' >> "gst-$caps.ratios"
  done
  awk -v w="$(last gst-with-BGRx)" -v o="$(last gst-without-BGRx)" -v n=$frames -v c="$compose4" \
    'BEGIN { printf "%.3f\n", (w - o) / n / c }' >> gst-BGRx-4.ratios
  cpu melt-fold melt_run frei0r.foldfx fold=left shade=right 'position=0=0;49=1'
  cpu melt-luma melt_run luma
  awk -v f="$(last melt-fold)" -v l="$(last melt-luma)" 'BEGIN { printf "%.3f\n", f / l }' \
    >> melt.ratios
done

echo "media_bench: $W x $H, processor time, medians of $rounds rounds"
echo "frame API compose: rgb $(median compose-rgb.times) ms, rgba $(median compose-rgba.times) ms a frame"
for caps in RGB BGRx; do
  with=$(median "gst-with-$caps.times")
  without=$(median "gst-without-$caps.times")
  echo "gst foldfx $caps: $with ms with, $without ms without for $frames frames;" \
       "adds $(median gst-$caps.ratios) x the 3-byte compose a frame"
done
echo "gst foldfx BGRx: adds $(median gst-BGRx-4.ratios) x the 4-byte compose a frame"
echo "melt, 50 frames to raw rgba: fold $(median melt-fold.times) ms, luma" \
     "$(median melt-luma.times) ms: $(median melt.ratios) x"
