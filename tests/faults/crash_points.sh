#!/bin/sh
# Every persistence point of an edit, one at a time: each write, fsync, rename, truncate
# and unlink call of repair and tag made to fail (EIO, ENOSPC) or to kill the process
# (SIGKILL on entering it), from outside with strace. After each, FILE must be the old
# file or the new one, or be settled exactly: its undo script gives the old file back,
# and the next run of the same command gives the new one (and an undo that leads back).
# WAVPEEK_CRASH_EVERY=K explores every K-th point only (the sanitizer stage).
set -u
cli=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
every=${WAVPEEK_CRASH_EVERY:-1}
command -v strace >/dev/null || { echo "strace is missing: skipped"; exit 77; }
command -v python3 >/dev/null || { echo "python3 is missing: skipped"; exit 77; }
strace -f -qq -o /dev/null true 2>/dev/null || { echo "strace cannot trace here: skipped"; exit 77; }
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
calls=write,pwrite64,pwritev,copy_file_range,fsync,fdatasync,rename,renameat,renameat2,linkat,ftruncate,unlink,unlinkat

# fixture NAME: a WAVE file for one case, built here.
fixture() {
    python3 - "$1" <<'PY'
import struct, sys
def chunk(i, b): return i + struct.pack('<I', len(b)) + b + (b'\0' if len(b) % 2 else b'')
fmt = chunk(b'fmt ', struct.pack('<HHIIHH', 1, 1, 44100, 88200, 2, 16))
samples = bytes((i * 7 + 3) & 255 for i in range(20000))
bext = bytearray(602); bext[:6] = b'Take 1'; bext[320:330] = b'2024-05-01'; bext[330:338] = b'12:34:56'
bext = bytes(bext)
def wave(body, riff=None): return b'RIFF' + struct.pack('<I', len(body) + 4 if riff is None else riff) + b'WAVE' + body
name = sys.argv[1]
if name == 'unfinalised':   # sizes never written; an even count: patched in place
    out = wave(fmt + b'data' + struct.pack('<I', 0) + samples, 0)
elif name == 'odd':         # an odd count: a pad byte goes in, a copy
    out = wave(fmt + b'data' + struct.pack('<I', 0) + samples + b'\x01', 0)
elif name == 'bext':
    out = wave(fmt + chunk(b'bext', bext) + chunk(b'data', samples))
elif name == 'junk':
    out = wave(fmt + chunk(b'bext', bext) + chunk(b'JUNK', bytes(64)) + chunk(b'data', samples))
else:                       # plain: a new bext is appended
    out = wave(fmt + chunk(b'data', samples))
sys.stdout.buffer.write(out)
PY
}

history='bext.CodingHistory=A=PCM,F=44100,W=16,M=mono,T=take two\r\n'
points=0 failures=0

# check CASE FIXTURE OUT-OR-EMPTY ARGS...: every point of one edit.
check() {
    case=$1 fixture=$2 out=$3
    shift 3
    base=$work/base
    rm -rf "$base" && mkdir "$base" && fixture "$fixture" > "$base/old.wav" || return 1
    cp "$base/old.wav" "$base/f.wav"
    target=$base/f.wav
    [ -z "$out" ] || target=$base/o.wav
    (cd "$base" && "$cli" "$@" --no-undo f.wav >/dev/null 2>&1 || "$cli" "$@" f.wav >/dev/null) ||
        { echo "$case: the edit fails without a fault"; failures=$((failures + 1)); return; }
    cp "$target" "$base/new.wav"
    rm -f "$base/f.wav.wavpeek-undo" "$base/o.wav"
    cp "$base/old.wav" "$base/f.wav"
    (cd "$base" && strace -f -qq -o "$base/trace" -e trace=$calls "$cli" "$@" f.wav >/dev/null 2>&1)
    for call in $(echo "$calls" | tr , ' '); do
        count=$(grep -c "^[0-9]* *$call(" "$base/trace")
        n=1
        while [ "$n" -le "$count" ]; do
            for how in error=EIO error=ENOSPC signal=KILL; do
                points=$((points + 1))
                [ $((points % every)) -eq 0 ] || continue
                point "$case: $call #$n $how" "$out" "$call:$how:when=$n" "$@"
            done
            n=$((n + 1))
        done
    done
}

fail() {
    echo "$1"
    failures=$((failures + 1))
}

# point NAME OUT INJECT ARGS...: one run with one fault, and what it leaves.
point() {
    name=$1 out=$2 inject=$3
    shift 3
    d=$work/d
    rm -rf "$d" && mkdir "$d" && cp "$base/old.wav" "$d/f.wav"
    (cd "$d" && strace -f -qq -o /dev/null -e trace="${inject%%:*}" -e inject="$inject" "$cli" "$@" f.wav >/dev/null 2>&1)
    if [ -n "$out" ]; then
        cmp -s "$d/f.wav" "$base/old.wav" || fail "$name: FILE changed"
        [ ! -e "$d/o.wav" ] || cmp -s "$d/o.wav" "$base/new.wav" || fail "$name: a partial OUT was left"
    elif ! cmp -s "$d/f.wav" "$base/old.wav" && ! cmp -s "$d/f.wav" "$base/new.wav"; then
        # Neither: its undo must give the old file back.
        rm -rf "$work/u" && cp -r "$d" "$work/u"
        [ -e "$work/u/f.wav.wavpeek-undo" ] || fail "$name: neither file, and no undo"
        (sh "$work/u/f.wav.wavpeek-undo" 2>/dev/null && cmp -s "$work/u/f.wav" "$base/old.wav") ||
            fail "$name: the undo does not give the old file back"
    fi
    # The next run makes the change whole, and leaves nothing of the cut-off run.
    rm -f "$d/o.wav.partial"
    (cd "$d" && "$cli" "$@" f.wav >/dev/null 2>&1)
    status=$?
    if [ -n "$out" ]; then
        { [ $status -eq 0 ] || [ $status -eq 73 ]; } && cmp -s "$d/o.wav" "$base/new.wav" ||
            fail "$name: the next run does not give OUT ($status)"
    else
        [ $status -eq 0 ] && cmp -s "$d/f.wav" "$base/new.wav" || fail "$name: the next run does not settle it ($status)"
        if [ -e "$d/f.wav.wavpeek-undo" ] && ! cmp -s "$d/f.wav" "$base/old.wav"; then
            (sh "$d/f.wav.wavpeek-undo" 2>/dev/null && cmp -s "$d/f.wav" "$base/old.wav") ||
                fail "$name: the undo after the next run does not give the old file back"
        fi
    fi
    left=$(cd "$d" && ls -A | grep -v -x -e f.wav -e f.wav.wavpeek-undo -e o.wav)
    [ -z "$left" ] || fail "$name: left $left"
}

check "repair in place" unfinalised "" repair --in-place
check "repair to a copy" unfinalised o repair -o o.wav
check "repair in place, a copy" odd "" repair --in-place
check "tag in place, patched" bext "" tag --set bext.Description=New --in-place
check "tag in place, into JUNK" junk "" tag --set "$history" --in-place
check "tag in place, appended" plain "" tag --set bext.Originator=wavpeek --in-place
check "tag in place, a copy" bext "" tag --set "$history" --in-place
check "tag to a copy" bext o tag --set bext.Description=New -o o.wav
echo "crash points: $points explored, every $every run, $failures failed"
[ "$failures" -eq 0 ]
