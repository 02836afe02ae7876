#!/usr/bin/env bash
# Builds the mesh reader fuzz target with clang and runs it for a bounded time.
#   tools/tessum/fuzz/run_fuzz.sh [seconds]     (default 60)
# Exits non-zero when the fuzzer finds a crash, a leak or a timeout; the
# failing input is left in the build folder (crash-*, leak-*, timeout-*).
# The reader's messages (standard error) are silenced with -close_fd_mask.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
seconds="${1:-60}"
build="$root/build-tessum-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTESSUM_FUZZ=ON -DKURVO_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tessum_fuzz

# The seeds kept in the tree, copied so the fuzzer's additions stay out of it.
corpus="$build/fuzz-corpus"
mkdir -p "$corpus"
cp "$root"/tools/tessum/fuzz/corpus/* "$corpus/"

cd "$build"
exec ./tools/tessum/fuzz/tessum_fuzz -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -max_len=16384 -close_fd_mask=2 -print_final_stats=1 "$corpus"
