#!/usr/bin/env bash
# Runs the browser build's end-to-end tests in headless Chromium:
#   tests/web/run.sh [DIST]
# DIST is a folder made by tools/web.sh (default build/web/dist). The npm
# dependencies are installed into tests/web/node_modules when missing; no
# browser is downloaded: the chromium on PATH (or $KH_CHROMIUM) is used.
# Screenshots go to $KH_WEB_SHOTS (default build/web/shots).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dist=${1:-$here/../../build/web/dist}
if [ ! -f "$dist/index.html" ]; then
  echo "run.sh: no index.html in $dist (build it with tools/web.sh)" >&2
  exit 2
fi
if [ ! -d "$here/node_modules/playwright-core" ]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix "$here" --silent
fi
export KH_WEB_DIST
KH_WEB_DIST=$(cd "$dist" && pwd)
node --test "$here/e2e.mjs"
