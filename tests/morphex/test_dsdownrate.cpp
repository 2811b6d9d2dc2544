// DSD converted at its own rate: to PCM, to DSD through a gain envelope,
// and the short fade an export applies by default. The audio is checked,
// not only the length: the 1 kHz level of every 10 ms of the result, where
// a fade falls, and which bits pass unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "audiogen.h"
#include "dsp/dspvolume.h"
#include "dsp/dsdjoin.h"
#include "morphextestutil.h"

using namespace mxtest;

namespace {

constexpr double kTone = 1000.0;
constexpr double kAmp = 0.5;  // peak, of full scale: RMS 0.354

// Work bytes (earliest sample in the most significant bit) of a 1 kHz sine
// through a second-order delta-sigma loop; the right channel is shifted in
// phase so that the channels differ.
std::vector<std::vector<uint8_t>> dsdSine(uint32_t rate, uint32_t bytes) {
    std::vector<std::vector<uint8_t>> out(2, std::vector<uint8_t>(bytes, 0));
    for (int c = 0; c < 2; ++c) {
        double i1 = 0.0, i2 = 0.0, fb = 0.0;
        for (uint64_t n = 0; n < uint64_t(bytes) * 8; ++n) {
            const double x = kAmp * std::sin(2 * M_PI * kTone * double(n) / rate + (c ? 0.5 : 0.0));
            i1 += x - fb;
            i2 += i1 - fb;
            const bool one = i2 >= 0.0;
            fb = one ? 1.0 : -1.0;
            if (one) out[c][n / 8] |= uint8_t(0x80 >> (n % 8));
        }
    }
    return out;
}

// RMS of the 1 kHz component of every 10 ms of a signal given sample by
// sample (a window holds a whole number of periods, so the correlation
// with the tone is exact for a steady tone and rejects what is far from it).
std::vector<double> toneLevels(const std::function<double(uint64_t)> &x, uint64_t samples, uint32_t rate) {
    const uint64_t win = rate / 100;
    std::vector<double> v;
    for (uint64_t w = 0; w + win <= samples; w += win) {
        double a = 0.0, b = 0.0;
        for (uint64_t k = 0; k < win; ++k) {
            const double t = 2 * M_PI * kTone * double(w + k) / rate;
            const double s = x(w + k);
            a += s * std::cos(t);
            b += s * std::sin(t);
        }
        v.push_back(std::sqrt(a * a + b * b) * 2.0 / double(win) / std::sqrt(2.0));
    }
    return v;
}

std::vector<double> dsdLevels(const std::vector<uint8_t> &bytes, uint32_t rate) {
    return toneLevels([&](uint64_t n) { return (bytes[n / 8] >> (7 - n % 8)) & 1 ? 1.0 : -1.0; }, bytes.size() * 8,
                      rate);
}

std::string show(const std::vector<double> &v) {
    std::string s;
    char b[16];
    for (double x : v) {
        std::snprintf(b, sizeof b, "%.2f ", x);
        s += b;
    }
    return s;
}

// The samples of a WAV file's channel c as doubles, full scale 1.0:
// integers of 16 or 24 bits, or 32-bit floats.
std::vector<double> wavChannel(const std::string &path, int c) {
    const std::vector<uint8_t> f = sxtest::readAll(path);
    size_t fmt = 0, off = 0;
    uint32_t fmtSize = 0, size = 0;
    if (!riffChunk(f, "fmt ", &fmt, &fmtSize) || !riffChunk(f, "data", &off, &size)) return {};
    const int channels = f[fmt + 2] | f[fmt + 3] << 8;
    const int bits = f[fmt + 14] | f[fmt + 15] << 8;
    const size_t step = size_t(channels) * bits / 8;
    std::vector<double> v;
    for (size_t p = off + size_t(c) * bits / 8; p + bits / 8 <= off + size; p += step) {
        if (bits == 32) {
            float x;
            std::memcpy(&x, &f[p], 4);
            v.push_back(x);
        } else {
            int32_t x = 0;
            for (int b = 0; b < bits / 8; ++b) x |= int32_t(f[p + b]) << (8 * b + 32 - bits);
            v.push_back(std::ldexp(double(x), -31));
        }
    }
    return v;
}

// A DSD source of `seconds` of the tone in a DSF or DSDIFF file.
struct DsdTone {
    std::string path;
    std::vector<std::vector<uint8_t>> bytes;
};
DsdTone dsdTone(const sxtest::TempDir &dir, const std::string &name, uint32_t rate, double seconds) {
    DsdTone t;
    t.bytes = dsdSine(rate, uint32_t(rate * seconds / 8));
    t.path = dir.file(name);
    const bool dsf = name.size() > 4 && name.compare(name.size() - 4, 4, ".dsf") == 0;
    sxtest::writeAll(t.path, dsf ? sxgen::dsf(rate, t.bytes) : sxgen::dsdiff(rate, t.bytes));
    return t;
}

// The envelope of a region [0, out) with the given fades, as the window
// builds it (all positions in samples at the DSD rate).
std::vector<tDspVolItem> regionEnvelope(uint32_t rate, int64_t fadeIn, int64_t fadeOut, int64_t out,
                                        int64_t minimumFade = 0, bool shortFade = false, int64_t in = 0) {
    tWaveEditParam w;
    w.inPoint = in;
    w.fadeInLength = fadeIn;
    w.gain = 1.0;
    w.fadeOutLength = fadeOut;
    w.outPoint = out;
    tDspVolumeParam opt;
    opt.shortFade = shortFade ? 1 : 0;
    std::vector<tDspVolItem> e(kDspVolItems);
    EXPECT_EQ(dspVolume::setDspVolume(0, &w, rate, rate, minimumFade, e.data(), 0, &opt), kDspVolOk);
    return e;
}

// The tone's level in 10 ms window k of a region whose gain ramps from 0
// over [0, fadeIn) and back to 0 over [end - fadeOut, end), in windows: the
// mean gain over the window times the source's level.
double expectedLevel(size_t k, size_t windows, size_t fadeIn, size_t fadeOut) {
    const double rms = kAmp / std::sqrt(2.0);
    if (k < fadeIn) return rms * (double(k) + 0.5) / double(fadeIn);
    if (k + fadeOut >= windows) return rms * (double(windows - k) - 0.5) / double(fadeOut);
    return rms;
}

// A plain decoder of a DSD64 stream for the tests: four passes of a 64-bit
// moving average (nulls at multiples of 44.1 kHz, side lobes below -50 dB).
// Output n is centred kDecodeReach / 2 bits before bit n.
constexpr int64_t kDecodeReach = 4 * 64;
// The decoder's response to one bit of a stream's running sum: the peak of
// four 64-bit averages convolved, (1/64)^4 times the central count.
constexpr double kBitPulse = 0.0104;
// With flush, the decoder runs on past the last bit over zeros (no signal
// at all) for its reach, as a decoder that flushes its filter does.
std::vector<double> decode(const std::vector<uint8_t> &bytes, bool flush = false) {
    std::vector<double> x(bytes.size() * 8 + (flush ? kDecodeReach : 0), 0.0);
    for (size_t n = 0; n < bytes.size() * 8; ++n) x[n] = (bytes[n / 8] >> (7 - n % 8)) & 1 ? 1.0 : -1.0;
    for (int pass = 0; pass < 4; ++pass) {
        std::vector<double> y(x.size(), 0.0);
        double sum = 0.0;
        for (size_t n = 0; n < x.size(); ++n) {
            sum += x[n];
            if (n >= 64) sum -= x[n - 64];
            y[n] = sum / 64.0;
        }
        x.swap(y);
    }
    return x;
}

}  // namespace

// PCM at the DSD's own rate: the bits are decoded at +2 for a set bit and
// -2 for a clear one (the scale of every DSD-to-PCM path, where a tone at
// half modulation comes out at full scale) and smoothed by the 45-tap
// filter, so the samples are the signal, not the bare 1-bit stream: every
// word length carries the tone at its level. The test's tone at half
// modulation is full scale, so the modulator's noise left above the filter
// reaches past it near the tone's peaks (a few samples in a hundred); bare
// bits would all sit at full scale, or at twice it in a float file. Once
// every sample of such a job was 0.
TEST(DsdOwnRate, PcmAtTheDsdRateCarriesTheTone) {
    struct Row {
        const char *source;
        uint32_t rate;
        uint32_t bits;
        uint32_t mode;
    };
    const Row rows[] = {
        {"s64.dsf", 2822400, 16, 0},
        {"s64.dff", 2822400, 24, 2},
        {"s128.dsf", 5644800, 32, 0},
        {"s128.dff", 5644800, 24, 3},
    };
    sxtest::TempDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.source) + " bits " + std::to_string(row.bits) + " mode " +
                     std::to_string(row.mode));
        const DsdTone t = dsdTone(dir, row.source, row.rate, 0.15);
        Options o;
        o.src = t.path;
        o.dst = dir.file("out.wav");
        o.rate = row.rate;
        o.bits = row.bits;
        o.mode = row.mode;
        int r = -1;
        capture([&] { r = runJob(o, nullptr); });
        ASSERT_EQ(r, 0);
        for (int c = 0; c < 2; ++c) {
            const std::vector<double> v = wavChannel(o.dst, c);
            ASSERT_EQ(v.size(), t.bytes[c].size() * 8);
            size_t pinned = 0;
            double peak = 0.0;
            for (double x : v) {
                if (std::fabs(x) >= 0.999) ++pinned;
                peak = std::max(peak, std::fabs(x));
            }
            EXPECT_LT(pinned, v.size() / 8) << "channel " << c;
            EXPECT_LT(peak, 1.5) << "channel " << c;
            const auto levels = toneLevels([&](uint64_t n) { return v[n]; }, v.size(), row.rate);
            for (size_t k = 0; k < levels.size(); ++k)
                EXPECT_NEAR(levels[k], 2.0 * kAmp / std::sqrt(2.0), 0.02) << "window " << k << ": " << show(levels);
        }
    }
}

// DSD to DSD at the same rate through a gain envelope: the output starts at
// the envelope's level, and each fade falls where the envelope puts it and
// reaches 0 at its end, as at every other pair of rates. The smoother that
// times the modulator's switches once started at 0: the first block came
// out silent, the next ones faded in, and a fade-out ended half way down.
TEST(DsdOwnRate, DsdThroughAnEnvelopeKeepsItsLevelAndItsFades) {
    struct Row {
        const char *source;
        const char *output;
        uint32_t rate;
        int fadeIn, fadeOut;  // 10 ms windows
    };
    const Row rows[] = {
        {"s64.dsf", "flat.dff", 2822400, 0, 0},
        {"s64.dff", "fades.dsf", 2822400, 5, 5},
        {"s128.dsf", "out.dff", 5644800, 0, 8},
        {"s64.dsf", "in.dff", 2822400, 12, 0},
    };
    sxtest::TempDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.source) + " to " + row.output);
        const double seconds = 0.4;
        const DsdTone t = dsdTone(dir, row.source, row.rate, seconds);
        const int64_t frames = int64_t(t.bytes[0].size()) * 8;
        const int64_t win = row.rate / 100;
        const auto e = regionEnvelope(row.rate, row.fadeIn * win, row.fadeOut * win, frames);
        Options o;
        o.src = t.path;
        o.dst = dir.file(row.output);
        o.type = std::string(row.output).find(".dsf") != std::string::npos ? 2 : 3;
        o.rate = row.rate;
        o.bits = 1;
        o.envelope = e.data();
        o.envelopeActive = 1;
        int r = -1;
        capture([&] { r = runJob(o, nullptr); });
        ASSERT_EQ(r, 0);
        DsdAudio a;
        ASSERT_TRUE(o.type == 2 ? readDsf(o.dst, &a) : readDff(o.dst, &a));
        ASSERT_EQ(a.frames, uint64_t(frames));
        for (int c = 0; c < 2; ++c) {
            a.ch[c].resize(t.bytes[c].size());
            const auto levels = dsdLevels(a.ch[c], row.rate);
            ASSERT_EQ(levels.size(), size_t(seconds * 100));
            // A fade-out that reaches silence at the end runs out to the idle
            // pattern on a tail: its last window is the tail's (the
            // programme leaves along a half cosine over 10 ms before the
            // room the run-out needs), and the output ends on the pattern.
            const size_t held = row.fadeOut > 0 ? levels.size() - 1 : levels.size();
            for (size_t k = 0; k < held; ++k)
                EXPECT_NEAR(levels[k], expectedLevel(k, levels.size(), row.fadeIn, row.fadeOut), 0.012)
                    << "channel " << c << " window " << k << ": " << show(levels);
            if (row.fadeOut > 0) {
                EXPECT_LT(levels.back(), expectedLevel(levels.size() - 2, levels.size(), row.fadeIn, row.fadeOut));
                EXPECT_EQ(a.ch[c].back(), 0x96) << "channel " << c;
            }
        }
    }
}

namespace {

void checkShortFadeExport(const sxtest::TempDir &dir, const char *source, const char *output, uint32_t rate) {
    const int64_t win = rate / 100;  // 10 ms
    const DsdTone t = dsdTone(dir, source, rate, 1.0);
    const int64_t frames = int64_t(t.bytes[0].size()) * 8;
    // As the window builds it: 100 ms fades, the end pulled in by 200 ms.
    const auto e = regionEnvelope(rate, 0, 0, frames, rate / 10, true);
    const int64_t unityStart = 10 * win, unityEnd = 70 * win;
    ASSERT_EQ(e[2].start, unityStart);
    ASSERT_EQ(e[3].start, unityEnd);
    Options o;
    o.src = t.path;
    o.dst = dir.file(output);
    o.type = std::string(output).find(".dsf") != std::string::npos ? 2 : 3;
    o.rate = rate;
    o.bits = 1;
    o.envelope = e.data();
    o.envelopeActive = 1;  // what the engine's automation test gives for these fades
    int r = -1;
    capture([&] { r = runJob(o, nullptr); });
    ASSERT_EQ(r, 0);
    DsdAudio a;
    ASSERT_TRUE(o.type == 2 ? readDsf(o.dst, &a) : readDff(o.dst, &a));
    ASSERT_EQ(a.frames, uint64_t(frames));

    size_t changed = 0;
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        const std::vector<uint8_t> &src = t.bytes[c];
        std::vector<uint8_t> out = a.ch[c];
        ASSERT_GE(out.size(), src.size());
        out.resize(src.size());  // a DSF file pads its last block
        for (size_t k = 0; k < src.size(); ++k) changed += out[k] != src[k];
        // Bit-exact from one join window after the fade-in to one before the
        // fade-out.
        const size_t first = size_t(unityStart + kDsdJoinWindow) / 8, last = size_t(unityEnd - kDsdJoinWindow) / 8;
        size_t differ = 0;
        for (size_t k = first; k < last; ++k) differ += out[k] != src[k];
        EXPECT_EQ(differ, 0u);

        // The fades where the envelope puts them: 100 ms in, unity, 100 ms
        // out ending 200 ms before the end, then silence.
        const auto levels = dsdLevels(out, rate);
        ASSERT_EQ(levels.size(), 100u);
        for (size_t k = 0; k < levels.size(); ++k) {
            const double want = k >= 80 ? 0.0 : expectedLevel(k, 80, 10, 10);
            EXPECT_NEAR(levels[k], want, 0.012) << "window " << k << ": " << show(levels);
        }

        // No click at the joins: over the unity stretch (less the decoder's
        // reach into the fades) the decoded output keeps to the decoded
        // source. Two streams of the same audio differ by a bit or so in
        // their running sums; a join leaves a pulse as high as that
        // difference at the join times the decoder's response to one bit.
        // Placed well it stays under one bit's pulse, no more than flipping
        // a single bit of the stream would leave (a join a third into the
        // window left 1.6 bits').
        const std::vector<double> ds = decode(src), dout = decode(out);
        double worst = 0.0;
        for (int64_t n = unityStart + kDecodeReach; n < unityEnd; ++n)
            worst = std::max(worst, std::fabs(dout[size_t(n)] - ds[size_t(n)]));
        EXPECT_LT(worst, kBitPulse);
    }
    // Only the ends: 100 ms of fade at each end and the 200 ms of silence
    // after the fade-out, of the 1 s file.
    const double fraction = double(changed) / double(2 * t.bytes[0].size());
    EXPECT_LT(fraction, 0.41);
}

}  // namespace

// The short fade an export applies by default is unity between its ends:
// there the source's bits pass unchanged, and only the faded ends are
// re-modulated and joined to them. Once the whole file was re-modulated
// (98 % of a DSF-to-DSDIFF export's bytes changed).
TEST(DsdOwnRate, ShortFadeChangesOnlyTheEndsAndJoinsWithoutAClick) {
    struct Row {
        const char *source, *output;
        uint32_t rate;
    };
    const Row rows[] = {
        {"s64.dsf", "o64.dff", 2822400},
        {"s128.dff", "o128.dsf", 5644800},
    };
    sxtest::TempDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.source) + " to " + row.output);
        checkShortFadeExport(dir, row.source, row.output, row.rate);
    }
}

// A range whose in point lies inside a byte: DSD ranges are cut at whole
// bytes, so the output starts with the byte that holds the in point, and
// between the fades the output carries the source's bits from there. The
// whole-file case above does not show that a range's envelope, which counts
// from the in point, lines up with the bits the range reads.
TEST(DsdOwnRate, RangeStartingInsideAByteKeepsTheSourceBitsBetweenItsFades) {
    const uint32_t rate = 2822400;
    sxtest::TempDir dir;
    const DsdTone t = dsdTone(dir, "s64.dsf", rate, 1.0);
    const int64_t frames = int64_t(t.bytes[0].size()) * 8;
    for (int64_t shift : {3, 5}) {
        SCOPED_TRACE("in point " + std::to_string(shift) + " bits into its byte");
        const int64_t start = 8 * 4001 + shift, end = frames - 8 * 2000 - 1;
        const int64_t first = start - shift;  // the output's first frame, in the source
        const auto e = regionEnvelope(rate, 0, 0, end, rate / 10, true, start);
        const int64_t unityStart = e[2].start, unityEnd = e[3].start;
        ASSERT_EQ(unityStart, start + rate / 10);
        ASSERT_GT(unityEnd - unityStart, 4 * kDsdJoinWindow);
        Options o;
        o.src = t.path;
        o.dst = dir.file("range" + std::to_string(shift) + ".dff");
        o.type = 3;
        o.rate = rate;
        o.bits = 1;
        o.start = start;
        o.end = end;
        o.envelope = e.data();
        o.envelopeActive = 1;
        int r = -1;
        capture([&] { r = runJob(o, nullptr); });
        ASSERT_EQ(r, 0);
        DsdAudio a;
        ASSERT_TRUE(readDff(o.dst, &a));
        ASSERT_GE(int64_t(a.frames), unityEnd - first);
        auto bit = [](const std::vector<uint8_t> &b, int64_t n) { return (b[size_t(n / 8)] >> (7 - n % 8)) & 1; };
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE("channel " + std::to_string(c));
            int64_t differ = 0, changed = 0;
            for (int64_t n = unityStart + kDsdJoinWindow; n < unityEnd - kDsdJoinWindow; ++n)
                differ += bit(a.ch[c], n - first) != bit(t.bytes[c], n);
            EXPECT_EQ(differ, 0);
            for (int64_t n = 0; n < int64_t(a.frames); ++n) changed += bit(a.ch[c], n) != bit(t.bytes[c], first + n);
            // The fades and the 200 ms after the fade-out, 0.4 s of the
            // 0.98 s: half their bits differ by chance. Re-modulated whole,
            // half of all bits would.
            EXPECT_LT(double(changed) / double(a.frames), 0.3);
        }
    }
}

// A faded DSD export at its own rate ends 200 ms after its fade-out, and its
// last 10 ms must be as quiet as the silence before them and as the end of
// a file of pure DSD silence. The decoder (the test's own low-pass) runs on
// past the last bit, as a decoder that flushes its filter does: a stream
// cut off while the modulator still runs on its own integrators leaves a
// tick there. Once the modulator never reached the mute pattern in those
// 200 ms: the last 10 ms of a DSF-to-DSDIFF export peaked at -44 dB where
// the silence before them peaked at -81 dB and pure silence ends at -102
// dB, their RMS 30 to 60 dB above pure silence's end. The lengths: whole
// blocks, a last block of one byte, a region too short for its two fades
// (whose fade-in never reaches unity), and DSD128.
TEST(DsdOwnRate, AFadedExportEndsAsQuietlyAsSilence) {
    struct Row {
        const char *source, *output;
        uint32_t rate;
        uint32_t bytes;  // per channel
    };
    const Row rows[] = {
        {"s64.dsf", "o64.dff", 2822400, 352800},
        {"s64.dsf", "short.dff", 2822400, 117601},
        {"s64.dff", "o64.dsf", 2822400, 123457},
        {"s128.dsf", "o128.dff", 5644800, 352800},
    };
    sxtest::TempDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.source) + " to " + row.output + ", " + std::to_string(row.bytes) + " bytes");
        DsdTone t;
        t.bytes = dsdSine(row.rate, row.bytes);
        t.path = dir.file(row.source);
        const bool dsfIn = std::string(row.source).find(".dsf") != std::string::npos;
        sxtest::writeAll(t.path, dsfIn ? sxgen::dsf(row.rate, t.bytes) : sxgen::dsdiff(row.rate, t.bytes));
        const int64_t frames = int64_t(row.bytes) * 8;
        const auto e = regionEnvelope(row.rate, 0, 0, frames, row.rate / 10, true);
        const int64_t silentFrom = e[4].start;
        ASSERT_EQ(frames - silentFrom, int64_t(row.rate) / 5);
        Options o;
        o.src = t.path;
        o.dst = dir.file(row.output);
        o.type = std::string(row.output).find(".dsf") != std::string::npos ? 2 : 3;
        o.rate = row.rate;
        o.bits = 1;
        o.envelope = e.data();
        o.envelopeActive = 1;
        int r = -1;
        capture([&] { r = runJob(o, nullptr); });
        ASSERT_EQ(r, 0);
        DsdAudio a;
        ASSERT_TRUE(o.type == 2 ? readDsf(o.dst, &a) : readDff(o.dst, &a));
        ASSERT_EQ(a.frames, uint64_t(frames));

        // Pure DSD silence as the output's file holds it: the idle byte 0x96
        // (DSF stores it in its own bit order: 0x69 as read here).
        const std::vector<uint8_t> pure(row.bytes, o.type == 2 ? 0x69 : 0x96);
        const int64_t win = row.rate / 100, n = frames;
        auto peak = [](const std::vector<double> &y, int64_t from, int64_t to) {
            double m = 0.0;
            for (int64_t k = from; k < to; ++k) m = std::max(m, std::fabs(y[size_t(k)]));
            return m;
        };
        auto rms = [](const std::vector<double> &y, int64_t from, int64_t to) {
            double m = 0.0;
            for (int64_t k = from; k < to; ++k) m += y[size_t(k)] * y[size_t(k)];
            return std::sqrt(m / double(to - from));
        };
        const std::vector<double> dp = decode(pure, true);
        const double pureEnd = rms(dp, n - win, n + kDecodeReach);
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE("channel " + std::to_string(c));
            a.ch[c].resize(row.bytes);
            const std::vector<double> y = decode(a.ch[c], true);
            // The silence: from 10 ms after the fade-out (past the decoder's
            // reach into the fade) to the last 10 ms.
            const double silence = peak(y, silentFrom + win, n - win);
            const double endPeak = peak(y, n - win, n + kDecodeReach);
            const double endRms = rms(y, n - win, n + kDecodeReach);
            EXPECT_LE(endPeak, std::max(silence, peak(dp, n - win, n + kDecodeReach)))
                << "silence " << 20 * std::log10(silence) << " dB, end " << 20 * std::log10(endPeak) << " dB";
            EXPECT_LE(endRms, 2.0 * pureEnd) << "end " << 20 * std::log10(endRms) << " dB RMS, pure silence "
                                             << 20 * std::log10(pureEnd) << " dB RMS";
        }
    }
}
