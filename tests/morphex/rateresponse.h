// Frequency response of every rate pair the library converts, measured from
// outside the converter: a multitone made here (PCM samples written here, DSD
// from a second-order delta-sigma loop of this file) goes through a whole job
// as the program runs one, and the level of each tone is read back, with a
// DFT computed here, from the file written (WAV samples, DSDIFF bits) or from
// the blocks a playback feed hands over.
//
// Every source rate a file can have in the two families (PCM from 8 kHz to
// 768 kHz, DSD64 to DSD512 of 44.1 kHz and of 48 kHz) goes to every output
// rate of the rate table, as WAV and, at DSD rates, as DSDIFF, with each
// filter method (the computed length, the 32767-tap FIR, the FFT method; the
// plan treats every other method value like the first). Playback feeds run
// where their cut-off differs from an export's. Each tone must come out
// within 0.1 dB of what went in, up to the band's edge: 20 kHz, or 0.7 of
// the cut-off (0.45 of the lower rate) where that is lower, which is as far
// as a filter holding the 8 sinc zero crossings a side that the length rule
// gives stays within 0.1 dB. The output must hold the range's frames, and a
// PCM output of a PCM source must stand at the source's times.
//
// The job converts a range from the middle of its source, as an export of
// an in-out range does, so that its filters read real signal on both sides
// of every output frame and the whole output is measured in its steady state.
//
// test_rateresponse.cpp runs the table, a test per source rate or group of
// PCM rates.
//
// SONVEX_RATERESPONSE_PRINT=1 prints every row's levels.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "audiogen.h"
#include "morphextestutil.h"

using namespace mxtest;

namespace {

const uint32_t kOutRates[] = {44100,  48000,  88200,  96000,   176400,  192000,   352800,
                              384000, 705600, 768000, 2822400, 5644800, 11289600, 22579200};
constexpr uint32_t kLowestDsdRate = 2822400;

constexpr int kTones = 4;
constexpr double kPcmAmp = 0.2;   // each tone of a PCM source, and of a PCM output
constexpr double kBitsAmp = 0.1;  // each tone as the mean of DSD bits (+-1): a bit reads as +-2 in PCM
const double kPhase[2][kTones] = {{0.3, 1.7, 2.9, 4.4}, {1.3, 2.7, 3.9, 5.4}};
constexpr double kDsdGain = 18014398509481984.0;  // 2^54: a feed at a DSD rate hands PCM at half the modulator's scale

// Signal around a range on either side, seconds: the reach of the longest
// filters a method takes. From a PCM source they are centred on their
// output and span at most 32767 taps at a common rate of at least the
// higher of the two rates; from DSD they look ahead only, and at a DSD rate
// even 32767 taps span 12 ms.
double pcmMargin(uint32_t in, uint32_t out) { return 0.005 + 16384.0 / std::max(in, out); }
constexpr double kDsdLead = 0.001, kDsdTail = 0.015;
constexpr double kGuard = 0.0005;  // output left out at a range's ends: the modulator's start

// Analysis window (s): tones on multiples of 1 / window fall on its bins,
// and under a Hann window a tone two bins or more away from another leaves
// nothing in its bin, nor does the modulators' noise far above. At high
// output rates, where every output frame costs a filter's taps, the window
// is shorter and its lowest tone (two bins) 200 Hz (from 352.8 kHz) or
// 400 Hz (DSD rates) instead of 20 Hz: a windowed-sinc low-pass departs from
// its gain at 0 Hz as the square of the frequency, so its levels at 20 Hz
// and 400 Hz agree within 0.0001 dB wherever it is within 0.1 dB at the
// band's edge.
double windowFor(uint32_t out) { return out >= kLowestDsdRate ? 0.005 : out >= 352800 ? 0.01 : 0.1; }

// The band a conversion keeps flat: to 20 kHz, or to 0.7 of the cut-off.
double bandEdge(uint32_t in, uint32_t out) { return std::min(20000.0, 0.7 * 0.45 * std::min(in, out)); }

struct Tones {
    double hz[kTones];
};
// Two bins up, 1 kHz (or halfway to the next where 1 kHz lies within two
// bins of another), half the band and its edge.
Tones tonesFor(uint32_t in, uint32_t out) {
    const double bin = 1.0 / windowFor(out);
    const double low = 2 * bin, edge = std::floor(bandEdge(in, out) / bin) * bin;
    const double half = std::round(edge / bin / 2) * bin;
    const double second =
        1000.0 - low >= 2 * bin && half - 1000.0 >= 2 * bin ? 1000.0 : std::round((low + half) / bin / 2) * bin;
    return {{low, second, half, edge}};
}

// The source range of a row: from a whole byte of DSD, for a length of
// whole frames at both rates (and whole bytes of DSD), long enough for the
// window and the guards; the source frames its file must hold beyond it.
struct Range {
    int64_t start = 0, end = 0;  // source frames
    int64_t outFrames = 0;
    int64_t fileFrames = 0;
};
Range rangeFor(uint32_t in, uint32_t out) {
    const bool dsd = in >= kLowestDsdRate;
    const double step = 8.0 / double(std::gcd(in, out));
    const double len = std::ceil((windowFor(out) + 2 * kGuard) / step - 1e-9) * step;
    Range r;
    r.start = (int64_t(std::ceil((dsd ? kDsdLead : pcmMargin(in, out)) * in)) + 7) / 8 * 8;
    r.end = r.start + std::llround(len * in);
    r.outFrames = std::llround(len * out);
    r.fileFrames = (r.end + int64_t(std::ceil((dsd ? kDsdTail : pcmMargin(in, out)) * in)) + 7) / 8 * 8;
    return r;
}

// Sum of the tones at successive samples of one channel, by rotation (a
// sine per tone and sample would cost more than the conversions).
class ToneSum {
public:
    ToneSum(const Tones &t, double rate, double amp, int channel) : amp_(amp) {
        for (int k = 0; k < kTones; ++k) {
            w_[k] = 2 * M_PI * t.hz[k] / rate;
            phase_[k] = kPhase[channel][k];
        }
    }
    double next() {
        if ((n_ & 0xFFFF) == 0)
            for (int k = 0; k < kTones; ++k) {
                z_[k] = std::polar(1.0, w_[k] * double(n_) + phase_[k]);
                step_[k] = std::polar(1.0, w_[k]);
            }
        double s = 0;
        for (int k = 0; k < kTones; ++k) {
            s += z_[k].imag();
            z_[k] *= step_[k];
        }
        ++n_;
        return amp_ * s;
    }

private:
    double amp_;
    double w_[kTones], phase_[kTones];
    std::complex<double> z_[kTones], step_[kTones];
    uint64_t n_ = 0;
};

// DSD bits of the tones through a second-order loop, whose signal transfer
// is exactly one: the bits' mean is the tones.
std::vector<uint8_t> modulate(const Tones &t, uint32_t rate, uint64_t samples, int channel) {
    std::vector<uint8_t> out(samples / 8, 0);
    ToneSum x(t, rate, kBitsAmp, channel);
    double i1 = 0.0, i2 = 0.0, fb = 0.0;
    for (uint64_t n = 0; n < samples; ++n) {
        i1 += x.next() - fb;
        i2 += i1 - fb;
        const bool one = i2 >= 0.0;
        fb = one ? 1.0 : -1.0;
        if (one) out[n / 8] |= uint8_t(0x80 >> (n % 8));
    }
    return out;
}

// Each tone's amplitude over `count` frames from `first`, both channels: the
// DFT at the tones' bins under a Hann window, frames given in order.
class ToneMeter {
public:
    ToneMeter(const Tones &t, double rate, int64_t first, int64_t count) : first_(first), count_(count) {
        for (int k = 0; k < kTones; ++k) w_[k] = 2 * M_PI * t.hz[k] / rate;
    }
    void add(int64_t frame, double l, double r) {
        const int64_t n = frame - first_;
        if (n < 0 || n >= count_) return;
        if (n != next_ || (n & 0xFFF) == 0) {
            for (int k = 0; k < kTones; ++k) {
                z_[k] = std::polar(1.0, -w_[k] * double(n));
                step_[k] = std::polar(1.0, -w_[k]);
            }
            hann_ = std::polar(1.0, 2 * M_PI * double(n) / double(count_));
            hannStep_ = std::polar(1.0, 2 * M_PI / double(count_));
        }
        next_ = n + 1;
        const double w = 0.5 - 0.5 * hann_.real();
        for (int k = 0; k < kTones; ++k) {
            sum_[0][k] += w * l * z_[k];
            sum_[1][k] += w * r * z_[k];
            z_[k] *= step_[k];
        }
        hann_ *= hannStep_;
        ++seen_;
    }
    bool complete() const { return seen_ == count_; }
    // 2 |sum| over the window's sum, count / 2.
    double amplitude(int ch, int k) const { return 4.0 * std::abs(sum_[ch][k]) / double(count_); }
    // The phase of the tone's sine at the window's first frame.
    double phase(int ch, int k) const { return std::arg(sum_[ch][k]) + M_PI / 2; }

private:
    int64_t first_, count_, next_ = -1, seen_ = 0;
    double w_[kTones];
    std::complex<double> z_[kTones], step_[kTones], sum_[2][kTones] = {}, hann_, hannStep_;
};

// Sources by rate and tones, made once for all the rows that share them
// (made anew, longer, when a row needs more frames).
class Sources {
public:
    explicit Sources(const sxtest::TempDir &dir) : dir_(dir) {}
    const std::string &get(uint32_t in, const Tones &t, int64_t needed) {
        const std::string key = std::to_string(in) + "-" + std::to_string(t.hz[0]) + "-" + std::to_string(t.hz[3]);
        auto it = cache_.find(key);
        if (it != cache_.end() && it->second.second >= needed) return it->second.first;
        const bool dsd = in >= kLowestDsdRate;
        // Room for the longest range of the rate's rows (its margins are
        // widest at the lowest output rate), at once.
        const uint64_t frames = uint64_t(std::max<int64_t>(needed, rangeFor(in, 44100).fileFrames));
        std::string path = dir_.file("src" + std::to_string(count_++) + (dsd ? ".dff" : ".wav"));
        if (dsd) {
            sxtest::writeAll(path, sxgen::dsdiff(in, {modulate(t, in, frames, 0), modulate(t, in, frames, 1)}));
        } else {
            std::vector<double> v[2];
            for (int c = 0; c < 2; ++c) {
                ToneSum x(t, in, kPcmAmp, c);
                v[c].resize(frames);
                for (double &y : v[c]) y = x.next();
            }
            sxtest::writeAll(path, makeWav(in, 24, 2, 1, uint32_t(frames), [&](uint32_t f, int c) { return v[c][f]; }));
        }
        cache_[key] = {path, int64_t(frames)};
        return cache_[key].first;
    }

private:
    const sxtest::TempDir &dir_;
    std::map<std::string, std::pair<std::string, int64_t>> cache_;
    int count_ = 0;
};

struct Row {
    uint32_t in, out;
    uint32_t outType;  // kAudioFileWAV or kAudioFileDSDIFF
    uint32_t mode;
    bool feed;
    std::string name() const {
        return std::to_string(in) + " -> " + std::to_string(out) + (outType == kAudioFileWAV ? " wav" : " dff") +
               " mode " + std::to_string(mode) + (feed ? " feed" : " export");
    }
};

// A playback feed's blocks go to a function of the test: frame index, left,
// right.
thread_local std::function<void(int64_t, double, double)> *tSink = nullptr;
thread_local int64_t tProduced = 0;
int feedBlock(uint64_t produced, int frames, int, int slot, int, void *pcm, unsigned char **, int, int, int,
              unsigned int *) {
    const double *b = static_cast<double **>(pcm)[slot];
    const int64_t first = int64_t(produced) - frames;
    for (int i = 0; i < frames; ++i) (*tSink)(first + i, b[2 * i], b[2 * i + 1]);
    tProduced = int64_t(produced);
    return 0;
}
int feedStatus(int) { return 1; }
int feedError(int) { return 0; }
int feedWorking(long long *) { return 0; }

struct Feed {
    uint32_t out, outType, mode;
    int64_t start, end;
    bool shortBlocks = false;               // blocks of 1/80 s
    const tDspVolItem *envelope = nullptr;  // else unity
};

// Runs a playback feed of `src`; its frames go to `sink`. The job's result.
int feedJob(const std::string &src, const Feed &f, std::function<void(int64_t, double, double)> sink,
            int64_t *produced) {
    int progress = 0;
    tMorphexSendParams send;
    send.progress = &progress;
    send.rateIndex = uint32_t(getFreqIndexFromFsValue(int(f.out)));
    send.fileType = f.outType;
    send.bits = f.outType == kAudioFileWAV ? 24 : 1;
    send.outChannels = 2;
    send.mode = f.mode;
    send.command = kMorphexCmdPlay;
    tMorphexCom com;
    com.command = kMorphexComFeedOnly;
    com.startSample = f.start;
    com.endSample = f.end;
    com.ringBlocks = 4;
    com.pureDsdFeed = f.shortBlocks ? 1 : 0;
    com.envelopeActive = f.envelope ? 1 : 0;
    double panVol[16] = {1.0, 0.0, 0.0, 1.0};
    tDspVolItem unity[2];
    unity[0].level = 1.0;
    unity[1].start = kDspVolEnd;
    unity[1].level = 1.0;
    const std::vector<int16_t> src16 = sxtest::u16(src), dst16 = sxtest::u16("");
    const wchar16 *list[1] = {src16.data()};
    const int count = 1;
    tSink = &sink;
    tProduced = 0;
    int r = 0;
    const std::string text = capture([&] {
        r = morphexSub(dst16.data(), list, nullptr, &send, panVol, &count, &com, feedBlock, feedStatus,
                       f.envelope ? f.envelope : unity, feedError, feedWorking);
    });
    if (r != 0) ADD_FAILURE() << text;
    *produced = tProduced;
    return r;
}

// The samples of a 24-bit stereo WAV, full scale 1.0, frame by frame.
bool readWav24(const std::string &path, const std::function<void(int64_t, double, double)> &sink, int64_t *frames) {
    const std::vector<uint8_t> f = sxtest::readAll(path);
    size_t off = 0;
    uint32_t size = 0;
    if (!riffChunk(f, "data", &off, &size) || off + size > f.size()) return false;
    *frames = size / 6;
    for (int64_t i = 0; i < *frames; ++i) {
        double x[2];
        for (int c = 0; c < 2; ++c) {
            const uint8_t *p = &f[off + 6 * size_t(i) + 3 * size_t(c)];
            x[c] = double(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) / 8388608.0;
        }
        sink(i, x[0], x[1]);
    }
    return true;
}

// The bits of a stereo DSDIFF as +-1, frame by frame.
bool readDffBits(const std::string &path, const std::function<void(int64_t, double, double)> &sink, int64_t *frames) {
    DsdAudio a;
    if (!readDff(path, &a) || a.channels != 2) return false;
    *frames = int64_t(a.frames);
    for (uint64_t i = 0; i < a.frames; ++i) {
        const int s = 7 - int(i % 8);
        sink(int64_t(i), ((a.ch[0][i / 8] >> s) & 1) ? 1.0 : -1.0, ((a.ch[1][i / 8] >> s) & 1) ? 1.0 : -1.0);
    }
    return true;
}

// Level of every tone, both channels, in dB relative to what went in; and
// by how many seconds a PCM source's second tone (1 kHz) comes out late.
struct Measured {
    double db[2][kTones];
    double lag = 0;
};

// Converts a row's range and measures its tones; false when the job failed
// or the output was not of the range's length (a failure is recorded).
bool measureRow(const sxtest::TempDir &dir, Sources &sources, const Row &r, const Tones &t, Measured *out) {
    SCOPED_TRACE(r.name());
    const Range range = rangeFor(r.in, r.out);
    const std::string &src = sources.get(r.in, t, range.fileFrames);
    const int64_t window = std::llround(windowFor(r.out) * r.out);
    ToneMeter meter(t, r.out, (range.outFrames - window) / 2, window);
    // A feed at a DSD rate hands PCM scaled for the modulator; a DSDIFF's
    // bits carry half the PCM level.
    const double scale = r.feed && r.outType != kAudioFileWAV ? 1.0 / kDsdGain : 1.0;
    auto sink = [&](int64_t i, double l, double rr) { meter.add(i, l * scale, rr * scale); };
    int64_t got = 0;
    if (r.feed) {
        if (feedJob(src, {r.out, r.outType, r.mode, range.start, range.end}, sink, &got) != 0) return false;
    } else {
        Options o;
        o.src = src;
        o.dst = dir.file(r.outType == kAudioFileWAV ? "out.wav" : "out.dff");
        o.rate = r.out;
        o.type = r.outType;
        o.bits = r.outType == kAudioFileWAV ? 24 : 1;
        o.mode = r.mode;
        o.start = range.start;
        o.end = range.end;
        o.ring = 4;
        int res = 0;
        const std::string text = capture([&] { res = runJob(o, nullptr); });
        EXPECT_EQ(res, 0) << text;
        if (res != 0) return false;
        EXPECT_TRUE(r.outType == kAudioFileWAV ? readWav24(o.dst, sink, &got) : readDffBits(o.dst, sink, &got));
        std::remove(o.dst.c_str());
    }
    EXPECT_EQ(got, range.outFrames) << "output frames";
    EXPECT_TRUE(meter.complete()) << "the output ends inside the window";
    if (got != range.outFrames || !meter.complete()) return false;
    const bool bits = r.outType != kAudioFileWAV && !r.feed;
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < kTones; ++k)
            out->db[c][k] = 20 * std::log10(meter.amplitude(c, k) / (bits ? kBitsAmp : kPcmAmp));
    // The source's second sine at the window's first frame, by the time that
    // frame stands for.
    const double at = double(range.start) / r.in + double((range.outFrames - window) / 2) / r.out;
    const double ideal = kPhase[0][1] + 2 * M_PI * t.hz[1] * at;
    out->lag = std::remainder(ideal - meter.phase(0, 1), 2 * M_PI) / (2 * M_PI * t.hz[1]);
    return true;
}

// The modulator of a DSD output has a response of its own, rising towards
// 20 kHz (about +0.11 dB there at 2.8224 MHz, a quarter of that at twice the
// rate). It is measured here at a row's tones on a 352.8 kHz PCM source,
// whose rise to the DSD rate is an integer step with a cut-off far above the
// band (its WAV output is flat to within 0.001 dB at 20 kHz), and a DSD
// output's levels are taken relative to it. (That pair's own DSDIFF rows in
// the computed-length method are thus measured against themselves; its WAV
// rows are measured outright.)
class ModulatorResponse {
public:
    ModulatorResponse(const sxtest::TempDir &dir, Sources &sources) : dir_(dir), sources_(sources) {}
    const Measured *at(uint32_t out, const Tones &t) {
        const std::string key = std::to_string(out) + "-" + std::to_string(t.hz[0]) + "-" + std::to_string(t.hz[3]);
        auto it = cache_.find(key);
        if (it == cache_.end()) {
            Measured m;
            SCOPED_TRACE("the modulator's own response");
            if (!measureRow(dir_, sources_, {kReferenceRate, out, kAudioFileDSDIFF, 0, false}, t, &m)) return nullptr;
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < kTones; ++k) EXPECT_LT(std::fabs(m.db[c][k]), 0.2) << t.hz[k] << " Hz";
            it = cache_.emplace(key, m).first;
        }
        return &it->second;
    }
    static constexpr uint32_t kReferenceRate = 352800;

private:
    const sxtest::TempDir &dir_;
    Sources &sources_;
    std::map<std::string, Measured> cache_;
};

// Playback feeds are planned with other cut-offs than exports where a DSD
// rate is involved and the lower rate's 0.45 reaches 1.2 MHz, or a DSD64
// source goes to 176.4 kHz or more of PCM.
bool feedDiffers(uint32_t in, uint32_t out) {
    if (in % 44100 == 0 && out % 44100 == 0 && in >= out && out < kLowestDsdRate) return false;
    return 0.45 * std::min(in, out) >= 1200000.0 || (in == kLowestDsdRate && out >= 176400 && out < 1411200);
}

std::vector<Row> rowsFor(uint32_t in) {
    std::vector<Row> rows;
    for (uint32_t out : kOutRates)
        for (uint32_t type : {uint32_t(kAudioFileWAV), uint32_t(kAudioFileDSDIFF)}) {
            if (type != kAudioFileWAV && out < kLowestDsdRate) continue;
            // Equal rates have no filter to choose.
            const std::vector<uint32_t> modes = in == out ? std::vector<uint32_t>{0} : std::vector<uint32_t>{0, 2, 3};
            for (uint32_t mode : modes) {
                rows.push_back({in, out, type, mode, false});
                if (in != out && feedDiffers(in, out)) rows.push_back({in, out, type, mode, true});
            }
        }
    return rows;
}

// Every row of one source rate (inline: not every program that includes
// this header runs the table).
inline void checkSource(uint32_t in) {
    sxtest::TempDir dir;
    Sources sources(dir);
    ModulatorResponse modulator(dir, sources);
    const bool print = std::getenv("SONVEX_RATERESPONSE_PRINT") != nullptr;
    for (const Row &r : rowsFor(in)) {
        const auto t0 = std::chrono::steady_clock::now();
        const Tones t = tonesFor(r.in, r.out);
        Measured m;
        if (!measureRow(dir, sources, r, t, &m)) continue;
        // A DSD output written from anything but the same DSD (which is
        // copied) went through the modulator.
        if (r.outType != kAudioFileWAV && !r.feed && r.in != r.out) {
            const Measured *ref = modulator.at(r.out, t);
            if (!ref) continue;
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < kTones; ++k) m.db[c][k] -= ref->db[c][k];
        }
        double worst = 0;
        std::string line;
        for (int k = 0; k < kTones; ++k) {
            char buf[64];
            std::snprintf(buf, sizeof buf, " %g Hz %+.3f/%+.3f", t.hz[k], m.db[0][k], m.db[1][k]);
            line += buf;
            for (int c = 0; c < 2; ++c) worst = std::max(worst, std::fabs(m.db[c][k]));
        }
        if (print) {
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            std::printf("%7.0f ms  %-44s%s  lag %.2f us\n", ms, r.name().c_str(), line.c_str(), m.lag * 1e6);
        }
        EXPECT_LE(worst, 0.1) << r.name() << ":" << line << " (dB, left/right)";
        // A PCM output of a PCM source stands where the source did: its
        // frames are the source's times from the range's start, to within
        // the part of a frame by which a filter's centre misses the grids it
        // runs between (under a source frame for one filter, one frame of
        // an intermediate rate, above the lower rate, more for two). A DSD
        // source's output lags by its filters, a DSD output by the
        // modulator.
        if (r.in < kLowestDsdRate && (r.outType == kAudioFileWAV || r.feed)) {
            EXPECT_LT(std::fabs(m.lag), 1.0 / r.in + 1.0 / std::min(r.in, r.out))
                << r.name() << ": the " << t.hz[1] << " Hz tone lags by " << m.lag * 1e6 << " us";
        }
    }
}

// A source rate's name in a test's name: "pcm44100", "dsd3072000".
inline std::string sourceName(const ::testing::TestParamInfo<uint32_t> &i) {
    return (i.param >= kLowestDsdRate ? "dsd" : "pcm") + std::to_string(i.param);
}

}  // namespace
