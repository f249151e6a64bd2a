#!/usr/bin/env bash
# Installs what building and running the window needs, builds a Release build of the
# window in build/, and opens it. Afterwards ./build/wavpeek starts it again.
set -euo pipefail
cd "$(dirname "$0")"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "wavpeek: no display (DISPLAY and WAYLAND_DISPLAY are empty); see README.md for xvfb-run" >&2
    exit 1
fi
source scripts/packages.sh
wavpeek_install_packages "${WAVPEEK_PACKAGES[@]}"

# The tests' libraries are test.sh's business; test.sh turns the tests back on.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DWAVPEEK_BUILD_TESTS=OFF
cmake --build build --target wavpeek
exec ./build/wavpeek
