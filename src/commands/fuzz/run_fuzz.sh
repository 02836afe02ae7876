#!/usr/bin/env bash
# Builds the frame-line fuzz target with clang (ASan + UBSan) and runs it for
# a bounded time on the seeds kept in corpus/.
#   src/commands/fuzz/run_fuzz.sh [seconds]     (default 60)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../../scripts/fuzzlib.sh"
seconds="${1:-60}"

fuzz_build frameline FRAMELINE_FUZZ frameline_fuzz
fuzz_corpus "$work/fuzz-corpus" "$here"/corpus/*
fuzz_run src/commands/fuzz/frameline_fuzz "$seconds" 4096 1 "$work/fuzz-corpus"
