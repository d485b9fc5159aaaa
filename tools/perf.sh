#!/usr/bin/env bash
# Measures the game's costs and prints each figure with how it was taken:
#  - one frame step in the busiest level-1 scene (most display objects) while
#    an item is dragged with every item in the panel: instructions
#    (callgrind) and time, game logic alone and with drawing by SDL's
#    software renderer offscreen (tools/frame_probe);
#  - start-up to the first drawn frame, in a window under Xvfb;
#  - peak memory (/usr/bin/time -v), headless and in the window;
#  - CPU seconds per wall second in the window under Xvfb on the idle title
#    page and in an idle scene of level 1.
#
#   tools/perf.sh [BUILD_DIR]      # default build/test-plain, built first
#
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test-plain}
tools/setup.sh valgrind xdotool time
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target keyhole frame_probe >/dev/null
keyhole=$build/app/keyhole
probe=$build/tools/frame_probe
work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

to_level1='wait 4000
press play_btn
press next_btns
press L1
wait 3000'
# Scene k of level 1 on a new game: Right pressed k-1 times.
scene_script() {
  printf '%s\npress level.Play_level\nwait 1000\n' "$to_level1"
  for ((i = 1; i < $1; i++)); do printf 'press level.RightBtn\nwait 500\n'; done
}

echo "== busiest scene of level 1"
best=1
most=0
for k in 1 2 3 4 5; do
  scene_script "$k" >"$work/scene$k.khs"
  n=$("$probe" --frames 0 "$work/scene$k.khs" | sed -n 's/^\([0-9]*\) display objects.*/\1/p')
  echo "scene $k: ${n:-?} display objects"
  if [ -n "$n" ] && [ "$n" -gt "$most" ]; then
    most=$n
    best=$k
  fi
done
scene=$work/scene$best.khs
echo "busiest: scene $best"

echo
echo "== one frame step during a drag, time"
for draw in "" --draw; do
  echo "\$ frame_probe --frames 1000 --drag $draw scene$best.khs"
  "$probe" --frames 1000 --drag $draw "$scene" | grep -E '^(frame step|drawing):'
done

echo
echo "== one frame step during a drag, instructions (callgrind)"
steps=200
instructions() {  # FRAMES TOGGLE [--draw]
  local out=$work/cg.$1.$RANDOM
  valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect="$2" \
    "$probe" --frames "$1" --drag ${3:-} "$scene" >/dev/null 2>&1
  sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out"
}
step_fn='kh::Stage::step()'
draw_fn='kh::OffscreenCanvas::draw(kh::Stage const&)'
a=$(instructions 0 "$step_fn")
b=$(instructions "$steps" "$step_fn")
echo "\$ valgrind --tool=callgrind --toggle-collect='$step_fn' frame_probe --frames N --drag scene$best.khs"
echo "logic: $(((b - a) / steps)) instructions per frame step (N=$steps minus N=0)"
a=$(instructions 0 "$draw_fn" --draw)
b=$(instructions "$steps" "$draw_fn" --draw)
echo "\$ valgrind --tool=callgrind --toggle-collect='$draw_fn' frame_probe --frames N --drag --draw scene$best.khs"
echo "drawing: $(((b - a) / steps)) instructions per frame drawn"

echo
echo "== peak memory"
{
  cat "$scene"
  echo 'frames 300'
} >"$work/peak.khs"
echo "\$ /usr/bin/time -v keyhole --headless --script scene$best.khs+300 frames"
/usr/bin/time -v "$keyhole" --headless --script "$work/peak.khs" --data-dir "$work/data-peak" \
  2>&1 >/dev/null | grep 'Maximum resident'

echo
echo "== in a window under Xvfb ($display)"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=$display SDL_AUDIODRIVER=dummy

# The first SDL_RenderPresent, timed from just before exec.
cat >"$work/first_present.c" <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
static int presented;
void SDL_RenderPresent(void* renderer) {
  void (*real)(void*) = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
  real(renderer);
  if (!presented++) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    const double start = atof(getenv("KH_START_NS"));
    fprintf(stderr, "first frame drawn %.1f ms after exec\n",
            ((double)t.tv_sec * 1e9 + t.tv_nsec - start) / 1e6);
  }
}
EOF
cc -shared -fPIC -O2 -o "$work/first_present.so" "$work/first_present.c" -ldl
echo "\$ keyhole (window), SDL_RenderPresent timed by an LD_PRELOAD shim"
for run in 1 2 3; do
  KH_START_NS=$(date +%s%N) LD_PRELOAD=$work/first_present.so "$keyhole" \
    --data-dir "$work/data-start" --ads absent --network up 2>"$work/start.$run.log" &
  pid=$!
  for _ in $(seq 100); do
    grep -q 'first frame' "$work/start.$run.log" 2>/dev/null && break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  grep 'first frame' "$work/start.$run.log" || echo "run $run: no frame drawn"
done

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
idle_cpu() {  # PID SECONDS LABEL
  local t0 t1
  t0=$(cpu_ticks "$1")
  sleep "$2"
  t1=$(cpu_ticks "$1")
  awk -v d=$((t1 - t0)) -v hz="$(getconf CLK_TCK)" -v s="$2" -v what="$3" \
    'BEGIN { printf "%s: %.4f CPU s per wall s (%.2f %% of one core)\n", what, d / hz / s, 100 * d / hz / s }'
}
click() {  # PATH SCRIPT: where the probe finds PATH after SCRIPT
  local xy
  xy=$("$probe" --frames 0 --where "$1" "$2" | awk -v p="$1" '$1 == p { print $2, $3 }')
  # shellcheck disable=SC2086
  xdotool mousemove --window "$wid" $xy click 1
}

printf 'wait 4000\n' >"$work/title.khs"
printf 'wait 4000\npress play_btn\n' >"$work/instructions.khs"
printf 'wait 4000\npress play_btn\npress next_btns\n' >"$work/select.khs"
printf '%s\n' "$to_level1" >"$work/play.khs"

echo "\$ /usr/bin/time -v keyhole (window): title page, then level 1's first scene, idle"
/usr/bin/time -v -o "$work/time-window.txt" "$keyhole" --data-dir "$work/data-idle" \
  --ads absent --network up &
timepid=$!
sleep 0.5
pid=$(pgrep -P "$timepid" keyhole)
wid=$(xdotool search --sync --pid "$pid" | head -1)
sleep 6
idle_cpu "$pid" 10 "idle title page"
click play_btn "$work/title.khs"
sleep 0.5
click next_btns "$work/instructions.khs"
sleep 0.5
click L1 "$work/select.khs"
sleep 4
click level.Play_level "$work/play.khs"
sleep 3
idle_cpu "$pid" 10 "idle scene 1 of level 1"
kill -TERM "$pid"
wait "$timepid" || true
grep 'Maximum resident' "$work/time-window.txt" | sed 's/^/window: /'
