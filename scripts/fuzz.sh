#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, AddressSanitizer, UBSan) in their own build folder and
# runs the TWS wire decoder's for SECONDS (default 60) and the updater's readers' for a third of
# that. Exits non-zero when a fuzzer finds a crash; the crashing input is left in the build folder.
#   scripts/fuzz.sh SECONDS
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${PEMOLA_FUZZ_BUILD_DIR:-$here/build-fuzz}
corpus="$here/fuzz/corpus-run"
update_corpus="$here/fuzz/corpus-run-update"

cmake -S "$here/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

# The committed seeds start every run; what a run finds stays in the corpus-run folders (ignored by
# git).
mkdir -p "$corpus" "$update_corpus"
cp -n "$here/fuzz/corpus/"* "$corpus/"
cp -n "$here/fuzz/update_corpus/"* "$update_corpus/"

# A crash report names functions and lines only with the LLVM symbolizer.
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)}
# Each fuzzer keeps one processor busy, so the two run side by side; the shorter one's report is
# printed after it, whole, rather than mixed into the other's.
update_log="$build/update_readers_fuzzer.log"
"$build/update_readers_fuzzer" -max_total_time=$((seconds / 3)) -max_len=8192 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/update-" "$update_corpus" \
  >"$update_log" 2>&1 &
update_pid=$!
status=0
"$build/tws_decoder_fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/" "$corpus" || status=$?
wait "$update_pid" || status=$?
cat "$update_log"
exit $status
