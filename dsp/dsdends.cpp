#include "dsp/dsdends.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/cores.h"

namespace {

constexpr double kFullScaleD = 36028797018963968.0;  // 2^55
constexpr int64_t kChunkFrames = kDsdRunOutChunk;
constexpr int64_t kRunOutMs = 100;        // the run-out starts this long before the silence
constexpr int64_t kRampMs = 50;           // the pattern comes in over the fade's last 50 ms
constexpr int64_t kShortPartMs = 5;       // a shorter stretch of a block leaves its fractions to the next
constexpr int64_t kSettleUs = 5000;       // the settling stretch at the start of the silence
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

// Frames of the settling stretch at `rate`.
int64_t settleFrames(uint32_t rate) {
    return std::max<int64_t>(kChunkFrames, int64_t(rate) * kSettleUs / 1000000 / kChunkFrames * kChunkFrames);
}
// Frames the modulator takes after the settling to show its cycle.
constexpr int64_t kCycleRoomFrames = 512;

// The settling's shapes over a stretch of `frames`: s0 with area 1; s1 the
// difference of a bump (no area, a first moment of -frames/2); s2 the
// difference of s1, and so on to s4. And the response of each fraction to
// each shape: the integrators' chain without the quantiser (whose feedback
// moves no fraction), run on the shape alone. Measured on a copy of the
// modulator instead, the response of a later integrator wraps around its
// quantum.
constexpr int kShapes = 5;
struct tSettleShapes {
    int64_t frames = 0;
    std::vector<double> shape[kShapes];
    double resp[kShapes][kShapes] = {};  // [fraction][shape]
};

std::shared_ptr<const tSettleShapes> makeSettleShapes(int64_t W) {
    auto made = std::make_shared<tSettleShapes>();
    const size_t Wn = static_cast<size_t>(W);
    made->frames = W;
    std::vector<double> bump(Wn + 1);
    std::vector<double> *const shape = made->shape;
    for (auto &v : made->shape) v.resize(Wn);
    for (size_t k = 0; k <= Wn; ++k)
        bump[k] = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(k) / static_cast<double>(W));
    for (size_t k = 0; k < Wn; ++k) {
        shape[0][k] = (bump[k] + bump[k + 1]) / static_cast<double>(W);
        shape[1][k] = bump[k + 1] - bump[k];
        shape[2][k] = shape[1][k] - (k > 0 ? shape[1][k - 1] : 0.0);
        shape[3][k] = shape[2][k] - (k > 0 ? shape[2][k - 1] : 0.0);
        shape[4][k] = shape[3][k] - (k > 0 ? shape[3][k - 1] : 0.0);
    }
    for (int i = 0; i < kShapes; ++i) {
        double y[5] = {};
        for (size_t k = 0; k < Wn; ++k) {
            // As the modulator steps: each integrator takes the one before
            // it as it stood before the frame.
            y[4] += y[3] / 2.0;
            y[3] += y[2] / 4.0;
            y[2] += y[1] / 8.0;
            y[1] += y[0] / 16.0;
            y[0] += shape[i][k];
        }
        for (int q = 0; q < kShapes; ++q) made->resp[q][i] = y[q];
    }
    return made;
}

// The shapes depend on the stretch's length alone, and are kept by the
// process: megabytes at the higher rates, whose pages were faulted in
// afresh and their cosines taken again when every run-out made its own (a
// fifth of its time at DSD512), and again by every thread when each kept
// its own (a playback's producer and an export's job each run on a thread
// of their own, whose first run-out paid for them). The last two lengths
// are kept (a playback's rate and an export's); one in use stays while it
// is. The keeper outlives the statics, for a helper thread that makes a
// run-out while the process exits.
std::shared_ptr<const tSettleShapes> settleShapes(int64_t W) {
    constexpr size_t kKept = 2;
    static std::mutex &lock = *new std::mutex;
    static auto &kept = *new std::vector<std::shared_ptr<const tSettleShapes>>;
    {
        const std::lock_guard<std::mutex> hold(lock);
        for (const auto &k : kept)
            if (k->frames == W) return k;
    }
    // Made outside the lock: a run-out at another rate need not wait.
    std::shared_ptr<const tSettleShapes> made = makeSettleShapes(W);
    const std::lock_guard<std::mutex> hold(lock);
    for (const auto &k : kept)
        if (k->frames == W) return k;
    if (kept.size() >= kKept) kept.erase(kept.begin());
    kept.push_back(made);
    return made;
}

int64_t onGrid(int64_t anchor, int64_t p, bool up) {
    const int64_t d = p - anchor;
    const int64_t f = (d >= 0 ? d : d - 7) / 8 * 8;
    return anchor + ((up && f != d) ? f + 8 : f);
}

}  // namespace

tDsdEnvelopePiece dsdEnvelopePieceAt(const tDspVolItem *env, int64_t p) {
    tDsdEnvelopePiece piece;
    if (!env) return piece;
    if (env[0].start == kDspVolEnd || p < env[0].start) {
        piece.start = env[0].level;
        if (env[0].start != kDspVolEnd) piece.until = env[0].start;
        return piece;
    }
    for (int k = 0; env[k].start != kDspVolEnd && k < 64; ++k) {
        const tDspVolItem &a = env[k];
        const tDspVolItem &b = env[k + 1];
        if (b.start == kDspVolEnd || p < b.start) {
            piece.start = a.level;
            piece.ramp = a.direction == 1 || a.direction == -1;
            piece.slope = a.slope;
            piece.from = a.start;
            if (b.start != kDspVolEnd) piece.until = b.start;
            return piece;
        }
    }
    return piece;  // past the pieces looked at: silence from here on
}

double dsdEnvelopeLevelAt(const tDspVolItem *env, int64_t p) { return dsdEnvelopePieceAt(env, p).level(p); }

namespace {

double levelAt(const tDspVolItem *env, int64_t p) { return dsdEnvelopeLevelAt(env, p); }

// The bands joinScore() measures at, and for each the terms of its
// transform at bits [0, bits): polar(1, -w j), which a bit that differs from
// the pattern's adds with its sign (the same values in the same order as
// polar(y - p, -w j) itself, whose modulus is 1).
constexpr int kJoinBands = 5;
using tJoinTerms = std::complex<double>[kJoinBands][8 * kMaxPeriodBytes];

double joinBand(uint32_t rate, int b) {
    const double wc = 2.0 * M_PI * 20000.0 / rate;
    const double w[kJoinBands] = {wc, wc / 2, wc / 4, wc / 8, wc / 16};
    return w[b];
}

void makeJoinTerms(uint32_t rate, int bits, tJoinTerms &terms) {
    for (int b = 0; b < kJoinBands; ++b) {
        const double w = joinBand(rate, b);
        for (int j = 0; j < bits; ++j) terms[b][j] = std::polar(1.0, -w * j);
    }
}

// How loudly a change from a stream that cycles through `cycle` (its
// bytes from the change on) to the idle pattern shows below 20 kHz: the
// low-frequency content of the truncated difference of the two periodic
// streams, largest over the audio band. 0 when the cycle is the pattern.
// terms: makeJoinTerms() of the rate for at least 8 * bytes bits.
double joinScore(const uint8_t *cycle, int bytes, uint32_t rate, const tJoinTerms &terms) {
    const int bits = 8 * bytes;
    int sum = 0;
    for (int j = 0; j < bits; ++j) {
        const int y = (cycle[j / 8] >> (7 - j % 8)) & 1;
        const int p = (kDsdIdleByte >> (7 - j % 8)) & 1;
        sum += y - p;
    }
    // A cycle whose ones differ in number from the pattern's drifts away
    // from it: a change to the pattern leaves a step.
    if (sum != 0) return 1e30;
    double worst = 0.0;
    for (int b = 0; b < kJoinBands; ++b) {
        const double w = joinBand(rate, b);
        std::complex<double> num = 0.0;
        for (int j = 0; j < bits; ++j) {
            const int y = (cycle[j / 8] >> (7 - j % 8)) & 1;
            const int p = (kDsdIdleByte >> (7 - j % 8)) & 1;
            if (y != p) num += y > p ? terms[b][j] : -terms[b][j];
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

// Whether the P-byte cycle that ends `seen` has as many ones as the idle
// pattern over its length (else joinScore() gives 1e30 for every rotation).
bool onesMatch(const std::vector<uint8_t> &seen, int P) {
    const size_t base = seen.size() - static_cast<size_t>(P);
    int sum = 0;
    for (int k = 0; k < P; ++k)
        sum += __builtin_popcount(seen[base + static_cast<size_t>(k)]) - __builtin_popcount(kDsdIdleByte);
    return sum == 0;
}

// Of the P rotations of the cycle that ends `seen`, the one to join the
// idle pattern at: its offset from the byte that follows `seen`.
int bestRotation(const std::vector<uint8_t> &seen, int P, uint32_t rate, double *score = nullptr) {
    uint8_t cyc[kMaxPeriodBytes];
    const size_t base = seen.size() - static_cast<size_t>(P);  // seen[base + k] is followed by the cycle
    tJoinTerms terms;
    makeJoinTerms(rate, 8 * P, terms);
    int best = 0;
    double bestScore = 0.0;
    for (int r = 0; r < P; ++r) {
        for (int k = 0; k < P; ++k) cyc[k] = seen[base + static_cast<size_t>((r + k) % P)];
        const double s = joinScore(cyc, P, rate, terms);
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

int64_t dsdRunOutRoom(uint32_t rate) {
    return (settleFrames(rate) + kCycleRoomFrames + kChunkFrames - 1) / kChunkFrames * kChunkFrames;
}

void cDsdRunOut::begin(int64_t anchor, int64_t silentFrom, int64_t end, uint32_t rate, const tDspVolItem *env,
                       bool fadesIn, bool led, int64_t tailFrom, int64_t notBefore) {
    mEnv = env;
    mRate = rate;
    mAnchor = anchor;
    mTail = tailFrom >= 0;
    mKnown = false;
    // The run-out needs room after the silence starts to settle and fall
    // into the idle pattern; an envelope that falls silent later than that
    // is the end run-out's to handle (a tail at end - dsdRunOutRoom).
    mEngaged = silentFrom != kDspVolEnd && rate >= 1000 && silentFrom <= end - dsdRunOutRoom(rate);
    const int64_t ms = rate / 1000;
    mFrom = end;
    mLeadTo = anchor;
    const bool leads = led && rate >= 1000;
    if (mEngaged) {
        mSilent = onGrid(anchor, std::max(silentFrom, anchor), true);
        mFrom = std::max(anchor, onGrid(anchor, mSilent - kRunOutMs * ms, false));
        // A run-out leaves the programme only once the lead has brought the
        // modulator in: cutting the lead short would click.
        if (leads) mFrom = std::max(mFrom, std::min(mSilent, onGrid(anchor, anchor + kRampMs * ms, true)));
        // Before notBefore the heard stream is not the modulator's (the
        // source's own bits, which the output leaves there): a payment made
        // while nobody hears it would be missing from the stream heard.
        if (notBefore > mFrom && notBefore < end) mFrom = onGrid(anchor, notBefore, true);
        if (mFrom >= end) mEngaged = false;
        // The fractions are paid over kRampMs at least, on into the silence
        // where the fade is shorter: over a few milliseconds the payment
        // would be a thump of its own.
        mPayTo = std::max(mSilent, mFrom + onGrid(0, kRampMs * ms, true));
        // An output that ends soon after its silence starts pays over what
        // it has, leaving room to settle and fall into the idle pattern.
        const int64_t room = onGrid(anchor, end - dsdRunOutRoom(rate), false);
        mPayTo = std::max(mSilent, std::min(mPayTo, room));
        // A tail keeps the programme to the end of its fade: the payment
        // ends where the silence begins.
        if (mTail) mPayTo = mSilent;
    }
    mWarm = false;
    mExitLen = std::max<int64_t>(64, int64_t(rate) / 4000);
    mExitFrom = -1;
    if (leads) {
        mLeadSpan = onGrid(anchor, anchor + kRampMs * ms, true) - anchor;
        mLeadTo = std::min(mFrom, anchor + mLeadSpan);
        mLeadLevel = levelAt(env, mLeadTo);
        // The pattern leaves over the lead whatever the envelope does, only
        // faster where the programme (after the envelope) needs its room: a
        // pattern that left with a fade-in of 1 ms clicked at -112 dBFS at
        // DSD128 over quiet programme.
        mWarm = true;
        (void)fadesIn;
        mLeadPeak = 0.0;
        mLeadVol = 1.0;
    }
    mWork.assign(2 * kChunkFrames, 0.0);
    mPayOff.assign(2 * kChunkFrames, 0.0);
    if (!mEngaged) return;
    mRampFrom = mTail ? std::clamp(onGrid(anchor, tailFrom, false), mFrom, mSilent)
                      : std::max(mFrom, onGrid(anchor, mSilent - kRampMs * ms, false));
    const int64_t settle = settleFrames(rate);
    mSettled = mPayTo + settle;
    mRampLevel = levelAt(env, mRampFrom);
    mStage = Stage::Fade;
    (void)mWeight.init(rate);
    mPay = tDsdJoinPay{};
    mPay.from = mFrom;
    mPay.to = mPayTo;
    for (int c = 0; c < 2; ++c) {
        mSettle[c].assign(static_cast<size_t>(settle), 0.0);
        mSeen[c].clear();
        mSeen[c].reserve(kMaxWatchBytes);
        mIdleByte[c] = -1;
        mIdleBits[c] = 0;
    }
}

void cDsdRunOut::fadeInput(const double *in, int64_t frames, int64_t at) {
    if (!mEngaged) return;
    for (int64_t k = 0; k < frames; k += kChunkFrames)
        feedPay(mPay, in + 2 * k, at + k, std::min(kChunkFrames, frames - k));
    mKnown = mPay.known;
}

void cDsdRunOut::inputFrames(const double *in, int64_t p, int64_t count, const double *vol, const double *off,
                             double *x) const {
    // The pattern's part of each frame first, then the frames, each case in
    // a loop of its own (a programme at a share of 1 is its own product
    // with it).
    double pat[kChunkFrames];
    for (int64_t k = 0; k < count; ++k) {
        const int j = static_cast<int>((p + k - mAnchor) & 7);
        pat[k] = vol ? vol[k] * ((kDsmMutePatternByte >> (7 - j)) & 1 ? kFullScaleD : -kFullScaleD) : 0.0;
    }
    auto frames = [&](auto offset) {
        if (in && mTail) {
            for (int64_t k = 0; k < count; ++k) {
                const double share = inputShare(p + k);
                for (int c = 0; c < 2; ++c) x[2 * k + c] = offset(in[2 * k + c] * share + pat[k], 2 * k + c);
            }
        } else if (in) {
            for (int64_t k = 0; k < count; ++k)
                for (int c = 0; c < 2; ++c) x[2 * k + c] = offset(in[2 * k + c] + pat[k], 2 * k + c);
        } else {
            for (int64_t k = 0; k < count; ++k)
                for (int c = 0; c < 2; ++c) x[2 * k + c] = offset(0.0 + pat[k], 2 * k + c);
        }
    };
    if (off)
        frames([off](double v, int64_t i) { return v + off[i]; });
    else
        frames([](double v, int64_t) { return v; });
}

void cDsdRunOut::feedPay(tDsdJoinPay &pay, const double *in, int64_t at, int64_t count) const {
    double vol[kChunkFrames];
    double x[2 * kChunkFrames];
    for (int64_t k = 0; k < count; k += kChunkFrames) {
        const int64_t n = std::min(kChunkFrames, count - k);
        gridVolumes(at + k, n, vol);
        inputFrames(in ? in + 2 * k : nullptr, at + k, n, vol, nullptr, x);  // as modulate() forms them
        dsdJoinPayInput(pay, x, n, at + k);
    }
}

void cDsdRunOut::gridVolumes(int64_t p, int64_t count, double *vol) const {
    // The straight lines run between the chunk grid's points and the
    // course's own corners (where the lead ends and the ramp starts and
    // ends): a line across a corner would leave the pattern at a step
    // there.
    const int64_t corners[3] = {mLeadTo, mEngaged ? mRampFrom : mLeadTo, mEngaged ? mSilent : mLeadTo};
    for (int64_t k = 0; k < count;) {
        const int64_t q = p + k;
        const int64_t d = q - mAnchor;
        int64_t lo = mAnchor + (d >= 0 ? d : d - (kChunkFrames - 1)) / kChunkFrames * kChunkFrames;
        int64_t hi = lo + kChunkFrames;
        for (const int64_t c : corners) {
            if (c > q && c < hi) hi = c;
            if (c <= q && c > lo) lo = c;
        }
        const double va = patternVolume(lo), vb = patternVolume(hi);
        // The frames up to the line's end two at a time, each as one would
        // be alone: a frame's distance from lo is a small whole number, the
        // same double however it is formed.
        typedef double tTwo __attribute__((vector_size(16)));
        const int64_t e = std::min(count, hi - p);
        const double span = static_cast<double>(hi - lo), dv = vb - va;
        const tTwo from = {va, va}, rise = {dv, dv}, width = {span, span}, step = {2.0, 2.0};
        tTwo x = {static_cast<double>(p + k - lo), static_cast<double>(p + k + 1 - lo)};
        for (; k + 2 <= e; k += 2, x += step) {
            const tTwo v = from + rise * x / width;
            std::memcpy(vol + k, &v, sizeof v);
        }
        for (; k < e; ++k) vol[k] = va + dv * static_cast<double>(p + k - lo) / span;
    }
}

double cDsdRunOut::inputShare(int64_t p) const {
    // A tail's programme (quiet, or under an envelope that falls silent
    // only at the output's end) leaves along a half cosine over the ramp,
    // as the pattern comes in.
    if (!mTail || p < mRampFrom) return 1.0;
    if (p >= mSilent) return 0.0;
    const double x = static_cast<double>(p - mRampFrom) / static_cast<double>(mSilent - mRampFrom);
    return 0.5 + 0.5 * std::cos(M_PI * x);
}

double cDsdRunOut::patternVolume(int64_t at) const {
    // A tail's pattern takes what its programme leaves, the lead aside (a
    // tail that dropped the lead's pattern started the output with a click
    // of -48 dBFS at DSD64).
    if (mTail && at > mRampFrom) return at >= mSilent ? 1.0 : 1.0 - inputShare(at);
    // The pattern takes what the programme leaves of full scale, and all of
    // it where the envelope is silent: 1 - g / g0 over a stretch at whose
    // far end the envelope is at g0, never above 1 - g.
    auto share = [this, at](double g0) {
        const double g = levelAt(mEnv, at);
        double v = 1.0 - g;
        if (g0 > 0.0) v = std::min(v, 1.0 - g / g0);
        return std::clamp(v, 0.0, 1.0);
    };
    const double lead = at < mLeadTo && !mWarm ? share(mLeadLevel) : 0.0;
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

void cDsdRunOut::warmVolumes(int64_t p, int64_t count, const double *in, int64_t at) {
    // A warm start's pattern steps down at whole chunks, and takes no more
    // than the programme has left of full scale so far: what a chunk holds
    // depends on nothing after it, so an output cut short carries the same
    // bits as the start of a longer one. Between the chunks' volumes it
    // moves sample by sample, in a straight line where it follows the ramp
    // and along a half cosine over mExitLen frames where the programme
    // takes its room at once (a step of the pattern's volume, made as the
    // modulator makes it, would put its first moment into the audio band).
    const double ramp = static_cast<double>(mAnchor + mLeadSpan - (p + kChunkFrames)) / static_cast<double>(mLeadSpan);
    const double target = std::clamp(std::min(ramp, 1.0 - mLeadPeak), 0.0, 1.0);
    const double step = 2.0 * static_cast<double>(kChunkFrames) / static_cast<double>(mLeadSpan);
    if (target < mLeadVol - step && (mExitFrom < 0 || target < mExitTo)) {
        mExitFrom = p;
        mExitV0 = mLeadVol;
        mExitTo = target;
    }
    // Every frame of the lead passes here: the exit's state and the peak
    // are kept in locals for the chunk (the input could alias a member).
    const double v0 = mLeadVol;
    int64_t exitFrom = mExitFrom;
    int64_t k = 0;
    if (exitFrom < 0) {
        // The straight line alone, two frames to a division: each lane's
        // sum is the one below.
        typedef double tTwo __attribute__((vector_size(16)));
        const double d = target - v0, n = static_cast<double>(count);
        for (; k + 2 <= count; k += 2) {
            const tTwo t = tTwo{d, d} * tTwo{static_cast<double>(k + 1), static_cast<double>(k + 2)} / tTwo{n, n};
            const tTwo v = tTwo{v0, v0} + t;
            std::memcpy(&mVol[k], &v, sizeof v);
        }
    }
    for (; k < count; ++k) {
        double v;
        if (exitFrom >= 0) {
            const int64_t len = std::max<int64_t>(1, std::min(mExitLen, mLeadTo - exitFrom));
            const double x = std::min(1.0, static_cast<double>(p + k + 1 - exitFrom) / static_cast<double>(len));
            v = mExitV0 + (mExitTo - mExitV0) * (0.5 - 0.5 * std::cos(M_PI * x));
            if (x >= 1.0) exitFrom = -1;
        } else {
            v = v0 + (target - v0) * static_cast<double>(k + 1) / static_cast<double>(count);
        }
        mVol[k] = v;
    }
    mExitFrom = exitFrom;
    mLeadVol = mVol[count - 1];
    if (in) {
        // Four running peaks, the largest of them the one a single run
        // keeps (a NaN passes both by).
        double peak[4] = {mLeadPeak, mLeadPeak, mLeadPeak, mLeadPeak};
        const double *const x = in + 2 * at;
        int64_t j = 0;
        for (; j + 4 <= 2 * count; j += 4)
            for (int l = 0; l < 4; ++l)
                peak[l] = std::max(peak[l], std::fabs(x[j + l]) / static_cast<double>(kDsmFullScale));
        for (; j < 2 * count; ++j) peak[0] = std::max(peak[0], std::fabs(x[j]) / static_cast<double>(kDsmFullScale));
        mLeadPeak = std::max(std::max(peak[0], peak[1]), std::max(peak[2], peak[3]));
    }
}

void cDsdRunOut::modulate(classDsm5th &dsm, uint8_t *const out[2], const double *in, int64_t at, int64_t count,
                          const tDsdJoinPay *pay, bool settling) {
    const int64_t p0 = mPos + at;
    // The pattern's volume per frame: in the settling (and the cycle after
    // it) the modulator adds the whole pattern itself; elsewhere it goes
    // into the input frame by frame (the modulator's own pattern changes
    // only at whole bytes, and each change puts the pattern's first moment,
    // a fraction of a bit, into the audio band).
    const bool fixed = settling || (mEngaged && p0 >= mPayTo);
    if (!fixed) {
        if (mWarm && p0 < mLeadTo)
            warmVolumes(p0, count, in, at);
        else
            gridVolumes(p0, count, mVol);
    }
    // Every frame of the fades and the lead passes here: the programme's
    // share is looked up once a frame, and only for a tail (elsewhere it
    // is 1, and the product the programme itself).
    double *const work = mWork.data();
    double *const off = mPayOff.data();
    if (pay)
        dsdJoinPayOffsetsRun(*pay, p0, count, off);
    else
        std::fill(off, off + 2 * count, 0.0);
    const double *const settle[2] = {settling ? mSettle[0].data() + (p0 - mPayTo) : nullptr,
                                     settling ? mSettle[1].data() + (p0 - mPayTo) : nullptr};
    inputFrames(in ? in + 2 * at : nullptr, p0, count, fixed ? nullptr : mVol, off, work);
    if (settling)
        for (int64_t k = 0; k < count; ++k)
            for (int c = 0; c < 2; ++c) work[2 * k + c] += settle[c][k];
    uint8_t *const o[2] = {out[0] + at / 8, out[1] + at / 8};
    const double v = fixed ? 1.0 : 0.0;
    const double vol[2] = {v, v};
    dsm.dsm5th(o, work, static_cast<uint32_t>(count), 0, vol);
}

void cDsdRunOut::fadeStretch(classDsm5th &dsm, uint8_t *const out[2], const double *in, int64_t a, int64_t e) {
    const int64_t len = e - a;
    const bool last = mPos + e >= mPayTo;
    // Where the whole fade's input is known, the fractions it leaves in the
    // first two integrators at the silence are paid back over the whole
    // fade; else over each part of it that is long enough (or ends it),
    // whose input the block holds.
    if (mKnown && !mPay.planned) {
        if (mPos + a == mFrom)
            dsdJoinPlanPay(mPay, dsm);
        else
            mKnown = false;  // the fade began elsewhere: paid as it goes
    }
    tDsdJoinPay part;
    const tDsdJoinPay *pay = nullptr;
    if (mKnown) {
        pay = &mPay;
    } else if (last || len >= kShortPartMs * (mRate / 1000)) {
        part.from = mPos + a;
        part.to = mPos + e;
        feedPay(part, in ? in + 2 * a : nullptr, part.from, len);
        dsdJoinPlanPay(part, dsm);
        pay = &part;
    }
    for (int64_t f = a; f < e;) {
        const int64_t count = std::min(kChunkFrames, e - f);
        modulate(dsm, out, in, f, count, pay, false);
        f += count;
    }
    if (pay == &part || (pay && last)) dsdJoinSettlePay(*pay, dsm);
}

namespace {

constexpr unsigned kMaxPlanWorkers = 4;
std::atomic<unsigned> gPlanWorkers{0};

// The candidates' grid: I2 moved m2 and I3 m3 quanta from their nearest
// lattice points, in the order they are tried (m2 = 0 first).
constexpr int kCandidateM2[5] = {0, -1, 1, -2, 2};
constexpr int kCandidates = 25;
constexpr int kTrialGroup = 4;  // candidates a thread takes through the stretch at once

#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx512f")
// A chunk's settling offsets, both channels at once: four frames' pairs to
// a register, each lane summed as the plain loop sums it (0.0, then the
// shapes' products in order), and stored as the modulator takes its input.
void settleOffsetsAvx512(const double coef[2][kShapes], const double *const s[kShapes], double *work) {
    typedef double tOct __attribute__((vector_size(64)));
    typedef int64_t tOctIndex __attribute__((vector_size(64)));
    tOct q[kShapes];
    for (int i = 0; i < kShapes; ++i)
        q[i] = tOct{coef[0][i], coef[1][i], coef[0][i], coef[1][i], coef[0][i], coef[1][i], coef[0][i], coef[1][i]};
    const tOctIndex low = {0, 0, 1, 1, 2, 2, 3, 3}, high = {4, 4, 5, 5, 6, 6, 7, 7};
    for (int64_t k = 0; k < kChunkFrames; k += 8) {
        tOct a = {}, b = {};
        for (int i = 0; i < kShapes; ++i) {
            tOct v;
            std::memcpy(&v, s[i] + k, sizeof v);
            a = a + q[i] * __builtin_shuffle(v, low);
            b = b + q[i] * __builtin_shuffle(v, high);
        }
        std::memcpy(work + 2 * k, &a, sizeof a);
        std::memcpy(work + 2 * k + 8, &b, sizeof b);
    }
}
#pragma GCC pop_options
#else
void settleOffsetsAvx512(const double (*)[kShapes], const double *const *, double *) {}
#endif

}  // namespace

void dsdRunOutSetPlanWorkers(unsigned workers) { gPlanWorkers.store(workers, std::memory_order_relaxed); }

void cDsdRunOut::planSettling(const classDsm5th &dsm) {
    const int64_t W = static_cast<int64_t>(mSettle[0].size());
    const size_t Wn = static_cast<size_t>(W);
    const std::shared_ptr<const tSettleShapes> held = settleShapes(W);
    const tSettleShapes &shapes = *held;
    const std::vector<double> *const shape = shapes.shape;
    const double one[2] = {1.0, 1.0};
    // A cycle a trial fell into and the cost of its change to the idle
    // pattern: the candidates fall into a few cycles only.
    struct tCycleCost {
        uint8_t cycle[kMaxPeriodBytes];
        int size;
        double cost;
    };
    // A trial's own: its candidate, its copy of the modulator and its
    // offsets, its last chunk's bits, and the measure's filter (from rest at
    // the stretch's start) and the energy in the audio band it has given
    // out, per channel.
    struct tLane {
        int index = 0;
        bool live = false;  // still through the stretch
        bool ok[2] = {false, false};
        int P[2] = {0, 0};
        classDsm5th m;
        double coef[2][kShapes] = {};
        uint8_t scratch[2][kChunkFrames / 8] = {};
        double filter[2][kDsdJoinWeightOrder] = {};
        double loud[2] = {0.0, 0.0};
    };
    // What one thread's trials work in: a few candidates at once through
    // the stretch, their measures side by side (a filter's steps wait on
    // each other, and four trials' filters take the time of one). Everything
    // is made before the trials start: a trial allocates nothing.
    struct tTrial {
        std::vector<double> work;
        tLane lane[kTrialGroup];
        std::vector<uint8_t> seen[2];
        std::vector<tCycleCost> costs;
    };
    // A chunk's offsets coef[c][i] * shape[i] from frame f on, into work.
    const bool wide = dsm5thIsa() >= kDsmIsaAvx512;
    auto offsets = [&](double *work, const double coef[2][kShapes], int64_t f) {
        const size_t at = static_cast<size_t>(f);
        const double *s0 = &shape[0][at], *s1 = &shape[1][at], *s2 = &shape[2][at], *s3 = &shape[3][at],
                     *s4 = &shape[4][at];
        if (wide) {
            const double *const s[kShapes] = {s0, s1, s2, s3, s4};
            settleOffsetsAvx512(coef, s, work);
            return;
        }
        for (int c = 0; c < 2; ++c) {
            // Summed in the order of the shapes, as the plan's own offsets
            // are (mSettle).
            const double *q = coef[c];
            double x[kChunkFrames];
            for (int64_t k = 0; k < kChunkFrames; ++k)
                x[k] = 0.0 + q[0] * s0[k] + q[1] * s1[k] + q[2] * s2[k] + q[3] * s3[k] + q[4] * s4[k];
            for (int64_t k = 0; k < kChunkFrames; ++k) work[2 * k + c] = x[k];
        }
    };
    // The first `n` lanes over the stretch, each on its copy of the
    // modulator with its offsets, their outputs through their filters. A
    // lane stops (live false) once goOn(lane) is false after a chunk; the
    // others go on, and a live lane's copy ends where the stretch ends.
    auto stretch = [&](tTrial &t, int n, auto goOn) {
        double *const work = t.work.data();
        for (int64_t f = 0; f < W; f += kChunkFrames) {
            int live[kTrialGroup];
            int m = 0;
            for (int g = 0; g < n; ++g)
                if (t.lane[g].live) live[m++] = g;
            if (m == 0) return;
            double(*st[kTrialGroup])[kDsdJoinWeightOrder];
            const uint8_t *bits[kTrialGroup][2];
            const uint8_t *const *b[kTrialGroup];
            double *loud[kTrialGroup];
            for (int i = 0; i < m; ++i) {
                tLane &l = t.lane[live[i]];
                offsets(work, l.coef, f);
                uint8_t *const o[2] = {l.scratch[0], l.scratch[1]};
                l.m.dsm5th(o, work, kChunkFrames, 0, one);
                st[i] = l.filter;
                bits[i][0] = l.scratch[0];
                bits[i][1] = l.scratch[1];
                b[i] = bits[i];
                loud[i] = l.loud;
            }
            if (mWeight.ready()) {
                for (int i = 0; i < m; i += 4)
                    mWeight.listenMany(st + i, b + i, std::min(4, m - i), kChunkFrames, loud + i);
            }
            for (int i = 0; i < m; ++i)
                if (!goOn(t.lane[live[i]])) t.lane[live[i]].live = false;
        }
    };
    auto makeTrial = [&](tTrial &t) {
        t.work.assign(2 * static_cast<size_t>(kChunkFrames), 0.0);
        for (auto &v : t.seen) v.reserve(kTrialBytes);
        t.costs.reserve(2 * kCandidates);
    };
    // The trials are independent of each other: on a long stretch (5 ms at
    // DSD512 is 113k frames a trial) they are shared out among threads,
    // each taking the next candidate in the order below, so that a STOP's
    // run-out is made within a device buffer or two.
    unsigned workers = gPlanWorkers.load(std::memory_order_relaxed);
    if (workers == 0) workers = std::min(usableCores(), kMaxPlanWorkers);
    workers = std::min<unsigned>(std::max(workers, 1u), kCandidates);
    std::vector<tTrial> trials(workers);
    for (tTrial &t : trials) makeTrial(t);
    classDsm5th base = dsm;
    {
        const double none[2][kShapes] = {};
        uint8_t *const o[2] = {trials[0].lane[0].scratch[0], trials[0].lane[0].scratch[1]};
        for (int64_t f = 0; f < W; f += kChunkFrames) {
            offsets(trials[0].work.data(), none, f);
            base.dsm5th(o, trials[0].work.data(), kChunkFrames, 0, one);
        }
    }
    double resp[2][kShapes][kShapes];  // [channel][fraction][shape]
    for (int c = 0; c < 2; ++c)
        for (int q = 0; q < kShapes; ++q)
            for (int i = 0; i < kShapes; ++i) resp[c][q][i] = shapes.resp[q][i];
    // The offsets that bring every integrator onto its lattice, I2 and I3
    // onto a point of it `m2` and `m3` quanta from the nearest: which point
    // decides the cycle the modulator falls into (each of them is paid back
    // in the stretch far below its noise, unlike a whole bit of I1). I4 or
    // I5 set straight onto its lattice instead ticks at -125 dB at DSD128.
    auto solve = [&](int c, int m2, int m3, double coef[kShapes]) {
        double A[kShapes][kShapes + 1];
        const int extra[kShapes] = {0, m2, m3, 0, 0};
        for (int q = 0; q < kShapes; ++q) {
            for (int i = 0; i < kShapes; ++i) A[q][i] = resp[c][q][i];
            A[q][kShapes] =
                -static_cast<double>(residue(base.mInteg[q][c], q)) + std::ldexp(double(extra[q]), kQuantumLog2[q]);
        }
        for (int col = 0; col < kShapes; ++col) {
            int piv = col;
            for (int r = col + 1; r < kShapes; ++r)
                if (std::fabs(A[r][col]) > std::fabs(A[piv][col])) piv = r;
            if (A[piv][col] == 0.0) return false;
            for (int i = 0; i <= kShapes; ++i) std::swap(A[col][i], A[piv][i]);
            for (int r = 0; r < kShapes; ++r) {
                if (r == col) continue;
                const double f = A[r][col] / A[col][col];
                for (int i = col; i <= kShapes; ++i) A[r][i] -= f * A[col][i];
            }
        }
        for (int i = 0; i < kShapes; ++i) coef[i] = A[i][kShapes] / A[i][i];
        return true;
    };
    auto changeCost = [&](tTrial &t, const std::vector<uint8_t> &seen, int P) {
        const auto from = seen.end() - P;
        for (const tCycleCost &k : t.costs)
            if (k.size == P && std::equal(from, seen.end(), k.cycle)) return k.cost;
        double change = 0.0;
        (void)idleSwitch(seen, P, &change);
        tCycleCost made;
        std::copy(from, seen.end(), made.cycle);
        made.size = P;
        made.cost = change;
        t.costs.push_back(made);  // within what makeTrial reserved: one per channel and candidate
        return change;
    };
    // The best candidate per channel so far, of all threads'. A trial that
    // beats it takes it; of equal scores the one earlier in the grid's
    // order (m2, then m3, from -2 up) is taken, so the choice is the one a
    // run through the grid in that order makes, however the trials were
    // shared out and whichever ended first.
    struct tBest {
        std::mutex lock;
        double score[2] = {-1.0, -1.0};
        int at[2] = {-1, -1};
        double coef[2][kShapes] = {};
        // The score, for the trials that run meanwhile (-1: none yet).
        std::atomic<double> shown[2];
    } best;
    for (auto &s : best.shown) s.store(-1.0, std::memory_order_relaxed);
    // A trial whose energy so far already passes a channel's best cannot
    // take it (the energy only grows, and the change to the idle pattern
    // adds a cost to go, a sum of squares): the channel stops there. The
    // candidates with I2 on its nearest lattice point are nearly always the
    // quietest by far, and they go first, so most others stop early.
    auto passes = [&](int c, double energy) {
        const double b = best.shown[c].load(std::memory_order_relaxed);
        return mWeight.ready() && b >= 0.0 && energy > b;
    };
    // Whether channel c of a lane may still take its candidate (while its
    // cycle has not shown), and whether the lane goes on.
    auto open = [&](const tLane &l, int c) { return l.ok[c] && !passes(c, l.loud[c]); };
    auto goOn = [&](const tLane &l) { return (l.P[0] == 0 && open(l, 0)) || (l.P[1] == 0 && open(l, 1)); };
    // A lane's candidate from the stretch's end onto the lattice and into
    // its cycle; per channel the one that joins the idle pattern best.
    auto finish = [&](tTrial &t, tLane &l) {
        const int m2 = kCandidateM2[l.index / 5], m3 = l.index % 5 - 2;
        const int at = (m2 + 2) * 5 + (m3 + 2);
        classDsm5th &m = l.m;
        for (int c = 0; c < 2; ++c)
            for (int q = 0; q < 5; ++q) m.mInteg[q][c] -= residue(m.mInteg[q][c], q);
        uint8_t *const o[2] = {l.scratch[0], l.scratch[1]};
        static const double zero[2 * kChunkFrames] = {};
        double settled[2] = {0.0, 0.0};  // the energy once the cycle showed
        for (auto &v : t.seen) v.clear();
        for (size_t run = 0; run < kTrialBytes && goOn(l); run += kChunkFrames / 8) {
            m.dsm5th(o, zero, kChunkFrames, 0, one);
            if (mWeight.ready()) mWeight.listen(l.filter, o, kChunkFrames, l.loud);
            for (int c = 0; c < 2; ++c) {
                if (l.P[c] != 0) continue;
                t.seen[c].insert(t.seen[c].end(), l.scratch[c], l.scratch[c] + kChunkFrames / 8);
                l.P[c] = periodOf(t.seen[c]);
                if (l.P[c] != 0) settled[c] = l.loud[c];
            }
        }
        double score[2];
        bool scored[2] = {false, false};
        for (int c = 0; c < 2; ++c) {
            if (!l.ok[c] || l.P[c] == 0) continue;
            // The quietest way into a cycle, and from it into the idle
            // pattern (or, without the measure, the cycle that joins it
            // best).
            score[c] = 1e30;
            if (!mWeight.ready()) {
                (void)bestRotation(t.seen[c], l.P[c], mRate, &score[c]);
            } else if (passes(c, settled[c])) {
                continue;  // cut short had it been alone
            } else if (onesMatch(t.seen[c], l.P[c])) {
                // (A cycle whose ones differ in number from the pattern's
                // drifts away from it.) The way into the cycle, and the
                // change from it to the idle pattern: a cycle in the idle
                // pattern's other phase (0x69) changes over with a tick at
                // -99 dB at DSD64 wherever it does.
                score[c] = settled[c] + changeCost(t, t.seen[c], l.P[c]);
            }
            scored[c] = true;
        }
        const std::lock_guard<std::mutex> hold(best.lock);
        for (int c = 0; c < 2; ++c) {
            if (!scored[c]) continue;
            if (best.score[c] >= 0.0 && (score[c] > best.score[c] || (score[c] == best.score[c] && at > best.at[c])))
                continue;
            best.score[c] = score[c];
            best.at[c] = at;
            for (int i = 0; i < kShapes; ++i) best.coef[c][i] = l.coef[c][i];
            best.shown[c].store(score[c], std::memory_order_relaxed);
        }
    };
    // Candidates first, first + 1, ... (n of them) through the stretch side
    // by side, then each on into its cycle in the grid's order.
    auto tryGroup = [&](tTrial &t, int first, int n) {
        for (int g = 0; g < n; ++g) {
            tLane &l = t.lane[g];
            l.index = first + g;
            const int m2 = kCandidateM2[l.index / 5], m3 = l.index % 5 - 2;
            for (int c = 0; c < 2; ++c) l.ok[c] = solve(c, m2, m3, l.coef[c]);
            l.live = l.ok[0] || l.ok[1];
            l.P[0] = l.P[1] = 0;
            l.m = dsm;
            for (auto &f : l.filter)
                for (double &v : f) v = 0.0;
            l.loud[0] = l.loud[1] = 0.0;
        }
        stretch(t, n, goOn);
        for (int g = 0; g < n; ++g)
            if (t.lane[g].live) finish(t, t.lane[g]);
    };
    // The first candidate goes alone: once it has scored, every trial after
    // it (those running beside it too) stops where it can no longer win;
    // a group taken before any has scored would run whole.
    std::atomic<int> next{0};
    auto work = [&](tTrial &t) {
        for (;;) {
            const int g = next.fetch_add(1, std::memory_order_relaxed);
            const int first = g == 0 ? 0 : 1 + (g - 1) * kTrialGroup;
            if (first >= kCandidates) return;
            tryGroup(t, first, g == 0 ? 1 : std::min(kTrialGroup, kCandidates - first));
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(workers - 1);
    for (unsigned k = 1; k < workers; ++k) {
        try {
            helpers.emplace_back(work, std::ref(trials[k]));
        } catch (const std::system_error &) {
            break;  // no thread to be had: the others take its share
        }
    }
    work(trials[0]);
    for (std::thread &h : helpers) h.join();
    // No candidate that cycles: the nearest lattice points all the same.
    for (int c = 0; c < 2; ++c) {
        double *const coef = best.coef[c];
        if (best.score[c] < 0.0 && !solve(c, 0, 0, coef))
            for (int i = 0; i < kShapes; ++i) coef[i] = 0.0;
        for (size_t k = 0; k < Wn; ++k) {
            double x = 0.0;
            for (int i = 0; i < kShapes; ++i) x += coef[i] * shape[i][k];
            mSettle[c][k] = x;
        }
    }
}

// Where a channel whose stream cycles through the P bytes that end `seen`
// changes over to the idle pattern: the bit, counted from the byte that
// follows `seen` (on the output's byte grid), whose change leaves the least
// in the audio band (the measure of the joins with the source). The
// difference of the two periodic streams goes through the measure's filter
// until it repeats its state, and then over one more period.
int64_t cDsdRunOut::idleSwitch(const std::vector<uint8_t> &seen, int P, double *cost) const {
    const size_t base = seen.size() - static_cast<size_t>(P);
    const int64_t bits = 8 * static_cast<int64_t>(P);
    if (!mWeight.ready()) return 8 * bestRotation(seen, P, mRate);
    // One period of the difference, gone through again and again: the
    // settling takes thousands of bits.
    double d[8 * kMaxPeriodBytes];
    for (int64_t k = 0; k < bits; ++k) {
        const int y = (seen[base + static_cast<size_t>(k / 8)] >> (7 - k % 8)) & 1;
        const int i = (kDsdIdleByte >> (7 - k % 8)) & 1;
        d[k] = 2.0 * (y - i);
    }
    double st[kDsdJoinWeightOrder] = {};
    const int64_t settle = (mWeight.history() + bits - 1) / bits * bits;
    for (int64_t q = 0; q < settle; q += bits)
        for (int64_t k = 0; k < bits; ++k) (void)mWeight.step(st, d[k]);
    int64_t best = 0;
    double least = 0.0;
    for (int64_t q = 0; q < bits; ++q) {
        const double g = mWeight.togo(st);
        if (q == 0 || g < least) {
            least = g;
            best = q;
        }
        (void)mWeight.step(st, d[q]);  // settle is whole periods
    }
    if (cost) *cost = least;
    return best;
}

void cDsdRunOut::watchCycles(const uint8_t *const out[2], int64_t at, int64_t count) {
    if (count % 8 != 0) return;  // the output's partial last byte
    const int64_t nextByte = (mPos + at + count - mAnchor) / 8;
    for (int c = 0; c < 2; ++c) {
        if (mIdleByte[c] != -1) continue;
        std::vector<uint8_t> &seen = mSeen[c];
        seen.insert(seen.end(), out[c] + at / 8, out[c] + (at + count) / 8);
        const int P = periodOf(seen);
        if (P > 0) {
            const int64_t bit = idleSwitch(seen, P);
            mIdleByte[c] = nextByte + (bit + 7) / 8;
            mIdleBits[c] = static_cast<int>(bit % 8);
        } else if (seen.size() >= kMaxWatchBytes) {
            mIdleByte[c] = kNeverIdle;
        }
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
            const int64_t e = std::min(n, mPayTo - pos);
            if (e > f) {
                fadeStretch(dsm, out, in, f, e);
                f = e;
            }
            if (pos + f >= mPayTo) {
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
                // What rounding left of the fractions (the offsets' own,
                // run up through the chain) is set right directly.
                for (int c = 0; c < 2; ++c)
                    for (int q = 0; q < 5; ++q) dsm.mInteg[q][c] -= residue(dsm.mInteg[q][c], q);
                mStage = Stage::Cycle;
            }
            continue;
        }
        if (mStage == Stage::Cycle) {
            const int64_t count = std::min(kChunkFrames, n - f);
            modulate(dsm, out, nullptr, f, count, nullptr, false);
            // A change inside a byte takes the idle pattern's bits from
            // there on in that byte; the bytes after it are the caller's.
            for (int c = 0; c < 2; ++c) {
                if (mIdleByte[c] < 0 || mIdleBits[c] == 0) continue;
                const int64_t k = mAnchor + 8 * (mIdleByte[c] - 1) - pos;  // the byte the change falls in
                if (k >= f && k < f + count) {
                    const uint8_t keep = static_cast<uint8_t>(0xFF00u >> mIdleBits[c]);
                    uint8_t &b = out[c][k / 8];
                    b = static_cast<uint8_t>((b & keep) | (kDsdIdleByte & ~keep));
                }
            }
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
