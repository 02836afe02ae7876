#!/usr/bin/env bash
# Builds the EPS fuzz target of yot_font with clang (ASan + UBSan) and runs
# it for a bounded time on the drawings kept in seeds/ and examples/outline/.
#   tools/yot_font/fuzz/run_fuzz.sh [seconds]     (default 60)
# Exits non-zero when the fuzzer finds a crash, a leak or a timeout; the
# failing input is left in the build folder (crash-*, leak-*, timeout-*).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
seconds="${1:-60}"
build="$root/build-yot_font-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DYOT_FONT_FUZZ=ON -DKURVO_SANITIZE=ON \
  -DKURVO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target eps_fuzz

corpus="$build/fuzz-corpus"
mkdir -p "$corpus"
cp "$here"/seeds/*.eps "$root"/examples/outline/*.eps "$corpus"/

cd "$build"
exec ./tools/yot_font/fuzz/eps_fuzz -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -max_len=65536 -close_fd_mask=3 -print_final_stats=1 "$corpus"
