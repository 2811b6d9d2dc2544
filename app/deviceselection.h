// The main window's device lists and the choice of device: it fills the
// output and input device lists (and the recording set-up window's, which
// mirror them) from the device layer, keeps which play and record device is
// chosen, restores the saved device at start-up, and looks for devices again
// when the idle list is clicked. Choosing the placeholder takes the rate
// lists offline; choosing a device asks for it to be booted, which is the
// device controller's job (app/devicecontroller.h): what must follow is
// announced by signals, in the order the steps need it. The list logic
// without widgets is in app/devicelists.h. GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include "app/recsetupref.h"
#include "app/usbprobe.h"

class CaptureRing;
class DeviceWatchdog;
class QComboBox;
class QWidget;
class SonvexCore;

enum : int {
    kDeviceNames = 30,  // device names kept per list
};

// The form's widgets the device controller drives; none may be null.
struct tDeviceWidgets {
    QWidget *window = nullptr;        // parent of the boxes; the DSD question is placed over it
    QComboBox *driver = nullptr;      // the driver list (hidden: one driver)
    QComboBox *playDevice = nullptr;  // the output device list
    QComboBox *recDevice = nullptr;   // the input device list
    QComboBox *playRate = nullptr;    // the play-rate list
    QComboBox *recRate = nullptr;     // the record-rate list
    QComboBox *playOrRec = nullptr;   // which pair of lists is shown
};

class DeviceSelection : public QObject {
    Q_OBJECT

public:
    // The capture ring is re-sized for the device's buffer after every
    // rebuild and refresh; the watchdog is held off while a refresh rebuilds.
    DeviceSelection(SonvexCore &core, const tDeviceWidgets &widgets, CaptureRing &captureRing,
                    DeviceWatchdog &watchdog);

    // The recording set-up window whose lists mirror the form's; may be null.
    void setRecSetup(const tRecSetupRef &recSetup) { mRecSetup = recSetup; }

    // Rebuilds both device lists from the device layer and selects the
    // first device (or the placeholder); the driver list's report.
    void on_comboBox_driver_currentIndexChanged(int index);
    // A selection may go ahead: the lists are complete and a device (not
    // the placeholder) is chosen; the placeholder stops playback and shows
    // "(offline)" in the rate lists.
    bool switchable_asioDev(int index);
    void selectPlayRecDevice(int play, int rec);
    // No play device (the placeholder) and no recording device chosen.
    void clearDeviceChoice() {
        mPlayDevIndex = 0;
        mRecDevIndex = -1;
    }
    void selectPlayDevice(int play);
    // Boots list entry index - 1 as play and record device. No caller in
    // this build (the device lists drive booting); kept with the interface.
    void selectRecDevice(int index);
    // Both driver lists to `driver`; the lists rebuilt. No caller in this
    // build (one driver type only); kept with the interface.
    void resumeAudioDriverType(int driver);
    // Re-selects the saved device and play rate at start-up.
    void resumeAudioDevice(QString deviceName, QString playRateText);
    void on_comboBox_asioDev_activated(int index);
    void playDeviceChanged(int index);
    void on_comboBox_recDev_currentIndexChanged(int index);
    void recDevSelectEventAtRecSetup(int index);
    void showRecSetup(bool checked);
    void on_comboBox_PlayRec_currentIndexChanged(int index);
    QString getAsioDev_firstItem(int count);
    // Re-enumerates on a click of the idle device list; rebuilds when the
    // output devices changed.
    void DeviceListClicked();
    // The maker's USB audio device, looked for again when the output
    // devices change (app/usbprobe.h).
    UsbAudioProbe &usbProbe() { return mUsbProbe; }
    // True: the device layer loads its driver itself. No caller in this
    // build; kept with the window's device interface.
    bool loadAsioDriver() { return true; }

    // The name of output device `device` as the last rebuild listed it
    // (list index device + 1); 0 <= device < kDeviceNames.
    const QString &outputName(int device) const { return mDeviceNames[device]; }
    // The rate lists are being given their "(offline)" entry; their reports
    // meanwhile change nothing.
    bool fillingOffline() const { return mFillingOffline; }

    // What the window, the other controllers and the tests read; the
    // setters arrange a state (the settings file, the tests).
    int driverType() const { return mDriverType; }
    void setDriverType(int driver) { mDriverType = driver; }
    int playDevIndex() const { return mPlayDevIndex; }
    int recDevIndex() const { return mRecDevIndex; }
    void setRecDevIndex(int index) { mRecDevIndex = index; }
    bool deviceListsReady() const { return mDeviceListsReady; }

signals:
    // Playback must stop as the Stop button stops it (the placeholder is
    // chosen).
    void stopPressed();
    // The lists are emptied (false) or complete again (true); the rate list
    // of the booted device counts as complete with them.
    void listsReady(bool ready);
    // A device is chosen: list entries play and rec (0 or less: none of
    // that kind) are to be booted.
    void bootRequested(int play, int rec);

private:
    SonvexCore &mCore;
    tDeviceWidgets mWidgets;
    CaptureRing &mCaptureRing;
    DeviceWatchdog &mWatchdog;
    tRecSetupRef mRecSetup;

    QString mDeviceNames[kDeviceNames];  // output device names, list index - 1
    bool mDeviceListsReady = false;
    bool mFillingOffline = false;
    int mDriverType = 0;
    int mPlayDevIndex = 0;
    int mRecDevIndex = -1;
    UsbAudioProbe mUsbProbe;
};
