// The time counter and the position labels (app/transportcounter.h): how
// a sample position becomes counter text in each counter mode, the
// counter-mode and frame-rate commands and the mark label.
//
// Positions are sample counts of the first track's file. In timecode mode
// the counter reads the file's own timecode: every position shown gets the
// file's start time added.
#include "app/transportcounter.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/tickpresenters.h"

namespace {

// "07" for 7, "12" for 12: hours, minutes, seconds and sub-frames.
QString twoDigits(int v) { return v <= 9 ? QStringLiteral("0") + QString::number(v) : QString::number(v); }

// The sub-second value (time mode) or the frame number (timecode mode),
// zero-padded to the counter's digit count.
QString fractionDigits(int v, int digits) {
    // Counts outside 2 to 4 are brought to the nearest of them, and the width is a minimum, so a
    // longer value is not cut. With 3 digits, 7 becomes "007".
    const int width = digits >= 4 ? 4 : (digits == 3 ? 3 : 2);
    return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

}  // namespace

// The material and the cursor are kept as references, so both must outlive the counter. The widget
// struct is copied, but the widgets it points to are not owned here.
TransportCounter::TransportCounter(tMaterial &material, const tTransportCursor &cursor,
                                   const tCounterWidgets &widgets)
    : mMaterial(material), mCursor(cursor), mWidgets(widgets) {}

// Callers add this to a position themselves, exactly once, before asking for its text.
int64_t TransportCounter::counterDisplayOffset() const {
    return mCounterMode == kCounterTimeCode ? static_cast<int64_t>(mMaterial.tracks[0].fileInfo.startSample) : 0;
}

// The position must already include counterDisplayOffset. The font size is changed on the counter
// field even when the text is meant for another widget.
void TransportCounter::prepareTimeInfoDisp(QString &text, int64_t position, int rate) {
    // Without a rate no position can be converted: the counter reads zero.
    if (rate <= 0) {
        position = 0;
        rate = 1;
    }
    QLineEdit *field = mWidgets.counter;
    // The style sheet is set only when the old size is found in it, so repeated calls in one mode
    // do not restyle the field on each tick.
    const auto setFontSize = [field](const char *from, const char *to) {
        QString sheet = field->styleSheet();
        if (sheet.contains(QLatin1String(from))) {
            sheet.replace(QLatin1String(from), QLatin1String(to));
            field->setStyleSheet(sheet);
        }
    };

    if (mCounterMode == kCounterSamples) {
        text = QString::number(position);
        setFontSize("31px", "28px");
        return;
    }
    // This comes before the sub-frame branch, which looks for 31px and would not find it in a
    // sheet still at the sample mode's 28px.
    setFontSize("28px", "31px");

    const int64_t wholeSeconds = position / rate;
    const int64_t remainder = position % rate;
    const int digits = mSubSecondDigits;

    if (mCounterMode == kCounterTimeCode) {
        tTimeCode tc{};
        // The conversion takes the whole position, not the seconds and remainder above, because
        // the frame count depends on the frame type.
        gTc_convSampleToTimeCode(static_cast<uint64_t>(position), rate, mFrameType, &tc);
        QString t = twoDigits(tc.hour) + QLatin1Char(':') + twoDigits(tc.minute) + QLatin1Char(':') +
                    twoDigits(tc.second) + QLatin1Char(';') + fractionDigits(tc.frame, digits);
        if (mShowSubFrames) {
            t += QLatin1Char('.') + twoDigits(tc.subFrame);
            setFontSize("31px", "24px");
        }
        text = t;
        return;
    }

    // 3725 seconds give 1 hour, 62 - 60 = 2 minutes and 5 seconds.
    const int32_t s32 = static_cast<int32_t>(wholeSeconds);
    int hours = s32 / 3600;
    int minutes = s32 / 60 - 60 * hours;
    int seconds = s32 % 60;
    int fraction = 0;
    int whole = 100;
    if (digits >= 4) {
        // Integer division truncates here, and the remainder is below the rate, so the result
        // stays at 9999 or less and never carries.
        fraction = static_cast<int>(remainder * 10000 / rate);
        whole = 10000;
    } else if (digits == 3) {
        fraction = static_cast<int>(static_cast<float>(remainder) * 1000.0f / static_cast<float>(rate) + 0.5f);
        whole = 1000;
    } else {
        // This rounds to the nearest hundredth: at 48000 Hz a remainder of 47999 gives 100, which
        // is a full second and not a printable fraction.
        fraction = static_cast<int>(static_cast<float>(remainder) * 100.0f / static_cast<float>(rate) + 0.5f);
    }
    // Rounding may reach a whole second; it carries up through the hours.
    if (fraction >= whole) {
        // At 48000 Hz with two digits, position 172799999 starts as 59 minutes, 59 seconds and
        // fraction 100, and ends as 01:00:00.00.
        fraction = 0;
        if (++seconds == 60) {
            seconds = 0;
            if (++minutes == 60) {
                minutes = 0;
                ++hours;
            }
        }
    }
    text = twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds) +
           QLatin1Char('.') + fractionDigits(fraction, digits);
}

void TransportCounter::showMarkName(int64_t position) {
    QString name;
    // The stored count is held to the buffer's capacity, so a wrong count cannot lead the loop
    // past the array, and a negative one means no marks.
    const int count =
        std::clamp(mMaterial.markCount, 0, int(sizeof mMaterial.markBuffer / sizeof mMaterial.markBuffer[0]));
    for (int i = 0; i < count; ++i) {
        const tAudioFileMarkAFile &mark = mMaterial.markBuffer[i];
        // Stopping here relies on marks in ascending position order. Of several marks at one
        // position the last gives the name, and before the first mark the name stays empty.
        if (static_cast<int64_t>(mark.position) > position) break;
        // The length is bounded because a name that fills its array has no terminating zero.
        name = QString::fromLocal8Bit(mark.name, int(strnlen(mark.name, sizeof mark.name)));
    }
    mWidgets.markLabel->setText(QCoreApplication::translate("MainWindow", "MARK = ") + name);
}

void TransportCounter::showCounterAt(int64_t cursor) {
    const int64_t shown = cursor + counterDisplayOffset();
    QString text;
    prepareTimeInfoDisp(text, shown, static_cast<int>(mMaterial.tracks[0].fileInfo.sampleRate));
    mWidgets.counter->setText(text);
    showMarkName(shown);
}

void TransportCounter::timeCounterEscapePressed() { showCounterAt(mCursor.sample); }

void TransportCounter::switchCounterMode(tCounterMode mode) {
    // The mode is set first, since both the offset and the text conversion below read it.
    mCounterMode = mode;
    showCounterAt(mCursor.sample);
    QString text;
    // With the offset added, timecode mode shows the timecode at the file's end.
    prepareTimeInfoDisp(text, static_cast<int64_t>(mMaterial.tracks[0].fileInfo.totalSamples) + counterDisplayOffset(),
                        int(mMaterial.tracks[0].fileInfo.sampleRate));
    mWidgets.fileTime->setText(text);
}

void TransportCounter::counterTimeTriggered(bool checked) {
    // An entry being unchecked does nothing; the one being checked makes the change.
    if (checked) switchCounterMode(kCounterTime);
}

void TransportCounter::counterSampleTriggered(bool checked) {
    if (checked) switchCounterMode(kCounterSamples);
}

void TransportCounter::counterTimecodeTriggered(bool checked) {
    if (checked) switchCounterMode(kCounterTimeCode);
}

void TransportCounter::frameRateTriggered(tTcFrameType type) {
    // Only timecode mode reads the frame type, so in the other modes the refresh gives the same
    // text.
    mFrameType = type;
    showCounterAt(mCursor.sample);
}

void TransportCounter::frameRate23Triggered(bool checked) {
    if (checked) frameRateTriggered(kTc23_976);
}
void TransportCounter::frameRate24Triggered(bool checked) {
    if (checked) frameRateTriggered(kTc24);
}
void TransportCounter::frameRate25Triggered(bool checked) {
    if (checked) frameRateTriggered(kTc25);
}
void TransportCounter::frameRate2997DFTriggered(bool checked) {
    if (checked) frameRateTriggered(kTc29_97Drop);
}
void TransportCounter::frameRate2997NDFTriggered(bool checked) {
    if (checked) frameRateTriggered(kTc29_97);
}
void TransportCounter::frameRate30DFTriggered(bool checked) {
    if (checked) frameRateTriggered(kTc30Drop);
}
void TransportCounter::frameRate30NDFTriggered(bool checked) {
    if (checked) frameRateTriggered(kTc30);
}

// The new count takes effect when a text is next made; the counter is not redrawn here.
void TransportCounter::digitFrameChanged(int digits) { mSubSecondDigits = digits; }

void TransportCounter::setCounterText(const QString &text) { mWidgets.counter->setText(text); }

void TransportCounter::clearCounterRings() {
    // The strings are objects and must be cleared one by one, while the plain integers can be
    // zeroed as bytes. The ring index stays where it is.
    for (QString &text : mCounterRing) text.clear();
    std::memset(mPositionRing, 0, sizeof mPositionRing);
}

void TransportCounter::holdAt(const QString &text, int64_t position) {
    // All entries are filled, not just those of the ring length in use, so the held value appears
    // whatever length or index follows.
    for (int i = 0; i < kTransportRingEntries; ++i) {
        mCounterRing[i] = text;
        mPositionRing[i] = position;
    }
}

void TransportCounter::showDelayed(const QString &text, int ringLength) {
    // The old text must be shown before its slot is overwritten. The ring length must not exceed
    // kTransportRingEntries, or the index could leave the array.
    mWidgets.counter->setText(mCounterRing[mCounterRingIndex]);
    mCounterRing[mCounterRingIndex] = text;
    mCounterRingIndex = tick_nextRingIndex(mCounterRingIndex, ringLength);
}

// The index is not moved here but in showDelayed. Called before it in a tick, this uses the same
// slot as that tick's text.
int64_t TransportCounter::swapDelayedPosition(int64_t position) {
    const int64_t delayed = mPositionRing[mCounterRingIndex];
    mPositionRing[mCounterRingIndex] = position;
    return delayed;
}

// The box turns sub-frames on whatever its state: nothing turns them off.
void TransportCounter::showSubFrameCheckEvent(bool) {
    mShowSubFrames = true;
    // The member decides whether this class appends the sub-frame, so the timecode code has to be
    // told separately.
    gTc_setShowingSubFrame(true);
}
