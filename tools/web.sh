#!/usr/bin/env bash
# Builds the browser version: tools/web.sh [--debug] [OUTDIR]
# OUTDIR (default build/web/dist) gets index.html, keyhole.js, keyhole.wasm,
# keyhole.data (clip library and settings), icon.svg and pages/. Serve it
# with any static server, e.g. `python3 -m http.server -d build/web/dist`.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

type=Release
if [ "${1:-}" = "--debug" ]; then
  type=Debug
  shift
fi
out=${1:-build/web/dist}
dir=build/web-$type

# Debian's emscripten optimiser needs Debian's own JS modules (acorn).
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
jobs=$(nproc 2>/dev/null || echo 2)
emcmake cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=$type >/dev/null
cmake --build "$dir" -j "$jobs"
if [ "$(realpath -m "$out")" != "$(realpath -m "$dir/dist")" ]; then
  mkdir -p "$out"
  cp -r "$dir"/dist/. "$out"/
fi
echo "web build: $out"
