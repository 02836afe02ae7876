#!/usr/bin/env bash
# Builds kurvo and starts it on the sample project. Without arguments kurvo
# shows the sample model of examples/kurvo (a trimmed patch, a sweep and an
# animated patch: Animate > Play plays it), written into the current project
# first; "f name" names another project model, "f none" (any name without a
# model) leaves the views empty.
# With no DISPLAY it runs under its own Xvfb, takes a screenshot once the
# views are drawn, stops, and says where the picture is.
# KURVO_BUILD_DIR chooses the build directory (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
build="${KURVO_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja >/dev/null
# yot_font, the outline tool of Curve > Text outline and File > Import EPS
# drawing, lands beside kurvo in $build/src, where kurvo looks for it when
# it is not on PATH.
cmake --build "$build" -j "$jobs" --target kurvo kurvo_sample yot_font

prog="$(cd "$build" && pwd)/src/kurvo"

# kurvo makes its project tree at start: unless YOT_D_ROOT says where, the
# tree and the current-project file go under the build directory (models of
# "f name" are then read from $build/project-root/projects/demo_prj/prxenv);
# Curve > Font... lists $build/fonts (the machine's DejaVu faces) unless
# YOT_D_FONTS names another fonts directory.
. scripts/project-env.sh "$build"

# Without arguments: the sample model, written anew into the current
# project's model directory.
if [ "$#" -eq 0 ]; then
  "$(cd "$build" && pwd)/examples/kurvo/kurvo_sample"
  set -- f sample
fi

if [ -n "${DISPLAY:-}" ]; then
  exec "$prog" "$@"
fi

n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
# -noreset: the server would reset when xdpyinfo, its only client, leaves,
# and drop kurvo if it connected during the reset.
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo -display ":$n" >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY=":$n"
"$prog" "$@" &
app=$!
# Wait for the main window, then give the views time to draw.
timeout 20 xdotool search --sync --onlyvisible --name '^kurvo$' >/dev/null 2>&1 || true
sleep "${KURVO_SHOT_DELAY:-2}"
shot="$(cd "$build" && pwd)/kurvo-screenshot.png"
xwd -root -silent -display ":$n" | convert xwd:- "$shot"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
echo "kurvo ran under Xvfb :$n; screenshot: $shot"
