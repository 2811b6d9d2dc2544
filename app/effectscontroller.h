// The effect windows' glue: the test-signal, variable-speed, compressor,
// Lissajous and factory test windows shown on request, and their signals
// turned into calls on the engine's generator, output polarity, compressor
// and mixer-analysis thread. It owns those windows' settings.
//
// GUI thread only. The generator, the polarity word and the compressor are
// shared with the device thread without a lock: the generator is switched
// off around frequency and wave changes while it runs, and the compressor's
// parameters are rewritten in place.
#pragma once

#include <QObject>

#include <cstdint>

#include "app/lazywindow.h"
#include "app/sonvexcore.h"

class DialogDynamics;
class DialogLissajous;
class DialogOscillator;
class DialogTlTest;
class DialogVsa;
struct tTickFrame;

// What EffectsController::dynamicsParamChanged sets.
enum tParamDynamics : int {
    kDynamicsParamEnable = 0,
    kDynamicsParamThreshold = 1,
    kDynamicsParamAttack = 2,
    kDynamicsParamRelease = 3,
    kDynamicsParamRatio = 4,  // tenths
    kDynamicsParamMakeup = 5,
};

// The windows the controller drives, made when first shown (their reports
// come only from a made window).
struct tEffectsWindows {
    tWindowRef<DialogOscillator> oscillator;
    tWindowRef<DialogVsa> vsa;
    tWindowRef<DialogDynamics> dynamics;
    tWindowRef<DialogLissajous> lissajous;
    tWindowRef<DialogTlTest> tlTest;
};

class EffectsController : public QObject {
    Q_OBJECT

public:
    explicit EffectsController(SonvexCore &core) : mCore(core) {}

    void setWindows(const tEffectsWindows &windows) { mWindows = windows; }

    // --- Test signal ---
    void oscIndicatorChanged(int on);
    void oscFreqChanged(int hz);
    void oscLevelChanged(double dB);
    void oscParamChanged();
    void ncPhaseClicked(bool on);

    // --- Variable speed ---
    void on_pushVsa_clicked();
    void vsaSwitchClicked(bool on);
    void vsaKeyChanged(int semitones);
    void vsaSpeedChanged(float percent);
    void qmfHighON(int stage);
    void qmfHighOFF(int stage);
    void qmfLoON(int stage);
    void qmfLoOFF(int stage);
    void vsaUnitSizeChanged(int size);
    void vsaFadeChanged(int length);
    void vsaBankNumChanged(int count);
    void vsaBankDelayChanged(int delay);

    // --- Compressor ---
    void on_pushDynamics_clicked();
    void dynamicsEnabled(int on);
    void dynamicsAttackChanged(int ms);
    void dynamicsReleaseChanged(int ms);
    void dynamicsThresholdChanged(int dB);
    void dynamicsRatioChanged(int ratio10);
    void dynamicsMakeupChanged(int dB);
    void dynamicsParamChanged(tParamDynamics selector, int value);

    // --- Lissajous and factory test ---
    void on_pushLissajous_clicked();
    void lissajousWinRequested(int id);
    void on_pushButtonTlTest_clicked();
    void tlTestStarted();

    // The Lissajous window gets the last tick's frames once it has been
    // opened.
    void tickAnalysisFeeds(const tTickFrame &f);

    // --- State ---
    // What the window and the tests read.
    bool lissajousShown() const { return mLissajousShown; }
    int vsaUnitSize() const { return mVsaUnitSize; }
    int vsaBankCount() const { return mVsaBankCount; }
    bool qmfSwitch(int stage, int band) const { return mQmfSwitch[stage][band] != 0; }
    double dynamicsRatio() const { return mDynamicsRatio; }
    double dynamicsMakeupDb() const { return mDynamicsMakeupDb; }

private:
    void applyDynamics();

    SonvexCore &mCore;
    tEffectsWindows mWindows;
    // The variable-speed settings (nothing reads them in this build) and
    // the filter-bank band switches, high then low per band.
    int mVsaUnitSize = 256;
    int mVsaFadeLength = 32;
    int mVsaBankCount = 5;
    int mVsaBankDelay = 8;
    uint8_t mQmfSwitch[8][2] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}};
    // The compressor's settings as the dialog last sent them.
    int mDynamicsAttackMs = 3;
    int mDynamicsReleaseMs = 150;
    double mDynamicsThresholdDb = -12.0;
    double mDynamicsRatio = 32.0;
    double mDynamicsMakeupDb = 0.0;
    bool mDynamicsEnable[2] = {false, false};
    bool mLissajousShown = false;
};
