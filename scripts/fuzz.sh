#!/usr/bin/env bash
# Builds the TWS wire decoder's fuzzer with clang (libFuzzer, AddressSanitizer, UBSan) in its own
# build folder and runs it for SECONDS (default 60). Exits non-zero when the fuzzer finds a crash;
# the crashing input is left in the build folder.
#   scripts/fuzz.sh SECONDS
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")/.." && pwd)
build=${PEMOLA_FUZZ_BUILD_DIR:-$here/build-fuzz}
corpus="$here/fuzz/corpus-run"

cmake -S "$here/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

# The committed seeds start every run; what a run finds stays in corpus-run (ignored by git).
mkdir -p "$corpus"
cp -n "$here/fuzz/corpus/"* "$corpus/"

# A crash report names functions and lines only with the LLVM symbolizer.
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)}
"$build/tws_decoder_fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/" "$corpus"
