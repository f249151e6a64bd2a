#!/usr/bin/env bash
# The rows of "wavpeek-cli repair -o" against the machine's own copy limit: cp of the same
# file on the same filesystem, one row for each kind of repaired copy:
#   - header fix, 1 GiB: RIFF and data sizes 0, every byte stays where it is;
#   - pad inserted, 1 GiB: a chunk of odd size before "data" lost its pad byte, so the
#     samples move by one byte;
#   - RF64 made, just over 4 GiB, sizes 0: "ds64" goes in, the samples move by 36 bytes;
#     once sparse (a few bytes of data, holes after), once with real data.
# Target: each within 1.2x of cp. cp runs as Debian's coreutils does by default
# (--sparse=auto, --reflink=auto), and is followed by "sync FILE", because repair flushes
# its copy to the disk before it puts it in place; every run starts with nothing dirty
# in the page cache and its input read into it. The sparse copies must also keep their
# holes: a repaired copy that takes more than cp's blocks and 1 MiB fails.
# Exits 1 when a target is missed.
#
#   WAVPEEK_BENCH_ROUNDS  rounds (default 5)
#   WAVPEEK_BENCH_BUILD   build directory (default build-bench in the source tree)
#   WAVPEEK_BENCH_DISK    folder on the filesystem measured (default $TMPDIR or /tmp); the
#                         row with real data needs 14 GiB free there, or is skipped
#   WAVPEEK_BENCH_RF64_DATA=0  leaves the 4 GiB RF64 row with real data out
set -euo pipefail

Rounds=${WAVPEEK_BENCH_ROUNDS:-5}
Source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
Build=${WAVPEEK_BENCH_BUILD:-$Source/build-bench}
Disk=${WAVPEEK_BENCH_DISK:-${TMPDIR:-/tmp}}

fail() { echo "repair-copy.sh: $*" >&2; exit 2; }
source "$Source/bench/common.sh"
build_cli

Work=$(mktemp -d "$Disk/wavpeek-bench-copy.XXXXXX")
trap 'rm -rf "$Work"' EXIT
Free=$(df -B1 --output=avail "$Work" | tail -1)

GiB=$((1 << 30))
# A crashed recording: RIFF and data sizes 0, LENGTH bytes; sparse after 4 KiB of samples
# when SPARSE is 1.
crashed() {   # FILE LENGTH SPARSE
    if [ "$3" = 1 ]; then
        { printf RIFF; le32 0; printf WAVE; fmt; printf data; le32 0; samples 4096; } >"$1"
        truncate -s "$2" "$1"
    else
        { printf RIFF; le32 0; printf WAVE; fmt; printf data; le32 0; samples $(($2 - 44)); } >"$1"
    fi
}
# A 3-byte chunk before "data" without its pad byte; the sizes are right otherwise.
unpadded() {   # FILE LENGTH
    { printf RIFF; le32 $(($2 - 8)); printf WAVE; fmt; printf junk; le32 3; printf '\x01\x02\x03'
      printf data; le32 $(($2 - 55)); samples $(($2 - 55)); } >"$1"
}

blocks() { stat -c %b "$1"; }

# compare NAME INPUT: repair -o and cp of INPUT in turn, each from the page cache with
# nothing dirty, the output removed after each; the last outputs are kept for a look.
compare() {
    local Name=$1 In=$2 Round Side
    cat "$In" >/dev/null
    for ((Round = 0; Round < Rounds; ++Round)); do
        for Side in $(((Round % 2)) && echo "cp ours" || echo "ours cp"); do
            if [ "$Side" = ours ]; then
                rm -f "$Work/out.wav"
                sync
                spawn "$Name.ours" "$Cli" repair -o "$Work/out.wav" "$In"
            else
                rm -f "$Work/cp.wav"
                sync
                spawn "$Name.cp" sh -c 'cp --sparse=auto "$1" "$2" && sync "$2"' sh "$In" "$Work/cp.wav"
            fi
        done
    done
    "$Cli" check "$Work/out.wav" >/dev/null || fail "$Name: the repaired copy does not check"
    echo "$(blocks "$Work/out.wav") $(blocks "$Work/cp.wav")" >"$Work/$Name.blocks"
    rm -f "$Work/out.wav" "$Work/cp.wav"
}

In=$Work/in.wav
crashed "$In" $GiB 0
compare header "$In"
unpadded "$In" $GiB
compare pad "$In"
crashed "$In" $(((4 << 30) + (1 << 20))) 1
compare sparse "$In"
WithData=${WAVPEEK_BENCH_RF64_DATA:-1}
if [ "$WithData" = 1 ] && [ "$Free" -ge $((14 << 30)) ]; then
    crashed "$In" $(((4 << 30) + (1 << 20))) 0
    compare rf64 "$In"
fi
rm -f "$In"

# --- table ---------------------------------------------------------------------------
kind_rows() {   # NAME LABEL
    ratio_row "$2" "$(median "$1.ours" 1)" "$(median "$1.cp" 1)" 1.2
    ratio_row "  the same in processor time" "$(median "$1.ours" 3)" "$(median "$1.cp" 3)" "" "(info)"
}

{
echo "repair -o against cp --sparse=auto + sync FILE, same file, same filesystem ($(df --output=fstype "$Work" | tail -1)); medians of $Rounds"
row "benchmark" "ours" "baseline" "ratio" "target" "result"
kind_rows header "repair -o 1 GiB header fix vs cp"
kind_rows pad "repair -o 1 GiB pad inserted vs cp"
kind_rows sparse "repair -o 4 GiB sparse, RF64 made vs cp"
read -r Ours Cp <"$Work/sparse.blocks"
Kept=$(awk -v o="$Ours" -v c="$Cp" 'BEGIN { print (o * 512 <= c * 512 + 1048576) ? "PASS" : "FAIL" }')
row "  holes kept: KiB allocated, ours and cp" "$((Ours / 2)) KiB" "$((Cp / 2)) KiB" "" "<= cp + 1 MiB" "$Kept"
if [ -f "$Work/rf64.ours.times" ]; then
    kind_rows rf64 "repair -o 4 GiB data, RF64 made vs cp"
else
    row "repair -o 4 GiB data, RF64 made vs cp" "" "" "" "" "SKIPPED (WAVPEEK_BENCH_RF64_DATA=0 or under 14 GiB free)"
fi
} | tee "$Work/table"
! grep -q FAIL "$Work/table"
