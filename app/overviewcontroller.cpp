// The main window's waveform display (app/overviewcontroller.h).
#include "app/overviewcontroller.h"

#include <QCursor>
#include <QMouseEvent>
#include <QScrollBar>

#include <sys/mman.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/heaprelease.h"
#include "app/mainstates.h"
#include "app/tickframe.h"
#include "base/alignedalloc.h"
#include "editing/cheditstrip.h"
#include "engine/engine.h"
#include "engine/enginethreads.h"

const int kOverviewLevelFactors[kOverviewLevels] = {4, 8, 16, 32, 128, 1024, 2048};

namespace {

// How long a stopped overview job may take to return: far beyond a read of
// the library's (it polls the stop before every read), even on a loaded
// machine under the sanitizers.
constexpr int kWaveStopBoundMs = 20000;

constexpr int kRecOverviewBytes = kOverviewRecPairs * 16;  // 22,928

// A view start fraction kept so that a whole screenful fits.
double clampStart(double d, double z) {
    if (d < 0.0) return 0.0;
    if (d + 1.0 / z > 1.0) return 1.0 - 1.0 / z;
    return d;
}

}  // namespace

OverviewController::OverviewController(tMaterial &material, const tOverviewWidgets &widgets)
    : mMaterial(material), mWidgets(widgets) {}

void OverviewController::setStateWords(const int *recState, const double *cursorFraction) {
    mRecState = recState;
    mCursorFraction = cursorFraction;
}

// ---- Memory -----------------------------------------------------------------------

void OverviewController::allocateRecOverview(void *(*allocate)(uint64_t size, uint64_t alignment)) {
    for (int i = 0; i < 2; ++i) {
        mRecOverviewBlocks[i].reset(static_cast<double *>(allocate(kRecOverviewBytes, 16)));
        mRecOverviewPeaks[i] = mRecOverviewBlocks[i].get();
        if (mRecOverviewPeaks[i]) std::memset(mRecOverviewPeaks[i], 0, kRecOverviewBytes);
    }
}

void OverviewController::setWaveLevelLengths() {
    const int64_t width = mWidgets.trackView->width();
    for (int k = 0; k < kOverviewLevels; ++k) mWaveLevelLength[k] = width * kOverviewLevelFactors[k];
    mWaveLevels = kOverviewLevels;
}

int OverviewController::allocateWaveFormArrays(int track) {
    // Sized by the view's width, which the window keeps fixed; each level's
    // pairs rounded up to four columns. Made zeroed by the system: their
    // pages are touched first by the overview that fills them, not here.
    const int64_t width4 = (int64_t(mWidgets.trackView->width()) + 3) / 4 * 4;
    int made = 0;
    for (int k = 0; k < kOverviewLevels; ++k) {
        const uint64_t bytes = static_cast<uint64_t>(width4 * kOverviewLevelFactors[k] * 16);
        for (double **array : {&mMaterial.tracks[track].waveMin[k], &mMaterial.tracks[track].waveMax[k]}) {
            if (*array) continue;
            *array = static_cast<double *>(_aligned_calloc(bytes, 16));
            if (!*array) return -1;
            made = 1;
            // Large pages where the system offers them: the first fill then
            // takes a few dozen page faults instead of thousands.
            const uintptr_t from = (reinterpret_cast<uintptr_t>(*array) + 4095) & ~uintptr_t(4095);
            const uintptr_t to = (reinterpret_cast<uintptr_t>(*array) + bytes) & ~uintptr_t(4095);
            if (to > from) (void)madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
        }
    }
    return made;
}

int OverviewController::getMemoryForWaveForming(int track) {
    if (track < 0 || track >= kMaterialTrackSlots) return -1;
    setWaveLevelLengths();
    if (allocateWaveFormArrays(track) < 0) return -1;
    const int64_t width4 = (int64_t(mWidgets.trackView->width()) + 3) / 4 * 4;
    for (int k = 0; k < kOverviewLevels; ++k) {
        const uint64_t bytes = static_cast<uint64_t>(width4 * kOverviewLevelFactors[k] * 16);
        std::memset(mMaterial.tracks[track].waveMin[k], 0, bytes);
        std::memset(mMaterial.tracks[track].waveMax[k], 0, bytes);
    }
    mOverview.length[track] = 0;
    return 0;
}

void OverviewController::freeOverview(int s) {
    for (int k = 0; k < kOverviewLevels; ++k) {
        _aligned_free(mMaterial.tracks[s].waveMax[k]);
        _aligned_free(mMaterial.tracks[s].waveMin[k]);
        mMaterial.tracks[s].waveMax[k] = mMaterial.tracks[s].waveMin[k] = nullptr;
    }
}

// Where the play cursor falls in the visible stretch, as a fraction of it:
// the line is drawn there (outside 0..1 it is off the view).
void OverviewController::placeCursorLine(double fraction) {
    double z = mWaveZoom < 1.0 ? 1.0 : mWaveZoom;
    const double L = double(mWaveLevelLength[waveLevelForZoom(z)]);
    if (L <= 0.0) return;
    mWidgets.trackView->lineCurrentPosition((fraction * L - double(mViewOffset)) / (L / z));
    if (chEditStrip *graph = mWidgets.volumeGraph.built()) graph->setCursorPosition(fraction);
}

// The view's first point as a slider position: 0 at the start, the
// maximum once the last screenful is shown.
int OverviewController::sliderFor(int64_t L) {
    const double z = mWaveZoom;
    if (z <= 1.0 || L <= 0) return 0;
    const int max = mWidgets.scrollBar->maximum();
    return int(max * (double(mViewOffset) / double(L)) / (1.0 - 1.0 / z));
}

int OverviewController::waveLevelForZoom(double z) {
    if (z > 1024) return 6;
    if (z > 128) return 5;
    if (z > 32) return 4;
    if (z > 16) return 3;
    if (z > 8) return 2;
    if (z > 4) return 1;
    return 0;
}

int64_t OverviewController::getTotalWaveFormLen() { return mWaveLevelLength[waveLevelForZoom(mWaveZoom)]; }

int64_t OverviewController::getWavPreparedLen() { return mOverview.jobColumns[waveLevelForZoom(mWaveZoom)]; }

double OverviewController::checkSttRateRange(double f) {
    const double z = mWaveZoom < 1.0 ? 1.0 : mWaveZoom;
    return clampStart(f, z);
}

uint64_t OverviewController::longestTrackEnd() {
    const int n = std::clamp<int>(mMaterial.mixParam.trackCount, 1, kMaterialTrackSlots);
    uint64_t longest = 0;
    int which = 0;
    for (int i = 0; i < n; ++i) {
        const tAudioFileInfo &f = mMaterial.tracks[i].fileInfo;
        const uint64_t end =
            uint64_t(double(f.totalSamples) + double(f.sampleRate) * mMaterial.mixParam.ch[i].delayMs / 1000.0);
        if (end > longest) {
            longest = end;
            which = i;
        }
    }
    setMaxWaveLengthThreadID(which);
    return longest;
}

// ---- Overview jobs ----------------------------------------------------------

void OverviewController::stopWaveFormThread(int track) {
    if (track < 0 || track >= kMaterialTrackSlots) return;
    waveFormThread *worker = mMaterial.tracks[track].waveFormThread;
    if (!worker) return;
    // The slot's arrays are ours again only once the job that wrote them has
    // returned: the library sees the stop at its next read, and the bound is
    // only reached by a read that hangs.
    if (!worker->stopAndWait(kWaveStopBoundMs))
        std::fprintf(stderr, "SonvexEditor: the overview of track %d did not stop\n", track + 1);
}

// Hands slot s's file and overview arrays to its worker and queues a job.
void OverviewController::queueOverview(int s) {
    waveFormThread *worker = mMaterial.tracks[s].waveFormThread;
    if (!worker) return;
    const std::u16string path = mMaterial.tracks[s].path.toStdU16String();
    worker->setParameters(path.c_str(), mWaveLevelLength, 1, mMaterial.tracks[s].waveMax, mMaterial.tracks[s].waveMin,
                          mWidgets.trackView, kOverviewLevels, s);
    worker->addTransaction(engineJob_getWaveForm());
}

void OverviewController::drawWaveFormSelectedColumn(int s) {
    if (s < 0 || s >= kMaterialTrackSlots) return;
    const int64_t w = mOverview.jobColumns[0];
    if (s == 0) stopWaveFormThread(0);

    // The slot's arrays are emptied so that the new file grows from a clean
    // view, once the worker that wrote them has returned from its job.
    stopWaveFormThread(s);
    // A slot's arrays are made with its first file, zeroed.
    const int made = allocateWaveFormArrays(s);
    if (made < 0) {
        std::fprintf(stderr, "SonvexEditor: no memory for the overview of track %d\n", s + 1);
        return;
    }
    const int64_t width4 = (int64_t(mWidgets.trackView->width()) + 3) / 4 * 4;
    for (int k = 0; k < kOverviewLevels && made == 0; ++k) {
        const size_t bytes = size_t(width4 * kOverviewLevelFactors[k] * 16);
        if (mMaterial.tracks[s].waveMax[k]) std::memset(mMaterial.tracks[s].waveMax[k], 0, bytes);
        if (mMaterial.tracks[s].waveMin[k]) std::memset(mMaterial.tracks[s].waveMin[k], 0, bytes);
    }
    for (int64_t &r : mOverview.jobColumns) r = 1;

    const int n = std::clamp<int>(mMaterial.mixParam.trackCount, 1, kMaterialTrackSlots);
    for (int i = 0; i < n; ++i) {
        mOverview.upper[i] = mMaterial.tracks[i].waveMax[0];
        mOverview.lower[i] = mMaterial.tracks[i].waveMin[0];
        mOverview.drawOffset[i] = 0;
        mOverview.drawWidth[i] = w;
    }
    tSetWaveFormParams request;
    request.columns = 1;
    request.upperPeaks = mOverview.upper;
    request.lowerPeaks = mOverview.lower;
    request.firstColumn = 0;
    request.trackColumns = mOverview.jobColumns;
    request.levelLength = 1;
    request.drawOffsets = mOverview.drawOffset;
    request.drawWidths = mOverview.drawWidth;
    request.trackCount = n;
    request.trackLengths = mOverview.length;
    for (int i = 0; i < n; ++i)
        request.startOffsets[i] =
            double(mMaterial.tracks[i].fileInfo.sampleRate) * mMaterial.mixParam.ch[i].delayMs / 1000.0;
    request.totalLength = longestTrackEnd();
    mWidgets.trackView->setWaveForm(&request);

    mLastPrepared = 0;
    mMaterial.tracks[s].waveJobActive = 1;
    mMaterial.tracks[s].waveJobDone = 0;
    mMaterial.tracks[s].waveJobRetries = 0;
    queueOverview(s);
}

void OverviewController::waveFormPreparedMain(int s, bool stopped) {
    if (stopped || s < 0 || s >= kMaterialTrackSlots || mMaterial.tracks[s].waveJobActive != 1) return;
    waveFormThread *worker = mMaterial.tracks[s].waveFormThread;
    if (!worker) return;
    const int64_t result = worker->getResult();
    if (result < 0) {
        // A file that could be described but not read may be a passing
        // fault (a disk waking up, a network share): try again, but not
        // for ever. After the last try the overview keeps what was read.
        if (mMaterial.tracks[s].waveJobRetries < kOverviewRetries) {
            ++mMaterial.tracks[s].waveJobRetries;
            mMaterial.tracks[s].waveJobActive = 1;
            mMaterial.tracks[s].waveJobDone = 0;
            queueOverview(s);
            return;
        }
        std::fprintf(stderr, "SonvexEditor: the overview of track %d could not be computed (%lld)\n", s + 1,
                     static_cast<long long>(result));
    }
    mMaterial.tracks[s].prepared = worker->getFinalProgress();
    mPreparingTrack = s;
    mMaterial.tracks[s].waveJobDone = 1;
    // The library's read windows went with the job.
    heap_releaseFreed();
    mOverview.jobColumns[s] = result;
    waveFormRedraw(mViewOffset, kRedrawModeIncremental);
}

// ---- Drawing ------------------------------------------------------------------

void OverviewController::waveFormRedraw(long long start, tRedrawMode mode) {
    const int n = std::clamp<int>(mMaterial.mixParam.trackCount, 1, kMaterialTrackSlots);
    trackGraphic *view = mWidgets.trackView;

    // How far each track's worker has got at the finest level, and where an
    // incremental redraw starts: a sixth of the level behind the newest
    // point, never before what the previous redraw already showed.
    int64_t p[kMaterialTrackSlots] = {};
    int64_t o[kMaterialTrackSlots] = {};
    const int64_t L0 = mWaveLevelLength[0];
    for (int i = 0; i < n; ++i) {
        p[i] = (i >= mPreparingTrack && mMaterial.tracks[i].waveFormThread)
                   ? mMaterial.tracks[i].waveFormThread->getProgress()
                   : mMaterial.tracks[i].prepared;
        o[i] = std::max<int64_t>(0, std::min<int64_t>(mLastPrepared, p[i] - L0 / 6));
        mOverview.upper[i] = mMaterial.tracks[i].waveMax[0];
        mOverview.lower[i] = mMaterial.tracks[i].waveMin[0];
    }
    const int64_t lastLevel0 = p[n - 1];

    // The zoom picks the coarser level that still has a point a column;
    // progress and offsets are scaled to it.
    double z = mWaveZoom;
    const int k = waveLevelForZoom(z);
    const int64_t L = mWaveLevelLength[k];
    if (k >= 1) {
        const int64_t f = kOverviewLevelFactors[k];
        for (int i = 0; i < n; ++i) {
            mOverview.upper[i] = mMaterial.tracks[i].waveMax[k];
            mOverview.lower[i] = mMaterial.tracks[i].waveMin[k];
            p[i] = p[i] * f / 4;
            o[i] = std::max<int64_t>(0, std::min<int64_t>(mLastPrepared * f / 4, p[i] - L / 6));
        }
    }

    // Zoomed in past 1024 the view joins single points; the offset is
    // clamped so that the last screenful ends at the end of the level.
    view->mFinestLevel = z > 1024;
    mViewOffset = start;
    if (z >= 1.0 && float(start) + float(L) / float(z) > float(L)) mViewOffset = int64_t(double(L) - double(L) / z);
    if (mViewOffset < 0) mViewOffset = 0;

    setDrawStretches(n, mode, p, o, L, z);

    double startOffsets[kMaterialTrackSlots] = {};
    for (int i = 0; i < n; ++i)
        startOffsets[i] = double(mMaterial.tracks[i].fileInfo.sampleRate) * mMaterial.mixParam.ch[i].delayMs / 1000.0;

    // An armed or running recording shows its own one-minute overview
    // instead of the tracks.
    if (recState_isActive(recState()) && mRecOverviewPeaks[0] && mRecOverviewPeaks[1]) {
        drawRecordingOverview(n, startOffsets);
        mLastPrepared = lastLevel0;
        return;
    }

    // Zoomed out below one point a column is not offered: the whole level
    // fits the view. The view keeps a pointer to these parameters.
    if (z < 1.0) mWaveZoom = z = 1.0;
    view->setWaveRange(0.0f, 1.0f, 0);
    mWaveParams = tSetWaveFormParams();
    mWaveParams.columns = int32_t(double(L) / z);
    mWaveParams.upperPeaks = mOverview.upper;
    mWaveParams.lowerPeaks = mOverview.lower;
    mWaveParams.firstColumn = mViewOffset;
    mWaveParams.trackColumns = mOverview.ready;
    mWaveParams.levelLength = L;
    mWaveParams.drawOffsets = mOverview.drawOffset;
    mWaveParams.drawWidths = mOverview.drawWidth;
    mWaveParams.trackCount = n;
    mWaveParams.trackLengths = mOverview.length;
    mWaveParams.totalLength = longestTrackEnd();
    for (int i = 0; i < n; ++i) mWaveParams.startOffsets[i] = startOffsets[i];
    view->setWaveForm(&mWaveParams);

    // The next incremental redraw starts from here.
    mLastPrepared = lastLevel0;
}

// What each track redraws: the whole screen, or only the stretch its worker
// added when that stretch lies inside the screen; p and o are each track's
// progress and incremental start at the level in use.
void OverviewController::setDrawStretches(int n, tRedrawMode mode, const int64_t *p, const int64_t *o, int64_t L,
                                          double z) {
    const double zz = z < 1.0 ? 1.0 : z;
    const int64_t c = int64_t(double(L) / zz);
    const double v = double(mViewOffset), e = v + double(L) / zz;
    for (int i = 0; i < n; ++i) {
        if (mode == kRedrawModeFull) {
            mOverview.drawOffset[i] = 0;
            mOverview.drawWidth[i] = c;
        } else {
            const int64_t width = std::max<int64_t>(0, p[i] - o[i]);
            if (double(o[i]) < v || double(o[i] + width) > e) {
                mOverview.drawOffset[i] = 0;
                mOverview.drawWidth[i] = c;
            } else {
                mOverview.drawOffset[i] = o[i];
                mOverview.drawWidth[i] = width;
            }
        }
        mOverview.ready[i] = p[i];
    }
}

// The recording's one-minute overview in place of the tracks.
void OverviewController::drawRecordingOverview(int n, const double *startOffsets) {
    static int64_t recCount = 1333;
    static int64_t recZero[kMaterialTrackSlots] = {};
    static int64_t recWidth[kMaterialTrackSlots] = {1333};
    recCount = 1333;
    recWidth[0] = 1333;
    tSetWaveFormParams rec;
    rec.columns = 1333;
    rec.upperPeaks = &mRecOverviewPeaks[0];
    rec.lowerPeaks = &mRecOverviewPeaks[1];
    rec.firstColumn = 0;
    rec.trackColumns = &recCount;
    rec.levelLength = 1333;
    rec.drawOffsets = recZero;
    rec.drawWidths = recWidth;
    rec.trackCount = 1;
    rec.trackLengths = &recCount;
    rec.totalLength = 1333;
    for (int i = 0; i < n; ++i) rec.startOffsets[i] = startOffsets[i];
    mWaveParams = rec;
    mWidgets.trackView->setWaveForm(&mWaveParams);
}

void OverviewController::drawWaveFrom() {
    const double z = mWaveZoom < 1.0 ? 1.0 : mWaveZoom;
    const int64_t L = mWaveLevelLength[waveLevelForZoom(z)];
    const double d = clampStart(cursorFraction(), z);
    waveFormRedraw(int64_t(d * double(L)), kRedrawModeFull);
    QScrollBar *bar = mWidgets.scrollBar;
    bar->setPageStep(int(2.0 * bar->maximum() / z));
    placeCursorLine(cursorFraction());
    mScrollLock = true;
    bar->setValue(sliderFor(L));
    mScrollLock = false;
}

// ---- Zoom and scrolling -------------------------------------------------------

void OverviewController::afterTimeZoom(bool zoomedOutToOne) {
    const double z = mWaveZoom;
    const int64_t L = mWaveLevelLength[waveLevelForZoom(z)];
    // The cursor comes to the middle of the view where it can.
    const double d = clampStart(cursorFraction() - 1.0 / (2.0 * z), z);
    waveFormRedraw(int64_t(d * double(L)), kRedrawModeFull);
    QScrollBar *bar = mWidgets.scrollBar;
    if (zoomedOutToOne)
        bar->setPageStep(bar->maximum() * 4096);
    else
        bar->setPageStep(int(2.0 * bar->maximum() / z));
    placeCursorLine(cursorFraction());
    mScrollLock = true;
    setScrollMax(int(z));
    bar->setValue(sliderFor(L));
    mScrollLock = false;
    waveFormRedraw(mViewOffset, kRedrawModeFull);
}

void OverviewController::on_zoomInTimeButton_clicked() {
    if (mWaveZoom < 2048.0) mWaveZoom *= 2.0;
    afterTimeZoom(false);
}

void OverviewController::on_zoomOutTimeButton_clicked() {
    if (mWaveZoom > 1.0) mWaveZoom /= 2.0;
    afterTimeZoom(mWaveZoom <= 1.0);
}

void OverviewController::on_zoomInLevelButton_clicked() {
    if (mWidgets.trackView->mLevelZoom < 8192.0) mWidgets.trackView->mLevelZoom *= 2.0;
    waveFormRedraw(mViewOffset, kRedrawModeFull);
}

void OverviewController::on_zoomOutLevelButton_clicked() {
    if (mWidgets.trackView->mLevelZoom > 1.0) mWidgets.trackView->mLevelZoom /= 2.0;
    waveFormRedraw(mViewOffset, kRedrawModeFull);
}

void OverviewController::on_waveScrollBar_valueChanged(int value) {
    mScrollValue = value;
    if (mScrollLock) return;
    const double z = mWaveZoom < 1.0 ? 1.0 : mWaveZoom;
    const int64_t L = mWaveLevelLength[waveLevelForZoom(z)];
    const int max = mWidgets.scrollBar->maximum();
    const int64_t q = max > 0 ? L * int64_t(value) / int64_t(max) : 0;
    const int64_t start = int64_t((1.0 - 1.0 / z) * double(q));
    waveFormRedraw(start, kRedrawModeFull);
    placeCursorLine(cursorFraction());
    waveFormRedraw(start, kRedrawModeFull);
}

// ---- The view's mouse signals ---------------------------------------------------

void OverviewController::trackMousePressed(QMouseEvent *event, int) {
    if (!event || !(event->buttons() & Qt::RightButton)) return;
    mLastClickY = int(std::lround(event->position().y()));
    mTrackMenu.exec(QCursor::pos());
}

double OverviewController::calcCurrentCursor(double fraction) {
    const double z = mWaveZoom >= 1.0 ? mWaveZoom : 1.0;
    const double length = static_cast<double>(mWaveLevelLength[waveLevelForZoom(z)]);
    double x = 0.0;
    if (length > 0) x = (fraction * length - static_cast<double>(mViewOffset)) / (length / z);
    mWidgets.trackView->lineCurrentPosition(x);
    if (chEditStrip *graph = mWidgets.volumeGraph.built()) graph->setCursorPosition(fraction);
    return x;
}

void OverviewController::placeCursorFollowingView() {
    const double x = calcCurrentCursor(cursorFraction());
    if ((x > 1.0 || x < 0.0) && !mSliderHeld) drawWaveFrom();
}

void OverviewController::setScrollMax(int n) { mWidgets.scrollBar->setMaximum(n < 13 ? 100 : 8 * n); }

void OverviewController::stopWaveFormThreadAll() {
    const int count = std::clamp<int>(mMaterial.mixParam.trackCount, 0, kMaterialTrackSlots);
    for (int t = 0; t < count; ++t) stopWaveFormThread(t);
}

void OverviewController::tickGrowingOverview(const tTickFrame &f) {
    if (tick_growingOverview(f.overviews, f.tracks) >= 0) waveFormRedraw(mViewOffset, kRedrawModeIncremental);
}

void OverviewController::tickAutoRedraw() {
    const tTickOverviewJob first{mMaterial.tracks[0].waveJobActive, mMaterial.tracks[0].waveJobDone};
    const bool growing = tick_growingOverview(&first, 1) == 0;
    const tTickRedraw r = tick_autoRedraw(mRedrawCountdown, mRedrawRepeats, growing);
    mRedrawCountdown = r.countdown;
    mRedrawRepeats = r.repeats;
    if (r.redraw) waveFormRedraw(mViewOffset, kRedrawModeFull);
}

void OverviewController::restartJobs() {
    for (int64_t &r : mOverview.jobColumns) r = 1;
    for (tTrack &track : mMaterial.tracks) track.prepared = 0;
    mPreparingTrack = 0;
}

void OverviewController::scheduleRedraws() {
    mRedrawCountdown = kOpenRedrawFirstTicks;
    mRedrawRepeats = kOpenRedrawRepeats;
}

void OverviewController::clearView() {
    mOverview.length[0] = 0;
    mWaveParams = tSetWaveFormParams();
    mWaveParams.trackLengths = mOverview.length;
    mWidgets.trackView->setWaveForm(&mWaveParams);
}

void OverviewController::resetZoom() {
    mWaveZoom = 1.0;
    mViewOffset = 0;
    mScrollLock = true;
    QScrollBar *bar = mWidgets.scrollBar;
    bar->setPageStep(bar->maximum() * 4096);
    bar->setMaximum(100);
    bar->setValue(0);
    mScrollLock = false;
    mWidgets.trackView->mLevelZoom = 1.0;
}
