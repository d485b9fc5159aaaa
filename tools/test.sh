#!/usr/bin/env bash
# Builds everything and runs every test twice: a plain build, then the whole
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer; then
# builds the browser version and runs its tests in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
export SDL_AUDIODRIVER=dummy

for variant in plain sanitize; do
  dir=build/test-$variant
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  if [ "$variant" = sanitize ]; then
    flags=(-DCMAKE_BUILD_TYPE=Debug -DKH_SANITIZE=ON -DKH_BUILD_BENCH=OFF)
  fi
  echo "== $variant build"
  cmake -S . -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $variant tests"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done
echo "== web build"
tools/web.sh build/web/dist
echo "== browser tests"
tests/web/run.sh build/web/dist
echo "== all tests passed"
