#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. No display needed.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
wavpeek_install_packages "${WAVPEEK_PACKAGES[@]}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure
