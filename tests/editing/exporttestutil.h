// The export window under test, as the main window would hold it: the built
// library, a folder of its own as the current folder, and helpers that act
// as the main window (describe a source, show the window, answer
// convertExecute) and read exported files from outside.
#pragma once

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editing/dialogedit.h"
#include "editingtestutil.h"
#include "engine/enginetestutil.h"
#include "morphex/audiogen.h"
#include "tagrecord.h"
#include "testutil.h"
#include "tools.h"
#include "wavwriter.h"
#include "widgets/snxprogressdialog.h"

namespace extest {

using edtest::q;

// A 32-bit float stereo WAV: left and right hold the given constant
// levels, so fades show as straight ramps.
inline std::vector<uint8_t> dcWav(uint32_t rate, size_t frames, float left, float right) {
    std::vector<uint8_t> audio;
    for (size_t i = 0; i < frames; ++i) {
        sxtest::appendFloat(audio, left);
        sxtest::appendFloat(audio, right);
    }
    return sxtest::wavFile(rate, 32, 2, audio, sxtest::kWavTagFloat);
}

// Samples of a file decoded by ffmpeg (interleaved doubles at the file's
// own rate; DSD at rate / 8).
inline std::vector<double> decode(const std::string &path, int *channels = nullptr) {
    const auto kv = sxtest::probeStream(path, "stream=channels");
    if (channels) *channels = std::atoi(kv.count("channels") ? kv.at("channels").c_str() : "0");
    const std::string raw = path + ".f64";
    std::system(("ffmpeg -v error -y -i '" + path + "' -f f64le -acodec pcm_f64le '" + raw + "' 2>/dev/null").c_str());
    std::vector<double> out;
    if (FILE *f = std::fopen(raw.c_str(), "rb")) {
        double buf[4096];
        size_t n;
        while ((n = std::fread(buf, sizeof(double), 4096, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    std::remove(raw.c_str());
    return out;
}

// ---- A gated tone, and where an export puts its edges ----
//
// A 1 kHz tone gated on at kOn and off at kOff by raised-cosine ramps, as
// a 24-bit WAV or as DSD through the test's own delta-sigma loop. What an
// export wrote is read from outside: WAV samples straight from the file,
// DSD decoded by ffmpeg, whose decoder delay is measured on the test's own
// DSD files of the tone. An edge is where the tone's envelope (the signal
// times e^(-j w t), smoothed by four 1 ms boxcars in a row, which null the
// tone's image and the DSD noise) crosses half its plateau: by symmetry
// exactly at kOn and kOff in a faithful output.
namespace gated {

constexpr double kFreq = 1000.0, kAmp = 0.5;
constexpr double kOn = 0.150, kOff = 0.200;  // s
constexpr double kRamp = 0.004;
constexpr double kLength = 0.35;  // s
// A range's in and out points, s: the short fade's 100 ms at either end
// stay clear of the gate.
constexpr double kRangeIn = 0.0313, kRangeOut = 0.3187;
constexpr double kBox = 0.001;

inline double gate(double t) {
    auto edge = [](double u) {
        if (u <= -kRamp / 2) return 0.0;
        if (u >= kRamp / 2) return 1.0;
        return 0.5 - 0.5 * std::cos(M_PI * (u / kRamp + 0.5));
    };
    return edge(t - kOn) * (1.0 - edge(t - kOff));
}
inline double tone(double t) { return kAmp * gate(t) * std::sin(2 * M_PI * kFreq * t); }

inline int64_t frames(uint32_t rate) { return std::llround(kLength * rate); }

// 24-bit PCM, the same tone in every channel, times gain.
inline std::vector<uint8_t> wav(uint32_t rate, int channels, double gain = 1.0) {
    std::vector<int32_t> samples;
    for (int64_t k = 0; k < frames(rate); ++k) {
        const auto v = static_cast<int32_t>(std::lround(gain * tone(double(k) / rate) * 8388607.0));
        for (int c = 0; c < channels; ++c) samples.push_back(v);
    }
    return sxgen::wav(rate, 24, channels, samples);
}

// DSF, the same stream in every channel, the tone times gain. A
// second-order loop: its bit n follows its input n - 1, so bit n is given
// the tone at (n + 1) / rate.
inline std::vector<uint8_t> dsf(uint32_t rate, int channels, double gain = 1.0) {
    std::vector<uint8_t> bytes(static_cast<size_t>(frames(rate) / 8), 0);
    double i1 = 0, i2 = 0;
    for (size_t k = 0; k < bytes.size() * 8; ++k) {
        const double y = i2 >= 0 ? 1.0 : -1.0;
        const double x = gain * tone(double(k + 1) / rate);
        i1 += x - y;
        i2 += i1 - y;
        if (y > 0) bytes[k / 8] |= uint8_t(0x80 >> (k % 8));
    }
    return sxgen::dsf(rate, std::vector<std::vector<uint8_t>>(static_cast<size_t>(channels), bytes));
}

// One channel at `rate`, its first sample at source time t0.
struct Signal {
    std::vector<double> x;
    double rate = 0, t0 = 0;
};

inline double window(double t) {
    const double u = t / kBox + 2.0;
    if (u <= 0 || u >= 4) return 0.0;
    if (u < 1) return u * u * u / 6 / kBox;
    if (u < 2) return (-3 * u * u * u + 12 * u * u - 12 * u + 4) / 6 / kBox;
    if (u < 3) return (3 * u * u * u - 24 * u * u + 60 * u - 44) / 6 / kBox;
    return (4 - u) * (4 - u) * (4 - u) / 6 / kBox;
}

struct Edges {
    double on = NAN, off = NAN;
};

inline Edges edgesOf(const Signal &s) {
    // Only the samples within 7 ms of an edge are needed.
    std::vector<double> re(s.x.size()), im(s.x.size());
    for (size_t k = 0; k < s.x.size(); ++k) {
        const double t = s.t0 + double(k) / s.rate;
        if (std::fabs(t - kOn) > 0.007 && std::fabs(t - kOff) > 0.007 && std::fabs(t - (kOn + kOff) / 2) > 0.003)
            continue;
        const double ph = 2 * M_PI * kFreq * t;
        re[k] = s.x[k] * std::cos(ph);
        im[k] = -s.x[k] * std::sin(ph);
    }
    auto at = [&](double t) {
        const double c = (t - s.t0) * s.rate, half = 2 * kBox * s.rate;
        const int64_t k0 = std::max<int64_t>(0, int64_t(std::ceil(c - half)));
        const int64_t k1 = std::min<int64_t>(int64_t(s.x.size()) - 1, int64_t(std::floor(c + half)));
        double r = 0, i = 0;
        for (int64_t k = k0; k <= k1; ++k) {
            const double w = window((double(k) - c) / s.rate);
            r += w * re[size_t(k)];
            i += w * im[size_t(k)];
        }
        return 2 * std::hypot(r, i) / s.rate;
    };
    const double half = at((kOn + kOff) / 2) / 2;
    auto crossing = [&](double edge, bool rising) {
        auto above = [&](double t) { return (at(t) > half) == rising; };
        double lo = edge - 0.005, hi = edge + 0.005;
        if (half <= 0 || above(lo) || !above(hi)) return double(NAN);
        while (hi - lo > 1e-10) {
            const double mid = (lo + hi) / 2;
            (above(mid) ? hi : lo) = mid;
        }
        return (lo + hi) / 2;
    };
    return {crossing(kOn, true), crossing(kOff, false)};
}

// What an export wrote, read from outside: channel 0, its first frame at
// source time t0, and the frame count its header gives (a WAV's data
// chunk, a DSF's sample count).
struct Written {
    Signal first;
    int64_t frames = -1;
};

// A chunk's payload offset and size in a RIFF file; false when absent.
inline bool riffChunk(const std::vector<uint8_t> &b, const char *id, size_t *at, uint32_t *size) {
    for (size_t pos = 12; pos + 8 <= b.size();) {
        const auto n = static_cast<uint32_t>(sxgen::getLe(b, pos + 4, 4));
        if (std::equal(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos) + 4,
                       id)) {
            *at = pos + 8;
            *size = n;
            return true;
        }
        pos += 8 + n + (n & 1);
    }
    return false;
}

// A 24-bit PCM WAV's samples, straight from the file.
inline Written readWav24(const std::string &path, double t0) {
    Written w;
    const std::vector<uint8_t> f = sxtest::readAll(path);
    size_t fmt = 0, data = 0;
    uint32_t fmtSize = 0, dataSize = 0;
    if (!riffChunk(f, "fmt ", &fmt, &fmtSize) || fmtSize < 16 || sxgen::getLe(f, fmt + 14, 2) != 24 ||
        !riffChunk(f, "data", &data, &dataSize) || data + dataSize > f.size())
        return w;
    const auto channels = static_cast<size_t>(sxgen::getLe(f, fmt + 2, 2));
    const size_t frame = 3 * channels;
    if (frame == 0) return w;
    w.frames = static_cast<int64_t>(dataSize / frame);
    w.first.rate = static_cast<double>(sxgen::getLe(f, fmt + 4, 4));
    w.first.t0 = t0;
    for (size_t k = data; k + frame <= data + dataSize; k += frame) {
        const uint8_t *p = &f[k];
        const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        w.first.x.push_back(v / 8388608.0);
    }
    return w;
}

// DSF files decoded by ffmpeg at an eighth of their rates, in one run (its
// start costs more than the decoding): channel 0 of each, its first frame
// at source time t0[i], and the sample count of its header.
inline std::vector<Written> readDsfs(const std::vector<std::string> &paths, const std::vector<double> &t0) {
    std::vector<Written> out(paths.size());
    std::string cmd = "ffmpeg -v error -y";
    for (const std::string &p : paths) cmd += " -i '" + p + "'";
    for (size_t i = 0; i < paths.size(); ++i)
        cmd += " -map " + std::to_string(i) + ":a -f f64le -acodec pcm_f64le '" + paths[i] + ".f64'";
    if (std::system(cmd.c_str()) != 0) return out;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::vector<uint8_t> head = sxtest::readAll(paths[i]);
        if (head.size() < 72) continue;
        const auto channels = static_cast<size_t>(sxgen::getLe(head, 52, 4));
        const auto rate = static_cast<uint32_t>(sxgen::getLe(head, 56, 4));
        out[i].frames = static_cast<int64_t>(sxgen::getLe(head, 64, 8));
        const std::vector<uint8_t> raw = sxtest::readAll(paths[i] + ".f64");
        std::remove((paths[i] + ".f64").c_str());
        out[i].first.rate = rate / 8.0;
        out[i].first.t0 = t0[i];
        for (size_t k = 0; channels > 0 && (k + channels) * 8 <= raw.size(); k += channels) {
            double v;
            std::memcpy(&v, &raw[k * 8], 8);
            out[i].first.x.push_back(v);
        }
    }
    return out;
}

// ffmpeg's decoder delays DSD: where its decoding of the test's own stream
// puts the edges, against where the stream has them.
inline double decoderDelay(const Written &reference) {
    const Edges e = edgesOf(reference.first);
    return (e.on - kOn + e.off - kOff) / 2;
}

}  // namespace gated

class ExportWindow : public ::testing::Test {
protected:
    void SetUp() override {
        engtest::useBuiltLibrary();
        DialogEdit::setLibraryPath(edtest::builtLibrary());
        mOldCurrent = QDir::currentPath();
        QDir::setCurrent(q(dir.path()));
        dlg = std::make_unique<DialogEdit>();
        for (peakEq &b : peq.band) b.reCalcCoef(kPlayRate);
        dlg->sendParameters(&peq, 0.0, kPlayRate);
        QObject::connect(dlg.get(), &DialogEdit::convertExecute, [this] { onConvertExecute(); });
    }
    void TearDown() override {
        dlg.reset();
        QDir::setCurrent(mOldCurrent);
        DialogEdit::sGetExistingDirectory = mOpenDir;
    }

    // What the main window does on convertExecute with one track.
    virtual void onConvertExecute() {
        ++executed;
        if (!mRunOnExecute) return;
        dlg->setBounceMonoFromRight(false);
        dlg->convertPlay(1);
    }

    template <class T>
    T *child(const char *name) {
        T *w = dlg->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QComboBox *list(const char *name) { return child<QComboBox>(name); }
    QLineEdit *field(const char *name) { return child<QLineEdit>(name); }
    QStringList items(const char *name) {
        QStringList s;
        QComboBox *c = list(name);
        for (int i = 0; i < c->count(); ++i) s << c->itemText(i);
        return s;
    }

    // EXPORT as the main window runs it: the source and its region, the
    // description, the folder and the tag, then the window shown.
    void describe(const std::string &source, const QString &name, int channels, int tracks = 1, int64_t in = 0,
                  int64_t out = 0) {
        dlg->mSourcePath = q(source);
        dlg->mExportRegion = tWaveEditParam{};
        dlg->mExportRegion.inPoint = in;
        dlg->mExportRegion.outPoint = out;
        dlg->mExportRegion.gain = 1.0;
        dlg->setEditFileName(name, QStringLiteral("WAV(PCM)"), QStringLiteral("44.1kHz"), QStringLiteral("32bit"),
                             channels == 1 ? QStringLiteral("MONO") : QStringLiteral("STEREO"), channels, tracks);
        dlg->setDestination(nullptr);
        dlg->sendID3tagInfo(&tag.info, 44100, static_cast<tTcFrameType>(0));
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }
    void pressExport() { QTest::mouseClick(child<QPushButton>("pushBounce"), Qt::LeftButton); }

    std::string source(const std::string &name, size_t frames = 44100, float left = 0.5f, float right = -0.25f) {
        EXPECT_TRUE(sxtest::writeAll(dir.file(name), dcWav(44100, frames, left, right)));
        return dir.file(name);
    }

    static constexpr int kPlayRate = 96000;
    sxtest::TempDir dir;
    sxtest::TagRecord tag;
    tPEQ peq;
    std::unique_ptr<DialogEdit> dlg;
    int executed = 0;
    bool mRunOnExecute = false;

private:
    QString mOldCurrent;
    DialogEdit::tExistingDirectoryFunc mOpenDir = DialogEdit::sGetExistingDirectory;
};

}  // namespace extest
