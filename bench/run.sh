#!/usr/bin/env bash
# Builds the benchmarks, makes their inputs, runs our code and each baseline
# alternately and prints medians, ratios and targets. Exits 1 when a target is missed.
#
#   WAVPEEK_BENCH_ROUNDS  rounds of the load comparison (default 7); the cheaper write
#                         comparison runs three times as many, the start-up five times
#   WAVPEEK_BENCH_BUILD   build directory (default build-bench in the source tree)
#   WAVPEEK_BENCH_SETTLE  seconds to idle before each load run instead of the untimed
#                         warm-up load (default 0: warm-up); see README.md
set -euo pipefail

Rounds=${WAVPEEK_BENCH_ROUNDS:-7}
QuickRounds=$((Rounds * 3))
StartRounds=$((Rounds * 5))
Settle=${WAVPEEK_BENCH_SETTLE:-0}
Source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
Build=${WAVPEEK_BENCH_BUILD:-$Source/build-bench}
Bin=$Build/bench

fail() { echo "run.sh: $*" >&2; exit 2; }

# --- what the baselines need -------------------------------------------------
install_missing() {   # COMMAND PACKAGE
    command -v "$1" >/dev/null && return
    local Sudo=""
    [ "$(id -u)" -eq 0 ] || Sudo=sudo
    $Sudo apt-get install -y "$2" >/dev/null ||
        { $Sudo apt-get update >/dev/null && $Sudo apt-get install -y "$2" >/dev/null; } ||
        fail "cannot install $2"
}
install_missing sox sox

# --- build -------------------------------------------------------------------
cmake -S "$Source" -B "$Build" -DCMAKE_BUILD_TYPE=Release -DWAVPEEK_BUILD_BENCH=ON \
      -DWAVPEEK_BUILD_TESTS=OFF >/dev/null
Targets=(wavpeek-bench-load wavpeek-bench-spawn wavpeek-cli)
HaveGui=0
if grep -q '^WAVPEEK_BUILD_GUI:BOOL=ON' "$Build/CMakeCache.txt"; then
    HaveGui=1
    Targets+=(wavpeek-bench-start-bare wavpeek-bench-start-shell)
    install_missing xvfb-run xvfb
fi
cmake --build "$Build" -j2 --target "${Targets[@]}" >/dev/null

# --- inputs --------------------------------------------------------------------
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT

le32() {
    local B
    for B in 0 8 16 24; do printf "\\x$(printf %02x $(($1 >> B & 255)))"; done
}
# A 44-byte header: 16-bit stereo PCM at 48 kHz, the file $1 bytes long, the data chunk $2.
wav_header() {
    printf RIFF; le32 $(($1 - 8)); printf 'WAVEfmt '; le32 16
    printf '\x01\x00\x02\x00'; le32 48000; le32 192000; printf '\x04\x00\x10\x00'
    printf data; le32 "$2"
}

DataSize=$((1 << 30))
Big=$Work/big.wav
{ wav_header $((DataSize + 44)) $DataSize; head -c $DataSize /dev/zero; } >"$Big"
# A tiny file whose data chunk claims 2,000,000,000 bytes, 56 of them present.
Tiny=$Work/tiny.wav
{ wav_header 100 2000000000; head -c 56 /dev/zero; } >"$Tiny"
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

# run_spawn NAME COMMAND...: one timed process, its line appended to $Work/spawn.NAME.
run_spawn() {
    local Name=$1 Line
    shift
    Line=$("$Bin/wavpeek-bench-spawn" "$@")
    [ "${Line##* }" = 0 ] || fail "$Name: '$*' exited with ${Line##* }"
    echo "$Line" >>"$Work/spawn.$Name"
}

# alternate ROUNDS FIRST SECOND: FIRST and SECOND name arrays holding a name and a
# command for run_spawn. Each round runs both, FIRST leading in even rounds.
alternate() {
    local Round
    local -n A=$2 B=$3
    for ((Round = 0; Round < $1; ++Round)); do
        if ((Round % 2)); then run_spawn "${B[@]}"; run_spawn "${A[@]}"
        else run_spawn "${A[@]}"; run_spawn "${B[@]}"; fi
    done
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

# --- synthesis and write -----------------------------------------------------------
Ours=(write "$Build/wavpeek-cli" write "$Work/ours.wav")
Sox=(sox sox -n -r 44100 -b 16 -c 1 "$Work/sox.wav" synth 10 sine 0:50000)
alternate $QuickRounds Ours Sox
Digest=$(tail -c +49 "$Work/ours.wav" | md5sum | cut -d' ' -f1)

# --- start-up ----------------------------------------------------------------------
# startup_rounds TAG: each window against its yardstick on the current platform, the
# lines going to spawn.TAG.*
startup_rounds() {
    local Bare=("$1.bare" "$Bin/wavpeek-bench-start-bare") Shell=("$1.shell" "$Bin/wavpeek-bench-start-shell")
    local Label=("$1.label" "$Bin/wavpeek-bench-start-bare" --label)
    local Again=("$1.again" "$Bin/wavpeek-bench-start-shell")
    alternate $StartRounds Bare Shell
    alternate $StartRounds Label Again
}
if ((HaveGui)); then
    # Shown for real: an X server, as on a desktop (24-bit, not xvfb-run's 8-bit default).
    export Bin Work StartRounds
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
        bash -c "set -eu; $(declare -f fail run_spawn alternate startup_rounds); startup_rounds x11" 2>/dev/null
    # Qt's display-less platform, for reference: no server to talk to, nothing really shown.
    QT_QPA_PLATFORM=offscreen startup_rounds offscreen 2>/dev/null
fi

# --- table ---------------------------------------------------------------------------
verdict() { if awk -v v="$1" -v t="$2" 'BEGIN { exit !(v <= t) }'; then echo PASS; else echo FAIL; fi; }
row() { printf '%-40s %12s %12s %7s %13s  %s\n' "$@"; }
ratio_row() {   # LABEL OURS BASELINE TARGET [NOTE]
    local R
    R=$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.3f", a / b }')
    row "$1" "$(printf '%.3f s' "$2")" "$(printf '%.3f s' "$3")" "$R" "${4:+<= $4}" "${4:+$(verdict "$R" "$4")}${5:-}"
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

{
[ "$Settle" = 0 ] && Before="a warm-up load" || Before="${Settle} s of idling"
echo "Medians of $Rounds load runs, each after $Before, of $QuickRounds write runs and of"
echo "$StartRounds start-up runs of each program; our side alternates with its baseline."
row "benchmark" "ours" "baseline" "ratio" "target" "result"
LoadOurs=$(median "$Work/load.ours" 1)
ratio_row "load 1 GiB vs malloc + read()" "$LoadOurs" "$(median "$Work/load.malloc" 1)" 0.25
ratio_row "load 1 GiB vs huge-page read()" "$LoadOurs" "$(median "$Work/load.huge" 1)" 1.3
Peak=$(mib "$(median "$Work/load.ours" 2)")
Limit=$((DataSize / 1048576 + 64))
row "load 1 GiB peak memory" "$Peak MiB" "" "" "<= $Limit MiB" "$(verdict "$Peak" "$Limit")"
row "load 1 GiB held in huge pages" "$(mib "$(median "$Work/load.ours" 3)") MiB" "" "" "" "(info)"
TinyMs=$(awk -v s="$(median "$Work/load.tiny" 1)" 'BEGIN { printf "%.3f", s * 1000 }')
row "tiny file claiming 2e9: time" "$TinyMs ms" "" "" "<= 10 ms" "$(verdict "$TinyMs" 10)"
TinyPeak=$(mib "$(median "$Work/load.tiny" 2)")
row "tiny file claiming 2e9: peak" "$TinyPeak MiB" "" "" "<= 16 MiB" "$(verdict "$TinyPeak" 16)"
ratio_row "wavpeek-cli write vs sox synth" "$(median "$Work/spawn.write" 1)" "$(median "$Work/spawn.sox" 1)" 0.35
ratio_row "  the same in processor time" "$(median "$Work/spawn.write" 3)" "$(median "$Work/spawn.sox" 3)" "" "(info)"
if [ "$Digest" = 882b49c0943609aa6fbc46f425ac1189 ]; then Ok=PASS; else Ok=FAIL; fi
row "write digest from offset 48" "${Digest:0:12}…" "" "" "882b49c09436…" "$Ok"
if ((HaveGui)); then
    ratio_row "start-up to window shown (X server)" "$(median "$Work/spawn.x11.shell" 1)" "$(median "$Work/spawn.x11.bare" 1)" 1.2
    ratio_row "  vs a window with one label" "$(median "$Work/spawn.x11.again" 1)" "$(median "$Work/spawn.x11.label" 1)" "" "(info)"
    ratio_row "start-up, offscreen platform" "$(median "$Work/spawn.offscreen.shell" 1)" "$(median "$Work/spawn.offscreen.bare" 1)" "" "(info)"
    ratio_row "  vs a window with one label" "$(median "$Work/spawn.offscreen.again" 1)" "$(median "$Work/spawn.offscreen.label" 1)" "" "(info)"
else
    row "start-up to window exposed" "" "" "" "<= 1.2" "SKIPPED (no GUI build)"
fi
} | tee "$Work/table"
! grep -q FAIL "$Work/table"
