// The main window's transport: the play, stop and zero-play buttons, the
// check that playing is possible, the hand-over of one play job per track,
// the bounded wait of a stop, the end of a job, the skips, a position typed
// into the counter, the keys, the in-out range the track view describes,
// and the tick's position, counter and cursor. It owns the cursor and the
// transport's state, and the parts it drives, each of one job: the job
// record (jobRecord()), the counter (counter()) and the recorder
// (recorder()), which share the cursor and call nothing here; the device,
// the view and the meters below it are reached through their controllers.
//
// GUI thread only. The engine status, the stop request and the time-out
// flag are words the engine shares without a lock. A stop never waits for
// the track jobs: it asks the engine to stop and takes in their end when
// the first track's job reports it (allTransactionsDone) and every track's
// thread has returned, or gives up after a bound, so that an engine that
// does not answer cannot hang the transport. A play start pressed while a
// stop is under way (zero play, a skip) starts once it has ended. Callers
// that take the device or the files away next wait, bounded, themselves
// (stopAndWaitForJobs, waitForTrackJobs).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <vector>

#include "app/filelabels.h"
#include "app/lazywindow.h"
#include "app/material.h"
#include "app/playjobrecord.h"
#include "app/recsetupref.h"
#include "app/sonvexcore.h"
#include "app/threadwait.h"
#include "app/transportcounter.h"
#include "app/transportcursor.h"
#include "app/transportrecorder.h"
#include "audiofile/timecode.h"
#include "engine/engine.h"
#include "morphex/morphexrecords.h"

class DeviceController;
class DialogEdit;
class MeterRings;
class OverviewController;
class QAbstractButton;
class QAction;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QProgressDialog;
class QTextToSpeech;
class QWidget;
class trackGraphic;
struct tTickFrame;

// The form's widgets the controller drives; none may be null.
struct tTransportWidgets {
    QWidget *window = nullptr;  // parent of the boxes; the stop progress is placed over it
    QAbstractButton *playButton = nullptr;
    QAbstractButton *recButton = nullptr;
    QLineEdit *counter = nullptr;
    QLabel *markLabel = nullptr;
    tFileLabels file;
    QLineEdit *recFileName = nullptr;
    QLabel *playLabel = nullptr;  // "Play" or "Rec"
    QAction *recSetupAction = nullptr;
    trackGraphic *trackView = nullptr;
    // The in-out range's labels and the region gain entry.
    QLabel *fadeIn = nullptr;
    QLabel *fadeOut = nullptr;
    QLabel *inPoint = nullptr;
    QLabel *outPoint = nullptr;
    QLabel *inOut = nullptr;
    QLineEdit *gainEdit = nullptr;
    QProgressBar *loadingBar = nullptr;  // shown while a recording's file is written
    // The playback controls that a loaded track makes usable.
    std::vector<QWidget *> playbackControls;
};

// The windows the controller reads and keeps in step; each may be null.
struct tTransportWindows {
    // The export window (its dither choice; the in-out range it exports is
    // the material's exportRegion).
    tWindowRef<DialogEdit> edit;
    tRecSetupRef recSetup;
    QTextToSpeech *speech = nullptr;
};

class TransportController : public QObject {
    Q_OBJECT

public:
    TransportController(SonvexCore &core, tMaterial &material, DeviceController &devices, OverviewController &overview,
                        MeterRings &meters, const tTransportWidgets &widgets);

    void setWindows(const tTransportWindows &windows);

    // The parts the transport drives: the job record its play starts fill,
    // the counter and the recorder.
    PlayJobRecord &jobRecord() { return mJobRecord; }
    TransportCounter &counter() { return mCounter; }
    TransportRecorder &recorder() { return mRecorder; }

    // --- Transport ---
    void on_playButton_clicked();
    // Prepares and starts one play job per track; true when playback runs
    // or was started.
    bool playStart();
    // A file, a device and an online rate; otherwise a warning and false.
    bool isPlayableCondition();
    void on_zeroPlayButton_clicked();
    void on_stopButton_clicked();
    // Asks the engine to stop what plays or is about to (a start whose
    // jobs are queued or prepare it), and returns at once; the button goes
    // out. The jobs' end is taken in when they report it.
    void stopRequest();
    // Waits until the tracks' audio threads have ended their jobs, and so
    // the engine has stopped and let go of the files, at most boundMs.
    tThreadWait waitForTrackJobs(int boundMs);
    // A stop for callers that take the device away next (a rate or device
    // change, the window closing): the stop button's or stopRequest's
    // stop, then a wait of at most boundMs for the jobs, whose end is taken
    // in here.
    tThreadWait stopAndWaitForJobs(bool asButton, int boundMs);
    // The bound of those waits: the engine's fade and the jobs' end.
    static constexpr int kStopWaitBoundMs = 1500;
    // A stop is under way: asked of running jobs whose end has not been
    // taken in yet.
    bool stopping() const { return mStopping; }
    // Some track's audio thread still runs a job.
    bool trackJobsRunning() const;
    void playLedOn(bool on);
    void repeatModeTriggered(bool checked);
    void transactionStarted(int code);
    void audioThreadPlayStarted(int code);
    // The end of a playback job as the first track's audio thread reports it.
    void allTransactionsDone(int result);
    // A point moved in the track view: playback stops.
    void pointMoved();
    // A jump of some seconds from the cursor, and one to the previous or
    // next mark of the first track's file.
    void timeSkip(int seconds);
    void markSkip(int direction);

    // A position typed into the counter: the cursor goes there.
    void timeCounterEnterPressed();
    // The end of the longest track in samples; tells the engine that track.
    uint64_t getMaxSamples();

    // The play rate changed: the delayed texts go and the cursor is not
    // moved on the next tick.
    void countersReset();

    // --- Keys, in and out points ---
    void keyPressEvent(QKeyEvent *event);
    // Space: stops while the first track plays, else starts; speaks the
    // command when the key came through a button.
    void togglePlayback(bool speak);
    void widgetsKeyPressed(QKeyEvent *event);
    void on_setPointButtonSetIn_clicked();
    void on_setPointButtonSetOut_clicked();
    // The track view's handles as samples of the first track's file: the
    // export window's range, the position labels, the single-track
    // envelope and the tag's start timecode; a click moves the cursor.
    void trackEditParamChanged(int region);
    // The in and out points moved to fractions of the material.
    void setInOutPoints(double in, double out);
    void editModeClicked(bool multi);
    void setUIOperability(bool operable);

    // --- The tick's transport steps ---
    // What a tick reads once: the ring length, track count, rates, the
    // counter's offset and the overview jobs; counts the tick.
    void beginTick(tTickFrame &f, int bufferFrames);
    // Position, counter and cursor (and the running recording's overview).
    void tickCounterAndCursor(tTickFrame &f);
    // The end of the in-out range: stop within one tick (or repeat).
    void tickOutPoint(const tTickFrame &f);
    // Once the first block of a play start has gone to the device, the
    // start is no longer pending.
    void tickPlayStarted();

    // --- State ---
    // What the window, the other controllers and the tests read; the
    // setters arrange a state (the window's construction, the settings
    // file, the tests).
    int64_t cursorSample() const { return mCursor.sample; }
    void setCursorSample(int64_t sample) { mCursor.sample = sample; }
    double cursorFraction() const { return mCursor.fraction; }
    const double *cursorFractionWord() const { return &mCursor.fraction; }
    void setCursorFraction(double fraction) { mCursor.fraction = fraction; }
    int playStatus() const { return mPlayStatus; }
    void setPlayStatus(int status) { mPlayStatus = status; }
    // The first track's audio thread's status, kept as the play status.
    int refreshPlayStatus();
    int transportCommand() const { return mTransportCommand; }
    void setTransportCommand(int command) { mTransportCommand = command; }
    bool playActive() const { return mPlayActive; }
    void setPlayActive(bool on) { mPlayActive = on; }
    bool awaitingPlayStart() const { return mAwaitingPlayStart; }
    void setAwaitingPlayStart(bool on) { mAwaitingPlayStart = on; }
    bool stopRequested() const { return mStopRequested; }
    void setStopRequested(bool on) { mStopRequested = on; }
    bool repeatMode() const { return mRepeatMode; }
    uint32_t tickCount() const { return mTickCount; }
    void setTickCount(uint32_t count) { mTickCount = count; }
    uint32_t lastZeroPlayTick() const { return mLastZeroPlayTick; }
    void setLastZeroPlayTick(uint32_t tick) { mLastZeroPlayTick = tick; }

signals:
    void moveInPoint(double fraction);
    void moveOutPoint(double fraction);

private:
    SonvexCore &mCore;
    tMaterial &mMaterial;
    DeviceController &mDevices;
    OverviewController &mOverview;
    MeterRings &mMeters;
    tTransportWidgets mWidgets;
    tTransportWindows mWindows;

    // --- Transport ---
    // Whether a start's jobs are running but the engine has not started
    // playing (or not any more).
    bool playingOrStarting();
    // The stop's end, once seen or given up: a start asked for meanwhile
    // goes ahead.
    void checkStopEnded();
    void endStop();

    int mTransportCommand = 36;  // kTransport* (app/transportlogic.h)
    int mPlayStatus = 0;
    bool mPlayActive = false;
    bool mAwaitingPlayStart = false;
    bool mStopRequested = false;
    // Jobs were queued by a play start and the engine has not reported it
    // playing yet (its first block may still be prepared).
    bool mStartPending = false;
    // The first track's job of the last play start has not reported its
    // end yet.
    bool mEndOutstanding = false;
    // A stop was asked of running jobs; its end (the first track's job
    // reporting it, every track's thread returned) is not taken in yet.
    bool mStopping = false;
    bool mStopEndReported = false;
    // A play start asked for while stopping, and the cursor it starts from.
    bool mStartAfterStop = false;
    int64_t mStartAfterStopCursor = 0;
    QTimer mStopWatch;
    QElapsedTimer mStopClock;
    bool mRepeatMode = false;
    uint32_t mLastZeroPlayTick = 0;
    uint32_t mTickCount = 0;
    tTransportCursor mCursor;
    bool mSkipCursorOnce = false;
    // After the cursor, which they read.
    PlayJobRecord mJobRecord;
    TransportCounter mCounter;
    TransportRecorder mRecorder;
};
