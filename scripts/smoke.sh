#!/usr/bin/env bash
# Runs the smoke tests: the real application under Xvfb, driven through its test-driver socket.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export PEMOLA_BINARY=${PEMOLA_BINARY:-$here/build/pemola-chart}
exec node --test --test-concurrency=1 "$here"/tests/smoke/
