#!/usr/bin/env bash
# Builds the frame-line fuzz target with clang (ASan + UBSan) and runs it for
# a bounded time on the seeds kept in corpus/.
#   src/commands/fuzz/run_fuzz.sh [seconds]     (default 60)
# Exits non-zero when the fuzzer finds a crash, a leak or a timeout; the
# failing input is left in the build folder (crash-*, leak-*, timeout-*).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
seconds="${1:-60}"
build="$root/build-frameline-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DFRAMELINE_FUZZ=ON -DKURVO_SANITIZE=ON \
  -DKURVO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target frameline_fuzz

corpus="$build/fuzz-corpus"
mkdir -p "$corpus"
cp "$here"/corpus/* "$corpus"/

cd "$build"
exec ./src/commands/fuzz/frameline_fuzz -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -max_len=4096 -close_fd_mask=1 -print_final_stats=1 "$corpus"
