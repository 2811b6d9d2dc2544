// The main window's transport and counter: the play, stop, zero-play and
// record buttons, the check that playing is possible, the hand-over of one
// play job per track (and the job record it is made from), the bounded wait
// of a stop, the end of a job, the skips and keys, the in-out range the
// track view describes, the time counter in its modes, the recording, and
// the tick's position, counter and cursor. It owns the cursor, the counter
// and the transport's and recording's state; the device, the view and the
// meters below it are reached through their controllers.
//
// GUI thread only. The engine status, the stop request and the time-out
// flag are words the engine shares without a lock. A stop waits on the
// track jobs' own end, within a bound, so that an engine that does not
// answer cannot hang the window. The record job runs on the recording
// thread, polls the control flags set here and reports its end through
// recStopped (queued); nothing here waits for it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "app/filelabels.h"
#include "app/lazywindow.h"
#include "app/material.h"
#include "app/sonvexcore.h"
#include "app/threadwait.h"
#include "audiofile/timecode.h"
#include "engine/engine.h"
#include "morphex/morphexrecords.h"

class DeviceController;
class DialogEdit;
class DialogRecSetup;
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

enum : int {
    kTransportRingEntries = 66,  // the counter's delay ring
};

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
    DialogRecSetup *recSetup = nullptr;
    QTextToSpeech *speech = nullptr;
};

class TransportController : public QObject {
    Q_OBJECT

public:
    TransportController(SonvexCore &core, tMaterial &material, DeviceController &devices, OverviewController &overview,
                        MeterRings &meters, const tTransportWidgets &widgets);

    void setWindows(const tTransportWindows &windows) { mWindows = windows; }

    // --- Transport ---
    void on_playButton_clicked();
    // Prepares and starts one play job per track; true when playback runs
    // or was started.
    bool playStart();
    // A file, a device and an online rate; otherwise a warning and false.
    bool isPlayableCondition();
    void on_zeroPlayButton_clicked();
    void on_stopButton_clicked();
    void stopRequest();
    // Waits until the tracks' audio threads have ended their jobs, and so
    // the engine has stopped and let go of the files, at most boundMs.
    tThreadWait waitForTrackJobs(int boundMs);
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

    // --- Conversion job record ---
    // Describes the file at path as track slot track (the slot's file
    // information, the first track's marks and length in the track view)
    // and fills param for a playback feed of that track. 0, the library's
    // negative code, or kJobRecordNoLibrary when the library is not bound.
    int getAudioParam(tMorphexParam *param, QString path, int track);

    // --- Counter and time display ---
    // What the counter adds to positions: the first file's start time in
    // timecode mode, else 0.
    int64_t counterDisplayOffset() const;
    // The counter text of a position at a rate in the current counter mode;
    // sets the counter's font size for the mode.
    void prepareTimeInfoDisp(QString &text, int64_t position, int rate);
    // "MARK = " and the name of the last mark at or before the position.
    void showMarkName(int64_t position);
    // The counter and the mark label show a cursor position.
    void showCounterAt(int64_t cursor);
    // The end of the longest track in samples; tells the engine that track.
    uint64_t getMaxSamples();
    void timeCounterEscapePressed();
    void timeCounterEnterPressed();
    void counterTimeTriggered(bool checked);
    void counterSampleTriggered(bool checked);
    void counterTimecodeTriggered(bool checked);
    void frameRateTriggered(tTcFrameType type);
    void frameRate23Triggered(bool checked);
    void frameRate24Triggered(bool checked);
    void frameRate25Triggered(bool checked);
    void frameRate2997DFTriggered(bool checked);
    void frameRate2997NDFTriggered(bool checked);
    void frameRate30DFTriggered(bool checked);
    void frameRate30NDFTriggered(bool checked);
    void digitFrameChanged(int digits);
    // The box turns sub-frames on whatever its state: nothing turns them off.
    void showSubFrameCheckEvent(bool on);
    // The counter shows a text (what prepareTimeInfoDisp made).
    void setCounterText(const QString &text);
    // The delayed counter and cursor forget what they held.
    void clearCounterRings();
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
    // The region gain label's double click; it has no work in this build.
    void labelGainValDoubleClicked() {}

    // --- Recording ---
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
    void selectInMonitorEn(bool on);
    // A warning box with one OK button, run modally.
    void showWarning(const QString &title, const QString &text);

    // --- The tick's transport steps ---
    // What a tick reads once: the ring length, track count, rates, the
    // counter's offset and the overview jobs; counts the tick.
    void beginTick(tTickFrame &f, int bufferFrames);
    // Position, counter and cursor (and the running recording's overview).
    void tickCounterAndCursor(tTickFrame &f);
    // The end of the in-out range: stop within one tick (or repeat).
    void tickOutPoint(const tTickFrame &f);
    // While armed the rec and play buttons blink together.
    void tickArmBlink();
    // Once the first block of a play start has gone to the device, the
    // start is no longer pending.
    void tickPlayStarted();

    // --- State ---
    // What the window, the other controllers and the tests read; the
    // setters arrange a state (the window's construction, the settings
    // file, the tests).
    int64_t cursorSample() const { return mCursorSample; }
    void setCursorSample(int64_t sample) { mCursorSample = sample; }
    double cursorFraction() const { return mCursorFraction; }
    const double *cursorFractionWord() const { return &mCursorFraction; }
    void setCursorFraction(double fraction) { mCursorFraction = fraction; }
    int recState() const { return mRecState; }
    // The recording state word, for the readers handed its address (the
    // track view and the volume-graph rows lock editing while it is set).
    int *recStateWord() { return &mRecState; }
    void setRecState(int state) { mRecState = state; }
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
    tCounterMode counterMode() const { return mCounterMode; }
    void setCounterMode(tCounterMode mode) { mCounterMode = mode; }
    int subSecondDigits() const { return mSubSecondDigits; }
    tTcFrameType frameType() const { return mFrameType; }
    void setFrameType(tTcFrameType type) { mFrameType = type; }
    bool showSubFrames() const { return mShowSubFrames; }
    void setShowSubFrames(bool on) { mShowSubFrames = on; }
    const QString *counterRing() const { return mCounterRing; }
    const int64_t *positionRing() const { return mPositionRing; }
    int counterRingIndex() const { return mCounterRingIndex; }
    void setCounterRingIndex(int index) { mCounterRingIndex = index; }
    // The record a play start or mix-down refills for each track.
    tMorphexParam &playJob() { return mPlayJob; }
    tRecParameters &recParams() { return mRecParams; }
    int64_t recStartCount() const { return mRecStartCount; }
    void setRecStartCount(int64_t count) { mRecStartCount = count; }
    int recOverviewColumn() const { return mRecOverviewColumn; }
    void setRecOverviewColumn(int column) { mRecOverviewColumn = column; }
    uint8_t inputMonitor() const { return mInputMonitor; }
    void setInputMonitor(uint8_t on) { mInputMonitor = on; }
    QProgressDialog *stopProgress() const { return mStopProgress; }

signals:
    void moveInPoint(double fraction);
    void moveOutPoint(double fraction);
    // The recording's file, written: it is opened as the only track.
    void recordingFinished(const QString &path);

private:
    void switchCounterMode(tCounterMode mode);
    bool prepareRecordingDevice(DialogRecSetup *setup);
    void showRecordingLabels();

    SonvexCore &mCore;
    tMaterial &mMaterial;
    DeviceController &mDevices;
    OverviewController &mOverview;
    MeterRings &mMeters;
    tTransportWidgets mWidgets;
    tTransportWindows mWindows;

    // --- Transport ---
    int mTransportCommand = 36;  // kTransport* (app/transportlogic.h)
    int mPlayStatus = 0;
    bool mPlayActive = false;
    bool mAwaitingPlayStart = false;
    bool mStopRequested = false;
    bool mRepeatMode = false;
    uint32_t mLastZeroPlayTick = 0;
    uint32_t mTickCount = 0;
    int mArmBlinkCount = 0;
    int64_t mCursorSample = 0;
    double mCursorFraction = 0.0;
    bool mSkipCursorOnce = false;
    // --- Conversion job record ---
    tAudioFileInfoAFile mLibFileInfo{};  // the library's record of the file last described
    tMorphexParam mPlayJob;              // refilled for each track of a play start or mix-down
    // --- Counter ---
    tCounterMode mCounterMode = kCounterTime;
    int mSubSecondDigits = 2;  // 2, 3, or 4 and more
    // The counter's timecode frame type (29.97 drop-frame until the Frame
    // Rate entries change it); the tag's start timecode is read with it.
    tTcFrameType mFrameType = kTc29_97Drop;
    // The counter shows sub-frames in timecode mode; never cleared.
    bool mShowSubFrames = false;
    QString mCounterRing[kTransportRingEntries];
    int64_t mPositionRing[kTransportRingEntries] = {};
    int mCounterRingIndex = 0;
    // --- Recording ---
    int mRecState = 0;  // tRecState
    // The file labels while a recording shows its own: time, rate, word
    // length, channels, type.
    QStringList mRecSavedLabels;
    tRecParameters mRecParams;
    int64_t mRecStartCount = 0;
    int mRecOverviewColumn = 0;
    QProgressDialog *mStopProgress = nullptr;
    uint8_t mInputMonitor = 0;
};
