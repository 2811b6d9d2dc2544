#include "dsp/dsdchangeover.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

int cDsdChangeOver::block(classDsm5th &dsm, uint8_t *const out[2], const uint8_t *const src[2], double *in, int64_t pos,
                          int64_t n, bool aligned, cDsdJoins::tModulator &m) {
    const bool joins = joining && aligned;
    if (joins) this->joins.beforeBlock(dsm, pos);
    // A fade-in from silence lets the mute pattern go in small steps first.
    int64_t f = 0;
    if (pos < ends.leadTo()) {
        f = std::min(n, ends.leadTo() - pos);
        ends.lead(dsm, out, in, pos, 0, f);
    }
    // Where the envelope falls silent for good before the stream ends (or
    // its programme ends quiet), the run-out takes over: cut off while the
    // modulator still runs on its own, the stream would end on what its
    // integrators hold, and a change to the idle pattern anywhere but where
    // the two streams owe each other nothing is a click.
    const int64_t first = ends.engaged() ? std::clamp(ends.from() - pos, f, n) : n;
    if (joining) {
        // The joins stop the modulator where they need its integrators.
        const uint8_t *const streams[2] = {out[0], out[1]};
        const int r = this->joins.modulate(dsm, in, streams, pos, f, first, m);
        if (r != 0) return r;
    } else if (first > f) {
        const int r = m.part(f, first);
        if (r != 0) return r;
    }
    int64_t patternFrom[2] = {n, n};
    if (first < n) ends.run(dsm, out, in, pos, first, n, patternFrom);
    // The modulator leaves the new bits of a call's partial last byte at the
    // bottom of that byte; a block that ends inside a byte ends the stream,
    // so its last byte is moved up to where the stream keeps its bits.
    const int used = static_cast<int>(n % 8);
    if (used != 0)
        for (int c = 0; c < 2; ++c) out[c][n / 8] = static_cast<uint8_t>(out[c][n / 8] << (8 - used));
    // The idle pattern once the partial last byte has been aligned: 0x96 in
    // every byte from where the run-out reached it.
    for (int c = 0; c < 2; ++c)
        if (patternFrom[c] < n)
            std::memset(out[c] + patternFrom[c] / 8, kDsdIdleByte,
                        static_cast<size_t>((n + 7) / 8 - patternFrom[c] / 8));
    if (joins) this->joins.afterBlock(out, src, in, n, pos);
    return 0;
}

namespace {

constexpr double kFullScale = 36028797018963968.0;  // 2^55
constexpr int64_t kRenderBlock = kDsdChangeOverMarkFrames;

inline int bitAt(const uint8_t *p, int64_t i) { return (p[i >> 3] >> (7 - (i & 7))) & 1; }

int64_t msFrames(uint32_t rate, int64_t ms) { return int64_t(rate) * ms / 1000 / 8 * 8; }

// Start of the envelope's final silence (its last point, flat at 0), or
// kDspVolEnd.
int64_t finalSilence(const tDspVolItem *env) {
    for (int k = 0; k < 64 && env[k].start != kDspVolEnd; ++k)
        if (env[k + 1].start == kDspVolEnd)
            return env[k].level == 0.0 && env[k].direction == 0 ? env[k].start : kDspVolEnd;
    return kDspVolEnd;
}

// What a render is made of: the envelope over its frames [0, frames), and
// either a source's bits (frames + kDsmOutputLag of them, the modulator fed
// them that far ahead, its stream joined with them where the envelope holds
// unity) or programme frames, and the modulator's start (the lead-in on the
// pattern, or a state handed on).
struct tRender {
    uint32_t rate = 0;
    const tDspVolItem *env = nullptr;
    int64_t frames = 0;
    const uint8_t *const *src = nullptr;
    const double *pcm = nullptr;
    int64_t pcmFrames = INT64_MAX;  // silence after them
    const classDsm5th *start = nullptr;
    // The modulator's state at every kDsdChangeOverMarkFrames of the render
    // from markFrom on (at most markCap of them).
    classDsm5th *marks = nullptr;
    int markCap = 0;
    int64_t markFrom = 0;
    int64_t markTo = INT64_MAX;  // the last frame a mark may lie at
    int *markCount = nullptr;
};

// A source's frames [i, end) of the input frames from p on: each channel's
// bit as its frame's gain (gk(k), times full scale) with the bit's sign.
// g x (-full scale) is -(g x full scale), bit for bit, and that is the
// gain with its sign bit set: a byte's frames take both channels' signs
// at once from a table, as two lanes. Returns end.
template <class Gain>
int64_t sourceFrames(const uint8_t *const *src, int64_t p, int64_t i, int64_t end, double *in, const Gain &gk) {
    const uint8_t *const s0 = src[0], *const s1 = src[1];
    const auto frame = [&](int64_t k) {
        const double g = gk(k);
        const int64_t q = p + k + kDsmOutputLag;
        const int shift = 7 - static_cast<int>(q & 7);
        in[2 * k] = (s0[q >> 3] >> shift) & 1 ? g : -g;
        in[2 * k + 1] = (s1[q >> 3] >> shift) & 1 ? g : -g;
    };
    for (; i < end && ((p + i + kDsmOutputLag) & 7) != 0; ++i) frame(i);
    typedef int64_t tTwoWords __attribute__((vector_size(16)));
    // Indexed by (left bit) << 1 | right bit: the sign bits to set.
    static constexpr tTwoWords kNegate[4] = {{INT64_MIN, INT64_MIN}, {INT64_MIN, 0}, {0, INT64_MIN}, {0, 0}};
    for (; i + 8 <= end; i += 8) {
        const int64_t q = (p + i + kDsmOutputLag) >> 3;
        const unsigned b0 = s0[q], b1 = s1[q];
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            const double g = gk(i + j);
            int64_t w;
            std::memcpy(&w, &g, sizeof w);
            const unsigned k = ((b0 >> (7 - j)) & 1) << 1 | ((b1 >> (7 - j)) & 1);
            const tTwoWords v = tTwoWords{w, w} ^ kNegate[k];
            std::memcpy(in + 2 * (i + j), &v, sizeof v);
        }
    }
    for (; i < end; ++i) frame(i);
    return end;
}

// The modulator's input frames [p, p + n) of a render. The envelope's
// piece is looked up once a piece (a render's frames cross few of them),
// not once a frame.
void inputOf(const tRender &r, int64_t p, int64_t n, double *in) {
    int64_t i = 0;
    while (i < n) {
        const tDsdEnvelopePiece piece = dsdEnvelopePieceAt(r.env, p + i);
        const int64_t end = std::min(n, piece.until == INT64_MAX ? n : piece.until - p);
        auto gain = [&](int64_t k) { return piece.level(p + k); };
        if (r.src) {
            if (piece.ramp)
                i = sourceFrames(r.src, p, i, end, in, [&](int64_t k) { return gain(k) * kFullScale; });
            else
                i = sourceFrames(r.src, p, i, end, in, [g = piece.start * kFullScale](int64_t) { return g; });
        } else {
            // The programme's frames, then its silence (a run-out's whole
            // input): the same products, without a test on every frame.
            const int64_t heardTo = r.pcm ? std::clamp(r.pcmFrames - p, i, end) : i;
            for (; i < heardTo; ++i) {
                const double g = gain(i);
                for (int c = 0; c < 2; ++c) in[2 * i + c] = g * (r.pcm[2 * (p + i) + c] * kFullScale);
            }
            for (; i < end; ++i) {
                const double v = gain(i) * 0.0;
                in[2 * i] = v;
                in[2 * i + 1] = v;
            }
        }
    }
}

class tRenderSource : public cDsdJoins::tSource {
public:
    explicit tRenderSource(const tRender &r) : mR(r) {}
    int bits(int64_t p, int64_t, const uint8_t *out[2]) override {
        for (int c = 0; c < 2; ++c) out[c] = mR.src[c] + p / 8;
        return 0;
    }
    int input(int64_t p, int64_t n, double *frames) override {
        inputOf(mR, p, n, frames);
        return 0;
    }
    int64_t piece() const override { return kRenderBlock; }

private:
    const tRender &mR;
};

// The plain modulation of a render: the modulator alone, its own pattern
// off (the ends put the pattern into its input).
class tPlainModulator : public cDsdJoins::tModulator {
public:
    tPlainModulator(classDsm5th &dsm, const double *in, uint8_t *const out[2])
        : mDsm(dsm), mIn(in), mOut{out[0], out[1]} {}
    int part(int64_t a, int64_t b) override {
        uint8_t *const o[2] = {mOut[0] + a / 8, mOut[1] + a / 8};
        const double none[2] = {0.0, 0.0};
        mDsm.dsm5th(o, mIn + 2 * a, static_cast<uint32_t>(b - a), 0, none);
        return 0;
    }
    bool fadesNext() const override { return false; }
    void amounts(double vol[2]) const override { vol[0] = vol[1] = 0.0; }

private:
    classDsm5th &mDsm;
    const double *mIn;
    uint8_t *mOut[2];
};

// Whether two modulators hold the same state, member by member (their
// padding aside).
bool sameState(const classDsm5th &a, const classDsm5th &b) {
    // A member added to the modulator must be compared here too.
    static_assert(sizeof(classDsm5th) == 408, "classDsm5th changed: compare its new members");
    const auto same = [](const auto &x, const auto &y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return same(a.mInteg, b.mInteg) && same(a.mFirstOrder, b.mFirstOrder) && same(a.mShiftReg, b.mShiftReg) &&
           same(a.mFirstOrderShiftReg, b.mFirstOrderShiftReg) && same(a.mMutePat, b.mMutePat) &&
           same(a.mBitConv, b.mBitConv) && same(a.mMutePatVolCoef, b.mMutePatVolCoef) &&
           same(a.mMutePatVol, b.mMutePatVol) && same(a.mMutePatVolTarget, b.mMutePatVolTarget) &&
           same(a.mCutFlags, b.mCutFlags) && same(a.mSpliceReq, b.mSpliceReq) && same(a.mSpliceCur, b.mSpliceCur) &&
           same(a.mSpliceRun, b.mSpliceRun) && same(a.mSpliceHist, b.mSpliceHist) && same(a.mOverload, b.mOverload) &&
           same(a.mOverloadPrev, b.mOverloadPrev) && same(a.mOverloadSevere, b.mOverloadSevere) &&
           same(a.mPeakLevel, b.mPeakLevel) && same(a.mMuteFull, b.mMuteFull) &&
           same(a.mOverloadHold, b.mOverloadHold) && same(a.mCompareLen, b.mCompareLen) &&
           same(a.mCompareLenSet, b.mCompareLenSet) && same(a.mCompareTotal, b.mCompareTotal);
}

int render(const tRender &r, uint8_t *const out[2], classDsm5th *end) {
    if (r.frames <= 0 || r.frames > (int64_t(1) << 40)) return kDsdChangeOverBadParams;
    cDsdJoinWeight weight;
    if (!weight.init(r.rate)) return kDsdChangeOverBadParams;
    std::unique_ptr<classDsm5th> dsm(new (std::nothrow) classDsm5th);
    std::unique_ptr<cDsdChangeOver> co(new (std::nothrow) cDsdChangeOver);
    if (!dsm || !co) return kDsdChangeOverNoMemory;
    if (r.start) {
        *dsm = *r.start;
    } else {
        dsm->initDsm5thIntegrators(static_cast<int32_t>(r.rate));
        dsm->setMutePatVolume(1.0);
        dsdChangeOverLeadIn(*dsm, r.rate);
    }
    co->joining = r.src != nullptr;
    const int64_t lastUnity = co->joining ? dsdJoinLastUnityEnd(r.env) : -1;
    co->ends.begin(0, finalSilence(r.env), r.frames, r.rate, r.env, dsdEnvelopeLevelAt(r.env, 0) == 0.0,
                   r.start == nullptr, -1, lastUnity);
    // The modulator's input, a megabyte: kept by the thread between its
    // renders (zeroed for each), since a block that size is mapped afresh
    // whenever it is allocated, and faulting its pages in took a fifth of a
    // short render.
    thread_local std::vector<double> in;
    std::vector<uint8_t> block[2];
    try {
        in.assign(static_cast<size_t>(2 * kRenderBlock), 0.0);
        for (auto &b : block) b.assign(static_cast<size_t>(kRenderBlock / 8 + 16), 0);
    } catch (const std::bad_alloc &) {
        return kDsdChangeOverNoMemory;
    }
    tRenderSource source(r);
    if (co->joining) {
        const bool engaged = co->ends.engaged();
        const int rc = co->joins.plan(r.env, 0, r.frames, r.rate, co->ends.leadTo(), engaged ? co->ends.from() : -1,
                                      engaged ? co->ends.payTo() : -1, source, kRenderBlock);
        if (rc != 0) return rc;
    }
    // The run-out's payment is planned over input known ahead.
    if (co->ends.engaged())
        for (int64_t p = co->ends.from(); p < co->ends.payTo();) {
            const int64_t n = std::min(kRenderBlock, co->ends.payTo() - p);
            inputOf(r, p, n, in.data());
            co->ends.fadeInput(in.data(), n, p);
            p += n;
        }
    uint8_t *const o[2] = {block[0].data(), block[1].data()};
    tPlainModulator m(*dsm, in.data(), o);
    for (int64_t pos = 0; pos < r.frames;) {
        const int64_t n = std::min(kRenderBlock, r.frames - pos);
        inputOf(r, pos, n, in.data());
        const uint8_t *src[2] = {nullptr, nullptr};
        if (r.src)
            for (int c = 0; c < 2; ++c) src[c] = r.src[c] + pos / 8;
        const int rc = co->block(*dsm, o, src, in.data(), pos, n, true, m);
        if (rc != 0) return rc;
        for (int c = 0; c < 2; ++c) std::memcpy(out[c] + pos / 8, o[c], static_cast<size_t>((n + 7) / 8));
        pos += n;
        if (r.marks && pos < r.frames && pos >= r.markFrom && pos <= r.markTo && *r.markCount < r.markCap)
            r.marks[(*r.markCount)++] = *dsm;
    }
    if (end) *end = *dsm;
    return kDsdChangeOverOk;
}

// The first frame from which both of a's streams equal b's (frames bits),
// or frames when the last bits differ.
int64_t sameFrom(const uint8_t *const a[2], const uint8_t *const b[2], int64_t frames) {
    int64_t from = 0;
    for (int c = 0; c < 2; ++c)
        for (int64_t i = frames; i > from; --i)
            if (bitAt(a[c], i - 1) != bitAt(b[c], i - 1)) {
                from = i;
                break;
            }
    return from;
}

}  // namespace

void dsdChangeOverLeadIn(classDsm5th &dsm, uint32_t rate) {
    constexpr uint32_t kRates[8] = {2822400, 5644800, 11289600, 22579200, 3072000, 6144000, 12288000, 24576000};
    int k = -1;
    for (int i = 0; i < 8; ++i)
        if (kRates[i] == rate) k = i;
    struct tLed {
        classDsm5th before, after;
    };
    static std::once_flag once[8];
    static tLed led[8];
    if (k >= 0) {
        std::call_once(once[k], [k, rate] {
            tLed &l = led[k];
            l.before.initDsm5thIntegrators(static_cast<int32_t>(rate));
            l.before.setMutePatVolume(1.0);
            l.after = l.before;
            dsdLeadIn(l.after, rate);
        });
        if (sameState(dsm, led[k].before)) {
            dsm = led[k].after;
            return;
        }
    }
    dsdLeadIn(dsm, rate);
}

int64_t dsdChangeOverStartFrames(uint32_t rate, int64_t fadeFrames) {
    // The payment ends at the fade's end or 50 ms after the lead, the join
    // window follows, and a stretch shorter than two more stays modulated.
    const int64_t fade = std::max<int64_t>(0, fadeFrames);
    return (std::max(fade, msFrames(rate, 100)) + 4 * kDsdJoinWindow + 7) / 8 * 8;
}

namespace {

// Marks from where the pattern's lead-in is over (50 ms) to markTo.
void wantMarks(tRender &r, uint32_t rate, tDsdChangeOverMarks *marks, int64_t markTo) {
    if (!marks) return;
    marks->count = 0;
    r.marks = marks->state;
    r.markCap = marks->cap;
    r.markFrom = msFrames(rate, 50) + 64;
    r.markTo = markTo;
    r.markCount = &marks->count;
    marks->firstAt = (r.markFrom + kRenderBlock - 1) / kRenderBlock * kRenderBlock;
}

}  // namespace

int dsdChangeOverStart(uint32_t rate, const uint8_t *const src[2], int64_t frames, int64_t fadeFrames,
                       uint8_t *const out[2], int64_t *from, tDsdChangeOverMarks *marks) {
    if (!src || !src[0] || !src[1] || !out || !out[0] || !out[1] || fadeFrames < 1 ||
        frames < dsdChangeOverStartFrames(rate, fadeFrames))
        return kDsdChangeOverBadParams;
    const tDspVolItem env[3] = {
        {0, 0.0, 1.0 / static_cast<double>(fadeFrames), +1}, {fadeFrames, 1.0, 0.0, 0}, {kDspVolEnd, 1.0, 0.0, 0}};
    tRender r;
    r.rate = rate;
    r.env = env;
    r.frames = frames;
    r.src = src;
    // The join's window follows the fade: up to its end the stream is the
    // modulator's own.
    wantMarks(r, rate, marks, fadeFrames);
    const int rc = render(r, out, nullptr);
    if (rc != kDsdChangeOverOk) return rc;
    const uint8_t *const a[2] = {out[0], out[1]};
    if (from) *from = sameFrom(a, src, frames);
    return kDsdChangeOverOk;
}

int64_t dsdChangeOverStopFrames(uint32_t rate, int64_t fadeFrames) {
    // The join window, the fade, the payment's run on into the silence
    // where the fade is short, and the room to settle on the idle pattern.
    const int64_t fade = std::max<int64_t>(0, fadeFrames);
    return (kDsdJoinWindow + fade + msFrames(rate, 50) + dsdRunOutRoom(rate) + msFrames(rate, 5) + 7) / 8 * 8;
}

namespace {

// A render that starts `warm` frames before the stop, on the source's own
// bits (unity from its first frame), leaves them in the window that follows
// the stop, and fades over `fadeFrames` (0: falls silent there); `frames`
// of it from the stop on go to `out`, the modulator's state at its end to
// `state` when given.
int renderFromWarm(uint32_t rate, const uint8_t *const src[2], int64_t warm, int64_t frames, int64_t fadeFrames,
                   uint8_t *const out[2], classDsm5th *state) {
    const int64_t unityEnd = warm + kDsdJoinWindow;
    const int64_t total = warm + frames;
    tDspVolItem env[4] = {{0, 1.0, 0.0, 0}, {unityEnd, 1.0, 0.0, 0}, {kDspVolEnd, 0.0, 0.0, 0}, {}};
    if (fadeFrames > 0) {
        env[1] = {unityEnd, 1.0, -1.0 / static_cast<double>(fadeFrames), -1};
        env[2] = {unityEnd + fadeFrames, 0.0, 0.0, 0};
        env[3] = {kDspVolEnd, 0.0, 0.0, 0};
    } else {
        env[1] = {unityEnd, 0.0, 0.0, 0};
    }
    std::vector<uint8_t> whole[2];
    try {
        for (auto &w : whole) w.assign(static_cast<size_t>((total + 7) / 8), 0);
    } catch (const std::bad_alloc &) {
        return kDsdChangeOverNoMemory;
    }
    uint8_t *const o[2] = {whole[0].data(), whole[1].data()};
    tRender r;
    r.rate = rate;
    r.env = env;
    r.frames = total;
    r.src = src;
    const int rc = render(r, o, state);
    if (rc != kDsdChangeOverOk) return rc;
    for (int c = 0; c < 2; ++c) std::memcpy(out[c], o[c] + warm / 8, static_cast<size_t>((frames + 7) / 8));
    return kDsdChangeOverOk;
}

}  // namespace

int dsdChangeOverStop(uint32_t rate, const uint8_t *const src[2], int64_t warm, int64_t frames, int64_t fadeFrames,
                      uint8_t *const out[2], int64_t *idleFrom) {
    if (!src || !src[0] || !src[1] || !out || !out[0] || !out[1] || fadeFrames < 0 || warm % 8 != 0 ||
        warm < msFrames(rate, kDsdChangeOverWarmMs) || frames < dsdChangeOverStopFrames(rate, fadeFrames))
        return kDsdChangeOverBadParams;
    const int rc = renderFromWarm(rate, src, warm, frames, fadeFrames, out, nullptr);
    if (rc != kDsdChangeOverOk) return rc;
    if (idleFrom) {
        // From where every byte of both streams is the idle byte.
        int64_t idle = frames;
        while (idle >= 8 && out[0][(idle - 8) / 8] == kDsdIdleByte && out[1][(idle - 8) / 8] == kDsdIdleByte) idle -= 8;
        *idleFrom = idle;
    }
    return kDsdChangeOverOk;
}

int64_t dsdChangeOverJoinOutFrames(uint32_t) { return 2 * kDsdJoinWindow; }

int dsdChangeOverJoinOut(uint32_t rate, const uint8_t *const src[2], int64_t warm, int64_t frames,
                         int64_t fadeFrames, uint8_t *const out[2], classDsm5th *state) {
    if (!src || !src[0] || !src[1] || !out || !out[0] || !out[1] || !state || fadeFrames < 1 || warm % 8 != 0 ||
        warm < msFrames(rate, kDsdChangeOverWarmMs) || frames < dsdChangeOverJoinOutFrames(rate) || frames % 8 != 0)
        return kDsdChangeOverBadParams;
    // A stop's render to where the device takes over, with the envelope a
    // stop's has there, so that the join is the stop's; the run-out is the
    // device's, after its fade.
    return renderFromWarm(rate, src, warm, frames, fadeFrames, out, state);
}

int64_t dsdChangeOverRunOutFrames(uint32_t rate) {
    return (msFrames(rate, 50) + dsdRunOutRoom(rate) + msFrames(rate, 5) + 7) / 8 * 8;
}

namespace {

// A run-out of `frames` from the modulator in `state`, over programme
// frames pcm (pcmFrames of them; silence after them, and without pcm) under
// env, which falls silent within them; *idleFrom: from where every byte of
// both streams is the idle byte.
int runOutFrom(uint32_t rate, const classDsm5th &state, const tDspVolItem *env, const double *pcm, int64_t pcmFrames,
               int64_t frames, uint8_t *const out[2], int64_t *idleFrom) {
    tRender r;
    r.rate = rate;
    r.env = env;
    r.frames = frames;
    r.pcm = pcm;
    r.pcmFrames = pcmFrames;
    r.start = &state;
    const int rc = render(r, out, nullptr);
    if (rc != kDsdChangeOverOk) return rc;
    if (idleFrom) {
        int64_t idle = frames / 8 * 8;
        while (idle >= 8 && out[0][(idle - 8) / 8] == kDsdIdleByte && out[1][(idle - 8) / 8] == kDsdIdleByte)
            idle -= 8;
        *idleFrom = idle;
    }
    return kDsdChangeOverOk;
}

}  // namespace

int64_t dsdChangeOverFadeRunOutFrames(uint32_t rate, int64_t fadeFrames) {
    return (std::max<int64_t>(0, fadeFrames) + dsdRunOutRoom(rate) + msFrames(rate, 5) + 7) / 8 * 8;
}

int dsdChangeOverFadeRunOut(uint32_t rate, const classDsm5th &state, const double *pcm, int64_t fadeFrames,
                            double level, int64_t frames, uint8_t *const out[2], int64_t *idleFrom) {
    if (!pcm || !out || !out[0] || !out[1] || fadeFrames < msFrames(rate, 50) || !(level >= 0.0 && level <= 1.0) ||
        frames < dsdChangeOverFadeRunOutFrames(rate, fadeFrames))
        return kDsdChangeOverBadParams;
    const tDspVolItem env[3] = {{0, level, -level / static_cast<double>(fadeFrames), -1},
                                {fadeFrames, 0.0, 0.0, 0},
                                {kDspVolEnd, 0.0, 0.0, 0}};
    return runOutFrom(rate, state, env, pcm, fadeFrames, frames, out, idleFrom);
}

int dsdChangeOverRunOut(uint32_t rate, const classDsm5th &state, int64_t frames, uint8_t *const out[2],
                        int64_t *idleFrom) {
    if (!out || !out[0] || !out[1] || frames < dsdChangeOverRunOutFrames(rate)) return kDsdChangeOverBadParams;
    // The programme has ended, but the envelope still falls over the first
    // 50 ms: the idle pattern comes in along it. An envelope silent from
    // the first frame brings the pattern in at once, and the modulator
    // answers that step with a tick (-72 dBFS peak at DSD64) right where
    // the device hands its stream over to this render.
    const int64_t ramp = std::max<int64_t>(8, msFrames(rate, 50));
    const tDspVolItem env[3] = {
        {0, 1.0, -1.0 / static_cast<double>(ramp), -1}, {ramp, 0.0, 0.0, 0}, {kDspVolEnd, 0.0, 0.0, 0}};
    return runOutFrom(rate, state, env, nullptr, 0, frames, out, idleFrom);
}

int dsdChangeOverLead(uint32_t rate, const double *pcm, int64_t frames, int64_t fadeFrames, uint8_t *const out[2],
                      classDsm5th *state, tDsdChangeOverMarks *marks) {
    if (!pcm || !out || !out[0] || !out[1] || fadeFrames < 1 || frames <= fadeFrames) return kDsdChangeOverBadParams;
    const tDspVolItem env[3] = {
        {0, 0.0, 1.0 / static_cast<double>(fadeFrames), +1}, {fadeFrames, 1.0, 0.0, 0}, {kDspVolEnd, 1.0, 0.0, 0}};
    tRender r;
    r.rate = rate;
    r.env = env;
    r.frames = frames;
    r.pcm = pcm;
    // Past the pattern's lead-in the render is the modulator alone over the
    // faded programme.
    wantMarks(r, rate, marks, INT64_MAX);
    return render(r, out, state);
}
