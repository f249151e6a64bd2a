#!/usr/bin/env bash
# The rows of "wavpeek-cli repair" in the benchmark table, in bench/run.sh's style:
#   - repair -o of a 4 GiB recording whose data size is 0, against
#     ffmpeg -ignore_length 1 -i in.wav -c copy out.wav on the same file (ratio <= 0.5);
#   - repair --in-place of a 16 GiB sparse file (<= 10 ms), with the same fix on 1 MiB
#     beside it: header fixes take the same time whatever the file's size;
#   - repair --dry-run of 512 MiB of real samples with sizes 0, warm: the bytes it reads
#     (<= the 16 MiB searched for chunks after the samples + 1 MiB) and its time (<= 50 ms).
# Exits 1 when a target is missed.
#
#   WAVPEEK_BENCH_ROUNDS  rounds (default 5)
#   WAVPEEK_BENCH_BUILD   build directory (default build-bench in the source tree)
#   WAVPEEK_BENCH_RAM     folder for the copies, on a RAM filesystem so that both sides
#                         are measured and not the disk (default /dev/shm; 9 GiB free)
#   WAVPEEK_BENCH_DISK    folder for the in-place fixes (default $TMPDIR or /tmp)
#   WAVPEEK_BENCH_DISK_COPY=1  also time both copies on WAVPEEK_BENCH_DISK, each flushed
#                         to the disk (an information row; writes 12 GiB)
set -euo pipefail

Rounds=${WAVPEEK_BENCH_ROUNDS:-5}
Source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
Build=${WAVPEEK_BENCH_BUILD:-$Source/build-bench}
Ram=${WAVPEEK_BENCH_RAM:-/dev/shm}
Disk=${WAVPEEK_BENCH_DISK:-${TMPDIR:-/tmp}}

fail() { echo "repair.sh: $*" >&2; exit 2; }
source "$Source/bench/common.sh"
build_cli ffmpeg strace

Need=$((9 << 30))
[ "$(df -B1 --output=avail "$Ram" | tail -1)" -ge $Need ] ||
    fail "$Ram has less than 9 GiB free; set WAVPEEK_BENCH_RAM to a folder on a RAM filesystem"
RamWork=$(mktemp -d "$Ram/wavpeek-bench-repair.XXXXXX")
DiskWork=$(mktemp -d "$Disk/wavpeek-bench-repair.XXXXXX")
trap 'rm -rf "$RamWork" "$DiskWork"' EXIT
Work=$DiskWork

# A recording that crashed before its header was patched: RIFF and data sizes 0, just
# under 4 GiB long so that ffmpeg's copy (which adds a LIST chunk) still fits plain RIFF.
Copy=$RamWork/crashed.wav
{ printf RIFF; le32 0; printf WAVE; fmt; printf data; le32 0; samples $(((4 << 30) - (1 << 20) - 44)); } >"$Copy"

# RF64 streamed through a pipe, every size in "ds64" 0: the fix is three fields in place.
rf64_head() { printf RF64; le32 4294967295; printf WAVEds64; le32 28; head -c 28 /dev/zero; fmt; printf data; le32 4294967295; }
Big=$DiskWork/stream16g.wav Small=$DiskWork/stream1m.wav
{ rf64_head; samples 4096; } >"$Big"
truncate -s 16G "$Big"
{ rf64_head; samples $((1 << 20)); } >"$Small"

# --- repair -o against ffmpeg's copy, alternately, from the page cache ------------
cat "$Copy" >/dev/null
for ((Round = 0; Round < Rounds; ++Round)); do
    for Side in $(((Round % 2)) && echo "ffmpeg ours" || echo "ours ffmpeg"); do
        rm -f "$RamWork/out.wav"
        if [ "$Side" = ours ]; then
            spawn copy.ours "$Cli" repair -o "$RamWork/out.wav" "$Copy"
        else
            spawn copy.ffmpeg ffmpeg -v error -ignore_length 1 -i "$Copy" -c copy "$RamWork/out.wav"
        fi
    done
done
"$Cli" check "$RamWork/out.wav" >/dev/null || fail "ffmpeg's copy does not check"
rm -f "$RamWork/out.wav"
"$Cli" repair -o "$RamWork/out.wav" "$Copy" >/dev/null && "$Cli" check "$RamWork/out.wav" >/dev/null ||
    fail "the repaired copy does not check"
rm -f "$RamWork/out.wav"
if [ "${WAVPEEK_BENCH_DISK_COPY:-0}" = 1 ]; then
    cp "$Copy" "$DiskWork/crashed.wav"
    rm -f "$Copy"
    sync
    cat "$DiskWork/crashed.wav" >/dev/null
    spawn disk.ours "$Cli" repair -o "$DiskWork/out.wav" "$DiskWork/crashed.wav"
    rm -f "$DiskWork/out.wav"
    sync
    spawn disk.ffmpeg sh -c 'ffmpeg -v error -ignore_length 1 -i "$1" -c copy "$2" && sync "$2"' sh \
        "$DiskWork/crashed.wav" "$DiskWork/out.wav"
    rm -f "$DiskWork/out.wav" "$DiskWork/crashed.wav"
fi
rm -f "$Copy"

# --- repair --in-place, the undo file written as by default ------------------------
# in_place NAME FILE [OPTION]: damages FILE's head again, then times one repair of it.
in_place() {
    local Name=$1 File=$2
    shift 2
    rf64_head | dd of="$File" conv=notrunc status=none
    rm -f "$File.wavpeek-undo"
    sync
    spawn "$Name" "$Cli" repair --in-place "$@" "$File"
}
for ((Round = 0; Round < Rounds * 4; ++Round)); do
    in_place place.big "$Big"
    in_place place.small "$Small"
    in_place place.noundo "$Big" --no-undo
done
"$Cli" check "$Big" >/dev/null || fail "the file repaired in place does not check"
# What one flush to this disk costs, for comparison: an in-place repair forces nothing
# to the disk (see the manual page), which a single flush would already outlast.
for ((Round = 0; Round < Rounds * 4; ++Round)); do
    spawn flush dd if=/dev/zero of="$DiskWork/flushed.bin" bs=4096 count=1 oflag=dsync status=none
done

# --- repair --dry-run of 512 MiB with sizes 0, from the page cache --------------------
Zeroed=$DiskWork/sizes0.wav
{ printf RIFF; le32 0; printf WAVE; fmt; printf data; le32 0; samples $((512 << 20)); } >"$Zeroed"
cat "$Zeroed" >/dev/null
for ((Round = 0; Round < Rounds * 2; ++Round)); do
    spawn dry "$Cli" repair --dry-run "$Zeroed"
done
# Every byte it reads, by the system calls that read.
strace -f -e trace=read,pread64,preadv,preadv2 -o "$Work/dry.strace" "$Cli" repair --dry-run "$Zeroed" >/dev/null
DryRead=$(awk -F'= ' '/^[0-9]+ +p?read/ && $NF ~ /^[0-9]+$/ { s += $NF } END { print s + 0 }' "$Work/dry.strace")
DryMiB=$(awk -v b="$DryRead" 'BEGIN { printf "%.2f", b / 1048576 }')
rm -f "$Zeroed"

# --- table ---------------------------------------------------------------------------
{
row "benchmark" "ours" "baseline" "ratio" "target" "result"
ratio_row "repair -o 4 GiB, data size 0, vs ffmpeg" "$(median copy.ours 1)" "$(median copy.ffmpeg 1)" 0.5
ratio_row "  the same in processor time" "$(median copy.ours 3)" "$(median copy.ffmpeg 3)" "" "(info)"
if [ -f "$Work/disk.ours.times" ]; then
    ratio_row "  on the disk, both flushed" "$(median disk.ours 1)" "$(median disk.ffmpeg 1)" "" "(info)"
fi
Place=$(ms "$(median place.big 1)")
row "repair --in-place 16 GiB sparse" "$Place ms" "" "" "<= 10 ms" "$(verdict "$Place" 10)"
row "  the same fix on 1 MiB" "$(ms "$(median place.small 1)") ms" "" "" "" "(info)"
row "  16 GiB with --no-undo" "$(ms "$(median place.noundo 1)") ms" "" "" "" "(info)"
row "  16 GiB, processor time" "$(ms "$(median place.big 3)") ms" "" "" "" "(info)"
row "  one 4 KiB write flushed (dd, dsync)" "$(ms "$(median flush 1)") ms" "" "" "" "(info)"
Dry=$(ms "$(median dry 1)")
row "repair --dry-run 512 MiB, sizes 0" "$Dry ms" "" "" "<= 50 ms" "$(verdict "$Dry" 50)"
row "  bytes it reads" "$DryMiB MiB" "" "" "<= 17 MiB" "$(verdict "$DryMiB" 17)"
} | tee "$Work/table"
! grep -q FAIL "$Work/table"
