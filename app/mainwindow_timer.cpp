// The main window's 45 ms tick: everything that moves while the engine plays
// or records. The counter, the play cursor and the meters follow the sound
// the listener hears, so they are delayed by one device buffer (plus a
// tick) through small rings. The tick reads what its steps share once
// (app/tickframe.h) and runs the controllers' steps in a fixed order: the
// counter and cursor, the end of the in-out range, the meters, the growing
// overviews, the device watchdog and recovery, the file workers' progress,
// the mix-down trace, the analysis displays and the automatic redraws.
//
// The tick rests when nothing it shows can move: stopped, not recording,
// not monitoring, no test oscillator, no overview growing, no mix-down,
// every meter of the window and the mixer at rest and the delay rings full
// of silence. The 45 ms timer then stops, and a watch every kRestWatchTicks
// ticks' time does what a stopped window still needs, in the same tick
// counts: the device watchdog (a device that goes away is still reported
// after 20 s), the offline and buffer-size recovery, the automatic redraws
// after an open, the progress bars and the pixel ratio. What starts
// something wakes the tick at once: the user's input, play, record and a
// file open; the watch wakes it for anything else within its period.
//
// Resting, the tick also rests the device's stream, whose buffers would
// only carry silence; the engine starts it again for whatever needs sound
// (play, a mix-down, the oscillator, monitoring, recording), and the
// watchdog asks whether its device is still there instead of counting its
// buffers (app/devicewatchdog.h).
//
// GUI thread only. Every engine value is read from a shared word without a
// lock; a value may be a buffer old or torn across the two channels, which
// only affects displays.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QTimer>

#include "app/tickframe.h"
#include "app/tickpresenters.h"
#include "app/mainstates.h"
#include "app/transportlogic.h"
#include "dsp/oscillator.h"
#include "engine/engine.h"
#include "engine/enginesettings.h"
#include "engine/enginethreads.h"
#include "meter/metergraphic.h"

namespace {

// The watch's period in ticks: about a second, so that what it counts
// (20 s of watchdog, 3 s between offline boots, the redraws after an open)
// keeps its time within a second.
constexpr int kRestWatchTicks = 23;

}  // namespace

void MainWindow::takeSeveralHundredMili() {
    if (!ui || mInTick) return;
    mInTick = true;
    struct tLeave {
        bool &inTick;
        ~tLeave() { inTick = false; }
    } leave{mInTick};
    // What the device thread could not say or do there, and the mixer
    // record to the engine when it changed.
    (void)rtDiag_drain();
    gAudioThread_publishMixParam();

    // The engine's position runs a device buffer ahead of what is heard.
    // The counter, cursor and meters therefore show values from a ring of
    // past ticks, as many ticks as one device buffer lasts, so that they
    // match the sound rather than the engine.
    tTickFrame f;
    const int bufferFrames = gAudioThread_getAudioBufferFrameSize();
    mTransportCtl->beginTick(f, bufferFrames);

    mTransportCtl->tickCounterAndCursor(f);
    emit peakMasterUpdated(f.master);
    mTransportCtl->tickOutPoint(f);
    f.meter = tick_meterMode(f.counter.branch == tTickBranch::Recording, f.recordingRate, engineSettings().playRate());
    mMeters->tickMeters(f);
    // A track whose overview is still being computed is drawn as it
    // grows, one track a tick.
    mOverviewCtl->tickGrowingOverview(f);
    mDeviceCtl->watchdog().tickWatchdog();
    mFilesCtl->tickProgressBars();
    mTransportCtl->recorder().tickArmBlink();
    mDeviceCtl->watchdog().tickDeviceRecovery();
    mExportCtl->tickBounceTrace();
    mMixerCtl->tickAnalysisFeeds(f);
    mEffectsCtl->tickAnalysisFeeds(f);
    mOverviewCtl->tickAutoRedraw();
    mTransportCtl->tickPlayStarted();
    mDeviceCtl->watchdog().tickBufferSizeChange();
    tickPixelRatio();

    // A tick with nothing to follow and silence everywhere; once the delay
    // rings hold nothing but that silence and every meter has come down,
    // the next tick would draw what this one drew.
    bool quiet = tickHasNothingToFollow() && f.master[0] == 0.0 && f.master[1] == 0.0;
    for (int t = 0; quiet && t < f.tracks; ++t) quiet = f.trackPeaks[t][0] == 0.0 && f.trackPeaks[t][1] == 0.0;
    mQuietTicks = quiet ? mQuietTicks + 1 : 0;
    mLissajousCountSeen = gAudioThread_getLissajousBufWrCount();
    if (mQuietTicks > f.ringLength && tickMetersAtRest()) restTick();
}

bool MainWindow::tickHasNothingToFollow() const {
    if (recState_isActive(mTransportCtl->recorder().recState()) || checkPlayStatusImmd() == 0 ||
        COscClass.getOscStatus() || gAudioThread_getMonitorStatus() ||
        mExportCtl->bouncing() || mDeviceCtl->watchdog().reconnectPending() || gAudioThread_getBufferSizeChangedFlag())
        return false;
    // A play that was asked for but has not reached the engine yet, or a
    // job that is still winding down, may bring levels any moment.
    if (mTransportCtl->transportCommand() == kTransportPlay) return false;
    for (int t = 0; t < kMaterialTrackSlots; ++t) {
        const tTrack &track = mMaterial.tracks[t];
        if (track.waveJobActive == 1 && track.waveJobDone == 0) return false;
        if (track.audioThread && track.audioThread->isRunning()) return false;
    }
    return gAudioThread_getLissajousBufWrCount() == mLissajousCountSeen;
}

// Every meter the tick feeds: the window's, the mixer strips' and the
// dynamics window's (made or not, shown or not).
bool MainWindow::tickMetersAtRest() const {
    for (QWidget *w : QApplication::allWidgets())
        if (auto *meter = qobject_cast<const meterGraphic *>(w); meter && !meter->atRest()) return false;
    return true;
}

// Only a running timer rests, and only a resting one wakes: ticks run by
// hand, with both timers stopped by their caller, leave them stopped.
void MainWindow::restTick() {
    if (!mLevelTimer || !mLevelTimer->isActive()) return;
    mLevelTimer->stop();
    mRestWatchTimer->start(kRestWatchTicks * 45);
    // The device's stream only writes silence now; whatever needs it again
    // starts it (engine/engine.h).
    (void)engineDevice_rest();
}

void MainWindow::wakeTick() {
    if (!mRestWatchTimer || !mRestWatchTimer->isActive() || !mLevelTimer) return;
    mRestWatchTimer->stop();
    mQuietTicks = 0;
    mLevelTimer->start(45);
}

// kRestWatchTicks ticks of what a resting window still does, in one go.
void MainWindow::watchWhileResting() {
    if (!ui || mInTick) return;
    mInTick = true;
    struct tLeave {
        bool &inTick;
        ~tLeave() { inTick = false; }
    } leave{mInTick};
    (void)rtDiag_drain();
    gAudioThread_publishMixParam();
    for (int i = 0; i < kRestWatchTicks; ++i) {
        // Waits counted in ticks (the zero-play guard) keep their time.
        mTransportCtl->setTickCount(mTransportCtl->tickCount() + 1);
        mDeviceCtl->watchdog().tickWatchdog();
        mDeviceCtl->watchdog().tickDeviceRecovery();
        mOverviewCtl->tickAutoRedraw();
        mDeviceCtl->watchdog().tickBufferSizeChange();
    }
    mFilesCtl->tickProgressBars();
    tickPixelRatio();
    if (!tickHasNothingToFollow()) {
        wakeTick();
        return;
    }
    // A stream whose last buffers were still clearing the analysis when the
    // tick came to rest rests now.
    if (!engineDevice_resting()) (void)engineDevice_rest();
}

// A new device pixel ratio makes the track view resize for it.
void MainWindow::tickPixelRatio() {
    const float ratio = float(devicePixelRatio());
    if (ratio == mPixelRatio) return;
    ui->widgetTrack1->setGeometry(QRect(QPoint(50, 164), QPoint(748, ratio > mPixelRatio ? 343 : 342)));
    ui->widgetTrack1->changePixelRatio(ratio);
    if (ratio < mPixelRatio) ui->widgetTrack1->setGeometry(QRect(QPoint(50, 164), QPoint(749, 343)));
    mPixelRatio = ratio;
}

// No first-use information is shown: the one-shot timer stops itself.
void MainWindow::showFirstInformationPopup() {
    if (mFirstInfoTimer) mFirstInfoTimer->stop();
}
