#!/usr/bin/env bash
# Builds the benchmarks, makes their inputs, runs our code and each baseline
# alternately and prints medians, ratios and targets. Exits 1 when a target is missed.
#
#   WAVPEEK_BENCH_ROUNDS  rounds of the load comparison (default 7); the start-up runs
#                         five times as many
#   WAVPEEK_BENCH_BUILD   build directory (default build-bench in the source tree)
#   WAVPEEK_BENCH_SETTLE  seconds to idle before each load run instead of the untimed
#                         warm-up load (default 0: warm-up); see README.md
set -euo pipefail

Rounds=${WAVPEEK_BENCH_ROUNDS:-7}
StartRounds=$((Rounds * 5))
WindowRounds=3
Settle=${WAVPEEK_BENCH_SETTLE:-0}
Here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
Source=$(dirname "$Here")
Build=${WAVPEEK_BENCH_BUILD:-$Source/build-bench}
Bin=$Build/bench

fail() { echo "run.sh: $*" >&2; exit 2; }
source "$Here/common.sh"

# --- what the build and the baselines need, and the build --------------------------
source "$Source/scripts/packages.sh"
wavpeek_install_packages "${WAVPEEK_PACKAGES[@]}" "${WAVPEEK_BENCH_PACKAGES[@]}"

cmake -S "$Source" -B "$Build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWAVPEEK_BUILD_BENCH=ON \
      -DWAVPEEK_BUILD_TESTS=OFF >/dev/null
Targets=(wavpeek-bench-load wavpeek-bench-spawn wavpeek-bench-make-input wavpeek-cli)
HaveGui=0
if grep -q '^WAVPEEK_BUILD_GUI:BOOL=ON' "$Build/CMakeCache.txt"; then
    HaveGui=1
    Targets+=(wavpeek-bench-start-bare wavpeek-bench-start-shell wavpeek-bench-window)
fi
cmake --build "$Build" -j2 --target "${Targets[@]}" >/dev/null

# --- inputs --------------------------------------------------------------------
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT

DataSize=$((1 << 30))
Big=$Work/big.wav
"$Bin/wavpeek-bench-make-input" wav "$Big" $DataSize
# A tiny file whose data chunk claims 2,000,000,000 bytes, 56 of them present.
Tiny=$Work/tiny.wav
"$Bin/wavpeek-bench-make-input" wav "$Tiny" 2000000000 56
# For the window: a recording set aside and never filled (64 MiB of zeros after the
# head, 16.8 million report lines), and 4 million empty chunks.
Zeros=$Work/zeros.wav
"$Bin/wavpeek-bench-make-input" zeros "$Zeros" $((64 << 20))
Chunks=$Work/chunks.wav
"$Bin/wavpeek-bench-make-input" chunks "$Chunks" 4000000
# Every load below finds the big file in the page cache.
cat "$Big" >/dev/null

export XDG_RUNTIME_DIR=$Work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# run_load METHOD FILE: one load in a fresh process, its line appended to $Work/load.METHOD.
# Each timed load starts from the same state of memory: right after an untimed load
# that freed a warm gigabyte (or, with WAVPEEK_BENCH_SETTLE, after idling); see README.md.
run_load() {
    if [ "$Settle" = 0 ]; then
        "$Bin/wavpeek-bench-load" huge "$Big" >/dev/null
    else
        sleep "$Settle"
    fi
    "$Bin/wavpeek-bench-load" "$1" "$2" >>"$Work/load.$1"
}

# median FILE COLUMN
median() {
    awk -v c="$2" '{ print $c }' "$1" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# --- load ----------------------------------------------------------------------
Methods=(ours malloc huge copy)
for ((Round = 0; Round < Rounds; ++Round)); do
    for I in 0 1 2 3; do
        run_load "${Methods[(I + Round) % 4]}" "$Big"
    done
done
for ((Round = 0; Round < Rounds; ++Round)); do
    "$Bin/wavpeek-bench-load" ours "$Tiny" >>"$Work/load.tiny"
done
for Method in "${Methods[@]}"; do
    awk -v n=$DataSize '$4 != 0 || $5 != n { exit 1 }' "$Work/load.$Method" ||
        fail "a 1 GiB load did not succeed: $(cat "$Work/load.$Method")"
done
awk '$4 != 1 { exit 1 }' "$Work/load.tiny" || fail "the tiny file did not end with Status 1"

# --- start-up and the window's long reports ------------------------------------------
if ((HaveGui)); then
    # Shown for real: an X server, as on a desktop (24-bit, not xvfb-run's 8-bit default).
    Server=(xvfb-run -a -s "-screen 0 1280x1024x24")
    QT_QPA_PLATFORM=xcb "${Server[@]}" "$Here/startup.sh" x11 $StartRounds "$Bin" "$Work" 2>/dev/null
    # Qt's display-less platform, for reference: no server to talk to, nothing really shown.
    QT_QPA_PLATFORM=offscreen "$Here/startup.sh" offscreen $StartRounds "$Bin" "$Work" 2>/dev/null
    # Read wav of the long reports in the window, alternating with the reader alone
    # (reporting into a sink that drops every line): what the window adds to the walk.
    for ((Round = 0; Round < WindowRounds; ++Round)); do
        for Input in zeros chunks; do
            "$Bin/wavpeek-bench-load" ours "$Work/$Input.wav" >>"$Work/walk.$Input"
            QT_QPA_PLATFORM=xcb "${Server[@]}" "$Bin/wavpeek-bench-window" "$Work/$Input.wav" \
                >>"$Work/window.$Input" 2>/dev/null
        done
    done
    awk '$3 != 100001 { exit 1 }' "$Work/window.zeros" "$Work/window.chunks" ||
        fail "the window did not show 100,000 lines and a count of the rest: $(cat "$Work"/window.*)"
fi

# --- table ---------------------------------------------------------------------------
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

{
[ "$Settle" = 0 ] && Before="a warm-up load" || Before="${Settle} s of idling"
echo "Medians of $Rounds load runs, each after $Before, of $StartRounds start-up runs and"
echo "$WindowRounds window reads of each program; our side alternates with its baseline."
row "benchmark" "ours" "baseline" "ratio" "target" "result"
LoadOurs=$(median "$Work/load.ours" 1)
ratio_row "load 1 GiB vs huge-page read()" "$LoadOurs" "$(median "$Work/load.huge" 1)" 1.3
ratio_row "  vs malloc + read()" "$LoadOurs" "$(median "$Work/load.malloc" 1)" "" "(info)"
ratio_row "  vs read() into populated memory" "$LoadOurs" "$(median "$Work/load.copy" 1)" "" "(info)"
Peak=$(mib "$(median "$Work/load.ours" 2)")
Limit=$((DataSize / 1048576 + 64))
row "load 1 GiB peak memory" "$Peak MiB" "" "" "<= $Limit MiB" "$(verdict "$Peak" "$Limit")"
row "load 1 GiB held in huge pages" "$(mib "$(median "$Work/load.ours" 3)") MiB" "" "" "" "(info)"
TinyMs=$(awk -v s="$(median "$Work/load.tiny" 1)" 'BEGIN { printf "%.3f", s * 1000 }')
row "tiny file claiming 2e9: time" "$TinyMs ms" "" "" "<= 10 ms" "$(verdict "$TinyMs" 10)"
TinyPeak=$(mib "$(median "$Work/load.tiny" 2)")
row "tiny file claiming 2e9: peak" "$TinyPeak MiB" "" "" "<= 16 MiB" "$(verdict "$TinyPeak" 16)"
if ((HaveGui)); then
    ratio_row "start-up vs window with a label (X server)" "$(median "$Work/spawn.x11.again" 1)" "$(median "$Work/spawn.x11.label" 1)" 1.1
    ratio_row "  vs an empty window" "$(median "$Work/spawn.x11.shell" 1)" "$(median "$Work/spawn.x11.bare" 1)" "" "(info)"
    ratio_row "start-up, offscreen: vs a label" "$(median "$Work/spawn.offscreen.again" 1)" "$(median "$Work/spawn.offscreen.label" 1)" "" "(info)"
    ratio_row "  vs an empty window" "$(median "$Work/spawn.offscreen.shell" 1)" "$(median "$Work/spawn.offscreen.bare" 1)" "" "(info)"
    for Input in zeros chunks; do
        [ $Input = zeros ] && Label="Read wav, 64 MiB of zeros, vs walk alone" ||
            Label="Read wav, 4e6 empty chunks, vs walk alone"
        ratio_row "$Label" "$(median "$Work/window.$Input" 1)" "$(median "$Work/walk.$Input" 1)" "" "(info)"
        Peak=$(mib "$(median "$Work/window.$Input" 2)")
        row "  window's peak memory" "$Peak MiB" "" "" "<= 128 MiB" "$(verdict "$Peak" 128)"
    done
else
    row "start-up and window reads" "" "" "" "" "SKIPPED (no GUI build)"
fi
} | tee "$Work/table"
Missed=0
grep -q FAIL "$Work/table" && Missed=1

# The command line's start and write, collection, repair, repaired-copy, inspector, tag and policy rows, each from
# a script of its own that prints its table in this style and exits 1 on a missed target.
for Script in cli-start.sh archive.sh repair.sh repair-copy.sh inspect.sh tag.sh policy.sh; do
    echo
    "$Source/bench/$Script" || Missed=1
done
exit "$Missed"
