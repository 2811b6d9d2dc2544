// The main window's keys, its set-point buttons, the region the track
// view's handles describe and the operability of the playback controls
// (app/transportcontroller.h).
//
// The view keeps its in and out points, fades and click as fractions of the
// material; trackEditParamChanged turns them into samples of the first
// track's file for the export window, the position labels, the gain
// envelope of single-track playback and the tag's start timecode, and a
// click on the waveform moves the cursor there.
#include "app/transportcontroller.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextToSpeech>

#include <cmath>

#include "app/devicecontroller.h"
#include "app/overviewcontroller.h"
#include "app/transportlogic.h"
#include "editing/dialogedit.h"
#include "engine/engine.h"
#include "engine/enginesettings.h"
#include "engine/enginethreads.h"
#include "widgets/trackgeometry.h"
#include "widgets/trackgraphic.h"

namespace {

bool isPlayKey(const QKeyEvent *event) {
    return event->key() == Qt::Key_Space || (event->key() == Qt::Key_0 && (event->modifiers() & Qt::KeypadModifier));
}

}  // namespace

void TransportController::keyPressEvent(QKeyEvent *event) {
    const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
    switch (event->key()) {
    case Qt::Key_Space: togglePlayback(false); break;
    case Qt::Key_0:
        if (keypad) togglePlayback(false);
        break;
    case Qt::Key_Period:
        if (keypad) on_stopButton_clicked();
        break;
    case Qt::Key_1:
        if (keypad)
            timeSkip(-5);
        else
            mOverview.on_zoomOutTimeButton_clicked();
        break;
    case Qt::Key_2:
        if (keypad)
            timeSkip(5);
        else
            mOverview.on_zoomInTimeButton_clicked();
        break;
    case Qt::Key_Left: markSkip(-1); break;
    case Qt::Key_Right: markSkip(1); break;
    case Qt::Key_F1: emit moveInPoint(mCursor.fraction); break;
    case Qt::Key_F2: emit moveOutPoint(mCursor.fraction); break;
    default: break;
    }
    // Keys end here: the window is the last to see them.
    event->accept();
}

void TransportController::togglePlayback(bool speak) {
    // A start that has not sounded yet (its jobs prepare it, or it waits
    // for the last stop's end) is stopped as a playing one is.
    if (playingOrStarting() || mStartAfterStop) {
        // Without a speech engine saying is a no-op; it never waits.
        if (speak && mWindows.speech) mWindows.speech->say(QStringLiteral("STOP."));
        on_stopButton_clicked();
    } else {
        if (speak && mWindows.speech) mWindows.speech->say(QStringLiteral("PLAY."));
        // The first press lights the play button, the second starts.
        on_playButton_clicked();
        on_playButton_clicked();
    }
}

void TransportController::widgetsKeyPressed(QKeyEvent *event) {
    if (!event) return;
    if (isPlayKey(event))
        togglePlayback(true);
    else
        keyPressEvent(event);
}

void TransportController::on_setPointButtonSetIn_clicked() { emit moveInPoint(mCursor.fraction); }

void TransportController::on_setPointButtonSetOut_clicked() { emit moveOutPoint(mCursor.fraction); }

void TransportController::setInOutPoints(double in, double out) {
    emit moveInPoint(in);
    emit moveOutPoint(out);
}

void TransportController::trackEditParamChanged(int) {
    const trackGraphic *view = mWidgets.trackView;
    const uint64_t length = getMaxSamples();
    const double L = static_cast<double>(length);
    const int64_t offset = mCounter.counterDisplayOffset();
    const int rate = static_cast<int>(mMaterial.tracks[0].fileInfo.sampleRate);

    // A point set from the cursor (a typed time) is that frame, not the
    // one before it.
    tWaveEditParam region{};
    region.fadeInLength = transport_frameAt(view->mFadeInEnd - view->mInPoint, length);
    region.fadeOutLength = transport_frameAt(view->mOutPoint - view->mFadeOutStart, length);
    region.inPoint = transport_frameAt(view->mInPoint, length);
    region.outPoint = transport_frameAt(view->mOutPoint, length);
    region.gain = view->mGain;

    QString text;
    mCounter.prepareTimeInfoDisp(text, region.fadeInLength, rate);
    mWidgets.fadeIn->setText(QCoreApplication::translate("MainWindow", "Fade In = ") + text);
    mCounter.prepareTimeInfoDisp(text, region.fadeOutLength, rate);
    mWidgets.fadeOut->setText(QCoreApplication::translate("MainWindow", "Fade Out = ") + text);
    mCounter.prepareTimeInfoDisp(text, region.inPoint + offset, rate);
    mWidgets.inPoint->setText(QCoreApplication::translate("MainWindow", "In Point = ") + text);
    mCounter.prepareTimeInfoDisp(text, region.outPoint + offset, rate);
    mWidgets.outPoint->setText(QCoreApplication::translate("MainWindow", "Out Point = ") + text);
    mCounter.prepareTimeInfoDisp(text, region.outPoint - region.inPoint + 1, rate);
    mWidgets.inOut->setText(QCoreApplication::translate("MainWindow", "In-Out = ") + text);
    const double gainDb = region.gain > 0 ? 20.0 * std::log10(region.gain) : -HUGE_VAL;
    mWidgets.gainEdit->setText(QString::number(gainDb, 'f', 1));

    mMaterial.exportRegion = region;

    // Single-track playback fades and gains by this envelope; a file rate of
    // 0 (nothing open) leaves the previous one.
    if (dspVolume::setDspVolume(static_cast<int64_t>(length), &region, mMaterial.tracks[0].fileInfo.sampleRate,
                                static_cast<uint32_t>(engineSettings().playRate()), 0, mMaterial.singleVolItems, 0,
                                nullptr) == kDspVolOk &&
        region.fadeOutLength <= 0 && region.outPoint >= static_cast<int64_t>(length)) {
        // An out point at the end of the material without a fade-out: the
        // drop to silence would lie past the last sample, yet pure DSD passes
        // only while a buffer stays within one flat segment, so the file's
        // last buffers would not reach the device unchanged. The level holds
        // to the end instead.
        for (int k = 3; k < 6; ++k) mMaterial.singleVolItems[k] = {kDspVolEnd, region.gain, 0.0, 0};
    }

    if (mMaterial.tracks[0].fileInfo.fileType == 0) {
        // A WAV export writes this as the file's start time.
        tTimeCode tc{};
        gTc_convSampleToTimeCode(static_cast<uint64_t>(region.inPoint) + mMaterial.tracks[0].fileInfo.startSample, rate,
                                 mCounter.frameType(), &tc);
        mMaterial.id3tagInfo.hour = tc.hour;
        mMaterial.id3tagInfo.minute = tc.minute;
        mMaterial.id3tagInfo.second = tc.second;
        mMaterial.id3tagInfo.frame = tc.frame;
    }

    if (view->mDragState != kTrackDragCursor) return;

    // A click on the waveform: playback stops and the cursor goes there.
    mPlayActive = false;
    mAwaitingPlayStart = false;
    if (playingOrStarting() || mStartAfterStop) stopRequest();

    mCursor.sample = transport_frameAt(view->mClickPosition, length);
    const int64_t shown = mCursor.sample + offset;
    mCounter.prepareTimeInfoDisp(text, shown, rate);
    mWidgets.counter->setText(text);
    mCounter.showMarkName(shown);
    mCursor.fraction = length > 0 ? static_cast<double>(mCursor.sample) / L : 0.0;
    mCounter.holdAt(text, mCursor.sample);
    mWidgets.playButton->setChecked(false);
    if (mWidgets.counter->hasFocus()) mWidgets.counter->clearFocus();
}

void TransportController::editModeClicked(bool multi) {
    setMultiTrackMode(multi);
    const uint64_t longest = mOverview.longestTrackEnd();
    mCursor.fraction = longest ? double(mCursor.sample) / double(longest) : 0.0;
    mOverview.placeCursorLine(mCursor.fraction);
    mOverview.waveFormRedraw(mOverview.viewOffset(), kRedrawModeFull);
}

void TransportController::setUIOperability(bool operable) {
    mWidgets.trackView->mInputLock = !operable;
    for (QWidget *w : mWidgets.playbackControls) w->setEnabled(operable);
    if (!operable) {
        mWidgets.fadeIn->setText(QCoreApplication::translate("MainWindow", "Fade In = ") +
                                 QStringLiteral("00:00:00.00"));
        mWidgets.fadeOut->setText(QCoreApplication::translate("MainWindow", "Fade Out = ") +
                                  QStringLiteral("00:00:00.00"));
        mWidgets.inPoint->setText(QCoreApplication::translate("MainWindow", "In Point = ") +
                                  QStringLiteral("00:00:00.00"));
        mWidgets.outPoint->setText(QCoreApplication::translate("MainWindow", "Out Point = ") +
                                   QStringLiteral("00:00:00.00"));
        mWidgets.inOut->setText(QCoreApplication::translate("MainWindow", "In-Out = ") + QStringLiteral("--:--:--.--"));
    }
}
