// Rate plans: common rate, factors, cut-off, filter length, delay and block
// sizes for the rate pairs a job meets, the reading window, and the plans
// that must be refused before anything is allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>

#include "morphex/rateplan.h"

namespace {

constexpr tAudioFileType kWav = kAudioFileWAV, kDsf = kAudioFileDSF, kDff = kAudioFileDSDIFF;

tRatePlanJob job(uint32_t in, uint32_t out, uint32_t srcType, uint32_t outType, bool writing, bool multiTrack = false) {
    tRatePlanJob j;
    j.inRate = in;
    j.outRate = out;
    j.srcType = static_cast<tAudioFileType>(srcType);
    j.outType = static_cast<tAudioFileType>(outType);
    j.writing = writing;
    j.multiTrack = multiTrack;
    j.srcBits = srcType == kWav ? 24 : 1;
    j.srcChannels = 2;
    j.outBits = outType == kWav ? 24 : 1;
    j.outChannels = 2;
    j.start = 0;
    j.end = 10000000;
    j.totalFrames = 20000000;
    return j;
}

struct PlanCase {
    const char *name;
    uint32_t in, out, srcType, outType;
    bool writing, multiTrack;
    uint32_t L, up, down;
    double fc;
    int taps;
    int64_t delay;
    uint32_t outBlock, inBlock;
};

// The first ten rows are the worked plans; the rest follow from the rules.
const PlanCase kPlans[] = {
    {"44k1_48k", 44100, 48000, kWav, kWav, true, false, 7056000, 160, 147, 19845, 4095, 25, 1280, 1176},
    {"44k1_48k_feed", 44100, 48000, kWav, kWav, false, false, 7056000, 160, 147, 19845, 4095, 25, 1280, 1176},
    {"dsd64_44k1", 2822400, 44100, kDsf, kWav, true, false, 2822400, 1, 64, 19845, 2047, 2047, 2940, 188160},
    {"44k1_dsd64", 44100, 2822400, kWav, kDsf, true, false, 2822400, 64, 1, 19845, 2047, 31, 188160, 2940},
    {"dsd64_176k4", 2822400, 176400, kDff, kWav, false, false, 2822400, 1, 16, 79380, 511, 511, 11760, 188160},
    {"dsd64_192k_write", 2822400, 192000, kDsf, kWav, true, false, 28224000, 10, 147, 44100, 8191, 819, 1280, 18816},
    {"dsd64_192k_feed", 2822400, 192000, kDsf, kWav, false, false, 28224000, 10, 147, 86400, 4095, 409, 1280, 18816},
    {"dsd512_44k1", 22579200, 44100, kDff, kWav, true, false, 22579200, 1, 512, 19845, 16383, 16383, 367, 187904},
    // One filter at 112.896 MHz would need 45,511 taps: two stages, 768 ->
    // 96 kHz (255 taps) and 96 -> 44.1 kHz (8191 taps, the cut-off's).
    {"768k_44k1", 768000, 44100, kWav, kWav, true, false, 112896000, 147, 2560, 19845, 8191, 353, 588, 10240},
    {"dsd64_dsd64_mixed", 2822400, 2822400, kDsf, kDsf, true, true, 2822400, 1, 1, 88200, 127, 0, 188160, 188160},
    {"96k_96k", 96000, 96000, kWav, kWav, false, false, 96000, 1, 1, 43200, 0, 0, 188160, 188160},
    // Derived from the rules.
    {"48k_44k1", 48000, 44100, kWav, kWav, true, false, 7056000, 147, 160, 19845, 4095, 27, 1176, 1280},
    {"dsd64_88k2_write", 2822400, 88200, kDsf, kWav, true, false, 2822400, 1, 32, 39690, 1023, 1023, 5880, 188160},
    {"dsd64_dsd128_write", 2822400, 5644800, kDsf, kDff, true, false, 5644800, 2, 1, 88200, 255, 144, 188160, 94080},
    {"dsd64_dsd128_feed", 2822400, 5644800, kDsf, kDff, false, false, 5644800, 2, 1, 352800, 63, 48, 188160, 94080},
    {"dsd64_dsd64_mixed_feed", 2822400, 2822400, kDsf, kDsf, false, true, 2822400, 1, 1, 352800, 31, 0, 188160, 188160},
    {"44k1_44k1_mixed", 44100, 44100, kWav, kWav, false, true, 44100, 1, 1, 19845, 31, 31, 188160, 188160},
    {"dsd64_352k8_feed", 2822400, 352800, kDsf, kWav, false, false, 2822400, 1, 8, 158760, 255, 255, 23520, 188160},
};

class RatePlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(RatePlanTable, MatchesThePlan) {
    const PlanCase &c = GetParam();
    tRatePlan p;
    ASSERT_EQ(ratePlanMake(job(c.in, c.out, c.srcType, c.outType, c.writing, c.multiTrack), &p), kRatePlanOk);
    EXPECT_EQ(p.commonRate, c.L);
    EXPECT_EQ(p.up, c.up);
    EXPECT_EQ(p.down, c.down);
    EXPECT_DOUBLE_EQ(p.cutoff, c.fc);
    EXPECT_EQ(p.taps, c.taps);
    EXPECT_EQ(p.delay, c.delay);
    EXPECT_EQ(p.outBlockFrames, c.outBlock);
    EXPECT_EQ(p.inBlockFrames, c.inBlock);
    EXPECT_EQ(p.equalRates, c.up == 1 && c.down == 1);
    EXPECT_EQ(p.gain, isDsdFileType(c.outType) ? 18014398509481984.0 : 1.0);
    EXPECT_EQ(p.fftSize, 0u);
}

INSTANTIATE_TEST_SUITE_P(Pairs, RatePlanTable, ::testing::ValuesIn(kPlans),
                         [](const ::testing::TestParamInfo<PlanCase> &i) { return std::string(i.param.name); });

// Every pair of rates of the rate table gets a plan with non-empty blocks,
// whatever the job.
TEST(RatePlan, EveryPairOfTheRateTableIsPlanned) {
    const uint32_t rates[] = {44100,  48000,  88200,  96000,   176400,  192000,   352800,
                              384000, 705600, 768000, 2822400, 5644800, 11289600, 22579200};
    for (uint32_t in : rates)
        for (uint32_t out : rates)
            for (int variant = 0; variant < 4; ++variant) {
                const uint32_t srcType = in >= 2822400 ? kDsf : kWav;
                const uint32_t outType = out >= 2822400 ? kDff : kWav;
                tRatePlan p;
                ASSERT_EQ(ratePlanMake(job(in, out, srcType, outType, variant & 1, variant & 2), &p), kRatePlanOk)
                    << in << " -> " << out;
                EXPECT_GT(p.outBlockFrames, 0u);
                EXPECT_EQ(p.inBlockFrames, static_cast<uint64_t>(p.outBlockFrames) * p.down / p.up);
                EXPECT_LE(p.taps, 32767);
            }
}

// Every method plans every pair of the families' rates, with blocks that
// join without drift (a block's input and output frames span the same time
// exactly) and, for a DSD output, hold whole bytes of each channel; a mode-3
// block's read holds its input and the filter's reach.
TEST(RatePlan, EveryMethodPlansEveryPairInWholeBlocks) {
    const uint32_t outs[] = {44100,  48000,  88200,  96000,   176400,  192000,   352800,
                             384000, 705600, 768000, 2822400, 5644800, 11289600, 22579200};
    const uint32_t ins[] = {22050,  44100,   48000,   88200,    96000,    176400,  192000,  352800,   384000,  705600,
                            768000, 2822400, 5644800, 11289600, 22579200, 3072000, 6144000, 12288000, 24576000};
    for (uint32_t in : ins)
        for (uint32_t out : outs)
            for (const uint32_t outType : {uint32_t(kWav), uint32_t(kDsf), uint32_t(kDff), uint32_t(kAudioFileWSD)})
                for (const bool writing : {false, true}) {
                    if (isDsdFileType(outType) != (out >= 2822400)) continue;
                    const uint32_t srcType = in >= 2822400 ? kDff : kWav;
                    SCOPED_TRACE(std::to_string(in) + " -> " + std::to_string(out) + " type " +
                                 std::to_string(outType) + (writing ? " write" : " feed"));
                    for (const uint32_t mode : {0u, uint32_t(kRatePlanModeLongFir), uint32_t(kRatePlanModeFft)})
                        for (const bool hold : {false, true}) {
                            tRatePlanJob j = job(in, out, srcType, outType, writing);
                            j.mode = mode;
                            j.hold = hold;
                            tRatePlan p;
                            ASSERT_EQ(ratePlanMake(j, &p), kRatePlanOk) << "mode " << mode << (hold ? " hold" : "");
                            EXPECT_GT(p.outBlockFrames, 0u);
                            EXPECT_EQ(uint64_t(p.inBlockFrames) * p.up, uint64_t(p.outBlockFrames) * p.down)
                                << "mode " << mode;
                            if (isDsdFileType(outType)) {
                                EXPECT_EQ(p.outBlockFrames % 8, 0u) << "mode " << mode;
                            }
                            if (p.fftSize > 0) {
                                EXPECT_GE(uint64_t(p.readBytes), (uint64_t(p.inBlockFrames) + uint64_t(p.taps)) *
                                                                     j.srcBits * j.srcChannels / 8);
                            }
                        }
                }
}

// What a plan costs per second of output, per lane, in units of one tap of
// the direct form over PCM, with the weights measured on this library's
// kernels (bench/ratepairs): a direct filter costs taps / up per output
// frame, a look-up of eight taps over a DSD source's bits 24 units, two
// stages add up; the frequency domain costs each block's transforms,
// forward and back, of (N / 2) log2 N butterflies of five multiply-adds,
// and the N bins' products, 30 units a multiply-add. Equal rates apply gains
// only.
double direct(double outRate, double taps, double up, bool bits) {
    return outRate * taps / up * (bits ? 24.0 / 8.0 : 1.0);
}

double transforms(double outRate, double taps, double down, double outBlock) {
    const double n = kRatePlanFftSize;
    const double outputsPerTransform = std::floor((n - 1 - taps) / down) + 1;
    const double transformsPerBlock = std::ceil(outBlock / outputsPerTransform);
    return outRate / outBlock * transformsPerBlock * (2 * (n / 2) * std::log2(n) * 5 + 4 * n) * 30;
}

double costPerSecond(const tRatePlan &p, bool dsdSource) {
    const double outRate = double(p.commonRate) / p.down;
    if (p.equalRates) return 0.0;
    if (p.staged) {
        const tRateStage &a = p.stage[0], &b = p.stage[1];
        return direct(a.outRate, a.taps, a.up, dsdSource) + direct(b.outRate, b.taps, b.up, false);
    }
    if (p.fftSize == 0) return direct(outRate, p.taps, p.up, dsdSource);
    return transforms(outRate, p.taps, p.down, p.outBlockFrames);
}

// The FFT method always runs its own filter, and runs it the cheaper way.
// On every pair of every rate the library converts from to every rate of
// the table, for a file and for a feed: its plan holds the method's filter
// (18496 taps as a transform, every one of the design's 18497 directly, or
// at the stage of two that holds the cut-off); one filter costs no more
// than the same filter run the other way (directly, or as the transform in
// blocks of whole up x down steps), nor than the 32767-tap method's plan
// for the job. A pair its filter cannot keep flat in one step goes in two
// stages in the time domain, as the other methods' do.
TEST(RatePlan, TheFftMethodRunsItsFilterTheCheaperWay) {
    const uint32_t ins[] = {8000,    11025,    16000,    22050,   32000,   44100,    48000,   88200,
                            96000,   176400,   192000,   352800,  384000,  705600,   768000,  2822400,
                            5644800, 11289600, 22579200, 3072000, 6144000, 12288000, 24576000};
    const uint32_t outs[] = {44100,  48000,  88200,  96000,   176400,  192000,   352800,
                             384000, 705600, 768000, 2822400, 5644800, 11289600, 22579200};
    int compared = 0, transformed = 0, staged = 0;
    for (uint32_t in : ins)
        for (uint32_t out : outs)
            for (const bool writing : {false, true}) {
                if (in == out) continue;
                const bool dsdSource = in >= 2822400, dsdOut = out >= 2822400;
                SCOPED_TRACE(std::to_string(in) + " -> " + std::to_string(out) + (writing ? " write" : " feed"));
                tRatePlanJob j = job(in, out, dsdSource ? kDff : kWav, dsdOut ? kDff : kWav, writing);
                j.mode = kRatePlanModeLongFir;
                tRatePlan longFir, fft;
                ASSERT_EQ(ratePlanMake(j, &longFir), kRatePlanOk);
                j.mode = kRatePlanModeFft;
                ASSERT_EQ(ratePlanMake(j, &fft), kRatePlanOk);
                const double f = costPerSecond(fft, dsdSource);
                if (fft.staged) {
                    ++staged;
                    const tRateStage &cut = fft.stage[fft.stage[1].cutoff == fft.cutoff ? 1 : 0];
                    EXPECT_EQ(cut.cutoff, fft.cutoff);
                    EXPECT_EQ(cut.taps, 18497);
                    continue;
                }
                ++compared;
                const double outRate = double(fft.commonRate) / fft.down;
                const double inTime = direct(outRate, 18497, fft.up, dsdSource);
                if (fft.fftSize > 0) {
                    ++transformed;
                    EXPECT_EQ(fft.taps, 18496);
                    EXPECT_LE(f, inTime * (1 + 1e-12)) << "the transform costs " << f / inTime << " x the direct form";
                } else {
                    EXPECT_EQ(fft.taps, 18497);
                    // The blocks a transform would take: the longest whole
                    // number of up x down steps (whole bytes of a DSD
                    // output) within its last N - taps frames.
                    const uint64_t unit = uint64_t(fft.up) * fft.down * (dsdOut ? 8 / std::gcd(fft.up, 8u) : 1);
                    const uint64_t span = kRatePlanFftSize - 18496;
                    const uint64_t x = std::max(span - span % unit, unit);
                    const double t = transforms(outRate, 18496, fft.down, double(x / fft.down));
                    EXPECT_LE(f, t * (1 + 1e-12)) << "the direct form costs " << f / t << " x the transform";
                }
                const double l = costPerSecond(longFir, dsdSource);
                EXPECT_LE(f, l * (1 + 1e-12)) << "the FFT method costs " << f / l << " x the 32767-tap method";
            }
    // Both ways and two stages all occur.
    EXPECT_GT(compared, 400);
    EXPECT_GT(transformed, 100);
    EXPECT_GT(staged, 10);
}

TEST(RatePlan, RefusedPlans) {
    struct Refusal {
        const char *what;
        tRatePlanJob job;
        int code;
    };
    tRatePlanJob offTable = job(44101, 48000, kWav, kWav, true);
    tRatePlanJob wraps = job(4000037, 48000, kWav, kWav, true);  // L = 12,000,111,000 > 2^32
    tRatePlanJob zeroIn = job(0, 48000, kWav, kWav, true);
    tRatePlanJob zeroOut = job(44100, 0, kWav, kWav, true);
    tRatePlanJob zeroChannels = job(44100, 48000, kWav, kWav, true);
    zeroChannels.srcChannels = 0;
    tRatePlanJob zeroBits = job(44100, 48000, kWav, kWav, true);
    zeroBits.srcBits = 0;
    tRatePlanJob zeroOutChannels = job(44100, 48000, kWav, kWav, true);
    zeroOutChannels.outChannels = 0;
    tRatePlanJob zeroOutBits = job(44100, 48000, kWav, kWav, true);
    zeroOutBits.outBits = 0;
    // 188161 decimation steps do not fit one block; before that, a filter
    // for a cut-off under 1 Hz at that common rate would need 1,505,288
    // taps, and no rate of either one's family is nearer.
    tRatePlanJob emptyBlock = job(188161, 1, kWav, kWav, true);
    tRatePlanJob hugeRead = job(44100, 44100, kWav, kWav, true);
    hugeRead.srcChannels = 65535;
    hugeRead.srcBits = 64;

    const Refusal cases[] = {
        {"44101 -> 48000", offTable, kRatePlanRateOutOfRange},
        {"common rate beyond 32 bits", wraps, kRatePlanRateOutOfRange},
        {"source rate 0", zeroIn, kRatePlanZeroRate},
        {"output rate 0", zeroOut, kRatePlanZeroRate},
        {"0 source channels", zeroChannels, kRatePlanBadFormat},
        {"0 source bits", zeroBits, kRatePlanBadFormat},
        {"0 output channels", zeroOutChannels, kRatePlanBadFormat},
        {"0 output bits", zeroOutBits, kRatePlanBadFormat},
        {"block of 0 frames", emptyBlock, kRatePlanRateOutOfRange},
        {"read beyond 2 GiB", hugeRead, kRatePlanBadFormat},
    };
    for (const Refusal &r : cases) {
        tRatePlan p;
        p.commonRate = 12345;
        EXPECT_EQ(ratePlanMake(r.job, &p), r.code) << r.what;
        EXPECT_EQ(p.commonRate, 12345u) << r.what << ": the plan was touched";
    }
}

TEST(RatePlan, FilterMethodsFixTheLength) {
    tRatePlanJob j = job(44100, 48000, kWav, kWav, true);
    j.mode = kRatePlanModeLongFir;
    tRatePlan p;
    ASSERT_EQ(ratePlanMake(j, &p), kRatePlanOk);
    EXPECT_EQ(p.taps, 32767);
    EXPECT_EQ(p.outBlockFrames, 1280u);
    EXPECT_EQ(p.readBytes, (1176u + 32767u) * 24 * 2 / 8);

    // The FFT method's transforms at 7.056 MHz would cost far more than its
    // filter run directly: every one of its taps (the design's 18497), in
    // the time domain's blocks.
    j.mode = kRatePlanModeFft;
    ASSERT_EQ(ratePlanMake(j, &p), kRatePlanOk);
    EXPECT_EQ(p.taps, 18497);
    EXPECT_EQ(p.fftSize, 0u);
    EXPECT_EQ(p.outBlockFrames, 1280u);
    EXPECT_EQ(p.readBytes, (1176u + 18497u) * 24 * 2 / 8);
    EXPECT_EQ(p.preRoll * p.up - p.phase, 18496 / 2);  // its centre, as in the transform

    // At 88.2 kHz the transform is the cheaper way: 47040 outputs each.
    tRatePlanJob twice = job(44100, 88200, kWav, kWav, true);
    twice.mode = kRatePlanModeFft;
    ASSERT_EQ(ratePlanMake(twice, &p), kRatePlanOk);
    EXPECT_EQ(p.taps, 18496);
    EXPECT_EQ(p.fftSize, 65536u);
    EXPECT_EQ(p.outBlockFrames, 47040u);

    // 8075 Hz to 48 kHz: the time-domain methods go through 24 kHz with a
    // 32767-tap filter at 7.752 MHz for the cut-off of 3.6 kHz, which the
    // FFT method's 18496 taps could not hold even in two stages; it takes
    // the computed length's.
    tRatePlanJob odd = job(8075, 48000, kWav, kWav, true);
    odd.mode = kRatePlanModeFft;
    ASSERT_EQ(ratePlanMake(odd, &p), kRatePlanOk);
    EXPECT_TRUE(p.staged);
    EXPECT_EQ(p.stage[0].outRate, 24000u);
    EXPECT_EQ(p.stage[0].taps, 32767);

    // Equal rates need no filter in either method.
    tRatePlanJob same = job(96000, 96000, kWav, kWav, true);
    same.mode = kRatePlanModeLongFir;
    ASSERT_EQ(ratePlanMake(same, &p), kRatePlanOk);
    EXPECT_EQ(p.taps, 0);
}

TEST(RatePlan, FeedLimitShortensTheBlocks) {
    tRatePlanJob j = job(2822400, 44100, kDsf, kWav, false);
    j.feedLimit = true;
    tRatePlan p;
    ASSERT_EQ(ratePlanMake(j, &p), kRatePlanOk);
    EXPECT_EQ(p.outBlockFrames, 551u);  // 44100 / 80
    EXPECT_EQ(p.inBlockFrames, 551u * 64);
}

TEST(RatePlan, ReadingWindowOfAPcmSource) {
    // 44.1 -> 48 kHz, 24-bit stereo, frames 1000 to 50000 of 100000.
    tRatePlanJob j = job(44100, 48000, kWav, kWav, true);
    j.start = 1000;
    j.end = 50000;
    j.totalFrames = 100000;
    tRatePlan p;
    ASSERT_EQ(ratePlanMake(j, &p), kRatePlanOk);
    EXPECT_EQ(p.countBase, 1000);
    EXPECT_EQ(p.sourceFrames, 49000);
    EXPECT_EQ(p.plannedOutFrames, 49000 * 160 / 147);
    // The filter's delay of 4095 / 2 frames at the common rate, in whole
    // source frames rounded up; the first output starts what that adds
    // into the read: 13 x 160 - 2047.
    EXPECT_EQ(p.preRoll, 13);
    EXPECT_EQ(p.phase, 33u);
    EXPECT_EQ(p.readEnd, 50000 + 25 + 13);  // end + delay + pre-roll
    EXPECT_EQ(p.inputFrames, 50038 - 1000);
    EXPECT_EQ(p.filterDelay, 0);
    EXPECT_EQ(p.readBytes, (1176u + 4095u) * 6);
    EXPECT_FALSE(p.largeFile);

    // The end lies within the delay of the file's end: reading stops at the
    // file's end, the range stays the range.
    j.end = 99990;
    ASSERT_EQ(ratePlanMake(j, &p), kRatePlanOk);
    EXPECT_EQ(p.sourceFrames, 98990);
    EXPECT_EQ(p.readEnd, 100000 + 13);
}

TEST(RatePlan, ReadingWindowOfADsdSource) {
    // A DSF source counts from the start of its 32768-frame block.
    tRatePlanJob dsf = job(2822400, 44100, kDsf, kWav, true);
    dsf.start = 40000;
    dsf.end = 100000;
    dsf.totalFrames = 1000000;
    tRatePlanJob dff = dsf;
    dff.srcType = kDff;
    tRatePlan a, b;
    ASSERT_EQ(ratePlanMake(dsf, &a), kRatePlanOk);
    ASSERT_EQ(ratePlanMake(dff, &b), kRatePlanOk);
    EXPECT_EQ(a.countBase, 32768);
    EXPECT_EQ(a.totalFrames, 1000000 - 7232);
    EXPECT_EQ(b.countBase, 40000);
    // A DSD source changing rate reads exactly the range's frames; its
    // filter starts half its length before them and runs on past the
    // range's end, so nothing is left for the caller to make up for.
    EXPECT_EQ(a.filterDelay, 0);
    EXPECT_EQ(a.preRoll, 1023);  // (2047 / 2) / 1
    for (const tRatePlan *q : {&a, &b}) {
        EXPECT_EQ(q->sourceFrames, 60000);
        EXPECT_EQ(q->inputFrames, 60000);
        EXPECT_EQ(q->plannedOutFrames, 60000 / 64);
    }

    // Near and past the file's end the file's last frame is the limit, for
    // every output type: the whole duration is kept.
    for (tAudioFileType out : {kWav, kDsf, kDff}) {
        for (int64_t end : {999000, 2000000}) {
            tRatePlanJob up = job(3072000, out == kWav ? 44100 : 5644800, kDsf, out, true);
            up.start = 40000;
            up.end = end;
            up.totalFrames = 1000000;
            ASSERT_EQ(ratePlanMake(up, &a), kRatePlanOk);
            const int64_t frames = std::min<int64_t>(end, 1000000) - 40000;
            EXPECT_EQ(a.sourceFrames, frames) << out << " " << end;
            EXPECT_EQ(a.inputFrames, frames) << out << " " << end;
            EXPECT_EQ(a.plannedOutFrames, frames * a.up / a.down) << out << " " << end;
        }
    }

    // Equal DSD rates without mixing read exactly the job's frames.
    tRatePlanJob copy = job(2822400, 2822400, kDsf, kDsf, true);
    copy.start = 0;
    copy.end = 800000;
    copy.totalFrames = 1000000;
    ASSERT_EQ(ratePlanMake(copy, &a), kRatePlanOk);
    EXPECT_EQ(a.taps, 0);
    EXPECT_EQ(a.readEnd, 800000);
    EXPECT_EQ(a.filterDelay, 0);

    // Nothing to read is left to the job to report.
    tRatePlanJob late = job(2822400, 44100, kDff, kWav, true);
    late.start = 2000000;
    late.end = 3000000;
    late.totalFrames = 1000000;
    ASSERT_EQ(ratePlanMake(late, &a), kRatePlanOk);
    EXPECT_LE(a.inputFrames, 0);
}

TEST(RatePlan, LargeFileFlagAtFourGiBLessSixtyFourKiB) {
    // Stereo 32-bit at equal rates: 8 bytes per frame.
    tRatePlanJob j = job(96000, 96000, kWav, kWav, true);
    j.outBits = 32;
    j.start = 0;
    j.totalFrames = int64_t(1) << 40;
    j.end = 4294901760 / 8;
    tRatePlan p;
    ASSERT_EQ(ratePlanMake(j, &p), kRatePlanOk);
    EXPECT_TRUE(p.largeFile);
    j.end -= 1;
    ASSERT_EQ(ratePlanMake(j, &p), kRatePlanOk);
    EXPECT_FALSE(p.largeFile);
}

TEST(RatePlan, CommonRateHelpers) {
    EXPECT_EQ(getLcm(0, 48000), 0);
    EXPECT_EQ(getLcm(44100, 44100), 44100);
    EXPECT_EQ(getLcm(44100, 48000), 7056000);
    EXPECT_EQ(getLcm(768000, 44100), 112896000);
    EXPECT_EQ(getLcm(1, 22579200), 22579200);
    EXPECT_EQ(getLcm(-44100, 48000), 0);   // would never end by subtraction
    EXPECT_EQ(getLcm(4000037, 48000), 0);  // does not fit an int
    EXPECT_EQ(getGcd(44100, 48000), 300);
    EXPECT_EQ(getGcd(48000, 48000), 48000);
    EXPECT_EQ(getGcd(0, 5), 0);
    EXPECT_EQ(getGcd(-4, 6), 0);

    EXPECT_EQ(selectSampleUnit(100, 1000, 7, 3), 882u);
    EXPECT_EQ(selectSampleUnit(0, 188160, 160, 147), 188160u);

    // The thresholds of the computed length (PCM: k = 20, s = 3).
    struct Order {
        uint32_t fc, L, up;
        int taps;
    };
    const Order orders[] = {
        {1000, 3999, 1, 31},     // e = 31
        {1000, 4000, 1, 63},     // e = 32
        {1000, 7999, 1, 63},     // e = 63
        {1000, 8000, 1, 127},    // e = 64
        {1, 1023, 1, 8191},      // e = 8184
        {1, 1024, 1, 16383},     // e = 8192
        {1, 2047, 1, 16383},     // e = 16376
        {1, 2048, 1, 32767},     // e = 16384
        {1000000, 1000, 3, 63},  // e = 20 x 3 = 60 < 64
        {0, 10, 1, 127},         // a cut-off of 0 is taken as 1: e = 80
    };
    for (const Order &o : orders)
        EXPECT_EQ(selectFirOrder(0, o.fc, o.L, 0, o.up, kWav, kWav, 0), o.taps) << o.fc << " " << o.L;
    EXPECT_EQ(selectFirOrder(0, 88200, 2822400, 0, 1, kDsf, kDff, 0),
              127);  // k = 5, s = 1
    EXPECT_EQ(selectFirOrder(3, 0, 0, 0, 0, 0, 0, 0), 18496);
    EXPECT_EQ(selectFirOrder(2, 0, 0, 0, 0, 0, 0, 0), 32767);
}

}  // namespace

// An export's block advances by exactly the source frames its outputs span
// (in x up = out x down), so blocks join without a phase step and the
// output keeps the source's time base, also between the rate families.
TEST(RatePlan, ExportBlocksSpanWholeSourceFrames) {
    struct Pair {
        uint32_t in, out;
        tAudioFileType src, dst;
    } pairs[] = {
        {3072000, 44100, kDsf, kWav},   {3072000, 88200, kDff, kWav}, {3072000, 176400, kDsf, kWav},
        {3072000, 2822400, kDsf, kDsf}, {2822400, 48000, kDsf, kWav}, {44100, 48000, kWav, kWav},
        {48000, 44100, kWav, kWav},     {96000, 352800, kWav, kWav},  {44100, 2822400, kWav, kDsf},
    };
    for (const Pair &q : pairs) {
        tRatePlanJob j = job(q.in, q.out, q.src, q.dst, true);
        j.start = 0;
        j.end = 10000000;
        j.totalFrames = 10000000;
        tRatePlan p;
        ASSERT_EQ(ratePlanMake(j, &p), kRatePlanOk) << q.in << " -> " << q.out;
        EXPECT_EQ(uint64_t(p.inBlockFrames) * p.up, uint64_t(p.outBlockFrames) * p.down) << q.in << " -> " << q.out;
    }
}
