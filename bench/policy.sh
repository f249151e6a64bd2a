#!/usr/bin/env bash
# The policy rows: "wavpeek-cli check --policy" with a 15-rule policy over the
# collection against a plain check of it, and against "mediaconch -p" with the same
# policy over the same files. Prints its rows in the table style of run.sh and exits 1
# when a target is missed. run.sh calls it; it runs alone as well.
#
#   WAVPEEK_BENCH_BUILD     build directory (default build-bench in the source tree)
#   WAVPEEK_POLICY_ROUNDS   rounds of each comparison (default 3)
#   WAVPEEK_ARCHIVE_FILES   files in the collection (default 20000)
#   WAVPEEK_POLICY_FILES    files given to mediaconch and to us in that row (default
#                           2000, every tenth of the collection)
#   WAVPEEK_ARCHIVE_DIR     where the collection is made and kept (as archive.sh does)
set -euo pipefail

Rounds=${WAVPEEK_POLICY_ROUNDS:-3}
Files=${WAVPEEK_ARCHIVE_FILES:-20000}
Some=${WAVPEEK_POLICY_FILES:-2000}
Source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
Build=${WAVPEEK_BENCH_BUILD:-$Source/build-bench}
Bin=$Build/bench
Cli=$Build/wavpeek-cli

fail() { echo "policy.sh: $*" >&2; exit 2; }

# shellcheck source=../scripts/packages.sh
source "$Source/scripts/packages.sh"
wavpeek_install_packages mediaconch >&2 || fail "cannot install mediaconch"
cmake -S "$Source" -B "$Build" -DCMAKE_BUILD_TYPE=Release -DWAVPEEK_BUILD_BENCH=ON \
      -DWAVPEEK_BUILD_TESTS=OFF >/dev/null
cmake --build "$Build" -j2 --target wavpeek-bench-collection wavpeek-bench-spawn wavpeek-cli >/dev/null

Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT
Keep=${WAVPEEK_ARCHIVE_DIR:-$Work/collections}
Small=$Keep/files-$Files
mkdir -p "$Keep"
if [ ! -f "$Small.done" ]; then
    rm -rf "$Small"
    "$Bin/wavpeek-bench-collection" "$Small" "$Files"
    touch "$Small.done"
fi
# An evenly spread share of the files, clean and damaged alike.
find "$Small" -name '*.wav' | LC_ALL=C sort | awk -v n="$Files" -v k="$Some" 'NR % int(n / k) == 1' |
    head -n "$Some" >"$Work/some"
Some=$(wc -l <"$Work/some")
# mediaconch keeps a database of its reports under the home folder: a fresh one.
export HOME=$Work/home
mkdir -p "$HOME"

# An archive's rules: 15, of the reader's fields and of ours.
cat >"$Work/policy.xml" <<'EOF'
<?xml version="1.0"?>
<policy type="and" name="Collection">
  <policy type="or" name="Rate">
    <rule name="44.1 kHz" value="SamplingRate" tracktype="Audio" occurrence="*" operator="=">44100</rule>
    <rule name="48 kHz" value="SamplingRate" tracktype="Audio" occurrence="*" operator="=">48000</rule>
  </policy>
  <rule name="16 bits" value="BitDepth" tracktype="Audio" occurrence="*" operator="=">16</rule>
  <rule name="Stereo" value="Channels" tracktype="Audio" occurrence="*" operator="&lt;=">2</rule>
  <rule name="PCM" value="Format" tracktype="Audio" occurrence="*" operator="=">PCM</rule>
  <rule name="Integer" value="Format_Settings_Sign" tracktype="Audio" occurrence="*" operator="=">Signed</rule>
  <rule name="Under two hours" value="Duration" tracktype="General" occurrence="*" operator="&lt;">7200</rule>
  <rule name="Wave" value="Format" tracktype="General" occurrence="*" operator="=">Wave</rule>
  <rule name="Extension" value="FileExtension" tracktype="General" occurrence="*" operator="=">wav</rule>
  <rule name="Titled" value="Title" tracktype="General" occurrence="*" operator="exists"/>
  <rule name="Not from ffmpeg" value="Encoded_Application" tracktype="General" occurrence="*" operator="must not start with">Lavf</rule>
  <rule name="No error" value="Errors" tracktype="wavpeek" occurrence="*" operator="=">0</rule>
  <rule name="INFO" value="List/INFO" tracktype="wavpeek" occurrence="*" operator="exists"/>
  <rule name="fmt before data" value="Before/fmt/data" tracktype="wavpeek" occurrence="*" operator="=">Yes</rule>
  <rule name="Not cut" value="Diagnostic/chunk-overrun" tracktype="wavpeek" occurrence="*" operator="must not exist"/>
</policy>
EOF

spawn() {   # NAME COMMAND...: "seconds peak_kib cpu exit" appended to $Work/NAME
    local Name=$1 Line
    shift
    Line=$("$Bin/wavpeek-bench-spawn" "$@" 2>/dev/null)
    case ${Line##* } in
        0 | 1) ;;  # the collection holds damaged files on purpose
        *) fail "$Name: '$*' exited with ${Line##* }" ;;
    esac
    echo "$Line" >>"$Work/$Name"
}
Plain=("$Cli" check --json -j 2)
WithPolicy=("$Cli" check --json -j 2 --policy "$Work/policy.xml")
mapfile -t SomeFiles <"$Work/some"

"${WithPolicy[@]}" "$Small" >/dev/null 2>&1 || true
for ((Round = 0; Round < Rounds; ++Round)); do
    if ((Round % 2)); then
        spawn plain "${Plain[@]}" "$Small"
        spawn policy "${WithPolicy[@]}" "$Small"
    else
        spawn policy "${WithPolicy[@]}" "$Small"
        spawn plain "${Plain[@]}" "$Small"
    fi
done
for ((Round = 0; Round < Rounds; ++Round)); do
    if ((Round % 2)); then
        spawn mediaconch mediaconch -p "$Work/policy.xml" "${SomeFiles[@]}"
        spawn some "${WithPolicy[@]}" "${SomeFiles[@]}"
    else
        spawn some "${WithPolicy[@]}" "${SomeFiles[@]}"
        spawn mediaconch mediaconch -p "$Work/policy.xml" "${SomeFiles[@]}"
    fi
done

median() {   # FILE COLUMN
    awk -v c="$2" '{ print $c }' "$1" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
verdict() { if awk -v v="$1" -v t="$2" 'BEGIN { exit !(v <= t) }'; then echo PASS; else echo FAIL; fi; }
row() { printf '%-40s %12s %12s %7s %13s  %s\n' "$@"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }

{
echo "Medians of $Rounds rounds; a 15-rule policy; our side alternating with its baseline."
row "benchmark" "ours" "baseline" "ratio" "target" "result"
PolicyTime=$(median "$Work/policy" 1)
PlainTime=$(median "$Work/plain" 1)
R=$(ratio "$PolicyTime" "$PlainTime")
row "check --policy vs check, $Files files" "$(printf '%.3f s' "$PolicyTime")" "$(printf '%.3f s' "$PlainTime")" \
    "$R" "<= 1.2" "$(verdict "$R" 1.2)"
SomeTime=$(median "$Work/some" 1)
ConchTime=$(median "$Work/mediaconch" 1)
row "check --policy vs mediaconch -p, $Some" "$(printf '%.3f s' "$SomeTime")" "$(printf '%.3f s' "$ConchTime")" \
    "$(ratio "$SomeTime" "$ConchTime")" "" "(info)"
row "  processor time" "$(printf '%.3f s' "$(median "$Work/some" 3)")" \
    "$(printf '%.3f s' "$(median "$Work/mediaconch" 3)")" "" "" "(info)"
} | tee "$Work/table"
! grep -q FAIL "$Work/table"
