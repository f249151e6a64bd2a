#!/usr/bin/env bash
# Builds the benchmarks, makes their inputs, runs our code and each baseline
# alternately and prints medians, ratios and targets. Exits 1 when a target is missed.
#
#   WAVPEEK_BENCH_ROUNDS  rounds of each comparison (default 5)
#   WAVPEEK_BENCH_BUILD   build directory (default build-bench in the source tree)
#   WAVPEEK_BENCH_SETTLE  seconds to idle before each load run (default 0); see README.md
set -euo pipefail

Rounds=${WAVPEEK_BENCH_ROUNDS:-5}
Settle=${WAVPEEK_BENCH_SETTLE:-0}
Source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
Build=${WAVPEEK_BENCH_BUILD:-$Source/build-bench}
Bin=$Build/bench

# --- what the baselines need -------------------------------------------------
if ! command -v sox >/dev/null; then
    Sudo=""
    [ "$(id -u)" -eq 0 ] || Sudo=sudo
    $Sudo apt-get install -y sox >/dev/null || { $Sudo apt-get update >/dev/null && $Sudo apt-get install -y sox >/dev/null; }
fi

# --- build -------------------------------------------------------------------
cmake -S "$Source" -B "$Build" -DCMAKE_BUILD_TYPE=Release -DWAVPEEK_BUILD_BENCH=ON \
      -DWAVPEEK_BUILD_TESTS=OFF >/dev/null
Targets=(wavpeek-bench-load wavpeek-bench-spawn wavpeek-cli)
if grep -q '^WAVPEEK_BUILD_GUI:BOOL=ON' "$Build/CMakeCache.txt"; then
    Targets+=(wavpeek-bench-start-bare wavpeek-bench-start-shell)
fi
cmake --build "$Build" -j2 --target "${Targets[@]}" >/dev/null

# --- inputs --------------------------------------------------------------------
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT

le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
# A 44-byte header: 16-bit stereo PCM at 48 kHz with a data chunk of $2 bytes, the
# file itself $1 bytes long.
wav_header() {
    printf RIFF; le32 $(($1 - 8)); printf 'WAVEfmt '; le32 16
    printf '\x01\x00\x02\x00'; le32 48000; le32 192000; printf '\x04\x00\x10\x00'
    printf data; le32 "$2"
}

DataSize=$((1 << 30))
Big=$Work/big.wav
wav_header $((DataSize + 44)) $DataSize >"$Big"
head -c $DataSize /dev/zero >>"$Big"
# A tiny file whose data chunk claims 2,000,000,000 bytes, 56 of them present.
Tiny=$Work/tiny.wav
{ wav_header 100 2000000000; head -c 56 /dev/zero; } >"$Tiny"
# Every reader below finds the big file in the page cache.
cat "$Big" >/dev/null

export XDG_RUNTIME_DIR=$Work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

fail() { echo "run.sh: $*" >&2; exit 2; }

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

# run_spawn NAME COMMAND...: one timed process, its line appended to $Work/spawn.NAME.
run_spawn() {
    local Name=$1 Line
    shift
    Line=$("$Bin/wavpeek-bench-spawn" "$@")
    [ "${Line##* }" = 0 ] || fail "$Name: '$*' exited with ${Line##* }"
    echo "$Line" >>"$Work/spawn.$Name"
}

# median FILE COLUMN
median() {
    awk -v c="$2" '{ print $c }' "$1" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# --- load ----------------------------------------------------------------------
Methods=(ours malloc huge)
for ((Round = 0; Round < Rounds; ++Round)); do
    for I in 0 1 2; do
        run_load "${Methods[(I + Round) % 3]}" "$Big"
    done
done
for ((Round = 0; Round < Rounds; ++Round)); do
    "$Bin/wavpeek-bench-load" ours "$Tiny" >>"$Work/load.tiny"
done
awk -v n=$DataSize '$4 != 0 || $5 != n { exit 1 }' "$Work/load.ours" "$Work/load.malloc" "$Work/load.huge" ||
    fail "a 1 GiB load did not succeed: $(cat "$Work"/load.*)"
awk '$4 != 1 { exit 1 }' "$Work/load.tiny" || fail "the tiny file did not end with Status 1"

# --- synthesis and write ---------------------------------------------------------
for ((Round = 0; Round < Rounds; ++Round)); do
    Ours=(write "$Build/wavpeek-cli" write "$Work/ours.wav")
    Sox=(sox sox -n -r 44100 -b 16 -c 1 "$Work/sox.wav" synth 10 sine 0:50000)
    if ((Round % 2)); then run_spawn "${Sox[@]}"; run_spawn "${Ours[@]}"
    else run_spawn "${Ours[@]}"; run_spawn "${Sox[@]}"; fi
done
Digest=$(tail -c +49 "$Work/ours.wav" | md5sum | cut -d' ' -f1)

# --- start-up ----------------------------------------------------------------------
HaveGui=0
if [ -x "$Bin/wavpeek-bench-start-shell" ]; then
    HaveGui=1
    for ((Round = 0; Round < Rounds; ++Round)); do
        Bare=(bare "$Bin/wavpeek-bench-start-bare")
        Shell=(shell "$Bin/wavpeek-bench-start-shell")
        if ((Round % 2)); then run_spawn "${Shell[@]}" 2>/dev/null; run_spawn "${Bare[@]}" 2>/dev/null
        else run_spawn "${Bare[@]}" 2>/dev/null; run_spawn "${Shell[@]}" 2>/dev/null; fi
    done
fi

# --- table ---------------------------------------------------------------------------
verdict() { if awk -v v="$1" -v t="$2" 'BEGIN { exit !(v <= t) }'; then echo PASS; else echo FAIL; fi; }
row() { printf '%-34s %12s %12s %8s %10s  %s\n' "$@"; }
ratio_row() {   # LABEL OURS BASELINE TARGET UNIT
    local R
    R=$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.3f", a / b }')
    row "$1" "$(printf '%.3f %s' "$2" "$5")" "$(printf '%.3f %s' "$3" "$5")" "$R" "<= $4" "$(verdict "$R" "$4")"
}

LoadOurs=$(median "$Work/load.ours" 1)
{
echo "Medians of $Rounds alternating runs (settle ${Settle}s before each load run)"
row "benchmark" "ours" "baseline" "ratio" "target" "result"
ratio_row "load 1 GiB vs malloc + read()" "$LoadOurs" "$(median "$Work/load.malloc" 1)" 0.25 s
ratio_row "load 1 GiB vs huge-page read()" "$LoadOurs" "$(median "$Work/load.huge" 1)" 1.3 s
PeakMiB=$(awk -v k="$(median "$Work/load.ours" 2)" 'BEGIN { printf "%.1f", k / 1024 }')
LimitMiB=$((DataSize / 1048576 + 64))
row "load 1 GiB peak memory" "$PeakMiB MiB" "" "" "<= $LimitMiB MiB" "$(verdict "$PeakMiB" "$LimitMiB")"
HugeMiB=$(awk -v k="$(median "$Work/load.ours" 3)" 'BEGIN { printf "%.1f", k / 1024 }')
row "load 1 GiB in huge pages" "$HugeMiB MiB" "" "" "(info)" ""
TinyMs=$(awk -v s="$(median "$Work/load.tiny" 1)" 'BEGIN { printf "%.3f", s * 1000 }')
row "tiny file claiming 2e9: time" "$TinyMs ms" "" "" "<= 10 ms" "$(verdict "$TinyMs" 10)"
TinyMiB=$(awk -v k="$(median "$Work/load.tiny" 2)" 'BEGIN { printf "%.1f", k / 1024 }')
row "tiny file claiming 2e9: peak" "$TinyMiB MiB" "" "" "<= 16 MiB" "$(verdict "$TinyMiB" 16)"
ratio_row "wavpeek-cli write vs sox synth" "$(median "$Work/spawn.write" 1)" "$(median "$Work/spawn.sox" 1)" 0.35 s
if [ "$Digest" = 882b49c0943609aa6fbc46f425ac1189 ]; then Ok=PASS; else Ok=FAIL; fi
row "write digest from offset 48" "${Digest:0:12}…" "" "" "882b49c09436…" "$Ok"
if ((HaveGui)); then
    ratio_row "start-up to window exposed" "$(median "$Work/spawn.shell" 1)" "$(median "$Work/spawn.bare" 1)" 1.2 s
else
    row "start-up to window exposed" "" "" "" "<= 1.2" "SKIPPED (no GUI build)"
fi
} | tee "$Work/table"
! grep -q FAIL "$Work/table"
