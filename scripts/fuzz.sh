#!/usr/bin/env bash
# Runs every libFuzzer target of the tree for a bounded time each.
#   scripts/fuzz.sh [seconds]      (default 60 per target)
# Each reader of outside data has a folder fuzz/ with run_fuzz.sh, which
# builds its target with clang and runs it on its seed corpus for the given
# seconds; this runs them all and fails when any of them fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
status=0
while IFS= read -r runner; do
  echo "== fuzzing: $runner ($seconds s)"
  if ! bash "$runner" "$seconds"; then
    echo "fuzz: $runner failed" >&2
    status=1
  fi
done < <(find tools tests geometry src -path '*/fuzz/run_fuzz.sh' 2>/dev/null | sort)
exit $status
