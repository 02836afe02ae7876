#!/usr/bin/env bash
# Builds the DXF fuzz target with clang (ASan + UBSan) and runs it for a
# bounded time on the test drawings and the seeds kept in seeds/.
#   tools/brannik/fuzz/run_fuzz.sh [seconds]     (default 60)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../../scripts/fuzzlib.sh"
seconds="${1:-60}"

fuzz_build brannik BRANNIK_FUZZ brannik_fuzz
corpus="$work/fuzz-corpus"
mkdir -p "$corpus"
for f in "$fuzz_root"/tests/tools/brannik/fixtures/*.dxf "$here"/seeds/*.dxf; do
  # The first byte of an input chooses the output mode (plain, with normals).
  { printf '\003'; cat "$f"; } > "$corpus/$(basename "$f")"
done
fuzz_run tools/brannik/fuzz/brannik_fuzz "$seconds" 65536 2 "$corpus"
