#!/usr/bin/env bash
# Builds the game and starts it in a window. Extra arguments go to the game
# (see `keyhole --help`).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DKH_BUILD_TESTS=OFF -DKH_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j "$jobs" --target keyhole
exec build/release/app/keyhole "$@"
