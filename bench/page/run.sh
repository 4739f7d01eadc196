#!/usr/bin/env bash
# Page benchmark in headless Chromium: chart frame times and tick throughput. Needs the page's npm
# packages (npm install in ui/) and Debian's chromium. Arguments go to run.mjs (--frames N, --json).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec node "$here/run.mjs" "$@"
