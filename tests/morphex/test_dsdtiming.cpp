// Conversions keep the source's time. A 1 kHz tone gated on at 20 ms and
// off at 50 ms, made here (a DSD file through the test's own delta-sigma
// loop, a WAV file sample by sample), is converted through the library to
// every kind of output it offers: PCM and DSD, each rate family, every
// method, single-stage and staged plans, whole files and a range that
// starts partway in, as a playback feed and as one of several tracks
// mixed. The output's envelope, computed here, must cross half its plateau
// within one output frame of where the tone's does, whichever way the rate
// goes; frame counts and levels must be those of the source, and what
// comes before the tone must stay silent.
//
// The envelope: the signal times e^(-j w t), smoothed by a window that is
// four 1 ms boxcars in a row (its spectrum has fourth-order zeros at every
// multiple of 1 kHz, so the tone's image at 2 kHz and the DSD noise are
// gone), evaluated at any instant from the samples. The gate's edges are
// raised-cosine ramps centred on 20 and 50 ms, so the half-plateau
// crossings of a faithful output lie exactly there by symmetry. ffmpeg, as
// a second DSD decoder, checks that the DSD sources have their edges
// there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audiogen.h"
#include "morphex/rateplan.h"
#include "morphextestutil.h"
#include "support/testutil.h"
#include "support/tools.h"

using namespace mxtest;

namespace {

constexpr double kTone = 1000.0;
constexpr double kAmp = 0.5;
constexpr double kOn = 0.020, kOff = 0.050;  // gate times, s
constexpr double kRamp = 0.004;              // width of each edge's ramp
constexpr double kLength = 0.07;             // s
// The range rows' in and out points; the in point lies in the second
// block of a DSF file at DSD64.
constexpr double kRangeStart = 0.0125, kRangeEnd = 0.065;
constexpr double kBox = 0.001;  // the envelope window: four boxcars of this width

double gate(double t) {
    auto edge = [](double u) {  // 0 before -kRamp/2, 1 after +kRamp/2
        if (u <= -kRamp / 2) return 0.0;
        if (u >= kRamp / 2) return 1.0;
        return 0.5 - 0.5 * std::cos(M_PI * (u / kRamp + 0.5));
    };
    return edge(t - kOn) * (1.0 - edge(t - kOff));
}

double tone(double t) { return kAmp * gate(t) * std::sin(2 * M_PI * kTone * t); }

// A mono DSD stream of the tone (work order: earliest sample in the most
// significant bit) through a second-order delta-sigma loop. The loop's
// output bit n follows its input n - 1, so bit n is given the tone at
// (n + 1) / rate: bit n stands for time n / rate.
std::vector<uint8_t> dsdTone(uint32_t rate) {
    const size_t n = size_t(std::lround(kLength * rate));
    std::vector<uint8_t> bytes(n / 8, 0);
    double i1 = 0, i2 = 0;
    for (size_t k = 0; k < bytes.size() * 8; ++k) {
        const double y = i2 >= 0 ? 1.0 : -1.0;
        const double x = tone(double(k + 1) / rate);
        i1 += x - y;
        i2 += i1 - y;
        if (y > 0) bytes[k / 8] |= uint8_t(0x80 >> (k % 8));
    }
    return bytes;
}

// Samples at `rate`, the first at source time t0: PCM values at full scale
// 1, or DSD bits as +-2 (the scale on which a stream modulated to half its
// range is full scale, as the library reads DSD).
struct Signal {
    std::vector<double> x;
    double rate = 0, t0 = 0;
};

Signal fromBits(const std::vector<uint8_t> &bytes, uint64_t frames, double rate, double t0) {
    Signal s{{}, rate, t0};
    s.x.resize(size_t(frames));
    for (size_t k = 0; k < s.x.size(); ++k) s.x[k] = (bytes[k / 8] >> (7 - k % 8)) & 1 ? 2.0 : -2.0;
    return s;
}

// The tone sampled at `rate` from source time t0: what a perfect
// conversion would give.
Signal ideal(double rate, double t0, size_t frames) {
    Signal s{std::vector<double>(frames), rate, t0};
    for (size_t k = 0; k < frames; ++k) s.x[k] = tone(t0 + double(k) / rate);
    return s;
}

// Cubic B-spline: four boxcars of width kBox convolved, centred on 0, unit area.
double window(double t) {
    const double u = t / kBox + 2.0;
    if (u <= 0 || u >= 4) return 0.0;
    if (u < 1) return u * u * u / 6 / kBox;
    if (u < 2) return (-3 * u * u * u + 12 * u * u - 12 * u + 4) / 6 / kBox;
    if (u < 3) return (3 * u * u * u - 24 * u * u + 60 * u - 44) / 6 / kBox;
    return (4 - u) * (4 - u) * (4 - u) / 6 / kBox;
}

class Envelope {
public:
    explicit Envelope(const Signal &s) : s_(s), re_(s.x.size()), im_(s.x.size()) {
        for (size_t k = 0; k < s.x.size(); ++k) {
            const double ph = 2 * M_PI * kTone * (s.t0 + double(k) / s.rate);
            re_[k] = s.x[k] * std::cos(ph);
            im_[k] = -s.x[k] * std::sin(ph);
        }
    }
    // At source time t.
    double at(double t) const {
        const double c = (t - s_.t0) * s_.rate;
        const double half = 2 * kBox * s_.rate;
        const int64_t k0 = std::max<int64_t>(0, int64_t(std::ceil(c - half)));
        const int64_t k1 = std::min<int64_t>(int64_t(s_.x.size()) - 1, int64_t(std::floor(c + half)));
        double r = 0, i = 0;
        for (int64_t k = k0; k <= k1; ++k) {
            const double w = window((double(k) - c) / s_.rate);
            r += w * re_[size_t(k)];
            i += w * im_[size_t(k)];
        }
        return 2 * std::hypot(r, i) / s_.rate;
    }
    double plateau() const {
        double sum = 0;
        for (int k = 0; k < 5; ++k) sum += at(kOn + 0.01 + k * (kOff - kOn - 0.02) / 4);
        return sum / 5;
    }
    // Where the envelope crosses half its plateau near `edge`.
    double crossing(double edge) const {
        const double half = plateau() / 2;
        const bool rising = edge == kOn;
        auto above = [&](double t) { return (at(t) > half) == rising; };
        // The ramp and the window reach 4 ms either side.
        double lo = edge - 0.005, hi = edge + 0.005;
        if (above(lo) || !above(hi)) return NAN;
        while (hi - lo > 1e-11) {
            const double mid = (lo + hi) / 2;
            (above(mid) ? hi : lo) = mid;
        }
        return (lo + hi) / 2;
    }

private:
    const Signal &s_;
    std::vector<double> re_, im_;
};

struct Edges {
    double on = NAN, off = NAN, level = NAN;
};

Edges edgesOf(const Signal &s) {
    const Envelope e(s);
    return {e.crossing(kOn), e.crossing(kOff), e.plateau()};
}

// A written file's mono audio: 24-bit PCM at full scale 1, or DSD bits as +-2.
bool readOutput(const std::string &path, uint32_t type, double t0, Signal *s) {
    if (type == 0) {
        const std::vector<uint8_t> f = sxtest::readAll(path);
        size_t off = 0;
        uint32_t size = 0;
        if (!riffChunk(f, "fmt ", &off, &size) || f[off + 2] != 1 || f[off + 14] != 24) return false;
        const double rate = get32le(&f[off + 4]);
        if (!riffChunk(f, "data", &off, &size) || off + size > f.size()) return false;
        *s = Signal{std::vector<double>(size / 3), rate, t0};
        for (size_t k = 0; k < s->x.size(); ++k) {
            const uint8_t *p = &f[off + 3 * k];
            const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
            s->x[k] = v / 8388608.0;
        }
        return true;
    }
    DsdAudio a;
    if (!(type == 2 ? readDsf(path, &a) : readDff(path, &a)) || a.channels != 1) return false;
    *s = fromBits(a.ch[0], a.frames, a.rate, t0);
    return true;
}

// The source decoded by ffmpeg: mono doubles at its output rate.
bool ffmpegDecode(const std::string &path, const std::string &raw, double rate, Signal *s) {
    const std::string cmd = "ffmpeg -v error -y -i '" + path + "' -f f64le -acodec pcm_f64le '" + raw + "'";
    if (std::system(cmd.c_str()) != 0) return false;
    const std::vector<uint8_t> b = sxtest::readAll(raw);
    *s = Signal{std::vector<double>(b.size() / 8), rate, 0.0};
    std::memcpy(s->x.data(), b.data(), s->x.size() * 8);
    return !s->x.empty();
}

struct Source {
    const char *name;
    uint32_t type;  // 0 WAV, 2 DSF, 3 DSDIFF
    uint32_t rate;
};

// clang-format off
const Source kSources[] = {
    {"wav44", 0, 44100},
    {"wav48", 0, 48000},
    {"wav96", 0, 96000},
    {"dff64", 3, 2822400},
    {"dsf64", 2, 2822400},
    {"dff3072", 3, 3072000},
    {"dff12288", 3, 12288000},
};
// clang-format on

const char *extension(uint32_t type) { return type == 0 ? ".wav" : type == 2 ? ".dsf" : ".dff"; }

// The sources, made once for all the tests.
class DsdTimingSources {
public:
    static void make() {
        dir_ = new sxtest::TempDir;
        for (const Source &s : kSources) {
            const std::string path = dir_->file(s.name + std::string(extension(s.type)));
            const uint32_t frames = uint32_t(std::lround(kLength * s.rate));
            if (s.type == 0) {
                sxtest::writeAll(
                    path, makeWav(s.rate, 24, 1, 1, frames, [&](uint32_t f, int) { return tone(double(f) / s.rate); }));
                level_[s.name] = edgesOf(ideal(s.rate, 0.0, frames)).level;
            } else {
                const std::vector<std::vector<uint8_t>> ch = {dsdTone(s.rate)};
                sxtest::writeAll(path, s.type == 2 ? sxgen::dsf(s.rate, ch) : sxgen::dsdiff(s.rate, ch));
                level_[s.name] = edgesOf(fromBits(ch[0], frames, s.rate, 0.0)).level;
            }
            path_[s.name] = path;
        }
    }
    static void drop() {
        delete dir_;
        dir_ = nullptr;
    }
    static const Source &source(const std::string &name) {
        for (const Source &s : kSources)
            if (name == s.name) return s;
        return kSources[0];
    }
    static std::string path(const std::string &name) { return path_[name]; }
    static double level(const std::string &name) { return level_[name]; }  // the source's plateau
    static std::string file(const std::string &name) { return dir_->file(name); }

private:
    static sxtest::TempDir *dir_;
    static std::map<std::string, std::string> path_;
    static std::map<std::string, double> level_;
};

sxtest::TempDir *DsdTimingSources::dir_ = nullptr;
std::map<std::string, std::string> DsdTimingSources::path_;
std::map<std::string, double> DsdTimingSources::level_;

class DsdTiming : public testing::Test {
protected:
    static void SetUpTestSuite() { DsdTimingSources::make(); }
    static void TearDownTestSuite() { DsdTimingSources::drop(); }
};

// The test's own DSD files have their edges where the tone has them, read
// by the test's envelope from the bits and by ffmpeg's decoder (whose own
// filter delays them by some 14 us); the envelope of the tone itself
// crosses where the gate does.
TEST_F(DsdTiming, TheDsdSourcesHaveTheirEdgesAtTwentyAndFiftyMilliseconds) {
    SX_REQUIRE_TOOLS("ffmpeg");
    for (const Source &s : kSources) {
        if (s.type == 0) continue;
        SCOPED_TRACE(s.name);
        const std::vector<uint8_t> bytes = dsdTone(s.rate);
        const Edges own = edgesOf(fromBits(bytes, bytes.size() * 8, s.rate, 0.0));
        const Edges ref = edgesOf(ideal(s.rate, 0.0, bytes.size() * 8));
        EXPECT_NEAR(own.on, kOn, 1e-7);
        EXPECT_NEAR(own.off, kOff, 1e-7);
        EXPECT_NEAR(ref.on, kOn, 1e-8);
        EXPECT_NEAR(ref.off, kOff, 1e-8);
        Signal dec;
        ASSERT_TRUE(
            ffmpegDecode(DsdTimingSources::path(s.name), DsdTimingSources::file("ffmpeg.raw"), s.rate / 8.0, &dec));
        const Edges ff = edgesOf(dec);
        EXPECT_NEAR(ff.on, kOn, 30e-6);
        EXPECT_NEAR(ff.off, kOff, 30e-6);
        EXPECT_NEAR(ff.off - ff.on, kOff - kOn, 1e-6);
    }
}

struct Row {
    const char *src;
    uint32_t type, rate;  // output
    bool range;           // kRangeStart to kRangeEnd of the source, else the whole file
    uint32_t command;     // write a file, or feed the blocks as playback does
    std::vector<uint32_t> modes = {0, 2, 3};
    bool mixed = false;  // the job is one of several tracks mixed
};

constexpr uint32_t kWrite = kMorphexComWriteFile, kFeed = kMorphexComFeedOnly;

// One conversion of a row: its edges within one output frame of the
// source's, its frame count and level those of the source, silence before
// the tone. Counts the staged plans in *staged.
void checkRow(const Row &row, uint32_t mode, int *staged) {
    const Source &src = DsdTimingSources::source(row.src);
    const bool writing = row.command == kWrite;
    char name[96];
    std::snprintf(name, sizeof name, "%s-%s%u-mode%u%s%s%s", row.src, extension(row.type) + 1, row.rate, mode,
                  row.range ? "-range" : "", writing ? "" : "-feed", row.mixed ? "-mixed" : "");
    SCOPED_TRACE(name);
    Options o;
    o.src = DsdTimingSources::path(row.src);
    o.dst = writing ? DsdTimingSources::file(name + std::string(extension(row.type))) : "";
    o.type = row.type;
    o.rate = row.rate;
    o.bits = row.type == 0 ? 24 : 1;
    o.channels = 1;
    o.mode = mode;
    o.command = row.command;
    o.multiTrack = row.mixed ? 1 : 0;
    o.ring = 4;  // the blocks are taken as they come: a short ring spares the sanitizer build its memory
    if (row.range) {
        o.start = std::lround(kRangeStart * src.rate);
        o.end = std::lround(kRangeEnd * src.rate);
    }
    Seen seen;
    seen.keepPcm = !writing;
    int r = -999;
    const std::string said = capture([&] { r = runJob(o, &seen); });
    ASSERT_EQ(r, 0) << said;
    // Nothing is left for the caller to make up for.
    EXPECT_EQ(seen.filterDelay, 0);

    const double start = double(o.start) / src.rate;
    Signal out{{}, double(row.rate), start};
    if (writing) {
        ASSERT_TRUE(readOutput(o.dst, row.type, start, &out));
    } else {
        for (size_t k = 0; k < seen.pcm.size(); k += 2) out.x.push_back(seen.pcm[k]);
    }
    const int64_t srcFrames = row.range ? o.end - o.start : std::lround(kLength * src.rate);
    EXPECT_EQ(int64_t(out.x.size()), srcFrames * row.rate / src.rate);
    const Edges got = edgesOf(out);
    // The perfect output measured the same way.
    const Edges want = edgesOf(ideal(row.rate, start, out.x.size()));
    // One output frame, whichever way the rate goes. The measurement
    // itself is good to about 1 % of a frame.
    const double frame = 1.0 / row.rate;
    const double tol = 1.02 * frame;
    EXPECT_NEAR(got.on, want.on, tol) << "output frames " << (got.on - want.on) / frame;
    EXPECT_NEAR(got.off, want.off, tol) << "output frames " << (got.off - want.off) / frame;
    EXPECT_NEAR(20 * std::log10(got.level / DsdTimingSources::level(row.src)), 0.0, 0.05);
    // Before the tone a PCM output is silent: what the pre-roll reads
    // before the file's first frame is the silence pattern (zeros for a PCM
    // source). Where it meets the test loop's first bits (which start from
    // rest, not from that pattern) a whole file shows a trace of -58 dB at
    // 96 kHz; anything but the pattern would show near full scale.
    if (row.type == 0) {
        double peak = 0;
        for (size_t k = 0; k < out.x.size() && start + double(k) / row.rate < kOn - kRamp; ++k)
            peak = std::max(peak, std::fabs(out.x[k]));
        EXPECT_LT(peak, 0.01);
    }
    // Whether the job ran in two stages, as its plan says.
    tRatePlanJob pj;
    pj.inRate = src.rate;
    pj.outRate = row.rate;
    pj.mode = mode;
    pj.srcType = static_cast<tAudioFileType>(src.type);
    pj.outType = static_cast<tAudioFileType>(row.type);
    pj.writing = writing;
    pj.srcBits = src.type == 0 ? 24 : 1;
    pj.outBits = o.bits;
    pj.srcChannels = pj.outChannels = 1;
    pj.end = pj.totalFrames = std::lround(kLength * src.rate);
    tRatePlan plan;
    ASSERT_EQ(ratePlanMake(pj, &plan), kRatePlanOk);
    *staged += plan.staged ? 1 : 0;
    std::printf("%-34s on %8.4f off %8.4f ms (%+7.2f %+7.2f output frames)%s\n", name, got.on * 1e3, got.off * 1e3,
                (got.on - want.on) / frame, (got.off - want.off) / frame, plan.staged ? " staged" : "");
}

// The conversions a DSD source can take, in every method. Staged plans: DSD
// 3.072 MHz to 44.1 kHz, DSD 12.288 MHz to DSD64. The DSF rows read a DSF's
// blocks, the range from inside its second block. Two rows leave out a
// method that would cost them seconds of the sanitizer build and that the
// other rows check on the same path: the frequency domain at a common rate
// of 451.6 MHz (DSD 3.072 MHz to DSD64), and the 32767-tap filter on the
// second DSD-output row.
TEST_F(DsdTiming, EveryConversionKeepsItsEdgesWithinOneOutputFrame) {
    // clang-format off
    const Row rows[] = {
        {"dff64", 0, 44100, false, kWrite},
        {"dff64", 0, 96000, false, kWrite},
        {"dff3072", 0, 48000, false, kWrite},
        {"dff3072", 0, 44100, false, kWrite},
        {"dff64", 3, 5644800, false, kWrite},
        {"dff3072", 3, 2822400, false, kWrite, {0, 2}},
        {"dff12288", 3, 2822400, false, kWrite},
        {"dsf64", 0, 88200, false, kWrite},
        {"dff64", 0, 44100, true, kWrite},
        {"dsf64", 0, 48000, true, kWrite},
        {"dff3072", 0, 44100, true, kWrite},
        {"dff64", 3, 5644800, true, kWrite, {0, 3}},
        {"dff64", 0, 44100, false, kFeed},
    };
    // clang-format on
    int staged = 0;
    for (const Row &row : rows)
        for (uint32_t mode : row.modes) checkRow(row, mode, &staged);
    EXPECT_GE(staged, 6);  // the two staged pairs and the staged range, at least in the time domain
}

// A PCM source the same way: the rate rising by small and large factors,
// 44.1 kHz to DSD (the modulator's lag made up for), in two stages (to
// 768 kHz), the rate falling, across the families and within them, whole
// files and ranges, as a playback feed and as one of several tracks mixed
// at their own rate (no filter runs there: nothing to make up for).
TEST_F(DsdTiming, EveryConversionOfAPcmSourceKeepsItsEdgesWithinOneOutputFrame) {
    // clang-format off
    const Row rows[] = {
        {"wav44", 0, 48000, false, kWrite},
        {"wav44", 0, 48000, true, kWrite},
        {"wav44", 0, 96000, false, kWrite},
        {"wav44", 0, 96000, true, kWrite},
        {"wav44", 0, 192000, false, kWrite},
        {"wav44", 0, 768000, false, kWrite},
        {"wav44", 0, 768000, true, kWrite},
        {"wav44", 3, 2822400, false, kWrite},
        {"wav44", 3, 2822400, true, kWrite},
        {"wav44", 2, 5644800, false, kWrite},
        {"wav48", 2, 2822400, false, kWrite},
        {"wav48", 0, 44100, false, kWrite},
        {"wav48", 0, 44100, true, kWrite},
        {"wav96", 0, 44100, false, kWrite},
        {"wav96", 0, 44100, true, kWrite},
        {"wav96", 0, 192000, false, kWrite},
        {"wav44", 0, 96000, false, kFeed},
        {"wav48", 0, 48000, false, kFeed, {0}, true},
    };
    // clang-format on
    int staged = 0;
    for (const Row &row : rows)
        for (uint32_t mode : row.modes) checkRow(row, mode, &staged);
    EXPECT_GE(staged, 4);  // 44.1 to 768 kHz, whole and range, at least in the time domain
}

}  // namespace
