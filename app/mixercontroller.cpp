// The main window's mixer and equaliser state
// (app/mixercontroller.h).
#include "app/mixercontroller.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QInputDialog>

#include <algorithm>
#include <cmath>

#include "app/jobrecord.h"
#include "app/mixstate.h"
#include "app/settingsfile.h"
#include "app/tickframe.h"
#include "audiofile/timecode.h"
#include "editing/cheditstrip.h"
#include "engine/engine.h"
#include "engine/enginesettings.h"
#include "mixer/dialogpeq.h"
#include "mixer/eqcontrols.h"
#include "mixer/mixer.h"
#include "widgets/trackgraphic.h"

namespace {

bool isTrackSlot(int track) { return track >= 0 && track < kMaterialTrackSlots; }

int mixerPlayRate() { return engineSettings().playRate(); }
double *monitorVolumeWord() { return engineSettings().monitorVolumeWord(); }

// Binds a window to its record, a sampling rate and the monitor volume with
// every control up to date.
void bindEqWindow(DialogPeq *window, tPEQ *peq, int rate) {
    window->sendPeqParam(peq, rate, monitorVolumeWord());
    window->setEqParamOfWidgetEq();
    window->setEqParamOfDialogEq();
}

// Binds a window at the play rate and shows it.
void openEqWindow(DialogPeq *window, tPEQ *peq) {
    bindEqWindow(window, peq, mixerPlayRate());
    window->show();
    window->refresh();
}

}  // namespace

MixerController::MixerController(SonvexCore &core, tMaterial &material, const tMixerWindows &windows)
    : mCore(core), mMaterial(material), mWindows(windows) {
    // The records follow the rate the device runs at.
    connect(&engineSettings(), &EngineSettings::playRateChanged, this, &MixerController::resetEQparameters);
}

// ---- Equaliser records and windows ------------------------------------------------

void MixerController::makeMasterEqualiser() {
    mMaterial.masterPeq = new tPEQ;
    tPEQ *master = mMaterial.masterPeq;
    // Until its window is made, the record keeps its own on switch.
    master->allOn = &master->unboundOn;
    master->totalGainDb = 0.0;
    master->totalGainLin = 1.0;
    master->band[3].mFreq = 100.0;
    master->band[2].mFreq = 400.0;
    master->band[1].mFreq = 1000.0;
    master->band[0].mFreq = 4000.0;
}

DialogPeq *MixerController::masterEqWindow() {
    tPEQ *master = mMaterial.masterPeq;
    if (mMaterial.masterPeqDialog || !master || !mWindows.window) return mMaterial.masterPeqDialog;
    auto *window = new DialogPeq(mWindows.window);
    mMaterial.masterPeqDialog = window;
    window->mTrackId = kMixerEqMasterId;
    window->setWindowTitle(QCoreApplication::translate("MainWindow", "Parametric Equalizer - TRACK MASTER"));
    {
        int fftSize = 0;
        double *left = getPlayingFftAnalyzing(kMixerEqMasterId, 0, &fftSize);
        double *right = getPlayingFftAnalyzing(kMixerEqMasterId, 1, &fftSize);
        window->setFFTPointer(0, left, right, fftSize);
        left = getPlayingFftAnalyzing(kMixerEqMasterId - 1, 0, &fftSize);
        right = getPlayingFftAnalyzing(kMixerEqMasterId - 1, 1, &fftSize);
        window->setFFTPointer(1, left, right, fftSize);
    }
    // The switch moves into the window with the state it has now.
    bindSwitch(master, window);
    connect(window, &DialogPeq::selectAllEqOnOff, this, &MixerController::selAllEqOnOff, Qt::UniqueConnection);
    connect(window, &DialogPeq::windowClosed, this, &MixerController::eqWindowCloseEvent, Qt::UniqueConnection);
    connect(window, &DialogPeq::lissajousButtonClicked, this, &MixerController::lissajousRequested);
    if (mEqHfMode) window->selectEqHfMode(true);
    // At the play rate, as the rate changes have left a window made at
    // start-up; from now on it is bound again at every rate the device is
    // restarted at (after the records' histories are cleared).
    bindEqWindow(window, master, mixerPlayRate());
    connect(&engineSettings(), &EngineSettings::playRateChanged, window,
            [window](int rate) { bindEqWindow(window, window->boundRecord(), rate); });
    return window;
}

int MixerController::getMemoryForEQ(int track) {
    if (track < 0 || track >= kMaterialTrackSlots) return 0;
    if (!mMaterial.tracks[track].peq) {
        mMaterial.tracks[track].peq = new tPEQ;
        mMaterial.tracks[track].peq->allOn = &mMaterial.tracks[track].peq->unboundOn;
    }
    publishEqTable();
    asignEQParameterTrack(track);
    return 0;
}

DialogPeq *MixerController::eqWindow(int track) {
    if (!isTrackSlot(track)) return nullptr;
    tTrack &slot = mMaterial.tracks[track];
    if (slot.peqDialog || !slot.peq || !mWindows.window) return slot.peqDialog;
    slot.peqDialog = new DialogPeq(mWindows.window);
    asignEQParameterTrack(track);
    // The rate now and at every restart of the device; the window goes with
    // its track, wherever the track's slot moves.
    slot.peqDialog->changeFs(mixerPlayRate());
    connect(&engineSettings(), &EngineSettings::playRateChanged, slot.peqDialog, &DialogPeq::changeFs);
    // A further track's window is handed its track's spectrum buffers (the
    // first track's never was).
    if (track > 0) {
        int length = 0;
        double *left = getPlayingFftAnalyzing(track, 0, &length);
        double *right = getPlayingFftAnalyzing(track, 1, &length);
        if (left && right) slot.peqDialog->setFFTPointer(0, left, right, length);
    }
    return slot.peqDialog;
}

void MixerController::bindSwitch(tPEQ *peq, DialogPeq *window) {
    if (!peq || !window || peq->allOn == &window->mAllEqOn) return;
    window->mAllEqOn = peq->allOn ? *peq->allOn : peq->unboundOn;
    peq->allOn = &window->mAllEqOn;
}

void MixerController::publishEqTable() {
    for (int i = 0; i < kMaterialTrackSlots; ++i) mCore.mEqTable[i] = mMaterial.tracks[i].peq;
    mCore.mEqTable[kMixerMasterSlot] = mMaterial.masterPeq;
}

void MixerController::resetEQparameters(int rate) {
    // The windows made follow the rate themselves (eqWindow,
    // masterEqWindow): a track window's band points above the new rate's
    // limit move down, and the master window binds its record again.
    const int count = std::min<int>(mMaterial.mixParam.trackCount, kMaterialTrackSlots);
    for (int i = 0; i < count; ++i) {
        tPEQ *peq = mMaterial.tracks[i].peq;
        if (!peq) continue;
        peq->band[3].setShelvLo(true);
        peq->band[0].setShelvLo(false);
        for (int b = 3; b >= 0; --b) peq->band[b].reCalcCoef(rate);
    }
    initEqParam();
    // The window that is not made yet would have re-rated the record.
    if (mMaterial.masterPeq && !mMaterial.masterPeqDialog) mixState_rerateAsWindow(mMaterial.masterPeq, rate);
}

void MixerController::asignEQParameterTrack(int track) {
    if (!isTrackSlot(track) || !mMaterial.tracks[track].peq) return;
    tPEQ *peq = mMaterial.tracks[track].peq;
    DialogPeq *window = mMaterial.tracks[track].peqDialog;
    if (!window) {
        // No window yet: the record keeps its own switch.
        if (!peq->allOn) peq->allOn = &peq->unboundOn;
        return;
    }
    // Pointer-to-member connections: a report whose argument types drift
    // apart from the slot's fails to compile instead of never arriving.
    // Binding again after a track deletion must not double the reports.
    connect(window, &DialogPeq::windowClosed, this, &MixerController::eqWindowCloseEvent, Qt::UniqueConnection);
    connect(window, &DialogPeq::selectAllEqOnOff, this, &MixerController::selAllEqOnOff, Qt::UniqueConnection);
    window->mTrackId = track;
    window->setWindowTitle(QCoreApplication::translate("MainWindow", "Parametric Equalizer - TRACK ") +
                           QString::number(track + 1));
    bindSwitch(peq, window);
}

void MixerController::releaseEQParameterTrack(int track) {
    if (!isTrackSlot(track) || !mMaterial.tracks[track].peqDialog) return;
    DialogPeq *window = mMaterial.tracks[track].peqDialog;
    disconnect(window, &DialogPeq::windowClosed, this, &MixerController::eqWindowCloseEvent);
    disconnect(window, &DialogPeq::selectAllEqOnOff, this, &MixerController::selAllEqOnOff);
}

void MixerController::eqIndicatorClicked() {
    DialogPeq *window = masterEqWindow();
    tPEQ *peq = mMaterial.masterPeq;
    if (!window || !peq) return;
    if (mCore.mMixerThread) mCore.mMixerThread->setMasterAnalysis(true);
    openEqWindow(window, peq);
}

void MixerController::on_pushCh1PEQ_clicked() {
    eqIndicatorClicked();
    if (DialogPeq *window = mMaterial.masterPeqDialog) window->raise();
}

void MixerController::mixerEqButtonClicked(int track) {
    DialogPeq *window = eqWindow(track);
    if (!window || !mMaterial.tracks[track].peq) return;
    openEqWindow(window, mMaterial.tracks[track].peq);
    window->raise();
    emit chEqWindowOpended(track);
}

void MixerController::selAllEqOnOff(int on, int id) {
    if (id == kMixerEqMasterId) {
        mWindows.eqLamp->changeEqIndicator(on != 0);
        emit allEqOnOffToMixer(on != 0, id);
    } else if (isTrackSlot(id)) {
        emit allEqOnOffToMixer(on != 0, id);
    }
}

void MixerController::eqWindowCloseEvent(int id, QCloseEvent *) { emit eqWindowClosed(id); }

void MixerController::initEqParam() {
    if (tPEQ *master = mMaterial.masterPeq) {
        for (int b = kEqBands - 1; b >= 0; --b) master->band[b].initParam();
    }
    for (int t = 0; t < kMaterialTrackSlots; ++t) {
        if (!mMaterial.tracks[t].peq) continue;
        for (int b = kEqBands - 1; b >= 0; --b) mMaterial.tracks[t].peq->band[b].initParam();
    }
    // The engine runs its own copies of the filters.
    gAudioThread_clearAllEqHistory();
}

void MixerController::initEQParams(int track) {
    if (!isTrackSlot(track) || !mMaterial.tracks[track].peq) return;
    mixState_applyEqDefaults(mMaterial.tracks[track].peq, gEditorDefaults.eqBand, gEditorDefaults.eqAllOn,
                             gEditorDefaults.eqTotalGainDb);
}

void MixerController::autoSetupMixerTrackParam(int track) {
    if (!isTrackSlot(track)) return;
    tMixChParam &ch = mMaterial.mixParam.ch[track];
    mixState_newTrackSlot(&ch, ch.channels);
}

void MixerController::ChDelayValueChangeEvent(int track, double ms) {
    if (!isTrackSlot(track)) return;
    mMaterial.mixParam.ch[track].delayMs = ms;
    // The delayed track moves along the time axis of both views.
    emit trackDelayChanged(track);
    if (chEditStrip *graph = mWindows.volumeGraph.built()) {
        const int row = graph->searchDrawTrack(track);
        if (row >= 0)
            graph->setDelaySample(jobRecord_startOffset(mMaterial.tracks[track].fileInfo.sampleRate, ms),
                                                 row);
    }
}

void MixerController::setDelayTimeClickEvent() {
    const int count = std::clamp<int>(mMaterial.mixParam.trackCount, 1, kMaterialTrackSlots);
    const int height = std::max(1, mWindows.trackView->height());
    // A position outside the view counts as the nearest track.
    const int track = std::clamp(int(int64_t(mTrackMousePos.y()) * count / height), 0, count - 1);
    const QString number = QString::number(track + 1);
    bool ok = false;
    const QString text = QInputDialog::getText(
        mWindows.window, QCoreApplication::translate("MainWindow", "Please set Delay of Track ") + number,
        QCoreApplication::translate("MainWindow", "Delay Time[msec] of Track ") + number + QStringLiteral(" = "),
        QLineEdit::Normal, QString::number(int64_t(mMaterial.mixParam.ch[track].delayMs)), &ok);
    if (!ok) return;
    bool isNumber = false;
    double ms = text.trimmed().toDouble(&isNumber);
    if (!isNumber) ms = 0.0;
    mMaterial.mixParam.ch[track].delayMs = ms;
    emit delayTimeChanged(track, ms);
}
void MixerController::selectEqHFmode(bool checked) {
    mEqHfMode = checked;
    if (DialogPeq *master = mMaterial.masterPeqDialog) master->selectEqHfMode(checked);
}

// ---- The mixer window and the mixer-analysis thread ----------------------------------

void MixerController::showMixerWindow() {
    mixer *window = mWindows.mixerWindow.get();
    if (!window) return;
    window->repaint();
    window->show();
    window->raise();
    window->redrawWindow();
    emit openMixerWindow();
}

void MixerController::analysisPaused(bool paused) {
    if (mCore.mMixerThread) mCore.mMixerThread->setAnalysisOn(!paused);
}

void MixerController::tellAnalysisTrackCount(int count) {
    if (!mCore.mMixerThread) return;
    mCore.mMixerTransactParams.status = 0;
    mCore.mMixerTransactParams.trackCount = count;
    mCore.mMixerTransactParams.sampleRate = engineSettings().playRateWord();
    mCore.mMixerThread->setParams(&mCore.mMixerTransactParams);
}

void MixerController::setMixerThreadParams(int trackCount) {
    mCore.mMixerTransactParams.status = 0;
    mCore.mMixerTransactParams.trackCount = trackCount;
    mCore.mMixerTransactParams.sampleRate = engineSettings().playRateWord();
}

void MixerController::tickAnalysisFeeds(const tTickFrame &) {
    if (mMaterial.masterPeqDialog) {
        int order = 0;
        (void)getPlayingFftAnalyzing(kMixerEqMasterId, 0, &order);
        mMaterial.masterPeqDialog->setFFTOrder(order);
    }
}
