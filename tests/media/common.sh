# Shared by the host tests: arguments, the pictures, and checks that name what went wrong.
#   bash HOST_test.sh REFERENCE FREI0R_DIR GST_DIR WORK_DIR
set -uo pipefail
ref=$1 frei0r_dir=$2 gst_dir=$3 work=$4
W=64 H=48
failed=0

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*"; failed=1; }
ok() { echo "ok: $*"; }

[ -n "${FOLDFX_MEDIA_SKIP:-}" ] && skip "$FOLDFX_MEDIA_SKIP"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
"$ref" pictures . $W $H || exit 1

# expect NAME ACTUAL FORMAT PARAMS D T...: ACTUAL holds the frame API's frames for these t.
expect() {
  local name=$1 actual=$2 format=$3 params=$4 d=$5
  shift 5
  "$ref" frames a.png b.png "$params" "$d" "$@" > "$name.expected.rgb" || { fail "$name: no reference"; return; }
  if "$ref" compare "$name.expected.rgb" "$actual" "$format" $W $H; then ok "$name"; else fail "$name"; fi
}

# crashed NAME RC: a host that died of a signal.
crashed() {
  if [ "$2" -ge 128 ]; then fail "$1: the host died with status $2"; return 0; fi
  return 1
}

finish() {
  [ $failed -eq 0 ] && echo "all host checks passed"
  exit $failed
}
