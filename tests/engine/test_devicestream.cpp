// The device stream's hand-overs while a stream runs: the GUI's snapshots,
// the window generator's changes and grown buffers wait in the stream's
// ring until a buffer's start takes them, what the device lets go of comes
// back to the GUI side, a full ring loses nothing that matters, and a
// separate input device's buffers reach the engine through the output's
// callback.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsp/oscillator.h"
#include "engine/analysisrings.h"
#include "engine/audiothread.h"
#include "engine/bufferswitch.h"
#include "engine/coreaudiofunc.h"
#include "engine/coreaudioio.h"
#include "engine/devicestream.h"
#include "engine/engineparams.h"
#include "engine/enginestate.h"
#include "engine/rtdiag.h"
#include "enginetestutil.h"
#include "platform/audiohost/audiohost.h"
#include "platform/audiohost/virtualdevice.h"

namespace {

class DeviceStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engtest::useBuiltLibrary();
        static audioThreadImpl first;  // sets up the engine and its back-ends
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

// The GUI timer calls nothing but the diagnostics' drain: that one call has
// to post what found the ring full, or the device keeps a stale oscillator
// and mixer record for as long as nothing else is published.
TEST_F(DeviceStreamTest, TheTimersDrainPostsWhatFoundTheRingFull) {
    constexpr int kMany = 3 * int(tDeviceStream::kRequestSlots);
    for (int k = 1; k <= kMany; ++k) {
        mix.masterGain = double(k);
        gAudioThread_publishMixParam();
        COscClass.setOscLevel(-double(k % 40));
    }
    for (int i = 0; i < 8; ++i) {
        buffer();
        (void)rtDiag_drain();
    }
    EXPECT_EQ(stream().params().mix.masterGain, double(kMany));
    EXPECT_EQ(engineOscillator(engine()).getOscLevel(), COscClass.getOscLevel());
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
    EXPECT_TRUE(stream().backEnd()->fits(before + 4096));
    engineRequestsFlush();  // the replaced ones freed (the leak check sees any left)
    (void)rtDiag_take(engine(), nullptr);
    buffer(before + 4096);
    EXPECT_EQ(rtDiag_take(engine(), nullptr) & kRtDiagBufferTooLarge, 0u);
}

// A constant-level track, fed by hand into track 0's ring and playing at
// full fade level: a buffer's output level is then the source level times
// the master gain of the snapshot the device used for it.
struct ConstantTrack {
    static constexpr int kBlockFrames = 4096;
    static constexpr double kLevel = 0.5;
    std::vector<std::vector<double>> blocks;
    std::vector<double *> table;
    ConstantTrack() : blocks(kRingBlocks, std::vector<double>(2 * kBlockFrames, kLevel)), table(kRingBlocks) {
        for (int b = 0; b < kRingBlocks; ++b) table[b] = blocks[b].data();
        tEngine &e = engine();
        e.trackPcmBlocks[0] = table.data();
        e.trackBlockFrames[0] = kBlockFrames;
        e.ringBlockFrames = kBlockFrames;
        e.producedCount[0].store(int64_t(kRingBlocks) * kBlockFrames, std::memory_order_release);
        e.engineStatus = kEnginePlaying;
        e.playRequest = 1;
        e.playGate = true;
        const double one[2] = {1.0, 1.0};
        e.fadeVolLpf.setXdiret(one);
        e.fadeVolLpf.setY_1direct(one);
    }
    ~ConstantTrack() { clearBufferParameters(); }
};

// The largest magnitude of one device buffer of float PCM played through
// the engine's entry, as the device receives it.
double playedPeak(int frames = 256) {
    std::vector<float> out(size_t(frames) * 2);
    tCoreAudioParams p;
    bufferSwitchCoreAudioQueue(engine(), 44100, 0x8012, frames, reinterpret_cast<unsigned char *>(out.data()),
                               nullptr, 0, &p, 2, 18);
    double peak = 0.0;
    for (float v : out) peak = std::max(peak, double(std::fabs(v)));
    return peak;
}

// Whether thread `tid` of this process sleeps on a lock that lies inside
// [begin, begin + size): the kernel names the futex word a thread blocked
// in a lock waits on.
bool sleepsOnLockIn(pid_t tid, const void *begin, size_t size) {
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long call = -1;
    std::string word;
    if (!(f >> call >> word) || call != SYS_futex) return false;
    const uintptr_t at = std::stoull(word, nullptr, 16);
    const uintptr_t from = reinterpret_cast<uintptr_t>(begin);
    return at >= from && at < from + size;
}

// A post that found the stream stopped carries out what the ring holds
// itself; a stream that starts meanwhile waits for it, so that its first
// buffer plays the post's snapshot and the ring is drained once. The post
// is held inside its drain (the stream's test hook) while the start is
// asked for on another thread; the post goes on only once the start sleeps
// on the stream's lock or, without the wait, has played its first buffer.
// Which of the two comes first is no matter of timing: a start that takes
// the lock can never play first, one that does not never sleeps on it.
TEST_F(DeviceStreamTest, AStartWaitsForAPostThatIsCarryingOutTheRequests) {
    mix.ch[0].LL = mix.ch[0].RR = 1.0;
    gAudioThread_publishMixParam();
    ConstantTrack track;
    buffer();  // the unity-gain snapshot in hand
    ASSERT_DOUBLE_EQ(playedPeak(), ConstantTrack::kLevel);
    // A fader move the device stopped before taking: it waits in the ring.
    mix.masterGain = 0.25;
    gAudioThread_publishMixParam();
    stream().setRunning(false);

    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool draining = false, release = false, startWaits = false, started = false, posted = false;
        void set(bool Gate::*flag) {
            std::lock_guard<std::mutex> lock(m);
            this->*flag = true;
            cv.notify_all();
        }
        bool waitFor(bool Gate::*a, bool Gate::*b) {
            std::unique_lock<std::mutex> lock(m);
            // The bound only reports a hang.
            return cv.wait_for(lock, std::chrono::seconds(120), [&] { return this->*a || this->*b; });
        }
        bool isSet(bool Gate::*flag) {
            std::lock_guard<std::mutex> lock(m);
            return this->*flag;
        }
    } gate;
    stream().setTestHook(
        [](void *context, tDeviceStream::tTestHookPoint point) {
            auto &g = *static_cast<Gate *>(context);
            if (point == tDeviceStream::kHookRunningWaits) {
                g.set(&Gate::startWaits);
                return;
            }
            g.set(&Gate::draining);
            std::unique_lock<std::mutex> lock(g.m);
            // The bound only reports a test that never let the post go.
            if (!g.cv.wait_for(lock, std::chrono::seconds(120), [&] { return g.release; }))
                ADD_FAILURE() << "the post was never let go";
        },
        &gate);

    std::thread poster([&] {
        mix.masterGain = 0.5;
        gAudioThread_publishMixParam();
        gate.set(&Gate::posted);
    });
    ASSERT_TRUE(gate.waitFor(&Gate::draining, &Gate::draining));
    double firstPeak = -1.0;
    std::atomic<pid_t> deviceThread{0};
    std::thread device([&] {
        deviceThread = gettid();
        stream().setRunning(true);
        firstPeak = playedPeak();
        gate.set(&Gate::started);
    });
    bool startSleeps = false;
    // The bound only reports a hang.
    EXPECT_TRUE(engtest::waitFor([&] {
        if (gate.isSet(&Gate::started)) return true;
        const pid_t t = deviceThread.load();
        startSleeps = t != 0 && sleepsOnLockIn(t, &stream(), sizeof(tDeviceStream));
        return startSleeps;
    }));
    EXPECT_TRUE(startSleeps) << "the start waits for the post's lock";
    if (startSleeps) {
        EXPECT_TRUE(gate.isSet(&Gate::startWaits)) << "and says so to the test hook first";
    }
    gate.set(&Gate::release);
    // The bound only reports a hang (a thread left running at the failed
    // assertion ends the program).
    ASSERT_TRUE(gate.waitFor(&Gate::posted, &Gate::posted) && gate.waitFor(&Gate::started, &Gate::started))
        << "the post or the start never ended";
    poster.join();
    device.join();
    stream().setTestHook(nullptr, nullptr);

    EXPECT_DOUBLE_EQ(firstPeak, ConstantTrack::kLevel * 0.5) << "the first buffer plays the newest fader setting";
    EXPECT_DOUBLE_EQ(playedPeak(), ConstantTrack::kLevel * 0.5);
    engineRequestsFlush();
    EXPECT_EQ(engineParamsLiveCount(), 1) << "each snapshot let go of once, and freed";
}

// A rate's set-up while the device plays (the window opening a file while
// another plays chooses the play rate): the metering filters the device
// thread works with are never written under it; it takes the new ones at
// its next buffer's start. This is the sanitizer build's test of the
// hand-over (a filter written on the window's thread while the device
// reads it is a race it reports); every build checks that the device's
// low-frequency analysis shows the played level through the filter the
// set-up designed.
TEST_F(DeviceStreamTest, ARatesSetUpWhileTheDevicePlaysWritesNothingUnderIt) {
    mix.ch[0].LL = mix.ch[0].RR = 1.0;
    gAudioThread_publishMixParam();
    ConstantTrack track;
    std::atomic<bool> stop{false};
    std::atomic<int> buffers{0};
    std::thread device([&] {
        while (!stop.load()) {
            (void)playedPeak(512);
            // The ring is endless: the producer stays a ring ahead.
            engine().producedCount[0].store(engine().consumedCount[0].load() + int64_t(kRingBlocks) * 4096,
                                            std::memory_order_release);
            ++buffers;
        }
    });
    for (int i = 0; i < 20; ++i) {
        initDsdParameters(i % 2 ? 48000 : 44100);
        // Each set-up meets buffers in flight; the bound only reports a hang.
        const int seen = buffers.load();
        ASSERT_TRUE(engtest::waitFor([&] { return buffers.load() > seen + 1; }));
    }
    stop = true;
    device.join();
    for (int i = 0; i < 4; ++i) (void)playedPeak(512);
    // The designed low-pass passes the level (0.5) into the low-frequency ring.
    const tMasterRings *rings = masterRingsIfMade(engine().analysis);
    ASSERT_NE(rings, nullptr);
    const int last = (engine().analysis.curFftSampleLowFreq.load() + kLowFreqRingFrames - 1) % kLowFreqRingFrames;
    EXPECT_NEAR(rings->analyzeBufferLowFreq[2 * last], ConstantTrack::kLevel, 0.005);
}

// A stream that cannot start calls nothing; the settings the window changes
// meanwhile are carried out at once, as for a stopped stream, not queued
// for a callback that never comes. The next stream's first buffer then
// plays the tone the window shows: what reached the device is measured.
TEST_F(DeviceStreamTest, AStreamThatFailsToStartLeavesTheRequestsToTheWindow) {
    stream().setRunning(false);  // the device layer's from here
    using IO = CCoreAudioIOThread;
    auto config = [](std::vector<uint32_t> rates) {
        tVirtualDeviceConfig c;
        c.mName = "Studio Interface";
        c.mRates = std::move(rates);
        c.mSpeed = 0.0;
        c.mCapture = "memory";
        return c;
    };
    // One cycle when the test allows it, none otherwise.
    static std::atomic<int> cyclesAllowed{0};
    cyclesAllowed = 0;
    IO io;
    IO::mCurFs = IO::mAUSampleRate = 44100;
    IO::mAUHALEnable = true;
    IO::mAUHAL_Integer = false;
    IO::mZoltVx_DsdNative = false;

    // A device of DSD rates only refuses PCM at 44.1 kHz when the stream starts.
    const int refusing = vdev_enable(config({2822400}));
    ASSERT_GT(refusing, 0);
    vdev_setPaceHook([](void *, uint64_t) { return cyclesAllowed.load() > 0 && cyclesAllowed-- > 0; }, nullptr);
    io.setup(refusing);
    ASSERT_FALSE(audiohost_isRunning(uint32_t(refusing)));

    // More changes than the ring holds: the tone on, many levels, the last -6.02 dB.
    COscClass.setOscFS(44100);
    COscClass.sOscOn();
    for (uint32_t i = 0; i < 2 * tDeviceStream::kRequestSlots; ++i) COscClass.setOscLevel(-30.0);
    COscClass.setOscLevel(20.0 * std::log10(0.5));
    io.AudioStopReq();
    io.Term(refusing);

    const int id = vdev_enable(config({44100}));
    ASSERT_GT(id, 0);
    vdev_setPaceHook([](void *, uint64_t) { return cyclesAllowed.load() > 0 && cyclesAllowed-- > 0; }, nullptr);
    io.setup(id);
    ASSERT_TRUE(audiohost_isRunning(uint32_t(id)));
    cyclesAllowed = 1;  // once the callbacks may touch the buffers
    ASSERT_EQ(vdev_waitCycles(1, 120000), 0);
    io.AudioStopReq();
    io.Term(id);
    vdev_setPaceHook(nullptr, nullptr);
    tVirtualCapture cap;
    ASSERT_EQ(vdev_takeCapture(&cap, true), 0);
    ASSERT_GE(cap.mCycles.size(), 1u);
    const tVirtualCycleRecord &first = cap.mCycles[0];
    ASSERT_EQ(first.mContainer, kAudioHostContainerFloat32);
    double peak = 0.0;
    for (uint32_t i = 0; i < first.mBytes / 4; ++i) {
        float v;
        std::memcpy(&v, cap.mData.data() + first.mOffset + 4 * i, 4);
        peak = std::max(peak, double(std::fabs(v)));
    }
    // 1 kHz at 44.1 kHz: a sample lies within 0.3 % of every crest.
    EXPECT_NEAR(peak, 0.5, 0.005) << "the first buffer of the next stream plays the tone at the window's level";
    COscClass.sOscOff();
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

    (void)rtDiag_take(engine(), nullptr);
    for (uint32_t i = 0; i <= tDeviceStream::kInputSlots; ++i) inputPass();
    int64_t values[kRtDiagCount] = {};
    EXPECT_NE(rtDiag_take(engine(), values) & kRtDiagInputDropped, 0u);
    buffer();
    stream().dropInput();
    EXPECT_FALSE(stream().takesInput());
}

}  // namespace
