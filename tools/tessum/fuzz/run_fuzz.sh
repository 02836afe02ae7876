#!/usr/bin/env bash
# Builds the mesh reader fuzz target with clang (ASan + UBSan) and runs it for
# a bounded time on the seeds kept in corpus/.
#   tools/tessum/fuzz/run_fuzz.sh [seconds]     (default 60)
# The reader's messages (standard error) are silenced with -close_fd_mask.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../../scripts/fuzzlib.sh"
seconds="${1:-60}"

fuzz_build tessum TESSUM_FUZZ tessum_fuzz
fuzz_corpus "$work/fuzz-corpus" "$here"/corpus/*
fuzz_run tools/tessum/fuzz/tessum_fuzz "$seconds" 16384 2 "$work/fuzz-corpus"
