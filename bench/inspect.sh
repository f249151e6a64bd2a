#!/usr/bin/env bash
# The inspector's rows: its start-up until shown against a QMainWindow holding an empty
# QTableView (target: at most 1.2 times its time, offscreen, best of ROUNDS), filling the table from a folder of small WAVE files against
# "wavpeek-cli check -j N" over the same folder (target: at most 1.3 times its time),
# the longest stall of the event loop while it fills (target: under 50 ms), a 4 GiB
# file's detail until painted (target: under 200 ms), and a key typed into the filter
# until the table shows it while a folder of 100,000 files is being checked (target: p95
# under 100 ms). Exits 1 when a target is missed.
#
#   WAVPEEK_BENCH_BUILD     build directory (default build-bench in the source tree)
#   WAVPEEK_INSPECT_FILES   files in the folder (default 20000)
#   WAVPEEK_FILTER_FILES    files in the folder checked while the filter is typed into (default 100000)
#   WAVPEEK_INSPECT_ROUNDS  start-ups of each program, alternated (default 15)
set -euo pipefail

Files=${WAVPEEK_INSPECT_FILES:-20000}
FilterFiles=${WAVPEEK_FILTER_FILES:-100000}
Rounds=${WAVPEEK_INSPECT_ROUNDS:-15}
Source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
Build=${WAVPEEK_BENCH_BUILD:-$Source/build-bench}
Bin=$Build/bench
Jobs=$(nproc)

cmake -S "$Source" -B "$Build" -DCMAKE_BUILD_TYPE=Release -DWAVPEEK_BUILD_BENCH=ON -DWAVPEEK_BUILD_TESTS=OFF >/dev/null
cmake --build "$Build" -j2 --target wavpeek-bench-collection wavpeek-bench-inspect wavpeek-bench-start-inspect \
      wavpeek-cli >/dev/null

Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
"$Bin/wavpeek-bench-collection" "$Work/files" "$Files" >/dev/null

# Warm the cache, then time the command line.
"$Build/wavpeek-cli" check --quiet -j "$Jobs" "$Work/files" >/dev/null 2>&1 || true
Start=$(date +%s.%N)
"$Build/wavpeek-cli" check --quiet -j "$Jobs" "$Work/files" >/dev/null 2>&1 || true
Cli=$(echo "$(date +%s.%N) - $Start" | bc -l)

Out=$(QT_QPA_PLATFORM=offscreen "$Bin/wavpeek-bench-inspect" "$Work/files" 2>/dev/null)
read -r _ Rows Fill Stall <<<"$(grep '^fill ' <<<"$Out")"
read -r _ Detail <<<"$(grep '^detail ' <<<"$Out")"
[ "$Rows" -eq "$Files" ] || { echo "inspect.sh: the table has $Rows rows, not $Files" >&2; exit 2; }

"$Bin/wavpeek-bench-collection" "$Work/many" "$FilterFiles" >/dev/null
read -r _ Keys FilterRows _ KeyP95 <<<"$(QT_QPA_PLATFORM=offscreen "$Bin/wavpeek-bench-inspect" --filter "$Work/many" 2>/dev/null)"
[ "$FilterRows" -eq "$FilterFiles" ] || { echo "inspect.sh: the table has $FilterRows rows, not $FilterFiles" >&2; exit 2; }
rm -rf "$Work/many"

# Start-up: the best of alternated rounds of each, so that neither meets a colder machine.
now() { date +%s.%N; }
BestTable=1000 BestInspect=1000
for _ in $(seq "$Rounds"); do
    for Which in table inspect; do
        Start=$(now)
        if [ "$Which" = table ]; then
            QT_QPA_PLATFORM=offscreen "$Bin/wavpeek-bench-start-inspect" --table 2>/dev/null
            BestTable=$(echo "t = $(now) - $Start; if (t < $BestTable) t else $BestTable" | bc -l)
        else
            QT_QPA_PLATFORM=offscreen "$Bin/wavpeek-bench-start-inspect" 2>/dev/null
            BestInspect=$(echo "t = $(now) - $Start; if (t < $BestInspect) t else $BestInspect" | bc -l)
        fi
    done
done
StartRatio=$(echo "$BestInspect / $BestTable" | bc -l)

Ratio=$(echo "$Fill / $Cli" | bc -l)
Missed=0
judge() { if [ "$(echo "$1" | bc -l)" -eq 1 ]; then echo ok; else echo MISSED; fi; }
StartResult=$(judge "$StartRatio <= 1.2")
FillResult=$(judge "$Ratio <= 1.3")
StallResult=$(judge "$Stall < 50")
DetailResult=$(judge "$Detail < 200")
KeyResult=$(judge "$KeyP95 < 100")
case "$StartResult$FillResult$StallResult$DetailResult$KeyResult" in *MISSED*) Missed=1 ;; esac
row() { printf '| %-58s | %10s | %9s | %-6s |\n' "$1" "$2" "$3" "$4"; }
row "what" "measured" "target" "result"
row "start-up until shown / empty table ($(printf %.3f "$BestInspect") s / $(printf %.3f "$BestTable") s)" \
    "$(printf %.2f "$StartRatio")" "<= 1.2" "$StartResult"
row "fill $Files files / check -j $Jobs ($(printf %.3f "$Fill") s / $(printf %.3f "$Cli") s)" \
    "$(printf %.2f "$Ratio")" "<= 1.3" "$FillResult"
row "longest event-loop stall while filling" "$Stall ms" "< 50 ms" "$StallResult"
row "4 GiB file's detail until painted" "$Detail ms" "< 200 ms" "$DetailResult"
row "filter key until shown, p95 of $Keys, checking $FilterFiles files" "$KeyP95 ms" "< 100 ms" "$KeyResult"
exit $Missed
