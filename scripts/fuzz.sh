#!/usr/bin/env bash
# Runs every fuzz target of the fuzz preset, starting from its committed seed corpus
# (fuzz/corpus/<target>) and the corpus grown by earlier runs (<build>/corpus/<target>).
#
#   bash scripts/fuzz.sh             the smoke: each target's own number of inputs (below)
#   bash scripts/fuzz.sh SECONDS     each target for that long
#
# Environment:
#   FOLDFX_FUZZ_BUILD    the fuzz preset's build folder, default build/fuzz
#   FOLDFX_FUZZ_JOBS     fuzzing processes per target, default 1 (libFuzzer's fork mode above 1)
#   FOLDFX_FUZZ_TARGETS  space-separated target names to run, default all
#   FOLDFX_JOBS          processes in all (scripts/jobs.sh): the targets run side by side, as
#                        many at once as fit
#
# A crash, a failed check, a hang (over 25 s for one input) or a leak fails the run with the
# fuzzer's log; the input that caused it is written to <build>/artifacts/. Replay it with
# `<build>/fuzz/<target> <file>`, and keep it as a reproducer in fuzz/corpus/<target>/ once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-}
build=${FOLDFX_FUZZ_BUILD:-build/fuzz}
per_target=${FOLDFX_FUZZ_JOBS:-1}
# shellcheck source=scripts/jobs.sh
source scripts/jobs.sh
shopt -s nullglob

targets=()
for t in "$build"/fuzz/fuzz_*; do
  [ -f "$t" ] && [ -x "$t" ] || continue
  name=$(basename "$t")
  if [ -n "${FOLDFX_FUZZ_TARGETS:-}" ] && [[ " $FOLDFX_FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
  targets+=("$t")
done
if [ ${#targets[@]} -eq 0 ]; then echo "fuzz: no targets built in $build/fuzz"; exit 1; fi

# The smoke's inputs per target, after its corpus: about 15 s of one core each (a quarter of
# what each did in 30 s), so a fast target is not held to a slow one's count and a slower
# machine does the same work, only later. A target not named here gets 20000.
smoke_runs() {  # target name
  case "$1" in
    fuzz_params) echo 1200000 ;;
    fuzz_fast_vs_reference) echo 25000 ;;
    fuzz_frame_api) echo 12000 ;;
    fuzz_effect) echo 40000 ;;
    fuzz_tools_input) echo 80000 ;;
    *) echo 20000 ;;
  esac
}

# Fuzzes one target; what it says goes to <build>/<target>.summary, its fuzzer's log to
# <build>/<target>.log.
fuzz_one() {  # target executable
  local t=$1 name corpus log parallel=() extra=() bound runs
  name=$(basename "$t")
  corpus="$build/corpus/$name"
  log="$build/$name.log"
  mkdir -p "$corpus"
  if [ "$per_target" -gt 1 ]; then parallel=(-fork="$per_target"); fi
  # Per target: the picture decoders run under a malloc limit (the target's own size limits keep
  # every legal input far below it) with a dictionary of PNG and JPEG marks.
  case "$name" in
    fuzz_tools_input)
      extra=(-malloc_limit_mb=512 -rss_limit_mb=1536 -max_len=65536 -dict=fuzz/tools_input.dict) ;;
  esac
  if [ -n "$seconds" ]; then
    bound=(-max_total_time="$seconds")
    echo "fuzz: $name for ${seconds}s, $per_target process(es)"
  else
    bound=(-runs="$(smoke_runs "$name")")
    echo "fuzz: $name for ${bound[0]#-runs=} inputs, $per_target process(es)"
  fi
  if ! "$t" "${parallel[@]}" "${extra[@]}" "${bound[@]}" -timeout=25 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$name-" "$corpus" "fuzz/corpus/$name" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "fuzz: $name FAILED; the input is in $build/artifacts/, the log in $log"
    return 1
  fi
  # One process reports its count in its final stats; fork mode in its last progress line.
  runs=$({ grep -E "stat::number_of_executed_units" "$log" || true; } | awk '{s += $2} END {if (NR) print s}')
  if [ -z "$runs" ]; then runs=$({ grep -oE '^#[0-9]+' "$log" || true; } | tail -n 1 | tr -d '#'); fi
  echo "fuzz: $name: ${runs:-?} executions"
}

mkdir -p "$build/artifacts"
at_once=$((jobs / per_target))
[ "$at_once" -ge 1 ] || at_once=1
pids=()
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do wait -n || true; done
  fuzz_one "$t" >"$build/$(basename "$t").summary" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || failed=1
  cat "$build/$(basename "${targets[$i]}").summary"
done
exit $failed
