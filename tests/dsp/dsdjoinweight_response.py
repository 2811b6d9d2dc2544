"""Measures the join's in-band low-pass from outside the code and compares it
with the design it was made from, which scipy computes here from the design's
own figures: an eighth-order elliptic low-pass with 0.01 dB of ripple to
22 kHz and a stop band 100 dB down.

Usage: dsdjoinweight_response.py <rate> <file of float64 impulse response> ...
Prints one line per rate:
"<rate> <pass min dB> <pass max dB> <stop edge Hz> <stop max dB> <deviation>"
where the pass band runs to 20 kHz, the stop edge is where the design first
reaches 100 dB down, the stop maximum is the filter's highest level from there
to half the rate, and the deviation is the filter's largest distance from the
design's magnitude at any frequency, relative to the design's magnitude or,
where that lies below it, to the stop band's level.
"""
import sys

import numpy as np
from scipy import signal

ORDER, RIPPLE_DB, STOP_DB, EDGE_HZ, BAND_HZ = 8, 0.01, 100.0, 22000.0, 20000.0
# Bins of 20 Hz or finer: the design's ripples in either band are kilohertz
# wide.
BIN_HZ = 20.0

args = sys.argv[1:]
for rate_text, path in zip(args[0::2], args[1::2]):
    rate = float(rate_text)
    h = np.fromfile(path, dtype=np.float64)
    N = 1 << int(np.ceil(np.log2(max(rate / BIN_HZ, len(h)))))
    f = np.arange(N // 2 + 1) * rate / N
    m = np.abs(np.fft.rfft(h, N))
    measured = 20 * np.log10(np.maximum(m, 1e-300))
    sos = signal.ellip(ORDER, RIPPLE_DB, STOP_DB, EDGE_HZ, btype="low", fs=rate, output="sos")
    _, d = signal.sosfreqz(sos, worN=f, fs=rate)
    d = np.abs(d)
    design = 20 * np.log10(np.maximum(d, 1e-300))
    edge = int(np.argmax((design <= -STOP_DB) & (f > EDGE_HZ)))
    band = f <= BAND_HZ
    deviation = np.max(np.abs(m - d) / np.maximum(d, 10 ** (-STOP_DB / 20)))
    print(f"{rate_text} {measured[band].min():.6f} {measured[band].max():.6f} {f[edge]:.1f} "
          f"{measured[edge:].max():.4f} {deviation:.3e}")
