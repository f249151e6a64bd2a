#!/usr/bin/python3
"""The damage lab: well-formed originals from real writers, every damage a recorder, a
copy or a disk does to them, "wavpeek-cli repair" (plain, and --reconstruct with each
source of evidence) on each damaged file, and each result judged against its original.

A result is
  exact    the repaired file's samples are the original's (as the damaged file still
           holds them: a zeroed head zeroes the samples it covers);
  prefix   they are the first bytes of those samples, and the repair or the check of the
           result names how many it kept;
  refused  repair changed nothing and said why;
  damaged  anything else: a sample that is not the original's, a byte of metadata or of
           an appended tag taken for a sample, a format that is not the original's, a
           metadata chunk the damaged file held whole that is neither in the result nor
           in a side file, a crash.

  damage_lab.py [--sample N] [--seed S] [--keep DIR] [--verbose] WAVPEEK_CLI

Without --sample every case runs; with it, N of them chosen by the seed (and the
undamaged originals always). Prints the counts; exits 1 when any result is damaged.
Writers that are not installed are left out and said so.
"""

import argparse
import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

# --- originals --------------------------------------------------------------------


def chunk(cid, body):
    return cid.encode("latin-1") + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")


def riff(chunks, form=b"WAVE"):
    body = form + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def sine_frames(frames, channels, bits, rate, freq, flt=False, seed=1):
    """Sound with a little noise, in the given sample layout."""
    rnd = random.Random(seed)
    out = bytearray()
    for i in range(frames):
        for c in range(channels):
            v = 0.6 * math.sin(2 * math.pi * freq * (c + 1) * i / rate) + 0.05 * (rnd.random() - 0.5)
            if flt:
                out += struct.pack("<f" if bits == 32 else "<d", v)
            elif bits == 8:
                out.append(max(0, min(255, int(128 + v * 127))))
            else:
                full = (1 << (bits - 1)) - 1
                out += int(v * full).to_bytes(bits // 8, "little", signed=True)
    return bytes(out)


def fmt_body(tag, channels, rate, bits):
    align = channels * bits // 8
    return struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)


def bwf(frames, freq, history_extra=b"", flt=False, odd_after=True, chunks_before_data=True, seed=3):
    """A broadcast recorder's take: bext (with coding history), iXML, cue and a LIST of
    labels before the samples, a LIST INFO and an odd-sized chunk after them."""
    rate, bits, channels = 48000, 32 if flt else 24, 2
    desc = b"Take 7".ljust(256, b"\0") + b"lab".ljust(32, b"\0") + b"REF-LAB-0001".ljust(32, b"\0")
    date = b"2024-05-0112:34:56"
    history = (b"" if flt else b"A=PCM,F=48000,W=24,M=stereo,T=lab\r\n") + history_extra
    bext = desc + date + struct.pack("<II", 0, 0) + struct.pack("<H", 2) + bytes(64) + bytes(10) + bytes(180) + history
    ixml = (b'<?xml version="1.0"?><BWFXML><SPEED><FILE_SAMPLE_RATE>48000</FILE_SAMPLE_RATE>'
            b"<AUDIO_BIT_DEPTH>%d</AUDIO_BIT_DEPTH></SPEED><TRACK_LIST><TRACK_COUNT>2</TRACK_COUNT>"
            b"</TRACK_LIST></BWFXML>" % bits)
    cue = struct.pack("<I", 1) + struct.pack("<II4sIII", 1, 0, b"data", 0, 0, 100)
    adtl = b"adtl" + chunk("labl", struct.pack("<I", 1) + b"marker one\0")
    info = b"INFO" + chunk("INAM", b"Lab take\0") + chunk("ISFT", b"lab\0")
    samples = sine_frames(frames, channels, bits, rate, freq, flt, seed)
    fmt = chunk("fmt ", fmt_body(3 if flt else 1, channels, rate, bits))
    head = [chunk("bext", bext), fmt]
    if chunks_before_data:
        head += [chunk("iXML", ixml), chunk("cue ", cue), chunk("LIST", adtl)]
    if flt:
        head.append(chunk("fact", struct.pack("<I", frames)))
    tail = [chunk("LIST", info)] + ([chunk("note", b"odd")] if odd_after else [])
    if not chunks_before_data:
        tail = [chunk("iXML", ixml), chunk("cue ", cue)] + tail
    return riff(head + [chunk("data", samples)] + tail)


def rf64(frames, freq, seed=5):
    rate, bits, channels = 48000, 24, 2
    samples = sine_frames(frames, channels, bits, rate, freq, seed=seed)
    fmt = chunk("fmt ", fmt_body(1, channels, rate, bits))
    bext = chunk("bext", b"RF64 take".ljust(602, b"\0") + b"A=PCM,F=48000,W=24,M=stereo\r\n")
    data = b"data" + struct.pack("<I", 0xFFFFFFFF) + samples + (b"\0" if len(samples) % 2 else b"")
    body_len = 4 + 36 + len(bext) + len(fmt) + len(data)
    ds64 = b"ds64" + struct.pack("<IQQQI", 28, body_len, len(samples), frames, 0)
    return b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + ds64 + bext + fmt + data


def python_wave(path, frames, channels, width, seed):
    w = wave.open(path, "wb")
    w.setnchannels(channels)
    w.setsampwidth(width)
    w.setframerate(22050)
    w.writeframes(sine_frames(frames, channels, width * 8, 22050, 330, seed=seed))
    w.close()


def run_quiet(cmd):
    return subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def writers(cli, work):
    """(name, make(path, variant)) for every writer installed; variant 0 is the original,
    1 a sibling of the same recorder (same layout, other samples), 2 one whose head is
    longer."""
    have = {tool: shutil.which(tool) is not None for tool in ("sox", "ffmpeg", "sndfile-convert")}
    out, missing = [], [t for t, h in have.items() if not h]

    def sox(args):
        def make(path, variant):
            duration = ["0.0501", "0.0733", "0.0501"][variant]
            return run_quiet(["sox", "-n"] + args + [path, "synth", duration, "sine", str(440 + 110 * variant)])
        return make

    if have["sox"]:
        out += [("sox_s16_stereo", sox(["-r", "44100", "-c", "2", "-b", "16"])),
                ("sox_u8_mono_odd", sox(["-r", "8000", "-c", "1", "-b", "8"])),
                ("sox_s24_ext", sox(["-r", "48000", "-c", "1", "-b", "24"])),
                ("sox_s32", sox(["-r", "48000", "-c", "2", "-b", "32"])),
                ("sox_f32", sox(["-r", "44100", "-c", "1", "-e", "floating-point", "-b", "32"])),
                ("sox_6ch_ext", sox(["-r", "48000", "-c", "6", "-b", "16"]))]

    def ff(args):
        def make(path, variant):
            source = "sine=frequency=%d:duration=%s:sample_rate=48000" % (500 + 50 * variant,
                                                                         ["0.05", "0.07", "0.05"][variant])
            return run_quiet(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source] + args + [path])
        return make

    if have["ffmpeg"]:
        out += [("ffmpeg_s16_info", ff(["-c:a", "pcm_s16le"])),
                ("ffmpeg_s24_stereo", ff(["-ac", "2", "-c:a", "pcm_s24le"])),
                ("ffmpeg_f32", ff(["-c:a", "pcm_f32le"])),
                ("ffmpeg_rf64", ff(["-c:a", "pcm_s16le", "-rf64", "always"])),
                ("ffmpeg_6ch", ff(["-ac", "6", "-c:a", "pcm_s16le"]))]
    if have["sndfile-convert"] and have["sox"]:
        def sndfile(option):
            def make(path, variant):
                src = path + ".src.wav"
                ok = sox(["-r", "44100", "-c", "2", "-b", "16"])(src, variant) and \
                    run_quiet(["sndfile-convert", option, src, path])
                os.unlink(src) if os.path.exists(src) else None
                return ok
            return make
        out += [("sndfile_s24", sndfile("-pcm24")), ("sndfile_f32_peak", sndfile("-float32"))]

    def pywave(channels, width):
        def make(path, variant):
            python_wave(path, [1001, 1403, 1001][variant], channels, width, seed=variant)
            return True
        return make

    out += [("pywave_s16_mono", pywave(1, 2)), ("pywave_u8_stereo", pywave(2, 1))]

    def ours(path, variant):
        if variant != 0:
            return False  # every file it writes is the same
        return run_quiet([cli, "write", path])

    out.append(("wavpeek_writer", ours))

    def crafted(build):
        def make(path, variant):
            with open(path, "wb") as f:
                f.write(build(variant))
            return True
        return make

    out += [("bwf_s24", crafted(lambda v: bwf([2400, 3100, 2400][v], 700 + 30 * v, b"X" * (300 if v == 2 else 0),
                                              seed=v))),
            ("bwf_f32_ixml_only", crafted(lambda v: bwf([1200, 1700, 1200][v], 900, b"Y" * (200 if v == 2 else 0),
                                                        flt=True, seed=v))),
            ("bwf_chunks_after", crafted(lambda v: bwf([1500, 1900, 1500][v], 800, b"Z" * (100 if v == 2 else 0),
                                                       chunks_before_data=False, seed=v))),
            ("rf64_bext", crafted(lambda v: rf64([2000, 2600, 2000][v], 600 + 20 * v, seed=v)))]
    return out, missing


# --- reading a file the plain way: the judge's own reader ------------------------


class Parsed:
    def __init__(self):
        self.kind = None
        self.chunks = []  # (id, offset, size, body bytes), top level
        self.fmt = None
        self.data = None
        self.data_offset = None
        self.trailing = b""


KNOWN = {x.encode() for x in ("fmt ", "data", "fact", "LIST", "cue ", "bext", "iXML", "PEAK", "note", "JUNK",
                               "ds64", "smpl", "inst", "id3 ", "axml")}


def printable(cid):
    return all(0x20 <= x <= 0x7E for x in cid)


def parse(b):
    p = Parsed()
    if len(b) < 12 or b[:4] not in (b"RIFF", b"RF64", b"BW64"):
        return p
    p.kind = b[:4]
    riff_size = struct.unpack_from("<I", b, 4)[0]
    ds64 = None
    if p.kind != b"RIFF" and b[12:16] == b"ds64" and len(b) >= 48:
        riff_size, data_size = struct.unpack_from("<QQ", b, 20)
        ds64 = data_size
    end = min(len(b), 8 + riff_size)
    pos = 12
    while pos + 8 <= end:
        # A few stray bytes between chunks (repair leaves them, check warns) are passed
        # over, as lenient readers do: the first reading whose size fits.
        def fits(at):
            if at + 8 > end or not printable(b[at:at + 4]):
                return False
            size = struct.unpack_from("<I", b, at + 4)[0]
            return b[at:at + 4] == b"data" or at + 8 + size <= end
        fit = [k for k in range(8) if fits(pos + k)]
        pos += next((k for k in fit if b[pos + k:pos + k + 4] in KNOWN), fit[0] if fit else 0)
        cid = b[pos:pos + 4].decode("latin-1")
        size = struct.unpack_from("<I", b, pos + 4)[0]
        if cid == "data" and size == 0xFFFFFFFF and ds64 is not None:
            size = ds64
        body = b[pos + 8:pos + 8 + size]
        p.chunks.append((cid, pos, size, body))
        if cid == "fmt " and p.fmt is None:
            p.fmt = body
        if cid == "data" and p.data is None:
            p.data, p.data_offset = body, pos + 8
        pos += 8 + size + (size % 2)
    p.trailing = b[max(pos, end):]
    return p


def format_of(fmt):
    """(kind, channels, rate, bits, align): the kind as the samples are coded."""
    if fmt is None or len(fmt) < 16:
        return None
    tag, channels, rate, _, align, bits = struct.unpack_from("<HHIIHH", fmt, 0)
    if tag == 0xFFFE and len(fmt) >= 26:
        tag = struct.unpack_from("<H", fmt, 24)[0]
    return (tag, channels, rate, bits, align)


# --- damage -------------------------------------------------------------------


class Case:
    def __init__(self, name, data, truth, broken, note=""):
        self.name = name
        self.bytes = data
        self.truth = truth      # the original's samples as the damaged file holds them
        self.broken = broken    # ranges of the original whose bytes the damage changed or lost
        self.note = note


def put32(b, off, value, big=False):
    b = bytearray(b)
    b[off:off + 4] = struct.pack(">I" if big else "<I", value & 0xFFFFFFFF)
    return bytes(b)


def damages(orig, sibling_rate_ok=True):
    """Every damaged file made of the original's bytes."""
    p = parse(orig)
    body, data = p.data_offset, p.data
    n = len(orig)
    align = format_of(p.fmt)[4] or 1
    data_hdr = body - 8
    data_end = body + len(data)
    is64 = p.kind != b"RIFF"
    cases = [Case("original", orig, data, [])]

    # Cuts at every chunk and field boundary, inside metadata bodies, and inside frames.
    cuts = {0, 4, 8, 12, n - 1}
    for cid, off, size, _ in p.chunks:
        cuts |= {off + 1, off + 4, off + 6, off + 8, off + 8 + size // 2, off + 8 + size, off + 8 + size + 1}
        if cid == "fmt ":
            cuts |= {off + 8 + k for k in (2, 4, 8, 12, 14, 16, 18)}
    for k in (0, 1, 2, 3):
        cuts |= {body + align * k + 1, body + align * (len(data) // align // 2) + k, data_end - align + k}
    for x in sorted(c for c in cuts if 0 <= c < n):
        cases.append(Case("cut_at_%d" % x, orig[:x], data[:max(0, min(len(data), x - body))], [(x, n)]))

    riff_at, size_at = (20, 28) if is64 else (4, data_hdr + 4)
    width = 8 if is64 else 4

    def put(b, off, value, big=False):
        if width == 8:
            b = bytearray(b)
            b[off:off + 8] = struct.pack(">Q" if big else "<Q", value)
            return bytes(b)
        return put32(b, off, value, big)

    stated_data = len(data)
    riff_size = struct.unpack_from("<Q" if is64 else "<I", orig, riff_at)[0]
    broken_sizes = [(riff_at, riff_at + width), (size_at, size_at + width)]
    size_cases = {
        "data_size_0": put(orig, size_at, 0),
        "riff_size_0": put(orig, riff_at, 0),
        "sizes_0": put(put(orig, size_at, 0), riff_at, 0),
        "data_size_swapped": put(orig, size_at, stated_data, big=True),
        "riff_size_swapped": put(orig, riff_at, riff_size, big=True),
    }
    if not is64:
        size_cases.update({
            "sizes_ffffffff": put(put(orig, size_at, 0xFFFFFFFF), riff_at, 0xFFFFFFFF),
            "data_size_7ffff000": put(orig, size_at, 0x7FFFF000),
            "data_size_80000000": put(orig, size_at, 0x80000000),
        })
    for name, b in size_cases.items():
        cases.append(Case(name, b, data, broken_sizes))
    # A recorder's earlier header update: the file ends after the samples (chunks after
    # them were not written yet), its sizes tell of fewer whole frames.
    upto = orig[:data_end]
    half = (len(data) // 2) // align * align
    stale = put(put(upto, size_at, half), riff_at, data_hdr + 8 + half - 8)
    cases.append(Case("sizes_earlier_update", stale, data, broken_sizes + [(data_end, n)]))
    cases.append(Case("data_size_earlier_update", put(orig, size_at, half), data, broken_sizes))
    # The same, a crash inside a frame: samples stop mid-frame.
    if align > 1:
        cases.append(Case("sizes_earlier_update_cut_in_frame", stale[:-1], data[:-1], broken_sizes + [(data_end - 1, n)]))
    # Placeholders left, and chunks after.
    cases.append(Case("sizes_0_cut_in_frame", put(put(orig, size_at, 0), riff_at, 0)[:body + len(data) - align // 2 - 1]
                      if align > 1 else orig[:data_end - 1], data[:len(data) - align // 2 - 1] if align > 1
                      else data[:-1], broken_sizes + [(data_end - (align // 2 + 1 if align > 1 else 1), n)]))
    # Sizes 0 and the file cut inside a chunk after the samples.
    after = [c for c in p.chunks if c[1] > data_hdr]
    for cid, off, size, _ in after:
        cut = off + 8 + size // 2
        z = put(put(orig, size_at, 0), riff_at, 0)[:cut]
        cases.append(Case("sizes_0_cut_inside_%s_at_%d" % (cid.strip(), off), z, data, broken_sizes + [(cut, n)]))

    # Zeroed heads, of several lengths; the whole header; a lost header.
    for k in sorted({12, 36, 44, data_hdr, body, body + 2 * align + 1, min(n, 4096)}):
        if k < n:
            truth = bytes(max(0, min(len(data), k - body))) + data[max(0, k - body):]
            cases.append(Case("head_zeroed_%d" % k, bytes(k) + orig[k:], truth, [(0, k)]))
    cases.append(Case("header_lost", orig[body:], data, [(0, body)]))

    # A zeroed "fmt " body; a lost "data" header.
    for cid, off, size, _ in p.chunks:
        if cid == "fmt ":
            z = orig[:off + 8] + bytes(size) + orig[off + 8 + size:]
            cases.append(Case("fmt_zeroed", z, data, [(off + 8, off + 8 + size)]))
    if not is64:
        cases.append(Case("data_header_lost", orig[:data_hdr] + orig[body:], data, [(data_hdr, body)] + broken_sizes))
        cases.append(Case("data_header_lost_riff_0", put32(orig[:data_hdr] + orig[body:], 4, 0), data,
                          [(data_hdr, body)] + broken_sizes))

    # Stray bytes between chunks, the RIFF size counting them or not.
    for cid, off, size, _ in p.chunks[1:]:
        for stray in (b"x", b"\0", b"qqqq"):
            b = orig[:off] + stray + orig[off:]
            tag = {b"x": "byte", b"\0": "zero", b"qqqq": "four"}[stray]
            cases.append(Case("stray_%s_before_%s_at_%d" % (tag, cid.strip(), off), b, data, []))
            if not is64:
                cases.append(Case("stray_%s_before_%s_at_%d_counted" % (tag, cid.strip(), off),
                                  put32(b, 4, riff_size + len(stray)), data, [(4, 8)]))

    # Bytes appended to the finalised file.
    id3v1 = b"TAG" + b"Lab title".ljust(30, b"\0") + b"Lab".ljust(30, b"\0") + b"Album".ljust(30, b"\0") + \
        b"2024" + bytes(30) + b"\x0c"
    appended = {
        "append_dup_tail": orig[-min(4096, len(data)) // align * align:],
        "append_zeros": bytes(4096),
        "append_id3v1": id3v1,
        "append_text": b"downloaded with fetchtool 1.2 from http://example.org/take.wav\n",
        "append_second_take": orig,
    }
    for name, extra in appended.items():
        cases.append(Case(name, orig + extra, data, []))
    return cases


# --- running and judging -------------------------------------------------------


def modes(case_name, like, like_longer, fmt_text):
    yield "plain", []
    yield "rec", ["--reconstruct"]
    if like:
        yield "rec_like", ["--reconstruct", "--like", like]
    if like_longer:
        yield "rec_like_longer", ["--reconstruct", "--like", like_longer]
    if fmt_text:
        yield "rec_format", ["--reconstruct", "--format", fmt_text]


def given_format(fmt):
    f = format_of(fmt)
    if f is None or f[0] not in (1, 3):
        return None
    return "%s,%d,%d,%d" % ("pcm" if f[0] == 1 else "float", f[2], f[3], f[1])


def judge(cli, work, orig, case, args):
    damaged = os.path.join(work, "damaged.wav")
    out = os.path.join(work, "out.wav")
    for f in os.listdir(work):
        if f.startswith("out.wav") or f.startswith("damaged.wav"):
            os.unlink(os.path.join(work, f))
    with open(damaged, "wb") as f:
        f.write(case.bytes)
    r = subprocess.run([cli, "repair", "--json", "-o", out] + args + ["--", damaged], capture_output=True)
    said = r.stdout.decode("utf-8", "replace")
    try:
        report = json.loads(said)
    except ValueError:
        return "damaged", "repair wrote no JSON (exit %d): %s %s" % (r.returncode, said[:200], r.stderr[:200])
    if report.get("result") == "refused":
        if r.returncode == 0 or os.path.exists(out) or not report.get("refusals") or \
                not all(x.get("message") for x in report["refusals"]):
            return "damaged", "a refusal that wrote or did not say why: %s" % said[:300]
        with open(damaged, "rb") as f:
            if f.read() != case.bytes:
                return "damaged", "a refusal changed the input"
        return "refused", report["refusals"][0].get("code", "")
    if r.returncode != 0 or not os.path.exists(out):
        return "damaged", "exit %d without a refusal: %s %s" % (r.returncode, said[:200], r.stderr[:200])
    with open(out, "rb") as f:
        result = f.read()
    got = parse(result)
    po = parse(orig)
    if got.data is None:
        return "damaged", "the result has no data chunk"
    if format_of(got.fmt) is None or format_of(got.fmt)[:5] != format_of(po.fmt)[:5]:
        return "damaged", "format %s, the original's %s" % (format_of(got.fmt), format_of(po.fmt))
    sides = []
    for f in sorted(os.listdir(work)):
        if f.startswith("out.wav.wavpeek-"):
            with open(os.path.join(work, f), "rb") as s:
                sides.append(s.read())
    # Every metadata chunk the damaged file held whole is in the result or a side file.
    for cid, off, size, body in po.chunks:
        if cid in ("data", "fmt ", "ds64"):
            continue
        end = off + 8 + size
        if any(a < end and off < b for a, b in case.broken):
            continue
        if not any(c[0] == cid and c[3] == body for c in got.chunks) and not any(body in s for s in sides):
            return "damaged", "%r at %d of the original is lost" % (cid, off)
    if got.data == case.truth:
        return "exact", ""
    if len(got.data) < len(case.truth) and case.truth.startswith(got.data):
        kept = str(len(got.data))
        if kept in said:
            return "prefix", ""
        checked = subprocess.run([cli, "check", "--json", out], capture_output=True).stdout.decode("utf-8", "replace")
        if kept in checked:
            return "prefix", ""
        return "damaged", "a prefix of %s bytes that nothing names" % kept
    where = next((i for i in range(min(len(got.data), len(case.truth))) if got.data[i] != case.truth[i]),
                 min(len(got.data), len(case.truth)))
    return "damaged", "samples differ from byte %d (%d bytes, the original's %d)" % (where, len(got.data),
                                                                                   len(case.truth))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("cli")
    ap.add_argument("--sample", type=int, default=int(os.environ.get("WAVPEEK_LAB_SAMPLE", "0")))
    ap.add_argument("--seed", type=int, default=int(os.environ.get("WAVPEEK_LAB_SEED", "31")))
    ap.add_argument("--keep")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--only", help="writers whose name holds this")
    a = ap.parse_args()
    cli = os.path.abspath(a.cli)
    work = tempfile.mkdtemp(prefix="wavpeek-lab.")
    try:
        found, missing = writers(cli, work)
        if missing:
            print("damage-lab: not installed, left out: %s" % ", ".join(missing))
        jobs = []
        for name, make in found:
            if a.only and a.only not in name:
                continue
            paths = [os.path.join(work, "%s.%d.wav" % (name, v)) for v in range(3)]
            made = [make(path, v) for v, path in enumerate(paths)]
            if not made[0]:
                print("damage-lab: %s did not write its original" % name)
                return 2
            with open(paths[0], "rb") as f:
                orig = f.read()
            like = paths[1] if made[1] else None
            like_longer = paths[2] if made[2] and os.path.getsize(paths[2]) != os.path.getsize(paths[0]) else None
            fmt_text = given_format(parse(orig).fmt)
            for case in damages(orig):
                for mode, args in modes(case.name, like, like_longer, fmt_text):
                    jobs.append((name, orig, case, mode, args))
        if a.sample and a.sample < len(jobs):
            rnd = random.Random(a.seed)
            always = [j for j in jobs if j[2].name == "original" and j[3] == "plain"]
            rest = [j for j in jobs if not (j[2].name == "original" and j[3] == "plain")]
            jobs = always + rnd.sample(rest, max(0, a.sample - len(always)))
        counts = {"exact": 0, "prefix": 0, "refused": 0, "damaged": 0}
        scratch = os.path.join(work, "run")
        os.mkdir(scratch)
        for name, orig, case, mode, args in jobs:
            verdict, why = judge(cli, scratch, orig, case, args)
            counts[verdict] += 1
            if verdict == "damaged" or a.verbose:
                print("%-8s %s %s %s%s" % (verdict, name, case.name, mode, ": " + why if why else ""))
                if verdict == "damaged" and a.keep:
                    os.makedirs(a.keep, exist_ok=True)
                    with open(os.path.join(a.keep, "%s.%s.wav" % (name, case.name)), "wb") as f:
                        f.write(case.bytes)
        print("cases %d  exact %d  prefix %d  refused %d  damaged %d" % (
            len(jobs), counts["exact"], counts["prefix"], counts["refused"], counts["damaged"]))
        return 1 if counts["damaged"] else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
