#!/usr/bin/env bash
# Measures the game's costs and prints each figure with how it was taken:
#  - one frame step in the busiest level-1 scene (most display objects) while
#    an item is dragged with every item in the panel: instructions
#    (callgrind) and time, game logic alone and with drawing by SDL's
#    software renderer offscreen (tools/frame_probe), the whole stage each
#    time and only what the step changed (as the window draws);
#  - start-up to the first drawn frame, in a window under Xvfb;
#  - peak memory (/usr/bin/time -v), headless and in the window with level 1's
#    five walls visited and the pointer held down and moved; the window's
#    peak heap by heaptrack and what held it;
#  - CPU seconds per wall second in the window under Xvfb on the idle title
#    page, in an idle scene of level 1, while the pointer is held down and
#    moved to and fro at 30 moves a second, and while an item is dragged so
#    (level 1 continued from a save);
#  - the longest turn of the main loop from pressing level 1's button to its
#    first scene (the play page, then Play), in the window;
#  - in the browser (when WEB_DIST holds a build of tools/web.sh), the same
#    longest turn, the idle title page's and scene's turns, and the page's
#    stats(), in headless Chromium (tests/web/perf.mjs).
#
#   tools/perf.sh [BUILD_DIR [WEB_DIST]]   # defaults build/test-plain (built
#                                          # first) and build/web/dist
#   KH_PERF_ONLY=drag tools/perf.sh [BUILD_DIR]   # the window's drag alone
#   KH_DRAG_RUNS=N                         # drags measured (default 3)
#
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test-plain}
# KH_PERF_ONLY=drag: only the window's drag (quicker, for repeated runs).
only=${KH_PERF_ONLY:-}
web_dist=${2:-build/web/dist}
tools/setup.sh valgrind xdotool time heaptrack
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

if [ "$only" != drag ]; then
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
for draw in "" --draw --changes; do
  echo "\$ frame_probe --frames 1000 --drag $draw scene$best.khs"
  "$probe" --frames 1000 --drag $draw "$scene" | grep -E '^(frame step|drawing|drawn):'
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
echo "drawing, the whole stage: $(((b - a) / steps)) instructions per frame drawn"
changes_fn='kh::Renderer::drawChanges(kh::Stage const&, kh::Color)'
a=$(instructions 0 "$changes_fn" --changes)
b=$(instructions "$steps" "$changes_fn" --changes)
echo "\$ valgrind --tool=callgrind --toggle-collect='$changes_fn' frame_probe --frames N --drag --changes scene$best.khs"
echo "drawing, what changed: $(((b - a) / steps)) instructions per frame drawn"

echo
echo "== peak memory"
{
  cat "$scene"
  echo 'frames 300'
} >"$work/peak.khs"
echo "\$ /usr/bin/time -v keyhole --headless --script scene$best.khs+300 frames"
/usr/bin/time -v "$keyhole" --headless --script "$work/peak.khs" --data-dir "$work/data-peak" \
  2>&1 >/dev/null | grep 'Maximum resident'

fi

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
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
static int presented;
static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (double)t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}
/* A turn of the main loop starts with the first event it takes from the
   queue (SDL_PollEvent, or SDL_PeepEvents after a pump or a quiet wait: the call after
   one that found the queue empty) and lasts until the next turn starts, less
   the time spent waiting for events in between. */
static double turn_start, waited;
static int queue_empty = 1;
static pthread_t main_thread; /* the one that takes events */
static int main_known;
static void taking(void) {
  if (!main_known) {
    main_thread = pthread_self();
    main_known = 1;
  }
  if (!queue_empty) return;
  const double now = now_ms();
  if (turn_start > 0 && getenv("KH_TURNS") && now - turn_start - waited > 5)
    fprintf(stderr, "turn %.1f ms at %.1f\n", now - turn_start - waited, turn_start);
  turn_start = now;
  waited = 0;
}
/* The real functions are looked up once: a lookup per call would count
   against the game. */
int SDL_PollEvent(void* event) {
  static int (*real)(void*);
  if (!real) real = (int (*)(void*))dlsym(RTLD_NEXT, "SDL_PollEvent");
  taking();
  const int r = real(event);
  queue_empty = r == 0;
  return r;
}
int SDL_PeepEvents(void* events, int n, int action, unsigned first, unsigned last) {
  static int (*real)(void*, int, int, unsigned, unsigned);
  if (!real) real = (int (*)(void*, int, int, unsigned, unsigned))dlsym(RTLD_NEXT, "SDL_PeepEvents");
  const int get = 2; /* SDL_GETEVENT */
  if (action == get) taking();
  const int r = real(events, n, action, first, last);
  if (action == get) queue_empty = r <= 0;
  return r;
}
int SDL_WaitEventTimeout(void* event, int ms) {
  static int (*real)(void*, int);
  if (!real) real = (int (*)(void*, int))dlsym(RTLD_NEXT, "SDL_WaitEventTimeout");
  const double before = now_ms();
  const int r = real(event, ms);
  waited += now_ms() - before;
  return r;
}
/* The loop also sleeps without watching for events while a frame step is
   due anyway; the main thread's sleeps count as waiting too. */
int nanosleep(const struct timespec* req, struct timespec* rem) {
  static int (*real)(const struct timespec*, struct timespec*);
  if (!real) real = (int (*)(const struct timespec*, struct timespec*))dlsym(RTLD_NEXT, "nanosleep");
  if (!main_known || !pthread_equal(pthread_self(), main_thread)) return real(req, rem);
  const double before = now_ms();
  const int r = real(req, rem);
  waited += now_ms() - before;
  return r;
}
void SDL_RenderPresent(void* renderer) {
  static void (*real)(void*);
  if (!real) real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
  real(renderer);
  if (!presented++ && getenv("KH_START_NS")) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    const double start = atof(getenv("KH_START_NS"));
    fprintf(stderr, "first frame drawn %.1f ms after exec\n",
            ((double)t.tv_sec * 1e9 + t.tv_nsec - start) / 1e6);
  }
}
EOF
cc -shared -fPIC -O2 -o "$work/first_present.so" "$work/first_present.c" -ldl
if [ "$only" != drag ]; then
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
fi

# CPU time of all the process's threads, in nanoseconds (the scheduler's own
# count: finer than clock ticks).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%.0f\n", n }'; }
idle_cpu() {  # PID SECONDS LABEL
  local t0 t1
  t0=$(cpu_ns "$1")
  sleep "$2"
  t1=$(cpu_ns "$1")
  awk -v d=$((t1 - t0)) -v s="$2" -v what="$3" \
    'BEGIN { printf "%s: %.4f CPU s per wall s (%.2f %% of one core)\n", what, d / 1e9 / s, 100 * d / 1e9 / s }'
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
scene_script 1 >"$work/wall1.khs"
scene_script 2 >"$work/wall2.khs"
scene_script 3 >"$work/wall3.khs"
{
  scene_script 3
  printf 'press level.Clip3.obj18_0\nwait 1000\n'
} >"$work/parcel.khs"
ms_now() { echo $(($(date +%s%N) / 1000000)); }

# Down on PATH (where the probe finds it after SCRIPT), then the pointer to
# and fro over the stage at 30 moves a second for 10 s, then up; with
# `measure` set, the game's CPU over that time under LABEL.
to_and_fro() {  # PID PATH SCRIPT LABEL
  local xy t0 t1 start wall moves=0
  xy=$("$probe" --frames 0 --where "$2" "$3" | awk -v p="$2" '$1 == p { print $2, $3 }')
  # shellcheck disable=SC2086
  xdotool mousemove --window "$wid" $xy mousedown 1
  t0=$(cpu_ns "$1")
  start=$(ms_now)
  while [ $(($(ms_now) - start)) -lt 10000 ]; do
    xdotool mousemove --window "$wid" $((300 + (moves % 30 < 15 ? moves % 15 : 15 - moves % 15) * 14)) 250
    moves=$((moves + 1))
    sleep 0.02
  done
  t1=$(cpu_ns "$1")
  wall=$(($(ms_now) - start))
  xdotool mouseup 1
  [ -n "${measure:-}" ] && awk -v d=$((t1 - t0)) -v ms="$wall" -v n="$moves" -v what="$4" \
    'BEGIN { printf "%s: %.4f CPU s per wall s (%.2f %% of one core), %.0f moves a second\n", what, d / 1e9 / (ms / 1000), 100 * d / 1e9 / (ms / 1000), n / (ms / 1000) }'
  return 0
}

# One session in the window: the idle title page, level 1 from its button to
# its first scene, that scene idle, the parcel of wall 3 taken and the
# pointer held down on it and moved to and fro, every wall visited. WRAPPER (empty, or a heaptrack command) runs
# the game.
session() {  # LOG WRAPPER...
  local log=$1
  shift
  KH_TURNS=1 LD_PRELOAD=$work/first_present.so "$@" "$keyhole" --data-dir "$work/data-$RANDOM" \
    --ads absent --network up 2>"$log" &
  runner=$!
  pid=
  for _ in $(seq 50); do
    pid=$(pgrep -P "$runner" keyhole || true)
    [ -z "$pid" ] && [ "$(cat "/proc/$runner/comm" 2>/dev/null)" = keyhole ] && pid=$runner
    [ -n "$pid" ] && break
    sleep 0.1
  done
  wid=$(xdotool search --sync --pid "$pid" | head -1)
  sleep 6
  [ -n "${measure:-}" ] && idle_cpu "$pid" 10 "idle title page"
  click play_btn "$work/title.khs"
  sleep 0.5
  click next_btns "$work/instructions.khs"
  sleep 0.5
  level_from=$(ms_now)
  click L1 "$work/select.khs"
  sleep 4
  click level.Play_level "$work/play.khs"
  sleep 3
  level_to=$(ms_now)
  [ -n "${measure:-}" ] && idle_cpu "$pid" 10 "idle scene 1 of level 1"
  click level.RightBtn "$work/wall1.khs"
  sleep 1
  click level.RightBtn "$work/wall2.khs"
  sleep 1
  click level.Clip3.obj18_0 "$work/wall3.khs"
  sleep 1.5
  # Down on the parcel's panel slot, then to and fro over the wall. The
  # parcel is looked at, not used: pressing it opens its closer look, and no
  # item follows the pointer (the real drag is the next session's).
  to_and_fro "$pid" level.PAN_MC.CONT_MC.md18 "$work/parcel.khs" \
    "pointer held down and moved over wall 3's closer look"
  sleep 1.5
  for wall in 3 4; do
    click level.RightBtn "$(scene_script "$wall" >"$work/w.khs" && echo "$work/w.khs")"
    sleep 1
  done
  kill -TERM "$pid"
  wait "$runner" || true
}

# Level 1 saved halfway (level1_resume.khs up to its restart: scissors and
# parcel in the panel, a close-up of wall 2 open), then in the window:
# continued, the close-up shut, and the scissors dragged to and fro over wall
# 2 (a real drag: the drag image follows the pointer, the slot shows empty),
# KH_DRAG_RUNS times (default 3), each let go where nothing takes it.
drag_session() {
  local data=$work/data-drag resume=tests/scripts/level1_resume.khs
  sed '/^restart$/,$d' "$resume" >"$work/saved.khs"
  "$keyhole" --headless --script "$work/saved.khs" --data-dir "$data" >/dev/null 2>&1
  # What the probe plays to find each place: the whole resume script to the
  # line before the press.
  local load_at down_at
  load_at=$(grep -n '^press level.LOADBTN$' "$resume" | head -1 | cut -d: -f1)
  down_at=$(awk -v from="$load_at" 'NR > from && $0 == "press level.DownBtn" { print NR; exit }' "$resume")
  head -n $((load_at - 1)) "$resume" >"$work/continue.khs"
  head -n $((down_at - 1)) "$resume" >"$work/continued.khs"
  head -n "$down_at" "$resume" >"$work/shut.khs"
  KH_TURNS=1 LD_PRELOAD=$work/first_present.so "$keyhole" --data-dir "$data" \
    --ads absent --network up 2>"$work/drag.log" &
  pid=$!
  wid=$(xdotool search --sync --pid "$pid" | head -1)
  sleep 6
  click play_btn "$work/title.khs"
  sleep 0.5
  click next_btns "$work/instructions.khs"
  sleep 0.5
  click L1 "$work/select.khs"
  sleep 4
  click level.LOADBTN "$work/continue.khs"
  sleep 3
  click level.DownBtn "$work/continued.khs"
  sleep 1.5
  for _ in $(seq "${KH_DRAG_RUNS:-3}"); do
    measure=1 to_and_fro "$pid" level.PAN_MC.CONT_MC.md11 "$work/shut.khs" \
      "drag of the scissors over wall 2"
    sleep 1.5
  done
  kill -TERM "$pid"
  wait "$pid" || true
}

if [ "$only" != drag ]; then
echo "\$ /usr/bin/time -v keyhole (window): title page, level 1's first scene, the pointer held down and moved, every wall"
measure=1 session "$work/session.log" /usr/bin/time -v -o "$work/time-window.txt"
grep 'Maximum resident' "$work/time-window.txt" | sed 's/^/window: /'
awk -v from="$level_from" -v to="$level_to" '$1 == "turn" && $5 >= from && $5 <= to { if ($2 > m) m = $2 }
  END { w = "longest main-loop turn from level 1'"'"'s button to its first scene"
        if (m > 0) printf "%s: %.1f ms\n", w, m; else printf "%s: under 5 ms (none longer logged)\n", w }' \
  "$work/session.log"
# The shim logs only turns over 5 ms; the whole session's count shows it ran.
awk '$1 == "turn" { n++; if ($2 > m) m = $2 }
  END { printf "turns over 5 ms in the whole window session: %d (longest %.1f ms)\n", n, m }' "$work/session.log"

echo
echo "\$ heaptrack keyhole (window), the same session"
measure= session "$work/heaptrack.log" heaptrack -o "$work/heaptrack"
heaptrack_print "$work"/heaptrack*.zst 2>/dev/null | sed -n '/^peak heap memory consumption/p;/^PEAK MEMORY CONSUMERS/,/^$/p' | head -40 || true
heaptrack_print "$work"/heaptrack*.zst 2>/dev/null | grep -E '^(total runtime|calls to allocation|peak heap memory|peak RSS)' || true

fi

echo
echo "\$ keyhole (window): level 1 continued from a save, an item dragged to and fro"
drag_session
uptime | sed 's/^ */machine: /'

[ "$only" = drag ] && exit 0
echo
echo "== in the browser (headless Chromium)"
if [ -f "$web_dist/index.html" ]; then
  if [ ! -d tests/web/node_modules/playwright-core ]; then
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix tests/web --silent
  fi
  echo "\$ node tests/web/perf.mjs $web_dist"
  node tests/web/perf.mjs "$web_dist"
else
  echo "no browser build in $web_dist (make one with tools/web.sh $web_dist)"
fi
