// The device watchdog and the tick's recovery steps: a device that stops
// delivering buffers is taken for gone, an offline entry is booted again,
// and a device buffer size changed behind the program's back is reconnected.
// It owns the watchdog's state and the boxes a tick raises; what must happen
// to the device selection is announced by signals, which the device
// controller (app/devicecontroller.h) carries out. GUI thread only.
#pragma once

#include <QMessageBox>
#include <QObject>

#include <functional>
#include <vector>

#include "app/tickpresenters.h"

class QComboBox;
class QWidget;

class DeviceWatchdog : public QObject {
    Q_OBJECT

public:
    // window: parent of the boxes; playDevice, playRate: the form's output
    // device and play-rate lists (none may be null); driverType: the
    // driver in use.
    DeviceWatchdog(QWidget *window, QComboBox *playDevice, QComboBox *playRate, std::function<int()> driverType);

    // The watchdog reloaded and switched on or off.
    void setWDTEnable(bool on);
    // A device that has delivered no buffer for about 20 s is taken for
    // gone: deviceLost() is announced; the user is told once the tick is
    // over. While the stream rests on purpose, the device's presence stands
    // in for its buffers, asked about once a second (kPresenceTicks).
    void tickWatchdog();
    // An offline entry is booted again about every 3 s; a buffer size
    // changed behind the program's back is reconnected.
    void tickDeviceRecovery();
    // A buffer-size change: expected after a rate change, else reconnected
    // on the next tick (driver type 0 only).
    void tickBufferSizeChange();

    bool watchdogEnabled() const { return mWatchdogEnabled; }
    void setWatchdogEnabled(bool on) { mWatchdogEnabled = on; }
    bool reconnectPending() const { return mReconnectPending; }
    void setReconnectPending(bool on) { mReconnectPending = on; }
    // The next buffer-size change is the program's own (a device boot or
    // a rate change), not one to reconnect after.
    void expectBufferChange() { mBufferChangeExpected = true; }

signals:
    // The device went away: playback stops and the selection goes back to
    // no device.
    void deviceLost();
    // List entry `device` is to be selected (booted) again.
    void selectRequested(int device);

private:
    // Boxes a tick raised, shown from the event loop once it has returned.
    void queueTickMessage(tTickMessage message);
    void showTickMessages();

    QWidget *mWindow;
    QComboBox *mPlayDevice;
    QComboBox *mPlayRate;
    std::function<int()> mDriverType;
    bool mWatchdogEnabled = false;
    bool mReconnectPending = false;
    bool mBufferChangeExpected = false;
    int mOfflineRetryCount = 0;
    // Ticks between two questions about a resting device's presence: about
    // a second, a twentieth of the watchdog's 20 s.
    static constexpr int kPresenceTicks = 23;
    int mPresenceTicks = 0;
    std::vector<tTickMessage> mTickMessages;
    bool mTickMessagesScheduled = false;
    QMessageBox mReconnectBox;
};
