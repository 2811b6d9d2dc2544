#!/usr/bin/env python3
"""Decodes two-channel DSD streams in band, as a check independent of ffmpeg.

Usage: dsd_inband.py RATE IN OUT [RATE IN OUT ...]

RATE is the stream's DSD rate in hertz (a multiple of 2.8224 MHz). IN holds
the two channels' bytes interleaved (DSDIFF's order: one byte per channel in
turn, the earliest bit in the most significant bit). OUT receives the
decoded stereo as little-endian 64-bit floats, interleaved, at 44.1 kHz.
The +-1 stream is low-passed at 20 kHz (a steady run of ones is 1.0, 0 dBFS)
and the output is aligned in time with the input: output sample m stands for
the bit at m / 44100 s, to within a few bits. The stream is taken to be
preceded and followed by the idle pattern (0x96), which decodes to silence,
so that the decoder's own start and end do not show.

All stages are linear phase:
  - decimation by 8 with a 128-tap FIR applied through per-byte tables (the
    input is +-1, so each tap group of 8 is a table lookup); it only has to
    keep what folds below 24.1 kHz out, so its transition is wide;
  - above DSD64, a short FIR down to 352.8 kHz, as wide;
  - the band: a Kaiser FIR passing 20 kHz and stopping from 24.1 kHz at
    better than 150 dB, decimating to 44.1 kHz.
"""
import sys

import numpy as np
from scipy import signal

OUT_RATE = 44100
MID_RATE = 352800
IDLE = 0x96
K1 = 16  # stage 1: 8 * K1 taps
Q1 = 12  # stage 1b: 2 * D * Q1 + 1 taps
Q2 = 54  # stage 2: 2 * D * Q2 + 1 taps (its delay a whole number of outputs)


def stage1_tables(rate):
    h = signal.firwin(8 * K1, rate / 16.0, window=("kaiser", signal.kaiser_beta(160.0)), fs=rate)
    v = np.arange(256)
    # Bit j of a byte (j = 0 the least significant, the latest sample) as +-1.
    signs = ((v[:, None] >> np.arange(8)[None, :]) & 1) * 2.0 - 1.0
    # tables[k][b] = sum_j h[8k + j] * sign(bit j of b): byte n - k's share of
    # output n (the full convolution taken at the last bit of byte n).
    return (signs @ h.reshape(K1, 8).T).T


def decimate(y, h, down, q, lead):
    """y through h (2 * down * q + 1 taps) and down: output m stands for input
    m * down. `lead` is the input's steady value before and after it."""
    pad = np.full(q * down, lead)
    tail = np.full(q * down + down, lead)
    z = signal.upfirdn(h, np.concatenate([pad, y, tail]), 1, down)
    # Output m of upfirdn stands q outputs behind its input; the padding
    # in front adds q more.
    return z[2 * q:2 * q + len(y) // down]


def decode_channel(b, tables, h1b, d1b, h2, d2):
    n = len(b)
    # Output n of the full convolution stands K1 / 2 bytes behind byte n's
    # end: pad K1 - 1 idle bytes in front and K1 / 2 behind, and drop the
    # first K1 / 2 outputs.
    pad = np.concatenate([np.full(K1 - 1, IDLE, np.uint8), b, np.full(K1 // 2, IDLE, np.uint8)])
    m = n + K1 // 2
    y = np.zeros(m)
    for k in range(K1):
        y += tables[k][pad[K1 - 1 - k:K1 - 1 - k + m]]
    y = y[K1 // 2:]
    # The idle pattern decodes to a constant here (zero in band, and within
    # a few parts in 10^8 of zero at this rate); it pads the stages after.
    lead = sum(tables[k][IDLE] for k in range(K1))
    if d1b > 1:
        y = decimate(y, h1b, d1b, Q1, lead)
    return decimate(y, h2, d2, Q2, lead)


def main(argv):
    if len(argv) < 4 or (len(argv) - 1) % 3:
        sys.stderr.write(__doc__)
        return 2
    designs = {}
    for rate_text, src, dst in zip(argv[1::3], argv[2::3], argv[3::3]):
        rate = int(rate_text)
        if rate % (8 * MID_RATE):
            sys.stderr.write("rate %d is no multiple of 2.8224 MHz\n" % rate)
            return 2
        if rate not in designs:
            d1b = rate // 8 // MID_RATE
            h1b = None
            if d1b > 1:
                h1b = signal.firwin(2 * d1b * Q1 + 1, MID_RATE / 2.0, window=("kaiser", signal.kaiser_beta(150.0)),
                                    fs=rate // 8)
            d2 = MID_RATE // OUT_RATE
            h2 = signal.firwin(2 * d2 * Q2 + 1, 22050.0, window=("kaiser", signal.kaiser_beta(150.0)), fs=MID_RATE)
            designs[rate] = (stage1_tables(rate), h1b, d1b, h2, d2)
        tables, h1b, d1b, h2, d2 = designs[rate]
        raw = np.fromfile(src, np.uint8)
        raw = raw[:len(raw) // 2 * 2]
        chans = [decode_channel(raw[c::2], tables, h1b, d1b, h2, d2) for c in range(2)]
        n = min(len(c) for c in chans)
        out = np.empty(2 * n)
        out[0::2] = chans[0][:n]
        out[1::2] = chans[1][:n]
        out.astype("<f8").tofile(dst)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
