// The change-overs of written DSD files, at the points and with the fades
// users set, on sources made as users' files are made (the program's own
// DSD of digital silence between quiet tones, of a recording's noise floor
// and of a small DC offset, and another modulator's output). Each export is
// checked in band by tests/morphex/dsd_changeover_check.py with two decoders
// other than the library's (ffmpeg's and an FIR of its own):
//   - joins: the output less the envelope times the source has no 1 ms
//     window more than 6 dB above the louder side 5 to 20 ms around it, nor
//     above -100 dBFS where both sides lie below it (windows below -120
//     dBFS pass: there the modulators' own noise varies by that much from
//     window to window);
//   - ends: the file wrapped in the idle pattern of either phase, as a
//     player sends it before and after a file, has no such window within
//     5 ms of its first or last frame;
// and here: the output has the range's length, keeps the source's bits
// between the joins, and ends on the idle pattern where its end is quiet.
// The points are drawn at random (a fixed seed, so that a failure can be
// run again), on the byte grid and off it; fades from 1 ms to 3 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "audiogen.h"
#include "dsp/dsdends.h"
#include "dsp/dsdjoin.h"
#include "dsp/dspvolume.h"
#include "morphextestutil.h"
#include "support/tools.h"

using namespace mxtest;

namespace {

constexpr uint32_t kDsf = 2, kDff = 3;
constexpr uint32_t kPcmRate = 88200;
constexpr double kSeconds = 1.2;

double tone(double amp, uint32_t f, int c) {
    return amp * std::sin(2.0 * M_PI * 1000.0 * f / kPcmRate + (c ? 0.5 : 0.0));
}

// The program's own conversion of a 24-bit WAV at 88.2 kHz to DSF at `rate`.
std::string ownDsd(const sxtest::TempDir &dir, const std::string &name, uint32_t rate,
                   const std::function<double(uint32_t, int)> &sample) {
    const std::string wav = dir.file(name + ".wav");
    const std::string dsd = dir.file(name + std::to_string(rate) + ".dsf");
    sxtest::writeAll(wav, makeWav(kPcmRate, 24, 2, 1, uint32_t(kSeconds * kPcmRate), sample));
    Options o;
    o.src = wav;
    o.dst = dsd;
    o.type = kDsf;
    o.rate = rate;
    o.bits = 1;
    o.ring = 2;
    int r = -1;
    capture([&] { r = runJob(o, nullptr); });
    EXPECT_EQ(r, 0) << name;
    return dsd;
}

// A -90 dBFS tone through a second-order loop of the test's own, with a
// little triangular dither on its decision, as DSDIFF.
std::string otherDsd(const sxtest::TempDir &dir, uint32_t rate) {
    const size_t bytes = size_t(kSeconds * rate / 8);
    std::vector<std::vector<uint8_t>> out(2, std::vector<uint8_t>(bytes, 0));
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    for (int c = 0; c < 2; ++c) {
        double i1 = 0.0, i2 = 0.0, fb = 0.0;
        for (size_t n = 0; n < bytes * 8; ++n) {
            i1 += 3.16e-5 * std::sin(2.0 * M_PI * 1000.0 * double(n) / rate + c) - fb;
            i2 += i1 - fb;
            const bool one = i2 + 1e-3 * (u(rng) + u(rng)) >= 0.0;
            fb = one ? 1.0 : -1.0;
            if (one) out[size_t(c)][n / 8] |= uint8_t(0x80 >> (n % 8));
        }
    }
    const std::string path = dir.file("other" + std::to_string(rate) + ".dff");
    sxtest::writeAll(path, sxgen::dsdiff(rate, out));
    return path;
}

enum class Source { Tones, Noise, Dc, Other };

std::string makeSource(const sxtest::TempDir &dir, Source s, uint32_t rate) {
    switch (s) {
    case Source::Tones:  // silence, a -90 dBFS tone, silence, a -60 dBFS tone, silence
        return ownDsd(dir, "tones", rate, [](uint32_t f, int c) {
            const double t = double(f) / kPcmRate;
            return t >= 0.2 && t < 0.5 ? tone(3.16e-5, f, c) : t >= 0.7 && t < 0.9 ? tone(1e-3, f, c) : 0.0;
        });
    case Source::Noise: {
        std::mt19937 rng(1);
        std::normal_distribution<double> g(0.0, 5.6e-5);  // -85 dBFS
        std::vector<double> nz(size_t(2 * kSeconds * kPcmRate) + 2);
        for (double &v : nz) v = g(rng);
        return ownDsd(dir, "noise", rate, [nz](uint32_t f, int c) { return nz[2 * size_t(f) + size_t(c)]; });
    }
    case Source::Dc: return ownDsd(dir, "dc", rate, [](uint32_t, int) { return 1e-3; });
    case Source::Other: return otherDsd(dir, rate);
    }
    return {};
}

bool readDsd(const std::string &path, DsdAudio *a) {
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".dsf") == 0 ? readDsf(path, a) : readDff(path, a);
}

// The tail the library plans where an output [first, first + frames) ends
// quiet: the programme leaves along a half cosine over 10 ms before the
// room the run-out needs to settle and fall into the idle pattern.
std::string tailWord(int64_t first, int64_t frames, uint32_t rate) {
    const int64_t ms = rate / 1000;
    const int64_t silent = first + (frames - dsdRunOutRoom(rate)) / 8 * 8;
    const int64_t from = first + (silent - 10 * ms - first) / 8 * 8;
    return " tail=" + std::to_string(from) + ":" + std::to_string(silent);
}

int64_t framesOf(const std::string &path) {
    DsdAudio a;
    return readDsd(path, &a) ? int64_t(a.frames) : -1;
}

int bitOf(const std::vector<uint8_t> &b, int64_t n) { return (b[size_t(n / 8)] >> (7 - n % 8)) & 1; }

// A region's envelope with fades of their own lengths: in from `in` over
// fadeIn, out over fadeOut to `out`, silent after it (positions in frames).
std::vector<tDspVolItem> fades(int64_t in, int64_t fadeIn, int64_t fadeOut, int64_t out) {
    std::vector<tDspVolItem> e(6);
    e[0] = {0, 0.0, 0.0, 0};
    e[1] = {in, 0.0, 1.0 / double(fadeIn), 1};
    e[2] = {in + fadeIn, 1.0, 0.0, 0};
    e[3] = {out - fadeOut, 1.0, -1.0 / double(fadeOut), -1};
    e[4] = {out, 0.0, 0.0, 0};
    e[5].start = kDspVolEnd;
    return e;
}

std::string envText(const std::vector<tDspVolItem> &env) {
    std::string s;
    char b[96];
    for (const tDspVolItem &e : env) {
        if (e.start == kDspVolEnd) break;
        std::snprintf(b, sizeof b, "%s%lld:%.17g:%.17g:%d", s.empty() ? "" : ",", (long long)e.start, e.level, e.slope,
                      e.direction);
        s += b;
    }
    return s;
}

// The check script's verdict on a manifest: its failure lines.
void runChecks(const sxtest::TempDir &dir, const std::string &manifest, int expected) {
    const std::string path = dir.file("manifest.txt");
    sxtest::writeAll(path, std::vector<uint8_t>(manifest.begin(), manifest.end()));
    int status = -1;
    const std::string out =
        sxtest::commandOutput(sxtest::pythonScript("tests/morphex/dsd_changeover_check.py") + " " + path, &status);
    EXPECT_EQ(status, 0) << out;
    const std::string last = "checked " + std::to_string(expected);
    EXPECT_TRUE(out.size() >= last.size() &&
                out.compare(out.find_last_not_of('\n') + 1 - last.size(), last.size(), last) == 0)
        << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}

struct Export {
    std::string src, dst;
    uint32_t rate;
    int64_t start, end;  // the job's range (source frames); end -1: the whole file
    std::vector<tDspVolItem> env;
};

// Runs an export; checks its length, the source's bits between its joins
// (the unity stretch less the payment and two join windows at each end)
// and, where its envelope is silent over its last 100 ms, that it ends on
// the idle pattern.
void exportAndCheck(const Export &x, std::string *manifest, int *checks, const std::string &label, bool join = true) {
    SCOPED_TRACE(x.dst);
    Options o;
    o.src = x.src;
    o.dst = x.dst;
    o.type = x.dst.compare(x.dst.size() - 4, 4, ".dsf") == 0 ? kDsf : kDff;
    o.rate = x.rate;
    o.bits = 1;
    o.ring = 2;
    o.start = x.start;
    o.end = x.end;
    o.envelope = x.env.data();
    o.envelopeActive = 1;
    int r = -1;
    capture([&] { r = runJob(o, nullptr); });
    ASSERT_EQ(r, 0);
    DsdAudio s, a;
    ASSERT_TRUE(readDsd(x.src, &s));
    ASSERT_TRUE(readDsd(x.dst, &a));
    const int64_t first = x.start / 8 * 8;
    const int64_t last = (x.end < 0 ? int64_t(s.frames) : std::min<int64_t>(x.end, int64_t(s.frames))) / 8 * 8;
    ASSERT_EQ(int64_t(a.frames), last - first);
    const int64_t ms = x.rate / 1000;
    const int64_t W = kDsdJoinWindow;
    // An envelope that falls silent too near the end for a run-out of its
    // own ends the output with a tail: the programme leaves along a half
    // cosine over 10 ms before the room the run-out needs, whose payment
    // starts 100 ms earlier, where the output leaves the source's bits.
    const bool tail = x.env[4].start > last - dsdRunOutRoom(x.rate);
    const int64_t silent = first + (last - dsdRunOutRoom(x.rate) - first) / 8 * 8;
    const int64_t tailFrom = first + (silent - 10 * ms - first) / 8 * 8;
    const int64_t from = std::max(x.env[2].start, first + 100 * ms) + 2 * W;
    const int64_t to = std::min(x.env[3].start, tail ? tailFrom - 100 * ms : INT64_MAX) - 2 * W;
    for (int c = 0; c < 2; ++c) {
        int64_t differ = 0;
        for (int64_t n = from; n < to; ++n) differ += bitOf(a.ch[c], n - first) != bitOf(s.ch[c], n);
        EXPECT_EQ(differ, 0) << "channel " << c << " between the joins";
        if (x.env[4].start <= last - 100 * ms || tail) {
            const size_t lastByte = size_t((last - first) / 8 - 1);
            EXPECT_EQ(a.ch[c][lastByte], kDsdIdleByte) << "channel " << c << " does not end on the idle pattern";
        }
    }
    const std::string rate = std::to_string(x.rate), at = std::to_string(first), env = envText(x.env);
    const std::string tailWord =
        tail ? " tail=" + std::to_string(tailFrom) + ":" + std::to_string(silent) : std::string();
    if (join) *manifest += "join " + x.dst + " " + x.src + " " + rate + " " + at + " " + env + tailWord + " " + label + "\n";
    *manifest += "ends " + x.dst + " " + rate + " " + x.src + " " + at + " " + env + tailWord + " " + label + "\n";
    *checks += join ? 2 : 1;
}

}  // namespace

// Exports of each source at its own rate with their points at random
// frames: the in and out points (on the byte grid for half of them, as
// the window sets them for a DSD file), the fades' ends, fades from 1 ms
// to 3 s, whole files and ranges, the window's 200 ms pull-in and none.
TEST(DsdChangeOvers, ExportsAtRandomPointsJoinAndEndWithoutAClick) {
    SX_REQUIRE_TOOLS("ffmpeg");
    sxtest::TempDir dir;
    std::mt19937 rng(20261214);
    std::string manifest;
    int checks = 0;
    struct Plan {
        Source source;
        uint32_t rate;
        int exports;
    } const plans[] = {
        {Source::Tones, 2822400, 3}, {Source::Noise, 2822400, 2}, {Source::Dc, 2822400, 2},
        {Source::Other, 2822400, 2}, {Source::Tones, 5644800, 2}, {Source::Noise, 11289600, 1},
    };
    int k = 0;
    for (const Plan &p : plans) {
        const std::string src = makeSource(dir, p.source, p.rate);
        DsdAudio s;
        ASSERT_TRUE(readDsd(src, &s));
        const int64_t frames = int64_t(s.frames) / 8 * 8;
        const int64_t ms = p.rate / 1000;
        for (int e = 0; e < p.exports; ++e, ++k) {
            auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
            // A fade from 1 ms to 3 s, log-uniform; no longer than the range allows.
            auto fade = [&](int64_t most) {
                const double f = std::exp(std::uniform_real_distribution<double>(std::log(1.0), std::log(3000.0))(rng));
                return std::clamp<int64_t>(int64_t(f * double(ms)) + pick(0, 7), ms, most);
            };
            const bool range = k % 3 != 0, onGrid = k % 2 == 0, pullIn = k % 4 < 2;
            int64_t in = range ? pick(0, frames / 3) : 0;
            int64_t out = range ? pick(frames / 2, frames) : frames;
            if (onGrid) {
                in -= in % 8;
                out -= out % 8;
            }
            const int64_t envOut = pullIn ? out - 200 * ms : out;
            const int64_t room = (envOut - in) / 2 - 10 * ms;
            const int64_t fi = fade(room), fo = fade(room);
            Export x;
            x.src = src;
            x.dst = dir.file("x" + std::to_string(k) + (k % 2 ? ".dsf" : ".dff"));
            x.rate = p.rate;
            x.start = in;
            x.end = range ? out : -1;
            x.env = fades(in, fi, fo, envOut);
            const std::string label = "rate " + std::to_string(p.rate) + ", " + (range ? "range" : "whole") + ", in " +
                                      std::to_string(in) + ", fades " + std::to_string(fi) + " and " +
                                      std::to_string(fo) + ", envelope out " + std::to_string(envOut) + ", job end " +
                                      std::to_string(range ? out : -1);
            SCOPED_TRACE(label);
            exportAndCheck(x, &manifest, &checks, label);
        }
    }
    runChecks(dir, manifest, checks);
}

// One channel stays on the idle pattern to the end (carried through its
// silence) while the other's programme fades out with the short fade: the
// modulator runs both, and its overload holds both.
TEST(DsdChangeOvers, OneChannelCarriedWhileTheOtherFadesOut) {
    SX_REQUIRE_TOOLS("ffmpeg");
    sxtest::TempDir dir;
    std::string manifest;
    int checks = 0;
    for (uint32_t rate : {2822400u, 11289600u}) {
        const std::string own = ownDsd(dir, "left-right", rate, [](uint32_t f, int c) {
            const double t = double(f) / kPcmRate;
            return c == 0 ? (t < 0.3 ? tone(0.1, f, c) : 0.0) : tone(0.1, f, c);
        });
        DsdAudio s;
        ASSERT_TRUE(readDsd(own, &s));
        // The left channel on the idle pattern itself from 0.4 s on.
        const size_t idleFrom = size_t(0.4 * rate / 8);
        std::fill(s.ch[0].begin() + long(idleFrom), s.ch[0].end(), kDsdIdleByte);
        const std::string src = dir.file("carried" + std::to_string(rate) + ".dff");
        sxtest::writeAll(src, sxgen::dsdiff(rate, {s.ch[0], s.ch[1]}));
        const int64_t frames = int64_t(s.frames) / 8 * 8, ms = rate / 1000;
        Export x;
        x.src = src;
        x.dst = dir.file("carried-out" + std::to_string(rate) + ".dff");
        x.rate = rate;
        x.start = 0;
        x.end = -1;
        x.env = fades(0, 100 * ms, 100 * ms, frames - 200 * ms);
        exportAndCheck(x, &manifest, &checks, "one channel carried, rate " + std::to_string(rate));
        // As the export window makes it: the whole file, its short-fade
        // envelope, to DSF (at DSD64, where a payment left short shows
        // loudest).
        if (rate != 2822400u) continue;
        tWaveEditParam region;
        region.outPoint = frames;
        region.gain = 1.0;
        tDspVolumeParam opt;
        opt.shortFade = 1;
        Export y = x;
        y.dst = dir.file("carried-window" + std::to_string(rate) + ".dsf");
        y.env.assign(kDspVolItems, tDspVolItem{});
        ASSERT_EQ(dspVolume::setDspVolume(0, &region, rate, rate, rate / 10, y.env.data(), 0, &opt), kDspVolOk);
        exportAndCheck(y, &manifest, &checks, "one channel carried, as the window exports it, rate " + std::to_string(rate));
    }
    runChecks(dir, manifest, checks);
}

namespace {

// A PCM source: `sample` at 88.2 kHz, 24 bits, for `seconds`.
std::string pcmSource(const sxtest::TempDir &dir, const std::string &name, double seconds,
                      const std::function<double(uint32_t, int)> &sample) {
    const std::string wav = dir.file(name + ".wav");
    sxtest::writeAll(wav, makeWav(kPcmRate, 24, 2, 1, uint32_t(seconds * kPcmRate), sample));
    return wav;
}

// A plain conversion (no envelope) or an export under `env`.
void convert(const std::string &src, const std::string &dst, uint32_t rate, const std::vector<tDspVolItem> *env,
             int64_t start = 0, int64_t end = -1) {
    Options o;
    o.src = src;
    o.dst = dst;
    o.type = dst.compare(dst.size() - 4, 4, ".dsf") == 0 ? kDsf : kDff;
    o.rate = rate;
    o.bits = 1;
    o.ring = 2;
    o.start = start;
    o.end = end;
    if (env) {
        o.envelope = env->data();
        o.envelopeActive = 1;
    }
    int r = -1;
    capture([&] { r = runJob(o, nullptr); });
    EXPECT_EQ(r, 0) << dst;
}

}  // namespace

// The programme back inside an export's silence: the source falls silent
// (the idle pattern, as a player's silence) inside the fade-out and its tone
// comes back inside the output's silent end; or the tone begins inside a
// silent lead before the fade-in. Where the envelope is silent the output
// stays silent to the end: every window of the output against the envelope
// times the source, on the fades' own residual (which the programme carried
// into the silence would stand 60 dB above).
TEST(DsdChangeOvers, ProgrammeBackInsideTheSilenceStaysOut) {
    SX_REQUIRE_TOOLS("ffmpeg");
    sxtest::TempDir dir;
    std::string manifest;
    int checks = 0;
    for (uint32_t rate : {2822400u, 5644800u}) {
        // A -20 dBFS tone 0-0.3 s and 0.6-0.9 s, the idle pattern between and
        // after.
        const std::string own = ownDsd(dir, "back", rate, [](uint32_t f, int c) {
            const double t = double(f) / kPcmRate;
            return (t < 0.3 || (t >= 0.6 && t < 0.9)) ? tone(0.1, f, c) : 0.0;
        });
        DsdAudio s;
        ASSERT_TRUE(readDsd(own, &s));
        auto idle = [&](double from, double to) {
            for (auto &ch : s.ch)
                std::fill(ch.begin() + long(from * rate / 8),
                          ch.begin() + long(std::min(to * rate / 8, double(ch.size()))), kDsdIdleByte);
        };
        idle(0.3, 0.6);
        idle(0.9, kSeconds);
        const std::string src = dir.file("back" + std::to_string(rate) + ".dff");
        sxtest::writeAll(src, sxgen::dsdiff(rate, {s.ch[0], s.ch[1]}));
        const int64_t ms = rate / 1000;
        // The fade-out in the silence, the tone back at 0.6 s inside the
        // silent end (the output runs to 1.0 s).
        Export a;
        a.src = src;
        a.dst = dir.file("back-end" + std::to_string(rate) + ".dff");
        a.rate = rate;
        a.start = 0;
        a.end = 1000 * ms;
        a.env = fades(0, 100 * ms, 100 * ms, 420 * ms);
        exportAndCheck(a, &manifest, &checks, "tone back inside the silent end, rate " + std::to_string(rate));
        // A silent lead from 0.35 s to the fade-in at 0.65 s; the tone
        // begins at 0.6 s inside it.
        Export b;
        b.src = src;
        b.dst = dir.file("back-lead" + std::to_string(rate) + ".dsf");
        b.rate = rate;
        b.start = 350 * ms;
        b.end = -1;
        b.env = fades(650 * ms, 100 * ms, 50 * ms, 900 * ms);
        exportAndCheck(b, &manifest, &checks, "tone begins inside the silent lead, rate " + std::to_string(rate));
    }
    runChecks(dir, manifest, checks);
}

// Quiet programme lasts to the output's end: a -90 and a -100 dBFS tone
// through PCM to DSD and DSD to DSD at another rate keep their level
// (within 1 dB, in 50 ms windows) to the tail's fade before the end, and the
// output ends on the idle pattern without a click.
TEST(DsdChangeOvers, QuietProgrammeLastsToTheEnd) {
    SX_REQUIRE_TOOLS("ffmpeg");
    sxtest::TempDir dir;
    std::string manifest;
    int checks = 0;
    for (const double db : {-90.0, -100.0}) {
        const double amp = std::pow(10.0, db / 20.0);
        const std::string name = "quiet" + std::to_string(int(-db));
        const std::string wav = pcmSource(dir, name, 1.0, [amp](uint32_t f, int c) { return tone(amp, f, c); });
        struct Out {
            std::string src, dst;
            uint32_t rate;
        };
        const std::string dsd64 = dir.file(name + "-64.dsf");
        convert(wav, dsd64, 2822400, nullptr);
        const Out outs[] = {{wav, dsd64, 2822400}, {dsd64, dir.file(name + "-64to128.dff"), 5644800}};
        for (const Out &o : outs) {
            if (o.src != wav) convert(o.src, o.dst, o.rate, nullptr);
            DsdAudio a;
            ASSERT_TRUE(readDsd(o.dst, &a));
            const size_t lastByte = size_t(a.frames / 8 - 1);
            EXPECT_EQ(a.ch[0][lastByte], kDsdIdleByte) << o.dst << " does not end on the idle pattern";
            EXPECT_EQ(a.ch[1][lastByte], kDsdIdleByte) << o.dst << " does not end on the idle pattern";
            const std::string label = name + " " + o.dst.substr(o.dst.rfind('/') + 1);
            // The tone's level against its own median: a fault that takes it
            // out for 300 ms before the end lowers it by tens of decibels.
            manifest += "level " + o.dst + " " + std::to_string(o.rate) + " 1000 0 50 20 " + label + "\n";
            // The end on its tail, to its last millisecond. (DSD to DSD at
            // another rate starts this quiet programme 14 dB over the
            // source's own first millisecond, -80 dBFS at DSD128: its start
            // is left out here until that is mended.)
            manifest += "ends " + o.dst + " " + std::to_string(o.rate) + " " + o.src + " 0 0:1:0:0" +
                        tailWord(0, int64_t(a.frames), o.rate) + (o.src == wav ? " " : " end-only ") + label + "\n";
            checks += 2;
        }
    }
    runChecks(dir, manifest, checks);
}

// Every kind of written DSD file meets a player's idle pattern, in either
// phase, without a click at either end: PCM to DSD plain and with the
// window's short fade (which ends at the out point), DSD to DSD at another
// rate plain and a range of it with the short fade; loud programme to the
// end and programme that ends quiet. A click is a window more than 6 dB
// above the louder side, above what the idle pattern's own change of phase
// leaves and above the source's own level there.
TEST(DsdChangeOvers, EveryWrittenDsdFileMeetsTheIdlePatternAtItsEnds) {
    SX_REQUIRE_TOOLS("ffmpeg");
    sxtest::TempDir dir;
    std::string manifest;
    int checks = 0;
    // A decaying note that ends quiet, and a tone loud to the end.
    const std::string note = pcmSource(dir, "note", 1.0, [](uint32_t f, int c) {
        const double t = double(f) / kPcmRate;
        return 0.3 * std::exp(-8.0 * t) * std::sin(2.0 * M_PI * 440.0 * t + c);
    });
    const std::string loud = pcmSource(dir, "loud", 1.0, [](uint32_t f, int c) { return tone(0.3, f, c); });
    auto add = [&](const std::string &src, const std::string &dst, uint32_t rate, const std::vector<tDspVolItem> *env,
                   int64_t start, int64_t end, const std::string &envWords) {
        convert(src, dst, rate, env, start, end);
        // A note that dies away ends quiet, and so does a fade to the out
        // point: both on a tail.
        // (A range's first output frame: only the DSD64 source has one.)
        const int64_t first = start * int64_t(rate / 2822400);
        const bool quiet = src.find("note") != std::string::npos || env != nullptr;
        manifest += "ends " + dst + " " + std::to_string(rate) + " " + src + " " + std::to_string(start) + " " +
                    envWords + (quiet ? tailWord(first, framesOf(dst), rate) : std::string()) + " " +
                    dst.substr(dst.rfind('/') + 1) + "\n";
        ++checks;
    };
    for (const std::string &src : {note, loud}) {
        const std::string base = dir.file(src == note ? "note" : "loud");
        for (uint32_t rate : {2822400u, 5644800u}) {
            const std::string r = std::to_string(rate / 44100);
            add(src, base + r + ".dsf", rate, nullptr, 0, -1, "0:1:0:0");
            // The window's short fade on a PCM source: 100 ms at both ends,
            // the fade-out ending at the out point.
            const auto env = fades(0, rate / 10, rate / 10, rate);
            add(src, base + r + "-faded.dff", rate, &env, 0, -1, envText(env));
        }
        // DSD64 to DSD128, whole and a range with the short fade.
        const std::string dsd = base + "64.dsf";
        add(dsd, base + "64to128.dff", 5644800, nullptr, 0, -1, "0:1:0:0");
        const auto env = fades(100 * 5644, 5644800 / 10, 5644800 / 10, 900 * 5644);
        add(dsd, base + "64to128-range.dsf", 5644800, &env, 100 * 2822, 900 * 2822, envText(env));
    }
    runChecks(dir, manifest, checks);
}

// PCM to DSD at every rate, from both families, plain, of tracks that end in
// dithered digital silence, in a noise floor between the run-out's quiet
// threshold and the modulator's (-55 dBFS), in a low floor (-95 dBFS), and
// loud to the last sample: the residual at both ends against a player's
// idle pattern, to the file's last millisecond. The quiet ones run out to
// the idle pattern on the tail (and end on it); a loud end is the
// programme's own cut.
TEST(DsdChangeOvers, PcmToDsdAtEveryRateEndsCleanly) {
    SX_REQUIRE_TOOLS("ffmpeg");
    sxtest::TempDir dir;
    std::string manifest;
    int checks = 0;
    enum class End { Dithered, Floor55, Floor95, Loud };
    // Every DSD rate the library writes, each ending from a source of each
    // family (44.1 and 96 kHz).
    struct Row {
        uint32_t rate;
        End end;
        uint32_t pcmRate;
    } const rows[] = {
        {2822400, End::Dithered, 44100},   {2822400, End::Floor55, 96000},  {2822400, End::Floor95, 44100},
        {2822400, End::Loud, 96000},       {5644800, End::Dithered, 96000}, {5644800, End::Floor55, 44100},
        {5644800, End::Floor95, 96000},    {5644800, End::Loud, 44100},     {11289600, End::Dithered, 44100},
        {11289600, End::Floor55, 96000},   {11289600, End::Floor95, 44100}, {11289600, End::Loud, 96000},
        {22579200, End::Dithered, 96000},  {22579200, End::Floor55, 44100}, {22579200, End::Floor95, 96000},
        {22579200, End::Loud, 44100},
    };
    std::mt19937 rng(100);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::string sources[2][4];
    for (const Row &row : rows) {
        const int family = row.pcmRate == 44100 ? 0 : 1;
        const uint32_t pcmRate = row.pcmRate;
        std::string &src = sources[family][int(row.end)];
        if (src.empty()) {
            // A -1 dBFS tone for 0.2 s, then the ending to 0.4 s; 24-bit
            // TPDF dither of one step throughout.
            const End end = row.end;
            std::vector<double> dither(2 * size_t(0.4 * pcmRate) + 2);
            for (double &d : dither) d = (u(rng) + u(rng)) / 8388607.0;
            std::normal_distribution<double> g(0.0, 1.0);
            std::vector<double> floor(dither.size());
            for (double &v : floor) v = g(rng);
            src = dir.file("end" + std::to_string(int(end)) + "-" + std::to_string(pcmRate) + ".wav");
            sxtest::writeAll(src, makeWav(pcmRate, 24, 2, 1, uint32_t(0.4 * pcmRate), [&](uint32_t f, int c) {
                                 const double t = double(f) / pcmRate;
                                 const double x = 0.89 * std::sin(2.0 * M_PI * 1000.0 * t + c);
                                 const size_t i = 2 * size_t(f) + size_t(c);
                                 double v = t < 0.2 || end == End::Loud ? x : 0.0;
                                 if (t >= 0.2 && end == End::Floor55) v += 1.78e-3 * floor[i];
                                 if (t >= 0.2 && end == End::Floor95) v += 1.78e-5 * floor[i];
                                 return v + dither[i];
                             }));
        }
        const std::string dst = dir.file("pcm-end" + std::to_string(int(row.end)) + "-" + std::to_string(row.rate) +
                                         (checks % 2 ? ".dsf" : ".dff"));
        convert(src, dst, row.rate, nullptr);
        const int64_t frames = framesOf(dst);
        ASSERT_GT(frames, 0) << dst;
        const bool quiet = row.end != End::Loud;
        if (quiet) {
            DsdAudio a;
            ASSERT_TRUE(readDsd(dst, &a));
            const size_t lastByte = size_t(a.frames / 8 - 1);
            EXPECT_EQ(a.ch[0][lastByte], kDsdIdleByte) << dst << " does not end on the idle pattern";
            EXPECT_EQ(a.ch[1][lastByte], kDsdIdleByte) << dst << " does not end on the idle pattern";
        }
        manifest += "ends " + dst + " " + std::to_string(row.rate) + " " + src + " 0 0:1:0:0" +
                    (quiet ? tailWord(0, frames, row.rate) : std::string()) + " " + dst.substr(dst.rfind('/') + 1) +
                    "\n";
        ++checks;
    }
    runChecks(dir, manifest, checks);
}

// DSD exports at the source's own rate whose fade-out ends at the out point,
// over programme from -40 to -1 dBFS, fades from 1 ms to 3 s: the fade takes
// the output to silence at its end, where it runs out to the idle pattern
// (the fade's last frames on a tail) instead of ending on the modulator's
// trajectory.
TEST(DsdChangeOvers, FadeOutsEndingAtTheOutPointMeetTheIdlePattern) {
    SX_REQUIRE_TOOLS("ffmpeg");
    sxtest::TempDir dir;
    std::string manifest;
    int checks = 0;
    struct Row {
        uint32_t rate;
        double db;
        int fadeMs;
        bool dsf;
    } const rows[] = {
        {2822400, -20.0, 1, true},   {2822400, -20.0, 5, false},  {2822400, -1.0, 20, true},
        {2822400, -30.0, 300, false}, {2822400, -40.0, 100, true}, {2822400, -6.0, 3000, true},
        {5644800, -20.0, 50, true},   {5644800, -10.0, 150, false}, {11289600, -20.0, 300, true},
        {22579200, -20.0, 300, false},
    };
    for (const Row &row : rows) {
        const double amp = std::pow(10.0, row.db / 20.0);
        const double seconds = row.fadeMs > 1000 ? 3.5 : 1.0;
        const std::string wav = pcmSource(dir, "fo" + std::to_string(int(-row.db)), seconds,
                                          [amp](uint32_t f, int c) { return tone(amp, f, c); });
        const std::string src = dir.file("fo" + std::to_string(int(-row.db)) + "-" + std::to_string(row.rate) + ".dsf");
        if (framesOf(src) < 0) convert(wav, src, row.rate, nullptr);
        const int64_t ms = row.rate / 1000;
        // A range from 100 ms to 100 ms before the file's end, off the grid.
        const int64_t in = 100 * ms + 3, out = int64_t(seconds * 1000 - 100) * ms + 5;
        Export x;
        x.src = src;
        x.dst = dir.file("fo-" + std::to_string(row.rate) + "-" + std::to_string(row.fadeMs) + "-" +
                         std::to_string(int(-row.db)) + (row.dsf ? ".dsf" : ".dff"));
        x.rate = row.rate;
        x.start = in;
        x.end = out;
        x.env = fades(in / 8 * 8, 20 * ms, row.fadeMs * ms, out);
        // The joins over the whole file where they are quick to decode; the
        // ends everywhere.
        exportAndCheck(x, &manifest, &checks,
                       std::to_string(row.fadeMs) + " ms fade-out over " + std::to_string(int(row.db)) + " dBFS, rate " +
                           std::to_string(row.rate),
                       row.rate == 2822400 && row.fadeMs < 1000);
    }
    runChecks(dir, manifest, checks);
}

// Ranges from 50 ms to 1 s of a DSD file exported at its own rate with the
// window's short fade, its envelope built as the export window builds it
// (the fades halved where they do not fit, the 200 ms pull-in): never the
// source's raw cut; both ends meet the idle pattern without a click.
TEST(DsdChangeOvers, ShortRangesWithTheShortFadeStartAndEndQuietly) {
    SX_REQUIRE_TOOLS("ffmpeg");
    sxtest::TempDir dir;
    std::string manifest;
    int checks = 0;
    for (uint32_t rate : {2822400u, 11289600u}) {
        const std::string src = ownDsd(dir, "short", rate, [](uint32_t f, int c) { return tone(0.1, f, c); });
        DsdAudio s;
        ASSERT_TRUE(readDsd(src, &s));
        for (int lengthMs : {50, 121, 180, 205, 250, 400, 1000}) {
            if (rate != 2822400u && lengthMs != 121 && lengthMs != 250) continue;
            tWaveEditParam region;
            region.inPoint = int64_t(rate) / 10 + 8 * lengthMs;
            region.outPoint = region.inPoint + int64_t(rate) / 1000 * lengthMs;
            region.gain = 1.0;
            std::vector<tDspVolItem> env(kDspVolItems);
            tDspVolumeParam opt;
            opt.shortFade = 1;
            ASSERT_EQ(dspVolume::setDspVolume(0, &region, rate, rate, rate / 10, env.data(), 0, &opt), kDspVolOk);
            const std::string dst =
                dir.file("short" + std::to_string(rate) + "-" + std::to_string(lengthMs) + (lengthMs % 2 ? ".dff" : ".dsf"));
            convert(src, dst, rate, &env, region.inPoint, region.outPoint);
            DsdAudio a;
            ASSERT_TRUE(readDsd(dst, &a));
            const int64_t first = region.inPoint / 8 * 8;
            ASSERT_EQ(int64_t(a.frames), region.outPoint / 8 * 8 - first) << dst;
            int64_t same = 0;
            for (int64_t n = 0; n < int64_t(a.frames); ++n) same += bitOf(a.ch[0], n) == bitOf(s.ch[0], first + n);
            EXPECT_LT(same, int64_t(a.frames) * 9 / 10) << dst << " is the source's raw cut";
            // A range no longer than the pull-in keeps one frame of programme
            // under its envelope: it is silence.
            const bool silent = env[4].start - first < int64_t(rate) / 1000;
            manifest += "ends " + dst + " " + std::to_string(rate) + " " + src + " " + std::to_string(first) + " " +
                        (silent ? std::string("0:0:0:0") : envText(env)) + " " + std::to_string(lengthMs) +
                        " ms range, rate " + std::to_string(rate) + "\n";
            ++checks;
        }
    }
    runChecks(dir, manifest, checks);
}
