// Pairs converted in two stages, where their frames land: blocks of any size
// give the same frames, a range starts where the whole file has it, a fade
// lands on the frames it names, and a pair no filter can take is refused
// before any file is opened. The sources and the feed are those of the rate
// response table (rateresponse.h).
#include "rateresponse.h"

namespace {

// Pairs whose one filter would be too short, each way round: PCM of either
// family up and down across them, and DSD of the 48 kHz family to 44.1 kHz
// PCM and to a DSD rate.
struct StagedPair {
    uint32_t in, out, outType;
};
const StagedPair kStagedPairs[] = {
    {44100, 768000, kAudioFileWAV},
    {768000, 44100, kAudioFileWAV},
    {3072000, 44100, kAudioFileWAV},
    {12288000, 2822400, kAudioFileDSDIFF},
};

std::string stagedName(const StagedPair &p) { return std::to_string(p.in) + " -> " + std::to_string(p.out); }

// Every frame a feed hands over, both channels.
std::vector<double> feedFrames(const std::string &src, const Feed &f, int64_t *produced) {
    std::vector<double> v;
    (void)feedJob(
        src, f,
        [&](int64_t i, double l, double r) {
            if (v.size() < size_t(2 * i + 2)) v.resize(size_t(2 * i + 2));
            v[size_t(2 * i)] = l;
            v[size_t(2 * i + 1)] = r;
        },
        produced);
    return v;
}

// Blocks of any size give the same frames: a job that feeds 1/80 s blocks
// hands over, frame for frame, what one with full blocks does, so no block
// join loses, repeats or shifts a frame; and the frames are the range's.
TEST(RateStages, BlocksOfAnySizeGiveTheSameFrames) {
    sxtest::TempDir dir;
    Sources sources(dir);
    for (const StagedPair &p : kStagedPairs) {
        SCOPED_TRACE(stagedName(p));
        const Tones t = tonesFor(p.in, p.out);
        const Range range = rangeFor(p.in, p.out);
        const std::string &src = sources.get(p.in, t, range.fileFrames);
        int64_t fullCount = 0, shortCount = 0;
        Feed f{p.out, p.outType, 0, range.start, range.end};
        const std::vector<double> full = feedFrames(src, f, &fullCount);
        f.shortBlocks = true;
        const std::vector<double> shortBlocks = feedFrames(src, f, &shortCount);
        EXPECT_EQ(fullCount, range.outFrames);
        ASSERT_EQ(shortCount, fullCount);
        ASSERT_EQ(full.size(), shortBlocks.size());
        size_t differ = 0, first = full.size();
        for (size_t k = 0; k < full.size(); ++k)
            if (full[k] != shortBlocks[k]) {
                ++differ;
                first = std::min(first, k / 2);
            }
        EXPECT_EQ(differ, 0u) << "first at frame " << first;
    }
}

// A range's output is the whole file's output from the range's start on:
// its first frame is the one the whole conversion makes at that time, and
// every frame after it matches.
TEST(RateStages, ARangeStartsWhereTheWholeFileHasIt) {
    sxtest::TempDir dir;
    Sources sources(dir);
    for (const StagedPair &p : kStagedPairs) {
        SCOPED_TRACE(stagedName(p));
        const Tones t = tonesFor(p.in, p.out);
        const Range range = rangeFor(p.in, p.out);
        // 40 ms: whole frames, and the same filter phases, at every rate
        // of both families (all multiples of 25 Hz).
        const int64_t at = std::llround(0.04 * p.in), atOut = std::llround(0.04 * p.out);
        const int64_t length = range.end - range.start, frames = range.outFrames;
        const std::string &src = sources.get(p.in, t, at + (range.fileFrames - range.start));
        int64_t wholeCount = 0, partCount = 0;
        const std::vector<double> whole = feedFrames(src, {p.out, p.outType, 0, 0, INT64_MAX / 4}, &wholeCount);
        const std::vector<double> part = feedFrames(src, {p.out, p.outType, 0, at, at + length}, &partCount);
        ASSERT_EQ(partCount, frames);
        ASSERT_GE(int64_t(whole.size()), 2 * (atOut + frames));
        size_t differ = 0, first = 0;
        for (int64_t k = 2 * frames - 1; k >= 0; --k)
            if (part[size_t(k)] != whole[size_t(2 * atOut + k)]) ++differ, first = size_t(k / 2);
        EXPECT_EQ(differ, 0u) << "first at frame " << first;
    }
}

// A fade lands on the output frames its envelope names: with a linear rise
// over the first F frames of the file, each frame is the unfaded frame times
// the rise's level there, (i + 1) / F up to F and 1.0 after it.
TEST(RateStages, AFadeLandsOnTheFramesItNames) {
    sxtest::TempDir dir;
    Sources sources(dir);
    for (const StagedPair &p : kStagedPairs) {
        SCOPED_TRACE(stagedName(p));
        const Tones t = tonesFor(p.in, p.out);
        const Range range = rangeFor(p.in, p.out);
        const std::string &src = sources.get(p.in, t, range.fileFrames);
        const int64_t rise = range.outFrames / 3;
        std::vector<tDspVolItem> env(3);
        env[0].start = 0;
        env[0].level = 0.0;
        env[0].slope = 1.0 / double(rise);
        env[0].direction = 1;
        env[1].start = rise;
        env[1].level = 1.0;
        env[2].start = kDspVolEnd;
        env[2].level = 1.0;
        int64_t flatCount = 0, fadedCount = 0;
        Feed f{p.out, p.outType, 0, 0, INT64_MAX / 4};
        const std::vector<double> flat = feedFrames(src, f, &flatCount);
        f.envelope = env.data();
        const std::vector<double> faded = feedFrames(src, f, &fadedCount);
        ASSERT_EQ(fadedCount, flatCount);
        ASSERT_GT(flatCount, 2 * rise);
        double worst = 0;
        int64_t worstAt = -1;
        for (int64_t i = 0; i < flatCount; ++i) {
            const double level = i < rise ? double(i + 1) / double(rise) : 1.0;
            for (int c = 0; c < 2; ++c) {
                const double e = std::fabs(faded[size_t(2 * i + c)] - level * flat[size_t(2 * i + c)]);
                if (e > worst) worst = e, worstAt = i;
            }
        }
        // The feed's scale: 1.0 for PCM, 2^54 at a DSD rate.
        const double scale = p.outType == kAudioFileWAV ? 1.0 : kDsdGain;
        EXPECT_LT(worst / scale, 1e-9) << "at frame " << worstAt;
    }
}

// A pair that no filter can take, not even in two stages (a rate of no
// family, 44,101 Hz, to 48 kHz), is refused before the output is opened.
TEST(RateStages, APairNoFilterTakesIsRefusedBeforeAnyFileIsOpened) {
    sxtest::TempDir dir;
    Options o;
    o.src = dir.file("odd.wav");
    sxtest::writeAll(o.src, makeWav(44101, 24, 2, 1, 4410, sine(1000.0, 44101, 0.5)));
    o.dst = dir.file("out.wav");
    o.rate = 48000;
    for (uint32_t mode : {0u, 2u, 3u}) {
        o.mode = mode;
        Seen seen;
        int r = 0;
        (void)capture([&] { r = runJob(o, &seen); });
        EXPECT_EQ(r, -754) << "mode " << mode;
        EXPECT_NE(access(o.dst.c_str(), F_OK), 0) << "mode " << mode << ": the refused job left a file";
        EXPECT_TRUE(seen.frames.empty()) << "mode " << mode;
    }
}

}  // namespace
