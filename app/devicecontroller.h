// The main window's audio devices and rates: the device boot with its rate
// lists, the play-rate choice and the device rate change, and the DSD
// purity. It owns this state and holds the parts with a job of their own:
// the device lists with the choice of device (app/deviceselection.h), whose
// choices come back here to be booted, the DoP table (app/doptable.h), the
// capture ring (app/capturering.h) and the device watchdog with the recovery
// from an offline device or a changed device buffer (app/devicewatchdog.h),
// whose requests go to the device selection. The window hands it the form's
// device and rate lists, and the recording set-up window's lists mirror the
// form's (every step fills and selects both, and that window's reports come
// back to the same slots). The monitor volume and channels are the monitor
// controller's (app/monitorcontroller.h).
//
// The device layer is reached through the core's access (app/deviceaccess.h),
// so a test can run the controller alone on the virtual audio device or on
// devices presented under chosen names. What the rest of the window must do
// when the device changes (stop playback, forget the counter's delayed texts)
// is announced by signals, in the order the steps need it. The play rate,
// the monitor volume and the monitor pairs are kept in the engine's settings
// (engineSettings()) alone: the controller chooses the play rate there and
// announces each device restart there, to the windows that follow the rate.
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QVector>

#include <vector>

#include "app/capturering.h"
#include "app/deviceselection.h"
#include "app/devicewatchdog.h"
#include "app/doptable.h"
#include "app/lazywindow.h"
#include "app/material.h"
#include "app/recsetupref.h"
#include "app/sonvexcore.h"

class DialogSelectFs;
class MeterRings;
class QComboBox;
class QWidget;

enum : int {
    kDeviceRates = 32,  // rates kept after "AUTO"
};

// The windows the controller keeps in step; each may be null.
struct tDeviceWindows {
    tRecSetupRef recSetup;
    DialogSelectFs *selectFs = nullptr;
    MeterRings *meters = nullptr;
};

class DeviceController : public QObject {
    Q_OBJECT

public:
    DeviceController(SonvexCore &core, tMaterial &material, const tDeviceWidgets &widgets);

    void setWindows(const tDeviceWindows &windows);
    // The form's device and rate lists (the recording swaps and locks them).
    const tDeviceWidgets &widgets() const { return mWidgets; }
    // The recording state word (tRecState) the rate lists consult; null
    // reads as idle.
    void setRecordingState(const int *recState) { mRecState = recState; }

    // --- Device lists and the choice of device ---
    // The device lists and which device is chosen (app/deviceselection.h);
    // its choices come back here to be booted.
    DeviceSelection &selection() { return mSelection; }
    const DeviceSelection &selection() const { return mSelection; }

    // --- Capture ring ---
    // The capture ring, sized at every device boot (app/capturering.h).
    CaptureRing &captureRing() { return mCaptureRing; }

    // --- Device boot and the DoP table ---
    // Boots the selected devices: their rates, the rate lists, the play rate.
    void bootCoreAudioDevice(int play, int rec);
    void selectedPlayDSDtoPCM();
    void selectedPlayDSDtoDSD();
    // The DoP table the boots consult and the answers go to
    // (app/doptable.h).
    DopTable &dop() { return mDop; }

    // --- Play rate and device rate ---
    // The play-rate list's rates (after "AUTO") as a list.
    QVector<int> deviceRateList() const;
    void on_comboBox_asioFreq_currentIndexChanged(int index);
    void selectPlayFs();
    int selectPlaySampleRate(int unused);
    int selectAutoFs();
    void playFreqChanged(int index);
    void on_comboBox_recFreq_currentIndexChanged(int index);
    // Changes the device to a rate and tells every rate-dependent part.
    void changeFs(int rate);
    // The play rate "AUTO" chooses for a file of fileRate on the device's
    // list; asks the PCM-or-DSD question where the device is unclassified.
    void chooseAutoPlayRate(int fileRate);

    // --- DSD purity and the channels ---
    // Whether a DSD stream may pass untouched at the kept monitor volume
    // (app/monitorvolume.h), or at volumeDb.
    bool checkDsdPurity();
    bool dsdPurityAt(double volumeDb) const;
    int getRecordableChannels();

    // --- Watchdog and the tick's device steps ---
    // The watchdog and the recovery from an offline device or a changed
    // device buffer (app/devicewatchdog.h); its requests come back to the
    // device selection.
    DeviceWatchdog &watchdog() { return mWatchdog; }

    // --- State ---
    // What the window, the other controllers and the tests read; the
    // setters arrange a state (the window's construction, the settings
    // file, the tests). The play rate is the engine's settings' alone
    // (engineSettings().playRate()), with its rate index derived from it.
    int inputChannels() const { return mInputChannels; }
    void setInputChannels(int channels) { mInputChannels = channels; }
    int outputChannels() const { return mOutputChannels; }
    bool rateListReady() const { return mRateListReady; }
    int deviceRateCount() const { return mDeviceRateCount; }
    bool autoRate() const { return mAutoRate; }
    bool rateChanging() const { return mRateChanging; }
    bool reselectRate() const { return mReselectRate; }
    void setReselectRate(bool on) { mReselectRate = on; }
    bool recRestart() const { return mRecRestart; }
    void setRecRestart(bool on) { mRecRestart = on; }

signals:
    // Playback must stop as the Stop button stops it.
    void stopPressed();
    // Playback must stop (the transport's stop request, without the
    // button's other effects).
    void playbackStopRequested();
    // The play rate changed: the counter's delayed texts and positions
    // belong to the old rate, and the cursor is not moved on the next tick.
    void countersReset();

private:
    int recState() const { return mRecState ? *mRecState : 0; }
    void clearDisplayRings();
    void clearMasterPeaks();

    SonvexCore &mCore;
    tMaterial &mMaterial;
    tDeviceWidgets mWidgets;
    tDeviceWindows mWindows;
    const int *mRecState = nullptr;

    bool mRateListReady = false;
    int mDeviceRates[kDeviceRates] = {};  // the rates after "AUTO", in list order
    int mDeviceRateCount = 0;
    QVector<int> mBootedDeviceRates;  // the booted device's own rate table
    bool mAutoRate = false;
    bool mRateChanging = false;
    bool mReselectRate = false;
    bool mRecRestart = false;
    int mInputChannels = 0;  // the device's channel counts (0 until known)
    int mOutputChannels = 0;
    DeviceWatchdog mWatchdog;
    CaptureRing mCaptureRing;
    DopTable mDop;
    DeviceSelection mSelection;  // after the watchdog and the capture ring it drives
};
