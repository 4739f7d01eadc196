#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds the application and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${PEMOLA_BUILD_DIR:-$here/build}
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target pemola-chart
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: starting under Xvfb" >&2
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$build/pemola-chart"
fi
exec "$build/pemola-chart"
