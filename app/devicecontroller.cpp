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
#include "trace/debugclient.h"
#include "widgets/dialogselectfs.h"

namespace {

const QString kOffline = QStringLiteral("(offline)");
const QString kAuto = QStringLiteral("AUTO");
const QString kRecFormatPcm = QStringLiteral("WAV(PCM)");
constexpr int kFirstDsdRate = 2822400;

QStringList comboTexts(const QComboBox *box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
}

}  // namespace

DeviceController::DeviceController(SonvexCore &core, tMaterial &material, const tDeviceWidgets &widgets)
    : mCore(core),
      mMaterial(material),
      mWidgets(widgets),
      mWatchdog(widgets.window, widgets.playDevice, widgets.playRate, [this] { return mDriverType; }),
      mCaptureRing(core) {
    connect(&mWatchdog, &DeviceWatchdog::deviceLost, this, [this] {
        emit stopPressed();
        if (mMaterial.tracks[0].audioThread) mMaterial.tracks[0].audioThread->setForceStatus(0);
        on_comboBox_driver_currentIndexChanged(0);
        selectPlayRecDevice(0, mRecDevIndex);
    });
    connect(&mWatchdog, &DeviceWatchdog::selectRequested, this,
            [this](int device) { selectPlayRecDevice(device, mRecDevIndex); });
}

// ---- Device lists -------------------------------------------------------

void DeviceController::on_comboBox_driver_currentIndexChanged(int) {
    for (QString &name : mDeviceNames) name.clear();
    QStringList outputs, inputs;
    if (mCore.mDevices.enumerate) mCore.mDevices.enumerate(&outputs, &inputs);

    // Not ready before the lists are emptied: emptying them runs their
    // change slots, and no selection may boot a device from a half-built
    // list.
    mDeviceListsReady = false;
    mRateListReady = false;
    DialogRecSetup *setup = mWindows.recSetup;
    mWidgets.playDevice->clear();
    mWidgets.playDevice->setCurrentIndex(-1);
    if (setup) {
        setup->clearDevice(kDevTypePlay);
        setup->setCurrentDevice(kDevTypePlay, -1);
    }
    mWidgets.recDevice->clear();
    if (setup) setup->clearDevice(kDevTypeRec);
    mWidgets.recDevice->setCurrentIndex(-1);
    mDriverType = kDriverCoreAudio;

    // The set-up window's record list has no placeholder of its own.
    const QString placeholder = deviceLists_placeholder(int(outputs.size()));
    mWidgets.playDevice->addItem(placeholder);
    if (setup) setup->addDevice(kDevTypePlay, placeholder);
    mWidgets.recDevice->addItem(placeholder);
    for (int i = 0; i < outputs.size() && i < kDeviceNames; ++i) {
        mDeviceNames[i] = outputs[i];
        if (setup) setup->addDevice(kDevTypePlay, outputs[i]);
        mWidgets.playDevice->addItem(outputs[i]);
    }
    for (int i = 0; i < inputs.size() && i < kDeviceNames; ++i) {
        if (setup) setup->addDevice(kDevTypeRec, inputs[i]);
        mWidgets.recDevice->addItem(inputs[i]);
    }

    const int s = deviceLists_initialSelection(mWidgets.playDevice->count());
    mWidgets.playDevice->setCurrentIndex(s);
    if (setup) setup->setCurrentDevice(kDevTypePlay, s);
    mWidgets.recDevice->setCurrentIndex(s);
    mDeviceListsReady = true;
    mRateListReady = true;

    mCaptureRing.setInMonitor_RecBuffer(
        0, mCore.mDevices.bufferFrames ? mCore.mDevices.bufferFrames() : mCaptureRing.deviceBufferFrames());
    setAudioIODriver(tDriverComboBox(mDriverType));
    selectPlayRecDevice(s, mRecDevIndex);
}

bool DeviceController::switchable_asioDev(int index) {
    if (!mDeviceListsReady) return false;
    if (index > 0) return true;
    emit stopPressed();
    mFillingOffline = true;
    mWidgets.playRate->clear();
    mWidgets.playRate->addItem(kOffline);
    if (mWindows.recSetup) {
        mWindows.recSetup->ComboboxPlayFreq->clear();
        mWindows.recSetup->ComboboxPlayFreq->addItem(kOffline);
        mWindows.recSetup->comboboxRecFreq->clear();
        mWindows.recSetup->comboboxRecFreq->addItem(kOffline);
    }
    mWidgets.recRate->clear();
    mWidgets.recRate->addItem(kOffline);
    mFillingOffline = false;
    return false;
}

void DeviceController::selectPlayRecDevice(int play, int rec) {
    mPlayDevIndex = play;
    if (switchable_asioDev(play) && mDriverType == kDriverCoreAudio) {
        mDop.forgetAnswer();
        bootCoreAudioDevice(play, rec);
    }
}

void DeviceController::selectPlayDevice(int play) { selectPlayRecDevice(play, mRecDevIndex); }

void DeviceController::selectRecDevice(int index) {
    mWatchdog.expectBufferChange();
    if (mDriverType != kDriverCoreAudio) return;
    mDop.forgetAnswer();
    bootCoreAudioDevice(index - 1, index - 1);
}

void DeviceController::resumeAudioDriverType(int driver) {
    const int previous = mWidgets.driver->currentIndex();
    mWidgets.driver->setCurrentIndex(driver);
    if (mWindows.recSetup) mWindows.recSetup->comboBox_driver->setCurrentIndex(driver);
    if (mWidgets.driver->currentIndex() == previous) on_comboBox_driver_currentIndexChanged(previous);
}

void DeviceController::resumeAudioDevice(QString deviceName, QString playRateText) {
    // Each driver list that changes its index rebuilds the device lists
    // through its own report; when the main list keeps its index the rebuild
    // runs here.
    const int previous = mWidgets.driver->currentIndex();
    mWidgets.driver->setCurrentIndex(mDriverType);
    if (mWindows.recSetup) mWindows.recSetup->comboBox_driver->setCurrentIndex(mDriverType);
    if (mDriverType == previous) on_comboBox_driver_currentIndexChanged(previous);
    // Every rebuild leaves the CoreAudio driver, so the fallback from an
    // empty ASIO list to WASAPI never applies here.

    const int n = mWidgets.playDevice->count();
    if (n <= 1) return;  // no device: nothing booted, no rate restored
    if (n > 2) {
        const int i = deviceLists_findEntry(comboTexts(mWidgets.playDevice), deviceName);
        mWidgets.playDevice->setCurrentIndex(i);
        // The set-up window's echo, when its list changes, runs one
        // selection of its own before this one.
        if (mWindows.recSetup) mWindows.recSetup->setCurrentDevice(kDevTypePlayShown, i);
        selectPlayRecDevice(i, mRecDevIndex);
    }
    if (mWidgets.playRate->count() == 1) return;
    const int j = deviceLists_findEntry(comboTexts(mWidgets.playRate), playRateText);
    mWidgets.playRate->setCurrentIndex(j);
    if (mWindows.recSetup) mWindows.recSetup->ComboboxPlayFreq->setCurrentIndex(j);
}

void DeviceController::on_comboBox_asioDev_activated(int index) {
    // The set-up window's list first: when it changes, its echo selects and
    // boots the device once, then this slot does so again.
    if (mWindows.recSetup) mWindows.recSetup->setCurrentDevice(kDevTypePlay, index);
    selectPlayRecDevice(index, mRecDevIndex);
}

void DeviceController::playDeviceChanged(int index) {
    if (DebugClient::sDebugLevel >= 10) {
        DebugClient::SendTrace(QStringLiteral("PlayDeviceChanged ") + QString::number(index), "MAIN", 10, __FILE__,
                               __LINE__, "playDeviceChanged");
        if (index < 0)
            DebugClient::SendTrace(QStringLiteral("Invalid PlayDeviceChanged ") + QString::number(index), "MAIN", 10,
                                   __FILE__, __LINE__, "playDeviceChanged");
    }
    mWidgets.playDevice->setCurrentIndex(index);
    if (mWindows.recSetup) mWindows.recSetup->setCurrentDevice(kDevTypePlay, index);
    selectPlayRecDevice(index, mRecDevIndex);
}

void DeviceController::on_comboBox_recDev_currentIndexChanged(int index) {
    mRecDevIndex = index;
    if (mWindows.recSetup) mWindows.recSetup->setCurrentDevice(kDevTypeRec, index);
    selectPlayRecDevice(mPlayDevIndex, index);
}

void DeviceController::recDevSelectEventAtRecSetup(int index) {
    mRecDevIndex = index;
    // Only a change runs the list's own slot. While the list is being
    // emptied it already reports -1 but would report it again on every
    // call, and that slot echoes into the set-up window, which echoes back.
    if (mWidgets.recDevice->currentIndex() != index) mWidgets.recDevice->setCurrentIndex(index);
}

void DeviceController::showRecSetup(bool) {
    if (!mWindows.recSetup) return;
    mWindows.recSetup->setCurrentDevice(kDevTypePlayShown, mPlayDevIndex);
    mWindows.recSetup->show();
}

void DeviceController::on_comboBox_PlayRec_currentIndexChanged(int index) {
    const bool rec = index != 0;
    mWidgets.playRate->setVisible(!rec);
    mWidgets.playDevice->setVisible(!rec);
    mWidgets.recRate->setVisible(rec);
    mWidgets.recDevice->setVisible(rec);
}

QString DeviceController::getAsioDev_firstItem(int count) { return deviceLists_placeholder(count); }

void DeviceController::DeviceListClicked() {
    QStringList kept;
    for (int i = 0; i + 1 < mWidgets.playDevice->count() && i < kDeviceNames; ++i) kept << mDeviceNames[i];
    QStringList outputs, inputs;
    if (mCore.mDevices.enumerate) mCore.mDevices.enumerate(&outputs, &inputs);
    if (!deviceLists_sameOutputs(kept, outputs)) {
        if (mWatchdog.watchdogEnabled()) {
            setWDT(20000);
            mWatchdog.setWatchdogEnabled(false);
            mUsbProbe.serachZOLTUSBAudio();
            on_comboBox_driver_currentIndexChanged(mWidgets.driver->currentIndex());
            setWDT(20000);
            mWatchdog.setWatchdogEnabled(true);
        } else {
            mUsbProbe.serachZOLTUSBAudio();
            on_comboBox_driver_currentIndexChanged(mWidgets.driver->currentIndex());
        }
    }
    mCaptureRing.setInMonitor_RecBuffer(
        0, mCore.mDevices.bufferFrames ? mCore.mDevices.bufferFrames() : mCaptureRing.deviceBufferFrames());
}

// ---- Device boot and the DoP table ----------------------------------------

void DeviceController::bootCoreAudioDevice(int play, int rec) {
    initDsdParameters(mPlayFs);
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
    DialogRecSetup *setup = mWindows.recSetup;
    QComboBox *rateLists[4] = {mWidgets.playRate, setup ? setup->ComboboxPlayFreq : nullptr,
                               setup ? setup->comboboxRecFreq : nullptr, mWidgets.recRate};
    for (QComboBox *list : rateLists) {
        if (!list) continue;
        list->clear();
        list->addItem(kAuto);
    }
    if (setup) {
        setup->BounceFormat->clear();
        setup->BounceFormat->addItem(kRecFormatPcm);
    }

    const QString device = mWidgets.playDevice->currentText();
    const tDopLookup lookup = mDop.lookUp(device);

    const tPlayRateList list =
        playRates_build(mBootedDeviceRates, mDop.dopAllowed() || mDop.dopKnown(), lookup.dop, mDop.dsdNativeDevice());
    mDeviceRateCount = 0;
    for (int rate : list.rates) {
        if (mDeviceRateCount >= kDeviceRates) break;
        for (QComboBox *rates : rateLists) {
            if (rates) rates->addItem(playRates_text(rate));
        }
        mDeviceRates[mDeviceRateCount++] = rate;
    }
    if (setup && list.dsd) setup->BounceFormat->addItems({QStringLiteral("DSDIFF(DSD)"), QStringLiteral("DSF(DSD)")});

    mCaptureRing.setInMonitor_RecBuffer(
        0, mCore.mDevices.bufferFrames ? mCore.mDevices.bufferFrames() : mCaptureRing.deviceBufferFrames());
    mRateListReady = true;
    on_comboBox_asioFreq_currentIndexChanged(0);
}

void DeviceController::selectedPlayDSDtoPCM() {
    mPlayFs /= 16;
    mPlayFsIndex = uint32_t(getFreqIndexFromFsValue(mPlayFs));
    mDop.answer(false);
    bootCoreAudioDevice(mPlayDevIndex, mRecDevIndex);
    changeFs(mPlayFs);
    if (mPlayDevIndex > 0 && mPlayDevIndex <= kDeviceNames) mDop.registerDopDevList(mDeviceNames[mPlayDevIndex - 1], false);
    if (mWindows.selectFs) mWindows.selectFs->hide();
}

void DeviceController::selectedPlayDSDtoDSD() {
    mDop.answer(true);
    if (mPlayDevIndex > 0 && mPlayDevIndex <= kDeviceNames) mDop.registerDopDevList(mDeviceNames[mPlayDevIndex - 1], true);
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
    if (mFillingOffline) {
        mRateChanging = false;
        return;
    }
    selectPlayFs();
    setPlayFs(playRates_fit(mPlayFs, deviceRateList()));
    mPlayFsIndex = uint32_t(getFreqIndexFromFsValue(mPlayFs));
    changeFs(mPlayFs);
    if (mDriverType == kDriverAsio && recordingState == kRecArmed) mRecRestart = true;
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
    if (named > 0) {
        mAutoRate = false;
        setPlayFs(named);
    } else {
        mAutoRate = true;
        setPlayFs(selectPlaySampleRate(0));
    }
    mPlayFsIndex = uint32_t(getFreqIndexFromFsValue(mPlayFs));
}

int DeviceController::selectPlaySampleRate(int) {
    if (mMaterial.tracks[0].path.isEmpty()) return 44100;
    return playRates_autoChoice(int(mMaterial.tracks[0].fileInfo.sampleRate), deviceRateList());
}

int DeviceController::selectAutoFs() {
    const QVector<int> rates = deviceRateList();
    setPlayFs(playRates_fit(mPlayFs, rates));
    mPlayFsIndex = uint32_t(getFreqIndexFromFsValue(mPlayFs));
    const bool askDop = rates.contains(mPlayFs) && mPlayFs >= 2822400 && !mDop.dopAnswered() && !mDop.dopKnown();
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
    if (!mRateListReady || mPlayDevIndex <= 0 || mWidgets.playRate->currentText() == kOffline) return;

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
    const bool restarted = !mCore.mDevices.restartAt ||
                           mCore.mDevices.restartAt(mPlayDevIndex - 1, mRecDevIndex > 0 ? mRecDevIndex - 1 : -1, rate);
    if (restarted) mCore.freeRetiredCaptureBlocks();
    setWDT(20000);
    mWatchdog.setWatchdogEnabled(true);

    COscClass.setOscFS(rate);
    if (oscOn) COscClass.sOscOn();
    // The oscillator and export windows, the equalisers, the analysis and
    // the reverb follow the rate themselves.
    engineSettings().setPlayRate(rate);
    clearMasterPeaks();
    // The device thread takes the new rate's records at its next buffer and
    // reports nothing; a short fixed pause before anything plays at it.
    QThread::msleep(10);
}

// ---- DSD purity and recordable channels ---------------------------

bool DeviceController::checkDsdPurity() { return dsdPurityAt(engineSettings().monitorVolumeDb()); }

bool DeviceController::dsdPurityAt(double volumeDb) const {
    return monitorVolume_dsdPure(mMaterial.masterPeq, volumeDb, mPlayFs, int(mMaterial.tracks[0].fileInfo.sampleRate),
                                 mMaterial.mixParam.trackCount);
}

int DeviceController::getRecordableChannels() {
    switch (mDriverType) {
    case kDriverWasapi: return mWidgets.recDevice->currentIndex() > 0 ? 2 : 0;
    case kDriverAsio: return mInputChannels;
    default: return 2;
    }
}

// ---- The automatic play rate ------------------------------------------------------

void DeviceController::chooseAutoPlayRate(int fileRate) {
    const QVector<int> rates = deviceRateList();
    const int r = playRates_fit(playRates_autoChoice(fileRate, rates), rates);
    setPlayFs(r);
    mPlayFsIndex = uint32_t(getFreqIndexFromFsValue(r));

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
    if (mPlayDevIndex > 0) {
        clearDisplayRings();
        changeFs(r);
    }
}
