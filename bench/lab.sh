#!/usr/bin/env bash
# The whole damage lab: every original from every writer installed, every damage, and
# "wavpeek-cli repair" plain and with --reconstruct from each source of evidence, each
# result judged against its original (tests/lab/damage_lab.py says how). Prints the counts
# (cases, exact, prefix, refused, damaged) and every damaged case; exits 1 when any is.
#
#   WAVPEEK_BENCH_BUILD   build directory (default build-bench in the source tree)
#   WAVPEEK_LAB_ONLY      only the writers whose name holds this
set -euo pipefail

Source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
Build=${WAVPEEK_BENCH_BUILD:-$Source/build-bench}

fail() { echo "lab.sh: $*" >&2; exit 2; }
source "$Source/bench/common.sh"
build_cli sox ffmpeg sndfile-programs python3

exec "$Source/tests/lab/damage_lab.py" --sample 0 ${WAVPEEK_LAB_ONLY:+--only "$WAVPEEK_LAB_ONLY"} "$Cli"
