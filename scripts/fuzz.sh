#!/usr/bin/env bash
# Runs every fuzz target of the fuzz preset for a bounded time each (seconds, default 30),
# starting from its committed seed corpus. For a longer hunt: scripts/fuzz.sh 3600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shopt -s nullglob
targets=(build/fuzz/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then echo "fuzz: no targets built"; exit 1; fi
for t in "${targets[@]}"; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  echo "fuzz: $name for ${seconds}s"
  "$t" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "fuzz/corpus/$name" 2>"build/fuzz/$name.log" \
    || { tail -n 80 "build/fuzz/$name.log"; exit 1; }
  grep -E "stat::number_of_executed_units" "build/fuzz/$name.log" || true
done
