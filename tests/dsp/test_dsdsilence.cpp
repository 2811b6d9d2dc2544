// The period test that finds a DSD source's own silence (a run of bytes
// repeating with a balanced period of up to eight bytes), fed as a job feeds
// it: in pieces of any size. A piece's bytes that repeat none of the eight
// before them are passed sixteen at a time, so a run that starts, holds or
// breaks inside such a stretch would be missed or placed wrong. The test
// feeds the same stream byte by byte, where no piece is long enough to be
// passed that way, and in pieces of random sizes, and asks for the same
// state wherever a piece ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dsp/dsdjoin.h"

namespace {

// Bytes of four ones: any cycle of them is balanced, as the idle pattern is.
constexpr uint8_t kBalanced[] = {0x69, 0x96, 0xAA, 0x55, 0x0F, 0xF0, 0x33, 0xCC, 0x3C, 0xC3, 0x5A, 0xA5};
// Cycles that repeat but are not silence: too many ones, or too few.
constexpr uint8_t kUnbalanced[] = {0xFF, 0x00, 0x6B, 0x94, 0x7F};

// Programme between stretches that repeat: balanced runs of every period
// from one byte to eight (some too short to count, some thousands of bytes
// long), unbalanced ones, and runs that break after a period and a half.
std::vector<uint8_t> makeStream(std::mt19937 &rng, bool startsSilent) {
    std::vector<uint8_t> s;
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto cycle = [&](bool balanced) {
        const int P = 1 + pick(kDsdSilencePeriodMax);
        std::vector<uint8_t> c(static_cast<size_t>(P));
        for (uint8_t &b : c)
            b = balanced ? kBalanced[pick(sizeof kBalanced)] : kUnbalanced[pick(sizeof kUnbalanced)];
        const int len = pick(4) == 0 ? P + pick(P + 1) : pick(3000) + 1;
        for (int k = 0; k < len; ++k) s.push_back(c[static_cast<size_t>(k % P)]);
    };
    if (startsSilent) cycle(true);
    while (s.size() < 60000) {
        const int programme = pick(3) == 0 ? pick(20) : pick(2000);
        for (int k = 0; k < programme; ++k) s.push_back(static_cast<uint8_t>(rng()));
        cycle(pick(4) != 0);
    }
    return s;
}

struct Seen {
    int period;
    int64_t runFrom;
    bool whole;
};

TEST(DsdSilence, TheTestFindsTheSameRunsWhateverPiecesItIsFed) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int trial = 0; trial < 12; ++trial) {
        const std::vector<uint8_t> s = makeStream(rng, trial % 2 == 0);
        // Byte by byte: the state after each byte.
        std::vector<Seen> bytewise;
        bytewise.reserve(s.size());
        tDsdSilenceRun one;
        for (const uint8_t &b : s) {
            dsdSilenceFeed(one, &b, 1);
            bytewise.push_back({one.s.period, one.s.runFrom, dsdSilenceWhole(one)});
        }
        // In pieces from one byte to a job's block of bytes.
        tDsdSilenceRun pieces;
        size_t at = 0;
        while (at < s.size()) {
            const unsigned most[3] = {40, 600, 24000};
            const size_t n = std::min(s.size() - at, size_t(1) + rng() % most[rng() % 3]);
            dsdSilenceFeed(pieces, &s[at], static_cast<int64_t>(n));
            at += n;
            const Seen &want = bytewise[at - 1];
            ASSERT_EQ(pieces.s.period, want.period) << "trial " << trial << ", after byte " << at;
            ASSERT_EQ(pieces.s.runFrom, want.runFrom) << "trial " << trial << ", after byte " << at;
            ASSERT_EQ(dsdSilenceWhole(pieces), want.whole) << "trial " << trial << ", after byte " << at;
        }
    }
}

}  // namespace
