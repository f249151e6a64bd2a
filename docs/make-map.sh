#!/bin/sh
# Remakes docs/damaged-map.svg: the chunk map "wavpeek-cli check --map" draws of a
# crafted recording that was cut short, with zeroed bytes before its data.
# Usage: docs/make-map.sh [BUILD_DIR]
set -eu
docs=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$docs/../build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

wave=$work/take7.wav
{
    # RIFF size as the writer meant it: 4 + fmt 24 + LIST 26 + zeros 48 + data 8 + 2000.
    printf 'RIFF\066\010\000\000WAVE'
    # PCM, mono, 8000 Hz, 16 bits.
    printf 'fmt \020\000\000\000\001\000\001\000\100\037\000\000\200\076\000\000\002\000\020\000'
    # LIST/INFO with a five-byte title and its pad byte.
    printf 'LIST\022\000\000\000INFOINAM\005\000\000\000Take7\000'
    # Zeroed bytes where a chunk header should be.
    head -c 48 /dev/zero
    # "data" states 2000 bytes; the recording stopped after 1500.
    printf 'data\320\007\000\000'
    head -c 1500 /dev/zero | tr '\000' '\021'
} >"$wave"

"$build/wavpeek-cli" check --map "$docs/damaged-map.svg" "$wave" || true
