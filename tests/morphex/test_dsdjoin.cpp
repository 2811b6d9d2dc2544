// The joins of a faded DSD export with the source's own bits, on sources
// made as users' files are made: the program's own conversions from PCM of
// digital silence between tones, of a noise floor at -80 dBFS and of quiet
// tones, and the output of a second-order modulator of the test's own.
// Each export is decoded in band together with the source's bytes of the
// same frames, by ffmpeg and (at DSD64 and DSD128) by the library's own
// DSD-to-PCM path, both linear, so that the residual is the decoded
// difference of the two bit streams less what the envelope takes away:
// output minus the envelope times the decoded source. In 1 ms windows:
//   - no window peaks more than 6 dB above the residual's level 5 to 20 ms
//     around it (the louder side), unless it stays below -140 dBFS;
//   - no window rises 30 dB above the residual's median window (a slip
//     that carried the programme into the output's silent end would);
//   - between the joins the output keeps the source's bits.
// Before the fade's modulator was brought onto the source's state, each of
// these joins clicked: at -31 to -37 dBFS over the program's own DSD64
// silence (-51 at DSD512), -44 over a -80 dBFS noise floor and -62 over
// another modulator's quiet output, against a residual some 70 dB lower.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "audiogen.h"
#include "dsdinband.h"
#include "dsp/dspvolume.h"
#include "dsp/dsdjoin.h"
#include "morphextestutil.h"
#include "support/tools.h"

using namespace mxtest;
using namespace dsdinband;

namespace {

constexpr uint32_t kDsf = 2, kDff = 3, kWsd = 4;
constexpr uint32_t kPcmRate = 88200;
constexpr double kSeconds = 1.2;
// Below what 24 bits carry: windows this quiet pass whatever is around them.
constexpr double kFloor = 1e-7;  // -140 dBFS

enum class Source {
    OwnSilence,  // the program's own DSD of 0.3 s of silence, 0.3 s of a -6 dBFS tone, 0.6 s of silence
    Noise80,     // the program's own DSD of noise at -80 dBFS
    Other90,     // a second-order modulator's -90 dBFS tone (with its own dither)
    Tone60,      // the program's own DSD of a -60 dBFS tone
    Tone90,      // the same at -90 dBFS
};

struct Row {
    const char *what;
    Source source;
    uint32_t rate;
    uint32_t outType;
    bool range;   // in 50 ms into the file and out 50 ms before its end, else the whole file
    double fade;  // seconds, both fades
};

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

// A 1 kHz tone at `amp` through a second-order loop of the test's own,
// with a little triangular dither on its decision, as DSDIFF.
std::string otherDsd(const sxtest::TempDir &dir, uint32_t rate, double amp) {
    const size_t bytes = size_t(kSeconds * rate / 8);
    std::vector<std::vector<uint8_t>> out(2, std::vector<uint8_t>(bytes, 0));
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    for (int c = 0; c < 2; ++c) {
        double i1 = 0.0, i2 = 0.0, fb = 0.0;
        for (size_t n = 0; n < bytes * 8; ++n) {
            i1 += amp * std::sin(2.0 * M_PI * 1000.0 * double(n) / rate + c) - fb;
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

std::string makeSource(const sxtest::TempDir &dir, Source s, uint32_t rate) {
    switch (s) {
    case Source::OwnSilence:
        return ownDsd(dir, "own", rate, [](uint32_t f, int c) {
            const double t = double(f) / kPcmRate;
            return t >= 0.3 && t < 0.6 ? tone(0.5, f, c) : 0.0;
        });
    case Source::Noise80: {
        std::mt19937 rng(1);
        std::normal_distribution<double> g(0.0, 1e-4);
        std::vector<double> nz(size_t(2 * kSeconds * kPcmRate) + 2);
        for (double &v : nz) v = g(rng);
        return ownDsd(dir, "noise", rate, [nz](uint32_t f, int c) { return nz[2 * size_t(f) + size_t(c)]; });
    }
    case Source::Other90: return otherDsd(dir, rate, 3.16e-5);
    case Source::Tone60: return ownDsd(dir, "tone60", rate, [](uint32_t f, int c) { return tone(1e-3, f, c); });
    case Source::Tone90: return ownDsd(dir, "tone90", rate, [](uint32_t f, int c) { return tone(3.16e-5, f, c); });
    }
    return {};
}

bool readDsd(const std::string &path, DsdAudio *a) {
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".dsf") == 0 ? readDsf(path, a) : readDff(path, a);
}

// The envelope's gain at output frame p (positions from the region's in
// point), as the export steps it.
double gainAt(const std::vector<tDspVolItem> &env, int64_t p) {
    double g = env[0].level;
    for (size_t k = 0; k < env.size() && env[k].start != kDspVolEnd; ++k) {
        if (p < env[k].start) break;
        g = env[k].level + (env[k].direction != 0 ? env[k].slope * double(p - env[k].start) : 0.0);
    }
    return g;
}

// A 32-bit float WAV's samples as two channels.
std::vector<std::vector<double>> wavFloat(const std::string &path) {
    const std::vector<uint8_t> d = sxgen::wavData(sxtest::readAll(path));
    std::vector<std::vector<double>> x(2);
    for (size_t i = 0; i + 8 <= d.size(); i += 8)
        for (size_t c = 0; c < 2; ++c) {
            float v;
            std::memcpy(&v, &d[i + 4 * c], 4);
            x[c].push_back(double(v));
        }
    return x;
}

// A file through the library to a 32-bit float WAV at `rate`.
std::vector<std::vector<double>> libraryConvert(const std::string &path, uint32_t rate) {
    Options o;
    o.src = path;
    o.dst = path + "." + std::to_string(rate) + ".wav";
    o.type = 0;
    o.rate = rate;
    o.bits = 32;
    o.ring = 2;
    int r = -1;
    capture([&] { r = runJob(o, nullptr); });
    EXPECT_EQ(r, 0) << path;
    return wavFloat(o.dst);
}

// The residual's windows against their surroundings, and against its
// median window over the fades (`faded`: the windows where the envelope
// lies strictly between 0 and 1), where the modulator's own noise sets it.
void checkResidual(const std::vector<double> &residual, const std::vector<bool> &faded, const std::string &decoder) {
    SCOPED_TRACE(decoder);
    const std::vector<double> peak = windowPeaks(residual);
    ASSERT_GT(peak.size(), size_t(100));
    std::vector<double> fades;
    for (size_t k = 0; k < peak.size() && k < faded.size(); ++k)
        if (faded[k]) fades.push_back(peak[k]);
    ASSERT_GT(fades.size(), size_t(50));
    std::nth_element(fades.begin(), fades.begin() + long(fades.size() / 2), fades.end());
    const double median = fades[fades.size() / 2];
    // The first and last windows hold the decoder's start and end.
    for (size_t k = 1; k + 1 < peak.size(); ++k) {
        double level = 0.0;
        for (size_t j = k >= 20 ? k - 20 : 0; j + 5 <= k; ++j) level = std::max(level, peak[j]);
        double after = 0.0;
        for (size_t j = k + 5; j <= k + 20 && j < peak.size(); ++j) after = std::max(after, peak[j]);
        level = std::max(level, after);
        EXPECT_LE(peak[k], std::max(2.0 * level, kFloor))
            << "window at " << k << " ms: " << dB(peak[k]) << " dB, around it " << dB(level) << " dB";
        EXPECT_LE(peak[k], std::max(31.6 * median, kFloor))
            << "window at " << k << " ms: " << dB(peak[k]) << " dB, the fades' median " << dB(median) << " dB";
    }
}

void runRows(const std::vector<Row> &rows) {
    SX_REQUIRE_TOOLS("ffmpeg");
    sxtest::TempDir dir;
    struct Done {
        std::string out, ref;
        std::vector<tDspVolItem> env;
        int64_t in;
    };
    std::vector<Done> done;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const uint32_t rate = row.rate;
        const std::string src = makeSource(dir, row.source, rate);
        DsdAudio s;
        ASSERT_TRUE(readDsd(src, &s));
        const int64_t frames = int64_t(s.frames) / 8 * 8;
        const int64_t in = row.range ? int64_t(0.05 * rate) / 8 * 8 : 0;
        const int64_t out = row.range ? frames - int64_t(0.05 * rate) / 8 * 8 : frames;
        const int64_t fade = int64_t(row.fade * rate);
        const auto env = regionEnvelope(rate, in, out, fade, fade);
        ASSERT_EQ(env[2].level, 1.0);
        const int64_t unityStart = env[2].start, unityEnd = env[3].start;

        Options o;
        o.src = src;
        o.dst = dir.file("out" + std::to_string(done.size()) +
                         (row.outType == kDsf   ? ".dsf"
                          : row.outType == kDff ? ".dff"
                                                : ".wsd"));
        o.type = row.outType;
        o.rate = rate;
        o.bits = 1;
        o.ring = 2;
        if (row.range) {
            o.start = in;
            o.end = out;
        }
        o.envelope = env.data();
        o.envelopeActive = 1;
        int r = -1;
        capture([&] { r = runJob(o, nullptr); });
        ASSERT_EQ(r, 0);

        // Between the joins, the source's bits.
        if (row.outType != kWsd) {
            DsdAudio a;
            ASSERT_TRUE(readDsd(o.dst, &a));
            ASSERT_EQ(a.frames, uint64_t(out - in));
            auto bit = [](const std::vector<uint8_t> &b, int64_t n) { return (b[size_t(n / 8)] >> (7 - n % 8)) & 1; };
            for (int c = 0; c < 2; ++c) {
                int64_t differ = 0;
                for (int64_t n = unityStart + kDsdJoinWindow; n < unityEnd - kDsdJoinWindow; ++n)
                    differ += bit(a.ch[c], n - in) != bit(s.ch[c], n);
                EXPECT_EQ(differ, 0) << "channel " << c << " between the joins";
            }
        }
        // The source's bytes of the output's frames, in a file of the
        // output's kind (ffmpeg reads DSF in its own bit order).
        std::vector<std::vector<uint8_t>> ref(2);
        for (int c = 0; c < 2; ++c) ref[size_t(c)].assign(s.ch[c].begin() + in / 8, s.ch[c].begin() + out / 8);
        const bool dsf = row.outType == kDsf;
        const std::string refPath = dir.file("ref" + std::to_string(done.size()) + (dsf ? ".dsf" : ".dff"));
        sxtest::writeAll(refPath, dsf ? sxgen::dsf(rate, ref) : sxgen::dsdiff(rate, ref));
        std::vector<tDspVolItem> rel = env;  // positions from the in point
        for (tDspVolItem &e : rel)
            if (e.start != kDspVolEnd) e.start -= in;
        done.push_back({o.dst, refPath, rel, in});
    }

    // Both decoders first decode wide, where the envelope is applied to the
    // source (its ultrasonic noise, carried through the envelope's corners,
    // lands in band as it does in the modulator's input), then take the
    // band at 44.1 kHz.
    constexpr uint32_t kWide = 352800;
    auto scaled = [&](size_t f, const std::vector<std::vector<double>> &ref) {
        std::vector<std::vector<double>> g = ref;
        for (auto &ch : g)
            for (size_t i = 0; i < ch.size(); ++i)
                ch[i] *= gainAt(done[f].env, int64_t(double(i) * rows[f].rate / kWide));
        return g;
    };
    std::vector<std::string> paths;
    for (const Done &d : done) {
        paths.push_back(d.out);
        paths.push_back(d.ref);
    }
    const auto wide = ffmpegDecode(paths, kWide);
    std::vector<std::string> raw;
    for (size_t f = 0; f < done.size(); ++f)
        for (int k = 0; k < 2; ++k) {
            const auto w = k ? scaled(f, wide[2 * f + 1]) : wide[2 * f];
            ASSERT_EQ(w[0].size(), w[1].size());
            std::vector<uint8_t> bytes(w[0].size() * 16);
            for (size_t i = 0; i < w[0].size(); ++i)
                for (size_t c = 0; c < 2; ++c) std::memcpy(&bytes[16 * i + 8 * c], &w[c][i], 8);
            raw.push_back(paths[2 * f + size_t(k)] + ".wide");
            sxtest::writeAll(raw.back(), bytes);
        }
    const auto decoded = ffmpegDecode(raw, kDecodedRate, kWide);
    for (size_t f = 0; f < done.size(); ++f) {
        SCOPED_TRACE(rows[f].what);
        const uint32_t rate = rows[f].rate;
        auto residual = [](const std::vector<double> &x, const std::vector<double> &ref) {
            std::vector<double> r(std::min(x.size(), ref.size()));
            for (size_t i = 0; i < r.size(); ++i) r[i] = x[i] - ref[i];
            return r;
        };
        std::vector<bool> faded;
        for (int64_t k = 0;; ++k) {
            const int64_t a = k * rate / 1000, b = (k + 1) * rate / 1000;
            if (b > int64_t(rate * kSeconds)) break;
            const double ga = gainAt(done[f].env, a), gb = gainAt(done[f].env, b);
            faded.push_back(ga > 0.0 && ga < 1.0 && gb > 0.0 && gb < 1.0);
        }
        std::vector<std::vector<double>> lib[2];
        if (rate <= 5644800) {
            for (int k = 0; k < 2; ++k) {
                auto w = libraryConvert(k ? done[f].ref : done[f].out, kWide);
                if (k) w = scaled(f, w);
                const std::string wav = (k ? done[f].ref : done[f].out) + ".wide.wav";
                sxtest::writeAll(wav, makeWav(kWide, 32, 2, sxtest::kWavTagFloat, uint32_t(w[0].size()),
                                              [&w](uint32_t i, int c) { return w[size_t(c)][i]; }));
                lib[k] = libraryConvert(wav, kDecodedRate);
            }
        }
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE("channel " + std::to_string(c));
            const auto &x = decoded[2 * f][size_t(c)];
            const auto &ref = decoded[2 * f + 1][size_t(c)];
            ASSERT_GT(x.size(), size_t(kDecodedRate));
            ASSERT_EQ(x.size(), ref.size());
            checkResidual(residual(x, ref), faded, "ffmpeg");
            if (rate <= 5644800) {
                ASSERT_EQ(lib[0][size_t(c)].size(), lib[1][size_t(c)].size());
                checkResidual(residual(lib[0][size_t(c)], lib[1][size_t(c)]), faded, "the library");
            }
        }
    }
}

}  // namespace

// The program's own conversion of PCM silence between tones, its fades in
// the silence: whole files and ranges, every output kind, DSD64 to DSD512.
TEST(DsdJoin, JoinsOverTheProgramsOwnSilenceAddNothing) {
    runRows({
        {"DSD64, DSF, whole, short fade", Source::OwnSilence, 2822400, kDsf, false, 0.1},
        {"DSD64, DSDIFF, a range, short fade", Source::OwnSilence, 2822400, kDff, true, 0.1},
        {"DSD128, WSD, whole, longer fades", Source::OwnSilence, 5644800, kWsd, false, 0.2},
        {"DSD256, DSF, a range, short fade", Source::OwnSilence, 11289600, kDsf, true, 0.1},
        {"DSD512, DSDIFF, whole, short fade", Source::OwnSilence, 22579200, kDff, false, 0.1},
    });
}

// A recording's noise floor and another modulator's quiet output: neither
// has a period the joins could carry the output through.
TEST(DsdJoin, JoinsOverANoiseFloorAndAnotherModulatorAddNothing) {
    runRows({
        {"noise at -80 dBFS, DSD64, DSF, whole, short fade", Source::Noise80, 2822400, kDsf, false, 0.1},
        {"noise at -80 dBFS, DSD128, DSDIFF, a range, longer fades", Source::Noise80, 5644800, kDff, true, 0.3},
        {"another modulator at -90 dBFS, DSD64, DSF, whole, short fade", Source::Other90, 2822400, kDsf, false, 0.1},
        {"another modulator at -90 dBFS, DSD256, WSD, a range, short fade", Source::Other90, 11289600, kWsd, true, 0.1},
    });
}

// Quiet programme at the joins.
TEST(DsdJoin, JoinsOverQuietTonesAddNothing) {
    runRows({
        {"-60 dBFS, DSD64, DSDIFF, whole, short fade", Source::Tone60, 2822400, kDff, false, 0.1},
        {"-90 dBFS, DSD64, DSF, a range, longer fades", Source::Tone90, 2822400, kDsf, true, 0.3},
        {"-90 dBFS, DSD128, DSF, whole, short fade", Source::Tone90, 5644800, kDsf, false, 0.1},
    });
}
