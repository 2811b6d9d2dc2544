// The main window's time counter: how a sample position becomes counter
// text in the counter's modes (time, samples, the file's timecode), the
// counter-mode and frame-rate commands, the mark label, and the rings that
// delay what the counter and the cursor show by the device's latency.
//
// It only shows: a position typed into the counter moves the cursor, which
// is the transport's (TransportController::timeCounterEnterPressed), and
// nothing here calls the engine, the view or another controller.
//
// GUI thread only. Positions are sample counts of the first track's file;
// in timecode mode every position shown gets the file's start time added.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

#include "app/material.h"
#include "app/transportcursor.h"
#include "audiofile/timecode.h"

class QLabel;
class QLineEdit;

enum : int {
    kTransportRingEntries = 66,  // the counter's delay ring
};

// The form's widgets the counter writes; none may be null.
struct tCounterWidgets {
    QLineEdit *counter = nullptr;
    QLabel *markLabel = nullptr;
    QLabel *fileTime = nullptr;  // the first file's length, in the counter's mode
};

class TransportCounter : public QObject {
    Q_OBJECT

public:
    TransportCounter(tMaterial &material, const tTransportCursor &cursor, const tCounterWidgets &widgets);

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
    // Escape in the counter: it shows the cursor again.
    void timeCounterEscapePressed();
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

    // --- The delay rings ---
    // The delayed counter and cursor forget what they held.
    void clearCounterRings();
    // Every delayed entry holds one text and position, so that the delayed
    // counter does not show where the last play was.
    void holdAt(const QString &text, int64_t position);
    // One tick's text: the counter shows the text of ring-length ticks ago,
    // this one takes its slot and the index moves on.
    void showDelayed(const QString &text, int ringLength);
    // The position ring shares the counter's index: returns the position
    // held there (the delayed cursor) and stores this tick's.
    int64_t swapDelayedPosition(int64_t position);

    // --- State ---
    // What the window, the other controllers and the tests read; the
    // setters arrange a state (the settings file, the tests).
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

private:
    void switchCounterMode(tCounterMode mode);

    tMaterial &mMaterial;
    const tTransportCursor &mCursor;
    tCounterWidgets mWidgets;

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
};
