#!/usr/bin/env bash
# Builds the stroke point file fuzz target with clang (ASan + UBSan) and runs
# it for a bounded time on the seeds kept in corpus/.
#   src/entities/fuzz/run_fuzz.sh [seconds]     (default 60)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../../scripts/fuzzlib.sh"
seconds="${1:-60}"

fuzz_build strokefile STROKEFILE_FUZZ strokefile_fuzz
fuzz_corpus "$work/fuzz-corpus" "$here"/corpus/*
fuzz_run src/entities/fuzz/strokefile_fuzz "$seconds" 200000 1 "$work/fuzz-corpus"
