// The ends of a DSD export at its own rate under the fades the export window
// builds, decoded by ffmpeg and measured in 1 ms windows below 20 kHz (its
// resampler to 44.1 kHz is the low-pass; ffmpeg starts even a file of pure
// DSD silence with a transient of its own, -65 dB at 2.8 MHz, so what is
// measured is the difference from such a file decoded the same way, both
// steps being linear):
//   - from the end of the fade-out to the last byte no window peaks more than
//     6 dB above the silence before it (the highest of the five windows
//     before it, counted from the fade's last window);
//   - a fade-in from silence starts without a click: the first windows are no
//     louder than 6 dB above the ten after them (the source's silence shows
//     what the output's first milliseconds hold on their own);
//   - between the fades the output keeps the source's bits.
// Once the run-out changed over from the modulator's own silence to the idle
// pattern 0x96 wherever the two first agreed over eight bits (133 ms before
// the end of a 10 s export): one window peaked at -72 dB on this scale where
// the five before it lay at -108 dB at DSD64 (-84 against -135 at DSD128,
// -90 against -160 at DSD256), the debt of about one bit dropped at once;
// the pattern's glide into a silent fade's end rose 28 dB, and a fade-in
// from silence started at -40 dB against -87 dB after it. The rows: every
// output type, at DSD64, 128 and 256, whole files and ranges, the short
// fade and longer ones, a tone and digital silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audiogen.h"
#include "dsdinband.h"
#include "dsp/dsdjoin.h"
#include "dsp/dsm5th.h"
#include "dsp/dspvolume.h"
#include "morphextestutil.h"
#include "support/tools.h"

using namespace mxtest;
using namespace dsdinband;

namespace {

constexpr uint32_t kDsf = 2, kDff = 3, kWsd = 4;
// Far below any modulator's silence: windows this quiet count as silent.
constexpr double kQuiet = 1e-9;  // -180 dB
// Below what 24 bits can carry: a change between two silences of the
// modulator's own this quiet counts as silent too.
constexpr double kSilentFloor = 1e-7;  // -140 dB

// Work bytes of `seconds` of a 1 kHz sine at `amp` of full scale through a
// second-order delta-sigma loop (the right channel shifted in phase), or of
// the idle pattern when amp is 0.
std::vector<std::vector<uint8_t>> dsdSource(uint32_t rate, double seconds, double amp) {
    const uint32_t bytes = static_cast<uint32_t>(seconds * rate / 8);
    std::vector<std::vector<uint8_t>> out(2, std::vector<uint8_t>(bytes, amp == 0.0 ? 0x96 : 0x00));
    if (amp == 0.0) return out;
    const double w = 2 * M_PI * 1000.0 / rate;
    for (int c = 0; c < 2; ++c) {
        double i1 = 0.0, i2 = 0.0, fb = 0.0;
        // The sine by rotation: sin and cos of n w + phase.
        double sn = std::sin(c ? 0.5 : 0.0), cs = std::cos(c ? 0.5 : 0.0);
        const double sw = std::sin(w), cw = std::cos(w);
        for (uint64_t n = 0; n < uint64_t(bytes) * 8; ++n) {
            const double x = amp * sn;
            const double s2 = sn * cw + cs * sw;
            cs = cs * cw - sn * sw;
            sn = s2;
            i1 += x - fb;
            i2 += i1 - fb;
            const bool one = i2 >= 0.0;
            fb = one ? 1.0 : -1.0;
            if (one) out[c][n / 8] |= uint8_t(0x80 >> (n % 8));
        }
    }
    return out;
}

struct Row {
    const char *what;
    uint32_t rate;
    bool dsfSource;
    uint32_t outType;
    double amp;              // the tone's peak, of full scale; 0: digital silence
    bool range;              // a range inside a longer file, else the whole file
    double fadeIn, fadeOut;  // seconds (the short fade's 100 ms at least)
};

// Bytes of `seconds` of the library's modulator running on digital silence
// (its own idle cycle, not the 0x96 pattern), from where its start from
// empty integrators has died away.
std::vector<std::vector<uint8_t>> modulatorSilence(uint32_t rate, double seconds) {
    const uint32_t settle = 8192, bytes = settle + static_cast<uint32_t>(seconds * rate / 8);
    std::vector<std::vector<uint8_t>> out(2, std::vector<uint8_t>(bytes));
    classDsm5th m;
    m.initDsm5thIntegrators(static_cast<int32_t>(rate));
    m.setMutePatVolume(0.0);
    const double none[2] = {0.0, 0.0};
    const std::vector<double> zero(2 * 8 * 1024, 0.0);
    for (uint32_t at = 0; at < bytes; at += 1024) {
        const uint32_t n = std::min<uint32_t>(1024, bytes - at);
        uint8_t *const o[2] = {&out[0][at], &out[1][at]};
        m.dsm5th(o, zero.data(), 8 * n, 0, none);
    }
    for (auto &c : out) c.erase(c.begin(), c.begin() + settle);
    return out;
}

// Low-level noise (uniform, 0.05 of full scale at most) through the same
// second-order loop as the tone.
std::vector<std::vector<uint8_t>> noiseSource(uint32_t rate, double seconds) {
    const uint32_t bytes = static_cast<uint32_t>(seconds * rate / 8);
    std::vector<std::vector<uint8_t>> out(2, std::vector<uint8_t>(bytes, 0x00));
    uint32_t x = 12345;
    for (int c = 0; c < 2; ++c) {
        double i1 = 0.0, i2 = 0.0, fb = 0.0;
        for (uint64_t n = 0; n < uint64_t(bytes) * 8; ++n) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const double v = 0.1 * (double(x) / 4294967296.0 - 0.5);
            i1 += v - fb;
            i2 += i1 - fb;
            const bool one = i2 >= 0.0;
            fb = one ? 1.0 : -1.0;
            if (one) out[c][n / 8] |= uint8_t(0x80 >> (n % 8));
        }
    }
    return out;
}

// Bytes [from, to) of every channel of `a` replaced by those of `b`.
void splice(std::vector<std::vector<uint8_t>> &a, const std::vector<std::vector<uint8_t>> &b, size_t from, size_t to) {
    for (size_t c = 0; c < a.size(); ++c)
        std::copy(b[c].begin() + long(from), b[c].begin() + long(std::min(to, b[c].size())), a[c].begin() + long(from));
}

std::string outName(uint32_t type) { return type == kDsf ? ".dsf" : type == kDff ? ".dff" : ".wsd"; }

// What a join row's source holds.
enum class Content {
    Idle96,             // the idle pattern as DSDIFF stores it
    Idle69,             // the same pattern in the other byte order
    ModSilence,         // the modulator's own silence
    ToneAfterIdle,      // the idle pattern, then a tone (from 25 ms after the fade-in)
    ToneThenIdle,       // a tone, then the idle pattern (from 25 ms before the fade-out)
    ToneInFadeIn,       // the idle pattern, then a tone from halfway through the fade-in
    SilenceAtUnity,     // a tone, the idle pattern from 30 ms before the unity stretch to 30 ms into it, a tone
    SilenceInFadeOut,   // a tone, the idle pattern from 25 ms before the fade-out to its middle, a tone
    SilenceToOutPoint,  // a tone, then the idle pattern from 25 ms before the fade-out to the out point, a tone
    SilenceToTail,      // the same with the tone back 100 ms after the fade-out's end, inside the output
    Noise,              // low-level noise throughout
    PcmSilence,         // a 24-bit WAV of digital silence at 88.2 kHz
};

struct JoinRow {
    const char *what;
    uint32_t rate;
    Content content;
    bool dsfSource;  // DSD source in DSF, else DSDIFF
    uint32_t outType;
    bool range;
    double fadeIn, fadeOut;  // seconds; 0 and 0: no envelope
};
}  // namespace

// Where a faded export changes between the modulator's stream and the
// source's own bits (the end of the fade-in, the start of the fade-out) over
// silence, and where a conversion from PCM starts, the decoded output has
// no click: in the stretches where the source is silent, no 1 ms window
// peaks more than 6 dB above the windows around it (2 to 6 ms away on
// either side), after ffmpeg's own start transient has been taken off as
// above. Between the fades the output keeps the source's bits. Before the
// modulator's debt was paid back at these joins, the end of a short fade-in
// over the idle pattern clicked at -32 dB at DSD64 (-49 dB at DSD512)
// against a modulator silence some 70 dB lower, and a conversion from PCM
// silence started cold with a click in its first millisecond and a burst
// at 66 ms; and a fade-out over silence with the programme back in the
// output's silent end clicked at -48 dB at DSD64 where the output left the
// source for the modulator's fade. Where the silence neither starts nor ends
// the output, the join into the unity stretch clicked at -39 dB at DSD64
// (-46 dB at DSD128) and the leave from it at -45 dB (-47 dB).
TEST(DsdEnds, JoinsToTheSourceAndColdStartsMakeNoClick) {
    SX_REQUIRE_TOOLS("ffmpeg");
    constexpr uint32_t k64 = 2822400, k128 = 5644800, k256 = 11289600, k512 = 22579200;
    const JoinRow rows[] = {
        {"idle pattern, DSF to DSF, DSD64, short fade", k64, Content::Idle96, true, kDsf, false, 0.1, 0.1},
        {"idle pattern 0x69, DSDIFF to DSDIFF, DSD64, short fade", k64, Content::Idle69, false, kDff, false, 0.1, 0.1},
        {"idle pattern, DSDIFF to WSD, DSD128, a range, longer fades", k128, Content::Idle96, false, kWsd, true, 0.2,
         0.15},
        {"idle pattern 0x69, DSF to DSDIFF, DSD256, short fade", k256, Content::Idle69, true, kDff, false, 0.1, 0.1},
        {"idle pattern, DSF to DSF, DSD512, a range, short fade", k512, Content::Idle96, true, kDsf, true, 0.1, 0.1},
        {"modulator's silence, DSF to WSD, DSD64, short fade", k64, Content::ModSilence, true, kWsd, false, 0.1, 0.1},
        {"modulator's silence, DSDIFF to DSF, DSD256, a range, longer fades", k256, Content::ModSilence, false, kDsf,
         true, 0.15, 0.2},
        {"tone after the idle pattern, DSF to DSF, DSD64, short fade", k64, Content::ToneAfterIdle, true, kDsf, false,
         0.1, 0.1},
        {"tone then the idle pattern, DSDIFF to DSDIFF, DSD128, short fade", k128, Content::ToneThenIdle, false, kDff,
         false, 0.1, 0.1},
        {"a tone from inside the fade-in, DSDIFF to DSF, DSD128, a range, short fade", k128, Content::ToneInFadeIn,
         false, kDsf, true, 0.1, 0.1},
        {"noise, DSF to DSDIFF, DSD64, a range, short fade", k64, Content::Noise, true, kDff, true, 0.1, 0.1},
        {"a tone, silence into the unity stretch, a tone, DSF to DSF, DSD64, short fade", k64, Content::SilenceAtUnity,
         true, kDsf, false, 0.1, 0.1},
        {"a tone, silence into the unity stretch, a tone, DSDIFF to DSF, DSD128, a range, longer fades", k128,
         Content::SilenceAtUnity, false, kDsf, true, 0.2, 0.15},
        {"a fade-out from silence, a tone back inside it, DSF to DSF, DSD64, short fade", k64,
         Content::SilenceInFadeOut, true, kDsf, false, 0.1, 0.1},
        {"a fade-out from silence, a tone back inside it, DSDIFF to DSDIFF, DSD128, a range, short fade", k128,
         Content::SilenceInFadeOut, false, kDff, true, 0.1, 0.1},
        {"a fade-out in silence, a tone from the out point, DSF to DSDIFF, DSD64, a range, short fade", k64,
         Content::SilenceToOutPoint, true, kDff, true, 0.1, 0.1},
        {"a fade-out in silence, a tone back inside the output, DSF to DSF, DSD64, a range, short fade", k64,
         Content::SilenceToTail, true, kDsf, true, 0.1, 0.1},
        {"a fade-out in silence, a tone back inside the output, DSDIFF to DSDIFF, DSD256, short fade", k256,
         Content::SilenceToTail, false, kDff, false, 0.1, 0.1},
        {"PCM silence to DSF, DSD64, no fade", k64, Content::PcmSilence, false, kDsf, false, 0.0, 0.0},
        {"PCM silence to DSDIFF, DSD512, a range, no fade", k512, Content::PcmSilence, false, kDff, true, 0.0, 0.0},
        {"PCM silence to DSF, DSD128, short fade", k128, Content::PcmSilence, false, kDsf, false, 0.1, 0.1},
    };
    constexpr uint32_t kPcmRate = 88200;
    sxtest::TempDir dir;
    struct Done {
        std::string path, ref;
        bool idleRef;
        double quietFrom, quietTo;  // output seconds in which the source is silent
    };
    std::vector<Done> done;
    for (const JoinRow &row : rows) {
        SCOPED_TRACE(row.what);
        const uint32_t rate = row.rate;
        const bool pcm = row.content == Content::PcmSilence;
        const bool faded = row.fadeIn > 0.0;
        // Fades, 60 ms of unity between them and the 200 ms the short fade
        // leaves silent at a DSD output's end; a range lies 20 ms into a
        // file that goes on 30 ms beyond it.
        const double region = row.fadeIn + 0.06 + row.fadeOut + 0.2;
        const double lead = row.range ? 0.02 : 0.0, total = lead + region + (row.range ? 0.03 : 0.0);
        const uint32_t srcRate = pcm ? kPcmRate : rate;
        const int64_t in = int64_t(lead * srcRate) / 8 * 8;
        const int64_t out = in + int64_t(region * srcRate) / 8 * 8;
        const std::string name = "join" + std::to_string(done.size());
        std::string srcPath;
        std::vector<std::vector<uint8_t>> src;
        double quietFrom = 0.0, quietTo = region;
        if (pcm) {
            // Digital silence ends quiet: the output's tail runs out to the
            // idle pattern at its last frames (the ends against a player's
            // idle pattern are test_dsdchangeovers' to check); the last 2 ms
            // hold the decoder's own end.
            quietTo = region - 0.002;
            srcPath = dir.file(name + ".wav");
            sxtest::writeAll(srcPath, sxgen::wav(kPcmRate, 24, 2, std::vector<int32_t>(size_t(2 * total * kPcmRate))));
        } else {
            const size_t bytes = size_t(total * rate / 8);
            const auto idle = [&](uint8_t b) {
                return std::vector<std::vector<uint8_t>>(2, std::vector<uint8_t>(bytes, b));
            };
            const size_t unityByte = size_t((lead + row.fadeIn) * rate / 8);
            const size_t fadeOutByte = size_t((lead + row.fadeIn + 0.06) * rate / 8);
            switch (row.content) {
            case Content::Idle69: src = idle(0x69); break;
            case Content::ModSilence: src = modulatorSilence(rate, total); break;
            case Content::ToneAfterIdle:
                src = idle(0x96);
                splice(src, dsdSource(rate, total, 0.5), unityByte + size_t(rate / 8 / 40), bytes);
                quietTo = row.fadeIn + 0.025 - 0.003;
                break;
            case Content::ToneThenIdle:
                src = idle(0x96);
                splice(src, dsdSource(rate, total, 0.5), 0, fadeOutByte - size_t(rate / 8 / 40));
                quietFrom = row.fadeIn + 0.035 + 0.005;
                break;
            case Content::ToneInFadeIn:
                src = idle(0x96);
                splice(src, dsdSource(rate, total, 0.5), size_t((lead + row.fadeIn / 2) * rate / 8), bytes);
                quietTo = row.fadeIn / 2 - 0.001;
                break;
            case Content::SilenceAtUnity:
                src = dsdSource(rate, total, 0.5);
                splice(src, idle(0x96), unityByte - size_t(rate / 8 * 3 / 100), unityByte + size_t(rate / 8 * 3 / 100));
                quietFrom = row.fadeIn - 0.030 + 0.001;
                quietTo = row.fadeIn + 0.030 - 0.003;
                break;
            case Content::SilenceInFadeOut:
                src = dsdSource(rate, total, 0.5);
                splice(src, idle(0x96), fadeOutByte - size_t(rate / 8 / 40),
                       fadeOutByte + size_t(row.fadeOut / 2 * rate / 8));
                quietFrom = row.fadeIn + 0.035 + 0.001;
                quietTo = row.fadeIn + 0.06 + row.fadeOut / 2 - 0.010;  // the decoders ring ahead of the tone
                break;
            case Content::SilenceToOutPoint:
            case Content::SilenceToTail: {
                // The tone comes back where the export window's out point
                // sits on the next track's start, or before it, inside the
                // silent end of the envelope.
                const double back = row.content == Content::SilenceToOutPoint ? 0.0 : 0.1;
                const size_t backByte = size_t(out / 8) - size_t(back * rate / 8);
                src = dsdSource(rate, total, 0.5);
                splice(src, idle(0x96), fadeOutByte - size_t(rate / 8 / 40), backByte);
                quietFrom = row.fadeIn + 0.035 + 0.005;
                quietTo = region - back - 0.003;
                break;
            }
            case Content::Noise: src = noiseSource(rate, total); break;
            default: src = idle(0x96); break;
            }
            srcPath = dir.file(name + (row.dsfSource ? ".dsf" : ".dff"));
            sxtest::writeAll(srcPath, row.dsfSource ? sxgen::dsf(rate, src) : sxgen::dsdiff(rate, src));
        }
        std::vector<tDspVolItem> env;
        int64_t unityStart = 0, unityEnd = 0;
        if (faded) {
            env = regionEnvelope(rate, in, out, int64_t(row.fadeIn * rate), int64_t(row.fadeOut * rate), srcRate);
            ASSERT_EQ(env[1].direction, 1);
            ASSERT_EQ(env[2].level, 1.0);
            ASSERT_EQ(env[3].direction, -1);
            unityStart = env[2].start;
            unityEnd = env[3].start;
        }

        Options o;
        o.src = srcPath;
        o.dst = dir.file(name + "out" + outName(row.outType));
        o.type = row.outType;
        o.rate = rate;
        o.bits = 1;
        o.ring = 2;  // a written file needs no read-ahead
        if (row.range) {
            o.start = in;
            o.end = out;
        }
        if (faded) {
            o.envelope = env.data();
            o.envelopeActive = 1;
        }
        int r = -1;
        capture([&] { r = runJob(o, nullptr); });
        ASSERT_EQ(r, 0);

        if (faded && !pcm && row.outType != kWsd) {
            DsdAudio a;
            ASSERT_TRUE(row.outType == kDsf ? readDsf(o.dst, &a) : readDff(o.dst, &a));
            auto bit = [](const std::vector<uint8_t> &b, int64_t n) { return (b[size_t(n / 8)] >> (7 - n % 8)) & 1; };
            // A source that is silent throughout passes whole.
            const bool silentSource =
                row.content == Content::Idle96 || row.content == Content::Idle69 || row.content == Content::ModSilence;
            const int64_t from = silentSource ? in : unityStart + kDsdJoinWindow;
            const int64_t to = silentSource ? out : unityEnd - kDsdJoinWindow;
            for (int c = 0; c < 2; ++c) {
                int64_t differ = 0;
                for (int64_t n = from; n < to; ++n) differ += bit(a.ch[c], n - in) != bit(src[size_t(c)], n);
                EXPECT_EQ(differ, 0) << "channel " << c << " between the joins";
            }
        }

        // The reference, decoded the same way and in the output's bit order:
        // the source's bytes of the output, or where that is the idle
        // pattern (and for a PCM source, and for noise, whose own output is
        // measured) 20 ms of it, which decode to zeros after ffmpeg's start.
        const bool idleRef = pcm || row.content == Content::Idle96 || row.content == Content::Noise;
        const std::string key = (row.outType == kDsf ? "dsf" : "dff") + std::to_string(rate);
        const std::string refPath =
            dir.file((idleRef ? "idle" + key : name + "ref") + (row.outType == kDsf ? ".dsf" : ".dff"));
        if (!idleRef || !std::filesystem::exists(refPath)) {
            std::vector<std::vector<uint8_t>> ref(2);
            for (size_t c = 0; c < 2; ++c) {
                if (idleRef)
                    ref[c].assign(rate / 8 / 50, 0x96);
                else
                    ref[c].assign(src[c].begin() + in / 8, src[c].begin() + out / 8);
            }
            sxtest::writeAll(refPath, row.outType == kDsf ? sxgen::dsf(rate, ref) : sxgen::dsdiff(rate, ref));
        }
        done.push_back({o.dst, refPath, idleRef, quietFrom, quietTo});
    }

    std::vector<std::string> paths;
    for (const Done &d : done) paths.push_back(d.path);
    for (const Done &d : done)
        if (std::find(paths.begin(), paths.end(), d.ref) == paths.end()) paths.push_back(d.ref);
    const auto decoded = ffmpegDecode(paths);
    for (size_t f = 0; f < done.size(); ++f) {
        const Done &d = done[f];
        SCOPED_TRACE(rows[f].what);
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE("channel " + std::to_string(c));
            std::vector<double> x = decoded[f][size_t(c)];
            const size_t ri = size_t(std::find(paths.begin(), paths.end(), d.ref) - paths.begin());
            const std::vector<double> &ref = decoded[ri][size_t(c)];
            ASSERT_GT(x.size(), size_t(kDecodedRate / 10));
            ASSERT_GT(ref.size(), size_t(kDecodedRate / 100));
            if (!d.idleRef) {
                ASSERT_EQ(x.size(), ref.size());
            }
            for (size_t i = 0; i < x.size() && i < ref.size(); ++i) x[i] -= ref[i];
            const std::vector<double> peak = windowPeaks(x);
            const size_t k0 = size_t(std::ceil(d.quietFrom * 1000.0));
            const size_t k1 = std::min(peak.size(), size_t(d.quietTo * 1000.0));
            for (size_t k = k0; k < k1; ++k) {
                double around = 0.0;
                for (size_t j = std::max(k0, k >= 6 ? k - 6 : 0); j < k1 && j <= k + 6; ++j)
                    if (j + 1 < k || j > k + 1) around = std::max(around, peak[j]);
                EXPECT_LE(peak[k], std::max(2.0 * around, kSilentFloor))
                    << "window at " << k << " ms: " << dB(peak[k]) << " dB, around it " << dB(around) << " dB";
            }
        }
    }
}

// The source's silence as the joins see it, on bytes alone: the modulated
// stream is all zeros here, so each output bit shows which stream it came
// from. The envelope fades in over [0, 24W) (longer than the payment before
// the entry join), is unity to 44W, fades out to 52W and is silent to the
// end (W the join window); the blocks are of
// uneven sizes, one shorter than the period test's history. The output
// carries the source through silence that lasts from its start into the
// unity stretch or from before the unity stretch's end to its end, keeps
// the joins where the silence ends short of that (a join into the silence
// would click), and takes nothing for silence that repeats without as many
// ones as zeros.
TEST(DsdEnds, TheOutputStaysOnTheSourceThroughItsSilence) {
    constexpr int64_t W = kDsdJoinWindow;
    constexpr int64_t kFrames = 64 * W;
    std::vector<tDspVolItem> env(6);
    env[0] = {0, 0.0, 1.0 / double(24 * W), 1};
    env[1] = {24 * W, 1.0, 0.0, 0};
    env[2] = {44 * W, 1.0, -1.0 / double(8 * W), -1};
    env[3] = {52 * W, 0.0, 0.0, 0};
    env[4].start = kDspVolEnd;
    const std::vector<uint8_t> noise = sxgen::noiseBytes(size_t(kFrames / 8), 77);
    const std::vector<uint8_t> cycle = {0x5A, 0x96, 0xA5, 0x69};  // four bytes, sixteen ones
    struct Stretch {
        int64_t from, to;  // bits, in units of W
        int stream;        // 0 the modulated one, 1 the source
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> fill;  // repeated from bit 0 (empty: noise)
        int64_t musicFrom;          // noise from here on (units of W; -1 none)
        std::vector<Stretch> expect;
    } const cases[] = {
        {"idle pattern throughout", {0x96}, -1, {{0, 64, 1}}},
        {"idle pattern 0x69 throughout", {0x69}, -1, {{0, 64, 1}}},
        {"a four-byte silence throughout", cycle, -1, {{0, 64, 1}}},
        {"a repetition with more ones than zeros", {0xFE}, -1, {{0, 24, 0}, {25, 43, 1}, {44, 64, 0}}},
        {"noise, then silence from inside the unity stretch", {}, -1, {{0, 24, 0}, {25, 64, 1}}},
        {"silence, then noise in the silent end", {0x96}, 58, {{0, 43, 1}, {44, 64, 0}}},
        {"silence, then noise inside the unity stretch", {0x69}, 30, {{0, 43, 1}, {44, 64, 0}}},
        {"silence, then noise inside the fade-in", {0x96}, 12, {{0, 24, 0}, {25, 43, 1}, {44, 64, 0}}},
    };
    const int64_t blocks[] = {3 * W + 8 * 13, 8 * 2, 9 * W, 8 * W + 8 * 7, 6 * W - 8 * 9, kFrames};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint8_t> src(size_t(kFrames / 8));
        for (size_t i = 0; i < src.size(); ++i) {
            const bool music =
                k.fill.empty() ? int64_t(i) * 8 < 28 * W : k.musicFrom >= 0 && int64_t(i) * 8 >= k.musicFrom * W;
            src[i] = music ? noise[i] : k.fill.empty() ? 0x96 : k.fill[i % k.fill.size()];
        }
        std::vector<uint8_t> out(src.size(), 0x00);
        // The job's look ahead: silent from the first frame to the entry
        // window's end, and from 32 bytes before the leave window on.
        tDsdJoinState st;
        ASSERT_TRUE(dsdJoinPlan(st, env.data(), 0, kFrames, 2822400, -1));
        st.lastUnityEnd = dsdJoinLastUnityEnd(env.data());
        ASSERT_EQ(st.lastUnityEnd, 44 * W);
        tDsdSilenceRun head, tail;
        dsdSilenceFeed(head, src.data(), 25 * W / 8);
        for (int64_t at = 43 * W / 8 - kDsdSilenceMinRun; at < kFrames / 8; at += 1000)
            dsdSilenceFeed(tail, &src[size_t(at)], std::min<int64_t>(1000, kFrames / 8 - at));
        st.startSilent[0] = st.startSilent[1] = dsdSilenceWhole(head);
        st.endSilent[0] = st.endSilent[1] = dsdSilenceWhole(tail);
        const std::vector<double> in(size_t(2 * kFrames), 0.0);  // the modulator's input: beside the point here
        for (int64_t pos = 0, b = 0; pos < kFrames; ++b) {
            const int64_t n = std::min(blocks[b], kFrames - pos);
            for (int c = 0; c < 2; ++c)
                dsdJoinBlock(st, c, &out[size_t(pos / 8)], &src[size_t(pos / 8)], in.data(), n, pos, env.data());
            pos += n;
        }
        auto bit = [](const std::vector<uint8_t> &v, int64_t i) { return (v[size_t(i / 8)] >> (7 - i % 8)) & 1; };
        for (const Stretch &e : k.expect) {
            int64_t wrong = 0;
            for (int64_t i = e.from * W; i < e.to * W; ++i) wrong += bit(out, i) != (e.stream ? bit(src, i) : 0);
            EXPECT_EQ(wrong, 0) << "bits " << e.from << "W to " << e.to << "W should be the "
                                << (e.stream ? "source's" : "modulated stream's");
        }
    }
}

TEST(DsdEnds, AFadedExportEndsAndStartsWithoutAClick) {
    SX_REQUIRE_TOOLS("ffmpeg");
    const Row rows[] = {
        {"DSF to DSDIFF, DSD64", 2822400, true, kDff, 0.5, false, 0.1, 0.1},
        {"DSF to DSF, DSD64, a range", 2822400, true, kDsf, 0.5, true, 0.1, 0.1},
        {"DSDIFF to WSD, DSD64, silence", 2822400, false, kWsd, 0.0, false, 0.1, 0.1},
        {"DSDIFF to DSF, DSD128, a range, longer fades", 5644800, false, kDsf, 0.5, true, 0.2, 0.15},
        {"DSF to WSD, DSD128", 5644800, true, kWsd, 0.5, false, 0.1, 0.1},
        {"DSDIFF to DSDIFF, DSD256, longer fades", 11289600, false, kDff, 0.5, false, 0.12, 0.15},
        {"DSF to WSD, DSD256, a range, silence", 11289600, true, kWsd, 0.0, true, 0.1, 0.1},
    };
    sxtest::TempDir dir;
    // Every export first; then one run of ffmpeg decodes them all, with a
    // file of pure DSD silence per output kind and rate.
    struct Done {
        std::string path;
        int64_t in, out, silentFrom;
        size_t silence;  // index of the matching silent file
    };
    std::vector<Done> done;
    std::vector<std::string> silent;
    std::vector<std::string> silentKey;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const uint32_t rate = row.rate;
        // The region: the fades, 10 ms of unity between them and the 200 ms
        // the short fade leaves silent at the end; a range lies 20 ms into a
        // file that goes on 30 ms beyond it.
        const double region = row.fadeIn + 0.01 + row.fadeOut + 0.2;
        const double lead = row.range ? 0.02 : 0.0, trail = row.range ? 0.03 : 0.0;
        const auto src = dsdSource(rate, lead + region + trail, row.amp);
        const std::string name = std::to_string(done.size());
        const std::string srcPath = dir.file("src" + name + (row.dsfSource ? ".dsf" : ".dff"));
        sxtest::writeAll(srcPath, row.dsfSource ? sxgen::dsf(rate, src) : sxgen::dsdiff(rate, src));
        const int64_t in = int64_t(lead * rate) / 8 * 8;
        const int64_t out = in + int64_t(region * rate) / 8 * 8;
        const auto env = regionEnvelope(rate, in, out, int64_t(row.fadeIn * rate), int64_t(row.fadeOut * rate));
        // The envelope: in, fade-in, unity, fade-out, then silent to the end.
        ASSERT_EQ(env[1].direction, 1);
        ASSERT_EQ(env[2].level, 1.0);
        ASSERT_EQ(env[3].direction, -1);
        ASSERT_EQ(env[4].level, 0.0);
        ASSERT_EQ(env[5].start, kDspVolEnd);
        const int64_t unityStart = env[2].start, unityEnd = env[3].start, silentFrom = env[4].start;
        ASSERT_EQ(out - silentFrom, int64_t(rate) / 5);

        Options o;
        o.src = srcPath;
        o.dst = dir.file("out" + name + (row.outType == kDsf ? ".dsf" : row.outType == kDff ? ".dff" : ".wsd"));
        o.type = row.outType;
        o.rate = rate;
        o.bits = 1;
        if (row.range) {
            o.start = in;
            o.end = out;
        }
        o.envelope = env.data();
        o.envelopeActive = 1;
        int r = -1;
        capture([&] { r = runJob(o, nullptr); });
        ASSERT_EQ(r, 0);

        // Between the fades the source's bits, bar a join window at each end.
        if (row.outType != kWsd) {
            DsdAudio a;
            ASSERT_TRUE(row.outType == kDsf ? readDsf(o.dst, &a) : readDff(o.dst, &a));
            ASSERT_EQ(a.frames, uint64_t(out - in));
            auto bit = [](const std::vector<uint8_t> &b, int64_t n) { return (b[size_t(n / 8)] >> (7 - n % 8)) & 1; };
            for (int c = 0; c < 2; ++c) {
                int64_t differ = 0;
                for (int64_t n = unityStart + kDsdJoinWindow; n < unityEnd - kDsdJoinWindow; ++n)
                    differ += bit(a.ch[c], n - in) != bit(src[size_t(c)], n);
                EXPECT_EQ(differ, 0) << "channel " << c;
            }
        }

        // DSF is decoded with the other bit order (and its own silence)
        // from DSDIFF and WSD.
        const std::string key = (row.outType == kDsf ? "dsf" : "dff") + std::to_string(rate);
        size_t si = std::find(silentKey.begin(), silentKey.end(), key) - silentKey.begin();
        if (si == silentKey.size()) {
            const std::vector<std::vector<uint8_t>> idle(2, std::vector<uint8_t>(rate / 8 / 50, 0x96));  // 20 ms
            silentKey.push_back(key);
            silent.push_back(dir.file("idle" + key + (row.outType == kDsf ? ".dsf" : ".dff")));
            sxtest::writeAll(silent.back(), row.outType == kDsf ? sxgen::dsf(rate, idle) : sxgen::dsdiff(rate, idle));
        }
        done.push_back({o.dst, in, out, silentFrom, si});
    }

    std::vector<std::string> paths;
    for (const Done &d : done) paths.push_back(d.path);
    paths.insert(paths.end(), silent.begin(), silent.end());
    const auto decoded = ffmpegDecode(paths);
    for (size_t f = 0; f < done.size(); ++f) {
        const Done &d = done[f];
        SCOPED_TRACE(rows[f].what);
        const uint32_t rate = rows[f].rate;
        const double seconds = double(d.out - d.in) / rate;
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE("channel " + std::to_string(c));
            std::vector<double> x = decoded[f][size_t(c)];
            const std::vector<double> &idle = decoded[done.size() + d.silence][size_t(c)];
            ASSERT_GT(idle.size(), size_t(kDecodedRate / 100));
            for (size_t i = 0; i < x.size() && i < idle.size(); ++i) x[i] -= idle[i];
            const std::vector<double> peak = windowPeaks(x);
            ASSERT_LE(std::fabs(double(peak.size()) - seconds * 1000.0), 1.0) << "decoded length";
            // The tail: from the first whole window after the fade's end to
            // the last, each against the five before it, starting from the
            // fade's last window.
            const size_t k0 = size_t(std::ceil(double(d.silentFrom - d.in) / rate * 1000.0));
            for (size_t k = k0; k < peak.size(); ++k) {
                double before = 0.0;
                for (size_t j = std::max(k0 - 1, k >= 5 ? k - 5 : 0); j < k; ++j) before = std::max(before, peak[j]);
                EXPECT_LE(peak[k], std::max(2.0 * before, kQuiet))
                    << "window " << k - k0 << " ms after the fade's end (" << peak.size() - k
                    << " ms before the end): " << dB(peak[k]) << " dB after " << dB(before) << " dB";
            }
            // The head: the first three windows against the ten after them.
            double after = 0.0;
            for (size_t j = 3; j < 13; ++j) after = std::max(after, peak[j]);
            for (size_t k = 0; k < 3; ++k)
                EXPECT_LE(peak[k], std::max(2.0 * after, kQuiet))
                    << "window " << k << " of the fade-in: " << dB(peak[k]) << " dB before " << dB(after) << " dB";
        }
    }
}

// Each channel of a faded DSD export against its own channel of the source,
// both decoded by ffmpeg, the source's scaled by the envelope's gain: through
// the fade-in from silence, the unity stretch and the fade-out, and silent
// after it. Both are decoded behind 20 ms of the idle pattern, as a player
// plays a file after silence: the lead-in must join that pattern without a
// step (ffmpeg's own start transient dies away long before the file
// begins). The two channels carry different tones, so that channels
// exchanged anywhere show as a difference the size of the tones. Where the
// source's own bits start and end the joins are left to the test above.
// Floors: the modulator's own noise in 1 ms windows lies near -90 dB at
// DSD64 and -100 dB at DSD128 (digital silence, a little more under a tone);
// a lead-in that ran its trial starts out of order rose to -88 dB before the
// file's first sample, where it otherwise stays below -103 dB, and a run-out
// started 50 ms late to -91 dB at DSD128, against -99 dB.
namespace {

// Work bytes of `seconds` of a sine of `hz` at `amp` of full scale through a
// second-order delta-sigma loop, or of the idle pattern when amp is 0.
std::vector<uint8_t> dsdTone(uint32_t rate, double seconds, double hz, double amp) {
    const uint32_t bytes = static_cast<uint32_t>(seconds * rate / 8);
    std::vector<uint8_t> out(bytes, amp == 0.0 ? 0x96 : 0x00);
    if (amp == 0.0) return out;
    double i1 = 0.0, i2 = 0.0, fb = 0.0;
    for (uint64_t n = 0; n < uint64_t(bytes) * 8; ++n) {
        i1 += amp * std::sin(2 * M_PI * hz * double(n) / rate) - fb;
        i2 += i1 - fb;
        const bool one = i2 >= 0.0;
        fb = one ? 1.0 : -1.0;
        if (one) out[n / 8] |= uint8_t(0x80 >> (n % 8));
    }
    return out;
}

// The envelope's gain at output frame p (0 before the first point).
double envelopeGain(const std::vector<tDspVolItem> &env, double p) {
    double g = 0.0;
    for (size_t k = 0; k < env.size() && env[k].start != kDspVolEnd && p >= double(env[k].start); ++k)
        g = env[k].direction != 0 ? env[k].level + env[k].slope * (p - double(env[k].start)) : env[k].level;
    return g;
}

}  // namespace

TEST(DsdEnds, EachChannelKeepsItsOwnSignalThroughTheFades) {
    SX_REQUIRE_TOOLS("ffmpeg");
    struct FadeRow {
        const char *what;
        uint32_t rate;
        bool dsfSource;
        uint32_t outType;
        bool silent;     // digital silence instead of the tones
        double floorDb;  // what the export may differ by where the source is silent or scaled to nothing
    };
    const FadeRow rows[] = {
        {"DSF to DSDIFF, DSD64", 2822400, true, kDff, false, -80.0},
        {"DSDIFF to DSF, DSD64", 2822400, false, kDsf, false, -80.0},
        {"DSDIFF to DSDIFF, DSD64, silence", 2822400, false, kDff, true, -86.0},
        {"DSF to DSF, DSD128, silence", 5644800, true, kDsf, true, -95.0},
    };
    const double kFade = 0.1, kUnity = 0.01, kTail = 0.2;  // seconds; the short fade's end is silent
    const uint32_t kIdleMs = 20;
    const double kLeadInFloor = 1.6e-5;  // -96 dB: the idle pattern just before the file
    // Under a tone: the gain as applied may run this many frames early or
    // late, and be off by this fraction (the export filters the source
    // before it modulates it again; ffmpeg's decoder does not).
    const double kGainSlack = 128, kGainError = 1e-3;
    sxtest::TempDir dir;
    std::vector<std::vector<tDspVolItem>> envs;
    std::vector<std::string> paths;  // per row the source, then the export, each behind the idle pattern
    for (const FadeRow &row : rows) {
        SCOPED_TRACE(row.what);
        const uint32_t rate = row.rate;
        const double seconds = kFade + kUnity + kFade + kTail;
        // Left 1 kHz, right 3.1 kHz and quieter.
        const std::vector<std::vector<uint8_t>> src = {dsdTone(rate, seconds, 1000.0, row.silent ? 0.0 : 0.5),
                                                       dsdTone(rate, seconds, 3100.0, row.silent ? 0.0 : 0.3)};
        const std::string name = "fades" + std::to_string(envs.size());
        const std::string srcPath = dir.file(name + (row.dsfSource ? ".dsf" : ".dff"));
        sxtest::writeAll(srcPath, row.dsfSource ? sxgen::dsf(rate, src) : sxgen::dsdiff(rate, src));
        const int64_t frames = int64_t(src[0].size()) * 8;
        envs.push_back(regionEnvelope(rate, 0, frames, int64_t(kFade * rate), int64_t(kFade * rate)));
        const std::vector<tDspVolItem> &env = envs.back();
        ASSERT_EQ(env[1].direction, 1);
        ASSERT_EQ(env[3].direction, -1);
        ASSERT_EQ(env[4].level, 0.0);

        Options o;
        o.src = srcPath;
        o.dst = dir.file(name + "-out" + (row.outType == kDsf ? ".dsf" : ".dff"));
        o.type = row.outType;
        o.rate = rate;
        o.bits = 1;
        o.envelope = env.data();
        o.envelopeActive = 1;
        int r = -1;
        capture([&] { r = runJob(o, nullptr); });
        ASSERT_EQ(r, 0);
        DsdAudio a;
        ASSERT_TRUE(row.outType == kDsf ? readDsf(o.dst, &a) : readDff(o.dst, &a));
        ASSERT_EQ(a.frames, uint64_t(frames));

        // The source and the export, each behind the idle pattern, in work
        // order (DSDIFF): both decode the same way whatever their container.
        const std::vector<uint8_t> *channels[2][2] = {{&src[0], &src[1]}, {&a.ch[0], &a.ch[1]}};
        for (int which = 0; which < 2; ++which) {
            std::vector<std::vector<uint8_t>> joined(2, std::vector<uint8_t>(rate / 8 / 1000 * kIdleMs, 0x96));
            for (int c = 0; c < 2; ++c) {
                const std::vector<uint8_t> &bytes = *channels[which][c];
                joined[size_t(c)].insert(joined[size_t(c)].end(), bytes.begin(), bytes.begin() + frames / 8);
            }
            paths.push_back(dir.file(name + (which ? "-out-joined.dff" : "-src-joined.dff")));
            sxtest::writeAll(paths.back(), sxgen::dsdiff(rate, joined));
        }
    }
    const auto decoded = ffmpegDecode(paths);

    for (size_t f = 0; f < envs.size(); ++f) {
        const std::vector<tDspVolItem> &env = envs[f];
        const FadeRow &row = rows[f];
        SCOPED_TRACE(row.what);
        const size_t start = kIdleMs * kDecodedRate / 1000;  // the file's first decoded sample
        auto frameOf = [&](size_t i) { return (double(i) - double(start)) * row.rate / kDecodedRate; };
        // Samples near a join between the fades and the source's own bits,
        // with a millisecond for the decoder's filters.
        const double reach = kDsdJoinWindow + row.rate / 1000.0;
        auto atJoin = [&](size_t i) {
            return std::fabs(frameOf(i) - double(env[2].start)) < reach ||
                   std::fabs(frameOf(i) - double(env[3].start)) < reach;
        };
        const double floor = std::pow(10.0, row.floorDb / 20.0);
        for (size_t c = 0; c < 2; ++c) {
            SCOPED_TRACE("channel " + std::to_string(c));
            const std::vector<double> &src = decoded[2 * f][c];
            const std::vector<double> &out = decoded[2 * f + 1][c];
            ASSERT_GT(out.size(), start + kDecodedRate / 5);
            ASSERT_EQ(out.size(), src.size());
            // Up to half the idle stretch both decode the same bytes; from
            // there the export is the source scaled by the gain (0 before
            // the file).
            double worst = 0.0;
            size_t worstAt = 0;
            for (size_t i = 0; i < out.size(); ++i) {
                if (atJoin(i)) continue;
                const double p = frameOf(i);
                const double g = i < start / 2 ? 1.0 : envelopeGain(env, p);
                const double slack =
                    std::fabs(envelopeGain(env, p + kGainSlack) - envelopeGain(env, p - kGainSlack)) / 2 +
                    kGainError * g;
                const double excess =
                    std::fabs(out[i] - g * src[i]) / ((i < start ? kLeadInFloor : floor) + slack * std::fabs(src[i]));
                if (excess > worst) {
                    worst = excess;
                    worstAt = i;
                }
            }
            EXPECT_LE(worst, 1.0) << "the export differs from the scaled source by " << worst
                                  << " times what it may at " << frameOf(worstAt) * 1000.0 / row.rate << " ms";
        }
    }
}
