// The device layer end to end: the virtual device selected and put on a
// rate through the control thread's jobs, a DSD file played through the
// audio thread, the buffer switch and the stream's callback, and the
// device's capture read back as a DAC would: DoP words decoded to DSD
// bits, native DSD bytes taken as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "audiofile/dsdifftestutil.h"
#include "devicerig.h"
#include "dsp/dsdchangeover.h"
#include "dsp/dsdjoin.h"
#include "support/dsdcapture.h"
#include "support/testutil.h"

namespace {

class DevicePlaybackTest : public ::testing::Test {
protected:
    void SetUp() override { DebugClient::SetDebugLevel(0); }
    sxtest::TempDir dir;
};

// Plays a DSD file at its own rate on a device already at that rate (as a
// press of play does) and returns the capture: every device cycle from the
// first after the last playback's to the one after the material's end.
void playDsd(devrig::Rig &rig, const std::string &path, uint32_t rate, uint32_t rateIndex, uint64_t bits,
             tVirtualCapture *cap) {
    ASSERT_EQ(CCoreAudioIOThread::mCurFs, rate);
    // Pure output is allowed: one track at 0 dB at the file's own rate.
    setDsdPureOrNot(true);
    ASSERT_TRUE(audiohost_isRunning(rig.id()));
    (void)vdev_takeCapture(cap, true);
    engtest::StereoFeedJob job(path, rate, 1, bits, rateIndex, 0, engtest::kDsdiffFileType);
    devrig::Player player(&job.record, &job.info, job.items);
    ASSERT_TRUE(player.started());
    rig.setFeedPacing(true);
    rig.setHoldWhenStopped(true);
    rig.allow(UINT64_MAX);
    ASSERT_TRUE(rig.waitHeld());
    ASSERT_TRUE(player.finished());
    EXPECT_EQ(player.result(), 0);
    // The buffer after the end: the idle pattern.
    rig.setHoldWhenStopped(false);
    ASSERT_NO_FATAL_FAILURE(rig.run(1));
    ASSERT_EQ(vdev_takeCapture(cap, true), 0);
}

// A DSD64 file played as DoP on a PCM device, one track at unity with the
// equaliser off: the output leaves the idle pattern with the short fade-in,
// joins the file's own bits and carries them unchanged, 17 bits late (the
// conversion delay of a same-rate job), until the short fade before the
// material's end brings it onto the idle pattern at the last bit, in words
// whose markers alternate.
TEST_F(DevicePlaybackTest, Dsd64OverDopReachesTheDeviceBitExactAfterTheFadeIn) {
    constexpr uint32_t kRate = 2822400;
    constexpr uint64_t kBits = kRate;  // 1 s
    std::vector<uint8_t> left, right;
    devrig::dsdTone(kRate, kBits, &left, &right);
    const std::string path = dir.file("tone64.dff");
    ASSERT_NO_FATAL_FAILURE(dfftest::writeDff(path, dfftest::param(2, kRate), devrig::interleave(left, right)));

    devrig::Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open("Studio Interface", false));
    ASSERT_TRUE(rig.changeRate(kRate));
    tVirtualCapture cap;
    ASSERT_NO_FATAL_FAILURE(playDsd(rig, path, kRate, 16, kBits, &cap));
    // The file's bits pass within half a second; the markers alternate from
    // the idle buffers before the start to those after the end.
    const std::vector<uint8_t> *src[2] = {&left, &right};
    ASSERT_NO_FATAL_FAILURE(dsdcap::expectPureToTheEnd(cap, true, src, kBits, int64_t(kRate) / 2));
}

// Plays pure DSD64 streams that end `ends` bits after (or before) the end
// of the 14th device buffer and checks every source bit between the joins.
void playEndsAroundABufferEnd(sxtest::TempDir &dir, const std::vector<int64_t> &ends) {
    constexpr uint32_t kRate = 2822400;
    constexpr int64_t kBufferBits = 7680 * 16;
    // Past the fade-in and its splice (about a third of a second).
    constexpr int64_t kWhole = 14 * kBufferBits;
    devrig::Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open("Studio Interface", false));
    ASSERT_TRUE(rig.changeRate(kRate));
    // One playback after the other, as play is pressed again and again.
    for (int64_t end : ends) {
        const uint64_t bits = uint64_t(kWhole + end);
        SCOPED_TRACE(end);
        std::vector<uint8_t> left, right;
        devrig::dsdTone(kRate, bits, &left, &right);
        const std::string path = dir.file("end" + std::to_string(bits) + ".dff");
        ASSERT_NO_FATAL_FAILURE(dfftest::writeDff(path, dfftest::param(2, kRate), devrig::interleave(left, right)));
        tVirtualCapture cap;
        ASSERT_NO_FATAL_FAILURE(playDsd(rig, path, kRate, 16, bits, &cap));
        for (const tVirtualCycleRecord &r : cap.mCycles) ASSERT_EQ(int64_t(r.mFrames) * 16, kBufferBits);
        const std::vector<uint8_t> *src[2] = {&left, &right};
        dsdcap::expectPureToTheEnd(cap, true, src, bits, int64_t(kRate) / 2);
    }
}

// A pure stream ends on the idle pattern at its last bit wherever its
// material ends in a device buffer: its end's fade (rendered ahead, in
// whole 16-bit words) carries on over the buffer's end and into the next
// one as far as it reaches. Every length from 40 bits before a buffer's end
// to 40 bits after it (DSDIFF holds whole bytes: 8-bit steps); those ending
// up to 17 bits into a buffer also show that the stream's end is not
// declared before its end has played.
TEST_F(DevicePlaybackTest, APureDsdStreamOfAnyByteLengthEndsWithItsLastBitAroundABufferEnd) {
    ASSERT_NO_FATAL_FAILURE(playEndsAroundABufferEnd(dir, {-40, -32, -24, -16, -8, 0, 8, 16, 24, 32, 40}));
}

// The same material at 11.2896 MHz on the device presented under the
// native-DSD name: native DSD words (after the start-up mute) carrying the
// file's bits unchanged between the joins of its fades, and the idle
// pattern from its end on, also when the material fills only half of its
// last 16-bit word.
TEST_F(DevicePlaybackTest, Dsd256NativeReachesTheDeviceBitExact) {
    constexpr uint32_t kRate = 11289600;
    constexpr uint32_t kBufferBits = 30144;
    devrig::Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open("ZOLT USB AUDIO DEVICE", true));
    ASSERT_TRUE(CCoreAudioIOThread::mZoltVx_DsdNative);
    ASSERT_TRUE(rig.changeRate(kRate));
    for (uint64_t bits : {uint64_t(kRate / 2), uint64_t(kRate / 2 - 8)}) {
        SCOPED_TRACE(bits);
        std::vector<uint8_t> left, right;
        devrig::dsdTone(kRate, bits, &left, &right);
        const std::string path = dir.file("tone256-" + std::to_string(bits) + ".dff");
        ASSERT_NO_FATAL_FAILURE(dfftest::writeDff(path, dfftest::param(2, kRate), devrig::interleave(left, right)));
        tVirtualCapture cap;
        ASSERT_NO_FATAL_FAILURE(playDsd(rig, path, kRate, 18, bits, &cap));
        ASSERT_FALSE(cap.mCycles.empty());
        for (const tVirtualCycleRecord &r : cap.mCycles) {
            ASSERT_EQ(r.mRate, 705600u);
            ASSERT_EQ(r.mKind, int(kAudioHostDsd));
            ASSERT_EQ(r.mFrames, kBufferBits);
        }
        const std::vector<uint8_t> *src[2] = {&left, &right};
        ASSERT_NO_FATAL_FAILURE(dsdcap::expectPureToTheEnd(cap, false, src, bits, int64_t(kRate) * 2 / 5));
    }
}

// A DSD64 file played as DoP to its end: the device runs a sixteenth of the
// rate in 32-bit words whose wire stayed DoP through the format's re-write
// at set-up, every word carries a marker that alternates frame by frame,
// and the job lets its source ring go only after the engine is done with it.
TEST_F(DevicePlaybackTest, ADsdFilePlaysOverDopToItsEnd) {
    constexpr uint32_t kRate = 2822400;
    constexpr uint64_t kBits = kRate / 4;
    std::vector<uint8_t> left, right;
    devrig::dsdTone(kRate, kBits, &left, &right);
    const std::string path = dir.file("dop64.dff");
    ASSERT_NO_FATAL_FAILURE(dfftest::writeDff(path, dfftest::param(2, kRate), devrig::interleave(left, right)));

    devrig::Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open("Studio Interface", false));
    ASSERT_TRUE(rig.changeRate(kRate));
    tVirtualCapture cap;
    ASSERT_NO_FATAL_FAILURE(playDsd(rig, path, kRate, 16, kBits, &cap));
    ASSERT_GE(cap.mCycles.size() * 7680 * 16, kBits);
    size_t wrong = 0;
    for (const tVirtualCycleRecord &r : cap.mCycles) {
        ASSERT_EQ(r.mRate, 176400u);
        ASSERT_EQ(r.mKind, int(kAudioHostDop));
        ASSERT_EQ(r.mBits, 32);
        ASSERT_EQ(r.mFrames, 7680u);
        ASSERT_EQ(r.mContainer, int(kAudioHostContainerFloat32));
        const float *f = reinterpret_cast<const float *>(cap.mData.data() + r.mOffset);
        for (uint32_t k = 0; k < r.mFrames; ++k)
            for (int c = 0; c < 2; ++c) {
                const uint32_t w = uint32_t(int32_t(std::lrint(double(f[2 * k + uint32_t(c)]) * 2147483648.0)));
                const uint8_t m = uint8_t(w >> 24);
                wrong += (m != 0x05 && m != 0xFA) || (w & 0xFF) != 0;
                if (k > 0) {
                    const uint32_t p =
                        uint32_t(int32_t(std::lrint(double(f[2 * (k - 1) + uint32_t(c)]) * 2147483648.0)));
                    wrong += m != uint8_t(~(p >> 24));
                }
            }
    }
    EXPECT_EQ(wrong, 0u);
}

// The DoP markers alternate through every playback of a session and across
// the idle words between them (a repeated marker is where a DAC leaves DSD
// and clicks), with the one engine and device stream the program keeps: a
// playback of an odd number of words leaves the stream's marker on the
// other foot, and the next playback must not carry that into its words.
// Played again at the same rate, then after the rate is chosen anew.
TEST_F(DevicePlaybackTest, DopMarkersAlternateAlsoAfterAPlaybackOfAnOddNumberOfWords) {
    constexpr uint32_t kRate = 2822400;
    constexpr uint64_t kOdd = kRate / 4 + 16;  // 44,101 words per channel
    constexpr uint64_t kEven = kRate / 4;      // 44,100
    devrig::Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open("Studio Interface", false));
    ASSERT_TRUE(rig.changeRate(kRate));
    struct Play {
        uint64_t bits;
        bool rateChosenFirst;
    };
    // The markers of every cycle since the rate was last chosen, in order.
    std::vector<uint8_t> markers;
    uint64_t nextCycle = 0;
    for (const Play &p : {Play{kOdd, false}, Play{kOdd, false}, Play{kEven, false}, Play{kOdd, true},
                          Play{kEven, false}}) {
        SCOPED_TRACE(testing::Message() << p.bits << (p.rateChosenFirst ? " after a rate change" : ""));
        if (p.rateChosenFirst) {
            ASSERT_TRUE(rig.changeRate(kRate));
            markers.clear();
        }
        std::vector<uint8_t> left, right;
        devrig::dsdTone(kRate, p.bits, &left, &right);
        const std::string path = dir.file("words" + std::to_string(p.bits) + ".dff");
        ASSERT_NO_FATAL_FAILURE(dfftest::writeDff(path, dfftest::param(2, kRate), devrig::interleave(left, right)));
        tVirtualCapture cap;
        ASSERT_NO_FATAL_FAILURE(playDsd(rig, path, kRate, 16, p.bits, &cap));
        ASSERT_FALSE(cap.mCycles.empty());
        // The device ran nothing between two playbacks' captures.
        if (!markers.empty()) {
            ASSERT_EQ(cap.mCycles.front().mCycle, nextCycle);
        }
        nextCycle = cap.mCycles.back().mCycle + 1;
        std::vector<uint8_t> out[2], these;
        dsdcap::decode(cap, true, out, &these);
        ASSERT_GT(these.size(), p.bits / 16 * 2);
        const int64_t before = int64_t(markers.size() / 2);
        markers.insert(markers.end(), these.begin(), these.end());
        const int64_t at = dsdcap::markerBreak(markers);
        EXPECT_EQ(at, -1) << "the DoP markers do not alternate, "
                          << (at >= before ? "in this playback's words, frame " : "before it, frame ") << at - before;
        // The words carried the playback (its fade-in, re-modulated), not
        // only the idle pattern.
        for (int c = 0; c < 2; ++c)
            EXPECT_GT(std::count_if(out[c].begin(), out[c].end(), [](uint8_t b) { return b != 0x96; }),
                      std::ptrdiff_t(p.bits / 8 / 2));
    }
}

// A short file (a quarter of a second: its start's fade and its end's
// nearly meet), then a longer file in the same session, played at once or
// after the device is put on the rate again: the second one fades in and
// carries its own bits like the first file of a session, not idle words.
TEST_F(DevicePlaybackTest, AFileEndingDuringItsFadeInLeavesTheNextPlaybackSounding) {
    constexpr uint32_t kRate = 2822400;
    devrig::Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open("Studio Interface", false));
    ASSERT_TRUE(rig.changeRate(kRate));
    struct Play {
        uint64_t bits;
        bool rateChosenFirst;
    };
    for (const Play &p : {Play{kRate / 4, false}, Play{kRate, false}, Play{kRate / 4, false}, Play{kRate, true}}) {
        const uint64_t bits = p.bits;
        SCOPED_TRACE(testing::Message() << bits << (p.rateChosenFirst ? " after a rate change" : ""));
        if (p.rateChosenFirst) {
            ASSERT_TRUE(rig.changeRate(kRate));
        }
        std::vector<uint8_t> left, right;
        devrig::dsdTone(kRate, bits, &left, &right);
        const std::string path = dir.file("tone" + std::to_string(bits) + ".dff");
        ASSERT_NO_FATAL_FAILURE(dfftest::writeDff(path, dfftest::param(2, kRate), devrig::interleave(left, right)));
        tVirtualCapture cap;
        ASSERT_NO_FATAL_FAILURE(playDsd(rig, path, kRate, 16, bits, &cap));
        if (bits < kRate) continue;
        std::vector<uint8_t> out[2];
        dsdcap::decode(cap, true, out, nullptr);
        const std::vector<uint8_t> *src[2] = {&left, &right};
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            const int64_t lag = dsdcap::findLag(out[c], *src[c]);
            ASSERT_GE(lag, 17) << "the second file never reaches the device (idle words)";
            int64_t from = 0, until = 0;
            dsdcap::exactRun(out[c], *src[c], lag, &from, &until);
            // To its end's fade: the short fade and a join window.
            EXPECT_GE(until, int64_t(bits) - int64_t(kRate) * kDsdChangeOverFadeMs / 1000 - kDsdJoinWindow - 64);
            EXPECT_LT(from, int64_t(kRate) / 2) << "pure output began late";
        }
    }
}

// The native stream's first 564,480 bits per channel are the start-up
// mute; it carries the idle pattern of a stopped engine as the buffers after
// it do. All-zero words there would reach the converter as a full-scale
// step at every start.
TEST_F(DevicePlaybackTest, NativeStartUpMuteCarriesTheIdlePatternLikeTheBuffersAfterIt) {
    devrig::Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open("ZOLT USB AUDIO DEVICE", true));
    ASSERT_TRUE(rig.changeRate(11289600));
    ASSERT_NO_FATAL_FAILURE(rig.run(3));
    tVirtualCapture cap;
    ASSERT_EQ(vdev_takeCapture(&cap, true), 0);
    ASSERT_EQ(cap.mCycles.size(), 3u);
    // 30144 frames x 16 bits = 482,304 bits a buffer: the first two begin
    // inside the mute.
    for (size_t k = 0; k < 3; ++k) {
        const tVirtualCycleRecord &r = cap.mCycles[k];
        const float *f = reinterpret_cast<const float *>(cap.mData.data() + r.mOffset);
        for (uint32_t i = 0; i < r.mFrames * 2; ++i) ASSERT_EQ(f[i], -0.82354736328125f) << k << " " << i;
    }
}

// A stream hands over the words it was set up for: the boot of another
// device clears the native-DSD flag while the native stream still plays
// (it is set up again only with the rate change that follows), and its
// buffers stay native DSD's idle words instead of turning into DoP words
// on a wire that carries native DSD.
TEST_F(DevicePlaybackTest, ANativeStreamKeepsItsWordsWhenTheNativeFlagChangesUnderIt) {
    devrig::Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open("ZOLT USB AUDIO DEVICE", true));
    ASSERT_TRUE(rig.changeRate(11289600));
    ASSERT_NO_FATAL_FAILURE(rig.run(3));  // past the start-up mute
    engineDevice_setDsdNative(false);
    ASSERT_NO_FATAL_FAILURE(rig.run(2));
    tVirtualCapture cap;
    ASSERT_EQ(vdev_takeCapture(&cap, true), 0);
    ASSERT_EQ(cap.mCycles.size(), 5u);
    for (size_t k = 2; k < 5; ++k) {
        const tVirtualCycleRecord &r = cap.mCycles[k];
        EXPECT_EQ(r.mKind, int(kAudioHostDsd)) << k;
        const float *f = reinterpret_cast<const float *>(cap.mData.data() + r.mOffset);
        for (uint32_t i = 0; i < r.mFrames * 2; ++i) ASSERT_EQ(f[i], -0.82354736328125f) << k << " " << i;
    }
}

// A rate change stops the stream, puts the device on the new rate and
// buffer, and starts it again: every buffer before the change is at the
// old rate, every one after at the new.
TEST_F(DevicePlaybackTest, ARateChangeStopsReRatesAndRestartsTheStream) {
    devrig::Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open("Studio Interface", false));
    ASSERT_TRUE(rig.changeRate(44100));
    ASSERT_NO_FATAL_FAILURE(rig.run(4));
    ASSERT_TRUE(rig.changeRate(2822400));
    EXPECT_TRUE(audiohost_isRunning(rig.id()));
    ASSERT_NO_FATAL_FAILURE(rig.run(4));
    ASSERT_TRUE(rig.changeRate(96000));
    ASSERT_NO_FATAL_FAILURE(rig.run(4));
    tVirtualCapture cap;
    ASSERT_EQ(vdev_takeCapture(&cap, true), 0);
    ASSERT_EQ(cap.mCycles.size(), 12u);
    struct Want {
        uint32_t rate, frames;
        int kind;
    } want[] = {{44100, 1880, kAudioHostPcmInt}, {176400, 7680, kAudioHostDop}, {96000, 4096, kAudioHostPcmInt}};
    for (size_t k = 0; k < 12; ++k) {
        const Want &w = want[k / 4];
        EXPECT_EQ(cap.mCycles[k].mRate, w.rate) << k;
        EXPECT_EQ(cap.mCycles[k].mFrames, w.frames) << k;
        EXPECT_EQ(cap.mCycles[k].mKind, w.kind) << k;
    }
    EXPECT_EQ(CCoreAudioIOThread::mCurFs, 96000u);
    EXPECT_EQ(rig.control().playRate(), 96000u);
}

// While buffers arrive they keep reloading the watchdog; a device taken
// offline stops them, and the 445th tick of the 45 ms timer reports it.
TEST_F(DevicePlaybackTest, ADeviceTakenOfflineMakesTheWatchdogFire) {
    devrig::Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.open("Studio Interface", false, 0.0, "off"));
    ASSERT_TRUE(rig.changeRate(48000));
    for (int tick = 0; tick < 5; ++tick) {
        ASSERT_NO_FATAL_FAILURE(rig.run(1));
        EXPECT_FALSE(downCountWDT(45)) << tick;
    }
    rig.allow(UINT64_MAX);
    ASSERT_EQ(vdev_waitCycles(vdev_cycles() + 2, 5000), 0);
    vdev_setOffline(true);
    const uint64_t cycles = vdev_cycles();
    int fired = 0;
    for (int tick = 1; tick <= 500 && !fired; ++tick)
        if (downCountWDT(45)) fired = tick;
    EXPECT_EQ(fired, 445);
    EXPECT_EQ(vdev_cycles(), cycles);
    vdev_setOffline(false);
    ASSERT_EQ(vdev_waitCycles(cycles + 1, 5000), 0);
    EXPECT_FALSE(downCountWDT(45));
}

}  // namespace
