#!/usr/bin/env bash
# The archive tool (mediaconch) and our policy library apply the same policies to the
# same files: a policy mediaconch makes from a fixture with --CreatePolicy, one made
# from another, and one written by hand with "or", nesting, levels and each operator.
# For every rule we evaluate our pass or fail must be mediaconch's, except where it
# contradicts its own operator's meaning (policy.py lists those); every rule we do not
# evaluate must be reported as such.
set -uo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 POLICY_PROBE POLICY_PY" >&2
    exit 2
fi
probe=$1
compare=$2
for tool in sox ffmpeg sndfile-metadata-set mediaconch python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "interop-policy: $tool is missing; install sox, ffmpeg, sndfile-programs, mediaconch and python3" >&2
        exit 77
    fi
done

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
# mediaconch keeps a database of reports under the home folder.
export HOME=$dir/home
mkdir -p "$HOME" files
run() {
    if ! "$@" >writer.log 2>&1; then
        echo "interop-policy: writer failed: $*" >&2
        cat writer.log >&2
        exit 1
    fi
}

# Files from sox and ffmpeg: PCM at 8 to 32 bits, float, A-law, mu-law, ADPCM, GSM,
# WAVE_FORMAT_EXTENSIBLE with channel masks, RF64 and "bext".
sweep=(synth 0.5 sine 300-3000)
run sox -n -r 22050 -c 1 -b 8 -e unsigned files/u8.wav "${sweep[@]}"
run sox -n -r 44100 -c 2 -b 16 files/s16.wav "${sweep[@]}"
run sox -n -r 96000 -c 1 -b 24 files/s24_96k.wav synth 1.3 sine 440
run sox -n -r 96000 -c 2 -b 32 files/s32.wav "${sweep[@]}"
run sox -n -r 44100 -c 1 -b 32 -e floating-point files/f32.wav "${sweep[@]}"
run sox -n -r 44100 -c 2 -b 64 -e floating-point files/f64.wav "${sweep[@]}"
run sox -n -r 8000 -c 1 -e a-law files/alaw.wav "${sweep[@]}"
run sox -n -r 8000 -c 2 -e u-law files/ulaw.wav "${sweep[@]}"
run sox -n -r 22050 -c 1 -e ima-adpcm files/ima.wav "${sweep[@]}"
run sox -n -r 22050 -c 2 -e ms-adpcm files/ms.wav "${sweep[@]}"
run sox -n -r 8000 -c 1 -e gsm-full-rate files/gsm.wav "${sweep[@]}"
run sox -n -r 48000 -c 6 -b 24 files/six.wav "${sweep[@]}"
run sox -n -r 44100 -c 8 -b 16 files/eight.wav "${sweep[@]}"
run ffmpeg -v error -y -f lavfi -i "sine=frequency=440:duration=0.5:sample_rate=48000" \
    -c:a pcm_s16le files/ff_s16.wav -ac 2 -c:a pcm_s24le files/ff_s24.wav -c:a pcm_f32le files/ff_f32.wav \
    -ac 6 -c:a pcm_s16le files/ff_6ch.wav -c:a pcm_s16le -rf64 always files/ff_rf64.wav \
    -c:a pcm_s16le -write_bext 1 -metadata "description=A sweep" -metadata originator=interop \
    -metadata origination_date=2024-05-01 -metadata origination_time=12:00:00 -metadata title=Sweep files/ff_bext.wav
# Every "bext" field, version 2 with loudness, and LIST "INFO", by libsndfile.
run sndfile-metadata-set --bext-description "Interview, take 3" --bext-originator "Archive" \
    --bext-orig-ref "USID0123456789" --bext-orig-date 2024-05-01 --bext-orig-time 12:34:56 --bext-time-ref 48000 \
    --bext-coding-hist $'A=PCM,F=96000,W=24,M=mono,T=sox\r\n' --bext-loudness-value -23.5 \
    --bext-loudness-range 5.2 --bext-max-truepeak -1.0 --str-title "The Title" --str-artist "Someone" \
    --str-comment "A comment" --str-copyright "(c) Archive" --str-date 2024 --str-album "Album" \
    files/s24_96k.wav files/full.wav
# What the writers do not make: every INFO id, a pad byte, 24 bits in 32, an LFE-only
# mask, a "bext" without a date, an "MD5 " chunk, a name without an extension.
python3 - <<'EOF' || exit 1
import hashlib, struct
def chunk(cid, body):
    return cid.encode() + struct.pack('<I', len(body)) + body + (b'\0' if len(body) % 2 else b'')
def fmt(channels=2, rate=44100, bits=16, tag=1):
    align = channels * bits // 8
    return chunk('fmt ', struct.pack('<HHIIHH', tag, channels, rate, rate * align, align, bits))
def ext(channels, rate, bits, mask, valid):
    align = channels * bits // 8
    guid = bytes.fromhex('0100000000001000800000aa00389b71')
    return chunk('fmt ', struct.pack('<HHIIHHHHI', 0xFFFE, channels, rate, rate * align, align, bits, 22, valid, mask) + guid)
def bext(description=b'', originator=b'', date=b'', time=b'', reference=0):
    pad = lambda s, n: s.ljust(n, b'\0')
    return chunk('bext', pad(description, 256) + pad(originator, 32) + pad(b'', 32) + pad(date, 10) + pad(time, 8)
                 + struct.pack('<QH', reference, 1) + bytes(254))
def info(pairs):
    return chunk('LIST', b'INFO' + b''.join(chunk(k, v.encode() + b'\0') for k, v in pairs))
def wave(path, *chunks):
    body = b'WAVE' + b''.join(chunks)
    open('files/' + path, 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
ids = 'IARL IART ICMS ICMT ICOP ICRD ICRP IDIM IDPI IENG IGNR IKEY ILGT IMED INAM IPLT IPRD ISBJ ISFT ISHP ISRC ISRF ITCH ITRK IPRT IWRI'
data = bytes(range(256)) * 16
wave('info.wav', fmt(), info([(i, 'v' + i) for i in ids.split()]), chunk('data', data))
wave('odd.wav', fmt(1, 22050, 8), chunk('data', data[:4001]), info([('INAM', 'after')]))
wave('v24in32.wav', ext(2, 48000, 32, 3, 24), chunk('data', data))
wave('lfe.wav', ext(1, 48000, 16, 8, 16), chunk('data', data))
wave('bext_nodate.wav', fmt(), bext(b'No date', b'Someone', reference=44100 * 3600), chunk('data', data))
wave('md5.wav', fmt(), chunk('data', data), chunk('MD5 ', hashlib.md5(data).digest()))
wave('noext', fmt(1, 8000, 16), chunk('data', data))
EOF

# The policies: two made by mediaconch, one by hand.
mkdir -p policies
mediaconch --CreatePolicy files/full.wav >policies/created_full.xml || exit 1
mediaconch --CreatePolicy files/six.wav >policies/created_six.xml || exit 1
cat >policies/hand.xml <<'EOF'
<?xml version="1.0"?>
<policy type="and" name="An archive's masters">
  <description>Masters: 96 or 48 kHz at 24 bits, or anything at 44.1 kHz; no more than stereo</description>
  <policy type="or" name="Rate and depth">
    <policy type="and" name="High resolution">
      <policy type="or" name="Rate">
        <rule name="96 kHz" value="SamplingRate" tracktype="Audio" occurrence="*" operator="=">96000</rule>
        <rule name="48 kHz" value="SamplingRate" tracktype="Audio" occurrence="*" operator="=">48000</rule>
      </policy>
      <rule name="24 bits" value="BitDepth" tracktype="Audio" occurrence="*" operator="=">24</rule>
    </policy>
    <rule name="CD rate" value="SamplingRate" tracktype="Audio" occurrence="1" operator="=">44100</rule>
  </policy>
  <rule name="At most stereo" value="Channels" tracktype="Audio" occurrence="*" operator="&lt;=">2</rule>
  <rule name="Not mono" value="Channels" tracktype="Audio" occurrence="*" operator="!=">1</rule>
  <rule name="Over 8 bits" value="BitDepth" tracktype="Audio" occurrence="*" operator="&gt;">8</rule>
  <rule name="Under two hours" value="Duration" tracktype="General" occurrence="*" operator="&lt;">7200</rule>
  <rule name="At least 0.5 s" value="Duration" tracktype="Audio" occurrence="*" operator="&gt;=">0.5</rule>
  <rule name="Small" value="FileSize" tracktype="General" occurrence="*" operator="&lt;">200000</rule>
  <rule name="PCM" value="Format" tracktype="Audio" occurrence="*" operator="=">PCM</rule>
  <rule name="Wave extension" value="FileExtension" tracktype="General" occurrence="*" operator="=">wav</rule>
  <rule name="Has bext" value="extra[1]/bext_Present" tracktype="General" occurrence="*" operator="exists"/>
  <rule name="No title" value="Title" tracktype="General" occurrence="*" operator="must not exist"/>
  <rule name="Codec from the GUID" value="CodecID" tracktype="Audio" occurrence="*" operator="starts with">0000000</rule>
  <rule name="Not from ffmpeg" value="Encoded_Application" tracktype="General" occurrence="*" operator="must not start with">Lavf</rule>
  <rule name="Front speakers" value="ChannelPositions" tracktype="Audio" occurrence="*" operator="starts with">Front</rule>
  <rule name="Layout" value="ChannelLayout" tracktype="Audio" occurrence="*" operator="=">L R</rule>
  <rule name="Settings" value="Format_Settings" tracktype="General" occurrence="*" operator="=">PcmWaveformat</rule>
  <rule name="Bit rate" value="OverallBitRate" tracktype="General" occurrence="*" operator="&gt;">100000</rule>
  <rule name="Stream" value="StreamSize" tracktype="Audio" occurrence="*" operator="&lt;">100000</rule>
  <rule name="Samples" value="SamplingCount" tracktype="Audio" occurrence="*" operator="&gt;=">11026</rule>
  <rule name="Delay" value="Delay" tracktype="Audio" occurrence="*" operator="&lt;">1</rule>
  <rule name="Sign" value="Format_Settings_Sign" tracktype="Audio" occurrence="*" operator="=">Signed</rule>
  <rule name="Float" value="Format_Profile" tracktype="Audio" occurrence="*" operator="!=">Float</rule>
  <rule name="No video" value="Format" tracktype="Video" occurrence="*" operator="must not exist"/>
  <rule name="Mode" value="BitRate_Mode" tracktype="Audio" occurrence="*" operator="=">CBR</rule>
  <rule name="Rate as text" value="SamplingRate" tracktype="Audio" occurrence="*" operator="&lt;">a</rule>
  <rule name="Not derived" value="Format_Commercial_IfAny" tracktype="General" occurrence="*" operator="exists"/>
  <policy type="and" name="Warnings only" level="warn">
    <rule name="Mono" value="Channels" tracktype="Audio" occurrence="*" operator="=">1</rule>
    <rule name="Info level" level="info" value="BitDepth" tracktype="Audio" occurrence="*" operator="=">16</rule>
  </policy>
</policy>
EOF

# Theirs, one file a run; ours, all at once.
: >ours.tsv
for policy in policies/*.xml; do
    name=$(basename "$policy" .xml)
    mkdir -p "theirs/$name"
    for file in files/*; do
        if ! mediaconch -p "$policy" -fx "$file" >"theirs/$name/$(basename "$file").xml" 2>mediaconch.log; then
            echo "interop-policy: mediaconch failed on $file with $policy" >&2
            cat mediaconch.log >&2
            exit 1
        fi
    done
    if ! "$probe" "$policy" files/* >probe.tsv; then
        echo "interop-policy: the probe failed with $policy" >&2
        exit 1
    fi
    sed "s|^|$name\t|" probe.tsv >>ours.tsv
done
python3 "$compare" ours.tsv theirs
