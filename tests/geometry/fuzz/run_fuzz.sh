#!/usr/bin/env bash
# Builds the record image fuzz target with clang (ASan + UBSan) and runs it
# for a bounded time on the seed corpus kept beside it.
#   tests/geometry/fuzz/run_fuzz.sh [seconds]     (default 60)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../../scripts/fuzzlib.sh"
seconds="${1:-60}"

fuzz_build nurbsimage GEOMETRY_FUZZ nurbsimage_fuzz
fuzz_corpus "$work/fuzz-corpus" "$here"/corpus/*
fuzz_run tests/geometry/fuzz/nurbsimage_fuzz "$seconds" 8192 0 "$work/fuzz-corpus"
