#!/usr/bin/env bash
# Builds and runs every benchmark: the Google Benchmark executables under build/bench/, the page
# benchmark in headless Chromium when it exists, the real application against a bare web-view
# window (bench/app) and the node benchmarks of the page's engines (bench/page/*.mjs). Figures only;
# nothing here passes or fails on time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${PEMOLA_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target benchmarks
find "$build/bench" -maxdepth 3 -type f -perm -u+x -name '*bench*' | sort | while read -r exe; do
  echo "==> $(basename "$exe")"
  "$exe" "$@"
done
if [ -x "$here/bench/page/run.sh" ]; then
  echo "==> page"
  "$here/bench/page/run.sh"
fi
# The real application against a bare web-view window under Xvfb (about a quarter of an hour).
echo "==> app"
"$here/bench/app/run.sh"
# The page's pure engines, in node.
for script in "$here"/bench/page/*.mjs; do
  [ "$(basename "$script")" = run.mjs ] && continue
  echo "==> $(basename "$script" .mjs)"
  node "$script"
done
