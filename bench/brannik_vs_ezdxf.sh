#!/usr/bin/env bash
# Whole-process benchmark of brannik against ezdxf (see brannik_vs_ezdxf.py);
# scripts/bench.sh passes the Release build folder as the first argument.
set -euo pipefail
build=${1:-${KURVO_BUILD:-build-release}}
exec /usr/bin/python3 "$(dirname "$0")/brannik_vs_ezdxf.py" "$build/tools/brannik/brannik" "${@:2}"
