// The modulator's lead-in as the change-overs take it: made once per
// process and DSD rate for a freshly set-up modulator, and run afresh for
// any other state. A shared copy that answered for a state it was not made
// from would start an export's stream from the wrong integrators.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "dsp/dsdchangeover.h"
#include "dsp/dsdends.h"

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
