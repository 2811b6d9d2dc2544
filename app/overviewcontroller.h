// The main window's waveform display: each track's overview arrays and the
// job that fills them, drawing the overview level that suits the time zoom
// (as a whole or only the points that arrived since the last redraw), the
// time and level zoom, the scroll bar, the play cursor's line and the
// recording's one-minute overview. It owns the view's state; the tracks'
// arrays and workers are in their track records (app/material.h).
//
// The workers write the overview arrays and their progress words while the
// GUI thread reads both to draw, without a lock: a point is drawn once the
// progress word says it is there. Zooming and scrolling only choose another
// level or stretch; the file is read once per open. GUI thread only.
#pragma once

#include <QMenu>
#include <QObject>

#include <cstdint>

#include "app/lazywindow.h"
#include "app/material.h"
#include "app/sonvexcore.h"
#include "editing/timelinerecords.h"  // tRedrawMode
#include "widgets/trackgraphic.h"     // tSetWaveFormParams

class QMouseEvent;
class QScrollBar;
class chEditStrip;
struct tTickFrame;

enum : int {
    kOverviewLevels = kTrackWaveLevels,  // overview levels per track
    kOverviewRecPairs = 1433,            // the recording overview's peak pairs
    kOverviewRetries = 3,                // a failing overview job is run at most this often again
};

// Decimation factors (samples per entry) of the overview levels.
extern const int kOverviewLevelFactors[kOverviewLevels];  // 4, 8, 16, 32, 128, 1024, 2048

// The widgets the controller drives; the view and the scroll bar must be
// set.
struct tOverviewWidgets {
    trackGraphic *trackView = nullptr;
    QScrollBar *scrollBar = nullptr;
    tWindowRef<chEditStrip> volumeGraph;  // follows the cursor line once it is made
};

class OverviewController : public QObject {
    Q_OBJECT

public:
    // The arrays the track view reads through its draw request
    // (tSetWaveFormParams holds pointers to them, one entry per track): the
    // view's peak arrays, columns ready, the job's columns, incremental
    // draw offsets and widths, and each track's length in frames.
    struct tOverviewArrays {
        double *upper[kMaterialTrackSlots] = {};
        double *lower[kMaterialTrackSlots] = {};
        int64_t ready[kMaterialTrackSlots] = {};
        int64_t jobColumns[kMaterialTrackSlots] = {};
        int64_t drawOffset[kMaterialTrackSlots] = {};
        int64_t drawWidth[kMaterialTrackSlots] = {};
        int64_t length[kMaterialTrackSlots] = {};
    };

    OverviewController(tMaterial &material, const tOverviewWidgets &widgets);

    // The words the view consults: the recording state (tRecState; an armed
    // or running recording shows its own overview) and the play cursor as a
    // fraction of the material. Null reads as idle and 0.
    void setStateWords(const int *recState, const double *cursorFraction);

    // --- Memory ---
    // The overview levels' lengths at the view's width.
    void setWaveLevelLengths();
    // A track's overview arrays, zeroed, where it has none yet: 1 when they
    // were made now, 0 when they were there, -1 when memory ran out (what
    // was had is kept).
    int allocateWaveFormArrays(int track);
    // Overview arrays of one track slot for every level, allocated once and
    // zeroed on every call; 0, or -1 when an array cannot be had.
    int getMemoryForWaveForming(int track);
    // A slot's overview arrays freed.
    void freeOverview(int track);
    // The recording overview's two blocks, from `allocate`, zeroed.
    void allocateRecOverview(void *(*allocate)(uint64_t size, uint64_t alignment));

    // --- Overview jobs ---
    void stopWaveFormThread(int track);
    void stopWaveFormThreadAll();
    // Starts slot s's overview job from a clean view.
    void drawWaveFormSelectedColumn(int track);
    void waveFormPreparedMain(int track, bool aborted);
    // Every job's columns back to one, progress forgotten (a new first
    // track).
    void restartJobs();
    // The full redraws after an open: about 3 s from now and then every
    // 15 s, three more times.
    void scheduleRedraws();

    // --- Drawing ---
    void waveFormRedraw(long long start, tRedrawMode mode);
    // The whole view drawn again where it is.
    void redrawView() { waveFormRedraw(mViewOffset, kRedrawModeFull); }
    // The view moved so that the cursor shows.
    void drawWaveFrom();
    // The view with no tracks.
    void clearView();
    // Places the cursor line for a fraction of the material; its x in the view.
    double calcCurrentCursor(double fraction);
    // The cursor line where the fraction falls in the visible stretch
    // (nothing when the level has no length).
    void placeCursorLine(double fraction);
    // The cursor line at the cursor; a cursor outside the view scrolls it,
    // unless the user holds the slider.
    void placeCursorFollowingView();
    // The overview level drawn at time zoom z.
    static int waveLevelForZoom(double z);
    int64_t getTotalWaveFormLen();
    int64_t getWavPreparedLen();
    double checkSttRateRange(double f);
    // The longest track's end in samples (start delay included); reports
    // that track to the engine.
    uint64_t longestTrackEnd();

    // --- Zoom and scrolling ---
    void on_zoomInTimeButton_clicked();
    void on_zoomOutTimeButton_clicked();
    void on_zoomInLevelButton_clicked();
    void on_zoomOutLevelButton_clicked();
    void on_waveScrollBar_valueChanged(int value);
    void waveSliderPressed() { mSliderHeld = true; }
    void waveSliderReleased() { mSliderHeld = false; }
    // Scroll range for n overview pages: 100 below 13, else 8 * n.
    void setScrollMax(int n);
    // Zoom 1, the view at the start, the scroll bar at its left.
    void resetZoom();

    // --- The view's context menu ---
    void trackMousePressed(QMouseEvent *event, int region);
    // y of the last right-click in the view.
    int lastClickY() const { return mLastClickY; }

    // --- The tick's overview steps ---
    // A track whose overview is still being computed is drawn as it grows,
    // one track a tick.
    void tickGrowingOverview(const tTickFrame &f);
    // The full redraws that scheduleRedraws set. They wait while track 0's
    // overview is still growing, which the incremental draw shows.
    void tickAutoRedraw();

    // --- State ---
    // What the window, the other controllers and the tests read; the
    // setters arrange a state (the window's construction, the settings
    // file, the tests).
    tOverviewArrays &arrays() { return mOverview; }
    const int64_t *waveLevelLength() const { return mWaveLevelLength; }
    int waveLevels() const { return mWaveLevels; }
    const tSetWaveFormParams &waveParams() const { return mWaveParams; }
    double waveZoom() const { return mWaveZoom; }
    void setWaveZoom(double zoom) { mWaveZoom = zoom; }
    int64_t viewOffset() const { return mViewOffset; }
    bool sliderHeld() const { return mSliderHeld; }
    // The recording overview's upper and lower peaks (the view reads the
    // pair of pointers).
    using tPeakPointers = double *const[2];
    const tPeakPointers &recOverviewPeaks() const { return mRecOverviewPeaks; }

private:
    int recState() const { return mRecState ? *mRecState : 0; }
    double cursorFraction() const { return mCursorFraction ? *mCursorFraction : 0.0; }
    // Hands slot s's file and overview arrays to its worker and queues a job.
    void queueOverview(int s);
    // The view's first point as a slider position: 0 at the start, the
    // maximum once the last screenful is shown.
    int sliderFor(int64_t L);
    void afterTimeZoom(bool zoomedOutToOne);
    void drawRecordingOverview(int tracks, const double *startOffsets);
    void setDrawStretches(int tracks, tRedrawMode mode, const int64_t *progress, const int64_t *from,
                          int64_t levelLength, double zoom);

    tMaterial &mMaterial;
    tOverviewWidgets mWidgets;
    const int *mRecState = nullptr;
    const double *mCursorFraction = nullptr;

    int64_t mWaveLevelLength[kOverviewLevels] = {};  // entries of each level (all tracks)
    int mWaveLevels = 0;
    int64_t mViewOffset = 0;  // first point shown, in points of the level in use
    double mWaveZoom = 1.0;
    tOverviewArrays mOverview;
    int mPreparingTrack = 0;
    int64_t mLastPrepared = 0;
    tSetWaveFormParams mWaveParams;
    int mScrollValue = 0;
    bool mSliderHeld = false;
    bool mScrollLock = false;
    int mRedrawCountdown = 0;  // ticks to the next automatic full redraw
    int mRedrawRepeats = 0;
    double *mRecOverviewPeaks[2] = {};
    tOwned<double, tCoreAlignedFree> mRecOverviewBlocks[2];
    int mLastClickY = 0;
    // The view's right-click menu.
    QMenu mTrackMenu;
};
