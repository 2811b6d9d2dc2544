#!/usr/bin/env python3
"""Checks the change-overs of written DSD files in band, with two decoders
other than the library's: ffmpeg's DSD decoder and a linear-phase FIR of
this script's own.

Usage: dsd_changeover_check.py MANIFEST

Each line of MANIFEST is one check, words separated by spaces:

  join OUT SRC RATE START ENV [TAIL]
      OUT is an export of SRC at its own rate, starting at source frame
      START, under the envelope ENV (points "start:level:slope:direction"
      joined by commas, positions in SRC's frames), and, where TAIL
      ("tail=from:silent") is given, a tail run-out that takes the
      programme out along a half cosine over [from, silent). The residual, OUT less
      the envelope times SRC (the envelope applied before the band is
      taken, so that the source's ultrasonic noise passes the fades'
      corners as it does in the modulator), may in no 1 ms window stand
      more than 6 dB above the louder side 5 to 20 ms around it unless it
      stays 40 dB below the programme there (the envelope times the
      source), nor (own
      decoder) 30 dB above the residual's median over the fades, a
      reference that a fault as long as the sides' reach cannot raise;
      windows below FLOOR pass (-120 dBFS: below it the modulators' own
      noise varies by more than 6 dB from window to window at DSD128 and
      above).
  ends OUT RATE SRC START ENV [TAIL] [end-only]
      OUT's ends each between 40 ms of the idle pattern, in both of its
      phases (0x96 and 0x69), as a player sends it before and after a
      file. The residual there, OUT less the envelope times SRC (and a
      tail's share, as for "join"; silence beyond OUT's frames), decoded in
      band by this script's decoder, may in no 1 ms window from 5 ms before
      OUT's first frame to 40 ms into it, nor from 40 ms before its last
      frame to 5 ms after it, stand more than 6 dB above the louder side 5
      to 20 ms around it, unless it stays below what the idle pattern's own
      change of phase leaves there + 6 dB (a file that starts and ends on
      0x96 meets 0x69 with that tick: -92 dBFS at DSD64), below FLOOR, or
      40 dB below the programme (the envelope times SRC) within 3 ms of it;
      within 2 ms of an edge that cuts loud programme, up to its level.
      Nor, with the same exceptions, may it stand 30 dB above its median
      40 to 55 ms inside the file from that end.
      A quiet end that the envelope or a tail does not take to silence
      leaves its programme in the residual beyond the file; an end that
      does not meet the idle pattern leaves the modulator's debt there. SRC
      is a DSF or DSDIFF file at any rate, or a WAV file (its full scale
      half the 1-bit stream's); START is its first frame, ENV's positions
      are OUT's frames from SRC's start at OUT's rate. With "end-only",
      only the end is judged.

  level OUT RATE FREQ DBFS SKIP END
      A tone at FREQ hertz in OUT holds DBFS (0 or above: the median of its
      own windows), within 1 dB, in every 50 ms window from SKIP ms into it
      to END ms before its end (both decoders).

OUT is a DSF or DSDIFF file; SRC one of those or a WAV file (for "ends"). Prints one line per failure, then
"checked N" with the number of checks made.
"""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np
from scipy import signal

MID = 352800
BAND = 88200
FLOOR = 1e-6  # -120 dBFS


def read_dsd(path):
    """Rate and the two channels as arrays of 0/1 (a mono file twice)."""
    d = open(path, "rb").read()
    if d[:4] == b"DSD ":
        ch, rate = struct.unpack("<II", d[52:60])
        frames = struct.unpack("<Q", d[64:72])[0]
        block = struct.unpack("<I", d[72:76])[0]
        p = 28 + struct.unpack("<Q", d[32:40])[0]
        size = struct.unpack("<Q", d[p + 4:p + 12])[0] - 12
        data = np.frombuffer(d[p + 12:p + 12 + size], np.uint8)
        nb = len(data) // (block * ch)
        data = data[:nb * block * ch].reshape(nb, ch, block)
        chans = [np.unpackbits(data[:, c, :].reshape(-1), bitorder="little")[:frames] for c in range(ch)]
    elif d[:4] == b"FRM8":
        p, rate, ch, chans = 16, 0, 2, None
        while p + 12 <= len(d):
            cid, size = d[p:p + 4], struct.unpack(">Q", d[p + 4:p + 12])[0]
            if cid == b"PROP":
                q = p + 16
                while q + 12 <= p + 12 + size:
                    sid, ssz = d[q:q + 4], struct.unpack(">Q", d[q + 4:q + 12])[0]
                    if sid == b"FS  ":
                        rate = struct.unpack(">I", d[q + 12:q + 16])[0]
                    if sid == b"CHNL":
                        ch = struct.unpack(">H", d[q + 12:q + 14])[0]
                    q += 12 + ssz + (ssz & 1)
            if cid == b"DSD ":
                data = np.frombuffer(d[p + 12:p + 12 + size], np.uint8)
                data = data[:len(data) // ch * ch].reshape(-1, ch)
                chans = [np.unpackbits(data[:, c]) for c in range(ch)]
            p += 12 + size + (size & 1)
    else:
        raise ValueError(path + ": no DSF or DSDIFF file")
    if len(chans) == 1:
        chans = [chans[0], chans[0]]
    return rate, chans[:2]


def read_wav(path):
    """Rate and two channels of a PCM or float WAV, full scale 1.0."""
    d = open(path, "rb").read()
    p, fmt, data = 12, None, None
    while p + 8 <= len(d):
        cid, size = d[p:p + 4], struct.unpack("<I", d[p + 4:p + 8])[0]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", d[p + 8:p + 24])
        elif cid == b"data":
            data = d[p + 8:p + 8 + size]
        p += 8 + size + (size & 1)
    tag, ch, rate, _, _, bits = fmt
    if tag == 3 or (tag == 0xFFFE and bits == 32 and False):
        x = np.frombuffer(data, "<f4").astype(np.float64)
    elif bits == 24:
        b = np.frombuffer(data[:len(data) // 3 * 3], np.uint8).reshape(-1, 3).astype(np.int32)
        v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        x = np.where(v >= 1 << 23, v - (1 << 24), v) / float(1 << 23)
    else:
        x = np.frombuffer(data, "<i%d" % (bits // 8)).astype(np.float64) / float(1 << (bits - 1))
    x = x[:len(x) // ch * ch].reshape(-1, ch)
    return rate, [x[:, 0], x[:, min(1, ch - 1)]]


def write_dff(path, rate, chans):
    data = np.stack([np.packbits(c) for c in chans], axis=1).reshape(-1).tobytes()
    prop = (b"SND " + b"FS  " + struct.pack(">QI", 4, rate) + b"CHNL" + struct.pack(">QH", 10, 2) + b"SLFTSRGT" +
            b"CMPR" + struct.pack(">Q", 20) + b"DSD " + bytes([14]) + b"not compressed" + b"\x00")
    body = (b"DSD " + b"FVER" + struct.pack(">QI", 4, 0x01050000) + b"PROP" + struct.pack(">Q", len(prop)) + prop +
            b"DSD " + struct.pack(">Q", len(data)) + data)
    open(path, "wb").write(b"FRM8" + struct.pack(">Q", len(body)) + body)


_designs = {}


def band(x, rate):
    """A signal at `rate` (a DSD rate or MID) to the audio band at BAND:
    linear-phase FIR stages, the first to MID, the last passing 20 kHz and
    stopping from 24.1 kHz at better than 140 dB."""
    if rate not in _designs:
        stages = []
        r = rate
        while r > MID:
            d = min(8, r // MID)
            stages.append((signal.firwin(16 * d + 1, r / d / 2 * 0.8, window=("kaiser", 14.0), fs=r), d))
            r //= d
        stages.append((signal.firwin(2047, 22050.0, window=("kaiser", 14.0), fs=MID), MID // BAND))
        _designs[rate] = stages
    y = np.asarray(x, np.float64)
    for h, d in _designs[rate]:
        if len(h) > 256:  # the long band filter: by transform
            y = signal.oaconvolve(y, h, mode="same")[::d]
            continue
        # A short stage computes only the outputs kept; output m stands for
        # input m * d.
        q = (len(h) - 1) // 2
        full = signal.upfirdn(h, np.concatenate([np.zeros(q), y, np.zeros(q)]), 1, d)
        y = full[(2 * q + d - 1) // d:][:(len(y) + d - 1) // d]
    return y


def envelope_at(points, pos):
    """The envelope's gain at (possibly fractional) source frames pos, in
    rising order, as the export steps it: a segment's level plus its slope
    per frame."""
    pts = [p for p in points if p[0] >= 0]
    g = np.zeros(len(pos))
    # Segment k holds the positions from its start to the next one's.
    bounds = list(np.searchsorted(pos, [p[0] for p in pts], side="left")) + [len(pos)]
    for k, (s, lv, sl, dr) in enumerate(pts):
        a, b = bounds[k], bounds[k + 1]
        if b > a:
            g[a:b] = lv + (sl * (pos[a:b] - s) if dr != 0 else 0.0)
    return g


def tail_share(tail, pos):
    """What a tail run-out leaves of the programme at frames pos."""
    if tail is None:
        return np.ones(len(pos))
    a, b = tail
    x = np.clip((pos - a) / float(b - a), 0.0, 1.0)
    return np.where(pos >= b, 0.0, 0.5 + 0.5 * np.cos(np.pi * x))


def envelope(points, n, offset, tail=None):
    """The gain at frames offset .. offset + n: the envelope's, and a tail's."""
    g = np.zeros(n)
    pts = [p for p in points if p[0] >= 0]
    for k, (s, lv, sl, dr) in enumerate(pts):
        e = pts[k + 1][0] if k + 1 < len(pts) else offset + n
        a, b = max(s, offset), min(e, offset + n)
        if b > a:
            g[a - offset:b - offset] = lv + (sl * (np.arange(a, b) - s) if dr != 0 else 0.0)
    if tail is not None:
        a, b = max(tail[0], offset), min(tail[1], offset + n)
        if b > a:
            g[a - offset:b - offset] *= tail_share(tail, np.arange(a, b, dtype=np.float64))
        g[max(0, tail[1] - offset):] = 0.0
    return g


def windows(x):
    w = BAND // 1000
    n = len(x) // w
    return np.abs(x[:n * w]).reshape(n, w).max(axis=1)


def db(v):
    return 20.0 * np.log10(max(v, 1e-30))


def local(p, k):
    return max([0.0] + list(p[max(0, k - 20):max(0, k - 4)]) + list(p[k + 5:k + 21]))


def faults(p, ks, floor, allowed=None):
    """Windows k of ks above twice the louder side 5 to 20 ms around them
    (6 dB), above the floor and above what `allowed` grants there."""
    out = []
    for k in ks:
        if k < 1 or k >= len(p) - 1:
            continue
        side = local(p, k)
        bound = max(2.0 * side, floor, allowed[k] if allowed is not None else 0.0)
        if p[k] > bound:
            out.append((k, db(p[k]), db(side)))
    return out


def ffmpeg(paths, rate_out):
    """Each file through ffmpeg at rate_out, two channels of floats."""
    res = []
    with tempfile.TemporaryDirectory() as tmp:
        cmd = ["ffmpeg", "-v", "error", "-y"]
        for p in paths:
            cmd += ["-i", p]
        outs = []
        for i, _ in enumerate(paths):
            o = os.path.join(tmp, "%d.f64" % i)
            outs.append(o)
            cmd += ["-map", "%d:a" % i, "-ar", str(rate_out), "-ac", "2", "-f", "f64le", "-acodec", "pcm_f64le", o]
        subprocess.run(cmd, check=True)
        for o in outs:
            v = np.fromfile(o, "<f8")
            res.append([v[0::2], v[1::2]])
    return res


def check_join(out, src, rate, start, points, report, tail=None):
    r1, y = read_dsd(out)
    r2, s = read_dsd(src)
    if r1 != rate or r2 != rate:
        report("%s: rate %d, source %d, expected %d" % (out, r1, r2, rate))
        return
    n = len(y[0])
    g = envelope(points, n, start, tail)
    # The windows inside the fades, where the modulator's own noise sets the
    # residual: a reference no fault elsewhere can raise.
    per = rate // 1000
    faded = [k for k in range(n // per) if 0.0 < g[k * per] < 1.0 and 0.0 < g[min(n - 1, (k + 1) * per)] < 1.0]
    for c in range(2):
        ref = (s[c][start:start + n].astype(np.float64) * 2.0 - 1.0) * g
        res = band(y[c].astype(np.float64) * 2.0 - 1.0 - ref, rate)
        p = windows(res)
        # Under loud programme (a step in the source, say) the two
        # modulators' renderings differ a little in band: a residual 40 dB
        # below the programme in its window is no click.
        under = 0.01 * windows(band(ref, rate))
        for k, lv, side in faults(p, range(2, len(p) - 2), FLOOR, under):
            report("%s: own decoder, channel %d, window at %d ms: %.1f dB, around it %.1f dB" % (out, c, k, lv, side))
        # No window of the whole output may rise 30 dB above the fades'
        # median where the modulator sounds in them (the programme carried
        # into a silent end would), nor, where no fade is modulated, above
        # -80 dBFS.
        inside = [p[k] for k in faded if 2 <= k < len(p) - 2 and p[k] > 1e-8]
        limit = 31.6 * float(np.median(inside)) if len(inside) >= 20 else 1e-4
        for k in range(2, len(p) - 2):
            if p[k] > max(FLOOR, limit):
                report("%s: own decoder, channel %d, window at %d ms: %.1f dB, above %.1f dB (the fades' median + 30)" %
                       (out, c, k, db(p[k]), db(limit)))
    # ffmpeg decodes wide the output and the source's bits of the same
    # frames; the envelope goes onto the source's decode there.
    with tempfile.TemporaryDirectory() as tmp:
        ref = os.path.join(tmp, "ref.dff")
        write_dff(ref, rate, [s[c][start:start + n] for c in range(2)])
        wide = ffmpeg([out, ref], MID)
    pw = start + np.arange(len(wide[0][0]), dtype=np.float64) * (rate / MID)
    gw = envelope_at(points, pw) * tail_share(tail, pw)
    for c in range(2):
        a = wide[0][c]
        b = wide[1][c][:len(a)]
        m = min(len(a), len(b), len(gw))
        res = band(a[:m] - b[:m] * gw[:m], MID)
        p = windows(res)
        under = 0.01 * windows(band(b[:m] * gw[:m], MID))
        # Applied after ffmpeg's own low-pass, the envelope's fades and
        # corners pass the source's ultrasonic noise into the band unlike
        # the modulator (by 10 dB over another modulator's noise): this
        # decoder leaves their windows to the other one and looks where the
        # envelope is flat (the joins, the silence and the ends).
        pts = [q for q in points if q[0] >= 0]
        moving = []
        for i, q in enumerate(pts):
            a = (q[0] - start) * 1000.0 / rate
            b = (pts[i + 1][0] - start) * 1000.0 / rate if i + 1 < len(pts) else a
            moving.append((a, b if q[3] != 0 else a))
        if tail:
            moving.append(((tail[0] - start) * 1000.0 / rate, (tail[1] - start) * 1000.0 / rate))
        ks = [k for k in range(2, len(p) - 2) if all(k + 4.5 < a - 0.0 or k - 3.5 > b for a, b in moving)]
        for k, lv, side in faults(p, ks, FLOOR, under):
            report("%s: ffmpeg, channel %d, window at %d ms: %.1f dB, around it %.1f dB" % (out, c, k, lv, side))


def source_ref(src, start, n, points, tail, out_rate, spans, idle_bytes):
    """What the output should sound like over output frames [A, B) of each
    span, in band at BAND: the envelope times the source (its DSD full
    scale; a PCM source's full scale is half the 1-bit stream's), the
    source's frames beyond the span within the filters' reach included.
    Beyond the range a DSD source goes on as a player plays it, on the idle
    pattern, at the envelope's level at the range's edge; a PCM source is
    silent there. One result for each byte of `idle_bytes`, the idle pattern
    it stands for: {byte: [[left, right] of each span]}. What does not
    depend on the pattern (the source's samples, the envelope's gains) is
    taken once for all of them."""
    from math import gcd
    wav = src.endswith(".wav")
    srate, x = read_wav(src) if wav else read_dsd(src)
    m = min(int(round(n * srate / out_rate)), len(x[0]) - start)
    r = out_rate / srate
    step = srate // gcd(srate, BAND)
    pad = int(0.04 * srate) + step
    res = {byte: [] for byte in idle_bytes}
    for A, B in spans:
        qa = int(np.floor(A / r)) - pad
        qa = qa // step * step  # a whole decimation from the range's start
        qb = int(np.ceil(B / r)) + pad
        q = np.arange(qa, qb)
        inside = (q >= 0) & (q < m)
        g = envelope_at(points, (start + q) * r) * tail_share(tail, (start + q) * r)
        g0 = envelope_at(points, np.array([start * r]))[0]
        g1 = (envelope_at(points, np.array([(start + m - 1) * r])) * tail_share(tail, np.array([(start + m - 1) * r])))[0]
        g = np.where(q < 0, g0, np.where(q >= m, g1, g))
        o = int(round((A - qa * r) * BAND / out_rate))
        w = int(round((B - A) * BAND / out_rate))
        qi = q[inside]
        outside = q[~inside] % 8
        # The source's frames under the envelope, the same for every pattern.
        based = []
        for c in range(2):
            v = np.zeros(len(q))
            if wav:
                v[inside] = 0.5 * x[c][start + qi]
            else:
                v[inside] = x[c][start + qi].astype(np.float64) * 2.0 - 1.0
            based.append(v * g)
        # A PCM source is silent beyond its range whatever the pattern: one
        # result serves every byte.
        for byte in idle_bytes[:1] if wav else idle_bytes:
            pair = []
            for c in range(2):
                v = based[c].copy()
                if not wav:
                    bits = np.unpackbits(np.array([byte], np.uint8)).astype(np.float64) * 2.0 - 1.0
                    v[~inside] = bits[outside] * g[~inside]
                if wav:
                    k = gcd(srate, MID)
                    y = band(signal.resample_poly(v, MID // k, srate // k), MID)
                else:
                    y = band(v, srate)
                pair.append(y[o:o + w])
            for b in idle_bytes if wav else (byte,):
                res[b].append(pair)
    return res


_idle = {}


def check_ends(out, rate, report, src, start, points, tail=None, heads=(True, False)):
    """The file between 40 ms of the idle pattern at each end, in both of its
    phases, less what it should sound like there (the envelope times the
    source, which goes on beyond the file as described in source_ref), in
    band: judged from 5 ms before the file's first frame to 40 ms into it
    and from 40 ms before its last frame to 5 ms after it."""
    r, y = read_dsd(out)
    if r != rate:
        report("%s: rate %d, expected %d" % (out, r, rate))
        return
    n = len(y[0])
    edge = int(0.04 * rate) // 8 * 8
    span = min(int(0.08 * rate) // 8 * 8, n // 8 * 8)  # of the file, at each end
    e = int(round(edge / rate * BAND))
    w = int(round(span / rate * BAND))
    ms = BAND // 1000
    refs = source_ref(src, start, n, points, tail, rate, [(-edge, span), (n - span, n + edge)], (0x96, 0x69))
    for byte in (0x96, 0x69):
        idle = np.unpackbits(np.full(edge // 8, byte, np.uint8))
        ref = refs[byte]
        for head in heads:
            # What the idle pattern's own change of phase leaves there (a
            # file that starts and ends on 0x96 meets 0x69 with that tick).
            key = (rate, byte, span, head)
            if key not in _idle:
                body = np.unpackbits(np.full(span // 8, 0x96, np.uint8))
                _idle[key] = 2.0 * windows(band(np.concatenate([idle, body] if head else [body, idle]).astype(
                    np.float64) * 2.0 - 1.0, rate))
            tick = _idle[key]
            k0 = e // ms if head else w // ms  # the window of the file's first frame, or after its last
            for c in range(2):
                part = y[c][:span] if head else y[c][n - span:]
                z = np.concatenate([idle, part] if head else [part, idle]).astype(np.float64) * 2.0 - 1.0
                x = band(z, rate)
                prog = ref[0 if head else 1][c]
                mm = min(len(x), len(prog))
                p = windows(x[:mm] - prog[:mm])
                loud = windows(prog[:mm])
                # Under loud programme the two renderings differ a little:
                # a residual 40 dB below the programme within 3 ms is no
                # click.
                under = 0.01 * np.array([loud[max(0, k - 3):k + 4].max() for k in range(len(loud))])
                m = min(len(p), len(tick), len(under))
                allowed = np.maximum(tick[:m], under[:m])
                # Programme that the file's edge cuts (loud to its first or
                # last sample) clicks there by its own level: the windows
                # within 2 ms of the edge may reach it.
                cut = loud[max(0, k0 - 3):k0 + 4].max()
                allowed[max(0, k0 - 2):k0 + 3] = np.maximum(allowed[max(0, k0 - 2):k0 + 3], cut)
                ks = range(k0 - 5, k0 + 40) if head else range(k0 - 40, k0 + 6)
                # The decoder's own edge at the start of the part cut out of
                # the file: its first 25 ms are no judge.
                ks = [k for k in ks if (head or k >= 25) and k < m - 1]
                for k, lv, side in faults(p, ks, FLOOR, allowed):
                    report("%s in 0x%02x: residual, channel %d, %s, window at %+d ms: %.1f dB, around it %.1f dB" %
                           (out, byte, c, "start" if head else "end", k - k0, lv, side))
                # Nor 30 dB above the residual's median 40 to 55 ms from the
                # edge inside the file, where the modulator's noise sets it:
                # programme taken out too early over a stretch (a tail of
                # 30 ms for one of 10 ms) raises the residual over the whole
                # stretch, its sides included.
                base = [k for k in (range(k0 + 40, k0 + 55) if head else range(k0 - 55, k0 - 40)) if k >= 25 and k < m]
                limit = 31.6 * float(np.median(p[base]))
                for k in ks:
                    if p[k] > max(FLOOR, limit, allowed[k]):
                        report("%s in 0x%02x: residual, channel %d, %s, window at %+d ms: %.1f dB, above %.1f dB "
                               "(the median + 30)" % (out, byte, c, "start" if head else "end", k - k0, db(p[k]),
                                                     db(limit)))


def check_level(out, rate, freq, level_db, skip_ms, end_ms, report):
    """The tone at freq holds level_db (within 1 dB) in every 50 ms window
    from skip_ms into the output to end_ms before its end."""
    r, y = read_dsd(out)
    if r != rate:
        report("%s: rate %d, expected %d" % (out, r, rate))
        return
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "out.dff")
        write_dff(path, rate, y)
        ff = ffmpeg([path], BAND)[0]
    w = BAND // 20
    for c in range(2):
        for name, x in (("own decoder", band(y[c].astype(np.float64) * 2.0 - 1.0, rate)), ("ffmpeg", ff[c])):
            t = np.arange(len(x)) / float(BAND)
            ph = np.exp(-2j * np.pi * freq * t)
            a = int(skip_ms * BAND / 1000)
            b = len(x) - int(end_ms * BAND / 1000)
            ks = list(range(a, b - w + 1, w))
            if b - w not in ks:
                ks.append(b - w)  # the last window reaches to the end's margin
            levels = [db(2.0 * abs(np.sum(x[k:k + w] * ph[k:k + w])) / w) for k in ks]
            # DBFS names the tone's level in the source; a PCM source's full
            # scale is half the 1-bit stream's, so the output's own median
            # stands for it there.
            expected = level_db if level_db < 0 else float(np.median(levels))
            for k, lv in zip(ks, levels):
                if abs(lv - expected) > 1.0:
                    report("%s: %s, channel %d, the tone at %d ms: %.1f dBFS, expected %.1f" %
                           (out, name, c, k * 1000 // BAND, lv, expected))


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    count = 0
    failures = []
    for line in open(argv[1]):
        w = line.split()
        if not w:
            continue
        # Words after a check's own are its label, printed with its failures.
        if w[0] == "join":
            pts = []
            for t in w[5].split(","):
                s, lv, sl, dr = t.split(":")
                pts.append((int(s), float(lv), float(sl), int(dr)))
            tail = None
            rest = w[6:]
            if rest and rest[0].startswith("tail="):
                a, b = rest[0][5:].split(":")
                tail = (int(a), int(b))
                rest = rest[1:]
            label = " ".join(rest)
            check_join(w[1], w[2], int(w[3]), int(w[4]), pts, lambda f: failures.append(f + " [" + label + "]"), tail)
        elif w[0] == "ends":
            # ends OUT RATE SRC START ENV [tail=...] label
            pts = []
            for t in w[5].split(","):
                s_, lv, sl, dr = t.split(":")
                pts.append((int(s_), float(lv), float(sl), int(dr)))
            rest = w[6:]
            tail = None
            if rest and rest[0].startswith("tail="):
                a, b = rest[0][5:].split(":")
                tail = (int(a), int(b))
                rest = rest[1:]
            heads = (True, False)
            if rest and rest[0] == "end-only":
                heads = (False,)
                rest = rest[1:]
            label = " ".join(rest)
            check_ends(w[1], int(w[2]), lambda f: failures.append(f + " [" + label + "]"), w[3], int(w[4]), pts, tail,
                       heads)
        elif w[0] == "level":
            # level OUT RATE FREQ DBFS SKIP_MS END_MS label
            label = " ".join(w[7:])
            check_level(w[1], int(w[2]), float(w[3]), float(w[4]), float(w[5]), float(w[6]),
                        lambda f: failures.append(f + " [" + label + "]"))
        else:
            failures.append("unknown check: " + line.strip())
        count += 1
    for f in failures:
        print("FAIL " + f)
    print("checked %d" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
