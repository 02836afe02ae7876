#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan (+ LeakSanitizer) in build-asan/
# Installs missing Debian packages first, so it works on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=OFF
builddir=build
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=ON
  builddir=build-asan
fi

bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$builddir" -G Ninja -DKURVO_SANITIZE=$sanitize
cmake --build "$builddir" -j "$jobs"

if [ "$sanitize" = ON ]; then
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
fi
# The X sessions (label "x") spend most of their time waiting for the
# server and the program, so they run several at a time even on a small
# machine. The sanitizer build leaves them out (they ran in the normal
# build) but for those that look for the sanitizers' reports ("x-sanitized":
# the random-input test and the tests of commands interrupted halfway).
xjobs=$(( jobs < 4 ? 4 : jobs ))
if [ "$sanitize" = ON ]; then
  ctest --test-dir "$builddir" --output-on-failure -j "$xjobs" --timeout 900 -LE '^x$'
else
  ctest --test-dir "$builddir" --output-on-failure -j "$xjobs" --timeout 900
fi
