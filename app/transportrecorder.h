// Recording from the main window: the record button arms a recording (a
// free file name, the device at the recording rate, the record job queued
// on the recording thread), the record or play button starts it and stop
// ends it; when the job has returned the recording's file is handed on to
// be opened as the only track. Also the input monitor, the one-minute
// overview of a running recording and the arm blink of the buttons.
//
// GUI thread only. The record job runs on the recording thread, polls the
// control flags set here and reports its end through recStopped (queued);
// nothing here waits for it. The transport reacts to what the recorder
// emits: armed() makes the playback controls usable, captureEnded() stops
// playback.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "app/filelabels.h"
#include "app/recsetupref.h"
#include "app/sonvexcore.h"
#include "app/transportcursor.h"
#include "engine/engine.h"

class DeviceController;
class OverviewController;
class QAbstractButton;
class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QProgressDialog;
class QWidget;

// The form's widgets the recorder drives; none may be null.
struct tRecorderWidgets {
    QWidget *window = nullptr;  // parent of the boxes; the stop progress is placed over it
    QAbstractButton *playButton = nullptr;
    QAbstractButton *recButton = nullptr;
    tFileLabels file;            // describe the recording while it runs
    QLineEdit *recFileName = nullptr;
    QLabel *playLabel = nullptr;  // "Play" or "Rec"
    QAction *recSetupAction = nullptr;
    QProgressBar *loadingBar = nullptr;  // shown while a recording's file is written
};

class TransportRecorder : public QObject {
    Q_OBJECT

public:
    TransportRecorder(SonvexCore &core, DeviceController &devices, OverviewController &overview,
                      const tTransportCursor &cursor, const tRecorderWidgets &widgets);

    // The recording set-up window: folder, base name, format, word length
    // and rate. Without it the record button arms nothing.
    void setSetupWindow(const tRecSetupRef &setup) { mSetup = setup; }

    // The set-up window's folder + "/" + name + "_001" ... "_999" + the
    // format's extension: the first that does not exist; empty when all do.
    QString freeRecordingPath() const;
    void on_recButton_clicked();
    // Record or play pressed while armed: the job starts writing.
    void startRecording();
    // Stop pressed while a recording is armed or running.
    void stopRecording();
    // The record job has returned: the recording becomes the only track.
    void recStopped();
    // One tick of the recording's one-minute overview (45 ms timer, while
    // recording): the input peaks into the columns the cursor has passed.
    void updateRecOverview();
    // While armed the rec and play buttons blink together (one tick).
    void tickArmBlink();
    void selectInMonitorEn(bool on);
    // A warning box with one OK button, run modally.
    void showWarning(const QString &title, const QString &text);

    // --- State ---
    int recState() const { return mRecState; }
    // The recording state word, for the readers handed its address (the
    // track view and the volume-graph rows lock editing while it is set).
    int *recStateWord() { return &mRecState; }
    void setRecState(int state) { mRecState = state; }
    tRecParameters &recParams() { return mRecParams; }
    int64_t recStartCount() const { return mRecStartCount; }
    void setRecStartCount(int64_t count) { mRecStartCount = count; }
    int recOverviewColumn() const { return mRecOverviewColumn; }
    void setRecOverviewColumn(int column) { mRecOverviewColumn = column; }
    uint8_t inputMonitor() const { return mInputMonitor; }
    void setInputMonitor(uint8_t on) { mInputMonitor = on; }
    QProgressDialog *stopProgress() const { return mStopProgress; }

signals:
    // Armed: the playback controls become usable.
    void armed();
    // The record job has returned: playback is stopped.
    void captureEnded();
    // The recording's file, written: it is opened as the only track.
    void recordingFinished(const QString &path);

private:
    bool prepareRecordingDevice(const tRecSetupRef &setup);
    void showRecordingLabels();

    SonvexCore &mCore;
    DeviceController &mDevices;
    OverviewController &mOverview;
    const tTransportCursor &mCursor;
    tRecorderWidgets mWidgets;
    tRecSetupRef mSetup;

    int mRecState = 0;  // tRecState
    int mArmBlinkCount = 0;
    // The file labels while a recording shows its own: time, rate, word
    // length, channels, type.
    QStringList mRecSavedLabels;
    tRecParameters mRecParams;
    int64_t mRecStartCount = 0;
    int mRecOverviewColumn = 0;
    QProgressDialog *mStopProgress = nullptr;
    uint8_t mInputMonitor = 0;
};
