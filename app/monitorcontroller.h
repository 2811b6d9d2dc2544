// The main window's monitor: the monitor volume set with the fader (its dB
// label, the DSD purity it decides) and the input and output pairs the
// monitor listens to and feeds. Each goes into the engine's settings
// (engineSettings()), the one place that changes it; the windows that show
// or use these values follow the settings themselves. The device's state it
// needs (the play rate, the channel counts) it reads from the device
// controller and never changes. GUI thread only.
#pragma once

#include <QObject>

#include "app/lazywindow.h"
#include "app/material.h"
#include "app/recsetupref.h"

class DeviceController;
class DialogOscillator;
class QLabel;
class WidgetFaderBase;
class mixer;

// The form's widgets; none may be null.
struct tMonitorWidgets {
    QLabel *volumeLabel = nullptr;     // the monitor volume in dB
    WidgetFaderBase *fader = nullptr;  // the monitor fader (its level table)
};

// The windows handed the device's channel counts; each may be null.
struct tMonitorWindows {
    tRecSetupRef recSetup;
    tWindowRef<DialogOscillator> oscillator;
    tWindowRef<mixer> mixerWindow;  // told the channel counts once it is made
};

class MonitorController : public QObject {
    Q_OBJECT

public:
    MonitorController(tMaterial &material, const DeviceController &devices, const tMonitorWidgets &widgets);
    void setWindows(const tMonitorWindows &windows) { mWindows = windows; }

    // A whole-dB level: the label, the kept volume and the purity it allows.
    void changeMonitorVolume(int dB);
    void monitorVolumeMoved(int position);
    void changeInputMonitorCh(int pair);
    void changeOutputMonitorCh(int pair);
    // Hands the device's channel counts to the windows with channel lists.
    void setupInOutChMenu();

    // The monitor volume as the engine keeps it.
    double monitorVolumeDb() const;
    // The level restored from the settings file, applied at once.
    void setMonitorVolumeDb(double dB);

private:
    tMaterial &mMaterial;
    const DeviceController &mDevices;
    tMonitorWidgets mWidgets;
    tMonitorWindows mWindows;
};
