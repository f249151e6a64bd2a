#!/usr/bin/env bash
# Times two commands in turn, each in a fresh process through wavpeek-bench-spawn, the
# first leading in even rounds, and appends each run's line to OUT/spawn.NAME.
# Usage: alternate.sh SPAWN ROUNDS OUT NAME1 COMMAND1... :: NAME2 COMMAND2...
set -euo pipefail
Spawn=$1 Rounds=$2 Out=$3
shift 3
First=() Second=()
while [ $# -gt 0 ] && [ "$1" != "::" ]; do First+=("$1"); shift; done
[ $# -gt 0 ] && shift
Second=("$@")
[ ${#First[@]} -ge 2 ] && [ ${#Second[@]} -ge 2 ] ||
    { echo "usage: alternate.sh SPAWN ROUNDS OUT NAME1 COMMAND1... :: NAME2 COMMAND2..." >&2; exit 2; }

# run NAME COMMAND...
run() {
    local Name=$1 Line
    shift
    Line=$("$Spawn" "$@")
    if [ "${Line##* }" != 0 ]; then
        echo "alternate.sh: $Name: '$*' exited with ${Line##* }" >&2
        exit 2
    fi
    echo "$Line" >>"$Out/spawn.$Name"
}

for ((Round = 0; Round < Rounds; ++Round)); do
    if ((Round % 2)); then
        run "${Second[@]}"
        run "${First[@]}"
    else
        run "${First[@]}"
        run "${Second[@]}"
    fi
done
