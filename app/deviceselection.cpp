// The main window's device lists and the choice of device
// (app/deviceselection.h).
//
// The device layer is reached through mCore.mDevices. The recording set-up
// window's device and rate lists mirror the main form's: every step fills
// and selects both, and the window's own reports come back to the same
// slots (the window reports a play device only when it differs from the
// last one it reported, which keeps the echo from looping).
#include "app/deviceselection.h"

#include <QComboBox>

#include "app/capturering.h"
#include "app/devicelists.h"
#include "app/devicewatchdog.h"
#include "app/sonvexcore.h"
#include "editing/dialogrecsetup.h"
#include "engine/engine.h"
#include "trace/debugclient.h"

namespace {

const QString kSelectionOffline = QStringLiteral("(offline)");

QStringList comboTexts(const QComboBox *box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
}

}  // namespace

DeviceSelection::DeviceSelection(SonvexCore &core, const tDeviceWidgets &widgets, CaptureRing &captureRing,
                                 DeviceWatchdog &watchdog)
    : mCore(core), mWidgets(widgets), mCaptureRing(captureRing), mWatchdog(watchdog) {}

void DeviceSelection::on_comboBox_driver_currentIndexChanged(int) {
    for (QString &name : mDeviceNames) name.clear();
    QStringList outputs, inputs;
    if (mCore.mDevices.enumerate) mCore.mDevices.enumerate(&outputs, &inputs);

    // Not ready before the lists are emptied: emptying them runs their
    // change slots, and no selection may boot a device from a half-built
    // list.
    mDeviceListsReady = false;
    emit listsReady(false);
    const tRecSetupRef &setup = mRecSetup;
    mWidgets.playDevice->clear();
    mWidgets.playDevice->setCurrentIndex(-1);
    if (setup) {
        setup.clearDevice(kDevTypePlay);
        setup.setCurrentDevice(kDevTypePlay, -1);
    }
    mWidgets.recDevice->clear();
    if (setup) setup.clearDevice(kDevTypeRec);
    mWidgets.recDevice->setCurrentIndex(-1);
    mDriverType = kDriverCoreAudio;

    // The set-up window's record list has no placeholder of its own.
    const QString placeholder = deviceLists_placeholder(int(outputs.size()));
    mWidgets.playDevice->addItem(placeholder);
    if (setup) setup.addDevice(kDevTypePlay, placeholder);
    mWidgets.recDevice->addItem(placeholder);
    for (int i = 0; i < outputs.size() && i < kDeviceNames; ++i) {
        mDeviceNames[i] = outputs[i];
        if (setup) setup.addDevice(kDevTypePlay, outputs[i]);
        mWidgets.playDevice->addItem(outputs[i]);
    }
    for (int i = 0; i < inputs.size() && i < kDeviceNames; ++i) {
        if (setup) setup.addDevice(kDevTypeRec, inputs[i]);
        mWidgets.recDevice->addItem(inputs[i]);
    }

    const int s = deviceLists_initialSelection(mWidgets.playDevice->count());
    mWidgets.playDevice->setCurrentIndex(s);
    if (setup) setup.setCurrentDevice(kDevTypePlay, s);
    mWidgets.recDevice->setCurrentIndex(s);
    mDeviceListsReady = true;
    emit listsReady(true);

    mCaptureRing.setInMonitor_RecBuffer(
        0, mCore.mDevices.bufferFrames ? mCore.mDevices.bufferFrames() : mCaptureRing.deviceBufferFrames());
    setAudioIODriver(tDriverComboBox(mDriverType));
    selectPlayRecDevice(s, mRecDevIndex);
}

bool DeviceSelection::switchable_asioDev(int index) {
    if (!mDeviceListsReady) return false;
    if (index > 0) return true;
    emit stopPressed();
    mFillingOffline = true;
    mWidgets.playRate->clear();
    mWidgets.playRate->addItem(kSelectionOffline);
    if (mRecSetup) {
        mRecSetup.clearList(tRecSetupState::kPlayRates);
        mRecSetup.addItems(tRecSetupState::kPlayRates, {kSelectionOffline});
        mRecSetup.clearList(tRecSetupState::kRecRates);
        mRecSetup.addItems(tRecSetupState::kRecRates, {kSelectionOffline});
    }
    mWidgets.recRate->clear();
    mWidgets.recRate->addItem(kSelectionOffline);
    mFillingOffline = false;
    return false;
}

void DeviceSelection::selectPlayRecDevice(int play, int rec) {
    mPlayDevIndex = play;
    if (switchable_asioDev(play) && mDriverType == kDriverCoreAudio) emit bootRequested(play, rec);
}

void DeviceSelection::selectPlayDevice(int play) { selectPlayRecDevice(play, mRecDevIndex); }

void DeviceSelection::selectRecDevice(int index) {
    mWatchdog.expectBufferChange();
    if (mDriverType != kDriverCoreAudio) return;
    emit bootRequested(index - 1, index - 1);
}

void DeviceSelection::resumeAudioDriverType(int driver) {
    const int previous = mWidgets.driver->currentIndex();
    mWidgets.driver->setCurrentIndex(driver);
    if (mRecSetup) mRecSetup.setDriver(driver);
    if (mWidgets.driver->currentIndex() == previous) on_comboBox_driver_currentIndexChanged(previous);
}

void DeviceSelection::resumeAudioDevice(QString deviceName, QString playRateText) {
    // Each driver list that changes its index rebuilds the device lists
    // through its own report; when the main list keeps its index the rebuild
    // runs here.
    const int previous = mWidgets.driver->currentIndex();
    mWidgets.driver->setCurrentIndex(mDriverType);
    if (mRecSetup) mRecSetup.setDriver(mDriverType);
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
        if (mRecSetup) mRecSetup.setCurrentDevice(kDevTypePlayShown, i);
        selectPlayRecDevice(i, mRecDevIndex);
    }
    if (mWidgets.playRate->count() == 1) return;
    const int j = deviceLists_findEntry(comboTexts(mWidgets.playRate), playRateText);
    mWidgets.playRate->setCurrentIndex(j);
    if (mRecSetup) mRecSetup.setCurrentIndex(tRecSetupState::kPlayRates, j);
}

void DeviceSelection::on_comboBox_asioDev_activated(int index) {
    // The set-up window's list first: when it changes, its echo selects and
    // boots the device once, then this slot does so again.
    if (mRecSetup) mRecSetup.setCurrentDevice(kDevTypePlay, index);
    selectPlayRecDevice(index, mRecDevIndex);
}

void DeviceSelection::playDeviceChanged(int index) {
    if (DebugClient::sDebugLevel >= 10) {
        DebugClient::SendTrace(QStringLiteral("PlayDeviceChanged ") + QString::number(index), "MAIN", 10, __FILE__,
                               __LINE__, "playDeviceChanged");
        if (index < 0)
            DebugClient::SendTrace(QStringLiteral("Invalid PlayDeviceChanged ") + QString::number(index), "MAIN", 10,
                                   __FILE__, __LINE__, "playDeviceChanged");
    }
    mWidgets.playDevice->setCurrentIndex(index);
    if (mRecSetup) mRecSetup.setCurrentDevice(kDevTypePlay, index);
    selectPlayRecDevice(index, mRecDevIndex);
}

void DeviceSelection::on_comboBox_recDev_currentIndexChanged(int index) {
    mRecDevIndex = index;
    if (mRecSetup) mRecSetup.setCurrentDevice(kDevTypeRec, index);
    selectPlayRecDevice(mPlayDevIndex, index);
}

void DeviceSelection::recDevSelectEventAtRecSetup(int index) {
    mRecDevIndex = index;
    // Only a change runs the list's own slot. While the list is being
    // emptied it already reports -1 but would report it again on every
    // call, and that slot echoes into the set-up window, which echoes back.
    if (mWidgets.recDevice->currentIndex() != index) mWidgets.recDevice->setCurrentIndex(index);
}

void DeviceSelection::showRecSetup(bool) {
    DialogRecSetup *setup = mRecSetup.get();
    if (!setup) return;
    setup->setCurrentDevice(kDevTypePlayShown, mPlayDevIndex);
    setup->show();
}

void DeviceSelection::on_comboBox_PlayRec_currentIndexChanged(int index) {
    const bool rec = index != 0;
    mWidgets.playRate->setVisible(!rec);
    mWidgets.playDevice->setVisible(!rec);
    mWidgets.recRate->setVisible(rec);
    mWidgets.recDevice->setVisible(rec);
}

QString DeviceSelection::getAsioDev_firstItem(int count) { return deviceLists_placeholder(count); }

void DeviceSelection::DeviceListClicked() {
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
