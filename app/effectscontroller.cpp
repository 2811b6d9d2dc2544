// The effect windows' glue (app/effectscontroller.h).
#include "app/effectscontroller.h"

#include <QThread>

#include "app/tickframe.h"
#include "app/tickpresenters.h"
#include "dsp/dynamics.h"
#include "dsp/oscillator.h"
#include "engine/engine.h"
#include "mixer/dialogdynamics.h"
#include "mixer/dialoglissajous.h"
#include "mixer/dialogoscillator.h"
#include "mixer/dialogtltest.h"
#include "mixer/dialogvsa.h"

namespace {

// The generator reads its coefficients on the device thread: a change lands
// while it is silent.
constexpr int kOscSettleMs = 10;

// Maps a band number to itself when it is a row of the eight-row mQmfSwitch and to -1 otherwise: 7
// gives 7, while 8 and -3 both give -1. The four qmf handlers test for >= 0 before they index, so
// a stage out of range is ignored and never written past the table.
int qmfBand(int n) { return n >= 0 && n < 8 ? n : -1; }

}  // namespace

// ---- Test signal ----

void EffectsController::oscIndicatorChanged(int on) {
    // built() gives the window only if it already exists, so a report never creates one; the
    // on_push handlers use get(), which makes it.
    const DialogOscillator *oscillator = mWindows.oscillator.built();
    if (!oscillator) return;
    // The wave is set before the switch-on, so the generator starts with the dialog's current
    // choice.
    COscClass.mWaveType = oscillator->mOscType;
    if (on != 0)
        COscClass.sOscOn();
    else
        COscClass.sOscOff();
}

// A running generator is stopped, given the settling time, retuned and started again; a stopped
// one is retuned and stays stopped. Either way the GUI thread blocks for kOscSettleMs.
void EffectsController::oscFreqChanged(int hz) {
    if (COscClass.getOscStatus()) {
        COscClass.sOscOff();
        QThread::msleep(kOscSettleMs);
        COscClass.setOscFreq(hz);
        COscClass.sOscOn();
    } else {
        // The wait is kept here too, since the generator may have been switched off only a moment
        // ago.
        QThread::msleep(kOscSettleMs);
        COscClass.setOscFreq(hz);
    }
}

void EffectsController::oscLevelChanged(double dB) { COscClass.setOscLevel(dB); }

void EffectsController::oscParamChanged() {
    const DialogOscillator *oscillator = mWindows.oscillator.built();
    if (!oscillator) return;
    // Remembered before the switch-off, so that a change made while the generator is silent does
    // not start it.
    const bool running = COscClass.getOscStatus();
    if (running) COscClass.sOscOff();
    COscClass.mWaveType = oscillator->mOscType;
    COscClass.mPattern = static_cast<int32_t>(oscillator->mFixedPattern);
    QThread::msleep(kOscSettleMs);
    if (running) COscClass.sOscOn();
}

void EffectsController::ncPhaseClicked(bool on) { seteNcPhase(on); }

// ---- Variable speed ----

void EffectsController::on_pushVsa_clicked() {
    DialogVsa *vsa = mWindows.vsa.get();
    if (!vsa) return;
    vsa->show();
    vsa->raise();
}

void EffectsController::vsaSwitchClicked(bool) {}
void EffectsController::vsaKeyChanged(int) {}
void EffectsController::vsaSpeedChanged(float) {}

void EffectsController::qmfHighON(int stage) {
    // Column 0 is the high switch and column 1 the low one; qmfSwitch() reads them in the same
    // order.
    if (qmfBand(stage) >= 0) mQmfSwitch[stage][0] = 1;
}
void EffectsController::qmfHighOFF(int stage) {
    if (qmfBand(stage) >= 0) mQmfSwitch[stage][0] = 0;
}
void EffectsController::qmfLoON(int stage) {
    if (qmfBand(stage) >= 0) mQmfSwitch[stage][1] = 1;
}
void EffectsController::qmfLoOFF(int stage) {
    if (qmfBand(stage) >= 0) mQmfSwitch[stage][1] = 0;
}

void EffectsController::vsaUnitSizeChanged(int size) {
    // The engine gets the new size; the copy is what vsaUnitSize() reports.
    gAudioThread_setVsaUnitSize(size);
    mVsaUnitSize = size;
}
void EffectsController::vsaFadeChanged(int length) { mVsaFadeLength = length; }
void EffectsController::vsaBankNumChanged(int count) { mVsaBankCount = count; }
void EffectsController::vsaBankDelayChanged(int delay) { mVsaBankDelay = delay; }

// ---- Compressor ----

void EffectsController::on_pushDynamics_clicked() {
    DialogDynamics *dynamics = mWindows.dynamics.get();
    if (!dynamics) return;
    dynamics->show();
    dynamics->raise();
    dynamics->redrawWindow();
}

void EffectsController::dynamicsEnabled(int on) {
    // Both flags follow the one switch and are stored even when there is no compressor to tell.
    mDynamicsEnable[0] = mDynamicsEnable[1] = on != 0;
    if (mCore.mDynamics) mCore.mDynamics->setEnable(mDynamicsEnable);
}

// A value the compressor refuses (a time or ratio below 1) leaves its
// previous set-up in force; the stored settings keep what the dialog sent.
void EffectsController::applyDynamics() {
    // All five values go over on every change, so altering one resends the other four. A refused
    // value stays stored and is sent again with the next change: an attack of 0 keeps later
    // threshold changes from taking effect until a valid attack arrives.
    if (mCore.mDynamics)
        (void)mCore.mDynamics->setupParams(mDynamicsAttackMs, mDynamicsReleaseMs, mDynamicsThresholdDb, mDynamicsRatio,
                                           mDynamicsMakeupDb);
}

void EffectsController::dynamicsThresholdChanged(int dB) {
    mDynamicsThresholdDb = dB;
    applyDynamics();
}

void EffectsController::dynamicsAttackChanged(int ms) {
    mDynamicsAttackMs = ms;
    applyDynamics();
}

void EffectsController::dynamicsReleaseChanged(int ms) {
    mDynamicsReleaseMs = ms;
    applyDynamics();
}

// The dialog sends the ratio in tenths.
void EffectsController::dynamicsRatioChanged(int ratio10) {
    // Dividing by 10.0 keeps the fraction: 25 becomes 2.5, where an integer division would give 2.
    // A value of 9 becomes 0.9, which the compressor refuses.
    mDynamicsRatio = ratio10 / 10.0;
    applyDynamics();
}

void EffectsController::dynamicsMakeupChanged(int dB) {
    mDynamicsMakeupDb = dB;
    applyDynamics();
}

void EffectsController::dynamicsParamChanged(tParamDynamics selector, int value) {
    // Each case goes through the handler of its own control, so both routes store and apply alike,
    // the ratio still in tenths. A selector outside the enum changes nothing.
    switch (selector) {
    case kDynamicsParamEnable: dynamicsEnabled(value); return;
    case kDynamicsParamThreshold: dynamicsThresholdChanged(value); return;
    case kDynamicsParamAttack: dynamicsAttackChanged(value); return;
    case kDynamicsParamRelease: dynamicsReleaseChanged(value); return;
    case kDynamicsParamRatio: dynamicsRatioChanged(value); return;
    case kDynamicsParamMakeup: dynamicsMakeupChanged(value); return;
    }
}

// ---- Lissajous and factory test ----

void EffectsController::on_pushLissajous_clicked() {
    DialogLissajous *lissajous = mWindows.lissajous.get();
    if (!lissajous) return;
    lissajous->show();
    // Nothing in this class resets this, so the feed continues after the window is closed.
    mLissajousShown = true;
}

void EffectsController::lissajousWinRequested(int) { on_pushLissajous_clicked(); }

void EffectsController::on_pushButtonTlTest_clicked() {
    if (DialogTlTest *test = mWindows.tlTest.get()) test->show();
}

void EffectsController::tlTestStarted() {
    if (mCore.mMixerThread) mCore.mMixerThread->startTLTest();
}

void EffectsController::tickAnalysisFeeds(const tTickFrame &f) {
    // Looked up again each tick without creating the window.
    DialogLissajous *lissajous = mWindows.lissajous.built();
    if (mLissajousShown && lissajous) {
        // The engine's write count is sampled here, and the start and frame count passed on below
        // are worked out from that one reading.
        const tTickLissajous l =
            tick_lissajous(f.meter.rate, f.meter.dsd, gAudioThread_getMeterFirInterval(),
                           gAudioThread_getLissajousBufWrCount(), kLissajousFrames);
        lissajous->setLissajous(gAudioThread_getLissajousBuf(), l.frames, kLissajousFrames, l.start);
        lissajous->redrawLissajous();
    }
}
