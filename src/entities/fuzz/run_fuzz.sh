#!/usr/bin/env bash
# Builds the stroke point file fuzz target with clang (ASan + UBSan) and runs
# it for a bounded time on the seed files kept in corpus/.
#   src/entities/fuzz/run_fuzz.sh [seconds]     (default 60)
# Exits non-zero when the fuzzer finds a crash, a leak or a timeout; the
# failing input is left in the build folder (crash-*, leak-*, timeout-*).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
seconds="${1:-60}"
build="$root/build-strokefile-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DSTROKEFILE_FUZZ=ON -DKURVO_SANITIZE=ON \
  -DKURVO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target strokefile_fuzz

corpus="$build/fuzz-corpus"
mkdir -p "$corpus"
cp "$here"/corpus/* "$corpus"/

cd "$build"
exec ./src/entities/fuzz/strokefile_fuzz -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -max_len=200000 -close_fd_mask=1 -print_final_stats=1 "$corpus"
