#!/usr/bin/env bash
# Builds the corpus writer in BUILD_DIR (a configured build with the fuzz targets on)
# and fills OUT_DIR with the seed corpus. Nothing binary is kept in the repository.
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR OUT_DIR" >&2
    exit 2
fi
build=$1
out=$2
cmake --build "$build" --target wavpeek_make_corpus -- -j2
mkdir -p "$out"
# The corpus writer is instrumented like everything else in a fuzz build; its
# leaks and errors are ours too.
"$build/fuzz/wavpeek_make_corpus" "$out"
