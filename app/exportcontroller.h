// The main window's EXPORT and COMBINE commands and its half of an export:
// EXPORT describes the open file in the export window and shows it; when
// the export window's checks pass, one track is converted by the export
// window directly, several tracks are first mixed down on the bounce
// thread (fed by every track's audio thread as playback is) into
// "SonvexBounceTemp" in the export folder, whose file the export window
// then converts. COMBINE presets the combine window with the open file. It
// owns the mix-down's records and the export folder; the export and
// combine windows talk to it.
//
// GUI thread only. The mix-down's progress word and status record are
// written by its job and read by the timers without a lock.
#pragma once

#include <QDir>
#include <QObject>

#include "app/filelabels.h"
#include "app/lazywindow.h"
#include "app/material.h"
#include "app/sonvexcore.h"
#include "engine/engine.h"
#include "engine/enginethreads.h"

class DeviceController;
class DialogCombine;
class DialogEdit;
class FilesController;
class OverviewController;
class QAbstractButton;
class QLabel;
class QWidget;
class TransportController;

// The form's widgets the controller reads and drives; none may be null.
struct tExportWidgets {
    QWidget *window = nullptr;  // parent of the boxes
    QAbstractButton *playButton = nullptr;
    QAbstractButton *stopButton = nullptr;  // pressed to end playback and the mix-down's feeds
    // The file labels the export and combine windows are given.
    tFileLabels file;
};

class ExportController : public QObject {
    Q_OBJECT

public:
    ExportController(SonvexCore &core, tMaterial &material, DeviceController &devices, TransportController &transport,
                     OverviewController &overview, FilesController &files, const tExportWidgets &widgets);

    // The export and combine windows (either may be none); each is made
    // when its command first needs it.
    void setWindows(tWindowRef<DialogEdit> edit, tWindowRef<DialogCombine> combine);

    // EXPORT: the open file described in the export window, which is shown.
    void on_pushButtonEdit_clicked();
    // The export window's checks passed: one track is converted at once,
    // several are mixed down first.
    void convertExecute();
    // The mix-down's job has returned: its file is converted, or a failure
    // shown and the file removed.
    void bounceFinished(int result);
    void bounceCancelEvent();
    void cancelBouncing();
    // COMBINE: the combine window preset with the open file.
    void on_pushButton_Combine_clicked();

    // While a mix-down runs, the conversion and mix counters go to the
    // trace about once a second (the tick's step).
    void tickBounceTrace();

    // --- State ---
    // What the window, the other controllers and the tests read; the
    // setters arrange a state (the window's construction, the settings
    // file, the tests).
    tBounceParam &bounceParam() { return mBounceParam; }
    tBounceStatusStruct &bounceStatus() { return mBounceStatus; }
    bool bouncing() const { return mBouncing; }
    void setBouncing(bool on) { mBouncing = on; }
    int bounceTraceCountdown() const { return mBounceTraceCountdown; }
    void setBounceTraceCountdown(int ticks) { mBounceTraceCountdown = ticks; }
    QDir &exportDir() { return mExportDir; }

private:
    // The engine prepared for an offline mix of `trackCount` tracks.
    void prepareMixDown(int trackCount);
    // The transport in mix-down, the cursor, counter and mark at the in
    // point, the longest track the engine's reference.
    void showMixDownStart(int trackCount, int64_t in, uint32_t firstRate);
    // One feed per track queued; false (the feeds queued so far ended)
    // when a track cannot be described.
    bool queueFeeds(const tTimeInfo &startTime);
    // The mix-down's conversion and mixing counters to the trace.
    void traceBounceCounters();
    void pressStop();

    SonvexCore &mCore;
    tMaterial &mMaterial;
    DeviceController &mDevices;
    TransportController &mTransport;
    OverviewController &mOverview;
    FilesController &mFiles;
    tExportWidgets mWidgets;
    tWindowRef<DialogEdit> mEditWindow;
    tWindowRef<DialogCombine> mCombineWindow;

    QDir mExportDir;
    tBounceParam mBounceParam;
    tBounceStatusStruct mBounceStatus;
    bool mBouncing = false;
    int mBounceTraceCountdown = 0;  // ticks to the next mix-down trace
};
