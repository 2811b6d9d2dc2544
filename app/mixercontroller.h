// The main window's mixer and equaliser state: each track's equaliser
// record bound to its window, the master equaliser, the table of equaliser
// records the engine reads, the start delays, and the mixer window's and the
// mixer-analysis thread's reports. The records it works on are the window's
// (app/material.h); the effect windows have their own controller
// (app/effectscontroller.h).
//
// The play rate and the monitor volume are the engine's settings'
// (engineSettings()): the equaliser windows and the analysis thread are
// bound to them there, and the controller re-rates the records, and each
// equaliser window itself, at every rate the device is restarted at.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QPoint>

#include "app/lazywindow.h"
#include "app/material.h"
#include "app/sonvexcore.h"

class DialogPeq;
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

// The windows and widgets the controller drives; `window` (the parent of
// the equaliser windows and the delay box) must be set, the others may be
// null.
struct tMixerWindows {
    QWidget *window = nullptr;
    eqIndicator *eqLamp = nullptr;  // the main form's equaliser indicator
    trackGraphic *trackView = nullptr;
    tWindowRef<chEditStrip> volumeGraph;  // told delays once it is made
    tWindowRef<mixer> mixerWindow;  // made when first shown
};

class MixerController : public QObject {
    Q_OBJECT

public:
    MixerController(SonvexCore &core, tMaterial &material, const tMixerWindows &windows);

    void setWindows(const tMixerWindows &windows) { mWindows = windows; }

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
    // switch as they are now, and following the rate from then on); null
    // without a record.
    DialogPeq *masterEqWindow();
    DialogPeq *eqWindow(int track);
    // Refreshes the core's table of equaliser records, which the engine
    // reads, from the records, whenever one comes, goes or moves.
    void publishEqTable();
    // Every track record below the track count re-rated, the histories
    // cleared, and the master record re-rated as its window would have
    // re-rated it while that window is not made (the windows made follow the
    // rate themselves). Runs at every rate the device is restarted at.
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

    // The tick's analysis feed: the master equaliser's spectrum follows the
    // analysis order the engine is using.
    void tickAnalysisFeeds(const tTickFrame &f);

signals:
    void allEqOnOffToMixer(bool on, int id);
    void chEqWindowOpended(int track);
    void eqWindowClosed(int id);
    void delayTimeChanged(int track, double ms);
    void openMixerWindow();
    // The master equaliser window's Lissajous button.
    void lissajousRequested(int id);
    // A track's start delay changed: it moves along the views' time axis.
    void trackDelayChanged(int track);

private:
    // The record's on switch moves into its window, with its state, when
    // the window is bound (a window goes only with its record).
    static void bindSwitch(tPEQ *peq, DialogPeq *window);

    SonvexCore &mCore;
    tMaterial &mMaterial;
    tMixerWindows mWindows;
    QPoint mTrackMousePos;
    // The master equaliser's HF mode, for a window made later.
    bool mEqHfMode = false;
};
