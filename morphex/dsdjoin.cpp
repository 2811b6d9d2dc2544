#include "morphex/dsdjoin.h"

#include <cstring>

namespace {

inline int bitAt(const uint8_t *p, int64_t i) { return (p[i >> 3] >> (7 - (i & 7))) & 1; }

// Copies bits [a, b) of src over the same bits of out.
void copyBits(uint8_t *out, const uint8_t *src, int64_t a, int64_t b) {
    while (a < b && (a & 7)) {
        const uint8_t m = static_cast<uint8_t>(0x80u >> (a & 7));
        out[a >> 3] = static_cast<uint8_t>((out[a >> 3] & ~m) | (src[a >> 3] & m));
        ++a;
    }
    const int64_t whole = (b - a) >> 3;
    if (whole > 0) {
        std::memcpy(out + (a >> 3), src + (a >> 3), static_cast<size_t>(whole));
        a += whole * 8;
    }
    while (a < b) {
        const uint8_t m = static_cast<uint8_t>(0x80u >> (a & 7));
        out[a >> 3] = static_cast<uint8_t>((out[a >> 3] & ~m) | (src[a >> 3] & m));
        ++a;
    }
}

// The join in bits [a, b) of the block (b > a): the bit m at which the
// running sum of (modulated - source) from a is closest to its mean over
// the window. Switching streams at m leaves the decoded difference without
// a step.
int64_t bestJoin(const uint8_t *mod, const uint8_t *src, int64_t a, int64_t b) {
    int64_t d = 0, sum = 0;
    for (int64_t i = a; i < b; ++i) {
        sum += d;
        d += bitAt(mod, i) - bitAt(src, i);
    }
    // Compared in units of 1 / (b - a) to stay in integers.
    const int64_t count = b - a;
    int64_t best = a, bestDev = -1;
    d = 0;
    for (int64_t i = a; i < b; ++i) {
        const int64_t dev = d * count - sum;
        const int64_t mag = dev < 0 ? -dev : dev;
        if (bestDev < 0 || mag < bestDev) {
            bestDev = mag;
            best = i;
        }
        d += bitAt(mod, i) - bitAt(src, i);
    }
    return best;
}

}  // namespace

bool dsdJoinUnitySpan(const tDspVolItem *env, int64_t from, int64_t *start, int64_t *end) {
    if (!env) return false;
    for (int k = 0; k < kDsdJoinEnvelopePairs && env[k].start != kDspVolEnd; ++k) {
        const int64_t s = env[k].start, e = env[k + 1].start;
        if (e < s) return false;  // a list out of order: no stretch is trusted
        if (env[k].direction == 0 && env[k].level == 1.0 && e > from && e > s) {
            *start = s;
            *end = e;
            return true;
        }
    }
    return false;
}

void dsdJoinBlock(tDsdJoinState &st, int ch, uint8_t *out, const uint8_t *src, int64_t n, int64_t pos,
                  const tDspVolItem *env) {
    bool &onSource = st.onSource[ch & 1];
    int64_t &done = st.doneUntil[ch & 1];
    constexpr int64_t W = kDsdJoinWindow;
    int64_t at = 0;  // bits of the block decided so far
    while (at < n) {
        int64_t us = 0, ue = 0;
        if (!dsdJoinUnitySpan(env, done > pos + at ? done : pos + at, &us, &ue)) {
            onSource = false;
            return;
        }
        // Block-relative bounds of the stretch and of its two join windows.
        const int64_t s = us - pos, e = ue - pos;
        const int64_t enterEnd = s + W, leaveStart = e - W;
        if (leaveStart <= enterEnd) {
            // Too short to join in and out again: it stays modulated.
            onSource = false;
            done = ue;
            at = e;
            continue;
        }
        if (!onSource) {
            if (s >= n) return;
            const int64_t a = at > s ? at : s;
            // A window that only begins near the block's end is searched in
            // the next block, where most of it lies.
            if (enterEnd > n && n - a < W / 2) return;
            const int64_t b = enterEnd < n ? enterEnd : n;
            at = a < b ? bestJoin(out, src, a, b) : a;
            onSource = true;
            continue;
        }
        // On the source up to the leave window, then back to the modulated
        // stream at the best place in it, at the latest where the stretch
        // ends.
        const int64_t copyEnd = leaveStart < n ? leaveStart : n;
        if (at < copyEnd) copyBits(out, src, at, copyEnd);
        if (copyEnd >= n) return;
        const int64_t a = at > leaveStart ? at : leaveStart;
        if (e > n && n - a < W / 2) {
            copyBits(out, src, a, n);
            return;
        }
        const int64_t b = e < n ? e : n;
        const int64_t m = bestJoin(out, src, a, b);
        copyBits(out, src, a, m);
        onSource = false;
        done = ue;
        at = e;  // the rest of the stretch and the fade stay modulated
    }
}
