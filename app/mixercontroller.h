// The main window's mixer and equaliser state and its effect windows: each
// track's equaliser record bound to its window, the master equaliser, the
// table of equaliser records the engine reads, the start delays, the mixer
// window's and the mixer-analysis thread's reports, and the glue of the
// test-signal, variable-speed, compressor, Lissajous and factory test
// windows to the engine. It owns the effect windows' settings; the records
// it works on are the window's (app/material.h).
//
// GUI thread only. The generator, the polarity word and the compressor are
// shared with the device thread without a lock: the generator is switched
// off around frequency and wave changes while it runs, and the compressor's
// parameters are rewritten in place.
#pragma once

#include <QObject>
#include <QPoint>

#include <cstdint>

#include "app/lazywindow.h"
#include "app/material.h"
#include "app/sonvexcore.h"

class DialogDynamics;
class DialogLissajous;
class DialogOscillator;
class DialogPeq;
class DialogTlTest;
class DialogVsa;
class QCloseEvent;
class QWidget;
class chEditStrip;
class eqIndicator;
class mixer;
class trackGraphic;
struct tTickFrame;

enum : int {
    kMixerMasterSlot = kMaterialTrackSlots,  // the master's index in the equaliser table
    kMixerEqMasterId = 1023,                 // the master equaliser window's id
};

// What MixerController::dynamicsParamChanged sets.
enum tParamDynamics : int {
    kDynamicsParamEnable = 0,
    kDynamicsParamThreshold = 1,
    kDynamicsParamAttack = 2,
    kDynamicsParamRelease = 3,
    kDynamicsParamRatio = 4,  // tenths
    kDynamicsParamMakeup = 5,
};

// The windows and widgets the controller drives; `window` (the parent of
// the equaliser windows and the delay box) must be set, the others may be
// null.
struct tMixerWindows {
    QWidget *window = nullptr;
    eqIndicator *eqLamp = nullptr;  // the main form's equaliser indicator
    trackGraphic *trackView = nullptr;
    tWindowRef<chEditStrip> volumeGraph;  // told delays once it is made
    tWindowRef<mixer> mixerWindow;  // made when first shown
    // Made when first shown (their reports come only from a made window).
    tWindowRef<DialogOscillator> oscillator;
    tWindowRef<DialogVsa> vsa;
    tWindowRef<DialogDynamics> dynamics;
    tWindowRef<DialogLissajous> lissajous;
    tWindowRef<DialogTlTest> tlTest;
};

class MixerController : public QObject {
    Q_OBJECT

public:
    MixerController(SonvexCore &core, tMaterial &material, const tMixerWindows &windows);

    void setWindows(const tMixerWindows &windows) { mWindows = windows; }
    // The play rate and the monitor volume words (the device controller's):
    // the equaliser windows and the analysis thread are handed them.
    void setDeviceWords(int32_t *playFs, double *monitorVolumeDb);

    // --- Equaliser records and windows ---
    // The master's record with its band frequencies. Its window is made
    // the first time it is opened (masterEqWindow).
    void makeMasterEqualiser();
    // The slot's equaliser record where missing, bound to its window if
    // that has been made; 0. The window is made the first time it is
    // opened (eqWindow).
    int getMemoryForEQ(int track);
    // The master's and a track's equaliser window, made on the first call
    // (bound to the record, with its spectra, the rate and the record's on
    // switch as they are now); null without a record.
    DialogPeq *masterEqWindow();
    DialogPeq *eqWindow(int track);
    // Refreshes the core's table of equaliser records, which the engine
    // reads, from the records, whenever one comes, goes or moves.
    void publishEqTable();
    // Every track equaliser below the track count re-rated, the histories
    // cleared and the master window refreshed.
    void resetEQparameters(int rate);
    // Binds a track's equaliser window to its record (id, title, on state,
    // close and on/off reports); releaseEQParameterTrack undoes the reports.
    void asignEQParameterTrack(int track);
    void releaseEQParameterTrack(int track);
    // Clears the filter history of every band, the master's first.
    void initEqParam();
    // A track's equaliser to the default settings' bands, state and gain.
    void initEQParams(int track);
    // A track slot's matrix as for a newly added file.
    void autoSetupMixerTrackParam(int track);
    void eqIndicatorClicked();
    void on_pushCh1PEQ_clicked();
    void mixerEqButtonClicked(int track);
    void selAllEqOnOff(int on, int id);
    void eqWindowCloseEvent(int id, QCloseEvent *event);
    void selectEqHFmode(bool checked);

    // --- Start delays ---
    void ChDelayValueChangeEvent(int track, double ms);
    void setDelayTimeClickEvent();
    // Last mouse position in the track view (pixels); the delay box picks
    // the track under it.
    QPoint trackMousePos() const { return mTrackMousePos; }
    void setTrackMousePos(QPoint position) { mTrackMousePos = position; }

    // --- The mixer window and the mixer-analysis thread ---
    void showMixerWindow();
    // The analysis thread stays out of its cycle while track slots change.
    void analysisPaused(bool paused);
    void tellAnalysisTrackCount(int count);
    void setMixerThreadParams(int trackCount);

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

    // The tick's analysis feeds: the Lissajous window gets the last tick's
    // frames once it has been opened; the master equaliser's spectrum
    // follows the analysis order the engine is using.
    void tickAnalysisFeeds(const tTickFrame &f);

    // --- State ---
    // What the window, the other controllers and the tests read; the
    // setters arrange a state (the window's construction, the settings
    // file, the tests).
    bool lissajousShown() const { return mLissajousShown; }
    int vsaUnitSize() const { return mVsaUnitSize; }
    int vsaBankCount() const { return mVsaBankCount; }
    bool qmfSwitch(int stage, int band) const { return mQmfSwitch[stage][band] != 0; }
    double dynamicsRatio() const { return mDynamicsRatio; }
    double dynamicsMakeupDb() const { return mDynamicsMakeupDb; }

signals:
    void allEqOnOffToMixer(bool on, int id);
    void chEqWindowOpended(int track);
    void eqWindowClosed(int id);
    void delayTimeChanged(int track, double ms);
    void openMixerWindow();
    // A track's start delay changed: it moves along the views' time axis.
    void trackDelayChanged(int track);

private:
    int playFs() const { return mPlayFs ? *mPlayFs : 0; }
    void applyDynamics();
    // The record's on switch moves into its window, with its state, when
    // the window is bound (a window goes only with its record).
    static void bindSwitch(tPEQ *peq, DialogPeq *window);

    SonvexCore &mCore;
    tMaterial &mMaterial;
    tMixerWindows mWindows;
    int32_t *mPlayFs = nullptr;
    double *mMonitorVolumeDb = nullptr;
    QPoint mTrackMousePos;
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
    // The master equaliser's HF mode, for a window made later.
    bool mEqHfMode = false;
};
