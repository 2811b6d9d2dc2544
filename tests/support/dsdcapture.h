// Reading a virtual device's capture back as a DAC would, for the tests that
// play DSD through the device layer: DoP words decoded to DSD bits, native
// DSD bytes taken as they are, and where the source bits turn up in them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/dsdchangeover.h"
#include "dsp/dsdjoin.h"
#include "engine/rtbridge.h"

namespace dsdcap {

// Per-channel DSD bytes (first bit most significant) taken from a capture:
// DoP words carry a marker and two DSD bytes in their top 24 bits, native
// words two DSD bytes in their top 16; both arrive in float containers (the
// word times 2^-31). markers, when given, receives the DoP marker of every
// frame and channel.
inline void decode(const tVirtualCapture &cap, bool dop, std::vector<uint8_t> ch[2],
                   std::vector<uint8_t> *markers = nullptr) {
    const std::vector<float> f = rtbridge::Bridge::floats(cap);
    for (size_t i = 0; i + 1 < f.size(); i += 2)
        for (int c = 0; c < 2; ++c) {
            const uint32_t w = uint32_t(int32_t(std::lrint(double(f[i + size_t(c)]) * 2147483648.0)));
            if (dop) {
                if (markers) markers->push_back(uint8_t(w >> 24));
                ch[c].push_back(uint8_t(w >> 16));
                ch[c].push_back(uint8_t(w >> 8));
            } else {
                ch[c].push_back(uint8_t(w >> 24));
                ch[c].push_back(uint8_t(w >> 16));
            }
        }
}

// Where a DoP stream's markers break: the first frame whose marker is no
// DoP marker, differs between the two channels, or repeats the frame before
// it (a DAC drops out of DSD there); -1 when they alternate throughout.
// markers: as decode leaves them, two channels per frame.
inline int64_t markerBreak(const std::vector<uint8_t> &markers) {
    for (size_t i = 0; i + 1 < markers.size(); i += 2) {
        const uint8_t m = markers[i];
        if ((m != 0x05 && m != 0xFA) || markers[i + 1] != m) return int64_t(i / 2);
        if (i >= 2 && markers[i - 2] == m) return int64_t(i / 2);
    }
    return -1;
}

inline int bitAt(const std::vector<uint8_t> &b, int64_t n) { return (b[size_t(n / 8)] >> (7 - n % 8)) & 1; }

// The lag in bits of `out` behind `src`: where 1024 source bits from the
// middle of the material (past the start's fade-in, before the end's fade)
// occur in the output; -1 when nowhere. The source carries noise, so the
// stretch occurs once.
inline int64_t findLag(const std::vector<uint8_t> &out, const std::vector<uint8_t> &src) {
    const int64_t probe = int64_t(src.size()) * 8 / 2, len = 1024;
    const int64_t outBits = int64_t(out.size()) * 8;
    for (int64_t start = 0; start + len <= outBits; ++start) {
        int64_t k = 0;
        while (k < len && bitAt(out, start + k) == bitAt(src, probe + k)) ++k;
        if (k == len) return start - probe;
    }
    return -1;
}

// The run of source bits, around the probe of findLag, that the output
// carries unchanged `lag` bits later: [*from, *until) in source bits.
inline void exactRun(const std::vector<uint8_t> &out, const std::vector<uint8_t> &src, int64_t lag, int64_t *from,
                     int64_t *until) {
    const int64_t outBits = int64_t(out.size()) * 8, srcBits = int64_t(src.size()) * 8;
    int64_t f = srcBits / 2, u = f;
    while (f > 0 && f + lag > 0 && bitAt(out, f - 1 + lag) == bitAt(src, f - 1)) --f;
    while (u < srcBits && u + lag < outBits && bitAt(out, u + lag) == bitAt(src, u)) ++u;
    *from = f;
    *until = u;
}

// Where the output is the idle pattern (0x96) from to its end: the bit
// after its last other one.
inline int64_t idleToTheEnd(const std::vector<uint8_t> &out) {
    size_t i = out.size();
    while (i > 0 && out[i - 1] == 0x96) --i;
    return int64_t(i) * 8;
}

// Checks that each channel of a DSD capture carries the source bits
// unchanged from the start's join on to the end's, and the idle pattern
// after the material's end (and, for DoP, that the markers alternate
// throughout): pure output that began after a fade-in, before source bit
// `latestSplice`, and the end's short fade (kDsdChangeOverFadeMs and a join
// window) that ends on the idle pattern at the last bit, as a DSD file's own
// last bits would click against it. A same-rate job delays the bits by 17.
// endInTime false: a device in real time found the end's render late (a
// starved producer) and faded on its own; its run-out then follows by a
// render's time, and the capture need only end on the idle pattern.
inline void expectPureToTheEnd(const tVirtualCapture &cap, bool dop, const std::vector<uint8_t> *src[2], uint64_t bits,
                               int64_t latestSplice, bool endInTime = true) {
    ASSERT_FALSE(cap.mCycles.empty());
    const int64_t rate = int64_t(cap.mCycles.front().mRate) * 16;
    const int64_t endFade = rate * kDsdChangeOverFadeMs / 1000 + kDsdJoinWindow + 64;
    std::vector<uint8_t> out[2], markers;
    decode(cap, dop, out, dop ? &markers : nullptr);
    if (dop) {
        EXPECT_EQ(markerBreak(markers), -1) << "the DoP markers do not alternate";
    }
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const int64_t lag = findLag(out[c], *src[c]);
        ASSERT_GE(lag, 17) << "the source bits never reach the device unchanged";
        int64_t from = 0, until = 0;
        exactRun(out[c], *src[c], lag, &from, &until);
        EXPECT_GE(until, int64_t(bits) - endFade) << "pure output broke off before the end's fade";
        EXPECT_LT(until, int64_t(bits)) << "the material's last bits were not faded";
        const int64_t idleBy = endInTime ? int64_t(bits) + lag + rate / 100 : int64_t(out[c].size()) * 8 - 8;
        EXPECT_LE(idleToTheEnd(out[c]), idleBy) << "no idle pattern after the end";
        EXPECT_GT(from, 0) << "no fade-in";
        EXPECT_LT(from, latestSplice) << "pure output began late";
    }
}

}  // namespace dsdcap
