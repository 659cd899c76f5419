#!/usr/bin/env bash
# Runs every fuzz target of the fuzz preset for a bounded time each, starting from its committed
# seed corpus (fuzz/corpus/<target>) and the corpus grown by earlier runs (<build>/corpus/<target>).
#
#   bash scripts/fuzz.sh [seconds]        seconds per target, default 30
#
# Environment:
#   FOLDFX_FUZZ_BUILD    the fuzz preset's build folder, default build/fuzz
#   FOLDFX_FUZZ_JOBS     fuzzing processes per target, default 1 (libFuzzer's fork mode above 1)
#   FOLDFX_FUZZ_TARGETS  space-separated target names to run, default all
#
# A crash, a failed check, a hang (over 25 s for one input) or a leak stops the run with the
# fuzzer's log; the input that caused it is written to <build>/artifacts/. Replay it with
# `<build>/fuzz/<target> <file>`, and keep it as a reproducer in fuzz/corpus/<target>/ once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
build=${FOLDFX_FUZZ_BUILD:-build/fuzz}
jobs=${FOLDFX_FUZZ_JOBS:-1}
shopt -s nullglob

targets=()
for t in "$build"/fuzz/fuzz_*; do
  [ -f "$t" ] && [ -x "$t" ] || continue
  name=$(basename "$t")
  if [ -n "${FOLDFX_FUZZ_TARGETS:-}" ] && [[ " $FOLDFX_FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
  targets+=("$t")
done
if [ ${#targets[@]} -eq 0 ]; then echo "fuzz: no targets built in $build/fuzz"; exit 1; fi

mkdir -p "$build/artifacts"
for t in "${targets[@]}"; do
  name=$(basename "$t")
  corpus="$build/corpus/$name"
  log="$build/$name.log"
  mkdir -p "$corpus"
  parallel=()
  if [ "$jobs" -gt 1 ]; then parallel=(-fork="$jobs"); fi
  # Per target: the picture decoders run under a malloc limit (the target's own size limits keep
  # every legal input far below it) with a dictionary of PNG and JPEG marks.
  extra=()
  case "$name" in
    fuzz_tools_input)
      extra=(-malloc_limit_mb=512 -rss_limit_mb=1536 -max_len=65536 -dict=fuzz/tools_input.dict) ;;
  esac
  echo "fuzz: $name for ${seconds}s, $jobs process(es)"
  if ! "$t" "${parallel[@]}" "${extra[@]}" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$name-" "$corpus" "fuzz/corpus/$name" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "fuzz: $name FAILED; the input is in $build/artifacts/, the log in $log"
    exit 1
  fi
  # One process reports its count in its final stats; fork mode in its last progress line.
  runs=$({ grep -E "stat::number_of_executed_units" "$log" || true; } | awk '{s += $2} END {if (NR) print s}')
  if [ -z "$runs" ]; then runs=$({ grep -oE '^#[0-9]+' "$log" || true; } | tail -n 1 | tr -d '#'); fi
  echo "fuzz: $name: ${runs:-?} executions"
done
