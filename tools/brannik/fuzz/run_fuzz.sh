#!/usr/bin/env bash
# Builds the DXF fuzz target with clang and runs it for a bounded time.
#   tools/brannik/fuzz/run_fuzz.sh [seconds]     (default 60)
# Exits non-zero when the fuzzer finds a crash, a leak or a timeout; the
# failing input is left in the build folder (crash-*, leak-*, timeout-*).
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
seconds="${1:-60}"
build="$root/build-brannik-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DBRANNIK_FUZZ=ON -DKURVO_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target brannik_fuzz

corpus="$build/fuzz-corpus"
mkdir -p "$corpus"
for f in "$root"/tests/tools/brannik/fixtures/*.dxf "$root"/tools/brannik/fuzz/seeds/*.dxf; do
  # The first byte of an input chooses the output mode (plain, with normals).
  { printf '\003'; cat "$f"; } > "$corpus/$(basename "$f")"
done

cd "$build"
exec ./tools/brannik/fuzz/brannik_fuzz -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -max_len=65536 -close_fd_mask=2 -print_final_stats=1 "$corpus"
