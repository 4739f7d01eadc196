#!/usr/bin/env bash
# Builds the test programs of runtime, tws, broker and history (and the fake TWS programs they
# start) with AddressSanitizer + UndefinedBehaviorSanitizer, and again with ThreadSanitizer, each
# in a build folder of its own, and runs them. Any report fails the run.
#   scripts/sanitize.sh [address|thread]...   (both by default)
# PEMOLA_SANITIZE_DIR is the parent of the two build folders; PEMOLA_SANITIZE_LAYERS picks a subset
# of the layers (all four by default); PEMOLA_DEBUG_FLAGS replaces the build type's own -O2 -g.
# The builds use Ninja, which keeps every processor busy across the layers' chain of libraries; a
# folder made earlier with another generator is made afresh.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
parent=${PEMOLA_SANITIZE_DIR:-$here/build-sanitize}
jobs=${PEMOLA_JOBS:-$(nproc)}
kinds=("$@")
((${#kinds[@]})) || kinds=(address thread)

read -r -a layers <<<"${PEMOLA_SANITIZE_LAYERS:-runtime tws broker history}"
declare -A layer_targets=(
  [runtime]="runtime_tests"
  [tws]="tws_wire_test tws_client_test"
  [broker]="broker_live_tests broker_connection_tests broker_price_feed_tests pemola-fake-tws pemola-fake-tws-trades"
  [history]="history_tests history_command_tests"
)
targets=()
for layer in "${layers[@]}"; do
  read -r -a more <<<"${layer_targets[$layer]}"
  targets+=("${more[@]}")
done

status=0
for kind in "${kinds[@]}"; do
  case $kind in
    address) flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined" ;;
    thread) flags="-fsanitize=thread" ;;
    *) echo "unknown sanitizer: $kind" >&2; exit 1 ;;
  esac
  build=$parent/$kind
  if [ -f "$build/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$build/CMakeCache.txt"; then
    rm -rf "$build"
  fi
  cmake -G Ninja -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEMOLA_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="${PEMOLA_DEBUG_FLAGS:--O2 -g -DNDEBUG}" \
    -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
  cmake --build "$build" -j"$jobs" --target "${targets[@]}"
  # One ctest run over every chosen layer, through a test file that names their folders: run layer
  # by layer, each layer's slowest test kept all processors but one idle before the next began.
  suite=$build/sanitized-tests
  mkdir -p "$suite"
  for layer in "${layers[@]}"; do printf 'subdirs("%s")\n' "$build/tests/$layer"; done >"$suite/CTestTestfile.cmake"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir "$suite" --output-on-failure -j"$jobs" || status=1
done
exit $status
