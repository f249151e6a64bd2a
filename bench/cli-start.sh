#!/usr/bin/env bash
# The command line's start-up rows, in bench/run.sh's style:
#   - wavpeek-cli --version against a C program that does nothing (ratio <= 3): what
#     loading the program and its libraries costs above the C runtime alone;
#   - wavpeek-cli write against sox synthesising a comparable file (ratio <= 0.3), and
#     the digest of what write wrote;
#   - the shared libraries each of them loads (information).
# Exits 1 when a target is missed. run.sh calls it; it runs alone as well.
#
#   WAVPEEK_BENCH_ROUNDS  rounds (default 7; the --version row runs five times as many)
#   WAVPEEK_BENCH_BUILD   build directory (default build-bench in the source tree)
set -euo pipefail

Rounds=$((${WAVPEEK_BENCH_ROUNDS:-7} * 3))
StartRounds=$((${WAVPEEK_BENCH_ROUNDS:-7} * 5))
Source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
Build=${WAVPEEK_BENCH_BUILD:-$Source/build-bench}

fail() { echo "cli-start.sh: $*" >&2; exit 2; }
source "$Source/bench/common.sh"
build_cli sox
cmake --build "$Build" -j2 --target wavpeek-bench-nothing >/dev/null
Nothing=$Build/bench/wavpeek-bench-nothing

Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT

# Each side leads every other round.
for ((Round = 0; Round < StartRounds; ++Round)); do
    if ((Round % 2)); then spawn nothing "$Nothing"; fi
    spawn version "$Cli" --version
    if ((Round % 2 == 0)); then spawn nothing "$Nothing"; fi
done
for ((Round = 0; Round < Rounds; ++Round)); do
    if ((Round % 2)); then spawn sox sox -n -r 44100 -b 16 -c 1 "$Work/sox.wav" synth 10 sine 0:50000; fi
    spawn write "$Cli" write "$Work/ours.wav"
    if ((Round % 2 == 0)); then spawn sox sox -n -r 44100 -b 16 -c 1 "$Work/sox.wav" synth 10 sine 0:50000; fi
done
Digest=$(tail -c +49 "$Work/ours.wav" | md5sum | cut -d' ' -f1)
libraries() { ldd "$1" | grep -c '=>\|ld-linux'; }

{
echo "wavpeek-cli's start: medians of $StartRounds --version and $Rounds write runs, our side"
echo "alternating with its baseline."
row "benchmark" "ours" "baseline" "ratio" "target" "result"
Version=$(median version 1) Floor=$(median nothing 1)
R=$(awk -v a="$Version" -v b="$Floor" 'BEGIN { printf "%.3f", a / b }')
row "wavpeek-cli --version vs C doing nothing" "$(ms "$Version") ms" "$(ms "$Floor") ms" "$R" "<= 3" "$(verdict "$R" 3)"
ratio_row "wavpeek-cli write vs sox synth" "$(median write 1)" "$(median sox 1)" 0.3
ratio_row "  the same in processor time" "$(median write 3)" "$(median sox 3)" "" "(info)"
if [ "$Digest" = 882b49c0943609aa6fbc46f425ac1189 ]; then Ok=PASS; else Ok=FAIL; fi
row "write digest from offset 48" "${Digest:0:12}…" "" "" "882b49c09436…" "$Ok"
row "shared libraries loaded, vs sox" "$(libraries "$Cli")" "$(libraries "$(command -v sox)")" "" "" "(info)"
} | tee "$Work/table"
! grep -q FAIL "$Work/table"
