#include "morphex/dsdjoin.h"

#include <cmath>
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

// The join in bits [a, b) of the block (0 < b - a <= kDsdJoinWindow). The
// two streams carry the same audio; their running difference D (modulated
// minus source, in bits) only wanders a bit or two. Switching streams at
// bit m leaves in the decoded signal a pulse as large as the distance
// between D(m) and D's mean over the stretch where the error ends (entering
// the source: the kJoinReach bits before m) or begins (leaving it: the
// kJoinReach bits after m), times the decoder's response to one bit. m is
// where that distance is least.
int64_t bestJoin(const uint8_t *mod, const uint8_t *src, int64_t a, int64_t b, bool entering) {
    constexpr int64_t kJoinReach = 256;  // about a decoder's reach at DSD64
    const int64_t count = b - a;
    // D at bits a .. b (|D| <= kDsdJoinWindow) and its sums from a (below
    // 2^27): 48 KiB on the job thread's stack.
    int16_t d[kDsdJoinWindow + 1];
    int32_t sum[kDsdJoinWindow + 2];
    d[0] = 0;
    sum[0] = 0;
    for (int64_t i = 0; i < count; ++i) {
        d[i + 1] = static_cast<int16_t>(d[i] + bitAt(mod, a + i) - bitAt(src, a + i));
        sum[i + 1] = sum[i] + d[i];
    }
    sum[count + 1] = sum[count] + d[count];
    const int64_t r = count / 2 < kJoinReach ? (count / 2 > 0 ? count / 2 : 1) : kJoinReach;
    int64_t best = entering ? a + r : a;
    double bestDist = -1.0;
    const int64_t first = entering ? r : 0, last = entering ? count : count - r;
    for (int64_t k = first; k <= last && k <= count; ++k) {
        // Mean of D over [k - r, k) or (k, k + r].
        const int32_t s = entering ? sum[k] - sum[k - r] : sum[k + r + 1] - sum[k + 1];
        const double dist = std::fabs(static_cast<double>(d[k]) - static_cast<double>(s) / static_cast<double>(r));
        if (bestDist < 0.0 || dist < bestDist) {
            bestDist = dist;
            best = a + k;
        }
    }
    return best < b ? best : b - 1;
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
            at = a < b ? bestJoin(out, src, a, b, true) : a;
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
        const int64_t m = bestJoin(out, src, a, b, false);
        copyBits(out, src, a, m);
        onSource = false;
        done = ue;
        at = e;  // the rest of the stretch and the fade stay modulated
    }
}
