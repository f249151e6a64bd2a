#!/usr/bin/env bash
# Fields written by "wavpeek-cli tag" read back by the peers people use (ffprobe,
# libsndfile's sndfile-metadata-get, mediainfo), and fields those tools wrote read by
# "tag"; the MD5 that "tag --embed-md5" stores agrees with md5sum over the data bytes.
set -uo pipefail
if [ $# -ne 1 ]; then
    echo "usage: $0 WAVPEEK_CLI" >&2
    exit 2
fi
cli=$1
for tool in sox ffprobe sndfile-metadata-get sndfile-metadata-set mediainfo md5sum; do
    if ! command -v "$tool" >/dev/null; then
        echo "interop-tag: $tool is missing; install sox, ffmpeg, sndfile-programs and mediainfo" >&2
        exit 77
    fi
done

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failures=0
expect() {   # WHAT EXPECTED ACTUAL
    if [ "$2" != "$3" ]; then
        echo "interop-tag: $1: expected '$2', got '$3'" >&2
        failures=$((failures + 1))
    fi
}

sox -n -r 44100 -c 2 -b 16 take.wav synth 0.5 sine 440 || exit 1
history=$'A=PCM,F=44100,W=16,M=stereo,T=sox\r\n'
"$cli" tag --set "bext.Description=Interview, take 3" --set bext.Originator=wavpeek \
    --set bext.OriginatorReference=REF-42 --set bext.OriginationDate=2024-05-01 \
    --set bext.OriginationTime=12:34:56 --set "bext.CodingHistory=$history" \
    --set "INFO.INAM=The Title" --set INFO.IART=Someone --set bext.LoudnessValue=-23 \
    --embed-md5 --in-place --no-undo take.wav >tag.log ||
    { cat tag.log >&2; exit 1; }

# ffprobe
tag() { ffprobe -v error -show_entries "format_tags=$1" -of default=nw=1:nk=1 take.wav; }
expect "ffprobe comment" "Interview, take 3" "$(tag comment)"
expect "ffprobe encoded_by" "wavpeek" "$(tag encoded_by)"
expect "ffprobe originator_reference" "REF-42" "$(tag originator_reference)"
expect "ffprobe date" "2024-05-01" "$(tag date)"
expect "ffprobe title" "The Title" "$(tag title)"
expect "ffprobe coding_history" "$(printf 'A=PCM,F=44100,W=16,M=stereo,T=sox\r')" "$(tag coding_history)"

# libsndfile
get() { sndfile-metadata-get "$1" take.wav | sed -n 's/^[^:]*: //p' | head -1; }
expect "sndfile description" "Interview, take 3" "$(get --bext-description)"
expect "sndfile originator" "wavpeek" "$(get --bext-originator)"
expect "sndfile orig-ref" "REF-42" "$(get --bext-orig-ref)"
expect "sndfile title" "The Title" "$(get --str-title)"

# mediainfo
info() { mediainfo --Inform="General;%$1%" take.wav; }
expect "mediainfo Description" "Interview, take 3" "$(info Description)"
expect "mediainfo Title" "The Title" "$(info Title)"
expect "mediainfo Producer" "wavpeek" "$(info Producer)"
expect "mediainfo Encoded_Date" "2024-05-01 12:34:56" "$(info Encoded_Date)"
# The loudness fields not given hold 0x7FFF, which mediainfo takes for "not measured".
expect "mediainfo LoudnessValue" "-23.00" "$(mediainfo -f take.wav | sed -n 's/^LoudnessValue *: //p')"
expect "mediainfo shows no invented loudness" "" "$(mediainfo -f take.wav | grep -E '^(LoudnessRange|MaxTruePeakLevel)')"

# The MD5: check --verify passes, and md5sum over the data bytes says the same.
"$cli" check --verify take.wav >/dev/null || { echo "interop-tag: check --verify fails" >&2; failures=$((failures + 1)); }
data=$("$cli" check --json take.wav | grep -o '"data":{[^}]*}')
start=$(grep -o '"offset":[0-9]*' <<<"$data" | cut -d: -f2)
size=$(grep -o '"size":[0-9]*' <<<"$data" | head -1 | cut -d: -f2)
sum=$(tail -c +$((start + 8 + 1)) take.wav | head -c "$size" | md5sum | cut -d' ' -f1)
stated=$("$cli" tag --json take.wav | grep -o '"md5":"[0-9a-f]*"' | cut -d'"' -f4)
expect "md5sum of the data" "$sum" "$stated"
# mediainfo reads the chunk as archive tools write it: a little-endian 128-bit number.
expect "mediainfo MD5" "$sum" "$(mediainfo --Inform='Audio;%MD5%' take.wav | tr 'A-F' 'a-f')"
# The 16 bytes at the end of the file are the digest's bytes, reversed.
expect "the chunk's bytes" "$(fold -w2 <<<"$sum" | tac | tr -d '\n')" "$(tail -c 16 take.wav | od -An -tx1 | tr -d ' \n')"

# Fields other tools wrote, read by tag.
sox -n -r 44100 -c 1 -b 16 plain.wav synth 0.2 sine 440 || exit 1
sndfile-metadata-set --bext-description "From libsndfile" --bext-originator sndfile --str-title "Their Title" \
    plain.wav theirs.wav >/dev/null || exit 1
shown=$("$cli" tag theirs.wav)
field() { sed -n "s/^  $1: \"\(.*\)\"\$/\1/p" <<<"$shown"; }
expect "tag reads sndfile's description" "From libsndfile" "$(field bext.Description)"
expect "tag reads sndfile's originator" "sndfile" "$(field bext.Originator)"
expect "tag reads sndfile's title" "Their Title" "$(field INFO.INAM)"
# ... and edits them without losing the rest.
"$cli" tag --set "bext.Description=Edited" --in-place --no-undo theirs.wav >/dev/null || exit 1
expect "sndfile reads the edit" "Edited" "$(sndfile-metadata-get --bext-description theirs.wav | sed -n 's/^[^:]*: //p')"
expect "sndfile still reads the title" "Their Title" "$(sndfile-metadata-get --str-title theirs.wav | sed -n 's/^[^:]*: //p')"

# The archive tools' core table, as they write it (LF ends, LF in the coding history),
# imported; what the peers read back, and our export of the same dialect.
sox -n -r 48000 -c 1 -b 24 core.wav synth 0.2 sine 440 || exit 1
header='FileName,Description,Originator,OriginatorReference,OriginationDate,OriginationTime,TimeReference (translated),TimeReference,BextVersion,UMID,LoudnessValue,LoudnessRange,MaxTruePeakLevel,MaxMomentaryLoudness,MaxShortTermLoudness,CodingHistory,IARL,IART,ICMS,ICMT,ICOP,ICRD,IDIT,IENG,IGNR,IKEY,IMED,INAM,IPRD,ISBJ,ISFT,ISRC,ISRF,ITCH'
{
    printf '%s\n' "$header"
    printf '%s\n' 'core.wav,"Reel 7, side A","US, Archive",USARC0000000000071200001234567,2024-05-01,12:00:00,00:00:01.000,48000,1,,-23.00,,,,,"A=ANALOGUE,M=mono,T=Studer A810
A=PCM,F=48000,W=24,M=mono,T=sox
","US, Shelf 7",,,,,2024-05-01,,,,,,Reel 7,,,,,,'
} >core.csv
"$cli" tag --import-csv core.csv --no-undo >core.log 2>&1 || { cat core.log >&2; exit 1; }
tagc() { ffprobe -v error -show_entries "format_tags=$1" -of default=nw=1:nk=1 core.wav; }
expect "core csv: ffprobe comment" "Reel 7, side A" "$(tagc comment)"
expect "core csv: ffprobe coding_history" "$(printf 'A=ANALOGUE,M=mono,T=Studer A810\r\nA=PCM,F=48000,W=24,M=mono,T=sox\r')" "$(tagc coding_history)"
expect "core csv: ffprobe time_reference" "48000" "$(tagc time_reference)"
expect "core csv: mediainfo Title" "Reel 7" "$(mediainfo --Inform='General;%Title%' core.wav)"
expect "core csv: mediainfo LoudnessValue" "-23.00" "$(mediainfo -f core.wav | sed -n 's/^LoudnessValue *: //p')"
"$cli" tag --export-csv back.csv --dialect core core.wav || exit 1
expect "core csv: our header" "$header" "$(head -1 back.csv)"
expect "core csv: LF ends only" "0" "$(tr -cd '\r' <back.csv | wc -c)"
expect "core csv: our row" "$(sed -n 2,4p core.csv | sed 's/,00:00:01.000,/,,/; s/,48000,1,/,48000,2,/')" "$(sed -n 2,4p back.csv)"

if [ "$failures" -ne 0 ]; then
    echo "interop-tag: $failures failures" >&2
    exit 1
fi
echo "interop-tag: every field agreed"
