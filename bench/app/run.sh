#!/usr/bin/env bash
# The application benchmark (app_bench.mjs): the real application against a bare WebKitGTK window
# under Xvfb. About 10 minutes with the defaults; `--minutes 60` makes the memory run an hour long.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${PEMOLA_BUILD_DIR:-$here/build}
cmake --build "$build" -j4 --target pemola-chart pemola-control-window pemola-fake-tws-burst pemola-fake-tws-trades >/dev/null
PEMOLA_BUILD_DIR="$build" exec node "$here/bench/app/app_bench.mjs" "$@"
