#!/usr/bin/env bash
# The archive rows: "wavpeek-cli check" over a collection of small WAVE files against
# mediainfo over the same folder and against a loop of ffprobe over the files; files per
# second with a warm and, where the page cache can be dropped, a cold cache; and peak
# memory at ten times the files. Prints its rows in the table style of run.sh and exits 1
# when a target is missed. run.sh calls it; it runs alone as well.
#
#   WAVPEEK_BENCH_BUILD     build directory (default build-bench in the source tree)
#   WAVPEEK_ARCHIVE_ROUNDS  rounds of each comparison (default 3)
#   WAVPEEK_ARCHIVE_FILES   files in the collection (default 20000); the memory row also
#                           checks ten times as many
#   WAVPEEK_ARCHIVE_STEP    the ffprobe loop takes every STEP-th file (default 101)
#   WAVPEEK_ARCHIVE_DIR     where the collections are made and kept for later runs
#                           (default: a temporary folder, removed at the end)
#   WAVPEEK_ARCHIVE_ROWS    the rows to run, separated by commas, of folder (mediainfo,
#                           the ffprobe loop and the warm rate), cold, since, hash and
#                           memory (default: all)
set -euo pipefail

Rounds=${WAVPEEK_ARCHIVE_ROUNDS:-3}
Files=${WAVPEEK_ARCHIVE_FILES:-20000}
Step=${WAVPEEK_ARCHIVE_STEP:-101}
BigFiles=$((Files * 10))
Rows=${WAVPEEK_ARCHIVE_ROWS:-folder,cold,since,hash,memory}
want() { [[ ",$Rows," == *",$1,"* ]]; }
Source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
Build=${WAVPEEK_BENCH_BUILD:-$Source/build-bench}
Bin=$Build/bench
Cli=$Build/wavpeek-cli

fail() { echo "archive.sh: $*" >&2; exit 2; }

# --- what the baselines need, and our programs ---------------------------------
# shellcheck source=../scripts/packages.sh
source "$Source/scripts/packages.sh"
wavpeek_install_packages mediainfo ffmpeg >&2 || fail "cannot install mediainfo and ffmpeg"
cmake -S "$Source" -B "$Build" -DCMAKE_BUILD_TYPE=Release -DWAVPEEK_BUILD_BENCH=ON \
      -DWAVPEEK_BUILD_TESTS=OFF >/dev/null
cmake --build "$Build" -j2 --target wavpeek-bench-collection wavpeek-bench-spawn wavpeek-bench-make-input \
      wavpeek-cli >/dev/null

# --- the collections -------------------------------------------------------------
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
Keep=${WAVPEEK_ARCHIVE_DIR:-$Work/collections}
Small=$Keep/files-$Files
Big=$Keep/files-$BigFiles
mkdir -p "$Keep"
if [ ! -f "$Small.done" ]; then
    rm -rf "$Small"
    "$Bin/wavpeek-bench-collection" "$Small" "$Files"
    touch "$Small.done"
fi
# Ten copies of the collection as hard links: ten times the names to walk and files to
# check, without ten times the disk.
if want memory && [ ! -f "$Big.done" ]; then
    rm -rf "$Big"
    mkdir -p "$Big"
    for Copy in 0 1 2 3 4 5 6 7 8 9; do cp -al "$Small" "$Big/copy$Copy"; done
    touch "$Big.done"
fi
[ "$(find "$Small" -name '*.wav' | wc -l)" -eq "$Files" ] || fail "$Small does not hold $Files files"
# Every STEP-th file in order: an odd step meets clean and damaged files alike.
find "$Small" -name '*.wav' | LC_ALL=C sort | awk -v s="$Step" 'NR % s == 1' >"$Work/subset"
Subset=$(wc -l <"$Work/subset")

# --- runs ------------------------------------------------------------------------------
# spawn NAME COMMAND...: one timed process, "seconds peak_kib cpu exit" appended to
# $Work/NAME. Exit 1 is fine for ours: the collection holds damaged files on purpose.
spawn() {
    local Name=$1 Line
    shift
    Line=$("$Bin/wavpeek-bench-spawn" "$@" 2>/dev/null)
    case ${Line##* } in
        0 | 1) ;;
        *) fail "$Name: '$*' exited with ${Line##* }" ;;
    esac
    echo "$Line" >>"$Work/$Name"
}
Ours=("$Cli" check --json -j 2)
ProbeLoop='while IFS= read -r F; do ffprobe -v error -show_streams -of json "$F" 2>/dev/null || true; done <"$1"'

# Warm the page cache, then alternate, ours first in even rounds.
"${Ours[@]}" "$Small" >/dev/null 2>&1 || true
for ((Round = 0; Round < Rounds; ++Round)); do
    want folder || break
    if ((Round % 2)); then
        spawn mediainfo mediainfo --Output=JSON "$Small"
        spawn ours "${Ours[@]}" "$Small"
        spawn ffprobe bash -c "$ProbeLoop" probe "$Work/subset"
        spawn ours "${Ours[@]}" "$Small"
    else
        spawn ours "${Ours[@]}" "$Small"
        spawn mediainfo mediainfo --Output=JSON "$Small"
        spawn ours "${Ours[@]}" "$Small"
        spawn ffprobe bash -c "$ProbeLoop" probe "$Work/subset"
    fi
done

# Only what changed: --since a full audit of the same, unchanged tree, alternating with
# the full run it replaces.
want since && { "${Ours[@]}" "$Small" >"$Work/prev.jsonl" 2>/dev/null || true; }
for ((Round = 0; Round < Rounds; ++Round)); do
    want since || break
    spawn since "${Ours[@]}" --since "$Work/prev.jsonl" "$Small"
    spawn full "${Ours[@]}" "$Small"
done

# Fixity: --hash reads every data body, against md5sum reading the whole files; over
# small files that is the cost of a check a file, so also over one file of 256 MiB,
# where it is the rate of the digest.
if want hash; then
    "$Bin/wavpeek-bench-make-input" wav "$Work/big.wav" $((256 << 20))
    cat "$Work/big.wav" >/dev/null
fi
for ((Round = 0; Round < Rounds; ++Round)); do
    want hash || break
    spawn hash "${Ours[@]}" --hash "$Small"
    spawn md5sum bash -c 'find "$1" -name "*.wav" -print0 | xargs -0 md5sum' md5 "$Small"
    spawn hash.big "$Cli" check --hash "$Work/big.wav"
    spawn md5sum.big md5sum "$Work/big.wav"
done

# Cold: the page cache dropped before each run (root, and /proc/sys writable).
Cold=0
if want cold && [ "$(id -u)" -eq 0 ] && sync && { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    Cold=1
    for ((Round = 0; Round < Rounds; ++Round)); do
        sync
        echo 3 >/proc/sys/vm/drop_caches
        spawn cold "${Ours[@]}" "$Small"
    done
fi

# Peak memory: the same command at ten times the files, alternating.
want memory && { "${Ours[@]}" "$Big" >/dev/null 2>&1 || true; }
for ((Round = 0; Round < Rounds; ++Round)); do
    want memory || break
    spawn memory.small "${Ours[@]}" "$Small"
    spawn memory.big "${Ours[@]}" "$Big"
done

# --- table -----------------------------------------------------------------------------
median() {   # FILE COLUMN
    awk -v c="$2" '{ print $c }' "$1" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
verdict() { if awk -v v="$1" -v t="$2" 'BEGIN { exit !(v <= t) }'; then echo PASS; else echo FAIL; fi; }
row() { printf '%-40s %12s %12s %7s %13s  %s\n' "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

{
echo "Medians of $Rounds rounds; $Files files (7 in 10 clean), our side alternating with its baseline."
row "benchmark" "ours" "baseline" "ratio" "target" "result"
if want folder; then
OursTime=$(median "$Work/ours" 1)
MediaTime=$(median "$Work/mediainfo" 1)
OursMs=$(awk -v t="$OursTime" -v n="$Files" 'BEGIN { printf "%.4f", t * 1000 / n }')
ProbeMs=$(awk -v t="$(median "$Work/ffprobe" 1)" -v n="$Subset" 'BEGIN { printf "%.2f", t * 1000 / n }')
R=$(ratio "$OursTime" "$MediaTime")
row "check --json -j 2 DIR vs mediainfo DIR" "$(printf '%.3f s' "$OursTime")" "$(printf '%.3f s' "$MediaTime")" \
    "$R" "<= 0.1" "$(verdict "$R" 0.1)"
R=$(ratio "$OursMs" "$ProbeMs")
row "per file vs ffprobe loop, 1 file in $Step" "$OursMs ms" "$ProbeMs ms" "$R" "<= 0.02" "$(verdict "$R" 0.02)"
row "files per second, warm cache" "$(awk -v t="$OursTime" -v n="$Files" 'BEGIN { printf "%.0f/s", n / t }')" \
    "" "" "" "(info)"
fi
if ((Cold)); then
    row "files per second, cold cache" \
        "$(awk -v t="$(median "$Work/cold" 1)" -v n="$Files" 'BEGIN { printf "%.0f/s", n / t }')" "" "" "" "(info)"
elif want cold; then
    row "files per second, cold cache" "" "" "" "" "SKIPPED (cannot drop the page cache)"
fi
if want since; then
SinceTime=$(median "$Work/since" 1)
FullTime=$(median "$Work/full" 1)
R=$(ratio "$SinceTime" "$FullTime")
row "check --since PREV DIR, nothing changed" "$(printf '%.3f s' "$SinceTime")" "$(printf '%.3f s' "$FullTime")" \
    "$R" "<= 0.2" "$(verdict "$R" 0.2)"
fi
if want hash; then
HashTime=$(median "$Work/hash" 1)
Md5Time=$(median "$Work/md5sum" 1)
R=$(ratio "$HashTime" "$Md5Time")
row "check --hash DIR vs md5sum of the files" "$(printf '%.3f s' "$HashTime")" "$(printf '%.3f s' "$Md5Time")" \
    "$R" "<= 1.5" "$(verdict "$R" 1.5)"
HashTime=$(median "$Work/hash.big" 1)
Md5Time=$(median "$Work/md5sum.big" 1)
R=$(ratio "$HashTime" "$Md5Time")
row "check --hash vs md5sum, one 256 MiB file" "$(printf '%.3f s' "$HashTime")" "$(printf '%.3f s' "$Md5Time")" \
    "$R" "<= 1.5" "$(verdict "$R" 1.5)"
fi
if want memory; then
PeakSmall=$(median "$Work/memory.small" 2)
PeakBig=$(median "$Work/memory.big" 2)
R=$(ratio "$PeakBig" "$PeakSmall")
row "peak memory, $BigFiles vs $Files files" "$(mib "$PeakBig") MiB" "$(mib "$PeakSmall") MiB" "$R" "<= 1.1" \
    "$(verdict "$R" 1.1)"
row "  time at $BigFiles files" "$(printf '%.3f s' "$(median "$Work/memory.big" 1)")" "" "" "" "(info)"
fi
} | tee "$Work/table"
! grep -q FAIL "$Work/table"
