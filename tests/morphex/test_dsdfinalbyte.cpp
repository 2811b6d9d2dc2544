// A DSD output that ends inside a byte: every channel's last byte is written
// (DSDIFF and WSD hold whole interleaved byte groups), it carries that
// channel's last samples from its most significant bit, and the bits past
// the end are the idle pattern's. The DSF output, mono or stereo, which
// states its sample count exactly, is held to the same content (a mono DSF
// once dropped the partial byte).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audiogen.h"
#include "morphex/fileinfo.h"
#include "morphextestutil.h"

using namespace mxtest;

namespace {

constexpr uint32_t kDsfType = 2, kDffType = 3, kWsdType = 4;
constexpr uint32_t kOutRate = 2822400;

// WSD: the audio after the 2048-byte header, de-interleaved; the size from
// the header's file size field.
bool readWsd(const std::string &path, DsdAudio *a) {
    std::vector<uint8_t> f = sxtest::readAll(path);
    if (f.size() < 2048 || std::memcmp(&f[0], "1bit", 4) != 0) return false;
    auto be32 = [&](size_t p) { return uint32_t(f[p]) << 24 | f[p + 1] << 16 | f[p + 2] << 8 | f[p + 3]; };
    const uint64_t fileSize = be32(12) | uint64_t(be32(16)) << 32;
    a->channels = f[44];
    if (fileSize != f.size() || a->channels < 1 || a->channels > 2) return false;
    a->dataBytes = fileSize - 2048;
    a->frames = a->dataBytes / a->channels * 8;
    for (uint64_t i = 0; i + a->channels <= a->dataBytes; i += a->channels)
        for (uint32_t c = 0; c < a->channels; ++c) a->ch[c].push_back(f[2048 + i + c]);
    return true;
}

bool readOut(const std::string &path, uint32_t type, DsdAudio *a) {
    return type == kDsfType ? readDsf(path, a) : type == kDffType ? readDff(path, a) : readWsd(path, a);
}

}  // namespace

// A 48 kHz source cut at 1000..1014 frames gives 58800..59623 frames at
// DSD64 (x 58.8), ending 0 to 7 frames into a byte. The modulator is causal
// and the range's filter reads past its out point, so every output is the
// start of one longer conversion: its whole bytes equal the reference's,
// and so do the high bits of its partial last byte. The left channel is
// silent and the right one a tone, so bytes swapped between the channels
// or taken from the wrong one show.
TEST(DsdFinalByte, EveryChannelKeepsItsLastPartialByte) {
    sxtest::TempDir dir;
    const std::string wav = dir.file("src.wav");
    sxtest::writeAll(wav, makeWav(48000, 24, 2, 1, 3000, [](uint32_t f, int c) {
                         return c == 0 ? 0.0 : 0.5 * std::sin(2 * M_PI * 1000.0 * f / 48000.0);
                     }));
    auto convert = [&](const std::string &out, uint32_t type, uint32_t channels, uint8_t rightPass, int64_t end) {
        Options o;
        o.src = wav;
        o.dst = out;
        o.type = type;
        o.rate = kOutRate;
        o.bits = 1;
        o.channels = channels;
        o.rightPass = rightPass;
        o.end = end;
        int r = 0;
        capture([&] { r = runJob(o, nullptr); });
        return r;
    };
    // 1100 source frames give 64680 output frames, a whole number of bytes.
    const std::string refPath = dir.file("ref.dff");
    ASSERT_EQ(convert(refPath, kDffType, 2, 0, 1100), 0);
    DsdAudio ref;
    ASSERT_TRUE(readDff(refPath, &ref));
    ASSERT_EQ(ref.frames, 64680u);

    struct End {
        int64_t sourceFrames, outFrames;
    } const ends[] = {{1000, 58800}, {1009, 59329}, {1001, 58858}, {1004, 59035},
                      {1010, 59388}, {1002, 58917}, {1005, 59094}, {1014, 59623}};
    struct Layout {
        uint32_t type, channels;
        uint8_t rightPass;  // mono: 0 the silent left channel, 1 the tone
    } const layouts[] = {{kDffType, 2, 0}, {kDffType, 1, 0}, {kDffType, 1, 1}, {kWsdType, 2, 0}, {kWsdType, 1, 0},
                         {kWsdType, 1, 1}, {kDsfType, 2, 0}, {kDsfType, 1, 0}, {kDsfType, 1, 1}};
    for (const Layout &l : layouts) {
        for (const End &e : ends) {
            const uint64_t m = uint64_t(e.outFrames);
            const uint32_t bits = uint32_t(m % 8);
            const uint64_t bytes = (m + 7) / 8;  // per channel
            const std::string what = "type " + std::to_string(l.type) + ", " + std::to_string(l.channels) + " ch" +
                                     (l.rightPass ? " (right)" : "") + ", " + std::to_string(m) + " frames";
            SCOPED_TRACE(what);
            const std::string out = dir.file("o" + std::to_string(l.type) + std::to_string(l.channels) +
                                             std::to_string(l.rightPass) + "-" + std::to_string(m) +
                                             (l.type == kDsfType   ? ".dsf"
                                              : l.type == kDffType ? ".dff"
                                                                   : ".wsd"));
            ASSERT_EQ(convert(out, l.type, l.channels, l.rightPass, e.sourceFrames), 0);
            DsdAudio a;
            ASSERT_TRUE(readOut(out, l.type, &a));
            ASSERT_EQ(a.channels, l.channels);

            // Sizes: DSDIFF and WSD hold whole byte groups and can only
            // count their frames in bytes; DSF states the frames exactly,
            // and the library reports the whole bytes of every channel,
            // never the padding of a partial one.
            tAudioFileMarkAFile marks[100];
            tAudioFileInfoAFile info;
            info.marks = marks;
            const std::vector<int16_t> path = sxtest::u16(out);
            ASSERT_EQ(getAudioFileInfo(path.data(), &info), 0);
            const uint64_t audio = (uint64_t(info.dataBytesHigh) << 32) | info.dataBytesLow;
            if (l.type == kDsfType) {
                EXPECT_EQ(a.frames, m);
                EXPECT_EQ(audio, m / 8 * l.channels);
            } else {
                EXPECT_EQ(a.dataBytes, bytes * l.channels);
                EXPECT_EQ(audio, bytes * l.channels);
                EXPECT_EQ(audio * 8 / l.channels, bytes * 8) << "frames the library reads back";
            }

            for (uint32_t c = 0; c < l.channels; ++c) {
                const std::vector<uint8_t> &want = ref.ch[l.channels == 1 ? l.rightPass : c];
                const std::vector<uint8_t> &got = a.ch[c];
                ASSERT_GE(got.size(), bytes);
                EXPECT_TRUE(std::equal(want.begin(), want.begin() + m / 8, got.begin())) << "channel " << c;
                if (bits == 0) continue;
                // The samples from the top, below them the idle pattern's
                // bits as it continues in time (0x96 in the work order read
                // here, in every layout: a player plays the pad).
                const uint8_t past = uint8_t(0xFF >> bits);
                const uint8_t idle = 0x96;
                EXPECT_EQ(got[bytes - 1] & ~past & 0xFF, want[bytes - 1] & ~past & 0xFF) << "channel " << c;
                EXPECT_EQ(got[bytes - 1] & past, idle & past) << "channel " << c;
            }
        }
    }
}
