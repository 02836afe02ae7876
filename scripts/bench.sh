#!/usr/bin/env bash
# Builds a Release tree in build-release/ and runs every benchmark of bench/:
# each bench_* program the build makes there, and each bench/*.sh script
# (whole-process figures; it gets the build folder as its first argument and
# in KURVO_BUILD). A benchmark reports its result against its outside anchor
# on lines that begin with "ratio"; those lines are gathered at the end.
#   scripts/bench.sh            every benchmark
#   scripts/bench.sh WORD...    only those whose name contains one of the words
# Installs missing Debian packages first, like scripts/test.sh; KURVO_JOBS
# sets the number of build jobs (default: every core).
set -uo pipefail
cd "$(dirname "$0")/.."

builddir=build-release
bash scripts/install-deps.sh || exit 1
jobs=${KURVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B "$builddir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKURVO_SANITIZE=OFF \
  -DKURVO_BENCH=ON >/dev/null || exit 1
cmake --build "$builddir" -j "$jobs" || exit 1

wanted() {
  [ $# -eq 1 ] && return 0
  local name=$1 word
  shift
  for word in "$@"; do
    case "$name" in *"$word"*) return 0 ;; esac
  done
  return 1
}

benches=()
while IFS= read -r f; do benches+=("$f"); done < <(
  find "$builddir/bench" -maxdepth 1 -type f -name 'bench_*' -perm -u+x | sort
  find bench -maxdepth 1 -type f -name '*.sh' | sort)

summary=$(mktemp)
log=$(mktemp)
trap 'rm -f "$summary" "$log"' EXIT
failed=0
for b in "${benches[@]}"; do
  name=$(basename "$b")
  wanted "$name" "$@" || continue
  echo "== $name"
  case "$b" in
    *.sh) cmd=(env KURVO_BUILD="$builddir" bash "$b" "$builddir") ;;
    *) cmd=("$b") ;;
  esac
  "${cmd[@]}" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  grep '^ratio' "$log" | sed "s|^|$name: |" >>"$summary"
  if [ "$status" -ne 0 ]; then
    echo "== $name failed ($status)"
    echo "$name: FAILED ($status)" >>"$summary"
    failed=1
  fi
done

echo
echo "== ratios"
cat "$summary"
exit $failed
