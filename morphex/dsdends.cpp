#include "morphex/dsdends.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

constexpr uint8_t kIdle = 0x96;           // DSD silence in the work stream
constexpr int64_t kChunkFrames = 64;      // pattern volume steps: above the audio band at every DSD rate
constexpr int64_t kRunOutMs = 100;        // the run-out starts this long before the silence
constexpr int64_t kRampMs = 50;           // the pattern comes in over the fade's last 50 ms
constexpr int64_t kShortPartMs = 5;       // a shorter stretch of a block leaves I1's fraction to the next
constexpr int64_t kSettleUs = 1000;       // the settling stretch at the start of the silence
constexpr int64_t kMidRampMs = 5;         // a mid-stream run-out's pattern ramp, inside the source's silence
constexpr int64_t kMidCycleMs = 3;        // room after its settling for the modulator's cycle to show
constexpr int kMaxPeriodBytes = 48;       // longest cycle looked for
constexpr size_t kMaxWatchBytes = 16384;  // bytes watched for a cycle before giving up
constexpr size_t kTrialBytes = 4096;      // the same for a trial run
constexpr int64_t kNeverIdle = -2;        // no cycle showed: the channel ends on the modulator

// The lattice the quantiser's feedback moves each integrator on: with the
// exact pattern as input, an integrator's value modulo its quantum changes
// only with what the input adds, so these fractions are what the stream
// still owes. A value on the lattice owes nothing.
constexpr int kQuantumLog2[5] = {56, 52, 49, 47, 46};

int64_t residue(int64_t v, int k) {
    const uint64_t q = uint64_t(1) << kQuantumLog2[k];
    uint64_t r = static_cast<uint64_t>(v) & (q - 1);
    if (r >= q / 2) r -= q;  // wraps to the negative residue
    return static_cast<int64_t>(r);
}

int64_t onGrid(int64_t anchor, int64_t p, bool up) {
    const int64_t d = p - anchor;
    const int64_t f = (d >= 0 ? d : d - 7) / 8 * 8;
    return anchor + ((up && f != d) ? f + 8 : f);
}

// The envelope's level at position p (as the rate converter steps it: the
// start level of a segment plus its slope per frame).
double levelAt(const tDspVolItem *env, int64_t p) {
    if (!env || env[0].start == kDspVolEnd || p < env[0].start) return env ? env[0].level : 0.0;
    for (int k = 0; env[k].start != kDspVolEnd && k < 64; ++k) {
        const tDspVolItem &a = env[k];
        const tDspVolItem &b = env[k + 1];
        if (b.start == kDspVolEnd || p < b.start) {
            if (a.direction == 1 || a.direction == -1) return a.level + a.slope * static_cast<double>(p - a.start);
            return a.level;
        }
    }
    return 0.0;
}

// How loudly a change from a stream that cycles through `cycle` (its
// bytes from the change on) to the idle pattern shows below 20 kHz: the
// low-frequency content of the truncated difference of the two periodic
// streams, largest over the audio band. 0 when the cycle is the pattern.
double joinScore(const uint8_t *cycle, int bytes, uint32_t rate) {
    const int bits = 8 * bytes;
    int sum = 0;
    for (int j = 0; j < bits; ++j) {
        const int y = (cycle[j / 8] >> (7 - j % 8)) & 1;
        const int p = (kIdle >> (7 - j % 8)) & 1;
        sum += y - p;
    }
    // A cycle whose ones differ in number from the pattern's drifts away
    // from it: a change to the pattern leaves a step.
    if (sum != 0) return 1e30;
    const double wc = 2.0 * M_PI * 20000.0 / rate;
    double worst = 0.0;
    for (double w : {wc, wc / 2, wc / 4, wc / 8, wc / 16}) {
        std::complex<double> num = 0.0;
        for (int j = 0; j < bits; ++j) {
            const int y = (cycle[j / 8] >> (7 - j % 8)) & 1;
            const int p = (kIdle >> (7 - j % 8)) & 1;
            if (y != p) num += std::polar(double(y - p), -w * j);
        }
        const std::complex<double> den = 1.0 - std::polar(1.0, -w * bits);
        worst = std::max(worst, std::abs(num) / std::abs(den));
    }
    return worst;
}

// The shortest period (in bytes) with which the end of `seen` repeats over
// at least three periods and 24 bytes; 0 when there is none yet.
int periodOf(const std::vector<uint8_t> &seen) {
    const size_t len = seen.size();
    for (int P = 1; P <= kMaxPeriodBytes; ++P) {
        const size_t span = std::max<size_t>(3 * static_cast<size_t>(P), 24);
        if (len < span + static_cast<size_t>(P)) break;
        bool same = true;
        for (size_t i = len - span; i < len && same; ++i) same = seen[i] == seen[i - P];
        if (same) return P;
    }
    return 0;
}

// Of the P rotations of the cycle that ends `seen`, the one to join the
// idle pattern at: its offset from the byte that follows `seen`.
int bestRotation(const std::vector<uint8_t> &seen, int P, uint32_t rate, double *score = nullptr) {
    uint8_t cyc[kMaxPeriodBytes];
    const size_t base = seen.size() - static_cast<size_t>(P);  // seen[base + k] is followed by the cycle
    int best = 0;
    double bestScore = 0.0;
    for (int r = 0; r < P; ++r) {
        for (int k = 0; k < P; ++k) cyc[k] = seen[base + static_cast<size_t>((r + k) % P)];
        const double s = joinScore(cyc, P, rate);
        if (r == 0 || s < bestScore) {
            best = r;
            bestScore = s;
        }
    }
    if (score) *score = bestScore;
    return best;
}

}  // namespace

void dsdLeadIn(classDsm5th &dsm, uint32_t rate) {
    constexpr int kChunkBytes = kChunkFrames / 8;
    double zero[2 * kChunkFrames] = {};
    uint8_t o0[kChunkBytes], o1[kChunkBytes];
    uint8_t *const out[2] = {o0, o1};
    const double one[2] = {1.0, 1.0};
    // Which cycle the modulator falls into depends on where it starts; any
    // start on the lattice owes whole bits at most, which it pays back
    // before the output begins. Of a few such starts the one whose cycle
    // joins the idle pattern best is taken.
    classDsm5th best = dsm;
    double bestScore = -1.0;
    std::vector<uint8_t> seen;
    seen.reserve(kTrialBytes);
    for (int k1 = -1; k1 <= 1; ++k1)
        for (int k2 = -2; k2 <= 2; k2 += 2)
            for (int k5 = -8; k5 <= 8; k5 += 8)
                for (int bc = -1; bc <= 0; ++bc) {
                    classDsm5th m = dsm;
                    for (int c = 0; c < 2; ++c) {
                        m.mInteg[0][c] += static_cast<int64_t>(k1) * (int64_t(1) << kQuantumLog2[0]);
                        m.mInteg[1][c] += static_cast<int64_t>(k2) * (int64_t(1) << kQuantumLog2[1]);
                        m.mInteg[4][c] += static_cast<int64_t>(k5) * (int64_t(1) << kQuantumLog2[4]);
                        m.mBitConv[c] += static_cast<int64_t>(bc) * (int64_t(1) << kQuantumLog2[0]);
                    }
                    // Both channels see the same input from the same state.
                    seen.clear();
                    int P = 0;
                    while (seen.size() < kTrialBytes && (P = periodOf(seen)) == 0) {
                        m.dsm5th(out, zero, kChunkFrames, 0, one);
                        seen.insert(seen.end(), o0, o0 + kChunkBytes);
                    }
                    if (P == 0) continue;
                    double score = 0.0;
                    const int r = bestRotation(seen, P, rate, &score);
                    if (bestScore >= 0.0 && score >= bestScore) continue;
                    for (int k = 0; k < r; ++k) m.dsm5th(out, zero, 8, 0, one);
                    best = m;
                    bestScore = score;
                }
    if (bestScore >= 0.0) dsm = best;
}

void cDsdRunOut::begin(int64_t anchor, int64_t silentFrom, int64_t end, uint32_t rate, const tDspVolItem *env,
                       bool fadesIn, bool led) {
    mEnv = env;
    mRate = rate;
    mAnchor = anchor;
    mEngaged = silentFrom != kDspVolEnd && silentFrom < end && rate >= 1000;
    mMidStream = false;
    mMidLeadFrom = -1;
    const int64_t ms = rate / 1000;
    mFrom = end;
    mLeadTo = anchor;
    if (mEngaged) {
        mSilent = onGrid(anchor, std::max(silentFrom, anchor), true);
        mFrom = std::max(anchor, onGrid(anchor, mSilent - kRunOutMs * ms, false));
    }
    mWarm = false;
    if (led && rate >= 1000) {
        mLeadSpan = onGrid(anchor, anchor + kRampMs * ms, true) - anchor;
        mLeadTo = std::min(mFrom, anchor + mLeadSpan);
        mLeadLevel = levelAt(env, mLeadTo);
        mWarm = !fadesIn;
        mLeadPeak = 0.0;
    }
    mWork.assign(2 * kChunkFrames, 0.0);
    if (!mEngaged) return;
    mRampFrom = std::max(mFrom, onGrid(anchor, mSilent - kRampMs * ms, false));
    const int64_t settle =
        std::max<int64_t>(kChunkFrames, int64_t(rate) * kSettleUs / 1000000 / kChunkFrames * kChunkFrames);
    mSettled = mSilent + settle;
    mRampLevel = levelAt(env, mRampFrom);
    mStage = Stage::Fade;
    for (int c = 0; c < 2; ++c) {
        mSettle[c].assign(static_cast<size_t>(settle), 0.0);
        mSeen[c].clear();
        mSeen[c].reserve(kMaxWatchBytes);
        mIdleByte[c] = -1;
    }
}

int64_t dsdRunOutQuietNeeded(uint32_t rate) {
    const int64_t ms = rate / 1000;
    return (kMidRampMs + kMidCycleMs) * ms + 2 * kChunkFrames + int64_t(rate) * kSettleUs / 1000000;
}

void cDsdRunOut::beginMidStream(int64_t anchor, int64_t quietFrom, uint32_t rate) {
    // The stretch before the ramp is modulated as a fade with I1's fraction
    // paid back; there is no lead and no envelope to follow.
    begin(anchor, onGrid(anchor, quietFrom, true) + kMidRampMs * (rate / 1000), kDspVolEnd, rate, nullptr, false,
          false);
    mMidStream = mEngaged;
    if (!mEngaged) return;
    mRampFrom = onGrid(anchor, quietFrom, true);
    // The fraction of I1 is paid back over as much of the programme before
    // the ramp as a block or two give, where it hides.
    mFrom = std::max(anchor, onGrid(anchor, mRampFrom - kRampMs * (rate / 1000), false));
}

int64_t dsdMidLeadSpan(uint32_t rate) { return kMidRampMs * (rate / 1000); }

void cDsdRunOut::leadFromPattern(int64_t at, int64_t full) {
    mMidLeadAt = onGrid(mAnchor, at, false);
    mMidLeadFrom = onGrid(mAnchor, full, true);
}

void cDsdRunOut::carry(classDsm5th &dsm, uint8_t *const out[2], const double *in, int64_t pos, int64_t first,
                       int64_t e) {
    mPos = pos;
    dsm.mMutePatVolCoef[0] = dsm.mMutePatVolCoef[1] = 0.0;
    for (int64_t f = first; f < e; f += std::min(kChunkFrames, e - f))
        modulate(dsm, out, in, f, std::min(kChunkFrames, e - f), nullptr, false);
}

double cDsdRunOut::inputShare(int64_t p) const {
    // In mid-stream the decoded silence (the idle pattern's own tones, far
    // above the audio band, but near full scale) leaves the input as the
    // pattern comes in: cut off, it would leave a click.
    if (mMidLeadFrom >= 0 && p >= mMidLeadAt && p < mMidLeadFrom + dsdMidLeadSpan(mRate)) {
        if (p < mMidLeadFrom) return 0.0;
        return static_cast<double>(p - mMidLeadFrom) / static_cast<double>(dsdMidLeadSpan(mRate));
    }
    if (!mMidStream || p < mRampFrom) return 1.0;
    if (p >= mSilent) return 0.0;
    return static_cast<double>(mSilent - p) / static_cast<double>(mSilent - mRampFrom);
}

double cDsdRunOut::patternVolume(int64_t at) const {
    double midLead = 0.0;
    if (mMidLeadFrom >= 0 && at > mMidLeadAt) {
        const int64_t span = dsdMidLeadSpan(mRate);
        midLead = std::clamp(static_cast<double>(mMidLeadFrom + span - at) / static_cast<double>(span), 0.0, 1.0);
    }
    if (mMidStream) {
        // The programme is silent over the ramp: the pattern may take all
        // of full scale.
        if (at <= mRampFrom) return 0.0;
        if (at >= mSilent) return 1.0;
        return static_cast<double>(at - mRampFrom) / static_cast<double>(mSilent - mRampFrom);
    }
    // The pattern takes what the programme leaves of full scale, and all of
    // it where the envelope is silent: 1 - g / g0 over a stretch at whose
    // far end the envelope is at g0, never above 1 - g.
    auto share = [this, at](double g0) {
        const double g = levelAt(mEnv, at);
        double v = 1.0 - g;
        if (g0 > 0.0) v = std::min(v, 1.0 - g / g0);
        return std::clamp(v, 0.0, 1.0);
    };
    // (A warm start's lead is modulate()'s own.)
    const double lead = std::max(midLead, at < mLeadTo && !mWarm ? share(mLeadLevel) : 0.0);
    if (!mEngaged || at <= mRampFrom) return lead;
    if (at >= mSilent) return 1.0;
    return std::max(lead, share(mRampLevel));
}

void cDsdRunOut::lead(classDsm5th &dsm, uint8_t *const out[2], const double *in, int64_t pos, int64_t first,
                      int64_t e) {
    mPos = pos;
    if (pos + first == mAnchor) mGlide = dsm.mMutePatVolCoef[0];
    dsm.mMutePatVolCoef[0] = dsm.mMutePatVolCoef[1] = 0.0;
    for (int64_t f = first; f < e; f += std::min(kChunkFrames, e - f))
        modulate(dsm, out, in, f, std::min(kChunkFrames, e - f), nullptr, false);
    if (pos + e >= mLeadTo) dsm.mMutePatVolCoef[0] = dsm.mMutePatVolCoef[1] = mGlide;
}

void cDsdRunOut::modulate(classDsm5th &dsm, uint8_t *const out[2], const double *in, int64_t at, int64_t count,
                          const tOffset *offset, bool settling) {
    for (int64_t k = 0; k < count; ++k) {
        double w = 0.0;
        if (offset) {
            const double t = static_cast<double>(at + k - offset->from) + 0.5;
            const double L = static_cast<double>(offset->length);
            w = (1.0 - std::cos(2.0 * M_PI * t / L)) / L;
        }
        for (int c = 0; c < 2; ++c) {
            double x = in ? in[2 * (at + k) + c] * inputShare(mPos + at + k) : 0.0;
            if (offset) x += offset->amount[c] * w;
            if (settling) x += mSettle[c][static_cast<size_t>(mPos + at + k - mSilent)];
            mWork[static_cast<size_t>(2 * k + c)] = x;
        }
    }
    uint8_t *const o[2] = {out[0] + at / 8, out[1] + at / 8};
    double v;
    if (mWarm && mPos + at < mLeadTo) {
        // A warm start's pattern steps down at whole chunks, and takes no
        // more than the programme has left of full scale so far: what a
        // chunk holds depends on nothing after it, so an output cut short
        // carries the same bits as the start of a longer one.
        const double ramp =
            static_cast<double>(mAnchor + mLeadSpan - (mPos + at + kChunkFrames)) / static_cast<double>(mLeadSpan);
        v = std::clamp(std::min(ramp, 1.0 - mLeadPeak), 0.0, 1.0);
        if (in)
            for (int64_t k = 0; k < 2 * count; ++k)
                mLeadPeak = std::max(mLeadPeak, std::fabs(in[2 * at + k]) / static_cast<double>(kDsmFullScale));
    } else {
        v = patternVolume(mPos + at + count);
    }
    const double vol[2] = {v, v};
    dsm.dsm5th(o, mWork.data(), static_cast<uint32_t>(count), 0, vol);
}

void cDsdRunOut::fadeStretch(classDsm5th &dsm, uint8_t *const out[2], const double *in, int64_t a, int64_t e) {
    const int64_t len = e - a;
    const bool last = mPos + e >= mSilent;
    tOffset off;
    const bool payBack = last || len >= kShortPartMs * (mRate / 1000);
    if (payBack) {
        // What the stretch adds to I1 is its input's sum (the pattern adds
        // nothing over a byte, the quantiser whole steps of 2^56): the
        // fraction it will hold at e is known before it is modulated.
        for (int c = 0; c < 2; ++c) {
            uint64_t at = static_cast<uint64_t>(dsm.mInteg[0][c]);  // wraps as the integrator does
            for (int64_t k = a; k < e; ++k)
                at += static_cast<uint64_t>(dsm5thInputToInt(in[2 * k + c] * inputShare(mPos + k)));
            off.amount[c] = -static_cast<double>(residue(static_cast<int64_t>(at), 0));
        }
        off.from = a;
        off.length = len;
    }
    for (int64_t f = a; f < e;) {
        const int64_t count = std::min(kChunkFrames, e - f);
        modulate(dsm, out, in, f, count, payBack ? &off : nullptr, false);
        f += count;
    }
    if (!payBack) return;
    // What rounding left (a few units of 2^56) is set right directly; a
    // large remainder means the modulator overloaded and is left alone.
    for (int c = 0; c < 2; ++c) {
        const int64_t r = residue(dsm.mInteg[0][c], 0);
        if (r > -(int64_t(1) << 40) && r < (int64_t(1) << 40)) dsm.mInteg[0][c] -= r;
    }
}

void cDsdRunOut::planSettling(const classDsm5th &dsm) {
    const int64_t W = static_cast<int64_t>(mSettle[0].size());
    const size_t Wn = static_cast<size_t>(W);
    // Shapes over the stretch: s0 with area 1; s1 the difference of a bump
    // (no area, a first moment of -W/2); s2 the difference of s1.
    std::vector<double> shape[3];
    for (auto &v : shape) v.assign(Wn, 0.0);
    auto bump = [W](int64_t k) {
        return 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(k) / static_cast<double>(W));
    };
    for (size_t k = 0; k < Wn; ++k) {
        shape[0][k] = (bump(int64_t(k)) + bump(int64_t(k) + 1)) / static_cast<double>(W);
        shape[1][k] = bump(int64_t(k) + 1) - bump(int64_t(k));
        shape[2][k] = shape[1][k] - (k > 0 ? shape[1][k - 1] : 0.0);
    }
    // A run over the stretch on a copy of the modulator with the offsets
    // coef[c][i] * shape[i]; afterwards the copy is where the stretch ends.
    std::vector<double> work(2 * static_cast<size_t>(kChunkFrames));
    uint8_t scratch[2][kChunkFrames / 8];
    uint8_t *const o[2] = {scratch[0], scratch[1]};
    const double one[2] = {1.0, 1.0};
    auto stretch = [&](classDsm5th &m, const double coef[2][3]) {
        for (int64_t f = 0; f < W; f += kChunkFrames) {
            for (int64_t k = 0; k < kChunkFrames; ++k)
                for (int c = 0; c < 2; ++c) {
                    double x = 0.0;
                    for (int i = 0; i < 3; ++i) x += coef[c][i] * shape[i][static_cast<size_t>(f + k)];
                    work[static_cast<size_t>(2 * k + c)] = x;
                }
            m.dsm5th(o, work.data(), kChunkFrames, 0, one);
        }
    };
    const double none[2][3] = {};
    classDsm5th base = dsm;
    stretch(base, none);
    // The response of each fraction to each shape, at a step that moves it
    // by a quarter of its quantum or less.
    const double Wd = static_cast<double>(W);
    const double step[3] = {std::ldexp(1.0, 53), std::ldexp(32.0, 50) / Wd, std::ldexp(256.0, 47) / Wd};
    double resp[2][3][3];  // [channel][fraction][shape]
    for (int i = 0; i < 3; ++i) {
        double coef[2][3] = {};
        coef[0][i] = coef[1][i] = step[i];
        classDsm5th m = dsm;
        stretch(m, coef);
        for (int c = 0; c < 2; ++c)
            for (int q = 0; q < 3; ++q) {
                const uint64_t d = static_cast<uint64_t>(m.mInteg[q][c]) - static_cast<uint64_t>(base.mInteg[q][c]);
                resp[c][q][i] = static_cast<double>(residue(static_cast<int64_t>(d), q)) / step[i];
            }
    }
    // The offsets that bring I1, I2 and I3 onto their lattices, I2 and I3
    // onto a point of it `m2` and `m3` quanta from the nearest: which point
    // decides the cycle the modulator falls into (each of them is paid back
    // in the stretch far below its noise, unlike a whole bit of I1).
    auto solve = [&](int c, int m2, int m3, double coef[3]) {
        double A[3][4];
        const int extra[3] = {0, m2, m3};
        for (int q = 0; q < 3; ++q) {
            for (int i = 0; i < 3; ++i) A[q][i] = resp[c][q][i];
            A[q][3] =
                -static_cast<double>(residue(base.mInteg[q][c], q)) + std::ldexp(double(extra[q]), kQuantumLog2[q]);
        }
        for (int col = 0; col < 3; ++col) {
            int piv = col;
            for (int r = col + 1; r < 3; ++r)
                if (std::fabs(A[r][col]) > std::fabs(A[piv][col])) piv = r;
            if (A[piv][col] == 0.0) return false;
            for (int i = 0; i < 4; ++i) std::swap(A[col][i], A[piv][i]);
            for (int r = 0; r < 3; ++r) {
                if (r == col) continue;
                const double f = A[r][col] / A[col][col];
                for (int i = col; i < 4; ++i) A[r][i] -= f * A[col][i];
            }
        }
        for (int i = 0; i < 3; ++i) coef[i] = A[i][3] / A[i][i];
        return true;
    };
    // Each candidate through the stretch, onto the lattice and into its
    // cycle; per channel the one that joins the idle pattern best.
    double bestCoef[2][3] = {};
    double bestScore[2] = {-1.0, -1.0};
    std::vector<uint8_t> seen[2];
    for (auto &v : seen) v.reserve(kTrialBytes);
    const double zero[2 * kChunkFrames] = {};
    for (int m2 = -2; m2 <= 2; ++m2)
        for (int m3 = -2; m3 <= 2; ++m3) {
            double coef[2][3];
            bool ok[2];
            for (int c = 0; c < 2; ++c) ok[c] = solve(c, m2, m3, coef[c]);
            if (!ok[0] && !ok[1]) continue;
            classDsm5th m = dsm;
            stretch(m, coef);
            for (int c = 0; c < 2; ++c)
                for (int q = 0; q < 5; ++q) m.mInteg[q][c] -= residue(m.mInteg[q][c], q);
            int P[2] = {0, 0};
            for (auto &v : seen) v.clear();
            for (size_t run = 0; run < kTrialBytes && (P[0] == 0 || P[1] == 0); run += kChunkFrames / 8) {
                m.dsm5th(o, zero, kChunkFrames, 0, one);
                for (int c = 0; c < 2; ++c) {
                    if (P[c] != 0) continue;
                    seen[c].insert(seen[c].end(), scratch[c], scratch[c] + kChunkFrames / 8);
                    P[c] = periodOf(seen[c]);
                }
            }
            for (int c = 0; c < 2; ++c) {
                if (!ok[c] || P[c] == 0) continue;
                double score = 0.0;
                (void)bestRotation(seen[c], P[c], mRate, &score);
                if (bestScore[c] >= 0.0 && score >= bestScore[c]) continue;
                bestScore[c] = score;
                for (int i = 0; i < 3; ++i) bestCoef[c][i] = coef[c][i];
            }
        }
    // No candidate that cycles: the nearest lattice points all the same.
    for (int c = 0; c < 2; ++c) {
        if (bestScore[c] < 0.0 && !solve(c, 0, 0, bestCoef[c]))
            for (double &x : bestCoef[c]) x = 0.0;
        for (size_t k = 0; k < Wn; ++k) {
            double x = 0.0;
            for (int i = 0; i < 3; ++i) x += bestCoef[c][i] * shape[i][k];
            mSettle[c][k] = x;
        }
    }
}

void cDsdRunOut::watchCycles(const uint8_t *const out[2], int64_t at, int64_t count) {
    if (count % 8 != 0) return;  // the output's partial last byte
    const int64_t nextByte = (mPos + at + count - mAnchor) / 8;
    for (int c = 0; c < 2; ++c) {
        if (mIdleByte[c] != -1) continue;
        std::vector<uint8_t> &seen = mSeen[c];
        seen.insert(seen.end(), out[c] + at / 8, out[c] + (at + count) / 8);
        const int P = periodOf(seen);
        if (P > 0)
            mIdleByte[c] = nextByte + bestRotation(seen, P, mRate);
        else if (seen.size() >= kMaxWatchBytes)
            mIdleByte[c] = kNeverIdle;
    }
}

void cDsdRunOut::run(classDsm5th &dsm, uint8_t *const out[2], const double *in, int64_t pos, int64_t first, int64_t n,
                     int64_t idleFrom[2]) {
    mPos = pos;
    // The run-out sets the pattern volume itself, chunk by chunk.
    dsm.mMutePatVolCoef[0] = dsm.mMutePatVolCoef[1] = 0.0;
    int64_t f = first;
    while (f < n) {
        if (mStage == Stage::Fade) {
            const int64_t e = std::min(n, mSilent - pos);
            if (e > f) {
                fadeStretch(dsm, out, in, f, e);
                f = e;
            }
            if (pos + f >= mSilent) {
                planSettling(dsm);
                mStage = Stage::Settle;
            }
            continue;
        }
        if (mStage == Stage::Settle) {
            const int64_t e = std::min(n, mSettled - pos);
            for (; f < e; f += std::min(kChunkFrames, e - f))
                modulate(dsm, out, nullptr, f, std::min(kChunkFrames, e - f), nullptr, true);
            if (pos + f >= mSettled) {
                // The last two fractions, and what rounding left of the
                // first three, are set right directly: the two touch the
                // decoded signal far below its noise.
                for (int c = 0; c < 2; ++c)
                    for (int q = 0; q < 5; ++q) dsm.mInteg[q][c] -= residue(dsm.mInteg[q][c], q);
                mStage = Stage::Cycle;
            }
            continue;
        }
        if (mStage == Stage::Cycle) {
            const int64_t count = std::min(kChunkFrames, n - f);
            modulate(dsm, out, nullptr, f, count, nullptr, false);
            watchCycles(out, f, count);
            f += count;
            const int64_t nextByte = (pos + f - mAnchor) / 8;
            if (mIdleByte[0] >= 0 && mIdleByte[1] >= 0 && nextByte >= std::max(mIdleByte[0], mIdleByte[1]))
                mStage = Stage::Idle;
            continue;
        }
        f = n;  // on the idle pattern: nothing left to modulate
    }
    for (int c = 0; c < 2; ++c) {
        idleFrom[c] = n;
        if (mIdleByte[c] >= 0) idleFrom[c] = std::clamp(mAnchor + 8 * mIdleByte[c] - pos, first, n);
    }
}
