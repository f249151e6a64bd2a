# Shared by the benchmark scripts that source it: the WAVE bytes they write, their timed
# runs and the rows of their table. The script sets Spawn (the timing program), Work (its
# folder) and fail (its own way to give up) before it calls spawn or median.

le32() {
    local B
    for B in 0 8 16 24; do printf "\\x$(printf %02x $(($1 >> B & 255)))"; done
}
fmt() { printf 'fmt '; le32 16; printf '\x01\x00\x02\x00'; le32 48000; le32 192000; printf '\x04\x00\x10\x00'; }
# Sample bytes no walk takes for a chunk header, as real sound is (yes ends on the
# broken pipe, which is no failure here).
samples() (
    set +o pipefail
    yes $'\x81\x92\xa3\xb4\xc5\xd6\xe7\xf8\x09\x1a\x2b\x3c\x4d\x5e\x6f' | head -c "$1"
)

# spawn NAME COMMAND...: one timed process, its line appended to $Work/NAME.times.
spawn() {
    local Name=$1 Line
    shift
    Line=$("$Spawn" "$@")
    [ "${Line##* }" = 0 ] || fail "$Name: '$*' exited with ${Line##* }"
    echo "$Line" >>"$Work/$Name.times"
}
median() {   # NAME COLUMN
    awk -v c="$2" '{ print $c }' "$Work/$1.times" | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

verdict() { if awk -v v="$1" -v t="$2" 'BEGIN { exit !(v <= t) }'; then echo PASS; else echo FAIL; fi; }
row() { printf '%-44s %12s %12s %7s %13s  %s\n' "$@"; }
ratio_row() {   # LABEL OURS BASELINE TARGET [NOTE]
    local R
    R=$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.3f", a / b }')
    row "$1" "$(printf '%.3f s' "$2")" "$(printf '%.3f s' "$3")" "$R" "${4:+<= $4}" "${4:+$(verdict "$R" "$4")}${5:-}"
}
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }

# Installs what the build needs (and the packages named), builds wavpeek-cli and the
# timing program in $Build from $Source, and sets Cli and Spawn to them.
build_cli() {
    source "$Source/scripts/packages.sh"
    wavpeek_install_packages "${WAVPEEK_PACKAGES[@]}" "$@"
    cmake -S "$Source" -B "$Build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWAVPEEK_BUILD_BENCH=ON \
          -DWAVPEEK_BUILD_TESTS=OFF >/dev/null
    cmake --build "$Build" -j2 --target wavpeek-cli wavpeek-bench-spawn >/dev/null
    Cli=$Build/wavpeek-cli
    Spawn=$Build/bench/wavpeek-bench-spawn
}
