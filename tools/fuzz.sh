#!/usr/bin/env bash
# Fuzzes the readers of untrusted text with libFuzzer: the clip library
# loader, the save store reader (the store file alone, and a level loading
# and playing on from it), the settings reader and the play-script parser
# (tests/fuzz/), built with clang (installed through tools/setup.sh).
#
#   tools/fuzz.sh [SECONDS] [TARGET...]     # default: 600 s each, all four, in parallel
#   tools/fuzz.sh --merge [TARGET...]       # folds the finds into tests/fuzz/corpus
#
# Each target starts from tests/fuzz/corpus/TARGET plus seeds from the
# project's own files and writes what it finds to build/fuzz/finds/TARGET;
# its log is build/fuzz/logs/TARGET.log and crashing inputs land in
# build/fuzz/crashes/. --merge keeps a minimal set that covers the same
# code. The normal test command replays tests/fuzz/corpus (fuzz_replay_test).
# KH_FUZZ_DIR=DIR builds and works in DIR instead of build/fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=${KH_FUZZ_DIR:-build/fuzz}
all=(library save_store level_save settings script)

merge=0
seconds=600
if [ "${1:-}" = --merge ]; then
  merge=1
  shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

tools/setup.sh clang libclang-rt-14-dev
CXX=clang++ cmake -S . -B "$dir" -DKH_FUZZ=ON -DKH_BUILD_TESTS=OFF -DKH_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)" \
  --target "${targets[@]/#/fuzz_}" >/dev/null

# Seeds from our own files, copied flat into one folder per target.
seed() {
  local target=$1
  shift
  local out=$dir/seeds/$target
  rm -rf "$out"
  mkdir -p "$out"
  local n=0 f
  while IFS= read -r -d '' f; do
    n=$((n + 1))
    cp "$f" "$out/$n-$(basename "$f")"
  done < <(find "$@" -type f -print0 2>/dev/null)
}
seed library assets tests/fixtures -name '*.clips'
seed settings assets tests/fixtures -name '*.ini'
seed script tests/scripts tests/fixtures -name '*.khs'
seed save_store tests/fixtures -name '*.json'
seed level_save tests/fixtures/save_store -name '*.json'

dictionary() {
  case $1 in
    library) echo "-dict=$root/tests/fuzz/library.dict" ;;
    *) ;;
  esac
}

mkdir -p "$dir/logs" "$dir/crashes"
pids=()
for t in "${targets[@]}"; do
  corpus=tests/fuzz/corpus/$t
  finds=$dir/finds/$t
  mkdir -p "$corpus" "$finds"
  if [ $merge -eq 1 ]; then
    staged=$dir/merged/$t
    rm -rf "$staged"
    mkdir -p "$staged"
    "$dir/tests/fuzz/fuzz_$t" -set_cover_merge=1 $(dictionary "$t") "$staged" "$corpus" "$dir/seeds/$t" \
      "$finds" >"$dir/logs/$t.merge.log" 2>&1
    rm -rf "$corpus"
    mv "$staged" "$corpus"
    echo "$t: $(ls "$corpus" | wc -l) inputs in $corpus"
    continue
  fi
  echo "$t: fuzzing for $seconds s, log in $dir/logs/$t.log"
  "$dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$dir/crashes/$t-" \
    $(dictionary "$t") "$finds" "$corpus" "$dir/seeds/$t" >"$dir/logs/$t.log" 2>&1 &
  pids+=($!)
done
if [ $merge -eq 0 ]; then
  status=0
  for pid in "${pids[@]}"; do
    wait "$pid" || status=1
  done
  for t in "${targets[@]}"; do
    echo "== $t"
    grep -E '^stat::number_of_executed_units|^stat::peak_rss|^==[0-9]+== ERROR|^SUMMARY|fuzz [a-z_]+:' \
      "$dir/logs/$t.log" || true
  done
  exit $status
fi
