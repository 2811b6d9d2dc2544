// The device stream's hand-overs while a stream runs: the GUI's snapshots,
// the window generator's changes and grown buffers wait in the stream's
// ring until a buffer's start takes them, what the device lets go of comes
// back to the GUI side, a full ring loses nothing that matters, and a
// separate input device's buffers reach the engine through the output's
// callback.
#include <gtest/gtest.h>

#include <vector>

#include "dsp/oscillator.h"
#include "engine/audiothread.h"
#include "engine/bufferswitch.h"
#include "engine/coreaudiofunc.h"
#include "engine/devicestream.h"
#include "engine/engineparams.h"
#include "engine/enginestate.h"
#include "engine/rtdiag.h"
#include "enginetestutil.h"

namespace {

class DeviceStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engtest::useBuiltLibrary();
        static audioThread first;  // sets up the engine and its back-ends
        ASSERT_EQ(initAudioIO_parameters(), 0);
    }
    engtest::FreshEngine mEngine;
    void SetUp() override {
        ASSERT_EQ(allocateAudioThreadMemories(), 0);
        ASSERT_EQ(initAudioThreadMemoryWhole(), 0);
        bufferSwitchReserve(engtest::kReserveFrames);
        mix = tMixParam();
        mix.trackCount = 1;
        mix.masterGain = 1.0;
        gAudioThread_setMixParam(&mix);
        COscClass.sOscOff();
        COscClass.setOscFreq(1000);
        engine().playFs = 44100;
        stream().setRunning(true);
    }
    void TearDown() override {
        stream().setRunning(false);
        gAudioThread_setMixParam(nullptr);
        COscClass.sOscOff();
        COscClass.setOscFreq(1000);
    }
    static tDeviceStream &stream() { return *engine().stream; }
    // One device buffer of silence through the engine's entry.
    void buffer(int frames = 256) {
        std::vector<float> out(size_t(frames) * 2);
        tCoreAudioParams p;
        bufferSwitchCoreAudioQueue(engine(), 44100, 0x8012, frames, reinterpret_cast<unsigned char *>(out.data()),
                                   nullptr, 0, &p, 2, 18);
    }

    tMixParam mix;
};

// A fader move, an oscillator change and a fade reset reach the device only
// at its next buffer's start; the snapshots the device no longer holds come back and
// are freed on the GUI side.
TEST_F(DeviceStreamTest, RequestsWaitForTheBufferStartAndSnapshotsComeBack) {
    buffer();
    mix.masterGain = 0.5;
    gAudioThread_publishMixParam();
    COscClass.setOscFreq(500);
    EXPECT_EQ(stream().params().mix.masterGain, 1.0) << "the device's snapshot changes at its buffer's start only";
    EXPECT_EQ(engineOscillator(engine()).getOscFreq(), 1000.0);
    buffer();
    EXPECT_EQ(stream().params().mix.masterGain, 0.5);
    EXPECT_EQ(engineOscillator(engine()).getOscFreq(), 500.0);
    EXPECT_EQ(COscClass.getOscFreq(), 500.0);

    // The GUI's fade reset (a new rate) likewise.
    const double one[2] = {1.0, 1.0};
    engine().fadeVolLpf.setXdiret(one);
    engine().fadeVolLpf.setY_1direct(one);
    initDsdParameters(44100);
    EXPECT_EQ(engine().fadeVolLpf.getCoefY_1_ch(0), 1.0);
    buffer();
    EXPECT_EQ(engine().fadeVolLpf.getCoefY_1_ch(0), 0.0);

    for (int k = 1; k <= 5; ++k) {
        mix.masterGain = 0.1 * k;
        gAudioThread_publishMixParam();
    }
    EXPECT_GE(engineParamsLiveCount(), 6) << "posted to the device, not yet taken";
    buffer();
    EXPECT_EQ(stream().params().mix.masterGain, 0.1 * 5) << "the newest of those waiting";
    engineRequestsFlush();
    EXPECT_EQ(engineParamsLiveCount(), 1) << "every snapshot the device let go of is freed";
}

// More requests than the ring holds while the device does not run: nothing
// blocks, the device ends with the newest snapshot, and every oscillator
// change arrives, in order, once there is room.
TEST_F(DeviceStreamTest, AFullRingKeepsTheNewestSnapshotAndEveryOscillatorChange) {
    constexpr int kMany = 3 * int(tDeviceStream::kRequestSlots);
    for (int k = 1; k <= kMany; ++k) {
        mix.masterGain = double(k);
        gAudioThread_publishMixParam();
        COscClass.setOscLevel(-double(k % 40));
        if (k % 2)
            COscClass.sOscOn();
        else
            COscClass.sOscOff();
    }
    // The GUI timer's flush between buffers, as the device catches up.
    for (int i = 0; i < 8; ++i) {
        buffer();
        engineRequestsFlush();
    }
    EXPECT_EQ(stream().params().mix.masterGain, double(kMany));
    oscillatorMain &device = engineOscillator(engine());
    EXPECT_EQ(device.getOscLevel(), COscClass.getOscLevel());
    EXPECT_EQ(device.getOscStatus(), COscClass.getOscStatus());
    EXPECT_EQ(engineParamsLiveCount(), 1);
}

// Buffers grown for a running stream swap in at its next buffer's start;
// the ones they replace are freed on the GUI side.
TEST_F(DeviceStreamTest, BuffersGrownForARunningStreamSwapInAtTheBufferStart) {
    const int32_t before = engine().masterBufFrames;
    bufferSwitchReserve(before + 4096);
    EXPECT_EQ(engine().masterBufFrames, before) << "the running stream's buffers are the device's";
    buffer();
    EXPECT_GE(engine().masterBufFrames, before + 4096);
    EXPECT_GE(engine().sineWaveBufSize, before + 4096);
    EXPECT_TRUE(stream().backEnd().fits(before + 4096));
    engineRequestsFlush();  // the replaced ones freed (the leak check sees any left)
    (void)rtDiag_take(nullptr);
    buffer(before + 4096);
    EXPECT_EQ(rtDiag_take(nullptr) & kRtDiagBufferTooLarge, 0u);
}

// A separate input device's pass waits for the output's next buffer and
// runs before it; more passes than there are slots are dropped and
// reported, never waited for.
TEST_F(DeviceStreamTest, ASeparateInputIsTakenAtTheOutputsNextBuffer) {
    constexpr int kFrames = 128;
    ASSERT_TRUE(stream().prepareInput(kFrames * 4 * 2));
    std::vector<float> in(kFrames * 2, 0.25f);
    tCoreAudioParams p;
    p.inBuffers = 1;
    p.inBufChannels[0] = 2;
    p.inBufFrames[0] = kFrames;
    p.inFrames = kFrames;
    engine().recBufferFrames = 0;
    auto inputPass = [&] {
        bufferSwitchCoreAudioQueue(engine(), 44100, 0x8012, 0, nullptr, reinterpret_cast<unsigned char *>(in.data()),
                                   2, &p, 0, 18);
    };
    inputPass();
    EXPECT_EQ(engine().recBufferFrames.load(), 0) << "nothing of the engine touched on the input's thread";
    buffer();
    EXPECT_EQ(engine().recBufferFrames.load(), kFrames);

    (void)rtDiag_take(nullptr);
    for (uint32_t i = 0; i <= tDeviceStream::kInputSlots; ++i) inputPass();
    int64_t values[kRtDiagCount] = {};
    EXPECT_NE(rtDiag_take(values) & kRtDiagInputDropped, 0u);
    buffer();
    stream().dropInput();
    EXPECT_FALSE(stream().takesInput());
}

}  // namespace
