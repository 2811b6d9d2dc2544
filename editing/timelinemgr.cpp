/*
 * Turns signals from the edit window and its strips into changes of the timeline's state, then
 * pushes the result back to them. Loads and drags update a region record, compute its placement
 * and start its drawing. Zooming and scrolling replace the visible range, kept both as samples and
 * as fractions of the span, and then place the regions again. The range has to be current before
 * any region is placed, because every placement reads it. The arithmetic itself is left to the
 * timelinemath functions.
 */
#include "editing/timelinemgr.h"

#include <QMouseEvent>

#include <algorithm>
#include <climits>
#include <string>

#include "audiofile/timecode.h"
#include "editing/edittimelinebar.h"
#include "editing/edittimelinescroll.h"
#include "editing/edittransport.h"
#include "editing/editwindow.h"
#include "editing/timelinemath.h"
#include "engine/engine.h"
#include "widgets/filenamecheck.h"

namespace {

// Twice a scroll-bar value, held within an int.
int twice(int v) { return static_cast<int>(std::min<int64_t>(static_cast<int64_t>(v) * 2, INT_MAX)); }

}  // namespace

// The window comes first because the connections, addTrack and the time bar all use it. It gets no
// parent, which is why the destructor deletes it.
timelineMgr::timelineMgr(QWidget *parent) : QWidget(parent) {
    mWindow = new editWindow();
    mWindow->setLockFlag(&mLockFlag);
    connect(mWindow, &editWindow::cursorMoved, this, &timelineMgr::cursorMoved);
    connect(mWindow, &editWindow::timeZoomInClicked, this, &timelineMgr::timeZoomInEvent);
    connect(mWindow, &editWindow::timeZoomOutClicked, this, &timelineMgr::timeZoomOutEvent);
    connect(mWindow, &editWindow::timeSliderMoved, this, &timelineMgr::timeSliderMoveEvent);

    mZoom = 1.0;
    mRate = kTimelineRate;
    mVisibleStart = 0;
    // Whole seconds first, then samples: a width of 800 gives 300 s, or 13,230,000 samples.
    mVisibleEnd = static_cast<int64_t>(mWindow->width()) * 300 / 800 * kTimelineRate;

    for (int t = 0; t < 4; ++t) addTrack();

    // The record must point at the mark array before the first call of the library, which writes
    // the marks there.
    mInfo.marks = mMarks;
    mGetAudioFileInformation = morphexBinding().getAudioFileInformation;

    mWindow->timeBar()->setStartTime(static_cast<unsigned long long>(mVisibleStart));
    mWindow->timeBar()->setEndTime(static_cast<unsigned long long>(mVisibleEnd));
}

// The manager made the window and is its only owner: the window goes with
// it, and with the window its strips stop and release their workers.
timelineMgr::~timelineMgr() { delete mWindow; }

// The count before the increment is the new strip's index and the row of its records. It rises
// only once the strip exists and is connected, so a missing strip leaves the count unchanged.
void timelineMgr::addTrack() {
    if (mTrackCount >= kTimelineMaxTracks) return;
    mWindow->addTrack();
    cheditstrip2 *strip = mWindow->strip(mTrackCount);
    if (!strip) return;
    connect(strip, &cheditstrip2::regionLoaded, this, &timelineMgr::regionLoaded);
    connect(strip, &cheditstrip2::regionDraged, this, &timelineMgr::regionMoveEvent);
    for (tTlWavedrawInfo &p : mPlacements[mTrackCount]) p = tTlWavedrawInfo();
    mRegionCounts[mTrackCount] = 0;
    ++mTrackCount;
}

int64_t timelineMgr::span() const { return timelineSpanSeconds(mWindow->getWaveWindowWidth()); }

// Fills mInfo, which all calls share, and copies from it what the region needs. Its contents hold
// only until the next call, so nothing should keep relying on them for a particular region.
int timelineMgr::getRegionParam(tRegionInfo *info, const QString &path) {
    if (!info) return -1;
    if (!mGetAudioFileInformation) return -3;
    const int rc = mGetAudioFileInformation(reinterpret_cast<const wchar16 *>(path.utf16()), &mInfo);
    // Leaves before the first write to info, so a failed call keeps the earlier format, length and
    // edit.
    if (rc < 0) return rc;
    info->sampleRate = mInfo.sampleRate;
    info->bitsPerSample = mInfo.bitsPerSample;
    info->channels = mInfo.channels;
    info->fileType = mInfo.fileType;
    info->dataBytes = mInfo.dataBytesLow;
    // Joins both size words, while dataBytes above takes the low word alone.
    info->length = timelineFileLength(mInfo.dataBytesHigh, mInfo.dataBytesLow, mInfo.bitsPerSample, mInfo.channels);
    // Each successful call sets the edit back to the whole file: in point and fades at their
    // defaults, gain 1 and the out point at the last sample's end.
    info->edit = tWaveEditParam();
    info->edit.gain = 1.0;
    info->edit.outPoint = static_cast<int64_t>(info->length);
    return rc;
}

// The order counts: the record gets its path and length, then its start sample, then its
// placement, and only then are the views laid out and the drawing started.
void timelineMgr::regionLoaded(tRegionLoadParams *params) {
    if (!params) return;
    const int t = params->track, r = params->region;
    cheditstrip2 *strip = mWindow->strip(t);
    if (!strip || r < 0 || r >= kStripMaxRegions) return;
    tRegionInfo &rec = mRegions[t][r];
    rec.dropX = params->dropX;
    rec.path = strip->regionPath(r);
    // A file the library cannot describe stays an empty region: say so.
    if (getRegionParam(&rec, rec.path) < 0) showMessageBox_parseFailed(mWindow, rec.path);
    rec.startSample = timelineStartSample(rec.dropX, strip->width(), mVisibleStart, mVisibleEnd);
    recalcRegionPositioning(t, r);
    strip->layoutWaveWidget(t, mPlacements[t]);
    // Passes the address of the member record, not of a local copy, so it stays valid as long as
    // the manager lives.
    strip->startDrawingWaveThread(r, &rec);
    // Makes regions 0 to r take part in recalcRegionPositioningAll, which walks the rows up to
    // this count.
    mRegionCounts[t] = r + 1;
}

void timelineMgr::regionMoveEvent(QMouseEvent *, tRegionDragParams *params) {
    if (!params) return;
    const int t = params->track, r = params->region;
    cheditstrip2 *strip = mWindow->strip(t);
    if (!strip || r < 0 || r >= kStripMaxRegions) return;
    tRegionInfo &rec = mRegions[t][r];
    // deltaX is a step, not a position: a region at 100 moved by 20 stands at 120. The start
    // sample is then worked out anew from the sum, so rounding does not add up over a long drag.
    rec.dropX += params->deltaX;
    rec.path = strip->regionPath(r);
    // The result is not checked: if the file cannot be read, the drag goes on with the length
    // already in the record.
    getRegionParam(&rec, rec.path);
    rec.startSample = timelineStartSample(rec.dropX, strip->width(), mVisibleStart, mVisibleEnd);
    recalcRegionPositioning(t, r);
    strip->layoutWaveWidget(t, mPlacements[t]);
    strip->startDrawingWaveThread(r, &rec);
}

void timelineMgr::recalcRegionPositioning(int track, int region) {
    cheditstrip2 *strip = mWindow->strip(track);
    if (!strip || region < 0 || region >= kStripMaxRegions) return;
    const tRegionInfo &rec = mRegions[track][region];
    // Works from the stored start sample and length, so a change of the visible range needs no new
    // reading of the file.
    mPlacements[track][region] = timelinePlaceRegion(rec.startSample, rec.length, mVisibleStart, mVisibleEnd);
    strip->layoutWaveWidget(track, mPlacements[track]);
    strip->waveFormRedraw(region, 0, kRedrawModeFull);
}

void timelineMgr::recalcRegionPositioningAll() {
    for (int t = 0; t < mTrackCount; ++t)
        for (int r = 0; r < mRegionCounts[t]; ++r) recalcRegionPositioning(t, r);
}

void timelineMgr::cursorMoved(int x) {
    // mCursor is a fraction of the span, not of the visible range, so it keeps its time when the
    // range changes. For a range of 0.25 to 0.75, x = 200 of 800 gives 0.375; with a 300 s span
    // that is 112.5 s, or 4,961,250 samples.
    mCursor = timelineCursorFraction(mStartF, mEndF, x, mWindow->getWaveWindowWidth());
    std::string text;
    gTc_prepareTimeInfoDisp(&text, timelineCursorSamples(span(), mCursor), mRate, kCounterTime, kTc29_97);
    mWindow->transport()->setTimeCounter(QString::fromStdString(text));
}

void timelineMgr::showRange() {
    // The bar takes unsigned values, so a negative bound is raised to 0 first; converted directly
    // it would become a huge time.
    mWindow->timeBar()->setStartTime(static_cast<unsigned long long>(std::max<int64_t>(0, mVisibleStart)));
    mWindow->timeBar()->setEndTime(static_cast<unsigned long long>(std::max<int64_t>(0, mVisibleEnd)));
}

void timelineMgr::placeCursorLine() {
    const double width = mEndF - mStartF;
    // An empty range (a span shorter than one second at zoom 64) has no
    // place for the cursor.
    if (!(width > 0.0)) return;
    // Converts from span to range: cursor 0.375 in 0.25 to 0.75 gives 0.25. After scrolling the
    // result can lie below 0 or above 1, because the cursor does not follow the bar.
    mWindow->recalcCursor((mCursor - mStartF) / width);
}

// Takes mZoom and mCursor as they stand, so set them first. It does not move the regions; the zoom
// handlers call recalcRegionPositioningAll afterwards.
void timelineMgr::recalcTimeInfo() {
    const tTimelineRange range = timelineZoomRange(mCursor, mZoom, span());
    mStartF = range.startF;
    mEndF = range.endF;
    mVisibleStart = range.visibleStart;
    mVisibleEnd = range.visibleEnd;
    showRange();
    placeCursorLine();
}

// The scroll bar has already halved its maximum (zoom in) or doubled it
// (zoom out); while the zoom can still change, its maximum is put back and
// its position scaled, which runs the scroll handler before the range is
// centred on the cursor.
void timelineMgr::timeZoomInEvent() {
    editTimelineScroll *scroll = mWindow->scrollBar();
    // At the largest zoom the scroll bar is left as it is, but the range is still centred on the
    // cursor below.
    if (mZoom < kTimelineZoomMax) {
        mZoom = timelineZoomIn(mZoom);
        // The maximum goes up before the position, so the doubled position has room and the scroll
        // handler divides by the restored maximum.
        scroll->setSliderMax(twice(scroll->sliderMax()));
        scroll->setSliderCurrent(twice(scroll->sliderCurrent()));
    }
    // Must come after the scroll bar changes, since their handler writes the same range fields;
    // the range centred on the cursor has to be the last one written.
    recalcTimeInfo();
    // The regions follow the range the time bar now shows.
    recalcRegionPositioningAll();
}

void timelineMgr::timeZoomOutEvent() {
    editTimelineScroll *scroll = mWindow->scrollBar();
    if (mZoom > kTimelineZoomMin) {
        mZoom = timelineZoomOut(mZoom);
        // The reverse order of zooming in: the position is halved first, so it is still within the
        // maximum when that is halved too.
        scroll->setSliderCurrent(scroll->sliderCurrent() / 2);
        scroll->setSliderMax(scroll->sliderMax() / 2);
    }
    recalcTimeInfo();
    recalcRegionPositioningAll();
}

// Uses the bar's current maximum to turn value into seconds, and replaces samples and fractions
// together so that the cursor line and the regions agree on one range.
void timelineMgr::timeSliderMoveEvent(int value) {
    const tTimelineRange range = timelineScrollRange(value, mWindow->scrollBar()->sliderMax(), span(), mZoom);
    mVisibleStart = range.visibleStart;
    mVisibleEnd = range.visibleEnd;
    mStartF = range.startF;
    mEndF = range.endF;
    showRange();
    placeCursorLine();
    recalcRegionPositioningAll();
}

// -2.5 gives 0 and 2.5 stays 2.5. With 0.0 as the first argument of std::max, a value that is not
// a number gives 0 as well.
double timelineMgr::checkSttRateRange(double value, double) { return std::max(0.0, value); }
