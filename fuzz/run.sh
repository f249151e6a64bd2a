#!/usr/bin/env bash
# Builds the fuzz targets in BUILD_DIR (clang, sanitizers), writes the seed corpus,
# replays it through each whole, then fuzzes each for SECONDS. Any crash, leak,
# timeout, memory blow-up or sanitizer report ends it with a non-zero status.
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR SECONDS" >&2
    exit 2
fi
cd "$(dirname "$0")/.."
build=$1
seconds=$2

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DWAVPEEK_BUILD_FUZZ=ON -DWAVPEEK_BUILD_GUI=OFF -DWAVPEEK_BUILD_TESTS=OFF
targets=(fuzz_reader)
# The check command's engine has a target once its library is in the tree.
[ -f check/CMakeLists.txt ] && targets+=(fuzz_check)
cmake --build "$build" --target "${targets[@]}" wavpeek_make_corpus -- -j2

# The seed corpus, written afresh from the test fixtures; nothing binary is kept in
# the repository. The corpus writer is instrumented like everything else in a fuzz
# build: its leaks and errors are ours too.
seeds=$build/corpus
rm -rf "$seeds"
mkdir -p "$seeds"
"$build/fuzz/wavpeek_make_corpus" "$seeds"

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
    echo "wavpeek: $target: replaying $(ls "$seeds" | wc -l) seeds"
    # Given as files, each seed runs whole, however long it is.
    "$build/fuzz/$target" -rss_limit_mb=2048 -timeout=30 "$seeds"/* >"$build/$target-replay.log" 2>&1 || {
        tail -n 60 "$build/$target-replay.log"
        exit 1
    }
    work=$build/$target-corpus
    artifacts=$build/$target-artifacts
    mkdir -p "$work" "$artifacts"
    echo "wavpeek: $target: fuzzing for $seconds seconds"
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -dict=fuzz/wav.dict -artifact_prefix="$artifacts/" -print_final_stats=1 \
        "$work" "$seeds" >"$build/$target-fuzz.log" 2>&1; then
        tail -n 80 "$build/$target-fuzz.log"
        echo "wavpeek: $target found a fault; the input is in $artifacts" >&2
        exit 1
    fi
    grep -E "^stat::number_of_executed_units|^Done" "$build/$target-fuzz.log" || true
done
