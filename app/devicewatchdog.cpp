// The device watchdog and the tick's recovery steps (app/devicewatchdog.h).
#include "app/devicewatchdog.h"

#include <QComboBox>
#include <QCoreApplication>

#include <utility>

#include "app/transportlogic.h"
#include "engine/engine.h"

// The driver type is kept as a function and asked for on each use, so a later change of driver is
// seen without telling this object.
DeviceWatchdog::DeviceWatchdog(QWidget *window, QComboBox *playDevice, QComboBox *playRate,
                               std::function<int()> driverType)
    : mWindow(window), mPlayDevice(playDevice), mPlayRate(playRate), mDriverType(std::move(driverType)) {}

// Reloads the countdown before switching on, so that the first tick afterwards does not run on
// what an earlier use left of it.
void DeviceWatchdog::setWDTEnable(bool on) {
    setWDT(kTransportWatchdogMs);
    mWatchdogEnabled = on;
}

void DeviceWatchdog::tickWatchdog() {
    // A stream rested on purpose delivers no buffers: while it rests, its
    // device's presence, asked about once in kPresenceTicks ticks, reloads
    // the watchdog instead; a device gone stops the reloads.
    if (++mPresenceTicks >= kPresenceTicks) {
        // The count runs whether or not the watchdog is enabled: the 23rd tick brings it to 23,
        // asks and starts again from 0.
        mPresenceTicks = 0;
        engineDevice_watchResting();
    }
    // The order of the tests matters: while the watchdog is off, the countdown is not run down at
    // all.
    if (!mWatchdogEnabled || !downCountWDT(kTransportTickMs)) return;
    setWDT(kTransportWatchdogMs);
    // Switched off before the signal, so one loss is announced once; it stays off until
    // setWDTEnable or setWatchdogEnabled turns it on again.
    mWatchdogEnabled = false;
    emit deviceLost();
    queueTickMessage(tTickMessage::DeviceOffline);
}

void DeviceWatchdog::tickDeviceRecovery() {
    tTickDeviceState s;
    s.driverType = mDriverType();
    s.selectedDevice = mPlayDevice->currentIndex();
    // Must match the text DeviceSelection::switchable_asioDev puts in the rate list, letter for
    // letter.
    s.rateOffline = mPlayRate->currentText() == QLatin1String("(offline)");
    s.offlineRetryCount = mOfflineRetryCount;
    s.reconnectPending = mReconnectPending;
    const tTickDeviceView v = tick_device(s);
    mOfflineRetryCount = v.offlineRetryCount;
    switch (v.action) {
    case tTickDeviceAction::RebootOffline: emit selectRequested(s.selectedDevice); break;
    case tTickDeviceAction::Reconnect:
        // Entry 0 is the placeholder, so the device is let go before it is chosen again. The entry
        // was read into s beforehand, so the second signal still names it even if the first one
        // moves the list.
        emit selectRequested(0);
        emit selectRequested(s.selectedDevice);
        mReconnectPending = false;
        // Cleared only after both selections, so a change flagged while they run does not start
        // another reconnect.
        gAudioThread_clearBufferSizeChanged();
        mBufferChangeExpected = false;
        queueTickMessage(tTickMessage::BufferReconnected);
        break;
    case tTickDeviceAction::None: break;
    }
}

void DeviceWatchdog::tickBufferSizeChange() {
    switch (tick_bufferChange(gAudioThread_getBufferSizeChangedFlag(), mReconnectPending, mBufferChangeExpected,
                              mDriverType())) {
    // The engine's flag stays set here; tickDeviceRecovery clears it once it has reconnected.
    case tTickBufferChange::Reconnect: mReconnectPending = true; break;
    case tTickBufferChange::Acknowledge:
        gAudioThread_clearBufferSizeChanged();
        // An expectation covers one change; the next is judged afresh.
        mBufferChangeExpected = false;
        break;
    case tTickBufferChange::None: break;
    }
}

// ---- Messages the tick raised ---------------------------------------------------------

void DeviceWatchdog::queueTickMessage(tTickMessage message) {
    mTickMessages.push_back(message);
    // One queued call shows everything gathered before it runs: two messages in a tick give one
    // call and two boxes, in order.
    if (mTickMessagesScheduled) return;
    mTickMessagesScheduled = true;
    QMetaObject::invokeMethod(this, &DeviceWatchdog::showTickMessages, Qt::QueuedConnection);
}

void DeviceWatchdog::showTickMessages() {
    // Taken first: ticks keep running inside the boxes' event loops, and
    // what they raise meanwhile is shown by a call of its own.
    std::vector<tTickMessage> messages;
    messages.swap(mTickMessages);
    mTickMessagesScheduled = false;
    for (tTickMessage message : messages) {
        switch (message) {
        case tTickMessage::DeviceOffline:
            QMessageBox::warning(mWindow, QCoreApplication::translate("MainWindow", "Audio Device is Offline"),
                                 QCoreApplication::translate("MainWindow", "Selected audio device goes offline."),
                                 QMessageBox::Ok);
            break;
        case tTickMessage::BufferReconnected:
            mReconnectBox.setIcon(QMessageBox::Information);
            mReconnectBox.setText(
                QCoreApplication::translate("MainWindow", "The audio buffer size has been changed.\nReconnected."));
            mReconnectBox.exec();
            break;
        }
    }
}
