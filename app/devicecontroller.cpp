// The main window's audio devices and rates (app/devicecontroller.h).
//
// The device layer is reached through mCore.mDevices. The recording set-up
// window's device and rate lists mirror the main form's: every step fills
// and selects both, and the window's own reports come back to the same
// slots (the window reports a play device only when it differs from the
// last one it reported, which keeps the echo from looping).
#include "app/devicecontroller.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstring>

#include "app/devicelists.h"
#include "app/mainstates.h"
#include "app/meterrings.h"
#include "app/monitorvolume.h"
#include "app/transportlogic.h"
#include "audiofile/audiohelpers.h"
#include "base/alignedalloc.h"
#include "dsp/oscillator.h"
#include "editing/dialogrecsetup.h"
#include "engine/engine.h"
#include "engine/enginesettings.h"
#include "engine/enginethreads.h"
#include "widgets/dialogselectfs.h"

namespace {

const QString kOffline = QStringLiteral("(offline)");
const QString kAuto = QStringLiteral("AUTO");
const QString kRecFormatPcm = QStringLiteral("WAV(PCM)");
constexpr int kFirstDsdRate = 2822400;
constexpr int kStartPlayRate = 44100;

int playRate() { return engineSettings().playRate(); }

}  // namespace

DeviceController::DeviceController(SonvexCore &core, tMaterial &material, const tDeviceWidgets &widgets)
    : mCore(core),
      mMaterial(material),
      mWidgets(widgets),
      mWatchdog(widgets.window, widgets.playDevice, widgets.playRate, [this] { return mSelection.driverType(); }),
      mCaptureRing(core),
      mSelection(core, widgets, mCaptureRing, mWatchdog) {
    // A window starts at the start rate, whatever an earlier one left.
    engineSettings().setPlayRate(kStartPlayRate);
    connect(&mWatchdog, &DeviceWatchdog::deviceLost, this, [this] {
        emit stopPressed();
        if (mMaterial.tracks[0].audioThread) mMaterial.tracks[0].audioThread->setForceStatus(0);
        mSelection.on_comboBox_driver_currentIndexChanged(0);
        mSelection.selectPlayRecDevice(0, mSelection.recDevIndex());
    });
    connect(&mWatchdog, &DeviceWatchdog::selectRequested, this,
            [this](int device) { mSelection.selectPlayRecDevice(device, mSelection.recDevIndex()); });
    connect(&mSelection, &DeviceSelection::stopPressed, this, &DeviceController::stopPressed);
    connect(&mSelection, &DeviceSelection::listsReady, this, [this](bool ready) { mRateListReady = ready; });
    // Every selection starts with the DSD question unanswered.
    connect(&mSelection, &DeviceSelection::bootRequested, this, [this](int play, int rec) {
        mDop.forgetAnswer();
        bootCoreAudioDevice(play, rec);
    });
}

void DeviceController::setWindows(const tDeviceWindows &windows) {
    mWindows = windows;
    mSelection.setRecSetup(windows.recSetup);
}

// ---- Device boot and the DoP table ----------------------------------------

void DeviceController::bootCoreAudioDevice(int play, int rec) {
    initDsdParameters(playRate());
    mRateListReady = false;
    if (mCore.mDevices.select && (play > 0 || rec > 0))
        mCore.mDevices.select(play > 0 ? play - 1 : -1, rec > 0 ? rec - 1 : -1);
    // The channel counts the monitor channels are passed on with.
    if (mCore.mDevices.channels) {
        if (play > 0) mOutputChannels = mCore.mDevices.channels(play - 1, false);
        mInputChannels = rec > 0 ? mCore.mDevices.channels(rec - 1, true) : 0;
    }
    // The device layer says nothing when a selection has settled; its rate
    // table is read after a short fixed pause.
    QThread::msleep(10);
    // Without a play device the rate table of the previous boot stays.
    if (play > 0) mBootedDeviceRates = mCore.mDevices.rates ? mCore.mDevices.rates(play - 1) : QVector<int>();

    // The four rate lists in their order; the set-up window's format list
    // offers the DSD formats only when a DSD rate is listed.
    const tRecSetupRef &setup = mWindows.recSetup;
    const auto eachRateList = [&](auto &&main, auto &&window) {
        if (mWidgets.playRate) main(mWidgets.playRate);
        if (setup) {
            window(tRecSetupState::kPlayRates);
            window(tRecSetupState::kRecRates);
        }
        if (mWidgets.recRate) main(mWidgets.recRate);
    };
    eachRateList(
        [](QComboBox *list) {
            list->clear();
            list->addItem(kAuto);
        },
        [&setup](tRecSetupState::tList list) {
            setup.clearList(list);
            setup.addItems(list, {kAuto});
        });
    if (setup) {
        setup.clearList(tRecSetupState::kFormats);
        setup.addItems(tRecSetupState::kFormats, {kRecFormatPcm});
    }

    const QString device = mWidgets.playDevice->currentText();
    const tDopLookup lookup = mDop.lookUp(device);

    const tPlayRateList list =
        playRates_build(mBootedDeviceRates, mDop.dopAllowed() || mDop.dopKnown(), lookup.dop, mDop.dsdNativeDevice());
    mDeviceRateCount = 0;
    for (int rate : list.rates) {
        if (mDeviceRateCount >= kDeviceRates) break;
        const QString text = playRates_text(rate);
        eachRateList([&text](QComboBox *list) { list->addItem(text); },
                     [&setup, &text](tRecSetupState::tList list) { setup.addItems(list, {text}); });
        mDeviceRates[mDeviceRateCount++] = rate;
    }
    if (setup && list.dsd)
        setup.addItems(tRecSetupState::kFormats, {QStringLiteral("DSDIFF(DSD)"), QStringLiteral("DSF(DSD)")});

    mCaptureRing.setInMonitor_RecBuffer(
        0, mCore.mDevices.bufferFrames ? mCore.mDevices.bufferFrames() : mCaptureRing.deviceBufferFrames());
    mRateListReady = true;
    on_comboBox_asioFreq_currentIndexChanged(0);
}

void DeviceController::selectedPlayDSDtoPCM() {
    engineSettings().setPlayRate(playRate() / 16);
    mDop.answer(false);
    bootCoreAudioDevice(mSelection.playDevIndex(), mSelection.recDevIndex());
    changeFs(playRate());
    const int play = mSelection.playDevIndex();
    if (play > 0 && play <= kDeviceNames) mDop.registerDopDevList(mSelection.outputName(play - 1), false);
    if (mWindows.selectFs) mWindows.selectFs->hide();
}

void DeviceController::selectedPlayDSDtoDSD() {
    mDop.answer(true);
    const int play = mSelection.playDevIndex();
    if (play > 0 && play <= kDeviceNames) mDop.registerDopDevList(mSelection.outputName(play - 1), true);
    if (mWindows.selectFs) mWindows.selectFs->hide();
}

// ---- Play rate and device rate ----------------------------------------------

QVector<int> DeviceController::deviceRateList() const {
    return QVector<int>(mDeviceRates, mDeviceRates + mDeviceRateCount);
}

void DeviceController::clearDisplayRings() {
    if (mWindows.meters) mWindows.meters->clearDisplayRings();
}

// The list index matters only to the ASIO driver's record-rate list, which
// this program does not have.
void DeviceController::on_comboBox_asioFreq_currentIndexChanged(int) {
    mRateChanging = true;
    const int recordingState = recState();
    emit playbackStopRequested();
    clearDisplayRings();
    if (mSelection.fillingOffline()) {
        mRateChanging = false;
        return;
    }
    selectPlayFs();
    engineSettings().setPlayRate(playRates_fit(playRate(), deviceRateList()));
    changeFs(playRate());
    if (mSelection.driverType() == kDriverAsio && recordingState == kRecArmed) mRecRestart = true;
    clearDisplayRings();
    emit countersReset();
    mRateChanging = false;
    mReselectRate = true;
}

void DeviceController::selectPlayFs() {
    const QString text = mWidgets.playRate->currentText();
    if (text == kOffline) {
        mAutoRate = false;
        return;
    }
    const int named = playRates_fromText(text);
    mAutoRate = named <= 0;
    engineSettings().setPlayRate(mAutoRate ? selectPlaySampleRate(0) : named);
}

int DeviceController::selectPlaySampleRate(int) {
    if (mMaterial.tracks[0].path.isEmpty()) return 44100;
    return playRates_autoChoice(int(mMaterial.tracks[0].fileInfo.sampleRate), deviceRateList());
}

int DeviceController::selectAutoFs() {
    const QVector<int> rates = deviceRateList();
    const int rate = playRates_fit(playRate(), rates);
    engineSettings().setPlayRate(rate);
    const bool askDop = rates.contains(rate) && rate >= kFirstDsdRate && !mDop.dopAnswered() && !mDop.dopKnown();
    return askDop ? -1 : 0;
}

void DeviceController::playFreqChanged(int index) { mWidgets.playRate->setCurrentIndex(index); }

void DeviceController::on_comboBox_recFreq_currentIndexChanged(int) {
    if (recState() == kRecArmed) {
        emit playbackStopRequested();
        mRecRestart = true;
    }
}

void DeviceController::clearMasterPeaks() {
    if (mWindows.meters) mWindows.meters->clearMasterPeaks();
}

void DeviceController::changeFs(int rate) {
    mWatchdog.expectBufferChange();
    const bool oscOn = COscClass.getOscStatus();
    clearMasterPeaks();
    if (!mRateListReady || mSelection.playDevIndex() <= 0 || mWidgets.playRate->currentText() == kOffline) return;

    COscClass.sOscOff();
    setWDT(20000);
    mWatchdog.setWatchdogEnabled(false);
    // Pressed as the user would press Stop: a playback cut short by the
    // rate change is not a playback that reached its end, so its cursor
    // stays where it was heard.
    emit stopPressed();
    initDsdParameters(rate);
    // Stopping the stream, setting the device's rate and starting the
    // stream again are jobs of the device control thread. Once the stream
    // has stopped nothing reads the capture blocks that a larger device
    // buffer replaced; while it may not have, they are kept.
    const int play = mSelection.playDevIndex();
    const int rec = mSelection.recDevIndex();
    const bool restarted =
        !mCore.mDevices.restartAt || mCore.mDevices.restartAt(play - 1, rec > 0 ? rec - 1 : -1, rate);
    if (restarted) mCore.freeRetiredCaptureBlocks();
    setWDT(20000);
    mWatchdog.setWatchdogEnabled(true);

    COscClass.setOscFS(rate);
    if (oscOn) COscClass.sOscOn();
    // The oscillator and export windows, the equalisers, the analysis and
    // the reverb follow the rate themselves.
    engineSettings().deviceRestartedAt(rate);
    clearMasterPeaks();
    // The device thread takes the new rate's records at its next buffer and
    // reports nothing; a short fixed pause before anything plays at it.
    QThread::msleep(10);
}

// ---- DSD purity and recordable channels ---------------------------

bool DeviceController::checkDsdPurity() { return dsdPurityAt(engineSettings().monitorVolumeDb()); }

bool DeviceController::dsdPurityAt(double volumeDb) const {
    return monitorVolume_dsdPure(mMaterial.masterPeq, volumeDb, playRate(),
                                 int(mMaterial.tracks[0].fileInfo.sampleRate), mMaterial.mixParam.trackCount);
}

int DeviceController::getRecordableChannels() {
    switch (mSelection.driverType()) {
    case kDriverWasapi: return mWidgets.recDevice->currentIndex() > 0 ? 2 : 0;
    case kDriverAsio: return mInputChannels;
    default: return 2;
    }
}

// ---- The automatic play rate ------------------------------------------------------

void DeviceController::chooseAutoPlayRate(int fileRate) {
    const QVector<int> rates = deviceRateList();
    const int r = playRates_fit(playRates_autoChoice(fileRate, rates), rates);
    engineSettings().setPlayRate(r);

    // A DSD rate on a device whose way with DSD nobody has told us yet: the
    // user decides between PCM at a sixteenth of the rate and DSD.
    if (r >= kFirstDsdRate && !mDop.dopAnswered() && !mDop.dopKnown() && mWindows.selectFs) {
        mWindows.selectFs->setPCMButtonText(selectFsPcmButtonText(r));
        mWindows.selectFs->setDSDButtonText(selectFsDsdButtonText(r));
        const QWidget *w = mWidgets.window;
        const QRect frame(w->x(), w->y(), w->width(), w->height());
        mWindows.selectFs->move(selectFsPosition(frame, mWindows.selectFs->size()));
        mWindows.selectFs->show();
    }
    if (mSelection.playDevIndex() > 0) {
        clearDisplayRings();
        changeFs(r);
    }
}
