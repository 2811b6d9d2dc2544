// The modulator's lead-in as the change-overs take it: made once per
// process and DSD rate for a freshly set-up modulator, and run afresh for
// any other state. A shared copy that answered for a state it was not made
// from would start an export's stream from the wrong integrators. And a
// STOP's join out of a file's bits, which a device fades on from, and the
// shapes a fade's payment adds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "dsp/dsdchangeover.h"
#include "dsp/dsdends.h"
#include "dsp/dsdjoin.h"
#include "dsp/dsm5th.h"

namespace {

constexpr uint32_t kRates[] = {2822400, 5644800, 11289600, 22579200, 3072000, 6144000, 12288000, 24576000};

classDsm5th freshModulator(uint32_t rate) {
    classDsm5th m;
    m.initDsm5thIntegrators(static_cast<int32_t>(rate));
    m.setMutePatVolume(1.0);
    return m;
}

// Two modulators are alike when they hold the same integrators and shift
// registers and go on to give the same bits on the pattern and on a tone.
void expectAlike(classDsm5th a, classDsm5th b) {
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 5; ++k) EXPECT_EQ(a.mInteg[k][c], b.mInteg[k][c]) << "integrator " << k << " channel " << c;
        EXPECT_EQ(a.mShiftReg[c], b.mShiftReg[c]) << "channel " << c;
        EXPECT_EQ(a.mMutePatVol[c], b.mMutePatVol[c]) << "channel " << c;
    }
    constexpr uint32_t n = 4096;
    std::vector<double> in(2 * n);
    for (uint32_t i = 0; i < n; ++i) in[2 * i] = in[2 * i + 1] = (i % 64 < 32 ? 0.25 : -0.25) * double(kDsmFullScale);
    std::vector<uint8_t> oa[2], ob[2];
    for (int c = 0; c < 2; ++c) {
        oa[c].assign(n / 8, 0);
        ob[c].assign(n / 8, 0);
    }
    uint8_t *const pa[2] = {oa[0].data(), oa[1].data()};
    uint8_t *const pb[2] = {ob[0].data(), ob[1].data()};
    const double one[2] = {1.0, 1.0};
    a.dsm5th(pa, in.data(), n, 0, one);
    b.dsm5th(pb, in.data(), n, 0, one);
    EXPECT_EQ(oa[0], ob[0]);
    EXPECT_EQ(oa[1], ob[1]);
}

}  // namespace

// At every rate the library writes: the first lead-in of a process, the
// shared copy after it, and the lead-in run on the modulator itself agree.
TEST(DsdChangeOverLeadIn, AFreshModulatorLeadsInAsItsOwnLeadInWouldTakeIt) {
    for (uint32_t rate : kRates) {
        SCOPED_TRACE(rate);
        classDsm5th own = freshModulator(rate);
        dsdLeadIn(own, rate);
        classDsm5th first = freshModulator(rate), again = freshModulator(rate);
        dsdChangeOverLeadIn(first, rate);
        dsdChangeOverLeadIn(again, rate);
        expectAlike(first, own);
        expectAlike(again, own);
    }
}

// States the shared copy was not made from: an integrator a quantum off, the
// pattern at another volume, a rate without a copy. Each is led in from
// where it stands, as dsdLeadIn leads it.
TEST(DsdChangeOverLeadIn, AnyOtherStateIsLedInFromWhereItStands) {
    const uint32_t rate = 2822400;
    classDsm5th primed = freshModulator(rate);
    dsdChangeOverLeadIn(primed, rate);  // the shared copy exists from here on
    struct Case {
        const char *name;
        void (*change)(classDsm5th &);
        uint32_t rate;
    };
    const Case cases[] = {
        {"integrator off", [](classDsm5th &m) { m.mInteg[0][1] += int64_t(1) << 56; }, rate},
        {"pattern at half", [](classDsm5th &m) { m.setMutePatVolume(0.5); }, rate},
        {"shift register", [](classDsm5th &m) { m.mShiftReg[0] ^= 1; }, rate},
        {"rate without a copy", [](classDsm5th &) {}, 2000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        classDsm5th own = freshModulator(c.rate), shared = freshModulator(c.rate);
        c.change(own);
        c.change(shared);
        dsdLeadIn(own, c.rate);
        dsdChangeOverLeadIn(shared, c.rate);
        expectAlike(shared, own);
    }
}

// Jobs on several threads that start at once each get the whole lead-in.
TEST(DsdChangeOverLeadIn, ThreadsThatLeadInAtOnceAllGetTheSameState) {
    const uint32_t rate = 6144000;
    classDsm5th own = freshModulator(rate);
    dsdLeadIn(own, rate);
    std::vector<classDsm5th> led(4, freshModulator(rate));
    std::vector<std::thread> threads;
    for (classDsm5th &m : led) threads.emplace_back([&m, rate] { dsdChangeOverLeadIn(m, rate); });
    for (std::thread &t : threads) t.join();
    for (const classDsm5th &m : led) expectAlike(m, own);
}

namespace {

// A source's bits as the library's modulator makes them: a 1 kHz tone at
// -6 dBFS on the left, 1.5 kHz at -10.5 dBFS on the right.
void toneBits(uint32_t rate, int64_t frames, std::vector<uint8_t> ch[2]) {
    constexpr int64_t kChunk = 4096;
    classDsm5th dsm = freshModulator(rate);
    for (int c = 0; c < 2; ++c) ch[c].assign(size_t((frames + kChunk) / 8), 0);
    std::vector<double> in(2 * kChunk);
    const double none[2] = {0.0, 0.0};
    for (int64_t n0 = 0; n0 < frames; n0 += kChunk) {
        for (int64_t i = 0; i < kChunk; ++i) {
            const double t = double(n0 + i) / rate;
            in[2 * i] = 0.5 * std::sin(2 * M_PI * 1000.0 * t) * double(kDsmFullScale);
            in[2 * i + 1] = 0.3 * std::sin(2 * M_PI * 1500.0 * t) * double(kDsmFullScale);
        }
        uint8_t *const out[2] = {ch[0].data() + n0 / 8, ch[1].data() + n0 / 8};
        dsm.dsm5th(out, in.data(), uint32_t(kChunk), 0, none);
    }
}

int bitOf(const uint8_t *p, int64_t i) { return (p[i / 8] >> (7 - i % 8)) & 1; }

}  // namespace

// A STOP's join out of a file's bits joins where the whole stop does, and
// a modulator started from the state it hands on, fed the fade on the
// source's bits, goes on bit for bit as a longer join-out does: a device
// that takes over there fades on from exactly where the render was. (The
// whole stop goes another way after its join window: it pays its
// integrators' fractions over its fade, which a device that takes over
// leaves to its run-out.)
TEST(DsdChangeOverJoinOut, JoinsAsTheStopDoesAndHandsOnTheStateItEndsIn) {
    for (uint32_t rate : {2822400u, 11289600u}) {
        SCOPED_TRACE(rate);
        const int64_t ms = rate / 1000;
        const int64_t warm = int64_t(rate) * kDsdChangeOverWarmMs / 1000 / 8 * 8;
        const int64_t fade = int64_t(rate) * kDsdChangeOverFadeMs / 1000 / 8 * 8;
        const int64_t stopFrames = dsdChangeOverStopFrames(rate, fade), joinFrames = dsdChangeOverJoinOutFrames(rate);
        const int64_t longer = joinFrames + 40 * ms / 8 * 8;
        ASSERT_EQ(joinFrames % 8, 0);
        ASSERT_LT(joinFrames, stopFrames);
        std::vector<uint8_t> src[2];
        const int64_t at = 123 * ms / 8 * 8;  // S - warm, into the tone
        toneBits(rate, at + warm + stopFrames + kDsmOutputLag + 64, src);
        const uint8_t *const in[2] = {src[0].data() + at / 8, src[1].data() + at / 8};
        std::vector<uint8_t> stop[2], join[2], whole[2];
        for (int c = 0; c < 2; ++c) {
            stop[c].assign(size_t(stopFrames / 8 + 8), 0);
            join[c].assign(size_t(joinFrames / 8 + 8), 0);
            whole[c].assign(size_t(longer / 8 + 8), 0);
        }
        uint8_t *const so[2] = {stop[0].data(), stop[1].data()}, *const jo[2] = {join[0].data(), join[1].data()};
        uint8_t *const wo[2] = {whole[0].data(), whole[1].data()};
        int64_t idle = 0;
        ASSERT_EQ(dsdChangeOverStop(rate, in, warm, stopFrames, fade, so, &idle), kDsdChangeOverOk);
        classDsm5th state, unused;
        ASSERT_EQ(dsdChangeOverJoinOut(rate, in, warm, joinFrames, fade, jo, &state), kDsdChangeOverOk);
        ASSERT_EQ(dsdChangeOverJoinOut(rate, in, warm, longer, fade, wo, &unused), kDsdChangeOverOk);
        EXPECT_EQ(dsdChangeOverJoinOut(rate, in, warm, joinFrames - 8, fade, jo, &state), kDsdChangeOverBadParams);
        ASSERT_EQ(dsdChangeOverJoinOut(rate, in, warm, joinFrames, fade, jo, &state), kDsdChangeOverOk);
        for (int c = 0; c < 2; ++c) {
            // The source's bits up to a join inside the first window, as the
            // stop has them through the window.
            int64_t source = 0, asStop = 0;
            while (source < joinFrames && bitOf(jo[c], source) == bitOf(in[c], warm + source)) ++source;
            while (asStop < joinFrames && bitOf(jo[c], asStop) == bitOf(so[c], asStop)) ++asStop;
            EXPECT_GT(source, 0) << "channel " << c;
            EXPECT_LT(source, kDsdJoinWindow) << "channel " << c;
            EXPECT_GE(asStop, kDsdJoinWindow) << "the join-out does not join as the stop does, channel " << c;
        }
        // On from the state over the fade, as the render's envelope has it.
        const int64_t unityEnd = warm + kDsdJoinWindow;
        const tDspVolItem env[4] = {{0, 1.0, 0.0, 0},
                                    {unityEnd, 1.0, -1.0 / double(fade), -1},
                                    {unityEnd + fade, 0.0, 0.0, 0},
                                    {kDspVolEnd, 0.0, 0.0, 0}};
        const int64_t n = longer - joinFrames;
        std::vector<double> feed(size_t(2 * n));
        for (int64_t i = 0; i < n; ++i) {
            const int64_t p = warm + joinFrames + i;
            const double g = dsdEnvelopeLevelAt(env, p) * double(kDsmFullScale);
            for (int c = 0; c < 2; ++c) feed[size_t(2 * i + c)] = bitOf(in[c], p + kDsmOutputLag) ? g : -g;
        }
        std::vector<uint8_t> on[2];
        for (int c = 0; c < 2; ++c) on[c].assign(size_t(n / 8 + 8), 0);
        uint8_t *const oo[2] = {on[0].data(), on[1].data()};
        const double none[2] = {0.0, 0.0};
        state.dsm5th(oo, feed.data(), uint32_t(n), 0, none);
        for (int c = 0; c < 2; ++c) {
            int64_t same = 0;
            while (same < joinFrames && bitOf(jo[c], same) == bitOf(wo[c], same)) ++same;
            EXPECT_EQ(same, joinFrames) << "a longer join-out went another way, channel " << c;
            same = 0;
            while (same < n && bitOf(oo[c], same) == bitOf(wo[c], joinFrames + same)) ++same;
            EXPECT_EQ(same, n) << "the fade from the handed-on state leaves the render's at bit " << same
                               << ", channel " << c;
        }
    }
}

// A start's marks, where a device leaves the fade-in for a STOP: asking for
// them changes no bit of the start, they lie within the fade (before the
// join, where the stream is the modulator's own), and the modulator run on
// from one over the source at the fade's level gives the start's own bits
// there: a device that leaves at a mark goes on from where the render was.
// (Only for some 60 bits or more: the render's input also pays the join's
// debt over the fade, which a device that leaves it leaves to its run-out.
// A state a frame off parts from the render within a few bits.)
TEST(DsdChangeOverStart, ItsMarksAreTheRendersOwnStatesWithinItsFade) {
    for (uint32_t rate : {2822400u, 11289600u}) {
        SCOPED_TRACE(rate);
        const int64_t fade = int64_t(rate) * kDsdChangeOverFadeMs / 1000 / 8 * 8;
        const int64_t frames = (dsdChangeOverStartFrames(rate, fade) + 7) / 8 * 8;
        std::vector<uint8_t> src[2];
        toneBits(rate, frames + kDsmOutputLag + 64, src);
        const uint8_t *const in[2] = {src[0].data(), src[1].data()};
        std::vector<uint8_t> plain[2], marked[2];
        for (int c = 0; c < 2; ++c) {
            plain[c].assign(size_t(frames / 8 + 8), 0);
            marked[c].assign(size_t(frames / 8 + 8), 0);
        }
        uint8_t *const po[2] = {plain[0].data(), plain[1].data()}, *const mo[2] = {marked[0].data(), marked[1].data()};
        std::vector<classDsm5th> states(40);
        tDsdChangeOverMarks marks;
        marks.state = states.data();
        marks.cap = int(states.size());
        int64_t from = 0, markedFrom = 0;
        ASSERT_EQ(dsdChangeOverStart(rate, in, frames, fade, po, &from), kDsdChangeOverOk);
        ASSERT_EQ(dsdChangeOverStart(rate, in, frames, fade, mo, &markedFrom, &marks), kDsdChangeOverOk);
        EXPECT_EQ(plain[0], marked[0]);
        EXPECT_EQ(plain[1], marked[1]);
        EXPECT_EQ(markedFrom, from);
        ASSERT_GE(marks.count, 2);
        EXPECT_GE(marks.firstAt, int64_t(rate) / 20);
        const int64_t last = marks.firstAt + (marks.count - 1) * kDsdChangeOverMarkFrames;
        EXPECT_LE(last, fade);
        EXPECT_GT(last + kDsdChangeOverMarkFrames, fade) << "a mark within the fade was left out";
        const tDspVolItem env[3] = {
            {0, 0.0, 1.0 / double(fade), +1}, {fade, 1.0, 0.0, 0}, {kDspVolEnd, 1.0, 0.0, 0}};
        for (int k = 0; k < marks.count; ++k) {
            const int64_t at = marks.firstAt + k * kDsdChangeOverMarkFrames;
            const int64_t n = std::min<int64_t>(4096, fade - at);
            if (n <= 0) continue;
            std::vector<double> feed(size_t(2 * n));
            for (int64_t i = 0; i < n; ++i) {
                const double g = dsdEnvelopeLevelAt(env, at + i) * double(kDsmFullScale);
                for (int c = 0; c < 2; ++c) feed[size_t(2 * i + c)] = bitOf(in[c], at + i + kDsmOutputLag) ? g : -g;
            }
            std::vector<uint8_t> on[2];
            for (int c = 0; c < 2; ++c) on[c].assign(size_t(n / 8 + 8), 0);
            uint8_t *const oo[2] = {on[0].data(), on[1].data()};
            const double none[2] = {0.0, 0.0};
            classDsm5th state = states[size_t(k)];
            state.dsm5th(oo, feed.data(), uint32_t(n), 0, none);
            for (int c = 0; c < 2; ++c) {
                int64_t same = 0;
                while (same < n && bitOf(oo[c], same) == bitOf(mo[c], at + same)) ++same;
                EXPECT_GE(same, std::min<int64_t>(n, 48)) << "mark " << k << " leaves the render's bits at bit "
                                                          << same << ", channel " << c;
            }
        }
    }
}

// A run-out begun while the programme still fades (a STOP's, made during
// its fade): from the state the stream is in, the programme goes on at the
// fade's level to nothing and the stream falls into the idle pattern within
// what the frames count gives it, as the run-out after the fade does, only
// its fade's last 50 ms sooner. A fade shorter than the pattern takes to
// come in, or a level out of range, is refused.
TEST(DsdChangeOverFadeRunOut, FallsIntoTheIdlePatternWithinItsFrames) {
    for (uint32_t rate : {2822400u, 11289600u}) {
        SCOPED_TRACE(rate);
        const int64_t fade = int64_t(rate) * 50 / 1000 / 16 * 16;
        const int64_t frames = dsdChangeOverFadeRunOutFrames(rate, fade);
        EXPECT_EQ(frames, dsdChangeOverRunOutFrames(rate)) << "not as long as the run-out after a fade";
        // The modulator as it stands half-way through a tone's fade.
        classDsm5th state = freshModulator(rate);
        dsdChangeOverLeadIn(state, rate);
        constexpr int64_t kRun = 65536;
        std::vector<double> in(size_t(2 * kRun));
        for (int64_t i = 0; i < kRun; ++i)
            for (int c = 0; c < 2; ++c)
                in[size_t(2 * i + c)] = 0.25 * std::sin(2 * M_PI * 1000.0 * double(i) / rate) * double(kDsmFullScale);
        std::vector<uint8_t> sink[2] = {std::vector<uint8_t>(kRun / 8), std::vector<uint8_t>(kRun / 8)};
        uint8_t *const so[2] = {sink[0].data(), sink[1].data()};
        const double none[2] = {0.0, 0.0};
        state.dsm5th(so, in.data(), uint32_t(kRun), 0, none);
        std::vector<double> pcm(size_t(2 * fade));
        for (int64_t i = 0; i < fade; ++i)
            for (int c = 0; c < 2; ++c)
                pcm[size_t(2 * i + c)] = 0.5 * std::sin(2 * M_PI * 1000.0 * double(kRun + i) / rate);
        std::vector<uint8_t> out[2];
        for (auto &o : out) o.assign(size_t(frames / 8 + 8), 0);
        uint8_t *const oo[2] = {out[0].data(), out[1].data()};
        int64_t idle = -1;
        ASSERT_EQ(dsdChangeOverFadeRunOut(rate, state, pcm.data(), fade, 0.5, frames, oo, &idle), kDsdChangeOverOk);
        EXPECT_GT(idle, fade) << "the idle pattern came before the programme's fade ended";
        EXPECT_LE(idle, frames - int64_t(rate) / 1000) << "the stream did not settle on the idle pattern";
        for (int c = 0; c < 2; ++c)
            for (int64_t b = idle / 8; b < frames / 8; ++b) ASSERT_EQ(out[c][size_t(b)], kDsdIdleByte) << b;
        EXPECT_EQ(dsdChangeOverFadeRunOut(rate, state, pcm.data(), fade - 16, 0.5, frames, oo, &idle),
                  kDsdChangeOverBadParams);
        EXPECT_EQ(dsdChangeOverFadeRunOut(rate, state, pcm.data(), fade, 1.5, frames, oo, &idle),
                  kDsdChangeOverBadParams);
        EXPECT_EQ(dsdChangeOverFadeRunOut(rate, state, pcm.data(), fade, 0.5, frames - 8, oo, &idle),
                  kDsdChangeOverBadParams);
    }
}

// What run-outs at a rate share is made once and kept for the process:
// run-outs at more rates at once than it keeps, two threads per rate, each
// give the bits a run-out at that rate gives on its own afterwards.
TEST(DsdChangeOverRunOut, RunOutsOnThreadsAtOnceAtManyRatesAreTheOnesMadeAlone) {
    constexpr uint32_t rates[] = {2822400, 3072000, 5644800, 6144000, 11289600};
    struct tRun {
        uint32_t rate = 0;
        classDsm5th state;
        std::vector<uint8_t> out[2];
        int64_t idle = -1;
        int rc = -1;
    };
    auto make = [](tRun &r) {
        const int64_t frames = dsdChangeOverRunOutFrames(r.rate);
        for (auto &o : r.out) o.assign(size_t(frames / 8 + 8), 0);
        uint8_t *const oo[2] = {r.out[0].data(), r.out[1].data()};
        r.rc = dsdChangeOverRunOut(r.rate, r.state, frames, oo, &r.idle);
    };
    std::vector<tRun> runs;
    for (uint32_t rate : rates) {
        // A modulator that still owes its fractions: led in, then a tone.
        tRun r;
        r.rate = rate;
        r.state = freshModulator(rate);
        constexpr uint32_t n = 8192;
        std::vector<double> in(2 * n);
        for (uint32_t i = 0; i < n; ++i)
            in[2 * i] = in[2 * i + 1] = 0.3 * std::sin(2 * M_PI * 997.0 * i / rate) * double(kDsmFullScale);
        std::vector<uint8_t> sink[2] = {std::vector<uint8_t>(n / 8), std::vector<uint8_t>(n / 8)};
        uint8_t *const so[2] = {sink[0].data(), sink[1].data()};
        const double none[2] = {0.0, 0.0};
        r.state.dsm5th(so, in.data(), n, 0, none);
        runs.push_back(r);
        runs.push_back(r);
    }
    std::vector<std::thread> threads;
    for (tRun &r : runs) threads.emplace_back([&make, &r] { make(r); });
    for (std::thread &t : threads) t.join();
    for (size_t k = 0; k < runs.size(); k += 2) {
        SCOPED_TRACE(runs[k].rate);
        tRun alone = runs[k];
        make(alone);
        ASSERT_EQ(alone.rc, kDsdChangeOverOk);
        for (const tRun *r : {&runs[k], &runs[k + 1]}) {
            ASSERT_EQ(r->rc, kDsdChangeOverOk);
            EXPECT_EQ(r->idle, alone.idle);
            EXPECT_EQ(r->out[0], alone.out[0]);
            EXPECT_EQ(r->out[1], alone.out[1]);
        }
    }
}

// A run-out's settling is planned by trying candidates on several threads
// at once, a few side by side on each: from states a tone leaves at random
// points, its bits (a run-out after the programme, and one made during a
// fade) are the ones a single thread makes, whichever trial ends first, and
// in every instruction set the processor offers.
TEST(DsdChangeOverRunOut, ItsPlanIsTheSameOnOneThreadAsOnMany) {
    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    struct tMade {
        std::vector<uint8_t> out[2];
        int64_t idle = -1;
    };
    for (uint32_t rate : {2822400u, 11289600u, 22579200u}) {
        SCOPED_TRACE(rate);
        classDsm5th state = freshModulator(rate);
        dsdChangeOverLeadIn(state, rate);
        const double freq = std::uniform_real_distribution<double>(200.0, 15000.0)(random);
        const double level = std::uniform_real_distribution<double>(0.01, 0.5)(random);
        const uint32_t n = std::uniform_int_distribution<uint32_t>(64, 65536)(random) / 8 * 8;
        std::vector<double> in(2 * size_t(n));
        for (uint32_t i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                in[2 * i + c] = level * std::sin(2 * M_PI * freq * i / rate + c) * double(kDsmFullScale);
        std::vector<uint8_t> sink[2] = {std::vector<uint8_t>(n / 8), std::vector<uint8_t>(n / 8)};
        uint8_t *const so[2] = {sink[0].data(), sink[1].data()};
        const double none[2] = {0.0, 0.0};
        state.dsm5th(so, in.data(), n, 0, none);
        const int64_t fade = int64_t(rate) * 50 / 1000 / 16 * 16;
        std::vector<double> pcm(size_t(2 * fade));
        for (int64_t i = 0; i < fade; ++i)
            for (int c = 0; c < 2; ++c) pcm[size_t(2 * i + c)] = level * std::sin(2 * M_PI * freq * (n + i) / rate + c);
        auto make = [&](unsigned workers, bool faded, int isa = kDsmIsaAvx512) {
            dsdRunOutSetPlanWorkers(workers);
            dsm5thLimitIsa(isa);
            const int64_t frames = dsdChangeOverRunOutFrames(rate);
            tMade m;
            for (auto &o : m.out) o.assign(size_t(frames / 8 + 8), 0);
            uint8_t *const oo[2] = {m.out[0].data(), m.out[1].data()};
            const int rc = faded ? dsdChangeOverFadeRunOut(rate, state, pcm.data(), fade, 1.0, frames, oo, &m.idle)
                                 : dsdChangeOverRunOut(rate, state, frames, oo, &m.idle);
            EXPECT_EQ(rc, kDsdChangeOverOk);
            return m;
        };
        for (bool faded : {false, true}) {
            SCOPED_TRACE(faded ? "during a fade" : "after the programme");
            const tMade alone = make(1, faded);
            for (unsigned workers : {3u, 4u}) {
                const tMade shared = make(workers, faded);
                EXPECT_EQ(shared.idle, alone.idle) << workers << " threads";
                EXPECT_EQ(shared.out[0], alone.out[0]) << workers << " threads";
                EXPECT_EQ(shared.out[1], alone.out[1]) << workers << " threads";
            }
            for (int isa : {kDsmIsaSse2, kDsmIsaAvx2}) {
                const tMade narrow = make(2, faded, isa);
                EXPECT_EQ(narrow.idle, alone.idle) << "instruction set " << isa;
                EXPECT_EQ(narrow.out[0], alone.out[0]) << "instruction set " << isa;
                EXPECT_EQ(narrow.out[1], alone.out[1]) << "instruction set " << isa;
            }
        }
    }
    dsdRunOutSetPlanWorkers(0);
    dsm5thLimitIsa(kDsmIsaAvx512);
}

// A payment's offsets are its two closed-form shapes, 1 - cos a and sin a
// at a = 2 pi (k + 1/2) / L, to within a few units of their last place over
// the longest stretch (a DSD512 fade), nothing outside the stretch; and a
// frame's offsets are the same bits whether the stretch is made in one run,
// frame by frame, or in pieces of any length (a render and its repeat cut
// it as their buffers fall).
TEST(DsdJoinPay, ItsOffsetsAreTheShapesHoweverTheStretchIsCut) {
    for (const int64_t L : {int64_t(37), int64_t(1025), int64_t(282240), int64_t(2257920)}) {
        SCOPED_TRACE(L);
        tDsdJoinPay p;
        p.from = 1000;
        p.to = p.from + L;
        p.planned = true;
        p.factor[0][0] = 1.0;  // channel 0: the area shape, channel 1: the moment shape
        p.factor[1][1] = 1.0;
        const int64_t n = L + 20;
        std::vector<double> whole(size_t(2 * n));
        dsdJoinPayOffsetsRun(p, p.from - 10, n, whole.data());
        double worst = 0.0;
        for (int64_t i = 0; i < n; ++i) {
            const int64_t k = p.from - 10 + i - p.from;
            const double a = 2.0 * M_PI * (double(k) + 0.5) / double(L);
            const bool in = k >= 0 && k < L;
            worst = std::max({worst, std::fabs(whole[size_t(2 * i)] - (in ? 1.0 - std::cos(a) : 0.0)),
                              std::fabs(whole[size_t(2 * i + 1)] - (in ? std::sin(a) : 0.0))});
        }
        EXPECT_LT(worst, 1e-13);
        std::vector<double> cut(size_t(2 * n));
        const int64_t pieces[] = {1, 7, 64, 1000, 3, 4097};
        for (int64_t i = 0, j = 0; i < n; ++j) {
            const int64_t m = std::min(pieces[j % 6], n - i);
            dsdJoinPayOffsetsRun(p, p.from - 10 + i, m, cut.data() + 2 * i);
            i += m;
        }
        EXPECT_TRUE(cut == whole) << "pieces gave other bits";
        for (int64_t i = 0; i < n; i += 997) {
            double one[2];
            dsdJoinPayOffsets(p, p.from - 10 + i, one);
            EXPECT_TRUE(one[0] == whole[size_t(2 * i)] && one[1] == whole[size_t(2 * i + 1)]) << "frame " << i;
        }
    }
}
