#!/usr/bin/env bash
# Installs what is missing, builds a Release build in build/, and opens the window.
set -euo pipefail
cd "$(dirname "$0")"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "wavpeek: no display (DISPLAY and WAYLAND_DISPLAY are empty); try: xvfb-run ./run.sh" >&2
    exit 1
fi
source scripts/packages.sh
wavpeek_install_packages "${WAVPEEK_PACKAGES[@]}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target wavpeek
exec ./build/wavpeek
