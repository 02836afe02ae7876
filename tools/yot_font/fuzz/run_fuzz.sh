#!/usr/bin/env bash
# Builds the EPS fuzz target of yot_font with clang (ASan + UBSan) and runs it
# for a bounded time on the drawings kept in seeds/ and examples/outline/.
#   tools/yot_font/fuzz/run_fuzz.sh [seconds]     (default 60)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../../scripts/fuzzlib.sh"
seconds="${1:-60}"

fuzz_build yot_font YOT_FONT_FUZZ eps_fuzz
fuzz_corpus "$work/fuzz-corpus" "$here"/seeds/*.eps "$fuzz_root"/examples/outline/*.eps
fuzz_run tools/yot_font/fuzz/eps_fuzz "$seconds" 65536 3 "$work/fuzz-corpus"
