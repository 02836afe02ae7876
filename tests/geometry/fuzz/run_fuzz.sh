#!/usr/bin/env bash
# Builds the record image fuzz target with clang and runs it for a bounded
# time on the seed corpus kept beside it.
#   tests/geometry/fuzz/run_fuzz.sh [seconds]     (default 60)
# Exits non-zero when the fuzzer finds a crash, a leak or a timeout; the
# failing input is left in the build folder (crash-*, leak-*, timeout-*).
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
seconds="${1:-60}"
build="$root/build-nurbsimage-fuzz"

# The kernel is instrumented as a whole in this build folder.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DGEOMETRY_FUZZ=ON -DKURVO_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build "$build" --target nurbsimage_fuzz

# Seeds are copied so that what the fuzzer adds stays in the build folder.
corpus="$build/fuzz-corpus"
mkdir -p "$corpus"
cp "$root"/tests/geometry/fuzz/corpus/* "$corpus"/

cd "$build"
exec ./tests/geometry/fuzz/nurbsimage_fuzz -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -max_len=8192 -print_final_stats=1 "$corpus"
