#!/usr/bin/env bash
# Writes WAVE files with sox, ffmpeg and libsndfile's tools, damages a few, and holds
# "wavpeek-cli check" to three things: no error on an intact file, the damage found in
# a damaged one, and the same number of samples as ffprobe. Where ffprobe's number is
# known to be wrong (see KNOWN below) the samples its decoder produces are the measure.
set -uo pipefail
if [ $# -ne 1 ]; then
    echo "usage: $0 WAVPEEK_CLI" >&2
    exit 2
fi
cli=$1
for tool in sox ffmpeg ffprobe sndfile-convert sndfile-metadata-set; do
    if ! command -v "$tool" >/dev/null; then
        echo "interop: $tool is missing; install sox, ffmpeg and sndfile-programs" >&2
        exit 77
    fi
done

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1

# name|class|code: class is intact, unfinalised (a streaming writer's header, which
# must give a warning and no error) or damaged (which must give an error); code is a
# diagnostic that must be among those found, or -.
cases=()
add() { cases+=("$1|$2|$3"); }
# Runs a writer quietly; a writer that fails fails the stage.
run() {
    if ! "$@" >writer.log 2>&1; then
        echo "interop: writer failed: $*" >&2
        cat writer.log >&2
        exit 1
    fi
}

sweep=(synth 0.5 sine 300-3000)
ff_in=(-f lavfi -i "sine=frequency=440:duration=0.5:sample_rate=44100")

# sox: PCM 8 to 32 bit, float, A-law, mu-law, IMA and MS ADPCM, GSM, 1 to 8 channels
# (above 2 channels and 16 bits it writes EXTENSIBLE).
run sox -n -r 22050 -c 1 -b 8 -e unsigned sox_u8_mono.wav "${sweep[@]}";          add sox_u8_mono intact -
run sox -n -r 44100 -c 2 -b 16 sox_s16_stereo.wav "${sweep[@]}";                  add sox_s16_stereo intact -
run sox -n -r 48000 -c 1 -b 24 sox_s24_mono.wav "${sweep[@]}";                    add sox_s24_mono intact -
run sox -n -r 96000 -c 2 -b 32 sox_s32_stereo.wav "${sweep[@]}";                  add sox_s32_stereo intact -
run sox -n -r 44100 -c 1 -b 32 -e floating-point sox_f32.wav "${sweep[@]}";       add sox_f32 intact -
run sox -n -r 44100 -c 2 -b 64 -e floating-point sox_f64.wav "${sweep[@]}";       add sox_f64 intact -
run sox -n -r 8000 -c 1 -e a-law sox_alaw.wav "${sweep[@]}";                      add sox_alaw intact -
run sox -n -r 8000 -c 2 -e u-law sox_ulaw.wav "${sweep[@]}";                      add sox_ulaw intact -
run sox -n -r 22050 -c 1 -e ima-adpcm sox_ima.wav "${sweep[@]}";                  add sox_ima intact -
run sox -n -r 22050 -c 2 -e ms-adpcm sox_ms.wav "${sweep[@]}";                    add sox_ms intact -
run sox -n -r 8000 -c 1 -e gsm-full-rate sox_gsm.wav "${sweep[@]}";               add sox_gsm intact -
run sox -n -r 48000 -c 6 -b 24 sox_6ch_s24.wav "${sweep[@]}";                     add sox_6ch_s24 intact -
run sox -n -r 44100 -c 8 -b 16 sox_8ch.wav "${sweep[@]}";                         add sox_8ch intact -
# Through a real pipe sox cannot go back to patch the sizes.
sox -n -r 44100 -c 2 -b 16 -t wav - "${sweep[@]}" 2>/dev/null | cat >sox_pipe.wav; add sox_pipe unfinalised header-not-finalised

# ffmpeg: the same formats through its encoders, EXTENSIBLE above 2 channels, RF64,
# "bext"; one process writes them all, as its start-up is most of the cost.
ff_out=()
ff() { ff_out+=("${@:2}" "$1.wav"); add "$1" intact -; }
ff ff_u8 -c:a pcm_u8
ff ff_s16 -c:a pcm_s16le
ff ff_s24_stereo -ac 2 -c:a pcm_s24le
ff ff_s32 -c:a pcm_s32le
ff ff_f32 -c:a pcm_f32le
ff ff_f64_stereo -ac 2 -c:a pcm_f64le
ff ff_alaw -ar 8000 -c:a pcm_alaw
ff ff_mulaw -ar 8000 -c:a pcm_mulaw
ff ff_ima -c:a adpcm_ima_wav
ff ff_ima_stereo -ac 2 -c:a adpcm_ima_wav
ff ff_ms_stereo -ac 2 -c:a adpcm_ms
ff ff_gsm -ar 8000 -c:a libgsm_ms
ff ff_6ch -ac 6 -c:a pcm_s16le
ff ff_8ch_s24 -ac 8 -c:a pcm_s24le
ff ff_rf64 -c:a pcm_s16le -rf64 always
ff ff_bext -c:a pcm_s16le -write_bext 1 -metadata "description=A sweep for the check" \
    -metadata originator=interop -metadata origination_date=2024-05-01 -metadata origination_time=12:00:00
run ffmpeg -y "${ff_in[@]}" "${ff_out[@]}"
# Through a real pipe ffmpeg cannot go back either.
ffmpeg -v error "${ff_in[@]}" -c:a pcm_s16le -f wav - 2>/dev/null | cat >ff_pipe.wav; add ff_pipe unfinalised header-not-finalised
ffmpeg -v error "${ff_in[@]}" -c:a adpcm_ima_wav -f wav - 2>/dev/null | cat >ff_pipe_ima.wav
add ff_pipe_ima unfinalised header-not-finalised
ffmpeg -v error "${ff_in[@]}" -c:a pcm_s16le -rf64 always -f wav - 2>/dev/null | cat >ff_pipe_rf64.wav
add ff_pipe_rf64 unfinalised header-not-finalised

# libsndfile's tools: converted from a sox file, then INFO and "bext" strings set.
run sox -n -r 44100 -c 2 -b 16 source.wav "${sweep[@]}"
run sox -n -r 8000 -c 1 -b 16 source_8k.wav "${sweep[@]}"
for enc in pcmu8 pcm16 pcm24 pcm32 float32 float64 ulaw alaw ima-adpcm ms-adpcm; do
    run sndfile-convert "-$enc" source.wav "sf_$enc.wav"; add "sf_$enc" intact -
done
run sndfile-convert -gsm610 source_8k.wav sf_gsm610.wav;                         add sf_gsm610 intact -
run sndfile-metadata-set --str-title "Sweep" --str-artist "interop" --str-comment "written by libsndfile" \
    --bext-description "A sweep for the check" --bext-originator interop --bext-orig-ref REF-1 \
    --bext-coding-hist "A=PCM,F=44100,W=16,M=stereo" source.wav sf_info_bext.wav
add sf_info_bext intact -

# Damage that real users meet: a cut recording, a RIFF size a crash left at zero, a cut
# block-coded file; and junk appended after the RIFF, which leaves the file whole (a warning).
head -c $(( $(stat -c %s ff_s16.wav) * 7 / 10 )) ff_s16.wav >cut.wav;            add cut damaged chunk-overrun
# Cut after its first two 512-byte blocks (its "data" starts at 60).
head -c $((60 + 2 * 512)) sox_ima.wav >cut_ima.wav;                               add cut_ima damaged chunk-overrun
cp sox_s16_stereo.wav riff_zero.wav
printf '\0\0\0\0' | dd of=riff_zero.wav bs=1 seek=4 conv=notrunc status=none;   add riff_zero damaged riff-size-under
cp sf_pcm16.wav trailing_junk.wav
yes 'trailing junk from a careless tool' | head -c 1000 >>trailing_junk.wav;    add trailing_junk intact trailing-bytes

# Where ffprobe's duration_ts is known to be wrong, and why; there the decoded samples count.
# ffmpeg's reader counts an IMA ADPCM "data" chunk as 4-bit samples, block headers
# included, whenever "fact" is missing or does not fit, and believes "fact" over a cut
# file; its decoder gives whole blocks x samples per block, as check does.
declare -A KNOWN=(
    [sf_ima-adpcm]="libsndfile's \"fact\" is half the samples; ffprobe then counts the block headers as samples"
    [ff_pipe_ima]="no \"fact\" through a pipe; ffprobe counts the block headers as samples"
    [cut_ima]="ffprobe gives the \"fact\" length of the whole recording; only the blocks held decode"
)

frames_of() { sed -n 's/^data: .* \([0-9][0-9]*\) frames.*/\1/p' <<<"$1"; }
decoded() {
    ffprobe -v error -select_streams a:0 -show_entries frame=nb_samples -of csv=p=0 "$1" 2>/dev/null |
        awk '{ s += $1 } END { print s + 0 }'
}

# ffprobe's start-up dominates the stage: four at a time.
for entry in "${cases[@]}"; do echo "${entry%%|*}"; done |
    xargs -P 4 -I{} sh -c 'ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 {}.wav >{}.probe 2>/dev/null'

failures=0
fail() { echo "interop: $1: $2" >&2; failures=$((failures + 1)); }
for entry in "${cases[@]}"; do
    IFS='|' read -r name class code <<<"$entry"
    file=$name.wav
    out=$("$cli" check "$file")
    status=$?
    case $class in
        intact | unfinalised) [ $status -eq 0 ] || fail "$name" "error on a file that is not damaged: $(grep '^  error' <<<"$out")" ;;
        damaged) [ $status -eq 1 ] || fail "$name" "exit status $status, not 1, on a damaged file" ;;
    esac
    if [ "$code" != - ] && ! grep -q "\[$code\]" <<<"$out"; then
        fail "$name" "no $code diagnostic"
    fi
    ours=$(frames_of "$out")
    probe=$(cat "$name.probe")
    if [ -n "${KNOWN[$name]:-}" ]; then
        dec=$(decoded "$file")
        [ "$ours" = "$dec" ] || fail "$name" "$ours frames, the decoder gives $dec (ffprobe says $probe)"
        echo "interop: $name: $ours frames, as decoded; ffprobe says $probe: ${KNOWN[$name]}"
    elif [ "$ours" != "$probe" ]; then
        fail "$name" "$ours frames, ffprobe says $probe, the decoder gives $(decoded "$file")"
    fi
done
echo "interop: ${#cases[@]} files checked, $failures failures"
[ $failures -eq 0 ]
