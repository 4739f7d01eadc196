#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds everything and runs every test: the checks
# of the repository itself (locked npm packages run on Debian 12's Node.js, includes follow the
# layer order, C++ files follow .clang-format), the C++ tests (ctest), the test programs of runtime,
# tws, broker and history under AddressSanitizer + UndefinedBehaviorSanitizer and under
# ThreadSanitizer (scripts/sanitize.sh), the desktop install (its entry and metainfo validated), the
# fuzzer for a bounded time, the page's unit tests (node), its end-to-end tests in headless
# Chromium, and the smoke tests of the real application under Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${PEMOLA_BUILD_DIR:-$here/build}
jobs=$(nproc)
line_tables="-O2 -g1 -DNDEBUG"

"$here/scripts/install-deps.sh"

# Line tables only (-g1): a crash or a sanitizer report still names functions, files and lines, and
# the build takes about a third less time than with full debugging information.
# A new build folder is made for Ninja, which keeps every processor busy across the chain of
# libraries; a folder made earlier keeps its own generator.
generator=(-G Ninja)
[ -f "$build/CMakeCache.txt" ] && generator=()
cmake "${generator[@]}" -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$line_tables"
cmake --build "$build" -j"$jobs"

status=0
run() {
  echo "==> $*"
  if ! "$@"; then
    echo "FAILED: $*" >&2
    status=1
  fi
}

run node "$here/scripts/check-engines.mjs"
run node "$here/scripts/check-layers.mjs"
run "$here/scripts/check-format.sh"
run node --test "$here/tests/scripts/"
run ctest --test-dir "$build" --output-on-failure -j"$jobs"
# -O0: the sanitized builds take less processor time than at -O1, and their tests, which wait more
# than they compute, run about as long.
PEMOLA_SANITIZE_DIR="$build-sanitize" PEMOLA_DEBUG_FLAGS="-O0 -g1 -DNDEBUG" run "$here/scripts/sanitize.sh"
PEMOLA_BUILD_DIR="$build" run "$here/scripts/check-install.sh"
[ -x "$here/scripts/fuzz.sh" ] && run "$here/scripts/fuzz.sh" 60

cd "$here/ui"
# The unit test files compute and never wait: as many at once as there are processors (node's own
# default leaves one of them idle, which on two is half the machine).
run node --test --test-concurrency="$jobs" tests/unit/
# The smoke tests spend most of their time waiting on the application and the end-to-end tests most
# of theirs on one browser page at a time, so the two run side by side. The smoke tests' report is
# kept in the build folder and printed whole once they are done.
smoke_log=$build/smoke.log
(cd "$here" && PEMOLA_BINARY="$build/pemola-chart" exec "$here/scripts/smoke.sh") >"$smoke_log" 2>&1 &
smoke_pid=$!
run npm run --silent test:e2e
cd "$here"
echo "==> $here/scripts/smoke.sh"
smoke_status=0
wait "$smoke_pid" || smoke_status=$?
cat "$smoke_log"
if ((smoke_status)); then
  echo "FAILED: $here/scripts/smoke.sh" >&2
  status=1
fi

exit $status
