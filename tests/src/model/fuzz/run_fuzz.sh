#!/usr/bin/env bash
# Builds the fuzz targets of the font reader and the outline-file reader with
# clang (ASan + UBSan) and runs each for a bounded time on the seeds kept in
# seeds/ (font files *.font, outline files *.outline).
#   tests/src/model/fuzz/run_fuzz.sh [seconds]     (default 60, per target)
# Exits non-zero when a fuzzer finds a crash, a leak or a timeout; the
# failing input is left in the build folder (crash-*, leak-*, timeout-*).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../../.." && pwd)"
seconds="${1:-60}"
build="$root/build-outline-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DOUTLINE_FUZZ=ON -DKURVO_SANITIZE=ON \
  -DKURVO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fontreader_fuzz outlinefile_fuzz

cd "$build"
status=0
for pair in fontreader:font outlinefile:outline; do
  target="${pair%%:*}"
  corpus="$build/corpus-$target"
  mkdir -p "$corpus"
  cp "$here"/seeds/*."${pair##*:}" "$corpus"/
  ./tests/src/model/fuzz/"${target}_fuzz" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2048 -max_len=65536 -close_fd_mask=3 -print_final_stats=1 "$corpus" || status=1
done
exit $status
