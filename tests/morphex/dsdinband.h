// What the DSD export tests share: the envelope the export window builds,
// ffmpeg's decode of DSD files in band (its resampler to 44.1 kHz is the
// low-pass) and 1 ms windows over the result.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/dspvolume.h"
#include "support/testutil.h"

namespace dsdinband {

constexpr uint32_t kDecodedRate = 44100;

// The envelope of a region as the export window builds it with "Apply
// Short Fade": 100 ms fades at least, the end pulled in by 200 ms.
// fileRate: the source's rate when it is not the output's (positions in
// and out are the source's, the fades the output's).
inline std::vector<tDspVolItem> regionEnvelope(uint32_t rate, int64_t in, int64_t out, int64_t fadeIn, int64_t fadeOut,
                                               uint32_t fileRate = 0) {
    if (fileRate == 0) fileRate = rate;
    tWaveEditParam w;
    w.inPoint = in;
    w.fadeInLength = fadeIn;
    w.gain = 1.0;
    w.fadeOutLength = fadeOut;
    w.outPoint = out;
    tDspVolumeParam opt;
    opt.shortFade = 1;
    std::vector<tDspVolItem> e(kDspVolItems);
    EXPECT_EQ(dspVolume::setDspVolume(0, &w, fileRate, rate, fileRate / 10, e.data(), 0, &opt), kDspVolOk);
    return e;
}

// The channels of files as ffmpeg decodes them, resampled to `rate` (its
// resampler's low-pass sets the band), in one run of ffmpeg (whose start
// costs more than decoding a short file). `raw`: the files hold two
// channels of 64-bit floats at `rawRate`.
inline std::vector<std::vector<std::vector<double>>> ffmpegDecode(const std::vector<std::string> &paths,
                                                                  uint32_t rate = kDecodedRate, uint32_t rawRate = 0) {
    std::string cmd = "ffmpeg -v error -y";
    for (const std::string &p : paths)
        cmd += (rawRate ? " -f f64le -ar " + std::to_string(rawRate) + " -ac 2" : std::string()) + " -i '" + p + "'";
    for (size_t i = 0; i < paths.size(); ++i)
        cmd += " -map " + std::to_string(i) + ":a -ar " + std::to_string(rate) + " -ac 2 -f f64le -acodec pcm_f64le '" +
               paths[i] + ".f64'";
    std::vector<std::vector<std::vector<double>>> all(paths.size(), std::vector<std::vector<double>>(2));
    if (std::system((cmd + " 2>/dev/null").c_str()) != 0) return all;
    for (size_t f = 0; f < paths.size(); ++f) {
        const std::vector<uint8_t> bytes = sxtest::readAll(paths[f] + ".f64");
        for (size_t i = 0; i + 16 <= bytes.size(); i += 16)
            for (size_t c = 0; c < 2; ++c) {
                double v;
                std::memcpy(&v, &bytes[i + 8 * c], 8);
                all[f][c].push_back(v);
            }
    }
    return all;
}

// Peak of every whole 1 ms window of a signal at `rate`.
inline std::vector<double> windowPeaks(const std::vector<double> &x, uint32_t rate = kDecodedRate) {
    std::vector<double> p;
    for (size_t k = 0;; ++k) {
        const size_t a = k * rate / 1000, b = (k + 1) * rate / 1000;
        if (b > x.size()) break;
        double m = 0.0;
        for (size_t i = a; i < b; ++i) m = std::max(m, std::fabs(x[i]));
        p.push_back(m);
    }
    return p;
}

inline std::string dB(double v) {
    char b[16];
    std::snprintf(b, sizeof b, "%.1f", v > 0.0 ? 20.0 * std::log10(v) : -999.0);
    return b;
}

}  // namespace dsdinband
