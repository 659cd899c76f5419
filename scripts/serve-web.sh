#!/usr/bin/env bash
# Builds the WebAssembly module and the playground page (the wasm preset, Debian's emscripten)
# and serves them on 127.0.0.1, printing the address to open. PORT picks the port (8080);
# FOLDFX_JOBS=4 builds with at most four compilers at once (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/jobs.sh
source scripts/jobs.sh

bash scripts/install-deps.sh web
cmake --preset wasm >/dev/null
cmake --build --preset wasm -j "$jobs"
exec node tests/web/static_server.mjs build/wasm/web "${PORT:-8080}"
