#!/usr/bin/env bash
# The start-up rounds on the current Qt platform: our window against an empty window,
# and against a window with one label. Lines go to OUT/spawn.TAG.{bare,shell,label,again}.
# Usage: startup.sh TAG ROUNDS BIN OUT   (BIN: the folder of the benchmark programs)
set -euo pipefail
Tag=$1 Rounds=$2 Bin=$3 Out=$4
Here=$(dirname "${BASH_SOURCE[0]}")
"$Here/alternate.sh" "$Bin/wavpeek-bench-spawn" "$Rounds" "$Out" \
    "$Tag.bare" "$Bin/wavpeek-bench-start-bare" :: "$Tag.shell" "$Bin/wavpeek-bench-start-shell"
"$Here/alternate.sh" "$Bin/wavpeek-bench-spawn" "$Rounds" "$Out" \
    "$Tag.label" "$Bin/wavpeek-bench-start-bare" --label :: "$Tag.again" "$Bin/wavpeek-bench-start-shell"
