/*
 * Runs one track row: each file opened becomes a region with a view, a worker and a set of level
 * buffers, and the owner is told so that it can place the region and start its overview. From then
 * on the worker fills the buffers while a timer passes its progress to the view, until the
 * worker's queued completion report triggers one full redraw at level 0. All drawing requests go
 * through a single parameter record whose tables are members of the strip, refilled for each
 * request. Mouse signals from the views are translated to wave-area coordinates and passed on as
 * presses or drags. Teardown has a fixed order: stop the worker, delete it, then the view, then
 * the buffers.
 */
#include "editing/cheditstrip2.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHoverEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>

#include "base/alignedalloc.h"
#include "ui_cheditstrip2.h"
#include "widgets/filenamecheck.h"

namespace {

// How long stopping a region's worker waits for it.
constexpr int kWaveStopWaitMs = 100;

// Each level buffer holds one point more than the level: the view joins
// point i to point i + 1 and so reads the entry at the level's length. The
// extra point stays zero.
uint64_t levelBytes(int64_t points) { return static_cast<uint64_t>(points + 1) * 2 * sizeof(double); }

// Zero-filled memory lets a view read points the worker has not reached yet as silence. The block
// must be released with _aligned_free, not free.
void *defaultAlloc(uint64_t bytes) { return _aligned_calloc(bytes, 16); }

// Shared by every strip in the process, so replacing it affects all later level allocations, while
// buffers that already exist stay as they are.
cheditstrip2::tBufferAlloc sAlloc = defaultAlloc;

// Tracks 0 to 7 have their own picture; any other number, negative ones included, gets the plain
// one.
QString channelPicture(int track) {
    switch (track) {
    case 0: return QStringLiteral(":resources2/parts/point_eq_1-on.png");
    case 1: return QStringLiteral(":resources2/parts/point_eq_2-on.png");
    case 2: return QStringLiteral(":resources2/parts/point_eq_3-on.png");
    case 3: return QStringLiteral(":resources2/parts/point_eq_4-on.png");
    case 4: return QStringLiteral(":/resources2/parts/point_ch5.png");
    case 5: return QStringLiteral(":resources2/parts/point_ch6.png");
    case 6: return QStringLiteral(":resources2/parts/point_ch7.png");
    case 7: return QStringLiteral(":resources2/parts/point_ch8.png");
    default: return QStringLiteral(":/resources2/parts/point_BlueFlat_on.png");
    }
}

}  // namespace

// Whatever allocator is installed, freeLevels releases the memory with _aligned_free, so a
// replacement must return blocks that function accepts.
void cheditstrip2::setBufferAllocator(tBufferAlloc alloc) { sAlloc = alloc ? alloc : defaultAlloc; }

// Sets up everything that does not depend on a file; workers, views and buffers come later, one
// set per region, in openFile2.
cheditstrip2::cheditstrip2(QWidget *parent) : QWidget(parent), ui(new Ui::cheditstrip2) {
    ui->setupUi(this);
    ui->widgetWave->setGeometry(rect());
    ui->labelCh->setPixmap(QPixmap(QStringLiteral(":/resources2/parts/point_eq_1-on.png")));

    const tMorphexBinding &library = morphexBinding();
    mGetAudioFileInformation = library.getAudioFileInformation;
    mGetAudioWaveForm = library.getAudioWaveForm;
    mId3tagInformation = library.id3tagInformation;

    connect(ui->widgetWave, &timelinewave::painted, this, &cheditstrip2::timelinePainted);
    connect(ui->widgetWave, &timelinewave::mousePressed, this, &cheditstrip2::timelinewaveMousePressed);
    connect(ui->widgetWave, &timelinewave::mouseMoved, this, &cheditstrip2::timelinewaveMouseMoveEvent);
    connect(ui->widgetWave, &timelinewave::resizeTimeLineWave, this, &cheditstrip2::resizeTimelineWaveEvent);

    // The layout has no parent yet. It is handed to the wave area when the first file is opened,
    // and until then the strip must delete it itself.
    mRegionLayout = new QHBoxLayout();
    mRegionLayout->setSpacing(0);

    // The record is pointed at the strip's own tables once and for all; requestDrawing then only
    // changes the entries at index 0.
    mDrawParams.upperPeaks = mUpper;
    mDrawParams.lowerPeaks = mLower;
    mDrawParams.trackColumns = mReady;
    mDrawParams.drawOffsets = mOffsets;
    mDrawParams.drawWidths = mWidths;
    mDrawParams.trackLengths = mLengths;

    mTimer = new QTimer(this);
    connect(mTimer, &QTimer::timeout, this, &cheditstrip2::cyclicEvent);
    // The cycle has work only while a region loads or a redraw waits: the
    // timer runs only then (wakeCycle), so a strip at rest wakes nobody.
    mTimer->setInterval(75);

    mMenu = new QMenu(this);
    mHideAction = mMenu->addAction(tr("Hide Track"));
    connect(mHideAction, &QAction::triggered, this, &cheditstrip2::on_hideButton_clickEvent);
}

// Regions go first because their views are children of the wave area, which belongs to the form.
// The layout is deleted here only if no file was ever opened; otherwise the wave area owns it.
cheditstrip2::~cheditstrip2() {
    mTimer->stop();
    deleteAllTracks();
    if (!mLayoutInstalled) delete mRegionLayout;
    delete ui;
}

// ---- Owner's operations ----

void cheditstrip2::openFile(const QString &path, tFileOpenMode) {
    if (!isValidFileExtension(this, path)) return;
    openFile2(path);
}

// Builds the region in the first free slot and counts it only at the very end. Until then
// validRegion rejects the index, so the other methods leave the half-built region alone. A full
// strip ignores the file without a message.
void cheditstrip2::openFile2(const QString &path) {
    if (mRegionCount >= kStripMaxRegions) return;
    const int index = mRegionCount;
    tRegion &r = mRegions[index];

    r.worker = waveFormThread::create();
    r.view = new trackGraphic();
    r.view->setRegionNumber(index);
    r.view->setGeometry(0, 0, 30, 100);
    // The view receives the pointer held at this moment, so the owner has to call setLockFlag
    // before opening a file; views that already exist keep the old pointer.
    r.view->mLockWord = mLockFlag;
    r.view->enableCursor(false);
    r.worker->setTrackGraphic(r.view);
    r.worker->setWaveFormFunc(mGetAudioWaveForm);

    if (!mLayoutInstalled) {
        ui->widgetWave->setLayout(mRegionLayout);
        mLayoutInstalled = true;
    }
    // The views are placed by hand (layoutWaveWidget), over the wave area.
    r.view->setParent(ui->widgetWave);

    connect(r.view, &trackGraphic::hoverEnterLowerSide, this, &cheditstrip2::hoverEnterWaveformLowerSideEvent);
    connect(r.view, &trackGraphic::hoverLeaveLowerSide, this, &cheditstrip2::hoverLeaveWaveformLowerSideEvent);
    connect(r.view, &trackGraphic::mouseClicked, this, &cheditstrip2::trackWaveformClickEvent);
    connect(r.view, &trackGraphic::mouseReleased, this, &cheditstrip2::trackWaveformMouseReleaseEvent);
    connect(r.view, &trackGraphic::mouseMoved, this, &cheditstrip2::regionMouseMoveEvent);
    connect(r.view, &trackGraphic::editParamChanged, this, &cheditstrip2::editParamChangedEvent);
    // Emitted on the worker's thread.
    connect(r.worker, &waveFormThread::waveFormPrepared, this, &cheditstrip2::waveFormPreparedMain,
            Qt::QueuedConnection);

    // The dialog below runs its own event loop, so timer ticks and other events can arrive while
    // it is open. They do not touch this region because it is not counted yet.
    if (!allocateLevels(r)) {
        QMessageBox box(QMessageBox::Critical, tr("Error"),
                        tr("Insufficient Memory.") + QStringLiteral("\n") + tr("Couldn't add the region."),
                        QMessageBox::Ok, this);
        box.exec();
        // Nothing of the refused region stays behind; the next file takes
        // the same index.
        releaseRegion(r);
        return;
    }

    r.path = path;
    // The length stays 0 until startDrawingWaveThread receives it from the owner. An edit reported
    // before that is converted with a length of 0.
    r.length = 0;
    r.drawStart = 0.0;
    r.drawEnd = 1.0;
    r.drawOffset = 0;
    r.drawn = 0;
    r.loading = false;
    // One record serves every load report, so its contents hold only until the next file is
    // opened.
    mLoadParams.region = index;
    mLoadParams.track = mTrackNumber;
    mLoadParams.dropX = mLastDropX;

    // Views draw once their owner enables them; a region shows its overview
    // as soon as it has one.
    r.view->setInitWindowPizelRatio(static_cast<float>(devicePixelRatioF()));
    r.view->setGLenable(true);
    r.view->show();
    r.view->update();
    // Counting comes before the signal because a directly connected owner may call
    // layoutWaveWidget or startDrawingWaveThread from its handler, and both work only on counted
    // regions.
    ++mRegionCount;
    emit regionLoaded(&mLoadParams);
}

// Replaces the region's buffers with new ones, two per level. A level of 1000 points takes 1001 *
// 2 * 8 = 16016 bytes for each buffer. On failure the pairs already obtained stay in the region,
// and the caller must release them.
bool cheditstrip2::allocateLevels(tRegion &r) {
    freeLevels(r);
    for (int k = 0; k < kRegionLevels; ++k) {
        r.points[k] = regionLevelPoints(k);
        r.minima[k] = static_cast<double *>(sAlloc(levelBytes(r.points[k])));
        if (!r.minima[k]) return false;
        r.maxima[k] = static_cast<double *>(sAlloc(levelBytes(r.points[k])));
        if (!r.maxima[k]) return false;
    }
    return true;
}

// Works on a partly filled or empty region too, since _aligned_free accepts null. Clearing the
// pointers makes a second call harmless. The point counts are left unchanged.
void cheditstrip2::freeLevels(tRegion &r) {
    for (int k = 0; k < kRegionLevels; ++k) {
        _aligned_free(r.maxima[k]);
        _aligned_free(r.minima[k]);
        r.maxima[k] = nullptr;
        r.minima[k] = nullptr;
    }
}

// Deleting the worker waits for its run to return, so the buffers are no
// longer written when they are freed.
void cheditstrip2::releaseRegion(tRegion &r) {
    delete r.worker;
    r.worker = nullptr;
    delete r.view;
    r.view = nullptr;
    freeLevels(r);
    // Resets the slot to its defaults, so the next file that takes this index inherits no path,
    // length or progress.
    r = tRegion();
}

void cheditstrip2::setTrackNumber(int track) {
    mTrackNumber = track;
    ui->labelCh->setPixmap(QPixmap(channelPicture(track)));
}

void cheditstrip2::setDrawTrackNumber(int row) { mRowNumber = row; }

void cheditstrip2::setOnlyOneRegionMode(bool on) { mOneRegion = on; }

void cheditstrip2::setDrawWidthArea(float start, float end) {
    mDrawStart = start;
    mDrawEnd = end;
}

// Only the address is kept, so the word must outlive the views that were given it.
void cheditstrip2::setLockFlag(const int *lock) { mLockFlag = lock; }

// Positions the views by hand and keeps the Qt layout empty, so that it cannot move them. The
// array needs a record for each region present, because it is read up to the region count.
void cheditstrip2::layoutWaveWidget(int, const tTlWavedrawInfo *info) {
    if (!info) return;
    while (QLayoutItem *item = mRegionLayout->takeAt(0)) delete item;
    mRegionLayout->setGeometry(ui->widgetWave->rect());
    const int W = ui->widgetWave->width();
    const int H = ui->widgetWave->height();
    for (int i = 0; i < mRegionCount; ++i) {
        tRegion &r = mRegions[i];
        const tRegionViewPlace place = regionViewPlace(info[i], W);
        // The visible range is stored even when the view is not moved, since later drawing
        // requests take their span from it.
        r.drawStart = place.drawStart;
        r.drawEnd = place.drawEnd;
        if (!place.placed) continue;
        r.view->mLeftEdge = place.leftEdge;
        r.view->setGeometry(place.x, 0, place.width, H);
        // A region outside the visible range has an empty view.
        r.view->setVisible(place.width > 0);
    }
}

// Restarts a region from nothing: progress back to zero, an empty drawing, the old run asked to
// stop, then a new job queued. An unknown region or a null record also returns 0, so the result
// does not tell whether a job was started.
int cheditstrip2::startDrawingWaveThread(int region, const tRegionInfo *info) {
    if (!validRegion(region) || !info) return 0;
    tRegion &r = mRegions[region];
    r.drawn = 0;
    r.length = static_cast<int64_t>(info->length);
    for (int j = 0; j < kTrackMaxTracks; ++j) r.view->mChannels[j] = static_cast<int32_t>(info->channels);

    // A request with no tracks and no columns replaces the previous one, so the view does not go
    // on showing the earlier overview while the new one is computed.
    requestDrawing(r, 0, 0, 0, r.points[0], 0, 0, 0, 0);
    stopWaveFormThread(region);

    r.worker->setParameters(reinterpret_cast<const char16_t *>(r.path.utf16()), r.points, 1, r.maxima, r.minima, r.view,
                            kRegionLevels, region);
    r.worker->addTransaction(engineJob_getWaveForm());
    r.loading = true;
    // The timer may have stopped itself while the strip was at rest; without this call the
    // progress would not be drawn until the completion report.
    wakeCycle();
    return 0;
}

// Fills the shared tables for one region and passes them to its view. The next call, for this or
// another region, overwrites the same entries.
void cheditstrip2::requestDrawing(tRegion &r, int trackCount, int64_t first, int64_t columns, int64_t levelLength,
                                  int64_t ready, int64_t offset, int64_t width, int level) {
    mUpper[0] = r.maxima[level];
    mLower[0] = r.minima[level];
    mReady[0] = ready;
    mOffsets[0] = offset;
    mWidths[0] = width;
    mLengths[0] = r.length;
    mDrawParams.columns = static_cast<int32_t>(columns);
    mDrawParams.firstColumn = first;
    mDrawParams.levelLength = levelLength;
    mDrawParams.trackCount = trackCount;
    // The field is unsigned, so a negative length is raised to 0 first; otherwise it would turn
    // into a huge number.
    mDrawParams.totalLength = static_cast<uint64_t>(std::max<int64_t>(0, r.length));
    r.view->setWaveForm(&mDrawParams);
}

// Passes new points to the view of each loading region, and to region 0 also when a redraw is
// waiting. Regions at rest are skipped.
void cheditstrip2::cyclicEvent() {
    const int level = regionLevelForZoom(mLevelZoom);
    for (int i = 0; i < mRegionCount; ++i) {
        tRegion &r = mRegions[i];
        if (!r.loading && !(i == 0 && mRedrawNext)) continue;
        const int64_t P = r.points[level];
        const tRegionDrawSpan span = regionDrawSpan(r.drawStart, r.drawEnd, P);
        // Progress is read once and used both for the request and as the new mark, because the
        // worker may advance in between. If 300 points were handed over and the worker is at 500,
        // the request starts at offset 300 and the next tick starts at 500.
        const int64_t p = r.worker->getProgress();
        const int64_t width = regionNewPoints(p, r.drawn, span);
        requestDrawing(r, 1, span.first, span.columns, P, p, r.drawn, width, level);
        r.drawn = p;
        mRedrawNext = false;
    }
    // A redraw asked for before the first region came waits for it, as does
    // the timer.
    bool more = mRedrawNext && mRegionCount > 0;
    // With no region the timer stops but the redraw flag stays set; the next
    // startDrawingWaveThread wakes the cycle again and the waiting redraw is served then.
    for (int i = 0; i < mRegionCount && !more; ++i) more = mRegions[i].loading;
    if (!more) mTimer->stop();
}

// Requests the whole of level 0 as ready, whatever the worker's progress word says, so it belongs
// after a completed run or where a full repaint is wanted.
void cheditstrip2::drawComplete(tRegion &r, int64_t offset) {
    const int64_t P0 = r.points[0];
    const tRegionDrawSpan span = regionDrawSpan(r.drawStart, r.drawEnd, P0);
    requestDrawing(r, 1, span.first, span.columns, P0, P0, offset, P0, 0);
}

void cheditstrip2::waveFormPreparedMain(int region, bool) {
    // A report of a worker that has been removed since finds no region.
    if (!validRegion(region)) return;
    // Once loading is cleared, the timer finds nothing more to do for this region and stops at its
    // next tick unless other work remains.
    tRegion &r = mRegions[region];
    r.loading = false;
    drawComplete(r, r.drawOffset);
}

void cheditstrip2::waveFormRedraw(int region, int offset, tRedrawMode) {
    if (!validRegion(region)) return;
    drawComplete(mRegions[region], offset);
}

// Hands out the strip's own record, which the next handle edit overwrites; a receiver that needs
// the values later must copy them.
tWaveEditParam *cheditstrip2::getEditParams(int) { return &mEditParams; }

int cheditstrip2::getWaveWidgetWidth() const { return ui->widgetWave->width(); }

// The left margin joins the channel picture and the button column: a 40 pixel label and a 20 pixel
// column give 40 - 1 + 20 + 11 = 70. Either pointer may be null.
void cheditstrip2::getXmargin(int *left, int *right) const {
    if (left) *left = ui->labelCh->width() - 1 + ui->verticalLayout_2->maximumSize().width() + 11;
    if (right) *right = ui->verticalLayout->maximumSize().width() + 10;
}

void cheditstrip2::setCursorPosition(double f) {
    if (mRegionCount < 1) return;
    trackGraphic *v = mRegions[mRegionCount - 1].view;
    v->setCursorTypePng(false);
    v->lineCurrentPosition(f);
}

void cheditstrip2::redrawWindow() {
    update();
    ui->widgetWave->update();
}

void cheditstrip2::waveRedrawNextCycle() {
    mRedrawNext = true;
    wakeCycle();
}

void cheditstrip2::wakeCycle() {
    if (!mTimer->isActive()) mTimer->start();
}

// Returning does not prove that the worker has stopped, because the wait can time out. Code that
// frees the buffers must delete the worker first, as releaseRegion does.
void cheditstrip2::stopWaveFormThread(int region) {
    if (!validRegion(region)) return;
    waveFormThread *w = mRegions[region].worker;
    if (!w->isRunning()) return;
    w->stop();
    // The worker leaves its run as soon as the aborted job returns; one that
    // takes longer is left running and the next job queues behind it.
    (void)w->wait(QDeadlineTimer(kWaveStopWaitMs));
}

// Works from the last region to the first. The stop comes before the count is lowered because
// stopWaveFormThread rejects uncounted regions; the release comes after it, so a completion report
// still in the queue finds no region.
void cheditstrip2::deleteAllTracks() {
    while (mRegionCount > 0) {
        const int i = mRegionCount - 1;
        stopWaveFormThread(i);
        --mRegionCount;
        releaseRegion(mRegions[i]);
    }
    // The views are gone and will report no leave: the hand goes with them.
    mDragging = false;
    mHover = false;
    hideCursor();
}

// Checks against the slots of the strip, not the regions present; a slot that never had buffers
// answers 0.
int64_t cheditstrip2::getTotalWaveformLen(int region) const {
    if (region < 0 || region >= kStripMaxRegions) return 0;
    return mRegions[region].points[regionLevelForZoom(mLevelZoom)];
}

// Like getTotalWaveformLen it accepts any slot, used or not. After a failed allocation the region
// has no buffers at all, since the old ones were freed before the new ones were requested.
int cheditstrip2::getMemoryForWaveForming(int region) {
    if (region < 0 || region >= kStripMaxRegions) return -1;
    tRegion &r = mRegions[region];
    // A worker may be writing the region's buffers: they cannot be replaced.
    if (r.worker && r.worker->isRunning()) return -1;
    if (allocateLevels(r)) return 0;
    freeLevels(r);
    return -1;
}

// ---- Read-outs ----

QString cheditstrip2::regionPath(int region) const { return validRegion(region) ? mRegions[region].path : QString(); }

trackGraphic *cheditstrip2::regionView(int region) const {
    return validRegion(region) ? mRegions[region].view : nullptr;
}

waveFormThread *cheditstrip2::regionWorker(int region) const {
    return validRegion(region) ? mRegions[region].worker : nullptr;
}

const double *cheditstrip2::regionMaxima(int region, int level) const {
    if (!validRegion(region) || level < 0 || level >= kRegionLevels) return nullptr;
    return mRegions[region].maxima[level];
}

const double *cheditstrip2::regionMinima(int region, int level) const {
    if (!validRegion(region) || level < 0 || level >= kRegionLevels) return nullptr;
    return mRegions[region].minima[level];
}

bool cheditstrip2::regionLoading(int region) const { return validRegion(region) && mRegions[region].loading; }

QWidget *cheditstrip2::waveArea() const { return ui->widgetWave; }

// ---- The wave area ----

void cheditstrip2::timelinePainted() { emit wavePainted(); }

void cheditstrip2::timelinewaveMousePressed(QMouseEvent *event) { emit tlMousePressed(event); }

void cheditstrip2::timelinewaveMouseMoveEvent(QMouseEvent *event) {
    mLastMousePos = event->position().toPoint();
    emit tlMouseMoved(event);
}

// Keeps the single region in step with the wave area's size, using the fractions from
// setDrawWidthArea. Strips with several regions are placed by layoutWaveWidget instead.
void cheditstrip2::resizeTimelineWaveEvent() {
    if (!mOneRegion || mRegionCount < 1) return;
    int x = 0, width = 0;
    if (!regionOnePlace(mDrawStart, mDrawEnd, ui->widgetWave->width(), &x, &width)) return;
    trackGraphic *v = mRegions[0].view;
    // The stored edge must match the geometry set next, because viewX adds it to turn view
    // positions into wave-area positions.
    v->mLeftEdge = x;
    v->setGeometry(x, 0, width, ui->widgetWave->height());
    v->setVisible(width > 0);
    v->update();
}

void cheditstrip2::on_hideButton_clickEvent() { emit hideTrackMenuClicked(mRegionCount - 1, mRowNumber); }

// ---- The region views ----

// The strip owns at most one entry of the application's override-cursor
// stack: the hand shapes replace each other, and leaving removes it.
void cheditstrip2::showCursor(Qt::CursorShape shape) {
    if (mCursorPushed) {
        QApplication::changeOverrideCursor(QCursor(shape));
    } else {
        QApplication::setOverrideCursor(QCursor(shape));
        mCursorPushed = true;
    }
}

// Qt's override stack is shared by the whole application, so restoring without an entry of its own
// would remove a cursor set by someone else.
void cheditstrip2::hideCursor() {
    if (!mCursorPushed) return;
    QApplication::restoreOverrideCursor();
    mCursorPushed = false;
}

// Converts a position in a view to the wave area: with a left edge of 120 and an event at 30.4 the
// result is 150. Drags need this because the owner may move the view under the pointer, which
// shifts view-relative positions.
int cheditstrip2::viewX(int region, const QMouseEvent *event) const {
    const int left = validRegion(region) ? mRegions[region].view->mLeftEdge : 0;
    return left + qRound(event->position().x());
}

// During a drag the closed hand stays, but the hover flag is still updated so that the release
// knows which cursor to show.
void cheditstrip2::hoverEnterWaveformLowerSideEvent(QHoverEvent *, int) {
    if (!mDragging) showCursor(Qt::OpenHandCursor);
    mHover = true;
}

void cheditstrip2::hoverLeaveWaveformLowerSideEvent(QHoverEvent *, int) {
    if (!mDragging) hideCursor();
    mHover = false;
}

// A press on the lower side, known from the hover flag, starts a drag; a press elsewhere is passed
// on as a press in the wave area.
void cheditstrip2::trackWaveformClickEvent(QMouseEvent *event, int region) {
    if (event->buttons() & Qt::RightButton) mMenu->exec(QCursor::pos());
    if (mHover) {
        showCursor(Qt::ClosedHandCursor);
        mDragging = true;
        mLastDragX = viewX(region, event);
        return;
    }
    const double left = validRegion(region) ? mRegions[region].view->mLeftEdge : 0;
    // Only x is shifted, because the views are placed at the top of the wave area. The event lives
    // on the stack, so receivers must use it during the signal and not keep the pointer.
    QMouseEvent moved(event->type(), QPointF(event->position().x() + left, event->position().y()),
                      event->globalPosition(), event->button(), event->buttons(), event->modifiers());
    emit tlMousePressed(&moved);
}

// Reports steps, not the distance from the press: after a press at 150, moves to 158 and 155 give
// 8 and then -3. The owner adds them up and does the moving.
void cheditstrip2::regionMouseMoveEvent(QMouseEvent *event, int region) {
    if (!mDragging) return;
    const int x = viewX(region, event);
    mDragParams.region = region;
    mDragParams.track = mTrackNumber;
    mDragParams.deltaX = x - mLastDragX;
    mLastDragX = x;
    emit regionDraged(event, &mDragParams);
}

void cheditstrip2::trackWaveformMouseReleaseEvent(QMouseEvent *, int) {
    if (!mDragging) return;
    hideCursor();
    // If the pointer is still over the lower side no new enter event is due, so the open hand is
    // put back here.
    if (mHover) showCursor(Qt::OpenHandCursor);
    mDragging = false;
}

// Rebuilds the record from the last region's handles before the signal goes out, so a receiver
// calling getEditParams in its handler gets the current values.
void cheditstrip2::editParamChangedEvent(int region) {
    if (mRegionCount < 1) return;
    const tRegion &last = mRegions[mRegionCount - 1];
    const trackGraphic *v = last.view;
    mEditParams = regionEditParams(v->mInPoint, v->mOutPoint, v->mFadeInEnd, v->mFadeOutStart, v->mGain,
                                   static_cast<double>(last.length));
    emit editParamChanged(region, mRowNumber);
}

// ---- Drops and the pointer ----

void cheditstrip2::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) event->acceptProposedAction();
}

// Opens only the first file of a drop.
void cheditstrip2::dropEvent(QDropEvent *event) {
    if (!event->mimeData()->hasUrls()) return;
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) return;
    event->acceptProposedAction();
    // Stored relative to the wave area, so a drop at 200 with the area starting at 70 gives 130.
    // It must be set before openFile, which copies it into the load report; files opened without a
    // drop report the last stored value.
    mLastDropX = qRound(event->position().x()) - ui->widgetWave->x();
    openFile(urls.first().toLocalFile(), kFileOpenReplace);
}

void cheditstrip2::mouseMoveEvent(QMouseEvent *event) { mLastMousePos = event->position().toPoint(); }
