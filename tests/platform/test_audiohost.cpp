/*
 * Drives the host interface against a virtual device, so results do not depend on sound hardware.
 * A test either keeps the device its fixture starts with or calls `enable` with its own
 * configuration first. From there control runs in the order the host expects: rate, format and
 * buffer size, then open, start, wait for cycles, stop. Callbacks run while the test waits, so
 * counters they share with it are atomic and are read after a wait. Much of the checking is of
 * refusals: which error comes back, and that the earlier state is still there afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "hosttest.h"

namespace {

using hosttest::CycleGate;
using hosttest::hostFormat;
using hosttest::Recorder;
using hosttest::VirtualHostTest;

// A failed call gives an empty list, which then fails the comparison without reading `r`. The
// clamp keeps the copy inside `r` should the reported count exceed its size.
std::vector<uint32_t> rates(uint32_t id) {
    uint32_t r[kAudioHostMaxRates];
    const int n = audiohost_getRates(id, r, kAudioHostMaxRates);
    return n < 0 ? std::vector<uint32_t>() : std::vector<uint32_t>(r, r + std::min(n, int(kAudioHostMaxRates)));
}

// A native-DSD device: three PCM rates and two DSD rates, given out of
// order. DoP runs at 176400 only, the one DoP rate it plays as PCM.
tVirtualDeviceConfig dsdDevice() {
    tVirtualDeviceConfig c = hosttest::unpacedConfig();
    // 48000 stands here twice: six entries must come back as five.
    c.mRates = {5644800, 48000, 176400, 2822400, 44100, 48000};
    return c;
}

// The list shows DSD rates as they are, but a nominal rate is the rate of the container frames.
// DSD at 5644800 is therefore chosen as 5644800 / 16 = 352800, and 5644800 / 8 = 705600 is
// refused.
TEST_F(VirtualHostTest, RatesAscendWithDsdLastAndNominalRatesFollowThem) {
    enable(dsdDevice());
    EXPECT_EQ(rates(id), (std::vector<uint32_t>{44100, 48000, 176400, 2822400, 5644800}));
    uint32_t r = 0;
    ASSERT_EQ(audiohost_getNominalRate(id, &r), 0);
    EXPECT_EQ(r, 48000u);  // the default where offered

    struct Case {
        uint32_t rate;
        int expected;
    };
    // 352800 has to stay the last accepted rate, with the refused ones behind it: the read after
    // the loop expects it, which shows that a refusal leaves the rate alone.
    const Case cases[] = {
        {44100, 0},
        {176400, 0},  // PCM, and 2822400 / 16 for DoP or native DSD
        {352800, 0},  // 5644800 / 16: native DSD only
        {96000, kAudioHostErrUnsupported},
        {705600, kAudioHostErrUnsupported},   // 11289600 is not offered
        {2822400, kAudioHostErrUnsupported},  // DSD runs at a sixteenth of its rate
        {0, kAudioHostErrUnsupported},
    };
    for (const Case &c : cases) EXPECT_EQ(audiohost_setNominalRate(id, c.rate), c.expected) << c.rate;
    ASSERT_EQ(audiohost_getNominalRate(id, &r), 0);
    EXPECT_EQ(r, 352800u);
    EXPECT_EQ(audiohost_setNominalRate(id + 100, 44100), kAudioHostErrNoDevice);
}

// Each row sets a rate and then offers a format, because the same format can be right at one rate
// and refused at another: DoP 24 passes at 176400 and fails at 352800.
TEST_F(VirtualHostTest, PhysicalFormatsAreCheckedAgainstKindAndRate) {
    enable(dsdDevice());
    struct Case {
        const char *what;
        uint32_t rate;
        tAudioHostFormat f;
        int expected;
        int deviceFormat;
    };
    // The last number of `hostFormat` is bytes per frame and settles the packing: 24 bits in two
    // channels is 6 bytes packed or 8 in 32-bit words, while 5 fits no sample size. Row order
    // matters: "DoP 24" must remain the last accepted row for the check behind the loop.
    const Case cases[] = {
        {"24-bit packed", 48000, hostFormat(kAudioHostPcmInt, 24, 2, 6), 0, kDevFmtS24_3LE},
        {"24 in 32", 48000, hostFormat(kAudioHostPcmInt, 24, 2, 8), 0, kDevFmtS24LE},
        {"16-bit mono", 44100, hostFormat(kAudioHostPcmInt, 16, 1, 2), 0, kDevFmtS16LE},
        {"float", 48000, hostFormat(kAudioHostPcmFloat, 32, 2, 8), 0, kDevFmtFloatLE},
        {"DoP 32", 176400, hostFormat(kAudioHostDop, 32, 2, 8), 0, kDevFmtS32LE},
        {"native DSD", 176400, hostFormat(kAudioHostDsd, 16, 2, 4), 0, kDevFmtDsdU16BE},
        {"native DSD 128", 352800, hostFormat(kAudioHostDsd, 16, 2, 4), 0, kDevFmtDsdU16BE},
        {"DoP 24", 176400, hostFormat(kAudioHostDop, 24, 2, 6), 0, kDevFmtS24_3LE},
        {"DoP at a rate not offered as PCM", 352800, hostFormat(kAudioHostDop, 24, 2, 6), kAudioHostErrUnsupported, 0},
        {"DoP in 16 bits cuts the bytes", 48000, hostFormat(kAudioHostDop, 16, 2, 4), kAudioHostErrUnsupported, 0},
        {"native DSD needs a DSD rate", 48000, hostFormat(kAudioHostDsd, 16, 2, 4), kAudioHostErrUnsupported, 0},
        {"PCM at a DSD container rate", 352800, hostFormat(kAudioHostPcmInt, 24, 2, 6), kAudioHostErrUnsupported, 0},
        {"native DSD of 8 bits", 176400, hostFormat(kAudioHostDsd, 8, 2, 2), kAudioHostErrUnsupported, 0},
        {"too many channels", 48000, hostFormat(kAudioHostPcmInt, 24, 3, 9), kAudioHostErrUnsupported, 0},
        {"no channels", 48000, hostFormat(kAudioHostPcmInt, 24, 0, 0), kAudioHostErrUnsupported, 0},
        {"bytes per frame disagree", 48000, hostFormat(kAudioHostPcmInt, 24, 2, 5), kAudioHostErrUnsupported, 0},
        {"unknown kind", 48000, hostFormat(7, 24, 2, 6), kAudioHostErrUnsupported, 0},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(audiohost_setNominalRate(id, c.rate), 0) << c.what;
        EXPECT_EQ(audiohost_setPhysicalFormat(id, kAudioHostOutput, c.f), c.expected) << c.what;
        // A refused row has no device format to compare; its 0 in that column is a filler.
        if (c.expected != 0) continue;
        tAudioHostFormat got;
        ASSERT_EQ(audiohost_getPhysicalFormat(id, kAudioHostOutput, &got), 0);
        EXPECT_EQ(got.mDeviceFormat, c.deviceFormat) << c.what;
        EXPECT_EQ(got.mRate, c.rate) << c.what;
        EXPECT_EQ(got.mKind, c.f.mKind) << c.what;
    }
    // A refused format leaves the last good one in place.
    tAudioHostFormat got;
    // The last row has moved the rate to 48000, where DoP does not fit, yet the stored format is
    // still reported. Whether it fits is settled at start.
    ASSERT_EQ(audiohost_getPhysicalFormat(id, kAudioHostOutput, &got), 0);
    EXPECT_EQ(got.mKind, kAudioHostDop);
    // The same format was accepted for output at 48000, the rate now set, so this refusal is down
    // to the direction number 2.
    EXPECT_EQ(audiohost_setPhysicalFormat(id, 2, hostFormat(kAudioHostPcmInt, 24, 2, 6)), kAudioHostErrUnsupported);
}

// The format is checked again at start: a rate set after it must fit, or
// the stream does not start and nothing is called.
TEST_F(VirtualHostTest, StartRefusesAFormatThatNoLongerFitsTheRate) {
    enable(dsdDevice());
    ASSERT_EQ(audiohost_setNominalRate(id, 176400), 0);
    ASSERT_EQ(audiohost_setPhysicalFormat(id, kAudioHostOutput, hostFormat(kAudioHostDsd, 16, 2, 4)), 0);
    // Accepted although the stored format is native DSD and 44100 is no DSD container rate:
    // setting a rate does not look at the format. Opening does not either, so start is the first
    // call to refuse.
    ASSERT_EQ(audiohost_setNominalRate(id, 44100), 0);
    ASSERT_EQ(audiohost_openStream(id, kAudioHostStreamOutput, Recorder::proc, &rec), 0);
    EXPECT_EQ(audiohost_startStream(id), kAudioHostErrUnsupported);
    EXPECT_FALSE(audiohost_isRunning(id));
    // The refused start leaves the stream open and stopped, so the rate can still be changed and
    // the next start needs no new open. 352800 is 5644800 / 16, which the 16-bit DSD format fits.
    ASSERT_EQ(audiohost_setNominalRate(id, 352800), 0);
    EXPECT_EQ(audiohost_startStream(id), 0);
    EXPECT_EQ(vdev_waitCycles(1, 5000), 0);
    EXPECT_GT(rec.calls.load(), 0u);
}

// Walks one stream through its states: not open, open, running, stopped, closed. Start and stop
// may be repeated without error; open and close may not.
TEST_F(VirtualHostTest, StreamStatesAndSettingsWhileRunning) {
    EXPECT_EQ(audiohost_startStream(id), kAudioHostErrState);
    EXPECT_EQ(audiohost_stopStream(id), kAudioHostErrState);
    // Three bad arguments in turn: no callback, no direction, and a direction bit outside output
    // and input. None may leave a stream behind, or the good open below would be told the device
    // is busy.
    EXPECT_EQ(audiohost_openStream(id, kAudioHostStreamOutput, nullptr, &rec), kAudioHostErrUnsupported);
    EXPECT_EQ(audiohost_openStream(id, 0, Recorder::proc, &rec), kAudioHostErrUnsupported);
    EXPECT_EQ(audiohost_openStream(id, 4, Recorder::proc, &rec), kAudioHostErrUnsupported);
    ASSERT_EQ(audiohost_openStream(id, kAudioHostStreamOutput, Recorder::proc, &rec), 0);
    EXPECT_EQ(audiohost_openStream(id, kAudioHostStreamOutput, Recorder::proc, &rec), kAudioHostErrBusy);
    ASSERT_EQ(audiohost_startStream(id), 0);
    EXPECT_EQ(audiohost_startStream(id), 0);  // already running
    EXPECT_TRUE(audiohost_isRunning(id));

    EXPECT_EQ(audiohost_setNominalRate(id, 44100), kAudioHostErrBusy);
    EXPECT_EQ(audiohost_setPhysicalFormat(id, kAudioHostOutput, hostFormat(kAudioHostPcmInt, 16, 2, 4)),
              kAudioHostErrBusy);
    EXPECT_EQ(audiohost_setContainer(id, kAudioHostOutput, kAudioHostContainerInt32), kAudioHostErrBusy);
    EXPECT_EQ(audiohost_setBufferFrames(id, 1024), kAudioHostErrBusy);
    // The program's configuration may be applied again unchanged; anything
    // that would change the device under its stream is refused.
    tAudioHostConfig same;
    // Must match what the fixture enabled field for field, since equality is what lets it through
    // while the stream runs.
    same.mVirtual = true;
    same.mReal = false;
    same.mVirtualDevice = hosttest::unpacedConfig();
    EXPECT_EQ(audiohost_configure(same), 0);
    EXPECT_TRUE(audiohost_isRunning(id));
    tAudioHostConfig other = same;
    // A different name alone is enough to count as another device.
    other.mVirtualDevice.mName = "Other";
    EXPECT_EQ(audiohost_configure(other), kAudioHostErrBusy);
    // Unlike `audiohost_configure`, this is refused during a stream even with an unchanged
    // configuration.
    EXPECT_EQ(vdev_enable(hosttest::unpacedConfig()), kAudioHostErrBusy);

    ASSERT_EQ(audiohost_stopStream(id), 0);
    EXPECT_EQ(audiohost_stopStream(id), 0);  // already stopped
    // The stream is still open here; being stopped is enough for settings to be accepted again.
    EXPECT_EQ(audiohost_setBufferFrames(id, 1024), 0);
    EXPECT_EQ(audiohost_setBufferFrames(id, 8), kAudioHostErrUnsupported);
    EXPECT_EQ(audiohost_setBufferFrames(id, 262145), kAudioHostErrUnsupported);
    EXPECT_EQ(audiohost_setContainer(id, kAudioHostOutput, 2), kAudioHostErrUnsupported);
    ASSERT_EQ(audiohost_closeStream(id), 0);
    // Closing removes the stream, so a second close finds none, whereas a second stop still found
    // one.
    EXPECT_EQ(audiohost_closeStream(id), kAudioHostErrState);
}

// A callback that calls back into the host is refused instead of waiting on
// itself; nothing deadlocks and the stream stops normally afterwards.
TEST_F(VirtualHostTest, CallsFromTheCallbackAreRefused) {
    struct Reentrant {
        uint32_t id;
        // Written in the callback and read by the test, hence atomic. `devices` starts at -1
        // because 0 is the expected answer, and a call that never happened must not look like it.
        std::atomic<int> stopResult{1}, closeResult{1}, rateResult{1};
        std::atomic<int> devices{-1};
        static void proc(void *client, const tAudioHostCycle *) {
            auto *self = static_cast<Reentrant *>(client);
            self->stopResult = audiohost_stopStream(self->id);
            self->closeResult = audiohost_closeStream(self->id);
            self->rateResult = audiohost_setNominalRate(self->id, 44100);
            uint32_t ids[4];
            self->devices = audiohost_getDevices(ids, 4);
        }
    } r;
    // Set before the stream starts, as the callback reads it from its first run on.
    r.id = id;
    ASSERT_EQ(audiohost_openStream(id, kAudioHostStreamOutput, Reentrant::proc, &r), 0);
    ASSERT_EQ(audiohost_startStream(id), 0);
    // Waiting for a second cycle makes sure a whole callback has run and stored its results.
    ASSERT_EQ(vdev_waitCycles(2, 5000), 0);
    ASSERT_EQ(audiohost_stopStream(id), 0);
    EXPECT_EQ(r.stopResult.load(), kAudioHostErrState);
    EXPECT_EQ(r.closeResult.load(), kAudioHostErrState);
    EXPECT_EQ(r.rateResult.load(), kAudioHostErrState);
    // From inside the callback the device list comes back as a count of 0, not as an error code.
    EXPECT_EQ(r.devices.load(), 0);
}

TEST_F(VirtualHostTest, UseDefaultsAndDirections) {
    tVirtualDeviceConfig c = hosttest::unpacedConfig();
    // Without input channels the device is output only, so each input request below must be
    // refused even though the id is valid.
    c.mInChannels = 0;
    enable(c);
    EXPECT_EQ(audiohost_getDefaultDevice(kAudioHostOutput), id);
    EXPECT_EQ(audiohost_getDefaultDevice(kAudioHostInput), 0u);
    EXPECT_EQ(audiohost_setDefaultDevice(kAudioHostInput, id), kAudioHostErrUnsupported);
    EXPECT_EQ(audiohost_setDefaultDevice(kAudioHostOutput, id), 0);
    EXPECT_EQ(audiohost_setDefaultDevice(kAudioHostOutput, 0), kAudioHostErrNoDevice);

    EXPECT_EQ(audiohost_openStream(id, kAudioHostStreamInput, Recorder::proc, &rec), kAudioHostErrUnsupported);
    tAudioHostFormat f;
    EXPECT_EQ(audiohost_getPhysicalFormat(id, kAudioHostInput, &f), kAudioHostErrUnsupported);
    bool muted;
    EXPECT_EQ(audiohost_getInputMute(id, &muted), kAudioHostErrUnsupported);

    // The variable starts as the opposite of the expected answer, so a call that succeeds without
    // writing it is caught. `held` and `container` below work the same way.
    bool on = true;
    ASSERT_EQ(audiohost_getMixing(id, &on), 0);
    EXPECT_FALSE(on);
    EXPECT_EQ(audiohost_setMixing(id, false), 0);
    EXPECT_EQ(audiohost_setMixing(id, true), kAudioHostErrUnsupported);

    bool held = true;
    ASSERT_EQ(audiohost_getHog(id, &held), 0);
    EXPECT_FALSE(held);
    ASSERT_EQ(audiohost_setHog(id, true), 0);
    ASSERT_EQ(audiohost_getHog(id, &held), 0);
    EXPECT_TRUE(held);
    ASSERT_EQ(audiohost_setHog(id, false), 0);

    // The default physical format is the whole device in 24-bit PCM, float
    // containers.
    ASSERT_EQ(audiohost_getPhysicalFormat(id, kAudioHostOutput, &f), 0);
    EXPECT_EQ(f.mKind, kAudioHostPcmInt);
    EXPECT_EQ(f.mBits, 24);
    EXPECT_EQ(f.mChannels, 2);
    int container = -1;
    ASSERT_EQ(audiohost_getContainer(id, kAudioHostOutput, &container), 0);
    EXPECT_EQ(container, kAudioHostContainerFloat32);
}

// The memory capture keeps what fits under its limit and counts the rest.
TEST_F(VirtualHostTest, CaptureBeyondItsLimitIsCountedNotKept) {
    tVirtualDeviceConfig c = hosttest::unpacedConfig();
    // Whole cycles are kept or dropped: the first takes 512 of 1000 bytes, the second would need
    // 1024 and is dropped, and so is the third.
    c.mCaptureLimit = 1000;
    enable(c);
    CycleGate gate;
    // The counts below add up to three cycles, so the gate's limit and the wait must both stay at
    // 3. The hook is set before the start so that it covers the first cycle.
    gate.limit = 3;
    vdev_setPaceHook(CycleGate::hook, &gate);
    ASSERT_EQ(audiohost_setBufferFrames(id, 64), 0);  // 512 bytes a cycle
    ASSERT_EQ(audiohost_openStream(id, kAudioHostStreamOutput, Recorder::proc, &rec), 0);
    ASSERT_EQ(audiohost_startStream(id), 0);
    ASSERT_EQ(vdev_waitCycles(3, 5000), 0);
    ASSERT_EQ(audiohost_stopStream(id), 0);
    tVirtualCapture cap;
    ASSERT_EQ(vdev_takeCapture(&cap, true), 0);
    EXPECT_EQ(cap.mCycles.size(), 1u);
    EXPECT_EQ(cap.mData.size(), 512u);
    EXPECT_EQ(cap.mDroppedCycles, 2u);
}

}  // namespace
