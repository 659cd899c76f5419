# shellcheck shell=bash
# Sourced by the scripts that build, test or lint: FOLDFX_JOBS is how many processes they run at
# once (compilers, tests, clang-tidy); all cores when unset. Sets $jobs.
jobs=${FOLDFX_JOBS:-$(nproc)}
# 0 would mean no limit at all to ninja.
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "FOLDFX_JOBS must be a whole number of 1 or more, not '$jobs'" >&2
  exit 2
fi
