#!/usr/bin/env bash
# The rows of "wavpeek-cli tag" in the benchmark table, in bench/run.sh's style:
#   - a bext field set in place in a 4 GiB (sparse) recording (<= 10 ms);
#   - --embed-md5 --in-place of a 1 GiB recording against md5sum of the same file,
#     both from the page cache (ratio <= 1.1);
#   - --import-csv of 1,000 files against one "tag --set" each (information).
# Exits 1 when a target is missed.
#
#   WAVPEEK_BENCH_ROUNDS  rounds (default 5)
#   WAVPEEK_BENCH_BUILD   build directory (default build-bench in the source tree)
#   WAVPEEK_BENCH_DISK    folder for the files (default $TMPDIR or /tmp; 1.1 GiB free)
set -euo pipefail

Rounds=${WAVPEEK_BENCH_ROUNDS:-5}
Source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
Build=${WAVPEEK_BENCH_BUILD:-$Source/build-bench}
Disk=${WAVPEEK_BENCH_DISK:-${TMPDIR:-/tmp}}

fail() { echo "tag.sh: $*" >&2; exit 2; }
source "$Source/bench/common.sh"
build_cli

Work=$(mktemp -d "$Disk/wavpeek-bench-tag.XXXXXX")
trap 'rm -rf "$Work"' EXIT

bext() { printf bext; le32 602; head -c 346 /dev/zero; printf '\x02\x00'; head -c 254 /dev/zero; }
# wave FILE DATA-BYTES [SAMPLE-BYTES-WRITTEN]: fmt, bext, then data; sparse past what is written.
wave() {
    local Head=$((12 + 24 + 610 + 8))
    { printf RIFF; le32 $((Head - 8 + $2)); printf WAVE; fmt; bext; printf data; le32 "$2"; samples "${3:-$2}"; } >"$1"
    truncate -s $((Head + $2)) "$1"
}


# --- a bext field in place in 4 GiB --------------------------------------------------
Big=$Work/big.wav
wave "$Big" $(((4 << 30) - (1 << 20))) $((1 << 20))
for ((Round = 0; Round < Rounds * 4; ++Round)); do
    rm -f "$Big.wavpeek-undo"
    spawn field "$Cli" tag --set "bext.Description=Take $Round" --in-place "$Big"
done
"$Cli" check "$Big" >/dev/null || fail "the file tagged in place does not check"
rm -f "$Big"

# --- --embed-md5 against md5sum, alternately, from the page cache --------------------
Gig=$Work/gig.wav
wave "$Gig" $((1 << 30))
Length=$(stat -c %s "$Gig")
Head=$(head -c 8 "$Gig" | od -An -tx1)
cat "$Gig" >/dev/null
for ((Round = 0; Round < Rounds; ++Round)); do
    for Side in $(((Round % 2)) && echo "md5sum ours" || echo "ours md5sum"); do
        if [ "$Side" = ours ]; then
            spawn md5.ours "$Cli" tag --embed-md5 --in-place --no-undo "$Gig"
            # Back as it was, so that every round embeds.
            truncate -s "$Length" "$Gig"
            { printf RIFF; le32 $((Length - 8)); } | dd of="$Gig" conv=notrunc status=none
        else
            spawn md5.md5sum md5sum "$Gig"
        fi
    done
done
[ "$(head -c 8 "$Gig" | od -An -tx1)" = "$Head" ] || fail "the 1 GiB file was not put back"
"$Cli" tag --embed-md5 --in-place --no-undo "$Gig" >/dev/null && "$Cli" check --verify "$Gig" >/dev/null ||
    fail "the embedded MD5 does not verify"
rm -f "$Gig"

# --- 1,000 files: one CSV import against a tag --set each -----------------------------
mkdir "$Work/many"
Files=()
for ((I = 0; I < 1000; ++I)); do
    Files+=("$Work/many/take$I.wav")
done
wave "${Files[0]}" 4096
for File in "${Files[@]:1}"; do cp "${Files[0]}" "$File"; done
"$Cli" tag --export-csv "$Work/many.csv" "${Files[@]}"
sed -i 's/^\([^,]*\),,/\1,Imported,/' "$Work/many.csv"
spawn import "$Cli" tag --import-csv "$Work/many.csv" --no-undo
spawn each sh -c 'for f in "$@"; do "$0" tag --set bext.Description=Each --in-place --no-undo "$f" >/dev/null || exit 1; done' \
    "$Cli" "${Files[@]}"

# --- table ---------------------------------------------------------------------------
{
row "benchmark" "ours" "baseline" "ratio" "target" "result"
Field=$(ms "$(median field 1)")
row "tag: bext field in place, 4 GiB" "$Field ms" "" "" "<= 10 ms" "$(verdict "$Field" 10)"
ratio_row "tag --embed-md5 --in-place 1 GiB vs md5sum" "$(median md5.ours 1)" "$(median md5.md5sum 1)" 1.1
# The processor time of the same runs: on a machine others load, the wall-clock ratio
# above moves with them; this one shows what the hash itself costs against md5sum's.
ratio_row "  processor time (user+system)" "$(median md5.ours 3)" "$(median md5.md5sum 3)" "" "(info)"
ratio_row "tag --import-csv 1,000 files vs --set each" "$(median import 1)" "$(median each 1)" "" "(info)"
} | tee "$Work/table"
! grep -q FAIL "$Work/table"
