#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. No display needed.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
wavpeek_install_packages "${WAVPEEK_PACKAGES[@]}" "${WAVPEEK_TEST_PACKAGES[@]}" "${WAVPEEK_INTEROP_PACKAGES[@]}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DWAVPEEK_BUILD_TESTS=ON
cmake --build build
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure
scripts/check-format.sh

# The sanitizer build and the fuzz run; WAVPEEK_QUICK=1 skips them locally, CI never does.
if [ -n "${WAVPEEK_QUICK:-}" ]; then
    echo "wavpeek: WAVPEEK_QUICK is set: sanitizer and fuzz stages skipped"
    exit 0
fi

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp
# Every persistence point ran in the plain build; here a sample of them.
export WAVPEEK_CRASH_EVERY=7
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWAVPEEK_SANITIZE=ON
cmake --build build-asan
QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure

# The fuzz targets: the seed corpus replayed, then a minute of fuzzing each.
fuzz/run.sh build-fuzz 60
