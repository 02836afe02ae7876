#!/usr/bin/env bash
# Builds the directory lister's fuzz target with clang (ASan + UBSan) and runs
# it for a bounded time on the seeds kept in corpus/.
#   src/x/fuzz/run_fuzz.sh [seconds]     (default 60)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../../scripts/fuzzlib.sh"
seconds="${1:-60}"

fuzz_build dirlist DIRLIST_FUZZ dirlist_fuzz
fuzz_corpus "$work/fuzz-corpus" "$here"/corpus/*
fuzz_run src/x/fuzz/dirlist_fuzz "$seconds" 65536 1 "$work/fuzz-corpus"
