#include "dsp/dsdjoin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kJoinFullScale = 36028797018963968.0;  // 2^55, one output bit
// The lattices of the first two integrators with whole multiples of full
// scale as input (the quantiser feeds back odd multiples of 2^55).
constexpr int kJoinQuantumLog2[2] = {56, 52};
// Milliseconds of fade over which the integrators' fractions are paid back:
// one bit of area over them lies near -110 dB at DSD64.
constexpr int64_t kPayMs = 50;
// Trial trajectories before each join window, and the stretch over which
// their input differs (a cosine without area or first moment, which moves
// only the third integrator and those after it).
constexpr int kTrials = 64;
constexpr int64_t kTrialUs = 500;
// Rounds of kTrials / 2 more trials each beyond an end of the steps tried.
constexpr int kTrialRounds = 8;
// Steps from an end within which the best trial sends the search on.
constexpr int kTrialEdge = 4;
// Frames between the places a trial's joins are weighed at.
constexpr int64_t kTrialGrain = 4;
// Remainders of the first two fractions at a payment's end that rounding
// can leave (a few units); anything larger is the modulator's overload.
constexpr int64_t kSettleLimit[2] = {int64_t(1) << 40, int64_t(1) << 36};

inline uint64_t quantumMask(int k) { return (uint64_t(1) << kJoinQuantumLog2[k]) - 1; }

// The value's part off the lattice of integrator k, centred on 0.
int64_t joinResidue(int64_t v, int k) {
    const uint64_t q = uint64_t(1) << kJoinQuantumLog2[k];
    uint64_t r = static_cast<uint64_t>(v) & (q - 1);
    if (r >= q / 2) r -= q;  // wraps to the negative residue
    return static_cast<int64_t>(r);
}

inline int joinBitAt(const uint8_t *p, int64_t i) { return (p[i >> 3] >> (7 - (i & 7))) & 1; }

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

// The change back from the source's silence to the modulated stream where
// the programme resumes inside a fade, in bits [a, b) of the block (0 < b -
// a <= kDsdJoinWindow): there the modulator's input is no whole multiple of
// full scale and the streams owe each other fractions that no place pays
// back. Their running difference D (modulated minus source, in bits) only
// wanders a bit or two; switching at bit m leaves a pulse as large as the
// distance between D(m) and D's mean over the kJoinReach bits after m, and
// m is where that distance is least.
int64_t leaveSilence(const uint8_t *mod, const uint8_t *src, int64_t a, int64_t b) {
    constexpr int64_t kJoinReach = 256;  // about a decoder's reach at DSD64
    const int64_t count = b - a;
    // D at bits a .. b (|D| <= kDsdJoinWindow) and its sums from a (below
    // 2^27): 48 KiB on the job thread's stack.
    int16_t d[kDsdJoinWindow + 1];
    int32_t sum[kDsdJoinWindow + 2];
    d[0] = 0;
    sum[0] = 0;
    for (int64_t i = 0; i < count; ++i) {
        d[i + 1] = static_cast<int16_t>(d[i] + joinBitAt(mod, a + i) - joinBitAt(src, a + i));
        sum[i + 1] = sum[i] + d[i];
    }
    sum[count + 1] = sum[count] + d[count];
    const int64_t r = count / 2 < kJoinReach ? (count / 2 > 0 ? count / 2 : 1) : kJoinReach;
    int64_t best = a;
    double bestDist = -1.0;
    for (int64_t k = 0; k <= count - r; ++k) {
        const int32_t s = sum[k + r + 1] - sum[k + 1];
        const double dist = std::fabs(static_cast<double>(d[k]) - static_cast<double>(s) / static_cast<double>(r));
        if (bestDist < 0.0 || dist < bestDist) {
            bestDist = dist;
            best = a + k;
        }
    }
    return best < b ? best : b - 1;
}
// Ones in a byte (the library is built for processors without a popcount
// instruction, where the builtin is a call).
inline int onesIn(uint8_t b) {
    unsigned v = b - ((b >> 1) & 0x55u);
    v = (v & 0x33u) + ((v >> 2) & 0x33u);
    return static_cast<int>((v + (v >> 4)) & 0x0Fu);
}

// The eight bytes that end at p[0] as one word, p[0] in the low byte.
inline uint64_t bytesUpTo(const uint8_t *p) {
    uint64_t w;
    std::memcpy(&w, p - 7, sizeof w);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

// Ones in a word (onesIn summed over its bytes).
inline int onesIn64(uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((v * 0x0101010101010101ull) >> 56);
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
        if (i >= 2 * kDsdSilencePeriodMax) {
            stepWithin(i);
            return;
        }
        if (s.period > 0 && byteAt(i) == byteAt(i - s.period)) return;
        // A new run needs two whole periods that agree and a period that
        // holds as many ones as zeros (no offset).
        s.period = 0;
        // Programme seldom repeats a byte within the longest period: where
        // the byte matches none of the ones before it, no period starts
        // here (the search below would find the same at every period).
        if (i >= kDsdSilencePeriodMax) {
            const uint8_t *const q = src + i;
            bool any = false;
            for (int P = 1; P <= kDsdSilencePeriodMax; ++P) any |= q[0] == q[-P];
            if (!any) return;
        }
        for (int P = 1; P <= kDsdSilencePeriodMax; ++P) {
            if (i - 2 * P + 1 < -static_cast<int64_t>(s.histLen)) break;
            bool same = true;
            int ones = 0;
            for (int k = 0; k < P && same; ++k) {
                const int b = byteAt(i - k);
                same = b == byteAt(i - k - P);
                if (same) ones += onesIn(static_cast<uint8_t>(b));
            }
            if (same && ones == 4 * P) {
                s.period = P;
                s.runFrom = pos + 8 * (i - 2 * P + 1);
                return;
            }
        }
    }
    // step() where two of the longest periods before byte i lie in the
    // block: the same outcome, the bytes read in place and the periods
    // whose first byte differs left out at once.
    void stepWithin(int64_t i) {
        static_assert(kDsdSilencePeriodMax == 8, "the periods' first bytes are compared in one word");
        const uint8_t *const q = src + i;
        if (s.period > 0 && q[0] == q[-s.period]) return;
        s.period = 0;
        // Byte P - 1 of `before` is byte i - P; `same` has its top bit set
        // in each byte that equals byte i.
        const uint64_t before = bytesUpTo(q - 1);
        constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
        const uint64_t x = before ^ (uint64_t(q[0]) * 0x0101010101010101ull);
        const uint64_t same = ~(((x & kLow7) + kLow7) | x | kLow7);
        if (same == 0) return;
        // The eight bytes up to byte i, and those a period before, byte i
        // (and its period's bytes) lowest.
        const uint64_t last = bytesUpTo(q);
        // The candidates in order, shortest first.
        for (uint64_t left = same; left != 0; left &= left - 1) {
            const int P = (__builtin_ctzll(left) + 1) / 8;
            const uint64_t mask = P == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * P)) - 1;
            const bool whole = ((last ^ bytesUpTo(q - P)) & mask) == 0;
            if (whole && onesIn64(last & mask) == 4 * P) {
                s.period = P;
                s.runFrom = pos + 8 * (i - 2 * P + 1);
                return;
            }
        }
    }
    // Passes the bytes from `next` on, up to `end`, on which step() would
    // change nothing, sixteen at a time, and stops at the first that may:
    // while a run holds, the bytes that repeat the byte a period before;
    // while none does, the bytes at which no period of up to
    // kDsdSilencePeriodMax bytes has come round whole (a run can start only
    // there). Programme is nearly all such bytes, and so is a long silence.
    void skipUnchanged(int64_t end) {
        typedef uint8_t tBytes __attribute__((vector_size(16)));
        typedef int8_t tSame __attribute__((vector_size(16)));
        constexpr int Pm = kDsdSilencePeriodMax;
        auto at = [](const uint8_t *p) {
            tBytes v;
            std::memcpy(&v, p, sizeof v);
            return v;
        };
        // m: the bytes of the sixteen that may change the state.
        auto stopAt = [this](tSame m) {
            uint64_t half[2];
            std::memcpy(half, &m, sizeof half);
            if ((half[0] | half[1]) == 0) {
                next += 16;
                return false;
            }
            // Bytes in memory order: the lowest set byte comes first.
            static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first byte is the lowest");
            next += half[0] != 0 ? __builtin_ctzll(half[0]) / 8 : 8 + __builtin_ctzll(half[1]) / 8;
            return true;
        };
        while (next >= 2 * Pm && next + 16 <= end) {
            const uint8_t *const q = src + next;
            if (s.period > 0) {
                if (stopAt(~(at(q) == at(q - s.period)))) return;
                continue;
            }
            // back[k]: the sixteen bytes k before. Byte j repeats the byte P
            // before it where back[0] and back[P] agree; a period P has come
            // round whole at byte j where that holds for bytes j - P + 1 .. j.
            tBytes back[2 * Pm];
            back[0] = at(q);
            tSame any = {};
            for (int P = 1; P <= Pm; ++P) {
                back[P] = at(q - P);
                any |= back[0] == back[P];
            }
            uint64_t some[2];
            std::memcpy(some, &any, sizeof some);
            if ((some[0] | some[1]) == 0) {
                next += 16;
                continue;
            }
            for (int k = Pm + 1; k < 2 * Pm; ++k) back[k] = at(q - k);
            tSame whole = {};
#pragma GCC unroll 8
            for (int P = 1; P <= Pm; ++P) {
                tSame all = back[0] == back[P];
#pragma GCC unroll 8
                for (int k = 1; k < P; ++k) all &= back[k] == back[k + P];
                whole |= all;
            }
            if (stopAt(whole)) return;
        }
    }
    // Looks at the bytes up to and including byte k (when the block has it).
    void through(int64_t k) {
        const int64_t end = std::min(k + 1, bytes);
        while (next < end) {
            skipUnchanged(end);
            if (next < end) step();
        }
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

// A payment's two shapes over its L frames, at frame k from its start and
// angle a = 2 pi (k + 1/2) / L: the area shape (1 - cos a) / L, of area 1,
// and the first-moment shape sin a / m, m = L / (2 sin(pi / L)), without
// area and with a first moment of 1 about the stretch's end (the sum over k
// of sin a (L - 1 - k) is m). The area shape's own first moment about the
// end (what it adds to the second integrator's sum, per unit of area) is
// (L - 1) / 2 by symmetry.
inline double payAreaMoment(const tDsdJoinPay &p) { return static_cast<double>(p.to - p.from - 1) / 2.0; }

}  // namespace

void dsdJoinSettlePay(const tDsdJoinPay &p, classDsm5th &dsm) {
    if (!p.planned) return;
    for (int c = 0; c < 2; ++c) {
        const int64_t r1 = joinResidue(dsm.mInteg[0][c], 0), r2 = joinResidue(dsm.mInteg[1][c], 1);
        // A large remainder means the modulator overloaded on the way: its
        // integrators are its own again, and left alone.
        if (r1 <= -kSettleLimit[0] || r1 >= kSettleLimit[0] || r2 <= -kSettleLimit[1] || r2 >= kSettleLimit[1])
            continue;
        dsm.mInteg[0][c] -= r1;
        dsm.mInteg[1][c] -= r2;
    }
}

namespace {

// The shapes' angle is taken exactly at every kPayAnchor-th frame of the
// stretch and turned on from there by whole steps of 2 pi / L, whose cosines
// and sines a table holds: two products a frame instead of a sine and a
// cosine (most of what a run-out's render took), within a few units of the
// last place of them, and the same for a frame however the stretch is cut
// into calls.
constexpr int kPayAnchor = 1024;

struct tPayTurns {
    int64_t len = 0;
    double c[kPayAnchor], s[kPayAnchor];
    int64_t anchor = -1;  // the last anchor's frame, and its cosine and sine
    double c0 = 1.0, s0 = 0.0;
};

// The turns for a stretch of L frames (kept per thread for the last L).
tPayTurns &payTurns(int64_t L) {
    thread_local tPayTurns t;
    if (t.len != L) {
        for (int r = 0; r < kPayAnchor; ++r) {
            const double b = 2.0 * M_PI * static_cast<double>(r) / static_cast<double>(L);
            t.c[r] = std::cos(b);
            t.s[r] = std::sin(b);
        }
        t.len = L;
        t.anchor = -1;
    }
    return t;
}

}  // namespace

void dsdJoinPayOffsetsRun(const tDsdJoinPay &p, int64_t t, int64_t n, double *off) {
    std::fill(off, off + 2 * n, 0.0);
    if (!p.planned || n <= 0) return;
    const int64_t L = p.to - p.from;
    tPayTurns &turn = payTurns(L);
    for (int64_t f = std::max(t, p.from), b = std::min(t + n, p.to); f < b;) {
        // The two shapes, their scales folded into the factors. A run-out
        // asks in chunks far shorter than the anchors lie apart: the last
        // anchor's angle is kept.
        const int64_t k0 = (f - p.from) / kPayAnchor * kPayAnchor;
        if (turn.anchor != k0) {
            const double a = 2.0 * M_PI * (static_cast<double>(k0) + 0.5) / static_cast<double>(L);
            turn.c0 = std::cos(a);
            turn.s0 = std::sin(a);
            turn.anchor = k0;
        }
        const double c0 = turn.c0, s0 = turn.s0;
        for (const int64_t end = std::min(b, p.from + k0 + kPayAnchor); f < end; ++f) {
            const int64_t r = f - p.from - k0;
            const double u = 1.0 - (c0 * turn.c[r] - s0 * turn.s[r]), v = s0 * turn.c[r] + c0 * turn.s[r];
            for (int c = 0; c < 2; ++c) off[2 * (f - t) + c] = p.factor[c][0] * u + p.factor[c][1] * v;
        }
    }
}

void dsdJoinPayOffsets(const tDsdJoinPay &p, int64_t t, double off[2]) { dsdJoinPayOffsetsRun(p, t, 1, off); }

// The trials' shape at input frame t of window w (0 outside its stretch).
inline double trialShape(const tDsdJoinWin &w, int64_t t) {
    if (t < w.trialFrom || t >= w.trialFrom + w.trialLen) return 0.0;
    return std::cos(2.0 * M_PI * (static_cast<double>(t - w.trialFrom) + 0.5) / static_cast<double>(w.trialLen));
}

// The area that takes the first integrator's fraction at the stretch's end
// to nothing, then the first moment that does the same for the second one
// (the area's own share in it included). Each coefficient is below one
// sample of full scale.
void dsdJoinPlanPay(tDsdJoinPay &p, const classDsm5th &dsm) {
    for (int c = 0; c < 2; ++c) {
        const uint64_t r1 = static_cast<uint64_t>(dsm.mInteg[0][c]) & quantumMask(0);
        const uint64_t r2 = static_cast<uint64_t>(dsm.mInteg[1][c]) & quantumMask(1);
        const uint64_t end1 = (r1 + p.addI1[c]) & quantumMask(0);
        // The second integrator takes (r1 + P_t) >> 4 per frame, P_t the
        // input's running sum: r1 / 16 and P_t / 16 apart, and a carry
        // where their low four bits add up past 16.
        uint64_t end2 = r2 + static_cast<uint64_t>(p.to - p.from) * (r1 >> 4) + p.addI2[c];
        for (int e = 16 - static_cast<int>(r1 & 15); e < 16; ++e) end2 += static_cast<uint64_t>(p.carry[c][e]);
        end2 &= quantumMask(1);
        int64_t e1 = static_cast<int64_t>(end1);
        if (e1 >= (int64_t(1) << 55)) e1 -= int64_t(1) << 56;
        const double area = -static_cast<double>(e1) / kJoinFullScale;
        // The area's share of the second integrator, in its units, modulo
        // its quantum (2^52 = full scale / 8).
        const double share = area * payAreaMoment(p) / 2.0;  // area * moment * 2^51 / 2^52
        double e2 = static_cast<double>(end2) / static_cast<double>(uint64_t(1) << 52) + share;
        e2 -= std::nearbyint(e2);
        // A unit first moment adds 2^51 (half a quantum) to the second one.
        p.coef[c][0] = area;
        p.coef[c][1] = -2.0 * e2;
        const double L = static_cast<double>(p.to - p.from);
        p.factor[c][0] = p.coef[c][0] / L * kJoinFullScale;
        p.factor[c][1] = p.coef[c][1] * (2.0 * std::sin(M_PI / L)) / L * kJoinFullScale;
    }
    p.planned = true;
}

namespace {

// Whether frames [a, b) meet the window's range of the filter [from - H, to).
inline bool meets(const tDsdJoinWin &w, int64_t H, int64_t a, int64_t b) { return a < w.to && b > w.from - H; }

// The filter over one channel's block: for every frame that lies within the
// reach of a window, the difference of the modulated stream from what the
// modulator was given (its input frame kDsdJoinModulatorLag before) goes
// through the weighting filter, and the cost to go of switching streams
// before each frame of a window is kept in a slot.
void filterBlock(tDsdJoinState &st, int c, const uint8_t *out, const double *in, int64_t n, int64_t pos) {
    constexpr int64_t L = kDsdJoinModulatorLag;
    st.slotWin[c][0] = st.slotWin[c][1] = -1;
    if (!st.weight.ready()) return;
    const int64_t H = st.weight.history();
    int slots = 0;
    for (int k = 0; k < st.winCount; ++k) {
        const tDsdJoinWin &w = st.win[k];
        if (!meets(w, H, pos, pos + n)) continue;
        const int64_t a = std::max(pos, w.from - H), b = std::min(pos + n, w.to);
        int slot = -1;
        if (a < w.to && b > w.from && slots < 2) {
            slot = slots++;
            st.slotWin[c][slot] = k;
            st.slotFrom[c][slot] = std::max(a, w.from);
            st.slotTo[c][slot] = b;
        }
        double *f = st.filter[c];
        int64_t t = a;
        if (st.filterAt[c] >= a && st.filterAt[c] <= b)
            t = st.filterAt[c];  // on from where it stood (this block's start, or an earlier window)
        else
            for (int i = 0; i < kDsdJoinWeightOrder; ++i) f[i] = 0.0;
        for (; t < b; ++t) {
            if (slot >= 0 && t >= st.slotFrom[c][slot]) st.togo[c][slot][t - st.slotFrom[c][slot]] = st.weight.togo(f);
            const int64_t i = t - pos - L;  // the input frame the bit follows
            double ref;
            if (i >= 0)
                ref = in[2 * i + c];
            else if (st.lastInEnd[c] == pos && i >= -L)
                ref = st.lastIn[c][L + i];
            else
                ref = 0.0;
            const double d = (joinBitAt(out, t - pos) ? 1.0 : -1.0) - ref / kJoinFullScale;
            (void)st.weight.step(f, d);
        }
        st.filterAt[c] = b;
    }
}

// The cost to go of switching at frame t, from the block's slots; a frame
// without one costs the most.
double togoAt(const tDsdJoinState &st, int c, int64_t t) {
    for (int k = 0; k < 2; ++k)
        if (st.slotWin[c][k] >= 0 && t >= st.slotFrom[c][k] && t < st.slotTo[c][k])
            return st.togo[c][k][t - st.slotFrom[c][k]];
    return 1e300;
}

// The join in block bits [a, b): the frame whose switch leaves the least
// behind it (the first one of the least, so that nothing depends on how the
// blocks fall).
int64_t bestJoin(const tDsdJoinState &st, int c, int64_t pos, int64_t a, int64_t b) {
    int64_t best = a;
    double least = 0.0;
    for (int64_t k = a; k < b; ++k) {
        const double g = togoAt(st, c, pos + k);
        if (k == a || g < least) {
            least = g;
            best = k;
        }
    }
    return best;
}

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
            const int64_t m = a < brk ? leaveSilence(out, src, a, brk) : brk;
            copyBits(out, src, at, m);
            onSource = false;
            done = std::max(done, pos + brk);
            at = brk;
            continue;
        }
        if (!dsdJoinUnitySpan(env, done > pos + at ? done : pos + at, &us, &ue) || us >= st.runOutFrom) {
            onSource = false;
            return;
        }
        // Past the run-out's start the stretch is the run-out's: it ends
        // there for the joins, and is done with as a whole.
        const int64_t whole = ue;
        ue = std::min(ue, st.runOutFrom);
        const tDsdJoinStretch *plan = nullptr;
        for (int k = 0; k < st.stretchCount && !plan; ++k)
            if (st.stretch[k].us == us && st.stretch[k].ue == ue) plan = &st.stretch[k];
        // Block-relative bounds of the stretch and of its two join windows.
        const int64_t e = ue - pos;
        const int64_t s = (plan ? plan->enterFrom : us) - pos;
        const int64_t enterEnd = s + W;
        const int64_t leaveStart = std::max((plan ? plan->leaveFrom : ue - W) - pos, st.first - pos);
        const int64_t leaveEnd = (plan ? std::min(ue, plan->leaveFrom + W) : ue) - pos;
        if (!onSource && (!plan || leaveStart <= enterEnd)) {
            // Too short to join in and out again: it stays modulated.
            done = whole;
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
            at = a < b ? bestJoin(st, c, pos, a, b) : a;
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
            done = whole;
            at = a;
            continue;
        }
        if (leaveEnd > n && n - a < W / 2) {
            copyBits(out, src, a, n);
            return;
        }
        const int64_t b = leaveEnd < n ? leaveEnd : n;
        const int64_t m = a < b ? bestJoin(st, c, pos, a, b) : a;
        copyBits(out, src, a, m);
        onSource = false;
        done = whole;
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
    while (scan.next < bytes) {
        // Once the source is known not to be one run, only the test's state
        // matters, as the block's own pass has it.
        if (!r.whole) {
            scan.through(bytes - 1);
            break;
        }
        const int64_t i = scan.next;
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

// Doubles between the trials' buffers (a trial's input frames, both
// channels, with room for the byte past its window).
static int64_t trialStride(const tDsdJoinState &st) {
    return 2 * (static_cast<int64_t>(st.trialShape.size()) + kDsdJoinWindow + 16);
}

// diff[2 t + c] = stream c's bit t as +-1 less input frame t over full
// scale, for t in [from, to): both channels, a byte of bits at a time.
static void bitsLessInput(const uint8_t *const o[2], const double *input, int64_t from, int64_t to, double *diff) {
    // The bits' signs looked up: a modulator's bits are as good as random,
    // and a branch on each mispredicts.
    static constexpr double kSign[2] = {-1.0, 1.0};
    int64_t t = from;
    for (; t < to && (t & 7); ++t)
        for (int c = 0; c < 2; ++c) diff[2 * t + c] = kSign[joinBitAt(o[c], t)] - input[2 * t + c] / kJoinFullScale;
    // A frame's two signs as one pair from its two bits, and the pair's
    // sums in two lanes: each lane's difference is the one above.
    typedef double tTwo __attribute__((vector_size(16)));
    static constexpr tTwo kSigns[4] = {{-1.0, -1.0}, {-1.0, 1.0}, {1.0, -1.0}, {1.0, 1.0}};
    const tTwo scale = {kJoinFullScale, kJoinFullScale};
    for (; t + 8 <= to; t += 8) {
        const unsigned b0 = o[0][t >> 3], b1 = o[1][t >> 3];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            tTwo x;
            std::memcpy(&x, input + 2 * (t + i), sizeof x);
            const unsigned k = ((b0 >> (7 - i)) & 1) << 1 | ((b1 >> (7 - i)) & 1);
            const tTwo d = kSigns[k] - x / scale;
            std::memcpy(diff + 2 * (t + i), &d, sizeof d);
        }
    }
    for (; t < to; ++t)
        for (int c = 0; c < 2; ++c) diff[2 * t + c] = kSign[joinBitAt(o[c], t)] - input[2 * t + c] / kJoinFullScale;
}

bool dsdJoinPlan(tDsdJoinState &st, const tDspVolItem *env, int64_t first, int64_t last, uint32_t rate, int64_t leadTo,
                 int64_t blockFrames) {
    constexpr int64_t W = kDsdJoinWindow;
    st.first = first;
    st.winCount = 0;
    st.payCount = 0;
    st.stretchCount = 0;
    if (!st.weight.init(rate)) return false;
    // The modulator is called in whole bytes of the output, so every place
    // where the joins stop it (a payment's ends, a window's trials) lies on
    // the output's byte grid, wherever the envelope puts its points.
    auto down = [first](int64_t p) { return first + (p - first) / 8 * 8; };
    auto up = [first](int64_t p) { return first + (p - first + 7) / 8 * 8; };
    const int64_t payLen = int64_t(rate) * kPayMs / 1000 / 8 * 8;
    int64_t from = first, us = 0, ue = 0;
    while (from < last && st.payCount < kDsdJoinMaxStretches && dsdJoinUnitySpan(env, from, &us, &ue)) {
        from = ue;
        // The run-out's stretch is the modulator's: a unity stretch that
        // reaches into it is left before it.
        if (us >= st.runOutFrom) break;
        ue = std::min(ue, st.runOutFrom);
        const int64_t s = std::max(us, first), e = std::min(ue, last);
        if (e <= s) continue;
        const bool atFirst = us <= first;
        tDsdJoinStretch j;
        j.us = us;
        j.ue = ue;
        j.enterFrom = s;
        // The fractions a fade leaves are paid over kPayMs after the lead,
        // before the output takes the source's bits: over the fade's end
        // where the fade is long enough, else on into the unity stretch,
        // whose start the output then still modulates (a payment over a
        // few milliseconds would be heard as a thump of its own).
        tDsdJoinPay p;
        if (!atFirst) {
            p.from = std::max(first, down(std::max(leadTo, us - payLen)));
            p.to = std::max(up(us), p.from + payLen);
            j.enterFrom = p.to;
        }
        j.enterTo = j.enterFrom + W;
        j.leaveFrom = std::max(first, ue - W);
        // A window across the start of a block would lose its trials (the
        // block before cannot run the modulator through it): the entry
        // moves on to the block's start, the leave back to end there.
        if (blockFrames > 0) {
            const int64_t b = first + (j.enterTo - 1 - first) / blockFrames * blockFrames;
            if (b > j.enterFrom && b < j.enterTo) {
                j.enterFrom = b;
                j.enterTo = b + W;
            }
            const int64_t c = first + (ue - 1 - first) / blockFrames * blockFrames;
            if (ue < last && c > j.leaveFrom && c < ue) j.leaveFrom = std::max(first, c - W);
        }
        const bool joins = atFirst || e - j.enterFrom > 2 * W;
        if (!joins) continue;
        if (!atFirst) {
            st.win[st.winCount++] = {j.enterFrom, j.enterTo, true};
            st.pay[st.payCount++] = p;
        }
        if (ue < last) st.win[st.winCount++] = {j.leaveFrom, std::min(ue, j.leaveFrom + W), false};
        st.stretch[st.stretchCount++] = j;
    }
    // The trials' stretch opens the window (where a block boundary falls
    // less often than just before it: a fade of whole blocks ends on one),
    // over its first quarter at most: the streams differ from a little
    // after its start, and the join is searched where they do.
    const int64_t len = std::min<int64_t>(W / 4, std::max<int64_t>(64, int64_t(rate) * kTrialUs / 1000000 / 8 * 8));
    for (int k = 0; k < st.winCount; ++k) {
        tDsdJoinWin &w = st.win[k];
        w.trialLen = len;
        w.trialFrom = down(w.from);
        if (w.trialFrom < first || w.trialFrom < leadTo) w.trialFrom = -1;
    }
    // A step moves the third integrator by a kTrials-th of its quantum
    // (2^49, full scale / 64): its response to the shape at unit amplitude.
    tDsdJoinWin unit;
    unit.trialFrom = 0;
    unit.trialLen = len;
    double c1 = 0.0, c2 = 0.0, c3 = 0.0;
    for (int64_t t = 0; t < len; ++t) {
        c3 += c2 / 8.0;
        c2 += c1 / 16.0;
        c1 += trialShape(unit, t);
    }
    c3 += c2 / 8.0;
    st.trialStep = c3 != 0.0 ? std::fabs(1.0 / 64.0 / kTrials / c3) : 0.0;
    for (auto &slot : st.trialOut)
        for (auto &v : slot) v.assign(static_cast<size_t>((len + W) / 8 + 16), 0);
    st.trialShape.assign(static_cast<size_t>(len), 0.0);
    // The input as the job gives it, then two trials' (trialStride apart).
    st.trialIn.assign(static_cast<size_t>(3 * trialStride(st)), 0.0);
    st.trialDiff.assign(static_cast<size_t>(2 * trialStride(st)), 0.0);
    return true;
}

void dsdJoinPayInput(tDsdJoinPay &pay, const double *in, int64_t frames, int64_t at) {
    if (at != pay.from + pay.fed) return;          // out of order: the payment is not made
    constexpr uint64_t kHalf = uint64_t(1) << 55;  // what the quantiser's feedback adds, modulo 2^56
    // The sums in locals for the run: a count stored into the carries may
    // alias them (both are 64-bit integers), and every frame stored and
    // read them again.
    const int64_t n = std::clamp<int64_t>(pay.to - pay.from - pay.fed, 0, std::max<int64_t>(frames, 0));
    const uint64_t mask = quantumMask(0);
    for (int c = 0; c < 2; ++c) {
        uint64_t add1 = pay.addI1[c], add2 = pay.addI2[c];
        int64_t carry[16];
        std::copy(pay.carry[c], pay.carry[c] + 16, carry);
        for (int64_t k = 0; k < n; ++k) {
            const uint64_t run = add1 & mask;
            add2 += run >> 4;
            ++carry[run & 15];
            add1 = run + static_cast<uint64_t>(dsm5thInputToInt(in[2 * k + c])) + kHalf;
        }
        pay.addI1[c] = add1;
        pay.addI2[c] = add2;
        std::copy(carry, carry + 16, pay.carry[c]);
    }
    pay.fed += n;
    if (pay.fed == pay.to - pay.from) {
        for (int c = 0; c < 2; ++c) pay.addI1[c] &= quantumMask(0);
        pay.known = true;
    }
}

int64_t dsdJoinNextStop(const tDsdJoinState &st, int64_t from, int64_t end) {
    int64_t stop = end;
    for (int k = 0; k < st.payCount; ++k) {
        const tDsdJoinPay &p = st.pay[k];
        if (p.done) continue;
        if (p.from > from && p.from < stop) stop = p.from;
        if (p.to > from && p.to < stop) stop = p.to;
    }
    for (int k = 0; k < st.winCount; ++k) {
        const tDsdJoinWin &w = st.win[k];
        if (!w.tried && w.trialFrom > from && w.trialFrom < stop) stop = w.trialFrom;
    }
    return stop;
}

void dsdJoinAtStop(tDsdJoinState &st, classDsm5th &dsm, int64_t at) {
    for (int k = 0; k < st.payCount; ++k) {
        tDsdJoinPay &p = st.pay[k];
        if (p.done) continue;
        if (at == p.from && p.known && !p.planned) dsdJoinPlanPay(p, dsm);
        if (at == p.to) {
            dsdJoinSettlePay(p, dsm);
            p.done = true;
        }
    }
}

// The payments' offsets over the input frames [from, to) of a block whose
// frame 0 lies at pos.
static void payOffsets(const tDsdJoinState &st, double *in, int64_t pos, int64_t from, int64_t to) {
    constexpr int64_t kPiece = 512;
    double off[2 * kPiece];
    for (int k = 0; k < st.payCount; ++k) {
        const tDsdJoinPay &p = st.pay[k];
        if (!p.planned || p.done) continue;
        const int64_t a = std::max(pos + from, p.from), b = std::min(pos + to, p.to);
        for (int64_t t = a; t < b; t += kPiece) {
            const int64_t n = std::min(kPiece, b - t);
            dsdJoinPayOffsetsRun(p, t, n, off);
            for (int64_t i = 0; i < 2 * n; ++i) in[2 * (t - pos) + i] += off[i];
        }
    }
}

void dsdJoinTrials(tDsdJoinState &st, const classDsm5th &dsm, const double *in, const uint8_t *const out[2],
                   int64_t pos, int64_t limit, int64_t at, bool fade, const double vol[2]) {
    constexpr int64_t L = kDsdJoinModulatorLag;
    if (!st.weight.ready()) return;
    for (int k = 0; k < st.winCount; ++k) {
        tDsdJoinWin &w = st.win[k];
        // At the end of a block the window belongs to the next one.
        if (w.tried || w.trialFrom != at || at >= limit) continue;
        w.tried = true;
        // A byte past the window where the block goes on: the last byte of
        // a call is quantised otherwise (where the job's call ends with the
        // window, the trial's does too).
        const int64_t end = std::min(w.to + 8, limit);
        if (w.to > limit || at < pos || st.trialStep <= 0.0) continue;
        // Where the job's first call from here ends (a payment's end).
        const int64_t stop = dsdJoinNextStop(st, at, end);
        // The filter up to here over the real streams, per channel.
        const int64_t H = st.weight.history();
        double common[2][kDsdJoinWeightOrder];
        auto refAt = [&](int c, int64_t t, const double *trial) {
            const int64_t i = t - L;  // the input frame the bit follows
            if (trial && i >= at) return trial[2 * (i - at) + c];
            if (i >= pos) return in[2 * (i - pos) + c];
            if (st.lastInEnd[c] == pos && i >= pos - L) return st.lastIn[c][i - pos + L];
            return 0.0;
        };
        for (int c = 0; c < 2; ++c) {
            int64_t t = std::max(pos, w.from - H);
            if (st.filterAt[c] == pos && w.from - H < pos) {
                for (int i = 0; i < kDsdJoinWeightOrder; ++i) common[c][i] = st.filter[c][i];
                t = pos;
            } else {
                for (double &v : common[c]) v = 0.0;
            }
            for (; t < at; ++t)
                (void)st.weight.step(common[c],
                                     (joinBitAt(out[c], t - pos) ? 1.0 : -1.0) - refAt(c, t, nullptr) / kJoinFullScale);
        }
        // The input from here on as the job will give it: the payments'
        // offsets added (the frames are the block's, from `at`).
        const int64_t frames = end - at;
        const int64_t stride = trialStride(st);
        double *base = st.trialIn.data();
        for (int64_t t = 0; t < frames; ++t)
            for (int c = 0; c < 2; ++c) base[2 * t + c] = in[2 * (at - pos + t) + c];
        payOffsets(st, base, at, 0, frames);
        double *const shape = st.trialShape.data();
        for (int64_t t = 0; t < w.trialLen; ++t) shape[t] = trialShape(w, w.trialFrom + t);
        double best[2] = {1e300, 1e300};
        int bestK[2] = {0, 0};
        // The trials' inputs are the job's but over the shape's stretch,
        // which each trial writes anew.
        for (int s = 0; s < 2; ++s) std::memcpy(base + stride * (1 + s), base, sizeof(double) * 2 * frames);
        // Trial k's streams less their input into slot s's differences.
        auto runTrial = [&](int k, int s) {
            // Formed as dsdJoinOffsets forms the chosen one, to the last bit.
            const double amp = st.trialStep * k;
            double *const trial = base + stride * (1 + s);
            for (int64_t t = w.trialFrom; t < w.trialFrom + w.trialLen; ++t) {
                const double x = amp * shape[t - w.trialFrom] * kJoinFullScale;
                for (int c = 0; c < 2; ++c)
                    trial[2 * (t - at) + c] = k != 0 ? base[2 * (t - at) + c] + x : base[2 * (t - at) + c];
            }
            classDsm5th m = dsm;
            uint8_t *o[2] = {st.trialOut[s][0].data(), st.trialOut[s][1].data()};
            auto call = [&](int64_t a, int64_t b) {
                uint8_t *const oo[2] = {o[0] + (a - at) / 8, o[1] + (a - at) / 8};
                if (fade)
                    m.dsm5thFade(oo, trial + 2 * (a - at), static_cast<uint32_t>(b - a), 0, vol);
                else
                    m.dsm5th(oo, trial + 2 * (a - at), static_cast<uint32_t>(b - a), 0, vol);
            };
            call(at, stop);
            if (stop < end) {
                for (int i = 0; i < st.payCount; ++i)
                    if (st.pay[i].to == stop) dsdJoinSettlePay(st.pay[i], m);
                call(stop, end);
            }
            // Bits before at + L follow input frames before the trial's.
            double *const diff = st.trialDiff.data() + stride * s;
            const int64_t own = std::max(at, std::min(w.to, at + L));
            for (int64_t t = at; t < own; ++t)
                for (int c = 0; c < 2; ++c)
                    diff[2 * (t - at) + c] =
                        (joinBitAt(o[c], t - at) ? 1.0 : -1.0) - refAt(c, t, nullptr) / kJoinFullScale;
            bitsLessInput(o, trial - 2 * L, own - at, w.to - at, diff);
        };
        auto take = [&](int k, const double least[2]) {
            for (int c = 0; c < 2; ++c) {
                if (least[c] < best[c]) {
                    best[c] = least[c];
                    bestK[c] = k;
                    w.trialAmp[c] = st.trialStep * k;
                }
            }
        };
        // The trials' streams against their input, weighed by the channels'
        // filters, two trials at once. Every few frames a cost to go: it
        // moves little over fewer than the filter's own time. The best is
        // taken in the order the trials are listed.
        auto runTrials = [&](const int *ks, int n) {
            for (int i = 0; i < n; i += 2) {
                const int two = std::min(2, n - i);
                for (int s = 0; s < two; ++s) runTrial(ks[i + s], s);
                double f[2][2][kDsdJoinWeightOrder];
                for (int s = 0; s < 2; ++s)
                    for (int c = 0; c < 2; ++c)
                        for (int q = 0; q < kDsdJoinWeightOrder; ++q) f[s][c][q] = common[c][q];
                double least[2][2] = {{1e300, 1e300}, {1e300, 1e300}};
                if (two == 2) {
                    const double *const d[2] = {st.trialDiff.data(), st.trialDiff.data() + stride};
                    st.weight.weighTwo(f, d, w.to - at, w.from - at, kTrialGrain, least);
                } else {
                    st.weight.weigh(f[0], st.trialDiff.data(), w.to - at, w.from - at, kTrialGrain, least[0]);
                }
                for (int s = 0; s < two; ++s) take(ks[i + s], least[s]);
            }
        };
        // Where the loop runs chaotically the trials' joins are so many
        // draws, and one quantum of the third integrator holds them all.
        // Where it runs on a near cycle (the idle pattern at unity) the best
        // join moves steadily with the amplitude, and may lie beyond the
        // steps first tried: the search goes on past an end that is best.
        int lo = -kTrials / 2 + 1, hi = kTrials / 2;
        int ks[kTrials];
        int n = 0;
        ks[n++] = 0;
        for (int k = lo; k <= hi; ++k)
            if (k != 0) ks[n++] = k;
        runTrials(ks, n);
        for (int round = 0; round < kTrialRounds; ++round) {
            const bool up = bestK[0] > hi - kTrialEdge || bestK[1] > hi - kTrialEdge,
                       down = bestK[0] < lo + kTrialEdge || bestK[1] < lo + kTrialEdge;
            if (!up && !down) break;
            n = 0;
            if (up) {
                for (int k = hi + 1; k <= hi + kTrials / 2; ++k) ks[n++] = k;
                hi += kTrials / 2;
            }
            if (down) {
                for (int k = lo - 1; k >= lo - kTrials / 2; --k) ks[n++] = k;
                lo -= kTrials / 2;
            }
            runTrials(ks, n);
        }
    }
}

void dsdJoinOffsets(const tDsdJoinState &st, double *in, int64_t pos, int64_t from, int64_t to) {
    payOffsets(st, in, pos, from, to);
    for (int k = 0; k < st.winCount; ++k) {
        const tDsdJoinWin &w = st.win[k];
        if (!w.tried || (w.trialAmp[0] == 0.0 && w.trialAmp[1] == 0.0)) continue;
        const int64_t a = std::max(pos + from, w.trialFrom), b = std::min(pos + to, w.trialFrom + w.trialLen);
        for (int64_t t = a; t < b; ++t) {
            const double u = trialShape(w, t);
            for (int c = 0; c < 2; ++c) in[2 * (t - pos) + c] += w.trialAmp[c] * u * kJoinFullScale;
        }
    }
}

void dsdJoinBeforeBlock(tDsdJoinState &st, classDsm5th &dsm, int64_t pos, const tDspVolItem *env) {
    // Once the run-out has planned its payment from the modulator's state,
    // a fraction cleared here (on a channel the output carries through its
    // silence, say) would leave the payment short: the settling then meets
    // a remainder it takes for an overload, and offsets large enough to
    // overload the modulator, whose overload holds both channels.
    if (!st.weight.ready() || pos >= st.runOutFrom) return;
    const int64_t H = st.weight.history();
    int64_t us = 0, ue = 0;
    const bool startsOnSource = pos == st.first && dsdJoinUnitySpan(env, pos, &us, &ue) && us <= pos;
    for (int c = 0; c < 2; ++c) {
        if (!st.onSource[c] && !startsOnSource) continue;
        // The next leave window's filter must not see what the change does
        // to the modulated stream.
        bool room = true;
        for (int k = 0; k < st.winCount; ++k) {
            const tDsdJoinWin &w = st.win[k];
            if (!w.entering && w.to > pos && w.from - pos < 2 * H) room = false;
        }
        if (!room) continue;
        for (int q = 0; q < 2; ++q) dsm.mInteg[q][c] -= joinResidue(dsm.mInteg[q][c], q);
    }
}

void dsdJoinBlock(tDsdJoinState &st, int ch, uint8_t *out, const uint8_t *src, const double *in, int64_t n, int64_t pos,
                  const tDspVolItem *env) {
    const int c = ch & 1;
    if (st.first < 0) st.first = pos;
    filterBlock(st, c, out, in, n, pos);
    tSilenceScan scan{st.silence[c], src, pos, n / 8};
    joinChannel(st, c, out, src, n, pos, env, scan);
    // Every byte of the block goes through the period test once.
    scan.through(scan.bytes - 1);
    scan.keep();
    // The block's last input frames, for the filter at the next one's start.
    constexpr int64_t L = kDsdJoinModulatorLag;
    if (in) {
        if (n >= L) {
            for (int64_t j = 0; j < L; ++j) st.lastIn[c][j] = in[2 * (n - L + j) + c];
        } else {
            std::memmove(st.lastIn[c], st.lastIn[c] + n, static_cast<size_t>(L - n) * sizeof(double));
            for (int64_t j = 0; j < n; ++j) st.lastIn[c][L - n + j] = in[2 * j + c];
        }
        st.lastInEnd[c] = pos + n;
    }
}

namespace {

// The run of silence the test has reached is the idle pattern, in either
// byte order.
bool onIdlePattern(const tDsdSilenceRun &r) {
    const uint8_t last = r.s.hist[kDsdSilenceHistory - 1];
    return r.s.period == 1 && (last == kDsdIdleByte || last == 0x69);
}

}  // namespace

int cDsdJoins::plan(const tDspVolItem *env, int64_t first, int64_t last, uint32_t rate, int64_t leadTo,
                    int64_t runOutFrom, int64_t runOutSilent, tSource &source, int64_t blockFrames) {
    tDsdJoinState &st = mState;
    constexpr int64_t W = kDsdJoinWindow;
    mEnv = env;
    st.runOutFrom = runOutFrom >= 0 ? runOutFrom : INT64_MAX;
    (void)dsdJoinPlan(st, env, first, last, rate, leadTo, blockFrames);
    int64_t us = 0, ue = 0;
    const bool unity = dsdJoinUnitySpan(env, first, &us, &ue);
    st.lastUnityEnd = dsdJoinLastUnityEnd(env);
    if (st.lastUnityEnd > st.runOutFrom) st.lastUnityEnd = st.runOutFrom;
    // Whether the source is silent from the output's first frame into the
    // first unity stretch, and from before the last one's leave window to
    // the output's end: there the output keeps the source's bits instead
    // of joining them. A stretch is read only until its silence ends.
    struct {
        int64_t from, to;  // envelope positions, from on the output's byte grid
        bool *silent;
        int64_t idleTo;  // the idle pattern need only last to here
    } stretch[2] = {
        {first, unity ? std::min(last, us + W) : last, st.startSilent, last},
        {st.lastUnityEnd - W - 8 * int64_t{kDsdSilenceMinRun}, last, st.endSilent, last},
    };
    if (unity && us <= first) stretch[0].to = first;  // unity from the first frame: nothing to spare
    if (st.lastUnityEnd < 0 || st.lastUnityEnd >= last) stretch[1].to = first;
    // Where the envelope falls silent before the end, the run-out has the
    // output on the idle pattern within a few hundred bytes of its settling;
    // silence that lasts that far needs no join to the modulator's fade
    // either: the output goes from the source's silence to the run-out's
    // idle pattern, which a source on the idle pattern meets exactly,
    // however soon after that the programme comes back. Another silence
    // would meet the idle pattern with a click of its own, only later: it is
    // carried only when it lasts to the end.
    stretch[1].from = first + std::max<int64_t>(0, stretch[1].from - first) / 8 * 8;
    if (runOutSilent >= 0 && runOutSilent < last) {
        const int64_t idleTo = std::max(stretch[1].from, runOutSilent + int64_t{rate} / 200);
        stretch[1].idleTo = std::min(last, first + (idleTo - first + 7) / 8 * 8);
    }
    const int64_t piece = std::max<int64_t>(8, source.piece() / 8 * 8);
    for (auto &s : stretch) {
        if (s.to <= s.from) continue;
        tDsdSilenceRun run[2];
        bool idle[2] = {false, false};
        for (int64_t p = s.from; p < s.to && (run[0].whole || run[1].whole);) {
            // A piece ends where the idle pattern would do.
            const int64_t n = std::min(piece, (p < s.idleTo ? s.idleTo : s.to) - p);
            const int64_t bytes = (n + 7) / 8;
            const uint8_t *b[2] = {nullptr, nullptr};
            const int r = source.bits(p, 8 * bytes, b);
            if (r != 0) return r;
            for (int c = 0; c < 2; ++c) dsdSilenceFeed(run[c], b[c], bytes);
            p += n;
            if (p == s.idleTo && s.idleTo < s.to)
                for (int c = 0; c < 2; ++c) idle[c] = dsdSilenceWhole(run[c]) && onIdlePattern(run[c]);
        }
        for (int c = 0; c < 2; ++c) s.silent[c] = idle[c] || dsdSilenceWhole(run[c]);
    }
    // The input of the fades before unity stretches, in order; a render's
    // block of frames, kept by the thread as the render's own input is
    // (dsdchangeover.cpp).
    // (source.input fills every frame read here: a larger block from an
    // earlier job is not cleared again.)
    const int64_t inputPiece = std::min<int64_t>(piece, kDsdJoinInputPiece);
    thread_local std::vector<double> frames;
    if (frames.size() < static_cast<size_t>(2 * inputPiece)) frames.resize(static_cast<size_t>(2 * inputPiece));
    for (int k = 0; k < st.payCount; ++k) {
        tDsdJoinPay &pay = st.pay[k];
        for (int64_t p = pay.from; p < pay.to;) {
            const int64_t n = std::min(inputPiece, pay.to - p);
            const int r = source.input(p, n, frames.data());
            if (r != 0) return r;
            dsdJoinPayInput(pay, frames.data(), n, p);
            p += n;
        }
    }
    return 0;
}

int cDsdJoins::modulate(classDsm5th &dsm, double *in, const uint8_t *const out[2], int64_t pos, int64_t from,
                        int64_t to, tModulator &m) {
    int64_t f = from;
    // At each stop: the payments' plans from the modulator's state, then
    // the trials before a join window, made as the next calls will be.
    auto atStop = [&]() {
        dsdJoinAtStop(mState, dsm, pos + f);
        double vol[2];
        m.amounts(vol);
        dsdJoinTrials(mState, dsm, in, out, pos, pos + to, pos + f, m.fadesNext(), vol);
    };
    atStop();
    while (f < to) {
        const int64_t stop = dsdJoinNextStop(mState, pos + f, pos + to) - pos;
        dsdJoinOffsets(mState, in, pos, f, stop);
        const int r = m.part(f, stop);
        if (r != 0) return r;
        f = stop;
        atStop();
    }
    return 0;
}

void cDsdJoins::beforeBlock(classDsm5th &dsm, int64_t pos) { dsdJoinBeforeBlock(mState, dsm, pos, mEnv); }

void cDsdJoins::afterBlock(uint8_t *const out[2], const uint8_t *const src[2], const double *in, int64_t n,
                           int64_t pos) {
    for (int c = 0; c < 2; ++c) dsdJoinBlock(mState, c, out[c], src[c], in, n, pos, mEnv);
}
