#!/usr/bin/env bash
# Builds the fuzz targets of the font reader and the outline-file reader with
# clang (ASan + UBSan) and runs each for a bounded time on the seeds kept in
# seeds/ (font files *.font, outline files *.outline).
#   tests/src/model/fuzz/run_fuzz.sh [seconds]     (default 60, per target)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../../../scripts/fuzzlib.sh"
seconds="${1:-60}"

fuzz_build outline OUTLINE_FUZZ fontreader_fuzz outlinefile_fuzz
status=0
for pair in fontreader:font outlinefile:outline; do
  target="${pair%%:*}"
  fuzz_corpus "$work/corpus-$target" "$here"/seeds/*."${pair##*:}"
  fuzz_run tests/src/model/fuzz/"${target}_fuzz" "$seconds" 65536 3 "$work/corpus-$target" || status=1
done
exit $status
