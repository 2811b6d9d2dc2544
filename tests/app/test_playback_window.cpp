// Playback through the main window end to end: a file described into track
// 0, the play button, the track's audio thread, the engine, the virtual
// device, and the capture read back as a DAC would. One track at 0 dB with
// the equaliser off, played at the file's own rate: the device carries the
// file's samples, or its DSD bits after the fade-in has spliced into them.
//
// The window's own device layer drives the virtual device: the device list
// is rebuilt for it, and the window's rate change puts it on the play rate.
// A pace hook lets the unpaced device run only while the test allows it and,
// while playing, only once track 0's producer is a whole buffer ahead (a
// real-time device would not have underrun there either).
#include <gtest/gtest.h>
#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QOpenGLWidget>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/mainwindow.h"
#include "app/mainwindowprobe.h"
#include "app/startupthreads.h"
#include "app/transportlogic.h"
#include "edit/projectfile.h"
#include "audiofile/audiohelpers.h"
#include "audiofile/dsdtestutil.h"
#include "boxreader.h"
#include "guitimers.h"
#include "dsp/oscillator.h"
#include "editing/dialogedit.h"
#include "engine/engine.h"
#include "engine/enginesettings.h"
#include "engine/devicerig.h"
#include "engine/dsdhandover.h"
#include "engine/mixerthread.h"
#include "mainwindowfixture.h"
#include "meter/metergraphic.h"
#include "mixer/chstrip.h"
#include "mixer/masterstrip.h"
#include "mixer/dialogoscillator.h"
#include "mixer/dialogpeq.h"
#include "mixer/eqcontrols.h"
#include "mixer/mixer.h"
#include "mixer/striptext.h"
#include "support/dsdcapture.h"
#include "support/testutil.h"
#include "support/wavwriter.h"
#include "ui_mainwindow.h"
#include "widgets/faders.h"

namespace {

// Time-outs only report a hang: a loaded machine may be slow, never wrong.
constexpr int kHangMs = 120000;

// The device's pace: held until allowed; with feed pacing a cycle runs
// only once the producer is a buffer ahead; with hold-when-stopped a
// stopped engine holds the device (and says so); with a hold place, playing
// holds once the engine has played that far, until a stop is requested
// (so that the fade-out still runs), however slowly the test goes on; with
// a cycle limit, no cycle from that one on runs. Through a stop, a paced
// device waits only while the change-over it asked for is rendered (a DSD
// stream's, engine/dsdhandover.h), as a real-time device would find it
// ready.
struct tPacer {
    std::atomic<bool> allowed{false}, feed{false}, holdStopped{false}, held{false};
    std::atomic<uint64_t> holdAt{UINT64_MAX}, limit{UINT64_MAX};
    static bool pace(void *client, uint64_t cycle) {
        auto *p = static_cast<tPacer *>(client);
        if (!p->allowed.load() || cycle >= p->limit.load()) return false;
        const int32_t status = engine().engineStatus.load();
        if (p->holdStopped.load() && status == kEngineStopped) {
            p->held.store(true);
            return false;
        }
        if (status == kEnginePlaying && !engine().stopRequest.load() && getPlayingSample() >= p->holdAt.load()) return false;
        if (!p->feed.load() || status != kEnginePlaying) return true;
        if (engine().stopRequest.load()) return !dsdHandover_deviceWaits();
        return rtbridge::feedReady(gAudioThread_getAudioBufferFrameSize());
    }
    void reset() {
        allowed = false;
        feed = false;
        holdStopped = false;
        held = false;
        holdAt = UINT64_MAX;
        limit = UINT64_MAX;
    }
};
tPacer sPacer;

using apptest::BoxReader;

// Runs the window's event loop until pred holds or ms pass. With `over`,
// gives up as soon as that holds and pred still does not once the events
// already posted have been handled: the outcome is known, and waiting on
// would only run into the hang bound.
bool spinUntil(const std::function<bool()> &pred, int ms, const std::function<bool()> &over = nullptr) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return pred();
        if (over && over()) {
            QCoreApplication::sendPostedEvents();
            QApplication::processEvents();
            return pred();
        }
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

using sxtest::Wav24;

// DSF keeps the first bit of each byte in the least significant bit.
std::vector<uint8_t> lsbFirst(const std::vector<uint8_t> &msbFirst) {
    std::vector<uint8_t> v(msbFirst.size());
    for (size_t i = 0; i < v.size(); ++i) {
        uint8_t b = msbFirst[i], r = 0;
        for (int k = 0; k < 8; ++k) r = uint8_t(r | (((b >> k) & 1) << (7 - k)));
        v[i] = r;
    }
    return v;
}

class PlaybackWindow : public tMainWindowSuite {
protected:
    void SetUp() override { DebugClient::SetDebugLevel(0); }
    void TearDown() override {
        vdev_setOffline(false);
        sPacer.limit = UINT64_MAX;
        sPacer.allowed = true;
        sPacer.holdStopped = false;
        sPacer.feed = false;
        sPacer.holdAt = UINT64_MAX;
    }

    // The virtual device under `name` (with the native DSD rates when
    // asked), found by the window's device list, and put on `rate` by the
    // window's rate change; the window plays at that rate. The device is
    // held until the test allows it to run.
    static void useDevice(const char *name, bool native, int rate, double speed = 0.0, const char *capture = "memory",
                          int outChannels = 2) {
        MainWindow &w = *sWindow;
        CContCoreAudioThread *control = probe(w).core().mContCoreAudioThread;
        ASSERT_NE(control, nullptr);
        control->ioThread()->AudioStopReq();
        control->addTransaction(engineJob_stopAudioQueue());
        ASSERT_TRUE(engtest::waitFor([control] { return !control->isBusy(); }, kHangMs));
        tVirtualDeviceConfig c;
        c.mName = name;
        c.mUid = std::string("sonvex-test-") + name;
        c.mSpeed = speed;
        c.mCapture = capture;
        c.mCaptureLimit = 256ull << 20;
        c.mOutChannels = outChannels;
        if (native)
            c.mRates = {44100,  48000,  88200,  96000,   176400,  192000,   352800,
                        384000, 705600, 768000, 2822400, 5644800, 11289600, 22579200};
        sPacer.reset();
        ASSERT_GT(vdev_enable(c), 0);
        vdev_setPaceHook(&tPacer::pace, &sPacer);
        w.on_comboBox_driver_currentIndexChanged(0);
        probe(w).transport().setUIOperability(true);
        ASSERT_EQ(probe(w).ui()->comboBox_asioDev->currentText(), QString::fromLatin1(name));
        probe(w).devices().setReselectRate(false);
        engineSettings().setPlayRate(rate);
        probe(w).devices().changeFs(rate);
        probe(w).monitor().changeMonitorVolume(0);
        // The window's own wait for the rate change may give up first on a
        // loaded machine; the jobs still run to their end.
        ASSERT_TRUE(engtest::waitFor([control] { return !control->isBusy(); }, kHangMs));
        ASSERT_EQ(control->playRate(), uint32_t(rate));
    }

    // Track 0 as opening a file leaves it (opened through the window, or
    // only described through the library as opening does): one track, the in-out range over the whole file, the cursor
    // at its start and a flat envelope at unity.
    static void openTrack0(const std::string &path, bool throughOpen = false) {
        MainWindow &w = *sWindow;
        const QString file = QString::fromStdString(path);
        if (throughOpen) {
            w.openFile(file, 0);
            ASSERT_EQ(probe(w).material().tracks[0].path, file);
        } else {
            probe(w).material().tracks[0].path = file;
            PlayJobRecord &jobs = probe(w).transport().jobRecord();
            ASSERT_GE(jobs.getAudioParam(&jobs.playJob(), file, 0), 0);
        }
        probe(w).material().mixParam.trackCount = 1;
        probe(w).material().mixParam.ch[0].delayMs = 0.0;
        probe(w).dialogEdit()->mExportRegion = tWaveEditParam();
        probe(w).dialogEdit()->mExportRegion.outPoint = int64_t(probe(w).material().tracks[0].fileInfo.totalSamples);
        probe(w).transport().setCursorSample(0);
        probe(w).material().singleVolItems[0] = tDspVolItem();
        probe(w).material().singleVolItems[0].level = 1.0;
        probe(w).material().singleVolItems[1] = tDspVolItem();
        probe(w).material().singleVolItems[1].start = kDspVolEnd;
        probe(w).material().singleVolItems[1].level = 1.0;
    }

    // Track 0's job has returned (or none was started) and the window has
    // had a few ticks since to take in its end: whatever playing was to
    // bring will not come any more. (The transport's state is no such sign:
    // the late end of the job before may still reach it after a new start.)
    static std::function<bool()> jobEnded() {
        auto since = std::make_shared<int64_t>(-1);
        return [since] {
            const audioThread *t = probe(*sWindow).material().tracks[0].audioThread;
            if (t && t->isRunning()) {
                *since = -1;
                return false;
            }
            if (*since < 0) *since = int64_t(probe(*sWindow).transport().tickCount());
            return int64_t(probe(*sWindow).transport().tickCount()) > *since + 4;
        };
    }

    // Over once the device has run longer, since the engine was asked to
    // stop, than the engine lets a stop take (it forces one after
    // kStopTimeoutMs of device time from there, and a DSD stream's run-out
    // kDsdRunOutGraceMs more: a slow machine places it further ahead): a
    // stop not carried out by then never will be. Counted from when the
    // request is first seen, not from the click: an unpaced device plays on
    // at its own speed while a busy machine keeps the window's thread from
    // passing the click on. A request that never comes fails the wait at
    // its bound.
    static std::function<bool()> stopOverdue() {
        const int64_t frames = std::max(1, gAudioThread_getAudioBufferFrameSize());
        const int64_t ms = int64_t(kStopTimeoutMs) + kDsdRunOutGraceMs;
        const uint64_t cycles = uint64_t(ms * engineSettings().playRate() / 1000 / frames) + 4;
        auto from = std::make_shared<uint64_t>(UINT64_MAX);
        return [from, cycles] {
            if (*from == UINT64_MAX) {
                if (!engine().stopRequest.load()) return false;
                *from = vdev_cycles();
            }
            return vdev_cycles() > *from + cycles;
        };
    }

    // The engine still plays two device buffers past the end of track 0's
    // material: it has missed the end (it looks for it after every buffer)
    // and would play on for ever. A DSD end whose render came late (counted
    // from `lateEnds` on) plays its own modulator over silence until its
    // run-out is made: up to the stop's time-out.
    static bool playsPastTheEnd(uint32_t lateEnds) {
        const tAudioFileInfo &f = probe(*sWindow).material().tracks[0].fileInfo;
        if (f.sampleRate == 0 || engine().engineStatus.load() != kEnginePlaying) return false;
        const uint64_t end = f.totalSamples * uint64_t(engineSettings().playRate()) / f.sampleRate;
        uint64_t past = 2 * uint64_t(std::max(1, gAudioThread_getAudioBufferFrameSize()));
        if (engine().handover.lateEnds.load() != lateEnds)
            past += uint64_t(engineSettings().playRate()) * uint64_t(engine().stopTimeoutMs.load()) / 1000;
        return getPlayingSample() > end + past;
    }

    // The engine plays the job the play button started; false soon after
    // that job ended without playing.
    static bool waitPlaying() {
        return spinUntil([] { return engine().engineStatus.load() == kEnginePlaying; }, kHangMs, jobEnded());
    }

    // Presses play, lets the device run to the end of the material and
    // returns what the device got.
    static void playToEnd(tVirtualCapture *cap) {
        MainWindow &w = *sWindow;
        // The device waits until the start has been seen: free-running, a
        // short material could play to its end before the wait below looks.
        sPacer.allowed = false;
        sPacer.holdStopped = false;
        sPacer.held = false;
        // A stop before this play is over only once the window has taken in
        // that its jobs' threads returned, which it does at its next look
        // after their end's report: a PLAY clicked before then is held back
        // until that look and would not start here.
        ASSERT_TRUE(spinUntil([&w] { return !probe(w).transport().stopping(); }, kHangMs));
        (void)vdev_takeCapture(cap, true);
        probe(w).ui()->playButton->click();
        ASSERT_TRUE(probe(w).ui()->playButton->isChecked());
        ASSERT_EQ(probe(w).transport().transportCommand(), int(kTransportPlay));
        ASSERT_TRUE(waitPlaying());
        // The timer sees the first block arrive.
        ASSERT_TRUE(spinUntil([&w] { return !probe(w).transport().awaitingPlayStart(); }, kHangMs, jobEnded()));
        sPacer.feed = true;
        sPacer.holdStopped = true;
        sPacer.allowed = true;
        const uint32_t lateEnds = engine().handover.lateEnds.load();
        ASSERT_TRUE(
            engtest::waitFor([lateEnds] { return sPacer.held.load() || playsPastTheEnd(lateEnds); }, kHangMs));
        ASSERT_TRUE(sPacer.held.load()) << "playing went on past the end of the material";
        // The end arrives from the audio thread through the event loop.
        ASSERT_TRUE(
            spinUntil([&w] { return probe(w).transport().transportCommand() == kTransportStop; }, kHangMs, jobEnded()));
        ASSERT_EQ(vdev_takeCapture(cap, true), 0);
    }

    sxtest::TempDir dir;
};

}  // namespace

// A 24-bit WAV at 44.1 kHz: after the fade-in every sample reaches the
// device as the file has it; the end moves the counter to the end of the
// material. With repeat on, the end plays again from the in point, and a
// press of stop ends that for good.
TEST_F(PlaybackWindow, AWavPlaysToTheDeviceUnchangedThenRepeats) {
    constexpr uint32_t kFrames = 30000;
    const Wav24 wav(kFrames);
    const std::string path = dir.file("tone24.wav");
    ASSERT_TRUE(sxtest::writeAll(path, wav.bytes));
    MainWindow &w = *sWindow;
    BoxReader reader;

    ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, 44100));
    // Opened as the user opens it; the in-out range and the envelope are
    // set as the track view would leave them.
    ASSERT_NO_FATAL_FAILURE(openTrack0(path, true));
    ASSERT_EQ(probe(w).material().tracks[0].fileInfo.totalSamples, uint64_t(kFrames));
    ASSERT_EQ(engineSettings().playRate(), 44100);
    // A stop that met the end of the last material was never carried out;
    // it must not cut this start short.
    engine().stopRequest.store(true);
    tVirtualCapture cap;
    ASSERT_NO_FATAL_FAILURE(playToEnd(&cap));
    EXPECT_TRUE(reader.boxes.isEmpty()) << reader.boxes.join(QStringLiteral("; ")).toStdString();
    EXPECT_FALSE(probe(w).ui()->playButton->isChecked());
    EXPECT_EQ(probe(w).transport().cursorSample(), int64_t(kFrames));

    ASSERT_FALSE(cap.mCycles.empty());
    const bool floats = cap.mCycles[0].mContainer == int(kAudioHostContainerFloat32);
    const size_t frames = cap.mData.size() / 8;
    ASSERT_GE(frames, size_t(kFrames) - 64) << "the material was not played through";
    const std::vector<float> f = rtbridge::Bridge::floats(cap);
    const std::vector<int32_t> words = rtbridge::Bridge::words(cap);
    // The capture begins with the idle buffers before the start: find the
    // material's last sample and count back.
    auto expected = [&](size_t i) {
        const double s = wav.samples[i] / 8388608.0;
        return floats ? double(float(s)) : double(std::lrint(s * 2147483647.0));
    };
    auto value = [&](size_t i) { return floats ? double(f[i]) : double(words[i]); };
    size_t last = frames * 2;
    while (last > 0 && value(last - 1) == 0.0) --last;
    ASSERT_GE(last, size_t(kFrames) * 2);
    const size_t lead = last - size_t(kFrames) * 2;
    size_t unity = size_t(kFrames) * 2;
    while (unity > 0 && value(lead + unity - 1) == expected(unity - 1)) --unity;
    EXPECT_LE(unity / 2, 4096u) << "the samples differ from the file after the fade-in";

    // Repeat: from the start, the end of the material starts the in-out
    // range again. The
    // device runs in real time now, so that the second pass can be stopped.
    vdev_setSpeed(1.0);
    probe(w).transport().setLastZeroPlayTick(probe(w).transport().tickCount() - 100);
    probe(w).transport().repeatModeTriggered(true);
    probe(w).transport().setCursorSample(0);
    (void)vdev_takeCapture(&cap, true);
    probe(w).ui()->playButton->click();
    ASSERT_TRUE(waitPlaying());
    ASSERT_TRUE(spinUntil([&w] { return !probe(w).transport().awaitingPlayStart(); }, kHangMs, jobEnded()));
    sPacer.allowed = true;
    // The first pass ends and the second one starts.
    ASSERT_TRUE(spinUntil([&w] { return probe(w).transport().tickCount() - probe(w).transport().lastZeroPlayTick() < 50u; }, kHangMs, jobEnded()));
    ASSERT_TRUE(waitPlaying());
    EXPECT_TRUE(probe(w).ui()->playButton->isChecked());
    auto overdue = stopOverdue();
    probe(w).ui()->stopButton->click();
    EXPECT_TRUE(spinUntil([] { return engine().engineStatus.load() == kEngineStopped; }, kHangMs, overdue));
    EXPECT_FALSE(probe(w).ui()->playButton->isChecked());
    // The stopped job's end is not repeated.
    ASSERT_TRUE(spinUntil(
        [&w] {
            return probe(w).transport().transportCommand() == kTransportStop && !probe(w).transport().stopRequested();
        },
        kHangMs, jobEnded()));
    spinUntil([] { return false; }, 500);
    EXPECT_EQ(engine().engineStatus.load(), kEngineStopped);
    EXPECT_FALSE(probe(w).ui()->playButton->isChecked());
    probe(w).transport().repeatModeTriggered(false);
    EXPECT_TRUE(reader.boxes.isEmpty()) << reader.boxes.join(QStringLiteral("; ")).toStdString();
}

// A DSD64 DSF on a PCM device plays as DoP: after the fade-in the device
// carries every bit of the file unchanged to the end of the material.
TEST_F(PlaybackWindow, ADsfPlaysAsDopBitExact) {
    constexpr uint32_t kRate = 2822400;
    constexpr uint64_t kBits = kRate;  // 1 s
    std::vector<uint8_t> left, right;
    devrig::dsdTone(kRate, kBits, &left, &right);
    const std::string path = dir.file("tone64.dsf");
    ASSERT_NO_FATAL_FAILURE(dsdtest::writeDsf(path, kRate, {lsbFirst(left), lsbFirst(right)}));
    BoxReader reader;

    ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, int(kRate)));
    ASSERT_NO_FATAL_FAILURE(openTrack0(path));
    ASSERT_EQ(probe(*sWindow).material().tracks[0].fileInfo.totalSamples, kBits);
    tVirtualCapture cap;
    ASSERT_NO_FATAL_FAILURE(playToEnd(&cap));
    EXPECT_TRUE(reader.boxes.isEmpty()) << reader.boxes.join(QStringLiteral("; ")).toStdString();
    for (const tVirtualCycleRecord &r : cap.mCycles) ASSERT_EQ(r.mKind, int(kAudioHostDop));
    const std::vector<uint8_t> *src[2] = {&left, &right};
    dsdcap::expectPureToTheEnd(cap, true, src, kBits, int64_t(kRate) / 2);
}

// The device ran and then came to rest: its first cycle since `since` (the
// virtual device's own count of the cycles it called, read before the test
// let it run), then the stream's mark that it rests, and from that mark on
// no cycle over 30 of the window's ticks (a resting window counts them 23
// at a time, about once a second; a device still called would run some 30
// cycles meanwhile). Each wait is bounded only by the hang bound: a device
// slow to make its first cycle is not taken for one at rest.
testing::AssertionResult deviceRests(MainWindow &w, uint64_t since) {
    if (!spinUntil([since] { return vdev_cycles() > since; }, kHangMs))
        return testing::AssertionFailure() << "the device never ran";
    if (!spinUntil([] { return CCoreAudioIOThread::streamResting(); }, kHangMs))
        return testing::AssertionFailure()
               << "the stream never came to rest; the device was called " << vdev_cycles() - since << " times";
    const uint64_t cycles = vdev_cycles();
    const uint32_t tick0 = probe(w).transport().tickCount();
    if (!spinUntil([&w, tick0] { return probe(w).transport().tickCount() >= tick0 + 30; }, kHangMs))
        return testing::AssertionFailure() << "the window's timer stopped";
    if (vdev_cycles() != cycles)
        return testing::AssertionFailure()
               << "the device was called " << vdev_cycles() - cycles << " times while its stream rested";
    return testing::AssertionSuccess();
}

// Left stopped, the window rests and so does the device: no more cycles,
// and no offline report for it. Play wakes it before it needs it: a DSD64
// file over DoP reaches it bit for bit, spliced in as early as from a
// device that never rested, with its markers alternating throughout.
TEST_F(PlaybackWindow, AtRestTheDeviceStopsCallingAndPlayWakesItBitExact) {
    constexpr uint32_t kRate = 2822400;
    constexpr uint64_t kBits = kRate;  // 1 s
    std::vector<uint8_t> left, right;
    devrig::dsdTone(kRate, kBits, &left, &right);
    const std::string path = dir.file("rest64.dsf");
    ASSERT_NO_FATAL_FAILURE(dsdtest::writeDsf(path, kRate, {lsbFirst(left), lsbFirst(right)}));
    MainWindow &w = *sWindow;
    BoxReader reader;

    // In real time, as a device is.
    ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, int(kRate), 1.0));
    ASSERT_NO_FATAL_FAILURE(openTrack0(path, true));
    // Counted before the device may run: a stream that was just started
    // rests only after a buffer of its own.
    const uint64_t before = vdev_cycles();
    sPacer.allowed = true;
    ASSERT_TRUE(deviceRests(w, before));
    EXPECT_TRUE(reader.boxes.isEmpty()) << reader.boxes.join(QStringLiteral("; ")).toStdString();

    tVirtualCapture cap;
    const uint32_t lateEnds = engine().handover.lateEnds.load();
    ASSERT_NO_FATAL_FAILURE(playToEnd(&cap));
    EXPECT_TRUE(reader.boxes.isEmpty()) << reader.boxes.join(QStringLiteral("; ")).toStdString();
    for (const tVirtualCycleRecord &r : cap.mCycles) ASSERT_EQ(r.mKind, int(kAudioHostDop));
    const std::vector<uint8_t> *src[2] = {&left, &right};
    // A machine so busy that the producer missed the end (its clean change-
    // over is the device rig's to judge) reaches the idle pattern later.
    const bool endInTime = engine().handover.lateEnds.load() == lateEnds;
    if (!endInTime) std::printf("the end's render came late: the device faded on its own\n");
    dsdcap::expectPureToTheEnd(cap, true, src, kBits, int64_t(kRate) / 2, endInTime);
}

// While the device rests the watchdog still watches it, through whether it
// is there rather than through its buffers: armed with 60 ticks (2.7 s)
// instead of 20 s, it stays quiet over 120 ticks of rest, and once the
// device goes away (the virtual device offline) it reports it within
// those 60 ticks and the second or so between two looks.
TEST_F(PlaybackWindow, AtRestTheWatchdogStaysQuietAndADeviceGoneIsStillReported) {
    MainWindow &w = *sWindow;
    BoxReader reader;
    ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, 48000, 1.0, "off"));
    ASSERT_TRUE(probe(w).devices().watchdog().watchdogEnabled());
    const uint64_t before = vdev_cycles();
    sPacer.allowed = true;
    ASSERT_TRUE(deviceRests(w, before));
    setWDT(60 * kTransportTickMs);
    const uint32_t tick0 = probe(w).transport().tickCount();
    ASSERT_TRUE(spinUntil([&w, tick0] { return probe(w).transport().tickCount() >= tick0 + 120; }, kHangMs));
    EXPECT_TRUE(reader.boxes.isEmpty()) << "at rest: " << reader.boxes.join(QStringLiteral("; ")).toStdString();
    reader.boxes.clear();

    vdev_setOffline(true);
    const uint32_t tick1 = probe(w).transport().tickCount();
    // Past 60 ticks and two looks the outcome is known.
    ASSERT_TRUE(spinUntil([&reader] { return !reader.boxes.isEmpty(); }, kHangMs,
                          [&w, tick1] { return probe(w).transport().tickCount() - tick1 > 60 + 2 * 23; }));
    EXPECT_EQ(reader.boxes.first(), QStringLiteral("Audio Device is Offline|Selected audio device goes offline."));
    EXPECT_EQ(probe(w).devices().selection().playDevIndex(), 0);
    vdev_setOffline(false);
}

// A DSD256 DSF on the device presented as the native DSD device: native DSD
// words carrying the file's bits unchanged once the fade-in has spliced
// into them.
TEST_F(PlaybackWindow, ADsfPlaysNativelyBitExact) {
    constexpr uint32_t kRate = 11289600;
    constexpr uint64_t kBits = kRate / 2;  // 0.5 s
    std::vector<uint8_t> left, right;
    devrig::dsdTone(kRate, kBits, &left, &right);
    const std::string path = dir.file("tone256.dsf");
    ASSERT_NO_FATAL_FAILURE(dsdtest::writeDsf(path, kRate, {lsbFirst(left), lsbFirst(right)}));
    BoxReader reader;

    ASSERT_NO_FATAL_FAILURE(useDevice("ZOLT USB AUDIO DEVICE", true, int(kRate)));
    ASSERT_TRUE(CCoreAudioIOThread::mZoltVx_DsdNative);
    ASSERT_NO_FATAL_FAILURE(openTrack0(path));
    tVirtualCapture cap;
    ASSERT_NO_FATAL_FAILURE(playToEnd(&cap));
    EXPECT_TRUE(reader.boxes.isEmpty()) << reader.boxes.join(QStringLiteral("; ")).toStdString();
    for (const tVirtualCycleRecord &r : cap.mCycles) ASSERT_EQ(r.mKind, int(kAudioHostDsd));
    const std::vector<uint8_t> *src[2] = {&left, &right};
    dsdcap::expectPureToTheEnd(cap, false, src, kBits, int64_t(kRate) * 2 / 5);
}

// The monitor volume moved off 0 dB while a DSD64 file plays pure over DoP:
// the device no longer gets the file's own bits but the programme at the
// new level, re-modulated; back at 0 dB the file's bits return unchanged.
// The level is the tones' amplitude in the decoded bits (1 kHz left,
// 1.5 kHz right), measured against the same stretch of the file.
TEST_F(PlaybackWindow, TheMonitorVolumeOffZeroDbTakesPureDsdAwayAndZeroDbBringsItBack) {
    constexpr uint32_t kRate = 2822400;
    constexpr uint64_t kBits = 3 * uint64_t(kRate);
    std::vector<uint8_t> left, right;
    devrig::dsdTone(kRate, kBits, &left, &right);
    const std::string path = dir.file("monitor64.dsf");
    ASSERT_NO_FATAL_FAILURE(dsdtest::writeDsf(path, kRate, {lsbFirst(left), lsbFirst(right)}));
    MainWindow &w = *sWindow;
    BoxReader reader;
    ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, int(kRate)));
    ASSERT_NO_FATAL_FAILURE(openTrack0(path));

    auto runCycles = [](uint64_t n) {
        const uint64_t target = vdev_cycles() + n;
        sPacer.limit = target;
        ASSERT_EQ(vdev_waitCycles(target, kHangMs), 0);
    };
    sPacer.limit = vdev_cycles();
    tVirtualCapture cap;
    (void)vdev_takeCapture(&cap, true);
    probe(w).ui()->playButton->click();
    ASSERT_TRUE(waitPlaying());
    ASSERT_TRUE(spinUntil([&w] { return !probe(w).transport().awaitingPlayStart(); }, kHangMs, jobEnded()));
    sPacer.feed = true;
    sPacer.allowed = true;
    // Past the fade-in and the splice into the file's bits (a third of a
    // second; a buffer is 43.5 ms), then 10 buffers at -6 dB, then 14 at
    // 0 dB again; the device waits while the volume moves.
    ASSERT_NO_FATAL_FAILURE(runCycles(14));
    const uint64_t toMinus6 = vdev_cycles();
    probe(w).monitor().changeMonitorVolume(-6);
    ASSERT_NO_FATAL_FAILURE(runCycles(10));
    const uint64_t toZero = vdev_cycles();
    probe(w).monitor().changeMonitorVolume(0);
    ASSERT_NO_FATAL_FAILURE(runCycles(14));
    ASSERT_EQ(engine().engineStatus.load(), kEnginePlaying);
    ASSERT_EQ(vdev_takeCapture(&cap, true), 0);
    sPacer.limit = UINT64_MAX;
    auto overdue = stopOverdue();
    probe(w).ui()->stopButton->click();
    ASSERT_TRUE(spinUntil([] { return engine().engineStatus.load() == kEngineStopped; }, kHangMs, overdue));
    spinUntil([&w] { return !probe(w).material().tracks[0].audioThread->isRunning(); }, kHangMs);
    EXPECT_TRUE(reader.boxes.isEmpty()) << reader.boxes.join(QStringLiteral("; ")).toStdString();

    std::vector<uint8_t> out[2], markers;
    dsdcap::decode(cap, true, out, &markers);
    EXPECT_EQ(dsdcap::markerBreak(markers), -1) << "the DoP markers do not alternate";
    // Where each device cycle's bits begin in the decoded stream.
    auto cycleBit = [&cap](uint64_t cycle) {
        int64_t bit = 0;
        for (const tVirtualCycleRecord &r : cap.mCycles) {
            if (r.mCycle >= cycle) return bit;
            bit += int64_t(r.mFrames) * 16;
        }
        return bit;
    };
    const int64_t minus6From = cycleBit(toMinus6 + 2), minus6To = cycleBit(toZero);
    ASSERT_GE(cap.mCycles.size(), 30u);
    const int64_t end = int64_t(out[0].size()) * 8, lastTwo = cycleBit(cap.mCycles.back().mCycle - 1);
    ASSERT_GT(minus6To - minus6From, int64_t(kRate) / 4);
    const std::vector<uint8_t> *src[2] = {&left, &right};
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        // The file's bits, `lag` bits late, just before the volume moved.
        const int64_t probeAt = cycleBit(toMinus6) - 4096;
        int64_t lag = -1;
        for (int64_t l = 0; l <= probeAt && lag < 0; ++l) {
            int k = 0;
            while (k < 1024 && dsdcap::bitAt(out[c], probeAt + k) == dsdcap::bitAt(*src[c], probeAt + k - l)) ++k;
            if (k == 1024) lag = l;
        }
        ASSERT_GE(lag, 17) << "the file's bits never reached the device unchanged at 0 dB";
        auto sameBits = [&](int64_t from, int64_t to) {
            int64_t same = 0;
            for (int64_t b = from; b < to; ++b) same += dsdcap::bitAt(out[c], b) == dsdcap::bitAt(*src[c], b - lag);
            return double(same) / double(to - from);
        };
        // The tone's amplitude over a whole number of both tones' periods
        // (10 ms), a bit counting +1 or -1.
        auto amplitude = [&](const std::vector<uint8_t> &bits, int64_t from, int64_t to) {
            constexpr int64_t kPeriods = kRate / 100;
            const int64_t n = (to - from) / kPeriods * kPeriods;
            const double f = c == 0 ? 1000.0 : 1500.0;
            double re = 0.0, im = 0.0;
            for (int64_t i = 0; i < n; ++i) {
                const double x = dsdcap::bitAt(bits, from + i) ? 1.0 : -1.0;
                const double phase = 2.0 * M_PI * f * double(from + i) / kRate;
                re += x * std::cos(phase);
                im -= x * std::sin(phase);
            }
            return 2.0 * std::hypot(re, im) / double(n);
        };
        EXPECT_LT(sameBits(minus6From, minus6To), 0.9) << "the file's own bits went on at -6 dB";
        const double at6 = amplitude(out[c], minus6From, minus6To);
        const double file = amplitude(*src[c], minus6From - lag, minus6To - lag);
        ASSERT_GT(file, 0.4);
        EXPECT_NEAR(at6 / file, std::pow(10.0, -6.0 / 20.0), 0.02) << "the level at -6 dB";
        EXPECT_EQ(sameBits(lastTwo, end), 1.0) << "back at 0 dB, the file's bits did not return unchanged";
    }
}

// A DSD playback stopped mid-way, by the stop button or during a repeat of
// its end, fades out and leaves nothing behind: the next playback of the
// file carries its bits unchanged again.
TEST_F(PlaybackWindow, ADsfStoppedMidwayOrInItsRepeatLeavesTheNextOneBitExact) {
    constexpr uint32_t kRate = 2822400;
    constexpr uint64_t kBits = kRate;  // 1 s
    std::vector<uint8_t> left, right;
    devrig::dsdTone(kRate, kBits, &left, &right);
    const std::string path = dir.file("midway64.dsf");
    ASSERT_NO_FATAL_FAILURE(dsdtest::writeDsf(path, kRate, {lsbFirst(left), lsbFirst(right)}));
    MainWindow &w = *sWindow;
    BoxReader reader;
    const std::vector<uint8_t> *src[2] = {&left, &right};

    for (bool repeat : {false, true}) {
        SCOPED_TRACE(repeat ? "stopped in the repeat" : "stopped mid-way");
        // In real time, so that the stop lands where it is meant to.
        ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, int(kRate), 1.0));
        ASSERT_NO_FATAL_FAILURE(openTrack0(path));
        probe(w).transport().repeatModeTriggered(repeat);
        probe(w).transport().setLastZeroPlayTick(probe(w).transport().tickCount() - 100);
        sPacer.allowed = true;
        probe(w).ui()->playButton->click();
        ASSERT_TRUE(waitPlaying());
        ASSERT_TRUE(spinUntil([&w] { return !probe(w).transport().awaitingPlayStart(); }, kHangMs, jobEnded()));
        if (repeat) {
            ASSERT_TRUE(spinUntil([&w] { return probe(w).transport().tickCount() - probe(w).transport().lastZeroPlayTick() < 50u; }, kHangMs, jobEnded()));
            ASSERT_TRUE(waitPlaying());
        }
        // In the repeat the job before ends and the next one starts at each
        // turn, which a busy machine may take a while to do: there the wait
        // is over only once the device has played five turns' time.
        const uint64_t from = vdev_cycles();
        const uint64_t turns = uint64_t(5 * int64_t(engineSettings().playRate()) /
                                        std::max(1, gAudioThread_getAudioBufferFrameSize()));
        const std::function<bool()> gone =
            repeat ? std::function<bool()>([from, turns] { return vdev_cycles() > from + turns; }) : jobEnded();
        ASSERT_TRUE(spinUntil([] { return getPlayingSample() > kRate / 4; }, kHangMs, gone));
        auto overdue = stopOverdue();
        probe(w).ui()->stopButton->click();
        EXPECT_TRUE(spinUntil([] { return engine().engineStatus.load() == kEngineStopped; }, kHangMs, overdue));
        ASSERT_TRUE(spinUntil([&w] { return probe(w).transport().transportCommand() == kTransportStop && !probe(w).transport().stopRequested(); }, kHangMs, jobEnded()));
        probe(w).transport().repeatModeTriggered(false);

        // Held while the job winds up, then from the start to the end.
        sPacer.allowed = false;
        vdev_setSpeed(0.0);
        ASSERT_TRUE(spinUntil(
            [&w] {
                return probe(w).material().tracks[0].audioThread &&
                       !probe(w).material().tracks[0].audioThread->isRunning();
            },
            kHangMs));
        probe(w).transport().setCursorSample(0);
        tVirtualCapture cap;
        ASSERT_NO_FATAL_FAILURE(playToEnd(&cap));
        for (const tVirtualCycleRecord &r : cap.mCycles) ASSERT_EQ(r.mKind, int(kAudioHostDop));
        dsdcap::expectPureToTheEnd(cap, true, src, kBits, int64_t(kRate) / 2);
    }
    EXPECT_TRUE(reader.boxes.isEmpty()) << reader.boxes.join(QStringLiteral("; ")).toStdString();
}

// STOP on a DSD playback, pressed as a user presses it: after PLAY at random
// moments from at once to half a second on (device cycles in real time),
// which lands while the job still prepares its start, in the fade-in and in
// the programme; then a brisk series of |◀ + STOP pairs, each |◀ pressed
// while the STOP before is still fading. Every STOP is honoured: the button
// goes out at once, the engine never plays on without a stop to carry out,
// the jobs end and the window takes their end in, and the device is back on
// the idle pattern and stays there. A STOP pressed straight after PLAY,
// before anything could sound, leaves nothing but the idle pattern. The
// window's thread is not held by the stop: the end is taken in through its
// events, and the device finishes a stop only once the window's own timer
// has fired after the click. The moments come from a seed
// (SONVEX_STOP_SEED), printed on failure.
TEST_F(PlaybackWindow, ADsdStopIsHonouredWheneverItIsPressed) {
    constexpr uint32_t kRate = 2822400;
    constexpr uint64_t kBits = 3 * uint64_t(kRate);  // 3 s: a lost STOP plays on long past any stop's bound
    constexpr int64_t kDopFramesPerSecond = kRate / 16;
    std::vector<uint8_t> left, right;
    devrig::dsdTone(kRate, kBits, &left, &right);
    const std::string path = dir.file("stops64.dsf");
    ASSERT_NO_FATAL_FAILURE(dsdtest::writeDsf(path, kRate, {lsbFirst(left), lsbFirst(right)}));
    MainWindow &w = *sWindow;
    BoxReader reader;
    const char *seedText = std::getenv("SONVEX_STOP_SEED");
    const uint32_t seed = seedText && *seedText ? uint32_t(std::strtoul(seedText, nullptr, 10)) : 20261214u;
    SCOPED_TRACE("SONVEX_STOP_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);

    // In real time, as a user hears it.
    ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, int(kRate), 1.0));
    ASSERT_NO_FATAL_FAILURE(openTrack0(path, true));
    probe(w).transport().repeatModeTriggered(false);
    const audioThread *job = probe(w).material().tracks[0].audioThread;
    ASSERT_NE(job, nullptr);
    // The device's buffer, from its first cycles.
    tVirtualCapture cap;
    sPacer.limit = vdev_cycles() + 2;
    sPacer.allowed = true;
    ASSERT_EQ(vdev_waitCycles(sPacer.limit.load(), kHangMs), 0);
    sPacer.limit = UINT64_MAX;
    ASSERT_EQ(vdev_takeCapture(&cap, true), 0);
    ASSERT_FALSE(cap.mCycles.empty());
    const int64_t frames = std::max<int64_t>(1, cap.mCycles.back().mFrames);
    const uint64_t halfSecond = uint64_t(kDopFramesPerSecond / 2 / frames) + 1;
    const uint64_t stopBound = uint64_t(int64_t(kStopTimeoutMs) * kDopFramesPerSecond / 1000 / frames) + 4;
    // Past it the engine still lets a stop's run-out reach the idle pattern
    // for this long (a slow machine places it further ahead): the device's
    // modulator over silence and the run-out, nothing of the programme.
    const uint64_t graceCycles = uint64_t(int64_t(kDsdRunOutGraceMs) * kDopFramesPerSecond / 1000 / frames) + 1;

    // The window's own timer; while `gate` is set the device runs no cycle
    // until that timer has fired.
    static std::atomic<bool> gate{false};
    int beats = 0;
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&beats] {
        ++beats;
        gate = false;
    });
    beat.start();
    vdev_setPaceHook(
        [](void *client, uint64_t cycle) { return !gate.load() && tPacer::pace(client, cycle); }, &sPacer);
    sPacer.allowed = true;

    // After a STOP, the engine playing with no stop left to carry out is a
    // STOP lost (stopRequest is read first: a carried-out stop leaves the
    // engine stopped before it clears the request).
    auto lost = [] {
        const bool asked = engine().stopRequest.load();
        return !asked && engine().engineStatus.load() == kEnginePlaying;
    };
    auto ended = [&w, job] {
        return !job->isRunning() && !probe(w).transport().stopping() && !probe(w).transport().stopRequested() &&
               probe(w).transport().transportCommand() == kTransportStop;
    };
    // STOP, as the window gets it.
    auto pressStop = [&](const char *what) {
        const bool running = job->isRunning();
        std::printf("%s: STOP with the engine %s\n", what,
                    engine().engineStatus.load() == kEnginePlaying ? "playing" : "not playing yet");
        const int before = beats;
        gate = true;
        probe(w).ui()->stopButton->click();
        EXPECT_FALSE(probe(w).ui()->playButton->isChecked()) << what;
        if (running) {
            EXPECT_TRUE(probe(w).transport().stopping()) << what << ": the stop's end is not left to its report";
        }
        EXPECT_EQ(beats, before) << what;
    };
    // A few more device cycles, or fewer when the device comes to rest.
    auto runOn = [] {
        const uint64_t from = vdev_cycles();
        return spinUntil([from] { return vdev_cycles() >= from + 8 || engineDevice_resting(); }, kHangMs);
    };
    // Waits for the STOP's end, then lets the device run on a little; the
    // capture since the last was taken is checked: nothing but the idle
    // pattern (idleOnly), or the programme ending within the engine's stop
    // bound of the click at `stopCycle`, idle after.
    auto expectStopped = [&](uint64_t stopCycle, bool idleOnly, const char *what) {
        // Beyond the engine's own bound a stop is forced; the jobs end soon
        // after that.
        const uint64_t stopCycles = vdev_cycles() + 2 * stopBound + graceCycles;
        bool wasLost = false;
        ASSERT_TRUE(spinUntil(ended, kHangMs, [&] {
            wasLost = wasLost || lost();
            return wasLost || vdev_cycles() > stopCycles;
        })) << what << (wasLost ? ": the engine plays on, the STOP was lost" : ": the STOP did not end")
            << " (engine status " << engine().engineStatus.load() << ", stop request " << engine().stopRequest.load()
            << ", forced " << gAudioThread_getPlayTimeoutFlag() << ", job running " << job->isRunning()
            << ", stopping " << probe(w).transport().stopping() << ")";
        EXPECT_FALSE(probe(w).ui()->playButton->isChecked()) << what;
        EXPECT_FALSE(gAudioThread_getPlayTimeoutFlag()) << what << ": the stop had to be forced";
        ASSERT_TRUE(runOn());
        ASSERT_EQ(vdev_takeCapture(&cap, true), 0);
        EXPECT_EQ(cap.mDroppedCycles, 0u);
        std::vector<uint8_t> ch[2];
        dsdcap::decode(cap, true, ch);
        // The device cycle of every byte pair: the last one off idle, and
        // the last one where the tone sounds (a 512-bit stretch whose mean,
        // the signal below 5 kHz, stands above a third of the tone's peak;
        // the modulator over silence, the run-out and the idle pattern stay
        // far below that).
        int64_t lastProgramme = -1, lastSounding = -1;
        size_t at = 0;
        for (const tVirtualCycleRecord &r : cap.mCycles) {
            ASSERT_EQ(r.mKind, int(kAudioHostDop)) << what;
            for (uint32_t k = 0; k < 2 * r.mFrames; ++k, ++at) {
                if (ch[0][at] != kDsdIdleByte || ch[1][at] != kDsdIdleByte) lastProgramme = int64_t(r.mCycle);
                if (k % 64 != 63) continue;
                for (int c = 0; c < 2; ++c) {
                    int ones = 0;
                    for (size_t b = at - 63; b <= at; ++b) ones += __builtin_popcount(ch[c][b]);
                    if (std::abs(2 * ones - 512) > 512 / 6) lastSounding = int64_t(r.mCycle);
                }
            }
        }
        if (idleOnly) {
            EXPECT_EQ(lastProgramme, -1) << what << ": a STOP before anything sounded let the programme out";
        } else if (lastProgramme >= 0) {
            EXPECT_LT(lastSounding, int64_t(stopCycle + stopBound)) << what << ": the programme went on";
            EXPECT_LT(uint64_t(lastProgramme), stopCycle + stopBound + graceCycles)
                << what << ": the stream did not reach idle within the engine's bound, its run-out's grace included";
        }
        ASSERT_FALSE(cap.mCycles.empty());
        EXPECT_LT(lastProgramme, int64_t(cap.mCycles.back().mCycle)) << what << ": the stream did not reach idle";
        // And stays there.
        ASSERT_TRUE(runOn());
        ASSERT_EQ(vdev_takeCapture(&cap, true), 0);
        ch[0].clear();
        ch[1].clear();
        dsdcap::decode(cap, true, ch);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(std::count(ch[c].begin(), ch[c].end(), kDsdIdleByte), std::ptrdiff_t(ch[c].size())) << what;
        EXPECT_EQ(engine().engineStatus.load(), kEngineStopped) << what;
    };
    auto waitCycles = [&](uint64_t from, uint64_t n) {
        return spinUntil([from, n] { return vdev_cycles() >= from + n; }, kHangMs);
    };

    // PLAY, then STOP at a random moment; a third of them at once.
    for (int i = 0; i < 12; ++i) {
        const uint64_t wait = rng() % 3 == 0 ? 0 : rng() % (halfSecond + 1);
        const std::string what = "PLAY " + std::to_string(i) + ", STOP " + std::to_string(wait) + " cycles on";
        SCOPED_TRACE(what);
        (void)vdev_takeCapture(&cap, true);
        probe(w).transport().setCursorSample(0);
        const uint64_t from = vdev_cycles();
        probe(w).ui()->playButton->click();
        ASSERT_TRUE(probe(w).ui()->playButton->isChecked());
        if (wait > 0) {
            ASSERT_TRUE(waitCycles(from, wait));
        }
        const uint64_t stopCycle = vdev_cycles();
        pressStop(what.c_str());
        ASSERT_NO_FATAL_FAILURE(expectStopped(stopCycle, wait == 0, what.c_str()));
    }

    // |◀ + STOP pairs, each |◀ pressed while the STOP before is still under
    // way (its start then waits for that stop's end, and the next STOP
    // calls it off). Between a STOP and the next |◀ the engine never plays
    // without a stop to carry out.
    (void)vdev_takeCapture(&cap, true);
    uint64_t stopCycle = 0;
    for (int i = 0; i < 12; ++i) {
        const uint64_t wait = rng() % 3 == 0 ? 0 : rng() % (halfSecond + 1);
        const std::string what = "|◀ " + std::to_string(i) + ", STOP " + std::to_string(wait) + " cycles on";
        SCOPED_TRACE(what);
        // Not a double press: the last |◀ is long enough ago.
        probe(w).transport().setLastZeroPlayTick(probe(w).transport().tickCount() - 100);
        const uint64_t from = vdev_cycles();
        probe(w).ui()->zeroPlayButton->click();
        ASSERT_TRUE(probe(w).ui()->playButton->isChecked());
        bool wasLost = false;
        if (wait > 0) {
            ASSERT_TRUE(waitCycles(from, wait));
        }
        stopCycle = vdev_cycles();
        pressStop(what.c_str());
        const uint64_t pause = rng() % (halfSecond / 4 + 1);
        ASSERT_TRUE(spinUntil(
            [&] {
                wasLost = wasLost || lost();
                return vdev_cycles() >= stopCycle + pause || ended();
            },
            kHangMs));
        EXPECT_FALSE(wasLost) << what << ": the engine plays on, the STOP was lost";
        EXPECT_FALSE(probe(w).ui()->playButton->isChecked()) << what;
    }
    ASSERT_NO_FATAL_FAILURE(expectStopped(stopCycle, false, "the last STOP of the series"));
    beat.stop();
    gate = false;
    vdev_setPaceHook(&tPacer::pace, &sPacer);
    EXPECT_TRUE(reader.boxes.isEmpty()) << reader.boxes.join(QStringLiteral("; ")).toStdString();
}

// A play that ran to the end leaves the cursor at the end of the material.
// PLAY there has nothing left to play: the button goes out at once and no
// job is started, also after STOP. From a little before the end the rest
// plays, and its end puts the button out.
TEST_F(PlaybackWindow, PlayAtTheEndOfTheMaterialLeavesTheButtonOut) {
    constexpr uint32_t kFrames = 30000;
    const Wav24 wav(kFrames);
    const std::string path = dir.file("end.wav");
    ASSERT_TRUE(sxtest::writeAll(path, wav.bytes));
    MainWindow &w = *sWindow;
    BoxReader reader;

    ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, 44100));
    ASSERT_NO_FATAL_FAILURE(openTrack0(path, true));
    tVirtualCapture cap;
    ASSERT_NO_FATAL_FAILURE(playToEnd(&cap));
    ASSERT_EQ(probe(w).transport().cursorSample(), int64_t(kFrames));
    ASSERT_FALSE(probe(w).ui()->playButton->isChecked());
    const QString atEnd = probe(w).ui()->lineEditTime->text();

    for (bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "STOP, then PLAY" : "PLAY");
        if (stopFirst) probe(w).ui()->stopButton->click();
        probe(w).ui()->playButton->click();
        EXPECT_FALSE(probe(w).ui()->playButton->isChecked());
        EXPECT_EQ(probe(w).transport().transportCommand(), int(kTransportStop));
        EXPECT_EQ(engine().engineStatus.load(), kEngineStopped);
        EXPECT_EQ(probe(w).transport().cursorSample(), int64_t(kFrames));
        EXPECT_EQ(probe(w).ui()->lineEditTime->text(), atEnd);
    }

    probe(w).transport().setCursorSample(kFrames - 4410);
    ASSERT_NO_FATAL_FAILURE(playToEnd(&cap));
    EXPECT_FALSE(probe(w).ui()->playButton->isChecked());
    EXPECT_EQ(probe(w).transport().cursorSample(), int64_t(kFrames));
    EXPECT_TRUE(reader.boxes.isEmpty()) << reader.boxes.join(QStringLiteral("; ")).toStdString();
}

// A rate chosen in the play-rate list: the device runs at it, and the
// test tone keeps its pitch there, with its window made after the choice
// and with it made before one. The pitch is counted in the device's own
// samples (rising zero crossings of the left channel over a dozen buffers);
// a generator left at the old rate would sound 1 kHz times new / old.
TEST_F(PlaybackWindow, AChosenPlayRateReachesTheDeviceAndTheTestToneKeepsItsPitch) {
    MainWindow &w = *sWindow;
    ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, 44100));
    ASSERT_EQ(probe(w).builtOscillatorWindow(), nullptr) << "the window is to be made after the first choice";
    QComboBox *rates = probe(w).ui()->comboBox_asioFreq;
    CContCoreAudioThread *control = probe(w).core().mContCoreAudioThread;
    auto choose = [&](const char *text) {
        const int i = rates->findText(QString::fromLatin1(text));
        ASSERT_GT(i, 0) << text;
        rates->setCurrentIndex(i);
        ASSERT_TRUE(engtest::waitFor([control] { return !control->isBusy(); }, kHangMs));
    };
    // The rate of every buffer the device played and the tone's pitch.
    auto listen = [&](uint32_t rate) {
        tVirtualCapture cap;
        (void)vdev_takeCapture(&cap, true);
        sPacer.limit = vdev_cycles() + 12;
        sPacer.allowed = true;
        ASSERT_EQ(vdev_waitCycles(sPacer.limit.load(), kHangMs), 0);
        ASSERT_EQ(vdev_takeCapture(&cap, true), 0);
        sPacer.allowed = false;
        ASSERT_GE(cap.mCycles.size(), 10u);
        for (const tVirtualCycleRecord &r : cap.mCycles) ASSERT_EQ(r.mRate, rate);
        const bool floats = cap.mCycles[0].mContainer == int(kAudioHostContainerFloat32);
        const std::vector<float> f = rtbridge::Bridge::floats(cap);
        const std::vector<int32_t> words = rtbridge::Bridge::words(cap);
        const size_t frames = floats ? f.size() / 2 : words.size() / 2;
        auto left = [&](size_t i) { return floats ? double(f[2 * i]) : double(words[2 * i]) / 2147483648.0; };
        int64_t first = -1, last = -1, crossings = 0;
        for (size_t i = 1; i < frames; ++i) {
            if (left(i - 1) < 0.0 && left(i) >= 0.0) {
                if (first < 0) first = int64_t(i);
                last = int64_t(i);
                ++crossings;
            }
        }
        ASSERT_GT(crossings, 100) << "no tone on the device";
        const double hz = double(crossings - 1) * rate / double(last - first);
        EXPECT_NEAR(hz, 1000.0, 2.0) << "at " << rate << " Hz";
    };

    choose("88.2kHz");
    DialogOscillator &osc = probe(w).dialogOscillator();
    EXPECT_EQ(osc.currentSampleRate(), 88200);
    emit osc.levelChanged(-6.0);
    osc.mOscType = kOscSine;
    emit osc.freqChanged(1000);
    emit osc.selOscOnOff(1);
    ASSERT_NO_FATAL_FAILURE(listen(88200));

    choose("96kHz");
    EXPECT_EQ(osc.currentSampleRate(), 96000);
    ASSERT_NO_FATAL_FAILURE(listen(96000));
    emit osc.selOscOnOff(0);
    sPacer.limit = UINT64_MAX;
}

// The test tone switched on at rest wakes the device: its 1 kHz sine
// reaches it, counted in the captured left channel's upward zero
// crossings. (After the test above, which wants the oscillator window
// not yet made.)
TEST_F(PlaybackWindow, AtRestTheTestToneWakesTheDevice) {
    MainWindow &w = *sWindow;
    ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, 48000, 1.0));
    const uint64_t before = vdev_cycles();
    sPacer.allowed = true;
    ASSERT_TRUE(deviceRests(w, before));
    DialogOscillator &osc = probe(w).dialogOscillator();
    emit osc.levelChanged(-6.0);
    osc.mOscType = kOscSine;
    emit osc.freqChanged(1000);
    tVirtualCapture cap;
    (void)vdev_takeCapture(&cap, true);
    const uint64_t from = vdev_cycles();
    emit osc.selOscOnOff(1);
    const int rc = vdev_waitCycles(from + 12, kHangMs);
    emit osc.selOscOnOff(0);
    ASSERT_EQ(rc, 0) << "the tone did not wake the device";
    ASSERT_EQ(vdev_takeCapture(&cap, true), 0);
    ASSERT_FALSE(cap.mCycles.empty());
    const bool floats = cap.mCycles[0].mContainer == int(kAudioHostContainerFloat32);
    const std::vector<float> f = rtbridge::Bridge::floats(cap);
    const std::vector<int32_t> words = rtbridge::Bridge::words(cap);
    const size_t frames = floats ? f.size() / 2 : words.size() / 2;
    auto left = [&](size_t i) { return floats ? double(f[2 * i]) : double(words[2 * i]); };
    int crossings = 0;
    for (size_t i = 1; i < frames; ++i) crossings += left(i - 1) < 0.0 && left(i) >= 0.0;
    // Twelve cycles of 2048 frames at 48 kHz hold about 500 periods.
    EXPECT_GT(crossings, 100) << "no tone on the device";
}

// Reads a DSD device's capture as a converter would and checks what every
// cycle carries. In a DSD stream a byte repeated is a constant level: the
// idle pattern 0x96, and any byte of four ones and four zeros, sits at the
// centre; another byte held for long is a level off centre, and zero bytes
// are a full-scale step. Where no programme plays, the stream holds the
// idle pattern alone; while one plays, no byte off centre is held longer
// than a modulator ever holds one. DoP words carry a marker in their top
// byte that alternates 0x05 / 0xFA frame by frame, across cycles, and a
// zero low byte; native words carry two DSD bytes above two zero bytes.
// A PCM cycle (the device before it first goes to a DSD rate) or another
// rate starts a new stream.
namespace {
struct tDsdStreamCheck {
    static constexpr int kLongestHeld = 16;  // bytes: 128 DSD bits
    int kind = -1;
    uint32_t rate = 0;
    int lastMarker = -1;
    uint8_t held[2] = {0, 0};
    int heldFor[2] = {0, 0};

    // The cycles of `cap` in order, after those fed before; idleOnly: no
    // programme plays in them. Reports the first fault; false then.
    bool feed(const tVirtualCapture &cap, bool idleOnly, const char *what) {
        EXPECT_EQ(cap.mDroppedCycles, 0u) << what;
        for (const tVirtualCycleRecord &r : cap.mCycles) {
            if (r.mKind != kAudioHostDop && r.mKind != kAudioHostDsd) {
                kind = -1;
                continue;
            }
            if (r.mKind != kind || r.mRate != rate) {
                kind = r.mKind;
                rate = r.mRate;
                lastMarker = -1;
                heldFor[0] = heldFor[1] = 0;
            }
            const bool dop = kind == kAudioHostDop;
            const bool floats = r.mContainer == int(kAudioHostContainerFloat32);
            if (r.mChannels != 2) {
                ADD_FAILURE() << what << ": device cycle " << r.mCycle << " has " << r.mChannels << " channels";
                return false;
            }
            const uint8_t *p = cap.mData.data() + r.mOffset;
            for (uint32_t k = 0; k < r.mFrames; ++k) {
                uint32_t w[2];
                for (int c = 0; c < 2; ++c) {
                    const uint8_t *q = p + (size_t(k) * 2 + size_t(c)) * 4;
                    if (floats) {
                        float f;
                        std::memcpy(&f, q, 4);
                        w[c] = uint32_t(int32_t(std::lrint(double(f) * 2147483648.0)));
                    } else {
                        std::memcpy(&w[c], q, 4);
                    }
                }
                auto fail = [&](const char *why) {
                    char words[24];
                    std::snprintf(words, sizeof words, "%08X %08X", unsigned(w[0]), unsigned(w[1]));
                    ADD_FAILURE() << what << ": device cycle " << r.mCycle << " (" << (dop ? "DoP" : "native DSD")
                                  << ", " << r.mRate << " frames a second), frame " << k << " of " << r.mFrames << ": "
                                  << why << " (words " << words << ")";
                    return false;
                };
                if (dop) {
                    const uint32_t m = w[0] >> 24;
                    if ((m != 0x05 && m != 0xFA) || (w[1] >> 24) != m) return fail("no DoP marker");
                    if (int(m) == lastMarker) return fail("the DoP marker repeats");
                    lastMarker = int(m);
                    if ((w[0] | w[1]) & 0xFF) return fail("the low byte of a DoP word is not zero");
                } else if ((w[0] | w[1]) & 0xFFFF) {
                    return fail("the low bytes of a native word are not zero");
                }
                for (int c = 0; c < 2; ++c)
                    for (int s : {dop ? 16 : 24, dop ? 8 : 16}) {
                        const uint8_t b = uint8_t(w[c] >> s);
                        if (idleOnly && b != 0x96) return fail("no programme plays, yet this is not the idle pattern");
                        heldFor[c] = b == held[c] ? heldFor[c] + 1 : 1;
                        held[c] = b;
                        if (heldFor[c] > kLongestHeld && __builtin_popcount(b) != 4)
                            return fail("a byte off centre is held: a constant level");
                    }
            }
        }
        return true;
    }
};
}  // namespace

// Every byte of a DSD stream is the programme or the idle pattern, from the
// first cycle after the device starts: the first cycles at each rate (a
// native stream's start-up mute among them), the cycles a rate change
// leaves to the device between the old stream and the new, the restart a
// rate chosen in the list brings at PLAY and the cycles before the play
// gate opens, the programme, STOP's fade-out and the idle cycles after it.
// Over the native rates of the native-DSD device and a DoP rate below them,
// and every DoP rate of a device that takes DoP; each rate chosen in the
// list, a short file at it played and stopped half-way. (A rest and its
// wake: AtRestTheDeviceStopsCallingAndPlayWakesItBitExact.)
TEST_F(PlaybackWindow, ADsdStreamCarriesOnlyTheProgrammeOrTheIdlePattern) {
    struct Row {
        const char *rate;
        int kind;
    };
    struct Device {
        const char *name;
        bool native;
        std::vector<Row> rows;
    };
    const Device devices[] = {
        {"ZOLT USB AUDIO DEVICE",
         true,
         {{"11.2MHz", kAudioHostDsd}, {"22.5MHz", kAudioHostDsd}, {"5.6MHz", kAudioHostDop}}},
        {"VANTEROS USB AUDIO DEVICE", false, {{"2.8MHz", kAudioHostDop}, {"11.2MHz", kAudioHostDop}}},
    };
    MainWindow &w = *sWindow;
    BoxReader reader;
    QComboBox *rates = probe(w).ui()->comboBox_asioFreq;
    CContCoreAudioThread *control = probe(w).core().mContCoreAudioThread;
    for (const Device &d : devices) {
        SCOPED_TRACE(d.name);
        ASSERT_NO_FATAL_FAILURE(useDevice(d.name, d.native, 44100));
        tDsdStreamCheck check;
        tVirtualCapture cap;
        for (const Row &row : d.rows) {
            SCOPED_TRACE(row.rate);
            // The rate as the user chooses it. The device runs in real time
            // meanwhile, so that cycles may fall between the old stream's
            // last buffer and the new one's first.
            const int index = rates->findText(QString::fromLatin1(row.rate));
            ASSERT_GT(index, 0) << "not offered";
            vdev_setSpeed(1.0);
            sPacer.holdStopped = false;
            sPacer.feed = false;
            sPacer.limit = UINT64_MAX;
            sPacer.allowed = true;
            rates->setCurrentIndex(index);
            ASSERT_TRUE(engtest::waitFor([control] { return !control->isBusy(); }, kHangMs));
            sPacer.allowed = false;
            vdev_setSpeed(0.0);
            ASSERT_EQ(CCoreAudioIOThread::mStreamNative.load(), row.kind == kAudioHostDsd);
            // The new stream's first cycles.
            sPacer.limit = vdev_cycles() + 3;
            sPacer.allowed = true;
            ASSERT_EQ(vdev_waitCycles(sPacer.limit.load(), kHangMs), 0);
            sPacer.allowed = false;
            ASSERT_EQ(vdev_takeCapture(&cap, true), 0);
            ASSERT_FALSE(cap.mCycles.empty());
            EXPECT_EQ(cap.mCycles.back().mKind, row.kind);
            ASSERT_TRUE(check.feed(cap, true, "before PLAY"));

            // PLAY: the rate chosen in the list restarts the stream first,
            // and its first cycles run before the play gate opens.
            const uint32_t rate = control->playRate();
            const uint64_t bits = rate / 8;
            std::vector<uint8_t> left, right;
            devrig::dsdTone(rate, bits, &left, &right);
            const std::string path = dir.file(std::string("idle-") + row.rate + ".dsf");
            ASSERT_NO_FATAL_FAILURE(dsdtest::writeDsf(path, rate, {lsbFirst(left), lsbFirst(right)}));
            ASSERT_NO_FATAL_FAILURE(openTrack0(path));
            probe(w).ui()->playButton->click();
            sPacer.limit = vdev_cycles() + 2;
            sPacer.allowed = true;
            ASSERT_EQ(vdev_waitCycles(sPacer.limit.load(), kHangMs), 0);
            ASSERT_TRUE(waitPlaying());
            ASSERT_TRUE(spinUntil([&w] { return !probe(w).transport().awaitingPlayStart(); }, kHangMs, jobEnded()));
            // STOP half-way through the file.
            sPacer.holdAt = bits / 2;
            sPacer.feed = true;
            sPacer.limit = UINT64_MAX;
            ASSERT_TRUE(spinUntil([] { return getPlayingSample() >= sPacer.holdAt.load(); }, kHangMs, jobEnded()));
            auto overdue = stopOverdue();
            sPacer.holdStopped = true;
            probe(w).ui()->stopButton->click();
            EXPECT_TRUE(spinUntil([] { return engine().engineStatus.load() == kEngineStopped; }, kHangMs, overdue));
            ASSERT_TRUE(spinUntil(
                [&w] {
                    return probe(w).transport().transportCommand() == kTransportStop &&
                           !probe(w).transport().stopRequested();
                },
                kHangMs, jobEnded()));
            sPacer.allowed = false;
            ASSERT_EQ(vdev_takeCapture(&cap, true), 0);
            ASSERT_TRUE(check.feed(cap, false, "PLAY and STOP"));

            // Stopped: idle. The job winds up meanwhile; its end reaches
            // the window before the next PLAY.
            sPacer.holdStopped = false;
            sPacer.feed = false;
            sPacer.holdAt = UINT64_MAX;
            sPacer.limit = vdev_cycles() + 3;
            sPacer.allowed = true;
            ASSERT_EQ(vdev_waitCycles(sPacer.limit.load(), kHangMs), 0);
            sPacer.allowed = false;
            ASSERT_EQ(vdev_takeCapture(&cap, true), 0);
            ASSERT_TRUE(check.feed(cap, true, "after STOP"));
            ASSERT_TRUE(spinUntil([&w] { return !probe(w).material().tracks[0].audioThread->isRunning(); }, kHangMs));
            QCoreApplication::sendPostedEvents();
            QApplication::processEvents();
        }
    }
    EXPECT_TRUE(reader.boxes.isEmpty()) << reader.boxes.join(QStringLiteral("; ")).toStdString();
}

// The master equaliser follows a rate chosen in the list: its window's
// band limit is 40 kHz at 96 kHz and 20 kHz at 44.1 kHz, so a band set to
// 30 kHz shows 30000 at 96 kHz and is moved down to 20000 once 44.1 kHz is
// chosen. What the window shows is read from its frequency field.
TEST_F(PlaybackWindow, TheMasterEqualiserFollowsARateChosenInTheList) {
    MainWindow &w = *sWindow;
    ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, 96000));
    tPEQ *master = probe(w).material().masterPeq;
    ASSERT_NE(master, nullptr);
    const double kept = master->band[0].mFreq;
    master->band[0].mFreq = 30000.0;
    w.on_pushCh1PEQ_clicked();
    DialogPeq *window = probe(w).material().masterPeqDialog;
    ASSERT_NE(window, nullptr);
    auto *field = window->findChild<widgetEqParamText *>(QStringLiteral("textEditFreq4"));  // band 0
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text().toDouble(), 30000.0);

    QComboBox *rates = probe(w).ui()->comboBox_asioFreq;
    CContCoreAudioThread *control = probe(w).core().mContCoreAudioThread;
    rates->setCurrentIndex(rates->findText(QStringLiteral("44.1kHz")));
    ASSERT_TRUE(engtest::waitFor([control] { return !control->isBusy(); }, kHangMs));
    ASSERT_EQ(control->playRate(), 44100u);
    EXPECT_EQ(field->text().toDouble(), 20000.0) << "the equaliser stayed at the old rate";
    window->close();  // as the user closes it: its display timer stops
    master->band[0].mFreq = kept;
}

// The monitor fader sets the level at which the device plays a PCM file:
// at its -6 dB step every sample after the fade-in is the file's own at
// -6 dB (the gain fitted over all of them, within 0.05 dB), at its bottom
// step the device gets nothing but zeros, and back at 0 dB the file's own
// samples again. The fader reports a knob position as the user's drag does.
TEST_F(PlaybackWindow, TheMonitorFaderSetsTheLevelOnTheDeviceAndItsBottomIsSilence) {
    constexpr uint32_t kFrames = 30000;
    const Wav24 wav(kFrames);
    const std::string path = dir.file("level24.wav");
    ASSERT_TRUE(sxtest::writeAll(path, wav.bytes));
    MainWindow &w = *sWindow;
    ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, 44100));
    ASSERT_NO_FATAL_FAILURE(openTrack0(path, true));
    WidgetFaderBase *fader = probe(w).ui()->widgetFadeBase;
    auto knobAt = [fader](int dB) {
        for (const tFaderVolEntry &e : fader->mVolTable)
            if (e.levelDb == dB && e.position >= 0) return e.position;
        return -1;
    };
    // The file's samples from after the fade-in as the device got them:
    // the gain fitted to them (out = g x file) and the largest magnitude.
    struct tHeard {
        double gainDb = 0.0;
        double peak = 0.0;
    };
    auto play = [&](int position, tHeard *heard) {
        emit fader->faderMoved(position);
        probe(w).transport().setCursorSample(0);
        tVirtualCapture cap;
        ASSERT_NO_FATAL_FAILURE(playToEnd(&cap));
        ASSERT_FALSE(cap.mCycles.empty());
        const bool floats = cap.mCycles[0].mContainer == int(kAudioHostContainerFloat32);
        const std::vector<float> f = rtbridge::Bridge::floats(cap);
        const std::vector<int32_t> words = rtbridge::Bridge::words(cap);
        const size_t n = floats ? f.size() : words.size();
        auto value = [&](size_t i) { return floats ? double(f[i]) : double(words[i]) / 2147483648.0; };
        heard->peak = 0.0;
        for (size_t i = 0; i < n; ++i) heard->peak = std::max(heard->peak, std::fabs(value(i)));
        if (heard->peak == 0.0) return;
        // The capture begins with the idle buffers before the start: the
        // material ends at its last sample that is not zero.
        size_t last = n;
        while (last > 0 && value(last - 1) == 0.0) --last;
        ASSERT_GE(last, size_t(kFrames) * 2);
        const size_t lead = last - size_t(kFrames) * 2;
        double xy = 0.0, xx = 0.0;
        for (size_t i = 2 * 8192; i < size_t(kFrames) * 2; ++i) {
            const double x = wav.samples[i] / 8388608.0;
            xy += x * value(lead + i);
            xx += x * x;
        }
        heard->gainDb = 20.0 * std::log10(xy / xx);
    };

    tHeard heard;
    ASSERT_GE(knobAt(-6), 0);
    ASSERT_NO_FATAL_FAILURE(play(knobAt(-6), &heard));
    EXPECT_EQ(probe(w).ui()->label_VolumeDB->text(), QStringLiteral("-6 dB"));
    EXPECT_NEAR(heard.gainDb, -6.0, 0.05);
    // The bottom of the fader, left of every step.
    ASSERT_NO_FATAL_FAILURE(play(0, &heard));
    EXPECT_EQ(probe(w).ui()->label_VolumeDB->text(), QStringLiteral("-inf dB"));
    EXPECT_EQ(heard.peak, 0.0) << "the fader's bottom is not silence";
    ASSERT_NO_FATAL_FAILURE(play(knobAt(0), &heard));
    EXPECT_EQ(probe(w).ui()->label_VolumeDB->text(), QStringLiteral("0 dB"));
    EXPECT_NEAR(heard.gainDb, 0.0, 1e-4);
}

// Choosing another play rate while a file plays stops playback where it
// was: the cursor and the counter keep the place that was playing, and the
// next PLAY goes on from there at the new rate.
TEST_F(PlaybackWindow, ARateChangeWhilePlayingKeepsThePlace) {
    constexpr uint32_t kFrames = 44100 * 10;
    const Wav24 wav(kFrames);
    const std::string path = dir.file("ten.wav");
    ASSERT_TRUE(sxtest::writeAll(path, wav.bytes));
    MainWindow &w = *sWindow;
    BoxReader reader;

    ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, 44100, 1.0));
    ASSERT_NO_FATAL_FAILURE(openTrack0(path, true));
    // The device holds two seconds in, so that a slow test still changes
    // the rate in the middle of the file.
    sPacer.holdAt = 88200;
    sPacer.allowed = true;
    probe(w).ui()->playButton->click();
    ASSERT_TRUE(waitPlaying());
    // The counter has moved on from the start.
    ASSERT_TRUE(spinUntil([&w] { return probe(w).transport().cursorSample() > 44100; }, kHangMs, jobEnded()));

    const int entry = probe(w).ui()->comboBox_asioFreq->findText(QStringLiteral("96kHz"));
    ASSERT_GT(entry, 0);
    probe(w).ui()->comboBox_asioFreq->setCurrentIndex(entry);
    // The stopped job's end arrives through the event loop.
    ASSERT_TRUE(spinUntil([&w] { return !probe(w).material().tracks[0].audioThread->isRunning(); }, kHangMs));
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
    EXPECT_EQ(engineSettings().playRate(), 96000);
    EXPECT_FALSE(probe(w).ui()->playButton->isChecked());
    const int64_t place = probe(w).transport().cursorSample();
    EXPECT_GT(place, 44100);
    EXPECT_LT(place, int64_t(kFrames) - 44100);
    EXPECT_LT(probe(w).transport().cursorFraction(), 1.0);
    QString end;
    probe(w).counter().prepareTimeInfoDisp(end, kFrames, 44100);
    EXPECT_NE(probe(w).ui()->lineEditTime->text(), end);

    // PLAY goes on from the place.
    sPacer.holdAt = UINT64_MAX;
    probe(w).ui()->playButton->click();
    EXPECT_TRUE(probe(w).ui()->playButton->isChecked());
    ASSERT_TRUE(waitPlaying());
    ASSERT_TRUE(spinUntil([&w] { return !probe(w).transport().awaitingPlayStart(); }, kHangMs, jobEnded()));
    ASSERT_TRUE(spinUntil([&w, place] { return probe(w).transport().cursorSample() != place; }, kHangMs, jobEnded()));
    // The start is handed over in hundredths of a second.
    EXPECT_GE(probe(w).transport().cursorSample() + 441, place);
    auto overdue = stopOverdue();
    probe(w).ui()->stopButton->click();
    ASSERT_TRUE(spinUntil([] { return engine().engineStatus.load() == kEngineStopped; }, kHangMs, overdue));
    spinUntil([&w] { return !probe(w).material().tracks[0].audioThread->isRunning(); }, kHangMs);
    EXPECT_TRUE(reader.boxes.isEmpty()) << reader.boxes.join(QStringLiteral("; ")).toStdString();
}

// A device that goes offline while playing: its buffers stop, and about
// 20 s later (445 ticks) the watchdog reports it, stops playback and leaves
// the device list on its placeholder.
TEST_F(PlaybackWindow, ADeviceGoneOfflineWhilePlayingIsReportedAfterAbout20s) {
    constexpr uint32_t kFrames = 44100 * 30;
    const Wav24 wav(kFrames);
    const std::string path = dir.file("long.wav");
    ASSERT_TRUE(sxtest::writeAll(path, wav.bytes));
    MainWindow &w = *sWindow;
    BoxReader reader;

    ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, 44100, 1.0, "off"));
    ASSERT_TRUE(probe(w).devices().watchdog().watchdogEnabled());
    ASSERT_NO_FATAL_FAILURE(openTrack0(path));
    sPacer.allowed = true;
    probe(w).ui()->playButton->click();
    ASSERT_TRUE(waitPlaying());
    ASSERT_TRUE(spinUntil([] { return getPlayingSample() > 22050; }, kHangMs, jobEnded()));

    vdev_setOffline(true);
    // Counted in the window's ticks, as the watchdog counts: a loaded
    // machine delays them, but not their number.
    const uint32_t tick0 = probe(w).transport().tickCount();
    // Past the 446th tick the outcome is known.
    ASSERT_TRUE(spinUntil([&reader] { return !reader.boxes.isEmpty(); }, 10 * kHangMs,
                          [&w, tick0] { return probe(w).transport().tickCount() - tick0 > 446; }));
    const uint32_t ticks = probe(w).transport().tickCount() - tick0;
    EXPECT_GE(ticks, 440u);
    EXPECT_LE(ticks, 446u);
    EXPECT_EQ(reader.boxes.first(), QStringLiteral("Audio Device is Offline|Selected audio device goes offline."));
    EXPECT_FALSE(probe(w).ui()->playButton->isChecked());
    EXPECT_EQ(engine().engineStatus.load(), kEngineStopped);
    EXPECT_EQ(probe(w).devices().selection().playDevIndex(), 0);
    EXPECT_EQ(probe(w).ui()->comboBox_asioFreq->currentText(), QStringLiteral("(offline)"));
    vdev_setOffline(false);
    EXPECT_TRUE(spinUntil([&w] { return probe(w).transport().transportCommand() == kTransportStop; }, kHangMs, jobEnded()));
}

// Opening a file first stops what plays and waits for what that wait is
// for: the track's audio thread ending its job, and with it its hold on the
// file, or the wait's bound of 1.5 s on a job that does not end. With the
// engine already stopped nothing is waited for.
TEST_F(PlaybackWindow, OpeningWaitsOnlyForAPlayingTrackToLetGo) {
    const Wav24 wav(441000);
    const std::string first = dir.file("first.wav"), second = dir.file("second.wav");
    ASSERT_TRUE(sxtest::writeAll(first, wav.bytes));
    ASSERT_TRUE(sxtest::writeAll(second, wav.bytes));
    MainWindow &w = *sWindow;
    ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, 44100, 1.0));
    audioThread *thread = probe(w).material().tracks[0].audioThread;
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(spinUntil([thread] { return !thread->isRunning(); }, kHangMs));

    ASSERT_NO_FATAL_FAILURE(openTrack0(first, true));
    EXPECT_EQ(probe(w).files().openReleaseWait(), tThreadWait::NothingToWait) << "an open with nothing playing waited";

    probe(w).ui()->playButton->click();
    ASSERT_TRUE(waitPlaying());
    ASSERT_TRUE(spinUntil([&w] { return !probe(w).transport().awaitingPlayStart(); }, kHangMs, jobEnded()));
    sPacer.allowed = true;
    const uint32_t tick = probe(w).transport().tickCount();
    ASSERT_TRUE(spinUntil([&w, tick] { return probe(w).transport().tickCount() > tick + 4; }, kHangMs));
    ASSERT_TRUE(thread->isRunning());

    w.openFile(QString::fromStdString(second), 0);
    EXPECT_TRUE(!thread->isRunning() || probe(w).files().openReleaseWait() == tThreadWait::TimedOut)
        << "the open went on while the play job still ran, after a wait that came to "
        << int(probe(w).files().openReleaseWait());
    EXPECT_EQ(engine().engineStatus.load(), kEngineStopped);
    EXPECT_EQ(probe(w).material().tracks[0].path, QString::fromStdString(second));
    EXPECT_FALSE(probe(w).ui()->playButton->isChecked());
}

// The window on screen with nothing playing draws nothing, tick after
// tick: not the meter, not the counter, not the waveform view. Play wakes
// the 45 ms tick at once, and playing, the counter and the meter are drawn
// as they move. After the stop the meter falls and its peak lines go, and
// then the window rests: no timer below a second, nothing drawn, and the
// meter's bars are again the picture they were before the play.
TEST_F(PlaybackWindow, TheIdleWindowDrawsNothingAndPlayingDrawsTheCounterAndMeter) {
    const Wav24 wav(441000);
    const std::string path = dir.file("idle.wav");
    ASSERT_TRUE(sxtest::writeAll(path, wav.bytes));
    MainWindow &w = *sWindow;
    ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, 44100, 1.0));
    ASSERT_NO_FATAL_FAILURE(openTrack0(path, true));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    probe(w).ui()->lineEditTime->clearFocus();  // a focused field blinks its text cursor
    // The overview is complete and the first paints are done, and so is
    // the first of the automatic redraws after an open (66 ticks; the next
    // comes 333 ticks later).
    ASSERT_TRUE(spinUntil([&w] { return probe(w).material().tracks[0].waveJobDone == 1; }, kHangMs));
    uint32_t tick = probe(w).transport().tickCount();
    ASSERT_TRUE(spinUntil([&w, tick] { return probe(w).transport().tickCount() > tick + 80; }, kHangMs));

    struct tPaints : QObject {
        int meter = 0, counter = 0, view = 0;
        QWidget *counterField = nullptr, *trackView = nullptr;
        bool eventFilter(QObject *o, QEvent *e) override {
            if (e->type() != QEvent::Paint) return false;
            if (o == counterField)
                ++counter;
            else if (o == trackView)
                ++view;
            else
                ++meter;
            return false;
        }
    } paints;
    paints.counterField = probe(w).ui()->lineEditTime;
    paints.trackView = probe(w).ui()->widgetTrack1;
    probe(w).ui()->lineEditTime->installEventFilter(&paints);
    probe(w).ui()->widgetTrack1->installEventFilter(&paints);
    for (const QPointer<QWidget> &part : probe(w).ui()->widgetMeter->mDrawWidget) part->installEventFilter(&paints);

    // The two bars as they draw themselves now.
    auto bars = [&w] {
        const auto &parts = probe(w).ui()->widgetMeter->mDrawWidget;
        return std::vector<QImage>{qobject_cast<QOpenGLWidget *>(parts[0].data())->grabFramebuffer(),
                                   qobject_cast<QOpenGLWidget *>(parts[1].data())->grabFramebuffer()};
    };
    const std::vector<QImage> atRest = bars();
    tick = probe(w).transport().tickCount();
    ASSERT_TRUE(spinUntil([&w, tick] { return probe(w).transport().tickCount() > tick + 40; }, kHangMs));
    EXPECT_EQ(paints.meter, 0);
    EXPECT_EQ(paints.counter, 0);
    EXPECT_EQ(paints.view, 0);

    const QString counterBefore = probe(w).ui()->lineEditTime->text();
    probe(w).ui()->playButton->click();
    EXPECT_EQ(apptest::shortTimers(), (std::multimap<QString, int>{{QStringLiteral("MainWindow"), 45}}))
        << "right after play: " << apptest::describe(apptest::shortTimers()).toStdString();
    ASSERT_TRUE(waitPlaying());
    // The device may not run ahead of the window: it plays a tick's worth
    // of cycles per tick of the window's clock, so the ten seconds last 222
    // ticks however slowly a loaded machine draws.
    const int bufferFrames = std::max(1, gAudioThread_getAudioBufferFrameSize());
    const uint64_t cyclesPerTick = uint64_t(std::max(1, 44100 * kTransportTickMs / 1000 / bufferFrames));
    uint32_t pacedTick = probe(w).transport().tickCount();
    sPacer.limit = vdev_cycles() + cyclesPerTick;
    const auto paceByTicks = [&] {
        const uint32_t now = probe(w).transport().tickCount();
        if (now == pacedTick) return;
        pacedTick = now;
        sPacer.limit = vdev_cycles() + cyclesPerTick;
    };
    sPacer.allowed = true;
    // The wait is over when the play has ended without the paints.
    const auto playEnded = [] { return engine().engineStatus.load() == kEngineStopped; };
    EXPECT_TRUE(spinUntil(
        [&] {
            paceByTicks();
            return paints.counter > 2 && paints.meter > 2;
        },
        kHangMs, playEnded));
    EXPECT_NE(probe(w).ui()->lineEditTime->text(), counterBefore) << "the counter did not move";
    EXPECT_TRUE(spinUntil(
        [&] {
            paceByTicks();
            return bars() != atRest;
        },
        kHangMs, playEnded))
        << "the meter never lit";
    sPacer.limit = UINT64_MAX;
    auto overdue = stopOverdue();
    probe(w).ui()->stopButton->click();
    ASSERT_TRUE(spinUntil([] { return engine().engineStatus.load() == kEngineStopped; }, kHangMs, overdue));

    // At rest again: the meter has come down to the picture it had before
    // the play, and over 50 ticks nothing wakes the GUI thread, and the
    // meter and the counter are not drawn. (The view may be: its automatic
    // redraws after the open, 333 ticks apart, go on.)
    ASSERT_TRUE(spinUntil([] { return apptest::shortTimers().empty(); }, kHangMs))
        << apptest::describe(apptest::shortTimers()).toStdString();
    EXPECT_TRUE(bars() == atRest) << "the meter rested before it had fallen";
    // The last tick's repaint and the device's own rest come at their own
    // pace: the count starts once both are done and what they posted is
    // delivered.
    ASSERT_TRUE(spinUntil([] { return engineDevice_resting(); }, kHangMs)) << "the device never rested";
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    paints.meter = paints.counter = 0;
    {
        apptest::tTimerWakeups wakeups;
        tick = probe(w).transport().tickCount();
        ASSERT_TRUE(spinUntil([&w, tick] { return probe(w).transport().tickCount() > tick + 50; }, kHangMs));
        EXPECT_EQ(wakeups.shortOnes, 0) << wakeups.shortList.toStdString();
    }
    EXPECT_EQ(paints.meter, 0);
    EXPECT_EQ(paints.counter, 0);

    probe(w).ui()->lineEditTime->removeEventFilter(&paints);
    probe(w).ui()->widgetTrack1->removeEventFilter(&paints);
    for (const QPointer<QWidget> &part : probe(w).ui()->widgetMeter->mDrawWidget) part->removeEventFilter(&paints);
    w.hide();
}

// A fader, pan or mute move in the mixer while a file plays reaches the
// engine with the window's next ticks: the device gets the track at the new
// level, balance or silence from then on. The device runs only the cycles
// the test allows, so every move lands while the file still plays.
TEST_F(PlaybackWindow, MixerMovesWhilePlayingChangeWhatTheDeviceGets) {
    constexpr uint32_t kFrames = 44100 * 10;
    const Wav24 wav(kFrames);
    const std::string path = dir.file("mixmoves.wav");
    ASSERT_TRUE(sxtest::writeAll(path, wav.bytes));
    MainWindow &w = *sWindow;
    BoxReader reader;
    ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, 44100));
    ASSERT_NO_FATAL_FAILURE(openTrack0(path, true));
    mixer *mix = probe(w).mixer();
    ASSERT_NE(mix, nullptr);
    chstrip *strip = mix->mChStrip[0];
    ASSERT_NE(strip, nullptr);
    auto *level = strip->findChild<QLineEdit *>(QStringLiteral("lineEditVol"));
    auto *pan = strip->findChild<QLineEdit *>(QStringLiteral("lineEditPan"));
    auto *mute = strip->findChild<QAbstractButton *>(QStringLiteral("pushButtonMute"));
    ASSERT_TRUE(level && pan && mute);

    // Lets n more device cycles run and returns the last one's peaks.
    auto runCycles = [](uint64_t n, double peak[2]) {
        tVirtualCapture cap;
        (void)vdev_takeCapture(&cap, true);
        const uint64_t target = vdev_cycles() + n;
        sPacer.limit = target;
        ASSERT_EQ(vdev_waitCycles(target, kHangMs), 0);
        ASSERT_EQ(vdev_takeCapture(&cap, true), 0);
        ASSERT_FALSE(cap.mCycles.empty());
        const tVirtualCycleRecord &r = cap.mCycles.back();
        const bool floats = r.mContainer == int(kAudioHostContainerFloat32);
        const uint8_t *bytes = cap.mData.data() + r.mOffset;
        peak[0] = peak[1] = 0.0;
        for (uint32_t i = 0; i < 2 * r.mFrames; ++i) {
            float f;
            int32_t v;
            std::memcpy(&f, bytes + 4 * i, 4);
            std::memcpy(&v, bytes + 4 * i, 4);
            const double x = floats ? double(f) : double(v) / 2147483647.0;
            peak[i % 2] = std::max(peak[i % 2], std::fabs(x));
        }
    };

    sPacer.limit = vdev_cycles();
    probe(w).ui()->playButton->click();
    ASSERT_TRUE(waitPlaying());
    ASSERT_TRUE(spinUntil([&w] { return !probe(w).transport().awaitingPlayStart(); }, kHangMs, jobEnded()));
    sPacer.feed = true;
    sPacer.allowed = true;
    // Past the fade-in: the file's own peaks (0.7 left, 0.4 and a little
    // ramp right).
    double peak[2];
    ASSERT_NO_FATAL_FAILURE(runCycles(4, peak));
    EXPECT_NEAR(peak[0], 0.7, 0.01);
    EXPECT_NEAR(peak[1], 0.4, 0.01);

    struct Move {
        const char *what;
        std::function<void()> make;
        double left, right;  // the peaks expected after it
    } moves[] = {
        {"fader to -20 dB",
         [level] {
             level->setText(QStringLiteral("-20.0"));
             emit level->editingFinished();
         },
         0.07, 0.04},
        // Balance: full left silences the right channel of a stereo track.
        {"pan full left",
         [pan] {
             pan->setText(QStringLiteral("L100"));
             emit pan->editingFinished();
         },
         0.07, 0.0},
        {"mute", [mute] { mute->click(); }, 0.0, 0.0},
    };
    for (const Move &m : moves) {
        SCOPED_TRACE(m.what);
        m.make();
        // Two ticks: the second one starts after the move for certain.
        const uint32_t tick = probe(w).transport().tickCount();
        ASSERT_TRUE(spinUntil([&w, tick] { return probe(w).transport().tickCount() > tick + 1; }, kHangMs));
        ASSERT_EQ(engine().engineStatus.load(), kEnginePlaying);
        ASSERT_NO_FATAL_FAILURE(runCycles(2, peak));
        EXPECT_NEAR(peak[0], m.left, 0.002);
        EXPECT_NEAR(peak[1], m.right, 0.002);
    }

    mute->click();
    level->setText(QStringLiteral("0.0"));
    emit level->editingFinished();
    pan->setText(QStringLiteral("C"));
    emit pan->editingFinished();
    sPacer.limit = UINT64_MAX;
    auto overdue = stopOverdue();
    probe(w).ui()->stopButton->click();
    ASSERT_TRUE(spinUntil([] { return engine().engineStatus.load() == kEngineStopped; }, kHangMs, overdue));
    spinUntil([&w] { return !probe(w).material().tracks[0].audioThread->isRunning(); }, kHangMs);
    EXPECT_EQ(probe(w).material().mixParam.ch[0].faderDb, 0.0f);
    EXPECT_EQ(probe(w).material().mixParam.ch[0].mute, 1.0f);
    EXPECT_TRUE(reader.boxes.isEmpty()) << reader.boxes.join(QStringLiteral("; ")).toStdString();
}

// The mixer strip shows the peak frequency of its track's spectrum. A tone
// played shows there at its own frequency (within one bin of the 16384-point
// analysis and the strip's rounding to 10 Hz) whatever the rate: a PCM file
// at its own rate, a DSD64 file played as DSD (whose analysis sees every
// meterFirInterval-th frame) and the same file converted to 352.8 kHz PCM
// (analysed at the full rate, though that rate also has an interval of 2).
// The tone's frequency is the one the test wrote into the right channel,
// the channel whose spectrum the strip's peak comes from.
TEST_F(PlaybackWindow, TheMixerStripShowsAPlayedTonesFrequencyAtPcmAndDsdRates) {
    MainWindow &w = *sWindow;
    constexpr uint32_t kWavRate = 96000;
    // Its bin's name, 5006.84 Hz, and the bin's lower edge, 5003.91 Hz, fall
    // on either side of a 10 Hz step of the label: a half-bin slip shows.
    constexpr double kWavTone = 5004.0;
    {
        std::vector<int32_t> samples;
        for (uint32_t f = 0; f < kWavRate; ++f) {
            samples.push_back(int32_t(std::lrint(0.3 * std::sin(2.0 * M_PI * 1000.0 * f / kWavRate) * 8388607.0)));
            samples.push_back(int32_t(std::lrint(0.5 * std::sin(2.0 * M_PI * kWavTone * f / kWavRate) * 8388607.0)));
        }
        const sxtest::Bytes wav = sxtest::wavFile(kWavRate, 24, 2, sxtest::packInts(samples, 24));
        ASSERT_TRUE(sxtest::writeAll(dir.file("tone96.wav"), wav));
    }
    constexpr uint32_t kDsdRate = 2822400;
    std::vector<uint8_t> left, right;
    devrig::dsdTone(kDsdRate, kDsdRate, &left, &right);  // 1 s: 1000 Hz left, 1500 Hz right
    ASSERT_NO_FATAL_FAILURE(dsdtest::writeDsf(dir.file("tone64.dsf"), kDsdRate, {lsbFirst(left), lsbFirst(right)}));

    struct Case {
        const char *file;
        int rate;
        double tone;        // Hz, in the right channel
        double framesRate;  // the rate of the frames the analysis sees
    } cases[] = {
        {"tone96.wav", int(kWavRate), kWavTone, kWavRate},
        {"tone64.dsf", int(kDsdRate), 1500.0, kDsdRate / 16.0},
        {"tone64.dsf", 352800, 1500.0, 352800.0},
    };
    auto *analysis = dynamic_cast<mixerThreadImpl *>(static_cast<mixerThread *>(probe(w).core().mMixerThread));
    ASSERT_NE(analysis, nullptr);
    BoxReader reader;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " at " << c.rate << " Hz");
        ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, c.rate));
        ASSERT_NO_FATAL_FAILURE(openTrack0(dir.file(c.file)));
        probe(w).mixing().showMixerWindow();
        mixer *mix = probe(w).builtMixer();
        ASSERT_NE(mix, nullptr);
        auto *label = mix->mChStrip[0]->findChild<QLabel *>(QStringLiteral("labelFreq"));
        ASSERT_NE(label, nullptr);

        // The analysis rests while the device plays up to the hold. The
        // device thread drops a buffer's analysis frames rather than wait
        // while the analysis copies the ring, and the held window, with a gap
        // in it, may peak a bin off for as long as it is held. At rest once a
        // cycle has begun since it was told: the one under way may still copy.
        struct Back {
            mixerThreadImpl *analysis;
            ~Back() { analysis->setAnalysisOn(true); }  // also when an assertion ends the test
        } back{analysis};
        analysis->setAnalysisOn(false);
        const int64_t resting = analysis->getCycleCount();
        ASSERT_TRUE(spinUntil([&] { return analysis->getCycleCount() > resting; }, kHangMs));
        // Half a second in, the device holds: the analysis window (16384
        // frames of what it sees) lies well inside the tone.
        sPacer.allowed = false;
        sPacer.holdAt = uint64_t(c.rate) / 2;
        probe(w).ui()->playButton->click();
        // Play chooses the rate afresh after a stop that ran into its
        // time-out, and with the list at AUTO that is the file's own rate: a
        // row that played at another rate than its own would test nothing.
        ASSERT_EQ(engineSettings().playRate(), c.rate) << "Play chose the rate again";
        ASSERT_TRUE(waitPlaying());
        ASSERT_TRUE(spinUntil([&w] { return !probe(w).transport().awaitingPlayStart(); }, kHangMs, jobEnded()));
        sPacer.feed = true;
        sPacer.allowed = true;
        ASSERT_TRUE(spinUntil([] { return getPlayingSample() >= sPacer.holdAt.load(); }, kHangMs, jobEnded()));

        // From here the window stays as it is. An analysis cycle begun after
        // the analysis is back analyses it, and once the cycle after that has
        // begun it has handed its peak to the mixer. The label follows that
        // hand-over when the GUI thread takes it, however many cycles later.
        analysis->setAnalysisOn(true);
        const int64_t cycle = analysis->getCycleCount();
        ASSERT_TRUE(spinUntil([&] { return analysis->getCycleCount() >= cycle + 2; }, kHangMs));
        const float hz = analysis->getFFTPeak(0);
        const QString shown = QStringLiteral("f=%1").arg(strip_peakFreq(hz));
        EXPECT_TRUE(spinUntil([&] { return label->text() == shown; }, kHangMs))
            << "the strip shows " << label->text().toStdString() << ", not its track's peak of " << hz << " Hz";
        // The spectrum peaks at the bin k nearest the tone (k bins up), and
        // the strip names that bin (k + 1/2) bins, exactly as the analysis'
        // own tests have it; the label drops the fraction and rounds to 10 Hz.
        const double bin = c.framesRate / kFftOrder;
        const double named = (std::floor(c.tone / bin + 0.5) + 0.5) * bin;
        EXPECT_EQ(label->text(), QStringLiteral("f=%1").arg((int(named) + 5) / 10 * 10))
            << "the strip shows a peak of " << hz << " Hz for a " << c.tone << " Hz tone, whose bin is named "
            << named << " Hz";

        // The rest of the material plays to its end, the device fed as in
        // real time. A stop would let the unpaced device run ahead of the
        // producer through the fade-out, and the stop's time-out, counted in
        // device time, could run out first (after which the next Play chooses
        // the rate again).
        sPacer.holdStopped = true;
        sPacer.holdAt = UINT64_MAX;
        const uint32_t lateEnds = engine().handover.lateEnds.load();
        ASSERT_TRUE(
            engtest::waitFor([lateEnds] { return sPacer.held.load() || playsPastTheEnd(lateEnds); }, kHangMs));
        ASSERT_TRUE(sPacer.held.load()) << "playing went on past the end of the material";
        ASSERT_TRUE(
            spinUntil([&w] { return probe(w).transport().transportCommand() == kTransportStop; }, kHangMs, jobEnded()));
        spinUntil([&w] { return !probe(w).material().tracks[0].audioThread->isRunning(); }, kHangMs);
        sPacer.feed = false;
        mix->hide();
    }
    EXPECT_TRUE(reader.boxes.isEmpty()) << reader.boxes.join(QStringLiteral("; ")).toStdString();
}

namespace {

// A window of its own, so that no earlier test has made its mixer window.
class PlaybackWindowMixerUnmade : public PlaybackWindow {};

QString sProjectAnswer;
QString projectAnswer(QWidget *, const QString &, const QString &, const QString &) { return sProjectAnswer; }

}  // namespace

// The mixer window is made only when first shown. A project's fader and pan
// reach what the device plays before it exists; made later, after a change
// of device and rate, it shows the project's fader, pan and name and the
// device's outputs as they are then.
TEST_F(PlaybackWindowMixerUnmade, AProjectsMixReachesTheDeviceAndTheMixerWindowMadeLaterShowsIt) {
    MainWindow &w = *sWindow;
    ASSERT_EQ(probe(w).builtMixer(), nullptr);
    constexpr uint32_t kFrames = 44100 * 10;
    const Wav24 wav(kFrames);
    const std::string path = dir.file("project.wav");
    ASSERT_TRUE(sxtest::writeAll(path, wav.bytes));
    BoxReader reader;
    ASSERT_NO_FATAL_FAILURE(useDevice("Studio Interface", false, 44100));

    projectFile doc;
    ASSERT_EQ(doc.appendTrack(QString::fromStdString(path)), kProjectOK);
    doc.appendVolData(0, -20.0f, 0);
    doc.appendPanData(0, -100.0f, 0);
    doc.setTrackListName(0, QStringLiteral("Lead"));
    sProjectAnswer = QString::fromStdString(dir.file("mix.adl"));
    ASSERT_EQ(doc.saveProjectFile(sProjectAnswer), kProjectOK);
    MainWindowProbe::projectOpenDialog() = &projectAnswer;
    probe(w).files().actionLoadClicked(true);
    ASSERT_EQ(probe(w).material().tracks[0].path, QString::fromStdString(path));
    ASSERT_EQ(probe(w).builtMixer(), nullptr);

    // What the device gets past the fade-in: the file's peaks (0.7 left,
    // 0.4 right) 20 dB down, panned hard left.
    probe(w).transport().setCursorSample(0);
    sPacer.limit = vdev_cycles();
    probe(w).ui()->playButton->click();
    ASSERT_TRUE(waitPlaying());
    ASSERT_TRUE(spinUntil([&w] { return !probe(w).transport().awaitingPlayStart(); }, kHangMs, jobEnded()));
    sPacer.feed = true;
    sPacer.allowed = true;
    tVirtualCapture cap;
    (void)vdev_takeCapture(&cap, true);
    const uint64_t target = vdev_cycles() + 4;
    sPacer.limit = target;
    ASSERT_EQ(vdev_waitCycles(target, kHangMs), 0);
    ASSERT_EQ(vdev_takeCapture(&cap, true), 0);
    ASSERT_FALSE(cap.mCycles.empty());
    const tVirtualCycleRecord &r = cap.mCycles.back();
    const bool floats = r.mContainer == int(kAudioHostContainerFloat32);
    double peak[2] = {0.0, 0.0};
    for (uint32_t i = 0; i < 2 * r.mFrames; ++i) {
        float f;
        int32_t v;
        std::memcpy(&f, cap.mData.data() + r.mOffset + 4 * i, 4);
        std::memcpy(&v, cap.mData.data() + r.mOffset + 4 * i, 4);
        peak[i % 2] = std::max(peak[i % 2], std::fabs(floats ? double(f) : double(v) / 2147483647.0));
    }
    EXPECT_NEAR(peak[0], 0.07, 0.002);
    EXPECT_NEAR(peak[1], 0.0, 0.002);
    sPacer.limit = UINT64_MAX;
    auto overdue = stopOverdue();
    probe(w).ui()->stopButton->click();
    ASSERT_TRUE(spinUntil([] { return engine().engineStatus.load() == kEngineStopped; }, kHangMs, overdue));
    spinUntil([&w] { return !probe(w).material().tracks[0].audioThread->isRunning(); }, kHangMs);
    EXPECT_EQ(probe(w).builtMixer(), nullptr);

    // Another device, of eight outputs, at another rate; then the mixer.
    ASSERT_NO_FATAL_FAILURE(useDevice("Octo Interface", false, 48000, 0.0, "memory", 8));
    probe(w).mixing().showMixerWindow();
    mixer *mix = probe(w).builtMixer();
    ASSERT_NE(mix, nullptr);
    EXPECT_TRUE(mix->isVisible());
    ASSERT_EQ(mix->stripCount(), 1);
    chstrip *strip = mix->mChStrip[0];
    auto *level = strip->findChild<QLineEdit *>(QStringLiteral("lineEditVol"));
    auto *pan = strip->findChild<QLineEdit *>(QStringLiteral("lineEditPan"));
    auto *name = strip->findChild<QLineEdit *>(QStringLiteral("lineEditName"));
    ASSERT_TRUE(level && pan && name);
    EXPECT_DOUBLE_EQ(level->text().toDouble(), -20.0) << level->text().toStdString();
    EXPECT_EQ(pan->text(), QStringLiteral("L100"));
    EXPECT_EQ(name->text(), QStringLiteral("Lead"));
    auto *outputs = mix->mMasterStrip->findChild<QComboBox *>(QStringLiteral("comboBoxOutBus"));
    ASSERT_NE(outputs, nullptr);
    EXPECT_EQ(outputs->count(), 4) << "pairs of eight outputs";
    // The gains the window computes from here on are those the device got.
    EXPECT_FLOAT_EQ(probe(w).material().mixParam.ch[0].faderDb, -20.0f);
    mix->hide();
    EXPECT_TRUE(reader.boxes.isEmpty()) << reader.boxes.join(QStringLiteral("; ")).toStdString();
}
