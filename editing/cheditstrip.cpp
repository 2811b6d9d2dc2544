/*
 * Shows the waveforms of mixer tracks as strips stacked in a vertical splitter, all drawn against
 * one common sample axis. A track enters through addChEditParameters, which binds it to the last
 * row, stores its length and delay, lays out the rows again and asks the strip to open the file.
 * The strip's regionLoaded signal then leads to the region record being filled, placed and drawn.
 * That second half works from the last row and the stored path, so both must be set before the
 * file is opened. One blank row exists from construction on, and mAssigned tells whether it has
 * been taken.
 */
#include "editing/cheditstrip.h"

#include <QResizeEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <vector>

#include "editing/edittimelinescroll.h"
#include "editing/timelinemath.h"
#include "editing/timelinewidgets.h"
#include "engine/engine.h"
#include "ui_cheditstrip.h"
#include "widgets/stylesheet.h"

chEditStrip::chEditStrip(QWidget *parent) : QWidget(parent), ui(new Ui::chEditStrip) {
    ui->setupUi(this);
    setWindowFlags((windowFlags() | Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint) &
                   ~Qt::WindowContextHelpButtonHint);

    // The mark buffer is attached once here; getRegionParam reuses the same mInfo for each file it
    // asks about.
    mInfo.marks = mMarks;
    mGetAudioFileInformation = morphexBinding().getAudioFileInformation;

    mSplitterSheet = styleSheet_read(QStringLiteral(":/resources2/qss/timelineTrackSplitter.qss"));
    // Nothing in this window listens to the scroll bar: the axis always
    // spans the longest row.
    mScroll = new editTimelineScroll(this);
    buildLayout();
    addTrack();

    // Over the rows: made after them, so it is drawn above.
    mCursorLine = new timebar(this);
    mCursorLine->setGeometry(0, 0, 1, height());
}

// The rows go with the splitter (a strip stops and deletes its overview
// workers before its buffers go).
chEditStrip::~chEditStrip() { delete ui; }

// Also called by deleteAllTracks, which must delete the old layout first because a QWidget accepts
// only one. The scroll bar is reused, while layout and splitter are made anew.
void chEditStrip::buildLayout() {
    mLayout = new QVBoxLayout(this);
    mLayout->setSpacing(0);
    mSplitter = new QSplitter(Qt::Vertical, this);
    mSplitter->setStyleSheet(mSplitterSheet);
    mLayout->addWidget(mSplitter);
    mLayout->addWidget(mScroll);
}

cheditstrip2 *chEditStrip::makeStrip(int row) {
    auto *strip = new cheditstrip2(mSplitter);
    strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Placeholder until addChEditParameters or setEditTrack gives the strip its mixer track; the
    // row number set next is separate from it.
    strip->setTrackNumber(0);
    strip->setDrawTrackNumber(row);
    strip->setOnlyOneRegionMode(true);
    connect(strip, &cheditstrip2::regionLoaded, this, &chEditStrip::regionLoaded);
    connect(strip, &cheditstrip2::editParamChanged, this, &chEditStrip::editParamChangeEvent);
    connect(strip, &cheditstrip2::hideTrackMenuClicked, this, &chEditStrip::hideTrackEvent);
    return strip;
}

void chEditStrip::addTrack() {
    if (mRowCount >= kTimelineMaxTracks) return;
    tRow &r = mRows[mRowCount];
    r = tRow();
    r.strip = makeStrip(mRowCount);
    mSplitter->addWidget(r.strip);
    ++mRowCount;
    // The constructor adds its first row before the line exists, hence the test. After
    // deleteAllTracks the new splitter lies above the line, and raising puts the line back on top.
    if (mCursorLine) mCursorLine->raise();
}

cheditstrip2 *chEditStrip::row(int index) const {
    return index >= 0 && index < mRowCount ? mRows[index].strip : nullptr;
}
int chEditStrip::rowTrack(int index) const { return index >= 0 && index < mRowCount ? mRows[index].track : -1; }
tVolGraphArea chEditStrip::rowArea(int index) const {
    return index >= 0 && index < mRowCount ? mRows[index].area : tVolGraphArea();
}
int64_t chEditStrip::rowLength(int index) const { return index >= 0 && index < mRowCount ? mRows[index].length : 0; }
int64_t chEditStrip::rowDelay(int index) const { return index >= 0 && index < mRowCount ? mRows[index].delay : 0; }

int chEditStrip::searchDrawTrack(int track) const {
    for (int i = 0; i < mRowCount; ++i)
        if (mRows[i].track == track) return i;
    return -1;
}

// A track that already has a row is only made visible again; the new length, delay and path are
// not taken over. For example, adding tracks 3, 5 and 3 to a fresh window fills row 0, then row 1,
// then just shows row 0.
void chEditStrip::addChEditParameters(int track, const tChEditerParameters *p) {
    if (mRowCount < 1 || !p) return;
    // A mixer track whose record slots do not exist cannot be shown.
    if (track < 0 || track >= kTimelineMaxTracks) return;
    const int shown = searchDrawTrack(track);
    if (shown >= 0) {
        mRows[shown].strip->show();
        return;
    }
    if (mAssigned) {
        // addTrack returns silently when the table is full, and without this check the code below
        // would overwrite the last track's row.
        if (mRowCount >= kTimelineMaxTracks) return;
        addTrack();
    }
    tRow &last = mRows[mRowCount - 1];
    last.track = track;
    last.strip->setTrackNumber(track);
    last.strip->setLockFlag(p->lockFlag);

    mPath = p->path;
    last.length = p->length;
    last.delay = p->delay;
    redrawEditWindowIncludingDelay();

    if (!mPath.isEmpty()) last.strip->openFile(mPath, kFileOpenReplace);
    mAssigned = true;
}

// Takes a row index, not a mixer track number. An index out of range changes no delay, but the
// rows are still laid out again.
void chEditStrip::setDelaySample(long long delay, int row) {
    if (row >= 0 && row < mRowCount) mRows[row].delay = delay;
    redrawEditWindowIncludingDelay();
}

int64_t chEditStrip::getMaxSampleInAllTracks() const {
    std::vector<tVolGraphRow> rows;
    for (int i = 0; i < mRowCount; ++i) rows.push_back({mRows[i].length, mRows[i].delay});
    return volGraphMaxSample(rows);
}

tVolGraphArea chEditStrip::calcDrawArea(long long start, int length, int maximum) const {
    return volGraphDrawArea(start, length, maximum);
}

// The axis is the longest row's length + delay, in 64 bits: a long DSD file
// or a large delay passes 2^31 samples.
void chEditStrip::redrawEditWindowIncludingDelay() {
    std::vector<tVolGraphRow> rows;
    for (int i = 0; i < mRowCount; ++i) rows.push_back({mRows[i].length, mRows[i].delay});
    // All rows are laid out together, since one changed length or delay can rescale the axis for
    // the others. The loop relies on getting one area per row, in row order.
    const std::vector<tVolGraphArea> areas = volGraphLayout(rows);
    for (int i = 0; i < mRowCount; ++i) {
        mRows[i].area = areas[static_cast<size_t>(i)];
        mRows[i].strip->setDrawWidthArea(mRows[i].area.start, mRows[i].area.end);
        mRows[i].strip->resizeTimelineWaveEvent();
    }
}

// Returns a negative code and leaves the record untouched on failure. On success the edit settings
// are reset to unity gain and an out point at the full length; path, drop position and start
// sample remain the caller's.
int chEditStrip::getRegionParam(tRegionInfo *info, const QString &path) {
    if (!info) return -1;
    if (!mGetAudioFileInformation) return -3;
    const int rc = mGetAudioFileInformation(reinterpret_cast<const wchar16 *>(path.utf16()), &mInfo);
    if (rc < 0) return rc;
    const int64_t length =
        volGraphRegionLength(mInfo.dataBytesHigh, mInfo.dataBytesLow, mInfo.bitsPerSample, mInfo.channels);
    // A description without word length or channels has no length to show.
    if (length < 0) return -17;
    info->sampleRate = mInfo.sampleRate;
    info->bitsPerSample = mInfo.bitsPerSample;
    info->channels = mInfo.channels;
    info->fileType = mInfo.fileType;
    info->dataBytes = mInfo.dataBytesLow;
    info->length = static_cast<uint64_t>(length);
    info->edit = tWaveEditParam();
    info->edit.gain = 1.0;
    info->edit.outPoint = length;
    return rc;
}

void chEditStrip::regionLoaded(tRegionLoadParams *params) {
    if (!params || mRowCount < 1) return;
    const int t = params->track, r = params->region;
    if (t < 0 || t >= kTimelineMaxTracks || r < 0 || r >= kStripMaxRegions) return;
    tRow &last = mRows[mRowCount - 1];
    tRegionInfo &rec = mRegions[t][r];
    rec.dropX = params->dropX;
    rec.path = mPath;
    rec.startSample = mViewStart;
    getRegionParam(&rec, rec.path);
    rec.startSample = mViewStart;

    // Against the range from the view start to the row's length: a shorter
    // file takes its share, a longer one is cut at the row's length.
    mPlacements[t][r] = timelinePlaceRegion(0, rec.length, mViewStart, mViewStart + last.length);
    last.strip->layoutWaveWidget(t, mPlacements[t]);
    last.strip->waveFormRedraw(r, 0, kRedrawModeFull);
    last.strip->layoutWaveWidget(t, mPlacements[t]);
    // Started last, once the record is filled and placed; the pointer refers to the member table,
    // not to a local copy.
    last.strip->startDrawingWaveThread(r, &rec);
}

void chEditStrip::editParamChangeEvent(int, int row) {
    if (row < 0 || row >= mRowCount) return;
    // The edit values come from region 0, the strips being in one-region mode; the row is
    // translated to its mixer track for the listeners.
    mLastEdit = mRows[row].strip->getEditParams(0);
    emit trackEditParamChanged(mLastEdit, mRows[row].track);
}

// The row keeps its track, length and delay, so it still counts towards the axis and
// addChEditParameters can show it again.
void chEditStrip::hideTrackEvent(int, int row) {
    if (row >= 0 && row < mRowCount) mRows[row].strip->hide();
}

void chEditStrip::setCursorPosition(double f) {
    if (mRowCount < 1) return;
    int left = 0, right = 0;
    // The first row's margins stand for all rows, as a single line crosses the whole window.
    mRows[0].strip->getXmargin(&left, &right);
    const int x = volGraphCursorX(width(), left, right, f);
    mCursorLine->setGeometry(x, 0, 1, height());
    mCursorLine->raise();
    for (int i = 0; i < mRowCount; ++i) mRows[i].strip->setCursorPosition(f);
}

// Does nothing while only the blank row exists. Otherwise it ends with one new blank row, so the
// code that uses the last row keeps working.
void chEditStrip::deleteAllTracks() {
    if (!mAssigned) return;
    for (int i = 0; i < mRowCount; ++i) mRows[i].track = -1;
    mAssigned = false;
    // The scroll bar moves to the new layout; the old splitter takes the
    // rows with it.
    mLayout->removeWidget(mScroll);
    delete mSplitter;
    delete mLayout;
    // The strips died with the splitter, so the rows' pointers must be cleared before anything
    // looks at them.
    for (tRow &r : mRows) r = tRow();
    mRowCount = 0;
    buildLayout();
    addTrack();
}

void chEditStrip::redrawWaveForm() {
    if (mRowCount > 0) mRows[0].strip->redrawWindow();
}

void chEditStrip::initWaveParameters(tChEditerParameters *) {}

// Renumbers the last row only; its length, delay and loaded waveform stay as they are.
void chEditStrip::setEditTrack(int track) {
    if (mRowCount < 1) return;
    mRows[mRowCount - 1].track = track;
    mRows[mRowCount - 1].strip->setTrackNumber(track);
}

void chEditStrip::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (mRowCount > 0) mRows[0].strip->waveRedrawNextCycle();
    // Only the height follows the window here; the horizontal position is recalculated at the next
    // setCursorPosition.
    if (mCursorLine) mCursorLine->setGeometry(mCursorLine->x(), 0, 1, height());
}
