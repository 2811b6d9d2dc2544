// The main window's 45 ms tick: everything that moves while the engine plays
// or records. The counter, the play cursor and the meters follow the sound
// the listener hears, so they are delayed by one device buffer (plus a
// tick) through small rings. The tick reads what its steps share once
// (app/tickframe.h) and runs the controllers' steps in a fixed order: the
// counter and cursor, the end of the in-out range, the meters, the growing
// overviews, the device watchdog and recovery, the file workers' progress,
// the mix-down trace, the analysis displays and the automatic redraws.
//
// GUI thread only. Every engine value is read from a shared word without a
// lock; a value may be a buffer old or torn across the two channels, which
// only affects displays.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include <QTimer>

#include "app/tickframe.h"
#include "app/tickpresenters.h"
#include "engine/engine.h"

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
    f.meter = tick_meterMode(f.counter.branch == tTickBranch::Recording, f.recordingRate, mDeviceCtl->playFs());
    mMeters->tickMeters(f);
    // A track whose overview is still being computed is drawn as it
    // grows, one track a tick.
    mOverviewCtl->tickGrowingOverview(f);
    mDeviceCtl->tickWatchdog();
    mFilesCtl->tickProgressBars();
    mTransportCtl->recorder().tickArmBlink();
    mDeviceCtl->tickDeviceRecovery();
    mExportCtl->tickBounceTrace();
    mMixerCtl->tickAnalysisFeeds(f);
    mEffectsCtl->tickAnalysisFeeds(f);
    mOverviewCtl->tickAutoRedraw();
    mTransportCtl->tickPlayStarted();
    mDeviceCtl->tickBufferSizeChange();
    tickPixelRatio();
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
