// The driver back-ends' sample formats and pointer arithmetic, the inert
// back-ends' measurement state, the driver shims, and the two plain
// analysis feeds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "dsp/oscillator.h"
#include "engine/analysisrings.h"
#include "engine/asiofunc.h"
#include "engine/asioshims.h"
#include "engine/coreaudiofunc.h"
#include "engine/engineparams.h"
#include "engine/enginestate.h"
#include "engine/metering.h"
#include "engine/mixing.h"
#include "engine/wasapifunc.h"
#include "enginetestutil.h"

namespace {

// Feeds hand-made buffers straight into the back-ends, so byte layouts and scaling can be checked
// without a device. Raw driver samples become left/right pairs of doubles in a work buffer; on the
// way out, such pairs pass through the master buffer and are packed for the driver. Mixing,
// metering, the test tone and the analysis rings work on the one shared engine() state, so cases
// that lend it local buffers clear those pointers again before the buffers die. Filler values such
// as 0xAA or 9.0 show which memory a call left alone.
constexpr double k2p55 = 36028797018963968.0;

TEST(CoreAudioBackEnd, BitsMarkerBytesAndOutputAdvance) {
    gCAudioThreadCoreAudioFunc f;
    struct Row {
        int type, bits, mark;
        int64_t bytes;  // for 512 frames of 2 channels
    } rows[] = {
        {18, 32, 0, 512 * 2 * 4},      // 32-bit integer PCM
        {0x8012, 32, 0, 512 * 2 * 4},  // 32-bit float PCM
        {0x8021, 1, 2, 512 * 2 / 4},   // DoP in floats: 4 bytes per 16 DSD bits
        {33, 1, 1, 512 * 2 * 3 / 16},  // DoP in 24-bit containers: 3 bytes per 16 bits
        {0x18021, 1, 2, 512 * 2 / 4},  // native DSD in floats
        {0x38021, 1, 2, 512 * 2 / 4},
    };
    std::vector<unsigned char> buf(8192);
    for (const Row &row : rows) {
        // This call has to come before getDopMarkSize, which takes no type: the mark it returns
        // belongs to the type last asked about here.
        const int bits = f.getBitLength(row.type);
        EXPECT_EQ(bits, row.bits) << std::hex << row.type;
        EXPECT_EQ(f.getDopMarkSize(), row.mark) << std::hex << row.type;
        unsigned char *outs[4] = {buf.data(), buf.data(), nullptr, nullptr};
        // With 1-bit types the advance follows from bits and mark together. 512 frames of 2
        // channels are 1024 bits, or 64 words of 16 bits: mark 2 gives 64 x 4 = 256 bytes, mark 1
        // gives 64 x 3 = 192.
        f.incPlayBufferAddress(outs, 512, bits, 2, f.getDopMarkSize());
        EXPECT_EQ(outs[0] - buf.data(), row.bytes) << std::hex << row.type;
        EXPECT_EQ(outs[1], buf.data()) << "only the device output moves";
    }
    EXPECT_EQ(f.getFFTorder(), 16384);
    EXPECT_EQ(f.getCurrentBufferSize(333), 333);
}

TEST(AsioBackEnd, BitLengthPerSampleType) {
    gCAudioThreadAsioFunc f;
    const std::pair<int, int> rows[] = {{0, 16}, {16, 16}, {1, 24},  {17, 24}, {32, 1},  {33, 1},
                                        {40, 8}, {41, 32}, {18, 32}, {19, 32}, {20, 32}, {27, 32}};
    for (auto [type, bits] : rows) EXPECT_EQ(f.getBitLength(type), bits) << type;
    EXPECT_EQ(f.getDopMarkSize(), 0);
    EXPECT_EQ(f.getFFTorder(), 16384);
}

TEST(AsioBackEnd, SilenceCoversTheSampleTypesWidthAndNoMore) {
    gCAudioThreadAsioFunc f;
    // The byte counts are per channel for 64 frames: 16-bit samples take 128 bytes, 24-bit 192,
    // doubles 512. The 1-bit types need 64 / 8 = 8 bytes. Type 40 also gets 8, although
    // getBitLength reports 8 bits for it, and type 41 is left unwritten.
    struct Row {
        int type;
        size_t bytes;
        uint8_t value;
    } rows[] = {
        {16, 128, 0}, {0, 128, 0},  {17, 192, 0}, {18, 256, 0},  {2, 256, 0},   {19, 256, 0}, {3, 256, 0},
        {20, 512, 0}, {25, 256, 0}, {9, 256, 0},  {33, 8, 0x96}, {40, 8, 0x96}, {32, 8, 0},   {41, 0, 0},
    };
    for (const Row &row : rows) {
        std::vector<uint8_t> a(1024, 0xAA), b(1024, 0xAA);
        f.copy0DataToAudioDriverBuffer(row.type, 64, a.data(), b.data(), 2);
        for (const auto *v : {&a, &b}) {
            for (size_t i = 0; i < row.bytes; ++i) ASSERT_EQ((*v)[i], row.value) << row.type << " byte " << i;
            // The first byte past the samples must still hold the filler. The largest row uses 512
            // of the 1024 bytes, so this index stays inside the vector.
            EXPECT_EQ((*v)[row.bytes], 0xAA) << row.type << ": written past the samples";
        }
    }
}

TEST(AsioBackEnd, InputSamplesToWorkFrames) {
    // The same value appears in both byte orders: 0x4000 is 16384 / 32768 = 0.5, stored as 00 40
    // for type 16 and 40 00 for type 0. In the right-aligned rows the negative sample has a zero
    // top byte, so the sign must come from the sample's own highest bit and not from the 32-bit
    // container's.
    struct Row {
        int type;
        std::vector<uint8_t> left, right;
        double l, r;
    } rows[] = {
        {16, {0x00, 0x40}, {0x00, 0xC0}, 0.5, -0.5},
        {0, {0x40, 0x00}, {0xC0, 0x00}, 0.5, -0.5},
        {17, {0x00, 0x00, 0x40}, {0x00, 0x00, 0xC0}, 0.5, -0.5},
        {1, {0x40, 0x00, 0x00}, {0xE0, 0x00, 0x00}, 0.5, -0.25},
        {18, {0x00, 0x00, 0x00, 0x40}, {0xFF, 0xFF, 0xFF, 0x7F}, 0.5, 2147483647.0 / 2147483648.0},
        {2, {0x40, 0x00, 0x00, 0x00}, {0x80, 0x00, 0x00, 0x00}, 0.5, -1.0},
        {24, {0x00, 0x40, 0x00, 0x00}, {0x00, 0xC0, 0x00, 0x00}, 0.5, -0.5},  // 16 bits right-aligned
        {27, {0x00, 0x00, 0x40, 0x00}, {0x00, 0x00, 0xC0, 0x00}, 0.5, -0.5},  // 24 bits
        {11, {0x00, 0x40, 0x00, 0x00}, {0x00, 0xC0, 0x00, 0x00}, 0.5, -0.5},  // 24 bits, big-endian
        {19, {0x00, 0x00, 0x80, 0x3E}, {0x00, 0x00, 0x40, 0xBF}, 0.25, -0.75},
        {3, {0x3E, 0x80, 0x00, 0x00}, {0xBF, 0x40, 0x00, 0x00}, 0.25, -0.75},
        {20, {0, 0, 0, 0, 0, 0, 0xE8, 0xBF}, {0, 0, 0, 0, 0, 0, 0xD0, 0x3F}, -0.75, 0.25},
        {4, {0xBF, 0xE8, 0, 0, 0, 0, 0, 0}, {0x3F, 0xD0, 0, 0, 0, 0, 0, 0}, -0.75, 0.25},
    };
    for (const Row &row : rows) {
        // 9.0 lies outside the range of converted samples, so a value that was not written cannot
        // pass for a result.
        double work[2] = {9.0, 9.0};
        gCAudioThreadAsioFunc::convertPair(work, row.left.data(), row.right.data(), row.type, 1);
        // Exact comparison is sound here because every expected value in the table has an exact
        // double representation.
        EXPECT_EQ(work[0], row.l) << row.type;
        EXPECT_EQ(work[1], row.r) << row.type;
    }
    // DSD: one bit per frame, first in the most significant bit.
    const uint8_t l = 0xA0, r = 0x01;
    double dsd[16];
    gCAudioThreadAsioFunc::convertPair(dsd, &l, &r, 33, 8);
    const int lBits[8] = {1, 0, 1, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        // A DSD bit becomes plus or minus 2^55 instead of plus or minus 1. 0xA0 is 1010 0000, so
        // left frames 0 and 2 are positive; 0x01 makes only the right channel's last frame
        // positive.
        EXPECT_EQ(dsd[2 * i], lBits[i] ? k2p55 : -k2p55) << i;
        EXPECT_EQ(dsd[2 * i + 1], i == 7 ? k2p55 : -k2p55) << i;
    }
    // These types have no conversion, and the work frame must keep its old content instead of
    // being zeroed.
    for (int type : {32, 40, 41}) {
        double untouched[2] = {9.0, 9.0};
        gCAudioThreadAsioFunc::convertPair(untouched, &l, &r, type, 1);
        EXPECT_EQ(untouched[0], 9.0) << type;
    }
}

TEST(AsioBackEnd, PackedSamplesReadBackWithinTheirResolution) {
    const int types[] = {0, 1, 2, 3, 4, 8, 9, 10, 11, 16, 17, 18, 19, 20, 24, 25, 26, 27};
    const double values[] = {0.5, -0.25, 0.123456789, -1.0, 1.5, -3.0};
    gCAudioThreadAsioFunc f;
    for (int type : types) {
        for (double v : values) {
            uint8_t buf[8] = {};
            const int n = gCAudioThreadAsioFunc::packSample(buf, v, type);
            ASSERT_GT(n, 0) << type;
            double back[2];
            gCAudioThreadAsioFunc::convertPair(back, buf, buf, type, 1);
            // Values beyond full scale are expected back clipped, in the float formats too: 1.5
            // returns as 1.0 and -3.0 as -1.0.
            const double want = std::max(-1.0, std::min(1.0, v));
            int bits = f.getBitLength(type);
            // For the right-aligned types getBitLength gives the container, such as 32 for type
            // 27, which would make the tolerance far too tight. The width is therefore derived
            // from the type number: 24 gives 16 bits and a step of 2^-15.
            if (type >= 8 && type <= 11) bits = 16 + 2 * (type - 8);
            if (type >= 24 && type <= 27) bits = 16 + 2 * (type - 24);
            // One step is the spacing of adjacent codes, 2^(1 - bits). It also covers positive
            // full scale, where the highest 16-bit code reads back as 1 - 2^-15. Floats only lose
            // rounding, and doubles must return exactly.
            const double step = (type == 3 || type == 19)   ? 1e-7
                                : (type == 4 || type == 20) ? 0.0
                                                            : std::ldexp(1.0, 1 - bits);
            EXPECT_NEAR(back[0], want, step) << "type " << type << " value " << v;
        }
    }
    uint8_t buf[8];
    EXPECT_EQ(gCAudioThreadAsioFunc::packSample(buf, 0.5, 33), 0) << "DSD is not packed per sample";
}

TEST(AsioBackEnd, ProgrammeWriterMixesFadesAndPacksPcm) {
    // One track at unity through the mixing step; fade level and monitor
    // volume at 1.
    tMixParam mix;
    mix.trackCount = 1;
    mix.ch[0].LL = mix.ch[0].RR = 1.0;
    mix.masterGain = 1.0;
    gAudioThread_setMixParam(&mix);
    std::vector<double> block = {0.5, -0.25, 1.5, 0.0, -2.0, 0.125, 0.0, -1.0};
    double *table[kRingBlocks];
    // All ring slots point at the same four frames, so the result does not depend on which block
    // index is read.
    for (double *&e : table) e = block.data();
    double **tables[kMaxTracks];
    // The tracks not in use still get a valid table, the engine's dummy one, and only track 0
    // carries material.
    for (auto &t : tables) t = engine().dummyPlayTable;
    tables[0] = table;
    engine().producedCount[0].store(4);
    engine().consumedCount[0].store(0);
    std::vector<double> master(8), ret(8);
    engine().masterBuf[0] = master.data();
    engine().masterBuf[1] = ret.data();
    engine().masterBufFrames = 4;
    const double one[2] = {1.0, 1.0};
    // Input and previous output of the fade filter are both set to 1, so it starts settled.
    // Otherwise the first samples would be scaled by a ramp and the exact byte comparison below
    // would fail.
    engine().fadeVolLpf.setXdiret(one);
    engine().fadeVolLpf.setY_1direct(one);
    engine().masterVol[0].store(1.0);
    engine().masterVol[1].store(1.0);
    for (int c = 0; c < 2; ++c) {
        engine().fadeReq[c].store(kFadeInBit);
        engine().fadeAck[c].store(0);
    }
    engine().clearPeakHold.store(true);

    ASSERT_TRUE(reserveMixingBuffers(1 << 16));  // as the stream set-up does
    gCAudioThreadAsioFunc f;
    tBufferSwitchParams rec;
    std::vector<uint8_t> left(8, 0xAA), right(8, 0xAA);
    unsigned char *outs[4] = {left.data(), right.data(), nullptr, nullptr};
    int offsets[kMaxTracks] = {}, indices[kMaxTracks] = {};
    EXPECT_EQ(f.convertDataToAudioDriverBuffer(16, 4, offsets, tables, indices, outs, nullptr, &rec), 0);
    EXPECT_EQ(left[0], 0xAA) << "nothing without output channels";
    rec.outputChannels = 2;
    EXPECT_EQ(f.convertDataToAudioDriverBuffer(16, 4, offsets, tables, indices, outs, nullptr, &rec), 0);
    // 16-bit little-endian, clipped at full scale.
    EXPECT_EQ(left, (std::vector<uint8_t>{0x00, 0x40, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0x00}));
    // The right samples are the odd entries of the block: -0.25 is 0xE000, 0 is 0x0000, 0.125 is
    // 0x1000 and -1.0 is 0x8000, each stored low byte first.
    EXPECT_EQ(right, (std::vector<uint8_t>{0x00, 0xE0, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80}));
    EXPECT_EQ(engine().fadeAck[0].load(), uint32_t(kFadeInBit)) << "the fade-in arrived";
    // Peaks are held on a 32-bit integer scale. The left peak of 2.0 and the right one of 1.0 both
    // read 2147483647, so overshoot does not show beyond full scale.
    EXPECT_DOUBLE_EQ(engine().analysis.peakHoldVal[0].load(), 2147483647.0);
    EXPECT_DOUBLE_EQ(engine().analysis.peakHoldVal[1].load(), 2147483647.0);

    engine().masterBufFrames = 2;
    EXPECT_EQ(f.convertDataToAudioDriverBuffer(16, 4, offsets, tables, indices, outs, nullptr, &rec), -1)
        << "a master buffer smaller than the chunk";
    // The engine outlives this test while master and ret do not, so the borrowed pointers and
    // their frame count are withdrawn together.
    engine().masterBuf[0] = engine().masterBuf[1] = nullptr;
    engine().masterBufFrames = 0;
    gAudioThread_setMixParam(nullptr);
    engine().producedCount[0].store(0);
    finishAudioThreadMemoryWhole();
}

TEST(AsioBackEnd, MonitorPeaksOfTheCapturedInput) {
    gCAudioThreadAsioFunc f;
    const int32_t l[3] = {0x40000000, -0x20000000, 0x10000000};
    const int32_t r[3] = {-0x60000000, 0x08000000, 0};
    std::vector<double> work(64, 0.0);
    std::atomic<int32_t> offsets[kMaxTracks];
    for (auto &o : offsets) o = 0;
    // The offset counts frames, not doubles: 4 frames of 2 channels put the first captured pair at
    // work[8] and work[9].
    offsets[0] = 4;
    tBufferSwitchParams rec;
    rec.captureWriteOffsets = offsets;
    engine().clearMoniPeakFlag = true;
    // A stale peak above any sample. Only the pending clear request can remove it; without the
    // reset, 7.0 would survive as the maximum instead of 0x40000000 / 2^31 = 0.5.
    engine().monPeakPosi[0] = 7.0;
    f.convertAudioDriverToWorkBuffer(18, 3, work.data(), reinterpret_cast<const unsigned char *>(l),
                                     reinterpret_cast<const unsigned char *>(r), &rec);
    EXPECT_EQ(work[8], 0.5) << "written from the capture offset on";
    EXPECT_EQ(work[9], -0.75);
    EXPECT_EQ(work[0], 0.0);
    EXPECT_FALSE(engine().clearMoniPeakFlag.load());
    EXPECT_EQ(engine().monPeakPosi[0].load(), 0.5);
    EXPECT_EQ(engine().monPeakNega[0].load(), -0.25);
    EXPECT_EQ(engine().monPeakPosi[1].load(), 0.0625);
    EXPECT_EQ(engine().monPeakNega[1].load(), -0.75);
}

TEST(AsioBackEnd, MeasurementReadsZeroUntilSomethingIsMeasured) {
    // Nothing on this system makes the back-end: the accessors read zeros
    // and no ring.
    const double *none = gAutioThread_getInputMeasurePeakP();
    ASSERT_NE(none, nullptr);
    trgPeakHoldAudio(0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(none[i], 0.0);
    EXPECT_EQ(gAudioThread_getPhase(), 0.0);
    EXPECT_EQ(gAudioThread_getTestLissajousWrBufCount(0), 0);
    EXPECT_EQ(gAudioThread_getTestLissajousBuf(0), nullptr);

    // A device of that model would make it: its start values read the same.
    ASSERT_NE(engineAsioBackEnd(engine()), nullptr);
    // The pointer is asked for again because the earlier one was obtained before the back-end
    // existed.
    const double *peak = gAutioThread_getInputMeasurePeakP();
    ASSERT_NE(peak, nullptr);
    trgPeakHoldAudio(0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(peak[i], 0.0);
    EXPECT_EQ(gAudioThread_getPhase(), 0.0);
    EXPECT_EQ(gAudioThread_getTestLissajousWrBufCount(0), 0);
    const double *ring = gAudioThread_getTestLissajousBuf(0);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring[0], 0.0);
    EXPECT_EQ(gAudioThread_getTestLissajousBuf(32), nullptr);

    // What a device thread would measure: one pair, 16-bit, both channels in phase.
    auto &asio = *static_cast<gCAudioThreadAsioFunc *>(engine().asioBackEnd.get());
    std::vector<int16_t> l(480), r(480);
    for (int i = 0; i < 480; ++i) {
        // The amplitude is 16384 / 32768 = 0.5, and 480 samples hold ten whole periods of 48. The
        // crest falls exactly on sample 12, so the peak is not missed between samples.
        l[i] = int16_t(std::lrint(16384.0 * std::sin(2 * M_PI * i / 48.0)));
        r[i] = l[i];
    }
    unsigned char *inputs[2] = {reinterpret_cast<unsigned char *>(l.data()),
                                reinterpret_cast<unsigned char *>(r.data())};
    tBufferSwitchParams rec;
    rec.inputChannels = 2;
    asio.measureInputSignals(16, 480, inputs, &rec);
    // Peaks appear behind the pointer only after this call, which also starts the next period.
    // That is why a second call with nothing measured in between brings the value back to 0.
    trgPeakHoldAudio(0);
    EXPECT_NEAR(peak[0], 0.5, 1e-4);
    EXPECT_NEAR(peak[1], 0.5, 1e-4);
    EXPECT_NEAR(gAudioThread_getPhase(), 0.0, 1.0);
    EXPECT_EQ(gAudioThread_getTestLissajousWrBufCount(0), 480);
    trgPeakHoldAudio(0);
    EXPECT_EQ(peak[0], 0.0) << "a new measurement period starts from 0";
}

TEST(WasapiBackEnd, OnlyTheTestSignalCaptureAndPointersMove) {
    gCAudioThreadWasapiFunc f;
    EXPECT_EQ(f.getBitLength(18), 16);
    std::vector<uint8_t> out(64, 0xAA);
    f.copy0DataToAudioDriverBuffer(18, 8, out.data(), out.data(), 2);
    EXPECT_EQ(out[0], 0xAA);
    unsigned char *outs[2] = {out.data(), out.data() + 32};
    // Both pointers move here, each by one channel's share: 8 frames of 16 bits are 16 bytes, and
    // the channel count does not multiply it.
    f.incPlayBufferAddress(outs, 8, 16, 2, 0);
    EXPECT_EQ(outs[0] - out.data(), 16);
    EXPECT_EQ(outs[1] - out.data(), 48);

    std::vector<double> sine(2 * 256), work(2 * 300, 0.0);
    engine().sineWaveBuffer[0] = sine.data();
    engine().sineWaveBufSize = 256;
    COscClass.setOscFS(48000);
    COscClass.setOscFreq(1000);
    COscClass.sOscOn();
    // The copy is taken after the set-up but before any tone is generated. Both oscillators then
    // start from the same state, and producing the expected samples does not advance the shared
    // one.
    oscillatorMain expected = COscClass;
    std::vector<double> want(2 * 100);
    expected.generateSineWave(want.data(), 100);
    std::atomic<int32_t> offsets[kMaxTracks];
    for (auto &o : offsets) o = 0;
    offsets[0] = 10;
    tBufferSwitchParams rec;
    rec.captureWriteOffsets = offsets;
    f.SineWaveToWorkBuffer(18, 100, work.data(), nullptr, nullptr, &rec);
    EXPECT_EQ(f.captureOffset(), 10);
    EXPECT_EQ(work[19], 0.0);
    // Capture offset 10 puts the tone at index 2 x 10 = 20, and work[19] just before it must stay
    // untouched.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(work[20 + i], want[i]) << i;
    COscClass.sOscOff();
    engine().sineWaveBuffer[0] = nullptr;
    engine().sineWaveBufSize = 0;
}

TEST(TestSignal, DsdToneAtHalfScaleThroughTheModulator) {
    std::vector<double> sine(2 * 256), work(2 * 256);
    engine().sineWaveBuffer[0] = sine.data();
    engine().sineWaveBufSize = 256;
    COscClass.setOscFS(2822400);
    COscClass.setOscFreq(1000);
    COscClass.sOscOn();
    oscillatorMain expected = COscClass;
    std::vector<double> want(2 * 256);
    expected.generateSineWave(want.data(), 256);
    std::vector<uint8_t> left(32, 0x55), right(32, 0x55);
    gSineWaveToWorkBuffer(engine(), true, 400, work.data(), left.data(), right.data());  // capped at the buffer's 256
    // The factor is 2^54, half of the 2^55 that stands for a full DSD bit.
    for (int i = 0; i < 512; ++i) ASSERT_EQ(work[i], want[i] * 18014398509481984.0) << i;
    // A quiet tone: about as many ones as zeros.
    int ones = 0;
    for (uint8_t b : left) ones += __builtin_popcount(b);
    EXPECT_GT(ones, 256 / 4);
    EXPECT_LT(ones, 3 * 256 / 4);
    COscClass.sOscOff();
    engine().sineWaveBuffer[0] = nullptr;
    engine().sineWaveBufSize = 0;
}

// The window the track's analysis reads (oldest frame first) ends with
// what was fed last; its counter counts the frames taken.
TEST(AnalysisFeeds, TrackRingKeepsTheNewestFramesAndCountsItsWindow) {
    engtest::FreshEngine fresh;
    ASSERT_EQ(allocateChFFTbuffer(2), kEngineMemOk);
    tAnalysisRings &a = engine().analysis;
    engine().playFs = 48000;
    engine().meterFirInterval = 4;
    std::vector<double> frames(2 * 40);
    // Frame n holds 2n on the left and 2n + 1 on the right, so a value in the window names its
    // frame: 79 is the right sample of frame 39.
    for (int i = 0; i < 80; ++i) frames[i] = i;
    std::vector<double> window(2 * kTrackRingFrames);
    auto read = [&] {
        // The ring is copied out under the engine's FFT buffer mutex. The lock ends with the
        // lambda, before the next feed is called.
        std::lock_guard<std::mutex> lock(engine().chFftBufMutex);
        ASSERT_TRUE(copyTrackRing(a, 2, window.data()));
    };
    processFFT(false, 2, frames.data(), 40);
    read();
    EXPECT_EQ(window[2 * kTrackRingFrames - 1], 79.0);
    EXPECT_EQ(window[2 * (kTrackRingFrames - 40)], 0.0);
    EXPECT_EQ(window[2 * (kTrackRingFrames - 41)], 0.0) << "silence before the first frame";
    EXPECT_EQ(a.curFftSampleCh[2].load(), 40);
    processFFT(true, 2, frames.data(), 40);  // every 4th frame
    read();
    // 40 frames at an interval of 4 add 10 to the 40 already counted.
    EXPECT_EQ(a.curFftSampleCh[2].load(), 50);
    EXPECT_EQ(window[2 * kTrackRingFrames - 2], 72.0) << "frame 36";
    EXPECT_EQ(window[2 * (kTrackRingFrames - 10)], 0.0) << "frame 0";
    EXPECT_EQ(window[2 * (kTrackRingFrames - 11) + 1], 79.0) << "the plain feed's last frame";
    processFFT(false, 40, frames.data(), 40);  // no such track: nothing happens
    freeChFFTbuffer(2);
    // The track's buffer is gone by now, and the feed only has to return without touching it.
    processFFT(false, 2, frames.data(), 40);
}

TEST(AnalysisFeeds, MasterRingWrapsAndScales) {
    engtest::FreshEngine fresh;
    tMasterRings *b = analysisMasterRings(engine());
    ASSERT_NE(b, nullptr);
    // Starting two frames before the end makes the four written frames straddle the wrap: two land
    // at the end and two at the start, which leaves the position at 2.
    engine().analysis.curFftSample = kMasterRingFrames - 2;
    std::vector<double> frames(2 * 8);
    for (int i = 0; i < 16; ++i) frames[i] = i;
    copytoFFTbuffer(frames.data(), 4, 2, 0.5);  // frames 0, 2, 4, 6 at half scale
    EXPECT_EQ(b->analyzeBuffer[2 * (kMasterRingFrames - 2)], 0.0);
    // Source frame 2 has 5 on the right, halved to 2.5. After the wrap, frame 4 gives 8 / 2 = 4.0
    // and frame 6 gives 13 / 2 = 6.5.
    EXPECT_EQ(b->analyzeBuffer[2 * (kMasterRingFrames - 1) + 1], 2.5);
    EXPECT_EQ(b->analyzeBuffer[0], 4.0);
    EXPECT_EQ(b->analyzeBuffer[3], 6.5);
    EXPECT_EQ(engine().analysis.curFftSample.load(), 2);
}

TEST(AsioShims, NameStoreHoldsThirtyLatinOneNames) {
    char a[] = "Interface", b[] = "Caf\xe9", c[] = "";
    char *three[] = {a, b, c};
    asioOnReceivedNames(three, 3);
    EXPECT_EQ(getAsioDevicesNumber(), 3);
    EXPECT_EQ(getAsioReceivednames(0), QStringLiteral("Interface"));
    EXPECT_EQ(getAsioReceivednames(1), QString::fromUtf8("Caf\xc3\xa9"));
    // An empty QString and a null one compare equal, so an empty stored name and an index past the
    // last name look the same to a caller.
    EXPECT_EQ(getAsioReceivednames(2), QString());
    EXPECT_EQ(getAsioReceivednames(3), QString());
    std::vector<char *> many(40, a);
    // Each delivery replaces the previous list. Of the 40 names the first 30 are kept, so 29 is
    // the last valid index.
    asioOnReceivedNames(many.data(), 40);
    EXPECT_EQ(getAsioDevicesNumber(), kAsioNameStoreSize);
    EXPECT_EQ(getAsioReceivednames(29), QStringLiteral("Interface"));
    EXPECT_EQ(getAsioReceivednames(30), QString());
    // A null list counts as no names whatever the count says, and it also empties the store.
    asioOnReceivedNames(nullptr, 5);
    EXPECT_EQ(getAsioDevicesNumber(), 0);
}

TEST(AsioShims, TestThreadCountsUntilStopped) {
    audioIoThread t;
    t.start();
    while (t.getTestCount() < 1000) QThread::yieldCurrentThread();
    t.stop();
    // The counters are compared only after the thread has ended; while it runs, they could change
    // between the two reads.
    ASSERT_TRUE(t.wait(5000));
    EXPECT_GE(t.getTestCount2(), 1000);
    EXPECT_EQ(t.getTestCount2(), t.getTestCount());
}

}  // namespace
