/*
 * Turns pairs of peak levels into the values that the bars and lamps draw. Each update sends the
 * levels through the ballistics, lights segments from the shown level in dB and places the peak
 * line from the held peak; the lamp state stays in the ballistics object. The parts reach new
 * values at once through their pointers but show them only at their next paint. Those pointers
 * lead into this object, so the parts are disconnected before it is destroyed.
 */
#include "meter/metergraphic.h"

#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audiofile/audiohelpers.h"
#include "meter/drawingmeterwidget.h"

meterGraphic::meterGraphic(QWidget *parent) : QWidget(parent) {
    // Zeroed memory means that no segment is lit. If the allocation fails, mLanes stays null,
    // which the other methods test before they use the block.
    void *block = _aligned_malloc(sizeof(tMeterLanes), 16);
    if (block) {
        std::memset(block, 0, sizeof(tMeterLanes));
        mLanes = static_cast<tMeterLanes *>(block);
    }
}

meterGraphic::~meterGraphic() {
    // The drawing parts belong to the owner's form and may outlive the
    // meter: they must stop reading its state before it goes.
    for (QWidget *w : mDrawWidget) {
        if (auto *bar = qobject_cast<drawingMeterWidget *>(w)) {
            // Compared by address: a part handed to another meter in the meantime points elsewhere
            // and stays connected.
            if (mLanes && bar->mSegmentOn == mLanes->segmentOn) bar->mConnected = false;
        } else if (auto *lamp = qobject_cast<drawingOverWidget *>(w)) {
            if (lamp->mOver == mBallistics.overLamps()) lamp->mConnected = false;
        }
    }
    _aligned_free(mLanes);
}

void meterGraphic::setDrawingParameter(int i) {
    if (i < 0 || i > 1 || !mLanes) return;
    if (auto *bar = qobject_cast<drawingMeterWidget *>(mDrawWidget[i].data())) {
        bar->mSegmentOn = mLanes->segmentOn;
        bar->mFraction = mFraction;
        bar->mPeakPos = mPeakPos;
        bar->mPeakColor = mPeakColor;
        bar->mConnected = true;
    }
    if (auto *lamp = qobject_cast<drawingOverWidget *>(mDrawWidget[i + 2].data())) {
        lamp->mOver = mBallistics.overLamps();
        lamp->mConnected = true;
    }
}

// Repeating the call with the same parts leaves each click connected once, because the old
// connections go before new ones are made.
void meterGraphic::connectParts(drawingMeterWidget *bar0, drawingOverWidget *lamp0, drawingMeterWidget *bar1,
                                drawingOverWidget *lamp1) {
    drawingMeterWidget *const bars[2] = {bar0, bar1};
    drawingOverWidget *const lamps[2] = {lamp0, lamp1};
    // Parts wired before no longer speak for this meter.
    for (const QPointer<QWidget> &part : mDrawWidget)
        if (part) part->disconnect(this);
    for (int ch = 0; ch < 2; ++ch) {
        mDrawWidget[ch] = bars[ch];
        mDrawWidget[ch + 2] = lamps[ch];
        // The two slots must be filled first, since setDrawingParameter finds the parts through
        // them.
        setDrawingParameter(ch);
        // The lamps' state is this meter's: a click on a part is a click on
        // the meter, whoever owns the form.
        if (bars[ch]) {
            bars[ch]->mChannel = ch;
            connect(bars[ch], &drawingMeterWidget::mousePressed, this, &meterGraphic::partClicked);
        }
        if (lamps[ch]) {
            lamps[ch]->mChannel = ch;
            connect(lamps[ch], &drawingOverWidget::mousePressed, this, &meterGraphic::partClicked);
        }
    }
}

void meterGraphic::setMeterUpdateTiming(int periodMs) {
    // A period that is not positive would divide by zero and means nothing.
    if (periodMs <= 0 || !mLanes) return;
    mBallistics.setUpdatePeriod(periodMs);
}

void meterGraphic::setOverHoldTime(int ms) { mBallistics.setOverHoldTime(ms); }

void meterGraphic::setOver(bool on) { mBallistics.setOver(on); }

void meterGraphic::setMeterData(const double *levels, int mode, int /*periodMs*/) {
    if (!mLanes || !levels) return;
    tMeterLanes &s = *mLanes;

    const tMeterStep step = mBallistics.update(levels, mode);
    for (int ch = 0; ch < 2; ++ch) {
        if (step.restarted) mPeakDb[ch] = 0.0f;
        // Converted only when the hold is renewed; between renewals the line and the lamp are
        // judged on an unchanged number.
        if (step.renewed[ch]) mPeakDb[ch] = meterPeakDb(mBallistics.peakHold(ch));
    }

    const double *level = meterThresholds(mode);
    for (int ch = 0; ch < 2; ++ch) {
        // A shown level of 0 gives minus infinity, which lights nothing. In PCM mode 2^30 gives
        // 180.62 dB, 6.02 below full scale: segments 0..14 light and segment 15 is filled to 0.99.
        const double uDb = 20.0 * std::log10(step.shown[ch]);
        bool on[kMeterLevels];
        mFraction[ch] = meterLightSegments(uDb, level, on);
        for (int k = 0; k < kMeterLevels; ++k) s.segmentOn[k][ch] = on[k] ? ~uint64_t{0} : uint64_t{0};
    }

    // Without a bar 0 each edge is 0, so the peak positions come out as 0 and no line is drawn.
    static const float kNoScale[kMeterScalePoints] = {};
    const auto *bar0 = qobject_cast<const drawingMeterWidget *>(mDrawWidget[0].data());
    // These are pixels of bar 0's present width: after a resize the peak line moves to its new
    // place only with the next update.
    const float *scale = bar0 ? bar0->scalePositions() : kNoScale;
    for (int ch = 0; ch < 2; ++ch) {
        const double peak = mPeakDb[ch];
        const int colour = meterPeakLine(peak, level, scale, &mPeakPos[ch]);
        // Without a line the old colour stays; the position of 0 already keeps it from being
        // drawn.
        if (colour > 0) {
            for (int i = 0; i < 3; ++i) mPeakColor[ch][i] = gMeterColour[colour][i];
            mPeakColor[ch][3] = 1.0;
        }
        // Judged on the held peak at each update, so the lamp is set again for as long as a peak
        // above the threshold is held. This includes peaks of +3 dB and more, for which no line is
        // shown.
        if (peak > level[kMeterOverLevel]) mBallistics.lightOver(ch);
    }
}

// The lit segments stay as they are until the next setMeterData recomputes them.
void meterGraphic::clearPrevMeter() {
    if (mLanes) mBallistics.clearLevel();
}

// Leaves mShown alone, so repaintChanged goes on comparing with what it last scheduled itself.
void meterGraphic::repaintMeter() {
    for (int i : {0, 2, 1, 3}) {
        if (mDrawWidget[i]) mDrawWidget[i]->repaint();
    }
}

// Collects what the part's paintGL would read, by the part's own mChannel and not by its slot. A
// channel outside 0 and 1 keeps the defaults, since such a part draws no values.
meterGraphic::tShown meterGraphic::shownBy(int part) const {
    tShown s;
    s.valid = true;
    if (auto *bar = qobject_cast<const drawingMeterWidget *>(mDrawWidget[part].data())) {
        const int ch = bar->mChannel;
        if (ch < 0 || ch > 1 || !mLanes) return s;
        for (int k = 0; k < kMeterLevels; ++k)
            if (mLanes->segmentOn[k][ch]) s.segments |= uint64_t{1} << k;
        s.fraction = mFraction[ch];
        s.peakPos = mPeakPos[ch];
        for (int i = 0; i < 4; ++i) s.peakColor[i] = mPeakColor[ch][i];
    } else if (auto *lamp = qobject_cast<const drawingOverWidget *>(mDrawWidget[part].data())) {
        if (lamp->mChannel >= 0 && lamp->mChannel <= 1) s.over = mBallistics.over(lamp->mChannel);
    }
    return s;
}

int meterGraphic::repaintChanged() {
    int repainted = 0;
    for (int i : {0, 2, 1, 3}) {
        if (!mDrawWidget[i]) continue;
        const tShown now = shownBy(i);
        const tShown &was = mShown[i];
        // On the first call valid is still false, so each part present is scheduled. The
        // comparison is exact: even a change of the fraction too small to see schedules the bar.
        const bool same = was.valid && now.segments == was.segments && now.fraction == was.fraction &&
                          now.peakPos == was.peakPos && now.over == was.over &&
                          std::equal(now.peakColor, now.peakColor + 4, was.peakColor);
        if (same) continue;
        mDrawWidget[i]->update();
        mShown[i] = now;
        ++repainted;
    }
    return repainted;
}

bool meterGraphic::segmentOn(int k, int ch) const { return mLanes && mLanes->segmentOn[k][ch] != 0; }

double meterGraphic::fraction(int ch) const { return mFraction[ch]; }

double meterGraphic::meterLevel(int ch) const { return mLanes ? mBallistics.level(ch) : 0.0; }

double meterGraphic::peakHold(int ch) const { return mLanes ? mBallistics.peakHold(ch) : 0.0; }

float meterGraphic::peakDb(int ch) const { return mPeakDb[ch]; }

double meterGraphic::peakPos(int ch) const { return mPeakPos[ch]; }

const double *meterGraphic::peakColor(int ch) const { return mPeakColor[ch]; }

bool meterGraphic::isOver(int ch) const { return mBallistics.over(ch); }

bool meterGraphic::atRest() const {
    if (!mLanes) return true;
    for (int ch = 0; ch < 2; ++ch) {
        // Segment 0 has the lowest threshold, so no other segment can be lit without it.
        if (mLanes->segmentOn[0][ch] != 0 || mFraction[ch] != 0.0 || mPeakPos[ch] != 0.0) return false;
        // A negative hold count means held until cleared, which passing updates do not change.
        if (mBallistics.over(ch) && mBallistics.overHoldUpdates() >= 0) return false;
    }
    return true;
}

double meterGraphic::releaseFactor() const { return mLanes ? mBallistics.releaseFactor() : 0.0; }

// The handler is protected; this slot lets the owner pass an event to it.
void meterGraphic::mousePressedOnMeter(QMouseEvent *event) { mousePressEvent(event); }

void meterGraphic::mousePressEvent(QMouseEvent *) { setOver(false); }

void meterGraphic::partClicked() { setOver(false); }
