// The time counter, the typed counter, the region the track view's handles
// give, the in and out keys and the tag editor's start timecode, on one
// constructed main window. Track 0 is described the way opening a file
// leaves it (its file information and the mixer's track count).
#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextToSpeech>
#include <QTimer>

#include <cstring>

#include "app/mainwindow.h"
#include "app/mainwindowprobe.h"
#include "app/transportlogic.h"
#include "editing/dialogedit.h"
#include "mainwindowfixture.h"
#include "ui_mainwindow.h"
#include "widgets/widgettc.h"

namespace {

class CounterWindow : public tMainWindowSuite {
protected:
    void SetUp() override {
        MainWindow &w = *sWindow;
        ASSERT_TRUE(probe(w).constructed());
        probe(w).counter().setCounterMode(kCounterTime);
        probe(w).counter().digitFrameChanged(2);
        probe(w).counter().setShowSubFrames(0);
        probe(w).counter().setFrameType(kTc29_97Drop);
        probe(w).ui()->actionCounterTime->setChecked(true);
        probe(w).ui()->action29_97DF->setChecked(true);
        describeTrack0(44100, 4000000);
        probe(w).transport().setCursorSample(0);
        probe(w).transport().setCursorFraction(0.0);
        probe(w).material().markCount = 0;
    }
    // Track 0 as opening a file of `frames` frames at `rate` leaves it.
    static void describeTrack0(uint32_t rate, uint64_t frames, uint64_t start = 0) {
        MainWindow &w = *sWindow;
        probe(w).material().tracks[0].fileInfo.sampleRate = rate;
        probe(w).material().tracks[0].fileInfo.totalSamples = frames;
        probe(w).material().tracks[0].fileInfo.startSample = start;
        probe(w).material().tracks[0].fileInfo.fileType = 0;
        probe(w).material().mixParam.trackCount = 1;
        probe(w).material().mixParam.ch[0].delayMs = 0.0;
        probe(w).view().arrays().length[0] = int64_t(frames);
    }
    static QString counterText(int64_t position, int rate) {
        QString text;
        probe(*sWindow).counter().prepareTimeInfoDisp(text, position, rate);
        return text;
    }
    static void type(const QString &text) {
        probe(*sWindow).ui()->lineEditTime->setText(text);
        probe(*sWindow).transport().timeCounterEnterPressed();
    }
};

}  // namespace

TEST_F(CounterWindow, CounterTextsInTimeAndSampleMode) {
    MainWindow &w = *sWindow;
    struct Case {
        int digits;
        int64_t position;
        int rate;
        const char *text;
    };
    const Case cases[] = {
        {2, 29948, 10000, "00:00:02.99"},
        {2, 29952, 10000, "00:00:03.00"},                // rounds up into the seconds
        {2, 3599996, 1000, "01:00:00.00"},               // minutes wrap, the hour carries
        {2, 0, 44100, "00:00:00.00"},                    //
        {3, 44099, 44100, "00:00:01.000"},               // rounded: carries
        {4, 44099, 44100, "00:00:00.9999"},              // truncated: no carry
        {4, 44100 * 61 + 4410, 44100, "00:01:01.1000"},  //
        {2, int64_t(44100) * 36000, 44100, "10:00:00.00"},
    };
    for (const Case &c : cases) {
        probe(w).counter().digitFrameChanged(c.digits);
        EXPECT_EQ(counterText(c.position, c.rate), QString::fromLatin1(c.text)) << c.position << " " << c.digits;
    }
    EXPECT_TRUE(probe(w).ui()->lineEditTime->styleSheet().contains(QLatin1String("31px")));

    // Sample mode: the bare count, in the smaller font; back to time mode, the
    // larger one.
    probe(w).counter().counterSampleTriggered(true);
    EXPECT_EQ(counterText(123456789, 44100), QStringLiteral("123456789"));
    EXPECT_TRUE(probe(w).ui()->lineEditTime->styleSheet().contains(QLatin1String("28px")));
    EXPECT_EQ(probe(w).ui()->label_orgTime->text(), QStringLiteral("4000000"));
    probe(w).counter().counterTimeTriggered(true);
    EXPECT_TRUE(probe(w).ui()->lineEditTime->styleSheet().contains(QLatin1String("31px")));
    EXPECT_EQ(probe(w).ui()->label_orgTime->text(), QStringLiteral("00:01:30.70"));  // 4,000,000 at 44.1 kHz
    // No rate (nothing described) reads zero rather than dividing by it.
    EXPECT_EQ(counterText(1000, 0), QStringLiteral("00:00:00.00"));
}

TEST_F(CounterWindow, TypedTimesMoveTheCursor) {
    MainWindow &w = *sWindow;
    describeTrack0(48000, 48000 * 4000);
    type(QStringLiteral("1:2:3.5"));
    EXPECT_EQ(probe(w).transport().cursorSample(), int64_t(48000) * 3723 + 24000);
    EXPECT_EQ(probe(w).ui()->lineEditTime->text(), QStringLiteral("01:02:03.50"));
    EXPECT_DOUBLE_EQ(probe(w).transport().cursorFraction(), 3723.5 / 4000.0);

    struct Case {
        const char *typed;
        int64_t cursor;
    };
    const Case cases[] = {
        {"75", 48000 * 75}, {"2:05", 48000 * 125},    {"0.25", 12000}, {"0.125", 5760},
        {"x:y", 0},         {"1.5.9", 48000 + 24000},
    };
    for (const Case &c : cases) {
        type(QString::fromLatin1(c.typed));
        EXPECT_EQ(probe(w).transport().cursorSample(), c.cursor) << c.typed;
    }

    // An empty field shows the cursor again and moves nothing.
    probe(w).transport().setCursorSample(48000 * 10);
    type(QString());
    EXPECT_EQ(probe(w).transport().cursorSample(), 48000 * 10);
    EXPECT_EQ(probe(w).ui()->lineEditTime->text(), QStringLiteral("00:00:10.00"));
    // Escape drops what was typed.
    probe(w).ui()->lineEditTime->setText(QStringLiteral("9:9:9"));
    probe(w).counter().timeCounterEscapePressed();
    EXPECT_EQ(probe(w).ui()->lineEditTime->text(), QStringLiteral("00:00:10.00"));

    // Sample mode: a count; a negative or wrong one is 0.
    probe(w).counter().counterSampleTriggered(true);
    type(QStringLiteral("123456"));
    EXPECT_EQ(probe(w).transport().cursorSample(), 123456);
    type(QStringLiteral("-5"));
    EXPECT_EQ(probe(w).transport().cursorSample(), 0);
}

// Typed as the user types: a click into the counter, Control+A, the keys,
// Return. A time within the material is taken as typed; one past its end is
// held to the end, and the counter shows the place that was taken, so the
// cursor stays on the waveform and PLAY has something to say about it.
TEST_F(CounterWindow, ATypedTimeIsHeldToTheMaterial) {
    MainWindow &w = *sWindow;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    describeTrack0(44100, 441000);  // 10 s
    probe(w).transport().setUIOperability(true);
    widgetTc *counter = probe(w).ui()->lineEditTime;
    struct Case {
        const char *typed;
        int64_t cursor;
        const char *shown;
    };
    const Case cases[] = {
        {"00:00:05.00", 44100 * 5, "00:00:05.00"},
        {"00:00:10.00", 441000, "00:00:10.00"},
        {"00:00:30.00", 441000, "00:00:10.00"},  // past the end: held to it
        {"00:05:00.00", 441000, "00:00:10.00"},
        {"500", 441000, "00:00:10.00"},          // digits alone are seconds
        {"3.25", 44100 * 3 + 11025, "00:00:03.25"},
    };
    for (const Case &c : cases) {
        QTest::mouseClick(counter, Qt::LeftButton);
        ASSERT_TRUE(counter->hasFocus()) << c.typed;
        QTest::keyClick(counter, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(counter, QString::fromLatin1(c.typed));
        QTest::keyClick(counter, Qt::Key_Return);
        EXPECT_EQ(probe(w).transport().cursorSample(), c.cursor) << c.typed;
        EXPECT_EQ(counter->text(), QString::fromLatin1(c.shown)) << c.typed;
        EXPECT_LE(probe(w).transport().cursorFraction(), 1.0) << c.typed;
    }
    probe(w).transport().setCursorSample(0);
    w.hide();
}

TEST_F(CounterWindow, TimecodeReadsTheFilesOwnStartTime) {
    MainWindow &w = *sWindow;
    describeTrack0(48000, 48000 * 60);

    // The tag editor's start timecode 10:00:00;00 becomes the file's start.
    probe(w).dialogEditTag().setTagType(kTagTypeWav);
    probe(w).material().id3tagInfo.hour = 10;
    probe(w).material().id3tagInfo.minute = probe(w).material().id3tagInfo.second =
        probe(w).material().id3tagInfo.frame = 0;
    probe(w).dialogEditTag().setID3tagInfo(&probe(w).material().id3tagInfo);
    probe(w).dialogEditTag().accept();
    probe(w).dialogEditTag().getEditedTagInfo(&probe(w).material().id3tagInfo);
    probe(w).material().tracks[0].fileInfo.startSample =
        uint64_t(probe(w).files().tagHMSFtoStartTcSample(&probe(w).material().id3tagInfo));
    ASSERT_GT(probe(w).material().tracks[0].fileInfo.startSample, 0u);

    probe(w).counter().counterTimecodeTriggered(true);
    EXPECT_EQ(probe(w).ui()->lineEditTime->text(), QStringLiteral("10:00:00;00"));
    // 60 s later: 1798 frames of 29.97 drop-frame.
    EXPECT_EQ(probe(w).ui()->label_orgTime->text(), QStringLiteral("10:00:59;28"));

    // At 30 frames per second timecode is wall-clock time: 5 s into the file.
    probe(w).counter().frameRate30NDFTriggered(true);
    probe(w).material().tracks[0].fileInfo.startSample =
        uint64_t(probe(w).files().tagHMSFtoStartTcSample(&probe(w).material().id3tagInfo));  // at the new frame type
    EXPECT_EQ(probe(w).material().tracks[0].fileInfo.startSample, uint64_t(48000) * 36000);
    type(QStringLiteral("10:00:05;00"));
    EXPECT_EQ(probe(w).transport().cursorSample(), 48000 * 5);
    EXPECT_EQ(probe(w).ui()->lineEditTime->text(), QStringLiteral("10:00:05;00"));
    type(QStringLiteral("10:00:01;15"));
    EXPECT_EQ(probe(w).transport().cursorSample(), 48000 + 24000);
    // Without ";" the last three fields are hours, minutes and seconds.
    type(QStringLiteral("09:10:00:04"));
    EXPECT_EQ(probe(w).transport().cursorSample(), int64_t(48000) * 4);
    // Before the file's start: the start.
    type(QStringLiteral("09:00:00;00"));
    EXPECT_EQ(probe(w).transport().cursorSample(), 0);

    // Sub-frames: shown after a ".", in the smallest font.
    probe(w).counter().setShowSubFrames(1);
    probe(w).transport().setCursorSample(800);  // 1/60 s: half a frame
    probe(w).counter().timeCounterEscapePressed();
    EXPECT_EQ(probe(w).ui()->lineEditTime->text(), QStringLiteral("10:00:00;00.50"));
    EXPECT_TRUE(probe(w).ui()->lineEditTime->styleSheet().contains(QLatin1String("24px")));
    probe(w).counter().setShowSubFrames(0);
    probe(w).material().tracks[0].fileInfo.startSample = 0;
}

TEST_F(CounterWindow, MarkLabelNamesTheLastMarkAtOrBefore) {
    MainWindow &w = *sWindow;
    std::memset(probe(w).material().markBuffer, 0, sizeof probe(w).material().markBuffer);
    std::strcpy(probe(w).material().markBuffer[0].name, "Intro");
    probe(w).material().markBuffer[0].position = 100;
    std::strcpy(probe(w).material().markBuffer[1].name, "Verse");
    probe(w).material().markBuffer[1].position = 5000;
    probe(w).material().markCount = 2;
    const struct {
        int64_t at;
        const char *label;
    } cases[] = {{0, "MARK = "}, {100, "MARK = Intro"}, {4999, "MARK = Intro"}, {5000, "MARK = Verse"}};
    for (const auto &c : cases) {
        probe(w).counter().showMarkName(c.at);
        EXPECT_EQ(probe(w).ui()->labelMark->text(), QString::fromLatin1(c.label)) << c.at;
    }
    probe(w).material().markCount = 0;
}

TEST_F(CounterWindow, RegionFromTheHandlesAndTheInOutKeys) {
    MainWindow &w = *sWindow;
    trackGraphic *view = probe(w).ui()->widgetTrack1;
    describeTrack0(44100, 4000000);
    probe(w).transport().setUIOperability(true);
    probe(w).counter().frameRate30NDFTriggered(true);
    probe(w).counter().counterSampleTriggered(true);
    view->mInPoint = view->mFadeInEnd = 0.25;
    view->mOutPoint = view->mFadeOutStart = 0.75;
    view->mGain = 1.0;
    probe(w).transport().trackEditParamChanged(0);

    const tWaveEditParam &region = probe(w).dialogEdit()->mExportRegion;
    EXPECT_EQ(region.inPoint, 1000000);
    EXPECT_EQ(region.outPoint, 3000000);
    EXPECT_EQ(region.fadeInLength, 0);
    EXPECT_EQ(region.fadeOutLength, 0);
    EXPECT_EQ(region.gain, 1.0);
    EXPECT_EQ(probe(w).ui()->labelInPoint->text(), QStringLiteral("In Point = 1000000"));
    EXPECT_EQ(probe(w).ui()->labelOutPoint->text(), QStringLiteral("Out Point = 3000000"));
    EXPECT_EQ(probe(w).ui()->labelInOut->text(), QStringLiteral("In-Out = 2000001"));
    EXPECT_EQ(probe(w).ui()->lineEditGain_dB->text(), QStringLiteral("0.0"));
    // A WAV's start timecode follows the in point: 1,000,000 samples at
    // 44.1 kHz are 22.68 s: 22 s and frame 20 at 30 frames per second.
    EXPECT_EQ(probe(w).material().id3tagInfo.hour, 0);
    EXPECT_EQ(probe(w).material().id3tagInfo.minute, 0);
    EXPECT_EQ(probe(w).material().id3tagInfo.second, 22);
    EXPECT_EQ(probe(w).material().id3tagInfo.frame, 20);

    // In timecode mode the in and out points carry the file's start, the
    // length does not.
    probe(w).material().tracks[0].fileInfo.startSample = 44100 * 3600;
    probe(w).counter().counterTimecodeTriggered(true);
    probe(w).transport().trackEditParamChanged(0);
    EXPECT_EQ(probe(w).ui()->labelInPoint->text(), QStringLiteral("In Point = 01:00:22;20"));
    EXPECT_EQ(probe(w).ui()->labelInOut->text(), QStringLiteral("In-Out = 00:00:45;10"));
    probe(w).material().tracks[0].fileInfo.startSample = 0;
    probe(w).counter().counterSampleTriggered(true);

    // F1 with the cursor after the out point moves both and keeps the
    // length; F2 before the in point likewise.
    w.show();
    w.activateWindow();
    probe(w).transport().setCursorFraction(0.8);
    QTest::keyClick(&w, Qt::Key_F1);
    EXPECT_DOUBLE_EQ(view->mInPoint, 0.8);
    EXPECT_DOUBLE_EQ(view->mOutPoint, 1.0);  // 1.3, at most the end
    view->mInPoint = 0.4;
    view->mOutPoint = 0.6;
    probe(w).transport().setCursorFraction(0.1);
    QTest::keyClick(&w, Qt::Key_F2);
    EXPECT_NEAR(view->mInPoint, 0.0, 1e-12);  // -0.1, at least the start
    EXPECT_DOUBLE_EQ(view->mOutPoint, 0.1);
    view->mInPoint = 0.4;
    view->mOutPoint = 0.6;
    probe(w).transport().setCursorFraction(0.5);
    QTest::keyClick(&w, Qt::Key_F2);
    EXPECT_DOUBLE_EQ(view->mInPoint, 0.4);
    EXPECT_DOUBLE_EQ(view->mOutPoint, 0.5);
    // Each move is a new region for the export window.
    EXPECT_EQ(region.inPoint, 1600000);
    EXPECT_EQ(region.outPoint, 2000000);
    // The set-point buttons do what F1 and F2 do.
    probe(w).transport().setCursorFraction(0.45);
    probe(w).ui()->setPointButtonSetIn->click();
    EXPECT_DOUBLE_EQ(view->mInPoint, 0.45);

    // "2" zooms in, "1" out; on the keypad they skip instead.
    probe(w).view().setWaveZoom(1.0);
    QTest::keyClick(&w, Qt::Key_2);
    QTest::keyClick(&w, Qt::Key_2);
    EXPECT_EQ(probe(w).view().waveZoom(), 4.0);
    QTest::keyClick(&w, Qt::Key_1);
    EXPECT_EQ(probe(w).view().waveZoom(), 2.0);
    QTest::keyClick(&w, Qt::Key_2, Qt::KeypadModifier);
    EXPECT_EQ(probe(w).view().waveZoom(), 2.0);
    QTest::keyClick(&w, Qt::Key_1);
    EXPECT_EQ(probe(w).view().waveZoom(), 1.0);
    w.hide();
}

// A typed time is its nearest frame (of two equally near, the earlier, as
// the counter always took a half frame); digits past the counter's
// resolution are dropped. The fraction is scaled exactly: 0.29, 0.57 and
// 0.58 s and 0.0003 s once lost a unit of the counter on the way.
TEST(TypedTime, ATypedTimeIsItsNearestFrame) {
    struct Case {
        const char *typed;
        int units;  // of a second: the counter's resolution
        int rate;
        int64_t frame;
    };
    const Case cases[] = {
        {"00:00:00.29", 100, 2822400, 29 * 28224},
        {"00:00:00.57", 100, 44100, 57 * 441},
        {"0.58", 100, 48000, 58 * 480},
        {"00:00:02.30", 100, 5644800, 230 * 56448},
        {"0.0003", 10000, 44100, 13},  // 13.23
        {"0.009", 1000, 44100, 397},   // 396.9
        {"0.03", 100, 11025, 331},     // 330.75
        {"0.01", 100, 22050, 220},     // 220.5: the earlier
        {"0.125", 100, 48000, 5760},   // 0.12 s at the counter's resolution
        {"1:2:3.5", 100, 48000, int64_t(48000) * 3723 + 24000},
        {"01:02:03:04", 100, 100, (2 * 3600 + 3 * 60 + 4) * 100},  // the last three fields count
        {"1.5.9", 100, 48000, 72000},
        {"x:y", 100, 48000, 0},
        {"-5", 100, 48000, 0},
        {"5", 100, 0, 0},
        {"2147483647:00:00", 100, 24576000, INT64_MAX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(transport_typedTimeFrame(QString::fromLatin1(c.typed), c.units, c.rate), c.frame) << c.typed;
}

// The frame of a point of the track view: a frame put there as
// frame / length is that frame, also where the product comes out just
// under it in double precision; a point between two frames is the earlier.
TEST(TypedTime, APointOfTheViewIsTheFrameItWasMadeFrom) {
    struct Case {
        int64_t frame;
        uint64_t length;
    };
    // Each product lands just under its frame.
    const Case exact[] = {{6491520, 8399440}, {101430, 265907}, {2822400, 33869228}, {56524800, 147456206}};
    for (const Case &c : exact) {
        const double f = double(c.frame) / double(c.length);
        ASSERT_LT(f * double(c.length), double(c.frame)) << c.frame;
        EXPECT_EQ(transport_frameAt(f, c.length), c.frame) << c.frame;
    }
    EXPECT_EQ(transport_frameAt(0.25, 4000000), 1000000);
    EXPECT_EQ(transport_frameAt(1000000.5 / 4000000.0, 4000000), 1000000);
    EXPECT_EQ(transport_frameAt(1000000.999 / 4000000.0, 4000000), 1000000);
    EXPECT_EQ(transport_frameAt(1.0, 4000000), 4000000);
    EXPECT_EQ(transport_frameAt(0.5, 0), 0);
}

// In and out points typed as the user types them: the time into the
// counter, then SET IN or SET OUT. Each point is the frame its time means,
// at every PCM and DSD rate, so a DSD range (cut at whole bytes, which typed
// hundredths of a second always are) keeps every byte. The view keeps its
// points as fractions of the material; the lengths here are ones at which
// frame / length x length comes out just under the frame in double
// precision, where truncating it once lost a frame (a byte of DSD). Typing
// a time past the out point and setting the in point there moves the range
// whole: it keeps its frames too. The last rows are lengths at which the
// points always came out right, and must stay so.
TEST_F(CounterWindow, TypedInAndOutPointsAreTheFramesOfTheirTimes) {
    MainWindow &w = *sWindow;
    trackGraphic *view = probe(w).ui()->widgetTrack1;
    widgetTc *counter = probe(w).ui()->lineEditTime;
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    probe(w).transport().setUIOperability(true);
    struct Row {
        uint32_t rate;
        int64_t extra;       // the material is 6 s and this many frames long
        int in, out, moved;  // typed, in hundredths of a second
    };
    const Row rows[] = {
        {22050, 669, 50, 230, 300},    {44100, 1307, 50, 230, 300},   {48000, 110, 50, 230, 300},
        {88200, 1143, 50, 230, 300},   {96000, 220, 50, 230, 300},    {176400, 41, 50, 230, 300},
        {192000, 9, 50, 230, 300},     {352800, 82, 50, 230, 300},    {384000, 18, 50, 230, 300},
        {705600, 164, 50, 230, 300},   {768000, 11, 50, 230, 300},    {2822400, 214, 50, 230, 300},
        {3072000, 44, 50, 230, 300},   {5644800, 428, 50, 230, 300},  {6144000, 73, 50, 230, 300},
        {11289600, 97, 50, 230, 300},  {12288000, 103, 50, 230, 300}, {22579200, 194, 50, 230, 300},
        {24576000, 206, 50, 230, 300}, {2822400, 621, 29, 257, 358},  {44100, 14, 29, 257, 358},
        {2822400, 0, 50, 240, 300},    {48000, 0, 50, 240, 300},
    };
    auto clock = [](int hundredths) {
        return QStringLiteral("00:00:%1.%2")
            .arg(hundredths / 100, 2, 10, QLatin1Char('0'))
            .arg(hundredths % 100, 2, 10, QLatin1Char('0'));
    };
    auto typeAndSet = [&](int hundredths, QPushButton *button) {
        QTest::mouseClick(counter, Qt::LeftButton);
        QTest::keyClick(counter, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(counter, clock(hundredths));
        QTest::keyClick(counter, Qt::Key_Return);
        button->click();
    };
    const tWaveEditParam &region = probe(w).dialogEdit()->mExportRegion;
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.rate << " Hz, 6 s + " << r.extra << ", " << r.in << " to " << r.out);
        describeTrack0(r.rate, uint64_t(r.rate) * 6 + uint64_t(r.extra));
        view->mInPoint = view->mFadeInEnd = 0.0;
        view->mOutPoint = view->mFadeOutStart = 1.0;
        const auto frame = [&r](int hundredths) { return int64_t(r.rate) * hundredths / 100; };

        typeAndSet(r.in, probe(w).ui()->setPointButtonSetIn);
        typeAndSet(r.out, probe(w).ui()->setPointButtonSetOut);
        EXPECT_EQ(region.inPoint, frame(r.in));
        EXPECT_EQ(region.outPoint, frame(r.out));
        EXPECT_EQ(region.fadeInLength, 0);
        EXPECT_EQ(region.fadeOutLength, 0);
        EXPECT_EQ(probe(w).ui()->labelInPoint->text().toStdString(), "In Point = " + clock(r.in).toStdString());
        EXPECT_EQ(probe(w).ui()->labelOutPoint->text().toStdString(), "Out Point = " + clock(r.out).toStdString());

        typeAndSet(r.moved, probe(w).ui()->setPointButtonSetIn);
        EXPECT_EQ(region.inPoint, frame(r.moved));
        EXPECT_EQ(region.outPoint - region.inPoint, frame(r.out) - frame(r.in));
    }
    probe(w).transport().setCursorSample(0);
    w.hide();
}

TEST_F(CounterWindow, AClickOnTheWaveformPutsTheCursorThere) {
    MainWindow &w = *sWindow;
    trackGraphic *view = probe(w).ui()->widgetTrack1;
    describeTrack0(44100, 4000000);
    probe(w).counter().counterSampleTriggered(true);
    view->mInPoint = view->mFadeInEnd = 0.0;
    view->mOutPoint = view->mFadeOutStart = 1.0;
    view->mClickPosition = 0.5;
    view->mDragState = kTrackDragCursor;
    probe(w).ui()->playButton->setChecked(true);
    probe(w).transport().trackEditParamChanged(0);
    view->mDragState = kTrackDragNone;
    EXPECT_EQ(probe(w).transport().cursorSample(), 2000000);
    EXPECT_DOUBLE_EQ(probe(w).transport().cursorFraction(), 0.5);
    EXPECT_EQ(probe(w).ui()->lineEditTime->text(), QStringLiteral("2000000"));
    EXPECT_FALSE(probe(w).ui()->playButton->isChecked());
    for (int i = 0; i < kTransportRingEntries; ++i) {
        ASSERT_EQ(probe(w).counter().positionRing()[i], 2000000) << i;
        ASSERT_EQ(probe(w).counter().counterRing()[i], QStringLiteral("2000000")) << i;
    }
    // The same slot run by a play start (no click) leaves the cursor.
    view->mClickPosition = 0.9;
    probe(w).transport().trackEditParamChanged(0);
    EXPECT_EQ(probe(w).transport().cursorSample(), 2000000);
}

TEST_F(CounterWindow, SpokenTransportKeysNeverWaitForASpeechEngine) {
    MainWindow &w = *sWindow;
    // The test machines have no speech engine: saying anything is a no-op.
    ASSERT_NE(probe(w).speech(), nullptr);
    w.show();
    probe(w).ui()->playButton->setEnabled(true);
    probe(w).ui()->playButton->setFocus();
    // Nothing is open, so each start is refused with a warning box; it is
    // read and closed as the user would.
    QStringList boxes;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&boxes] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(top);
            if (box && box->isVisible()) {
                boxes << box->windowTitle();
                box->accept();
            }
        }
    });
    closer.start(0);
    // Every key returns, each after its box: a speech engine that blocked
    // would hold a key for good, which the test runner reports as a hang.
    for (int i = 0; i < 3; ++i) QTest::keyClick(probe(w).ui()->playButton, Qt::Key_Space);
    QTest::keyClick(probe(w).ui()->playButton, Qt::Key_0, Qt::KeypadModifier);
    closer.stop();
    EXPECT_FALSE(boxes.isEmpty());
    for (const QString &title : boxes) EXPECT_EQ(title, QStringLiteral("File Not Opened"));
    EXPECT_NE(probe(w).speech()->state(), QTextToSpeech::Speaking);
    w.hide();
}
