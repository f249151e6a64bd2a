#!/usr/bin/env bash
# Damages files the way real writers and users do, gives them back with
# "wavpeek-cli repair", and holds each repaired file to four things: check finds no error,
# a second repair changes nothing, the sample bytes are those of the damaged file, and
# ffprobe's decoder gives as many samples as those bytes hold (whole frames); and writers
# killed part way (ffmpeg recording, sox to a pipe, a Python writer with chunks after its
# samples), whose repaired data ffmpeg must decode to the very samples they wrote.
set -uo pipefail
if [ $# -ne 1 ]; then
    echo "usage: $0 WAVPEEK_CLI" >&2
    exit 2
fi
cli=$1
for tool in sox ffmpeg ffprobe python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "interop-repair: $tool is missing; install sox and ffmpeg" >&2
        exit 77
    fi
done

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1

run() {
    if ! "$@" >writer.log 2>&1; then
        echo "interop-repair: writer failed: $*" >&2
        cat writer.log >&2
        exit 1
    fi
}
le32() {
    local B
    for B in 0 8 16 24; do printf "\\x$(printf %02x $(($1 >> B & 255)))"; done
}
# Writes the 32-bit little-endian VALUE at OFFSET of FILE.
put32() { le32 "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# A sox recording cut part way through a frame, as a copy that stopped.
run sox -n -r 44100 -c 2 -b 16 sox.wav synth 1 sine 440
head -c 100001 sox.wav >sox_cut.wav
# ffmpeg writing to a pipe: its sizes stay placeholders; the same as RF64.
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=1" -c:a pcm_s16le -f wav - 2>/dev/null | cat >ff_pipe.wav
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=1" -c:a pcm_s16le -rf64 always -f wav - 2>/dev/null |
    cat >ff_pipe_rf64.wav
# A recorder that crashed before it patched its header: RIFF and "data" sizes 0.
cp sox.wav crashed.wav
put32 crashed.wav 4 0
put32 crashed.wav 40 0
# A writer that ignores the pad rule: a 3-byte chunk before "data" with no pad byte.
{
    head -c 36 sox.wav
    printf 'note'; le32 3; printf 'abc'
    tail -c +37 sox.wav
} >odd_unpadded.wav
put32 odd_unpadded.wav 4 $(($(stat -c %s odd_unpadded.wav) - 8))

json_number() { grep -o "\"$2\":[0-9]*" <<<"$1" | head -1 | cut -d: -f2; }
decoded() {
    ffprobe -v error -select_streams a:0 -show_entries frame=nb_samples -of csv=p=0 "$1" 2>/dev/null |
        awk '{ s += $1 } END { print s + 0 }'
}

failures=0
fail() { echo "interop-repair: $1: $2" >&2; failures=$((failures + 1)); }
for name in sox_cut ff_pipe ff_pipe_rf64 crashed odd_unpadded; do
    in=$name.wav out=$name.repaired.wav
    before=$("$cli" check --json "$in")
    data=$(grep -o '"data":{"offset":[0-9]*' <<<"$before" | cut -d: -f3)
    align=$(json_number "$before" block_align)
    held=$(($(stat -c %s "$in") - data - 8))
    if ! said=$("$cli" repair -o "$out" "$in"); then
        fail "$name" "repair failed: $said"
        continue
    fi
    after=$("$cli" check "$out") || fail "$name" "check finds errors in the repaired file: $(grep '^  error' <<<"$after")"
    again=$("$cli" repair "$out")
    [ "$again" = "nothing to repair" ] || fail "$name" "a second repair would change: $again"
    out_data=$(grep -o '"data":{"offset":[0-9]*' <<<"$("$cli" check --json "$out")" | cut -d: -f3)
    cmp -s <(tail -c +$((data + 9)) "$in" | head -c "$held") <(tail -c +$((out_data + 9)) "$out" | head -c "$held") ||
        fail "$name" "the sample bytes changed"
    samples=$(decoded "$out")
    [ "$samples" = $((held / align)) ] ||
        fail "$name" "ffprobe decodes $samples samples, the $held bytes of data hold $((held / align))"
    echo "interop-repair: $name: $(grep -c '^offset' <<<"$said") changes, $samples samples decoded"
done

# Writers killed part way: the repaired data must decode, through ffmpeg, to exactly the
# samples they wrote, and every metadata chunk must stay a chunk.
# ffmpeg recording to a file, killed: its sizes stay -1.
ffmpeg -v error -y -re -f lavfi -i "sine=frequency=440:duration=30:sample_rate=44100" -c:a pcm_s16le \
    -flush_packets 1 killed.wav &
pid=$!
sleep 2
kill -9 "$pid"
wait "$pid" 2>/dev/null
# sox writing to a pipe, the pipe cut: its sizes are sox's placeholders.
sox -n -r 44100 -c 2 -b 16 -t wav - synth 2 sine 440 2>/dev/null | head -c 200001 >sox_pipe.wav
# A Python writer that appends "cue " and "LIST" after the samples and dies before it
# patches its sizes; the samples it wrote are kept beside it.
python3 - <<'PY'
import os, struct, wave
samples = b"".join(struct.pack("<hh", (i * 37) % 20000 - 10000, (i * 53) % 20000 - 10000) for i in range(22050))
open("python_written.raw", "wb").write(samples)
f = open("python_cue_list.wav", "wb")
w = wave.open(f, "wb")
w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
# Its header is written for the first block of samples and patched only on close.
w.writeframesraw(samples[:4096])
w.writeframesraw(samples[4096:])
f.write(b"cue " + struct.pack("<I", 28) + struct.pack("<III4sIII", 1, 1, 4410, b"data", 0, 0, 4410))
info = b"INFO" + b"INAM" + struct.pack("<I", 8) + b"Take 12\0"
f.write(b"LIST" + struct.pack("<I", len(info)) + info)
f.flush()
os._exit(0)
PY
written() {
    case $1 in
    python_cue_list) cat python_written.raw ;;
    *) # what the killed writer flushed: the bytes after its "data" header, whole frames
        local in=$1.wav before data held
        before=$("$cli" check --json "$in")
        data=$(grep -o '"data":{"offset":[0-9]*' <<<"$before" | cut -d: -f3)
        held=$(($(stat -c %s "$in") - data - 8))
        tail -c +$((data + 9)) "$in" | head -c $((held / 4 * 4)) ;;
    esac
}
for name in killed sox_pipe python_cue_list; do
    in=$name.wav out=$name.repaired.wav
    if ! said=$("$cli" repair -o "$out" "$in"); then
        fail "$name" "repair failed: $said"
        continue
    fi
    "$cli" check "$out" >/dev/null || fail "$name" "check finds errors in the repaired file"
    [ "$("$cli" repair "$out")" = "nothing to repair" ] || fail "$name" "a second repair would change it"
    ffmpeg -v error -i "$out" -f s16le -c:a pcm_s16le - >"$name.decoded" 2>/dev/null
    cmp -s <(written "$name") "$name.decoded" || fail "$name" "ffmpeg does not decode the samples written"
    ids=$("$cli" check --json "$in" | grep -o '"id":"[^"]*"' | sort | tr -d '\n')
    [ "$("$cli" check --json "$out" | grep -o '"id":"[^"]*"' | sort | tr -d '\n')" = "$ids" ] ||
        fail "$name" "the chunks changed"
    echo "interop-repair: $name: $(grep -c '^offset' <<<"$said") changes, $(stat -c %s "$name.decoded") bytes decoded"
done

# Rebuilt with --reconstruct, then decoded by ffmpeg to the very samples that were there.
# A take by sox whose first 4 KiB were overwritten with zeros, beside another take of the
# same settings: the zeros where samples were stay samples.
run sox -n -r 48000 -c 2 -b 24 sibling.wav synth 0.1 sine 440
run sox -n -r 48000 -c 2 -b 24 take.wav synth 2 sine 660
cp take.wav head_zeroed.wav
dd if=/dev/zero of=head_zeroed.wav bs=4096 count=1 conv=notrunc status=none
data=$(grep -o '"data":{"offset":[0-9]*' <<<"$("$cli" check --json take.wav)" | cut -d: -f3)
tail -c +$((data + 9)) head_zeroed.wav >head_zeroed.expected
# A Python recorder that wrote "fmt ", "bext" and "iXML", then its samples, and never the
# "data" header.
python3 - <<'PY'
import struct
samples = b"".join(struct.pack("<h", (i * 41) % 30000 - 15000) for i in range(44100))
open("data_header_missing.expected", "wb").write(samples)
fmt = struct.pack("<HHIIHH", 1, 1, 44100, 88200, 2, 16)
bext = bytearray(602)
bext[0:6] = b"Take 3"
history = b"A=PCM,F=44100,W=16,M=mono\r\n"
bext += history
xml = b'<?xml version="1.0"?><BWFXML><SPEED><FILE_SAMPLE_RATE>44100</FILE_SAMPLE_RATE></SPEED></BWFXML>'
xml += b"\0" * (len(xml) % 2)
body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt
body += b"bext" + struct.pack("<I", len(bext)) + bytes(bext) + b"\0" * (len(bext) % 2)
body += b"iXML" + struct.pack("<I", len(xml)) + xml + samples
open("data_header_missing.wav", "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
PY
for name in head_zeroed data_header_missing; do
    in=$name.wav out=$name.repaired.wav like=()
    [ "$name" = head_zeroed ] && like=(--like sibling.wav)
    if "$cli" repair -o "$out" "$in" >/dev/null; then
        fail "$name" "repaired without --reconstruct"
    fi
    if ! said=$("$cli" repair --reconstruct "${like[@]}" -o "$out" "$in"); then
        fail "$name" "repair --reconstruct failed: $said"
        continue
    fi
    "$cli" check "$out" >/dev/null || fail "$name" "check finds errors in the repaired file"
    [ "$("$cli" repair "$out")" = "nothing to repair" ] || fail "$name" "a second repair would change it"
    codec=pcm_s16le
    [ "$name" = head_zeroed ] && codec=pcm_s24le
    ffmpeg -v error -i "$out" -f "${codec#pcm_}" -c:a "$codec" - >"$name.decoded" 2>/dev/null
    cmp -s "$name.expected" "$name.decoded" || fail "$name" "ffmpeg does not decode the samples that were there"
    echo "interop-repair: $name: rebuilt from $(grep -c "^evidence" <<<"$said") evidence lines, $(stat -c %s "$name.decoded") bytes decoded"
done
ids=$("$cli" check --json data_header_missing.repaired.wav | grep -o '"id":"[^"]*"' | tr -d '\n')
[ "$ids" = '"id":"fmt ""id":"bext""id":"iXML""id":"data"' ] || fail data_header_missing "the chunks are $ids"
echo "interop-repair: 10 files repaired, $failures failures"
[ $failures -eq 0 ]
