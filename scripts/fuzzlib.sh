# Shared steps of the fuzz runners (*/fuzz/run_fuzz.sh), sourced by them.
#
#   fuzz_build NAME OPTION TARGET... [-- CMAKE_ARG...]
#     configures the clang build folder build-fuzz of the tree with the
#     sanitizers, the fuzzer's coverage instrumentation for the whole tree,
#     the CMake option OPTION=ON and any further CMake arguments given after
#     --, builds the targets, and leaves the folder in $build and a folder
#     of the runner's own for its corpora in $work. All runners share the
#     build folder, so the libraries they have in common are built once.
#   fuzz_corpus DIR FILE...
#     copies the seed files into a fresh corpus folder DIR.
#   fuzz_run BINARY SECONDS MAX_LEN FD_MASK CORPUS
#     runs a built target (path below $build) for the given seconds.
# A runner exits non-zero when its fuzzer finds a crash, a leak or a
# timeout; the failing input is left in the build folder.

fuzz_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

fuzz_build() {
  local name="$1" option="$2"
  shift 2
  local targets=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    targets+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  build="$fuzz_root/build-fuzz"
  work="$build/work-$name"
  mkdir -p "$work"
  CC=clang CXX=clang++ cmake -S "$fuzz_root" -B "$build" -G Ninja -D"$option"=ON -DKURVO_SANITIZE=ON \
    -DKURVO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
    "$@" >/dev/null
  cmake --build "$build" --target "${targets[@]}"
}

fuzz_corpus() {
  local corpus="$1"
  shift
  mkdir -p "$corpus"
  cp "$@" "$corpus"/
}

fuzz_run() {
  local binary="$1" seconds="$2" max_len="$3" fd_mask="$4" corpus="$5"
  (cd "$build" && "./$binary" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len="$max_len" -close_fd_mask="$fd_mask" -print_final_stats=1 "$corpus")
}
