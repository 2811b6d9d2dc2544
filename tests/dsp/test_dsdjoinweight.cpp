// The joins' in-band measure: each DSD rate's low-pass, as the measure runs
// it, against the design it was made from. Its impulse response goes out to
// scipy (tests/dsp/dsdjoinweight_response.py), which designs the filter
// anew from its figures (eighth-order elliptic, 0.01 dB ripple to 22 kHz,
// 100 dB stop band) and compares the two responses. A wrong digit in one
// coefficient of the table leaves the joins working, only placed worse, so
// nothing else would see it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dsp/dsdjoinweight.h"
#include "dsp/dsm5th.h"
#include "support/testutil.h"
#include "support/tools.h"

namespace {

// The filter's response to a unit impulse from rest, up to where it has
// died away to 1e-18 of its peak (50 ms at most, as the measure's own set-up
// takes it): what lies beyond changes no level the test reads by more than
// rounding.
std::vector<double> impulseResponse(const cDsdJoinWeight &w, uint32_t rate) {
    double st[kDsdJoinWeightOrder] = {};
    std::vector<double> h(rate / 20);
    double peak = 0.0;
    size_t last = 0;
    for (size_t n = 0; n < h.size(); ++n) {
        h[n] = w.step(st, n == 0 ? 1.0 : 0.0);
        peak = std::fmax(peak, std::fabs(h[n]));
        if (std::fabs(h[n]) > 1e-18 * peak) last = n;
    }
    h.resize(last + 1);
    return h;
}

// Every DSD rate the join measure is made for.
constexpr uint32_t kEveryDsdRate[] = {2822400, 5644800, 11289600, 22579200, 3072000, 6144000, 12288000, 24576000};

// The streams' bits come from a seed a failure prints (SONVEX_JOINWEIGHT_SEED).
uint32_t joinWeightSeed() {
    const char *env = std::getenv("SONVEX_JOINWEIGHT_SEED");
    return env ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : 20261214u;
}

uint32_t xorshift32(uint32_t &x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

}  // namespace

// Flat within its ripple over the audio band, 100 dB down from the design's
// stop edge to half the rate, and the design's response at every frequency,
// at every rate the library writes. The levels have 0.001 dB (and 0.05 dB
// in the stop band) for the rounding of the table's digits and of the
// measure's arithmetic, which keep the response within 1e-8 of the design;
// the distance from the design is held to 1e-6, which a transposition of
// any two of a coefficient's first seven digits exceeds (an early one tilts
// the pass band by several dB).
TEST(DsdJoinWeight, EachRatesLowPassIsItsEllipticDesign) {
    sxtest::TempDir dir;
    std::string args;
    for (uint32_t rate : kEveryDsdRate) {
        cDsdJoinWeight w;
        ASSERT_TRUE(w.init(rate)) << rate;
        const std::vector<double> h = impulseResponse(w, rate);
        const std::string path = dir.file(std::to_string(rate) + ".f64");
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const size_t wrote = std::fwrite(h.data(), sizeof(double), h.size(), f);
        std::fclose(f);
        ASSERT_EQ(wrote, h.size());
        args += " " + std::to_string(rate) + " " + path;
    }
    int status = -1;
    const std::string out =
        sxtest::commandOutput(sxtest::pythonScript("tests/dsp/dsdjoinweight_response.py") + args, &status);
    ASSERT_EQ(status, 0) << out;
    std::printf("%s\n", out.c_str());
    std::istringstream lines(out);
    int seen = 0;
    uint32_t rate = 0;
    double passMin = 0, passMax = 0, stopEdge = 0, stopMax = 0, deviation = 0;
    while (lines >> rate >> passMin >> passMax >> stopEdge >> stopMax >> deviation) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(rate, kEveryDsdRate[seen]);
        ++seen;
        EXPECT_GE(passMin, -0.01 - 1e-3) << "below the ripple in the audio band";
        EXPECT_LE(passMax, 1e-3) << "above unity in the audio band";
        EXPECT_LE(stopMax, -100.0 + 0.05) << "the stop band from " << stopEdge << " Hz";
        EXPECT_LE(deviation, 1e-6) << "from the design's magnitude";
    }
    EXPECT_EQ(seen, 8) << out;
}

// The cost to go of a state is the energy the filter gives out from it with
// no more input, and the history reaches to where the free response has
// died away; at every rate, for measures set up on several threads at once
// (each rate's form is worked out once in a process and shared).
TEST(DsdJoinWeight, TheCostToGoIsTheEnergyOfTheFreeResponseOnEveryThread) {
    for (uint32_t rate : kEveryDsdRate) {
        SCOPED_TRACE(rate);
        std::vector<cDsdJoinWeight> made(4);
        std::vector<std::thread> threads;
        for (cDsdJoinWeight &w : made) threads.emplace_back([&w, rate] { ASSERT_TRUE(w.init(rate)); });
        for (std::thread &t : threads) t.join();
        for (const cDsdJoinWeight &w : made) {
            ASSERT_TRUE(w.ready());
            // A state left by a burst of a 5 kHz tone.
            double st[kDsdJoinWeightOrder] = {};
            for (int n = 0; n < 2000; ++n) (void)w.step(st, std::sin(2 * M_PI * 5000.0 * n / rate));
            const double togo = w.togo(st);
            double energy = 0.0, tail = 0.0, peak = 0.0;
            for (int64_t n = 0; n < int64_t(rate) / 20; ++n) {
                const double y = w.step(st, 0.0);
                energy += y * y;
                peak = std::fmax(peak, std::fabs(y));
                if (n >= w.history()) tail = std::fmax(tail, std::fabs(y));
            }
            EXPECT_GT(energy, 0.0);
            EXPECT_NEAR(togo, energy, 1e-9 * energy);
            EXPECT_LE(tail, 1e-8 * peak) << "the free response goes on past the history";
        }
    }
}

// The run-out's settling listens to both channels of its trial runs at once:
// each channel's outputs, states and energy are those of step() bit for bit
// (its choice among the trial runs compares those energies, so a rounding of
// its own would change which bits an export writes). Two streams unlike each
// other, from unlike states, in pieces of several lengths (a piece's bits
// start at its first byte's highest bit).
TEST(DsdJoinWeight, ListeningToTwoStreamsIsStepBitForBit) {
    const uint32_t seed = joinWeightSeed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (SONVEX_JOINWEIGHT_SEED)");
    uint32_t x = seed | 1u;
    auto next = [&x] { return xorshift32(x); };
    for (uint32_t rate : kEveryDsdRate) {
        SCOPED_TRACE(rate);
        cDsdJoinWeight w;
        ASSERT_TRUE(w.init(rate));
        double both[2][kDsdJoinWeightOrder] = {};
        double one[2][kDsdJoinWeightOrder] = {};
        for (int n = 0; n < 300; ++n) (void)w.step(both[1], n % 7 < 3 ? 1.0 : -1.0);
        for (int i = 0; i < kDsdJoinWeightOrder; ++i) one[1][i] = both[1][i];
        double energy[2] = {0.5, 0.0}, expect[2] = {0.5, 0.0};
        for (const int64_t count : {64, 8, 1, 13, 64, 200, 3}) {
            std::vector<uint8_t> b0(static_cast<size_t>((count + 7) / 8)), b1(b0.size());
            for (size_t k = 0; k < b0.size(); ++k) {
                b0[k] = static_cast<uint8_t>(next());
                b1[k] = k % 3 == 0 ? 0x96 : static_cast<uint8_t>(next());
            }
            const uint8_t *const bytes[2] = {b0.data(), b1.data()};
            w.listen(both, bytes, count, energy);
            for (int c = 0; c < 2; ++c)
                for (int64_t k = 0; k < count; ++k) {
                    const double y = w.step(one[c], (bytes[c][k / 8] >> (7 - k % 8)) & 1 ? 1.0 : -1.0);
                    expect[c] += y * y;
                }
            for (int c = 0; c < 2; ++c) {
                EXPECT_EQ(0, std::memcmp(&energy[c], &expect[c], sizeof(double))) << "channel " << c;
                EXPECT_EQ(0, std::memcmp(both[c], one[c], sizeof(one[c]))) << "channel " << c;
            }
        }
    }
}

// The run-out's trials listen up to four at a time: each trial's filter
// states and energies must be those its own listen() gives, to the last
// bit, however many trials share the call, whatever the count of bits, and
// in every instruction set the processor offers.
TEST(DsdJoinWeight, ListeningToSeveralTrialsIsListenBitForBit) {
    const uint32_t seed = joinWeightSeed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (SONVEX_JOINWEIGHT_SEED)");
    uint32_t x = seed | 1u;
    auto next = [&x] { return xorshift32(x); };
    for (const int isa : {kDsmIsaSse2, kDsmIsaAvx2, kDsmIsaAvx512}) {
        dsm5thLimitIsa(isa);
        SCOPED_TRACE("instruction set " + std::to_string(dsm5thIsa()));
        for (uint32_t rate : {2822400u, 22579200u}) {
            cDsdJoinWeight w;
            ASSERT_TRUE(w.init(rate));
            for (int trials = 1; trials <= 4; ++trials) {
                SCOPED_TRACE(std::to_string(trials) + " trials");
                double many[4][2][kDsdJoinWeightOrder] = {}, one[4][2][kDsdJoinWeightOrder] = {};
                double energy[4][2], expect[4][2];
                for (int t = 0; t < 4; ++t)
                    for (int c = 0; c < 2; ++c) {
                        for (int n = 0; n < 100 + 37 * t + c; ++n) (void)w.step(many[t][c], next() & 1 ? 1.0 : -1.0);
                        energy[t][c] = expect[t][c] = 0.25 * t + c;
                    }
                std::memcpy(one, many, sizeof(one));
                for (const int64_t count : {64, 8, 1, 13, 200, 3}) {
                    std::vector<uint8_t> b[4][2];
                    const uint8_t *bytes[4][2];
                    for (int t = 0; t < 4; ++t)
                        for (int c = 0; c < 2; ++c) {
                            b[t][c].resize(static_cast<size_t>((count + 7) / 8));
                            for (uint8_t &v : b[t][c]) v = static_cast<uint8_t>(next());
                            bytes[t][c] = b[t][c].data();
                        }
                    double(*st[4])[kDsdJoinWeightOrder] = {many[0], many[1], many[2], many[3]};
                    const uint8_t *const *streams[4] = {bytes[0], bytes[1], bytes[2], bytes[3]};
                    double *const loud[4] = {energy[0], energy[1], energy[2], energy[3]};
                    w.listenMany(st, streams, trials, count, loud);
                    for (int t = 0; t < trials; ++t) w.listen(one[t], bytes[t], count, expect[t]);
                }
                for (int t = 0; t < 4; ++t) {
                    // A trial the call was not given is left as it was.
                    EXPECT_EQ(0, std::memcmp(many[t], one[t], sizeof(one[t]))) << "trial " << t;
                    EXPECT_EQ(0, std::memcmp(energy[t], expect[t], sizeof(expect[t]))) << "trial " << t;
                }
            }
        }
    }
    dsm5thLimitIsa(kDsmIsaAvx512);
}

// The trials weigh both channels' streams at once, and two trials at once:
// every cost to go they compare and the filter states they end with must be
// those of step() and togo() one stream after the other, to the last bit,
// wherever the first weighed frame lies (before the stretch, at it, inside
// it, past its end) and at any grain.
TEST(DsdJoinWeight, WeighingTwoStreamsIsStepAndTogoBitForBit) {
    const uint32_t seed = joinWeightSeed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (SONVEX_JOINWEIGHT_SEED)");
    uint32_t x = seed | 1u;
    auto next = [&x] { return xorshift32(x); };
    struct {
        int64_t count, from, grain;
    } const cases[] = {{300, 0, 4}, {300, -7, 4}, {300, -8, 4}, {301, 13, 4}, {64, 5, 1}, {97, -3, 3}, {40, 40, 4},
                       {40, 90, 4}, {1, 0, 4}, {0, 0, 4}};
    for (uint32_t rate : kEveryDsdRate) {
        SCOPED_TRACE(rate);
        cDsdJoinWeight w;
        ASSERT_TRUE(w.init(rate));
        for (const auto &t : cases) {
            SCOPED_TRACE("count " + std::to_string(t.count) + " from " + std::to_string(t.from) + " grain " +
                         std::to_string(t.grain));
            double both[2][kDsdJoinWeightOrder] = {};
            double one[2][kDsdJoinWeightOrder] = {};
            // A state from a stream of bits, as the trials start from.
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 200; ++n) (void)w.step(both[c], next() & 1 ? 1.0 : -1.0);
            std::memcpy(one, both, sizeof(one));
            // Two trials at once: this one from the same state beside
            // another from another state.
            double two[2][2][kDsdJoinWeightOrder] = {};
            std::memcpy(two[0], both, sizeof(two[0]));
            for (int c = 0; c < 2; ++c)
                for (int n = 0; n < 250; ++n) (void)w.step(two[1][c], next() & 1 ? 1.0 : -1.0);
            double other[2][kDsdJoinWeightOrder];
            std::memcpy(other, two[1], sizeof(other));
            // Differences of a 1-bit stream from an input below full scale.
            std::vector<double> d(static_cast<size_t>(2 * t.count) + 1), d2(d.size());
            for (double &v : d) v = (next() & 1 ? 1.0 : -1.0) - static_cast<double>(next() % 1000) / 1500.0;
            for (double &v : d2) v = (next() & 1 ? 1.0 : -1.0) - static_cast<double>(next() % 1000) / 1500.0;
            double least[2] = {1e300, 1e300}, expect[2] = {1e300, 1e300};
            w.weigh(both, d.data(), t.count, t.from, t.grain, least);
            double leastTwo[2][2] = {{1e300, 1e300}, {1e300, 1e300}}, expectOther[2] = {1e300, 1e300};
            const double *const streams[2] = {d.data(), d2.data()};
            w.weighTwo(two, streams, t.count, t.from, t.grain, leastTwo);
            for (int c = 0; c < 2; ++c)
                for (int64_t k = 0; k < t.count; ++k) {
                    if (k >= t.from && (k - t.from) % t.grain == 0) {
                        expect[c] = std::min(expect[c], w.togo(one[c]));
                        expectOther[c] = std::min(expectOther[c], w.togo(other[c]));
                    }
                    (void)w.step(one[c], d[static_cast<size_t>(2 * k + c)]);
                    (void)w.step(other[c], d2[static_cast<size_t>(2 * k + c)]);
                }
            for (int c = 0; c < 2; ++c) {
                EXPECT_EQ(0, std::memcmp(&least[c], &expect[c], sizeof(double))) << "channel " << c;
                EXPECT_EQ(0, std::memcmp(both[c], one[c], sizeof(one[c]))) << "channel " << c;
                EXPECT_EQ(0, std::memcmp(&leastTwo[0][c], &expect[c], sizeof(double))) << "two, channel " << c;
                EXPECT_EQ(0, std::memcmp(&leastTwo[1][c], &expectOther[c], sizeof(double))) << "two, channel " << c;
                EXPECT_EQ(0, std::memcmp(two[0][c], one[c], sizeof(one[c]))) << "two, channel " << c;
                EXPECT_EQ(0, std::memcmp(two[1][c], other[c], sizeof(other[c]))) << "two, channel " << c;
            }
        }
    }
}
