#!/usr/bin/env bash
# Builds the model-file fuzz target with clang (ASan + UBSan) and runs it for
# a bounded time on the seed pairs kept in corpus/.
#   src/model/fuzz/run_fuzz.sh [seconds]     (default 60)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../../scripts/fuzzlib.sh"
seconds="${1:-60}"

fuzz_build modelfile MODELFILE_FUZZ modelfile_fuzz
fuzz_corpus "$work/fuzz-corpus" "$here"/corpus/*.pair
fuzz_run src/model/fuzz/modelfile_fuzz "$seconds" 65536 1 "$work/fuzz-corpus"
