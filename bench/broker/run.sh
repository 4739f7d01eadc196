#!/usr/bin/env bash
# The tick-path benchmarks: the forwarder on its own, then the real application's page under Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${PEMOLA_BUILD_DIR:-$here/build}
"$build/bench/broker/broker_tick_bench" "$@"
PEMOLA_BUILD_DIR="$build" node "$here/bench/broker/page_ticks.mjs"
