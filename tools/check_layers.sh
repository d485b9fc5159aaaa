#!/usr/bin/env bash
# Checks that every #include of the tree keeps to the layers: app -> levels
# -> engine -> platform, and inside the platform each module includes only
# the modules below it. Prints FILE:LINE and the crossing for each include
# that breaks a rule, and exits 1 when there is one.
#
#   tools/check_layers.sh [ROOT]     (ROOT: the source tree, default this one)
#
# A file's module is its folder: platform/<module>/..., engine/, levels/,
# app/ (app/web/ is the page's entry), and tests/, bench/, tools/ (programs
# that run the game on the desktop). An include's module is its spelling:
# "kh/platform/<module>/x.h", "kh/engine/...", "kh/app/...", "levelN/...";
# <SDL...> and <emscripten...> count as the modules "SDL2" and "emscripten".
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

dirs=()
for d in platform engine levels app tests bench tools; do
  [ -d "$d" ] && dirs+=("$d")
done
[ ${#dirs[@]} -gt 0 ] || { echo "check_layers: no source folders under $root" >&2; exit 2; }

# Test fixtures (any tests/.../fixtures folder) are data; one breaks the rules
# on purpose.
mapfile -t files < <(find "${dirs[@]}" -path 'tests/*' -name fixtures -prune -o -type f \
  \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print | LC_ALL=C sort)
[ ${#files[@]} -gt 0 ] || { echo "check_layers: no source files under $root" >&2; exit 2; }
# What each module may include besides itself. The ad service interfaces may
# include two self-contained runtime headers (a listener list, UTF-8 checks:
# containers, not the display list) and nothing else of the runtime. The
# programs of tests/, bench/ and tools/ run on the desktop. The desktop's
# Linux-only parts that the services link (store files, the system network,
# platform/desktop/src/os/) need nothing of SDL2.
export KH_LAYER_RULES='
runtime
library             runtime
render              runtime library
services            runtime
services (ad interfaces)  services runtime(keyed_listeners.h) runtime(utf8.h)
services_simulated  runtime services
backend             runtime
script              runtime backend services
desktop             runtime library render services services_simulated backend script SDL2
desktop (os)        runtime services
web                 runtime library render services services_simulated backend script emscripten
engine              runtime library services
levels              runtime library services engine
app                 runtime library render services services_simulated backend script desktop web engine levels
app/web             runtime library render services services_simulated backend script desktop web engine levels app emscripten
tests               runtime library render services services_simulated backend script desktop web engine levels app SDL2
'

awk '
BEGIN {
  n = split(ENVIRON["KH_LAYER_RULES"], rows, "\n")
  for (i = 1; i <= n; i++) {
    if (rows[i] == "") continue
    # The module is the row up to a run of two spaces (it may hold one space).
    name = rows[i]
    list = ""
    if (match(rows[i], /  +/)) {
      name = substr(rows[i], 1, RSTART - 1)
      list = substr(rows[i], RSTART + RLENGTH)
    }
    may[name] = list
  }
  split("runtime library render services backend script desktop web", m, " ")
  for (i in m) isModule[m[i]] = 1
  plainRuntime["keyed_listeners.h"] = 1
  plainRuntime["utf8.h"] = 1
  bad = 0
}

function moduleOf(path,   p) {
  if (path == "platform/services/include/kh/platform/services/ad_services.h") return "services (ad interfaces)"
  if (path == "platform/services/include/kh/platform/services/simulated_ad_services.h" ||
      path ~ /^platform\/services\/src\/simulated\//) return "services_simulated"
  if (path ~ /^platform\/desktop\/src\/os\//) return "desktop (os)"
  if (path ~ /^platform\//) {
    split(path, p, "/")
    return (p[2] in isModule) && (p[3] == "include" || p[3] == "src") ? p[2] : ""
  }
  if (path ~ /^app\/web\//) return "app/web"
  if (path ~ /^(engine|levels|app)\//) return substr(path, 1, index(path, "/") - 1)
  return "tests"
}

# The module an include names, or "" for one of no layer (the standard
# library, a header beside the file).
function targetOf(inc, angled,   p, n) {
  if (inc ~ /^(SDL2\/)?SDL[_.a-zA-Z0-9]*$/) return "SDL2"
  if (inc ~ /^emscripten([\/.]|$)/) return "emscripten"
  if (angled) return ""
  if (inc == "kh/platform/services/simulated_ad_services.h") return "services_simulated"
  if (inc ~ /^kh\/platform\//) {
    n = split(inc, p, "/")
    if (n == 4 && (p[3] in isModule)) {
      if (p[3] == "runtime" && (p[4] in plainRuntime)) return "runtime(" p[4] ")"
      return p[3]
    }
    return "no module (an old flat path?)"
  }
  if (inc ~ /^kh\/engine\//) return "engine"
  if (inc ~ /^kh\/app\//) return "app"
  if (inc ~ /^level[0-9]+\// || inc ~ /^levels_[a-z_]+\.h$/) return "levels"
  return ""
}

function allowed(from, to,   i, n, a, base) {
  base = to
  sub(/\(.*/, "", base)
  if (base == from) return 1
  n = split(may[from], a, " ")
  for (i = 1; i <= n; i++) {
    if (a[i] == to) return 1
    # A self-contained runtime header counts as the runtime for the rest.
    if (a[i] == "runtime" && to ~ /^runtime\(/) return 1
  }
  return 0
}

FNR == 1 {
  ++files
  from = moduleOf(FILENAME)
  if (from == "") {
    printf "%s:1: a platform file outside the module folders (platform/<module>/include or src)\n", FILENAME
    ++bad
    from = "tests"
  }
}

/^[ \t]*#[ \t]*include[ \t]*[<"]/ {
  line = $0
  sub(/^[ \t]*#[ \t]*include[ \t]*/, "", line)
  angled = substr(line, 1, 1) == "<"
  close_ = angled ? ">" : "\""
  inc = substr(line, 2)
  inc = substr(inc, 1, index(inc, close_) - 1)
  ++includes
  to = targetOf(inc, angled)
  if (to == "") next
  if (to ~ /^no module/) {
    printf "%s:%d: \"%s\" names no platform module: spell it kh/platform/<module>/%s\n",
           FILENAME, FNR, inc, substr(inc, 13)
    ++bad
    next
  }
  if (!allowed(from, to)) {
    printf "%s:%d: %s includes %s (\"%s\"); %s may include %s\n", FILENAME, FNR, from, to, inc,
           from, may[from] == "" ? "nothing but itself" : (from ~ /\(/ ? "only: " : "only itself and: ") may[from]
    ++bad
  }
}

END {
  if (bad > 0) {
    printf "check_layers: %d include(s) cross a layer\n", bad
    exit 1
  }
  printf "check_layers: %d files, %d includes, no crossing\n", files, includes
}
' "${files[@]}"
