#!/usr/bin/env bash
# Installs the Debian packages this project needs to build, run and test.
# Idempotent: only packages that are missing are installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev googletest libbenchmark-dev
  clang libclang-rt-dev
  libmotif-dev uil libxt-dev libx11-dev libxext-dev libxpm-dev
  libfreetype-dev fonts-dejavu-core
  xvfb xdotool x11-apps x11-utils x11-xserver-utils imagemagick xfonts-75dpi xfonts-100dpi libxfixes3
  python3 python3-scipy python3-numpy python3-shapely python3-ezdxf
  time
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
