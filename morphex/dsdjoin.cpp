#include "morphex/dsdjoin.h"

#include <algorithm>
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

// The period test over one channel's source bytes as a block passes: bytes
// are looked at in order, once each, the ones before the block coming from
// the history.
struct tSilenceScan {
    tDsdSilence &s;
    const uint8_t *src;
    int64_t pos;    // frame of the block's first byte
    int64_t bytes;  // whole bytes in the block
    int64_t next = 0;

    // Byte i of the block (i < 0: of the history); -1 beyond what is known.
    [[nodiscard]] int byteAt(int64_t i) const {
        if (i >= 0) return src[i];
        return -i <= s.histLen ? s.hist[kDsdSilenceHistory + i] : -1;
    }
    void step() {
        const int64_t i = next++;
        if (s.period > 0 && byteAt(i) == byteAt(i - s.period)) return;
        // A new run needs two whole periods that agree and a period that
        // holds as many ones as zeros (no offset).
        s.period = 0;
        for (int P = 1; P <= kDsdSilencePeriodMax; ++P) {
            if (i - 2 * P + 1 < -static_cast<int64_t>(s.histLen)) break;
            bool same = true;
            int ones = 0;
            for (int k = 0; k < P && same; ++k) {
                const int b = byteAt(i - k);
                same = b == byteAt(i - k - P);
                ones += __builtin_popcount(static_cast<unsigned>(b));
            }
            if (same && ones == 4 * P) {
                s.period = P;
                s.runFrom = pos + 8 * (i - 2 * P + 1);
                return;
            }
        }
    }
    // Looks at the bytes up to and including byte k (when the block has it).
    void through(int64_t k) {
        while (next <= k && next < bytes) step();
    }
    // The source at bit `a` of the block lies in a run that has lasted at
    // least kDsdSilenceMinRun bytes.
    [[nodiscard]] bool longSilenceAt(int64_t a) {
        if (a / 8 >= bytes) return false;
        through(a / 8);
        return s.period > 0 && pos + 8 * (a / 8) - s.runFrom >= 8 * int64_t(kDsdSilenceMinRun);
    }
    // Keeps the block's last bytes for the next block's test.
    void keep() {
        constexpr int H = kDsdSilenceHistory;
        if (bytes >= H) {
            std::memcpy(s.hist, src + bytes - H, H);
            s.histLen = H;
            return;
        }
        const int b = static_cast<int>(bytes);
        std::memmove(s.hist, s.hist + b, static_cast<size_t>(H - b));
        std::memcpy(s.hist + H - b, src, static_cast<size_t>(b));
        s.histLen = std::min(H, s.histLen + b);
    }
};

void joinChannel(tDsdJoinState &st, int c, uint8_t *out, const uint8_t *src, int64_t n, int64_t pos,
                 const tDspVolItem *env, tSilenceScan &scan) {
    bool &onSource = st.onSource[c];
    int64_t &done = st.doneUntil[c];
    bool &carrying = st.carrying[c];
    const tDsdSilence &sil = st.silence[c];
    constexpr int64_t W = kDsdJoinWindow;
    int64_t at = 0;  // bits of the block decided so far
    int64_t us = 0, ue = 0;
    if (pos == st.first && done < 0 && !onSource && !carrying) {
        // Nothing precedes the output's first frame, so there is nothing to
        // join: where the envelope is unity there or the source is silent
        // into the first unity stretch, the output starts on the source.
        if (dsdJoinUnitySpan(env, pos, &us, &ue) && us <= pos) {
            onSource = true;
        } else if (st.startSilent[c]) {
            scan.through(kDsdSilenceHistory - 1);
            if (sil.period > 0 && sil.runFrom == pos) {
                carrying = true;
                st.carryFrom[c] = pos;
            }
        }
    }
    while (at < n) {
        if (carrying) {
            // On the source until its silence ends, or as it would be
            // anyway, from the next unity stretch on.
            int64_t limit = n;
            if (dsdJoinUnitySpan(env, pos + at, &us, &ue) && us > pos + at && us - pos < n) limit = us - pos;
            int64_t brk = n;
            while (scan.next < scan.bytes && 8 * scan.next < limit) {
                const int64_t i = scan.next;
                scan.step();
                if (sil.period == 0 || sil.runFrom != st.carryFrom[c]) {
                    brk = std::max(at, 8 * i);
                    break;
                }
            }
            if (brk >= limit) {
                copyBits(out, src, at, limit);
                if (limit >= n) return;
                carrying = false;
                onSource = true;
                at = limit;
                continue;
            }
            carrying = false;
            if (dsdJoinUnitySpan(env, pos + brk, &us, &ue) && us <= pos + brk) {
                // Into a unity stretch: the source goes on, and leaves it
                // at its end as usual.
                copyBits(out, src, at, brk);
                at = brk;
                continue;
            }
            // The programme resumes where the envelope is not unity: back
            // to the modulated stream at the best place in the silence just
            // before.
            const int64_t a = std::max(at, brk - W);
            const int64_t m = a < brk ? bestJoin(out, src, a, brk, false) : brk;
            copyBits(out, src, at, m);
            onSource = false;
            done = std::max(done, pos + brk);
            at = brk;
            continue;
        }
        if (!dsdJoinUnitySpan(env, done > pos + at ? done : pos + at, &us, &ue)) {
            onSource = false;
            return;
        }
        // Block-relative bounds of the stretch and of its two join windows.
        const int64_t s = us - pos, e = ue - pos;
        const int64_t enterEnd = s + W, leaveStart = e - W;
        if (!onSource && leaveStart <= enterEnd) {
            // Too short to join in and out again: it stays modulated.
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
        if (a < e && ue == st.lastUnityEnd && st.endSilent[c] && scan.longSilenceAt(a)) {
            // The source is silent from where the fade would begin to the
            // end: it stays.
            carrying = true;
            st.carryFrom[c] = sil.runFrom;
            done = ue;
            at = a;
            continue;
        }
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

void dsdSilenceFeed(tDsdSilenceRun &r, const uint8_t *p, int64_t bytes) {
    tSilenceScan scan{r.s, p, 8 * r.bytes, bytes};
    for (int64_t i = 0; i < bytes; ++i) {
        scan.step();
        // A run from the first byte shows by its 2 * kDsdSilencePeriodMax-th
        // byte at the latest, and must not break after that.
        if (r.bytes + i >= kDsdSilenceHistory - 1 && !(r.s.period > 0 && r.s.runFrom == 0)) r.whole = false;
    }
    scan.keep();
    r.bytes += bytes;
}

int64_t dsdJoinLastUnityEnd(const tDspVolItem *env) {
    int64_t last = -1, us = 0, ue = 0;
    while (last != kDspVolEnd && dsdJoinUnitySpan(env, last, &us, &ue)) last = ue;
    return last;
}

void dsdJoinBlock(tDsdJoinState &st, int ch, uint8_t *out, const uint8_t *src, int64_t n, int64_t pos,
                  const tDspVolItem *env) {
    const int c = ch & 1;
    if (st.first < 0) st.first = pos;
    tSilenceScan scan{st.silence[c], src, pos, n / 8};
    joinChannel(st, c, out, src, n, pos, env, scan);
    // Every byte of the block goes through the period test once.
    scan.through(scan.bytes - 1);
    scan.keep();
}
