// Rate pairs end to end, judged by their audio: a sine in one channel and
// silence in the other (or a sine alone in mono) go through a whole job,
// and the output must hold the planned frames, the sine at its frequency
// and level, and the silent channel silent. DSD outputs are decoded here
// with a plain windowed-sinc low-pass; DSD sources come from a test-side
// second-order delta-sigma loop. Short fixtures (20 ms) keep the many
// transforms of the frequency-domain method cheap.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "audiogen.h"
#include "morphex/rateplan.h"
#include "morphextestutil.h"

using namespace mxtest;

namespace {

constexpr double kToneHz = 1000.0;
constexpr double kPcmAmp = 0.5;   // a PCM source's sine
constexpr double kDsdAmp = 0.25;  // a DSD source's sine, as the mean of its +-1 bits

// DSD work bytes of amp x sin(2 pi f t) through a second-order loop; amp 0
// gives the loop's idle pattern, the silence of a real recording.
std::vector<uint8_t> modulate(uint32_t rate, uint32_t samples, double amp) {
    std::vector<uint8_t> out(samples / 8, 0);
    double i1 = 0.0, i2 = 0.0, fb = 0.0;
    for (uint32_t n = 0; n < samples; ++n) {
        const double x = amp * std::sin(2 * M_PI * kToneHz * n / rate);
        i1 += x - fb;
        i2 += i1 - fb;
        const bool one = i2 >= 0.0;
        fb = one ? 1.0 : -1.0;
        if (one) out[n / 8] |= uint8_t(0x80 >> (n % 8));
    }
    return out;
}

// WSD: a 2048-byte header, then channel bytes interleaved as in DSDIFF.
bool readWsd(const std::string &path, uint32_t channels, DsdAudio *a) {
    std::vector<uint8_t> f = sxtest::readAll(path);
    if (f.size() < 2048 || std::memcmp(&f[0], "1bit", 4) != 0) return false;
    a->channels = f[44];
    a->rate = uint32_t(sxgen::getBe(f, 36, 4));
    const uint64_t size = sxgen::getBe(f, 12, 4) | (sxgen::getBe(f, 16, 4) << 32);
    if (a->channels != channels || size < 2048 || size > f.size()) return false;
    a->dataBytes = size - 2048;
    a->frames = a->dataBytes / channels * 8;
    for (uint64_t i = 0; i + channels <= a->dataBytes; i += channels)
        for (uint32_t c = 0; c < channels; ++c) a->ch[c].push_back(f[2048 + i + c]);
    return true;
}

// One channel of DSD bits as +-1 through a Blackman-windowed sinc at 20 kHz,
// taken at 88.2 or 96 kHz (every rate / 88200-th or rate / 96000-th point).
std::vector<double> decodeDsd(const std::vector<uint8_t> &bytes, uint64_t frames, uint32_t rate) {
    const uint32_t step = rate % 44100 == 0 ? rate / 88200 : rate / 96000;
    const int half = int(step) * 64;
    std::vector<double> h(2 * half + 1);
    double sum = 0;
    for (int k = -half; k <= half; ++k) {
        const double x = 2 * 20000.0 / rate;
        const double s = k == 0 ? x : std::sin(M_PI * x * k) / (M_PI * k);
        const double w = 0.42 + 0.5 * std::cos(M_PI * k / half) + 0.08 * std::cos(2 * M_PI * k / half);
        h[k + half] = s * w;
        sum += s * w;
    }
    for (double &v : h) v /= sum;
    std::vector<double> y;
    for (uint64_t c = half; c + half < frames; c += step) {
        double acc = 0;
        for (int k = -half; k <= half; ++k) {
            const uint64_t n = c + k;
            acc += h[k + half] * (((bytes[n / 8] >> (7 - n % 8)) & 1) ? 1.0 : -1.0);
        }
        y.push_back(acc);
    }
    return y;
}

struct Tone {
    double hz = 0, amp = 0;
};

// Frequency from the upward zero crossings (a least-squares line through
// their interpolated times), then the amplitude of the best-fitting sine at
// that frequency. The first and last 10 % are left out: filter edges.
Tone measureTone(const std::vector<double> &x, double rate) {
    const size_t a = x.size() / 10, b = x.size() - x.size() / 10;
    std::vector<double> t;
    for (size_t n = a; n + 1 < b; ++n)
        if (x[n] < 0 && x[n + 1] >= 0) t.push_back(double(n) + x[n] / (x[n] - x[n + 1]));
    Tone r;
    if (t.size() < 3) return r;
    double sk = 0, st = 0, skk = 0, skt = 0;
    const double m = double(t.size());
    for (size_t k = 0; k < t.size(); ++k) sk += k, st += t[k], skk += double(k) * k, skt += k * t[k];
    const double period = (m * skt - sk * st) / (m * skk - sk * sk);
    r.hz = rate / period;
    // Least squares on sin, cos and a constant at that frequency.
    double m3[3][4] = {};
    for (size_t n = a; n < b; ++n) {
        const double w = 2 * M_PI * r.hz * double(n) / rate;
        const double v[3] = {std::sin(w), std::cos(w), 1.0};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m3[i][j] += v[i] * v[j];
            m3[i][3] += v[i] * x[n];
        }
    }
    for (int i = 0; i < 3; ++i)
        for (int k = i + 1; k < 3; ++k) {
            const double f = m3[k][i] / m3[i][i];
            for (int j = i; j < 4; ++j) m3[k][j] -= f * m3[i][j];
        }
    double s[3];
    for (int i = 2; i >= 0; --i) {
        double v = m3[i][3];
        for (int j = i + 1; j < 3; ++j) v -= m3[i][j] * s[j];
        s[i] = v / m3[i][i];
    }
    r.amp = std::hypot(s[0], s[1]);
    return r;
}

double rmsDb(const std::vector<double> &x) {
    const size_t a = x.size() / 10, b = x.size() - x.size() / 10;
    double e = 0;
    for (size_t n = a; n < b; ++n) e += x[n] * x[n];
    return 10 * std::log10(e / double(b - a) + 1e-30);
}

// The output's channels as numbers at a rate of `rate` (PCM as written,
// DSD decoded) and its frame count as its header or sizes state it.
bool readOutput(const std::string &path, uint32_t type, uint32_t channels, uint32_t outRate,
                std::vector<double> chans[2], uint32_t *rate, int64_t *frames) {
    if (type == kAudioFileWAV) {
        std::vector<uint8_t> f = sxtest::readAll(path);
        size_t off = 0;
        uint32_t size = 0;
        if (!riffChunk(f, "data", &off, &size) || off + size > f.size()) return false;
        *frames = size / (3 * channels);
        for (int64_t i = 0; i < *frames; ++i)
            for (uint32_t c = 0; c < channels; ++c) {
                const uint8_t *p = &f[off + 3 * (channels * i + c)];
                const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
                chans[c].push_back(v / 8388608.0);
            }
        *rate = outRate;
        return true;
    }
    DsdAudio a;
    const bool ok = type == kAudioFileDSF      ? readDsf(path, &a)
                    : type == kAudioFileDSDIFF ? readDff(path, &a)
                                               : readWsd(path, channels, &a);
    if (!ok || a.channels != channels || a.rate != outRate) return false;
    *frames = int64_t(a.frames);
    for (uint32_t c = 0; c < channels; ++c) {
        if (a.ch[c].size() * 8 < a.frames) return false;
        chans[c] = decodeDsd(a.ch[c], a.frames, a.rate);
    }
    *rate = a.rate % 44100 == 0 ? 88200 : 96000;
    return true;
}

struct Pair {
    const char *name;
    uint32_t inRate, srcType, outRate, outType, mode;
    int result = 0;
};

const char *typeName(uint32_t t) {
    return t == kAudioFileWAV ? "wav" : t == kAudioFileDSF ? "dsf" : t == kAudioFileDSDIFF ? "dff" : "wsd";
}

// Frames of a 20 ms source (a whole number of DSD bytes).
uint32_t sourceFrames(uint32_t rate) { return rate / 50 - (rate / 50) % 8; }

}  // namespace

// One pair, mono or stereo: the job's result, then the output's frames,
// tone and silence.
static void checkPair(const sxtest::TempDir &dir, const Pair &pr, uint32_t channels) {
    SCOPED_TRACE(std::string(pr.name) + (channels == 1 ? " mono" : " stereo"));
    const bool dsdSrc = pr.srcType != kAudioFileWAV;
    const uint32_t frames = sourceFrames(pr.inRate);
    // Stereo: the left channel silent, the sine on the right.
    const std::string src = dir.file(std::string("in") + (dsdSrc ? ".dff" : ".wav"));
    if (dsdSrc) {
        std::vector<std::vector<uint8_t>> chans;
        if (channels == 2) chans.push_back(modulate(pr.inRate, frames, 0.0));
        chans.push_back(modulate(pr.inRate, frames, kDsdAmp));
        sxtest::writeAll(src, sxgen::dsdiff(pr.inRate, chans));
    } else {
        sxtest::writeAll(src, makeWav(pr.inRate, 24, uint16_t(channels), 1, frames, [&](uint32_t f, int c) {
                             return channels == 2 && c == 0 ? 0.0
                                                            : kPcmAmp * std::sin(2 * M_PI * kToneHz * f / pr.inRate);
                         }));
    }
    Options o;
    o.src = src;
    o.dst = dir.file(std::string("out.") + typeName(pr.outType));
    o.rate = pr.outRate;
    o.type = pr.outType;
    o.bits = pr.outType == kAudioFileWAV ? 24 : 1;
    o.channels = channels;
    o.mode = pr.mode;
    std::remove(o.dst.c_str());
    int r = 0;
    const std::string text = capture([&] { r = runJob(o, nullptr); });
    ASSERT_EQ(r, pr.result) << text;
    if (r != 0) {
        EXPECT_NE(access(o.dst.c_str(), F_OK), 0) << "a refused job left its output";
        return;
    }

    std::vector<double> out[2];
    uint32_t rate = 0;
    int64_t got = 0;
    ASSERT_TRUE(readOutput(o.dst, pr.outType, channels, pr.outRate, out, &rate, &got));
    const uint64_t g = std::gcd<uint64_t>(pr.inRate, pr.outRate);
    EXPECT_EQ(got, int64_t(uint64_t(frames) * (pr.outRate / g) / (pr.inRate / g)));

    // A DSD source's sine is its bits' mean; as numbers the bits are
    // +-2, so PCM outputs carry twice that, DSD outputs the same.
    const double srcAmp = dsdSrc ? kDsdAmp : kPcmAmp;
    const double want = dsdSrc && pr.outType == kAudioFileWAV ? 2 * srcAmp : srcAmp;
    const Tone t = measureTone(out[channels - 1], rate);
    EXPECT_NEAR(t.hz, kToneHz, 0.5);
    EXPECT_NEAR(20 * std::log10(t.amp / want), 0.0, 0.1);
    if (channels == 2) {
        // PCM keeps silence below the 24-bit step; a modulated DSD
        // output keeps its noise out of the audio band.
        const double floor = pr.outType == kAudioFileWAV ? -120.0 : -80.0;
        EXPECT_LT(rmsDb(out[0]), floor);
    }
}

// 48 kHz-family DSD written as 44.1 kHz-family DSD must come out in whole
// bytes of each channel (frame count, channel order, silence); the FFT
// method must take the pairs whose step at the common rate is longer than
// one transform, and those converted in two stages. Each pair runs mono and
// stereo.
TEST(Mode3Pairs, EveryPairKeepsFramesPitchLevelAndSilence) {
    const Pair pairs[] = {
        {"dsd64x48-dff64", 3072000, kAudioFileDSDIFF, 2822400, kAudioFileDSDIFF, kRatePlanModeFft},
        {"dsd64x48-dsf64", 3072000, kAudioFileDSDIFF, 2822400, kAudioFileDSF, kRatePlanModeFft},
        {"dsd64x48-wsd128", 3072000, kAudioFileDSDIFF, 5644800, kAudioFileWSD, kRatePlanModeFft},
        // One filter would be far too short for a common rate of
        // 451.584 MHz and these cut-offs: the pairs go in two stages.
        {"dsd64x48-wav44", 3072000, kAudioFileDSDIFF, 44100, kAudioFileWAV, kRatePlanModeFft},
        {"dsd64x48-wav88", 3072000, kAudioFileDSDIFF, 88200, kAudioFileWAV, kRatePlanModeFft},
        {"dsd64x48-wav176", 3072000, kAudioFileDSDIFF, 176400, kAudioFileWAV, kRatePlanModeFft},
        {"wav192-wav44", 192000, kAudioFileWAV, 44100, kAudioFileWAV, kRatePlanModeFft},
        {"wav44-wav192", 44100, kAudioFileWAV, 192000, kAudioFileWAV, kRatePlanModeFft},
        {"wav44-wav384", 44100, kAudioFileWAV, 384000, kAudioFileWAV, kRatePlanModeFft},
        {"wav44-wav768", 44100, kAudioFileWAV, 768000, kAudioFileWAV, kRatePlanModeFft},
        {"wav22-wav96", 22050, kAudioFileWAV, 96000, kAudioFileWAV, kRatePlanModeFft},
        // The time-domain method met the same partial bytes with DSD128 of
        // the 48 kHz family.
        {"dsd128x48-dff64", 6144000, kAudioFileDSDIFF, 2822400, kAudioFileDSDIFF, 0},
        {"dsd128x48-dsf64-mode2", 6144000, kAudioFileDSDIFF, 2822400, kAudioFileDSF, kRatePlanModeLongFir},
    };
    sxtest::TempDir dir;
    for (const Pair &pr : pairs)
        for (uint32_t channels : {1u, 2u}) checkPair(dir, pr, channels);
}
