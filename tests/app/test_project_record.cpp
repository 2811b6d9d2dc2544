// The Project menu's save and load, and recording from the virtual device's
// input, on one constructed main window.
//
// Recording runs on the window's own stream of the virtual device.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/mainwindow.h"
#include "app/mainwindowprobe.h"
#include "audiofile/wavfile.h"
#include "editing/dialogrecsetup.h"
#include "engine/engine.h"
#include "engine/enginesettings.h"
#include "engine/morphexbinding.h"
#include "engine/enginestate.h"
#include "engine/recengine.h"
#include "engine/rtbridge.h"
#include "mainwindowfixture.h"
#include "mixer/dialogpeq.h"
#include "platform/audiohost/virtualdevice.h"
#include "support/testutil.h"
#include "support/wavwriter.h"
#include "ui_mainwindow.h"

namespace {

// A 16-bit stereo PCM WAV of `frames` silent frames.
bool writeWav(const QString &path, uint32_t rate, uint32_t frames) {
    // A frame is two channels of two bytes, so 44100 frames become 176400 zero bytes, one second
    // at 44100 Hz.
    const sxtest::Bytes wav = sxtest::wavFile(rate, 16, 2, sxtest::Bytes(size_t(frames) * 4, 0));
    return sxtest::writeAll(path.toStdString(), wav);
}

// Reads and closes the message boxes that appear while it lives.
struct BoxReader {
    // Both lists grow together, so the same index in each belongs to the same box. Tests wait on
    // the size of texts and then read index 0.
    QStringList titles, texts;
    QTimer timer;
    BoxReader() {
        // A modal box runs its own event loop inside the call under test, so the test body can't
        // close it. Timer events are still delivered in that nested loop, and there the lambda
        // reads and accepts the box. The timer is a member, so the connection ends with the reader
        // and the captured pointer does not outlive it.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(top);
                // An accepted box is hidden but may exist a while longer. The visibility check
                // keeps the next tick from recording it twice, which would upset the tests that
                // wait for exactly one text.
                if (box && box->isVisible()) {
                    titles << box->windowTitle();
                    texts << box->text();
                    // The texts must be copied before this, since accepting ends the box's event
                    // loop and its owner may then destroy it.
                    box->accept();
                }
            }
        });
        timer.start(30);
    }
};

// What the replaced file dialogs answer, for saving and for opening alike. An empty string is what
// a cancelled dialog gives.
QString sSaveAnswer;
// Matches the signature of both dialog hooks, so the tests assign it to the save hook or the open
// hook and set the answer before triggering the action. The parent and the three strings are
// ignored.
QString savePath(QWidget *, const QString &, const QString &, const QString &) { return sSaveAnswer; }

// The tests share one window and find in it what earlier ones left, so several of them end by
// putting back the track count, rates, equalisers or format list they changed.
class ProjectRecordWindow : public tMainWindowSuite {};

}  // namespace

// Sets the mixer and equaliser values directly in the window's material, saves through the menu
// action, and reads the file back into a separate project object. The checks therefore cover what
// reached the disk, not what the window still holds.
TEST_F(ProjectRecordWindow, SavingStoresEveryTracksSettingsAndTheMaster) {
    MainWindow &w = *sWindow;
    ASSERT_TRUE(probe(w).constructed());
    // Two tracks as opening two files leaves them.
    probe(w).mixing().getMemoryForEQ(1);
    // The files themselves are not made here. The count and the two listed paths are set by hand,
    // and the order of the appends fixes which settings belong to index 0 and index 1.
    probe(w).material().mixParam.trackCount = 2;
    ASSERT_EQ(probe(w).files().project().appendTrack(file(QStringLiteral("a.wav"))), kProjectOK);
    ASSERT_EQ(probe(w).files().project().appendTrack(file(QStringLiteral("b.wav"))), kProjectOK);
    probe(w).material().mixParam.ch[0].faderDb = -6.0f;
    probe(w).material().mixParam.ch[0].pan = -40.0;
    // The fraction shows how delays are stored: 12.7 must come back as 12, so it is cut off and
    // not rounded to 13.
    probe(w).material().mixParam.ch[0].delayMs = 12.7;
    probe(w).material().mixParam.ch[1].faderDb = 3.5f;
    probe(w).material().mixParam.ch[1].pan = 25.0;
    probe(w).material().mixParam.ch[1].delayMs = 0.0;
    // The window keeps its four bands in the reverse order of the project file: band i here is
    // band 3 - i there. This frequency is therefore read back from band[0], and the gain set on
    // band[0] from band[3].
    probe(w).material().tracks[0].peq->band[3].mFreq = 123.0;  // EQ1
    probe(w).material().tracks[0].peq->band[3].mBandOn = true;
    probe(w).material().tracks[0].peq->band[0].mGain = -4.5;  // EQ4
    probe(w).material().tracks[0].peq->totalGainDb = 2.0;
    *probe(w).material().tracks[0].peq->allOn = true;
    // By the same reversal, this Q is expected in band[2] of the second track's saved equaliser.
    probe(w).material().tracks[1].peq->band[1].mQ = 3.3;  // EQ3
    *probe(w).material().tracks[1].peq->allOn = false;
    probe(w).material().masterPeq->band[2].mFreq = 777.0;  // EQ2
    probe(w).material().masterPeq->totalGainDb = -1.5;
    *probe(w).material().masterPeq->allOn = true;
    // A rate unlike the 44100 put back at the end, so that finding S96000 in the file proves the
    // current setting was written.
    engineSettings().setPlayRate(96000);

    // A cancelled dialog writes nothing.
    MainWindowProbe::projectSaveDialog() = &savePath;
    sSaveAnswer.clear();
    const QDir before = probe(w).files().projectDir();
    // With the empty answer the action must return before it takes over a folder, which is seen in
    // the project folder staying as it was.
    probe(w).files().actionSaveClicked(true);
    EXPECT_EQ(probe(w).files().projectDir(), before);

    // The folder has to exist first: saving does not create one, as the failing save at the end of
    // this test relies on.
    QDir().mkpath(file(QStringLiteral("projects")));
    sSaveAnswer = file(QStringLiteral("projects/two.adl"));
    probe(w).files().actionSaveClicked(true);
    // A successful save also moves the window's project folder to the one holding the file.
    EXPECT_EQ(probe(w).files().projectDir().absolutePath(), file(QStringLiteral("projects")));

    projectFile saved;
    // On success the load returns the number of listed tracks, here 2. The later checks index
    // tracks by it, so a wrong count ends the test.
    ASSERT_EQ(saved.loadProjectFile(sSaveAnswer), 2);
    EXPECT_EQ(saved.getTrackFilePath(0), file(QStringLiteral("a.wav")));
    EXPECT_EQ(saved.getTrackFilePath(1), file(QStringLiteral("b.wav")));
    // Level and pan are stored as lists of points. A plain save writes one point for a track, and
    // its value is read at point index 0.
    EXPECT_EQ(saved.pointCount(kADLParamLevel, 0), 1);
    EXPECT_EQ(saved.pointCount(kADLParamPan, 1), 1);
    EXPECT_FLOAT_EQ(float(saved.getParameterFromList(kADLParamLevel, 0, 0)), -6.0f);
    EXPECT_FLOAT_EQ(float(saved.getParameterFromList(kADLParamLevel, 1, 0)), 3.5f);
    EXPECT_FLOAT_EQ(float(saved.getParameterFromList(kADLParamPan, 0, 0)), -40.0f);
    EXPECT_FLOAT_EQ(float(saved.getParameterFromList(kADLParamPan, 1, 0)), 25.0f);
    EXPECT_EQ(saved.getDelayTime(0), 12.0);  // whole milliseconds
    EXPECT_EQ(saved.getDelayTime(1), 0.0);
    const tProjectEQParams *eq0 = saved.getEqParams(0);
    ASSERT_NE(eq0, nullptr);
    EXPECT_EQ(eq0->band[0].freq, 123.0);
    EXPECT_TRUE(eq0->band[0].on);
    EXPECT_EQ(eq0->band[3].gain, -4.5);
    EXPECT_EQ(eq0->allGain, 2.0);
    EXPECT_TRUE(eq0->allOn);
    // 3.3 has no exact binary form, yet equality is asked for, so the text in the file must carry
    // enough digits to give back the same double.
    EXPECT_EQ(saved.getEqParams(1)->band[2].q, 3.3);
    EXPECT_FALSE(saved.getEqParams(1)->allOn);
    // The master after the last track.
    const tProjectEQParams *master = saved.getEqParams(2);
    // The index equals the track count: tracks 0 and 1 come first, then the master at 2.
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->band[1].freq, 777.0);
    EXPECT_EQ(master->allGain, -1.5);
    EXPECT_TRUE(master->allOn);
    // The play rate, as the sequence's rate.
    QFile text(sSaveAnswer);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_TRUE(text.readAll().contains("S96000"));

    // A project that cannot be written says so.
    BoxReader boxes;
    // The parent folder is absent, so the file cannot be opened for writing.
    sSaveAnswer = file(QStringLiteral("no-such-folder/x.adl"));
    probe(w).files().actionSaveClicked(true);
    // The box may already have been read inside the action's own event loop. The wait covers the
    // other case, in which it appears later, and it keeps events running meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() == 1; }, 20000)) << boxes.texts.size();
    EXPECT_EQ(boxes.texts[0], QStringLiteral("Could not write the project file."));

    // Puts back the shared window's state for the tests that follow.
    probe(w).material().mixParam.trackCount = 1;
    engineSettings().setPlayRate(44100);
    for (tPEQ *peq :
         {probe(w).material().tracks[0].peq, probe(w).material().tracks[1].peq, probe(w).material().masterPeq}) {
        *peq->allOn = false;
        // The gain is held twice, in decibels and as a factor, and both must be reset together: 0
        // dB is a factor of 1.0.
        peq->totalGainDb = 0.0;
        peq->totalGainLin = 1.0;
    }
}

// Neither listed file exists, so the load ends with no track opened. The test separates what
// belongs to a track, which must be dropped, from the master's settings, which must still be
// applied.
TEST_F(ProjectRecordWindow, LoadingGivesSettingsOnlyToTracksThatOpened) {
    MainWindow &w = *sWindow;
    // A project of two files that no longer exist, its master equaliser on.
    projectFile doc;
    ASSERT_EQ(doc.appendTrack(file(QStringLiteral("gone1.wav"))), kProjectOK);
    ASSERT_EQ(doc.appendTrack(file(QStringLiteral("gone2.wav"))), kProjectOK);
    // The fader and delay values differ from the neutral ones given to slot 0 below, so a setting
    // that lands in a slot without its file shows up.
    doc.appendVolData(0, -6.0f, 0);
    doc.appendVolData(1, -12.0f, 0);
    doc.setDelayTime(0, 30);
    doc.setTrackListName(0, QStringLiteral("Lead"));
    tProjectEQParams master{};
    master.allOn = true;
    master.allGain = -3.0;
    master.band[1].freq = 555.0;
    // The master goes at the index after the last track, so both tracks must be appended before 2
    // means the master.
    ASSERT_EQ(doc.setEqParams(2, &master), kProjectOK);
    QDir().mkpath(file(QStringLiteral("load")));
    sSaveAnswer = file(QStringLiteral("load/gone.adl"));
    ASSERT_EQ(doc.saveProjectFile(sSaveAnswer), kProjectOK);

    // Slot 0 starts neutral, 0 dB with factor 1.0 and no delay, and the checks after the load
    // expect just these values.
    probe(w).material().mixParam.trackCount = 1;
    probe(w).material().mixParam.ch[0].faderDb = 0.0f;
    probe(w).material().mixParam.ch[0].gain = 1.0;
    probe(w).material().mixParam.ch[0].delayMs = 0.0;
    // The spy has to be connected before the load, because the signal comes out while the action
    // runs.
    QSignalSpy names(&probe(w).files(), &FilesController::trackNamesLoaded);
    MainWindowProbe::projectOpenDialog() = &savePath;
    BoxReader boxes;  // failed opens are reported as for any file
    probe(w).files().actionLoadClicked(true);
    EXPECT_EQ(probe(w).files().projectDir().absolutePath(), file(QStringLiteral("load")));

    // The tracks' threads were stopped and awaited before tracks went.
    EXPECT_FALSE(probe(w).material().tracks[0].audioThread->isRunning());
    // No file opened: no slot takes a listed file's fader or delay.
    EXPECT_EQ(probe(w).material().mixParam.ch[0].faderDb, 0.0f);
    EXPECT_EQ(probe(w).material().mixParam.ch[0].gain, 1.0);
    EXPECT_EQ(probe(w).material().mixParam.ch[0].delayMs, 0.0);
    // The master's settings are the project's.
    EXPECT_EQ(probe(w).material().masterPeq->totalGainDb, -3.0);
    // The factor must follow the decibels: -3 dB gives 10 to the power -0.15, about 0.708.
    EXPECT_NEAR(probe(w).material().masterPeq->totalGainLin, std::pow(10.0, -3.0 / 20.0), 1e-12);
    EXPECT_TRUE(*probe(w).material().masterPeq->allOn);
    // The project's band[1] lands in band[2] here, the same reversal of band order as in saving.
    EXPECT_EQ(probe(w).material().masterPeq->band[2].mFreq, 555.0);  // EQ2
    // The names are announced once for the load, even when no file opened.
    ASSERT_EQ(names.count(), 1);
    // value(0) yields an empty string for an empty list too, so both an empty list and a blank
    // first name pass. What must not appear is "Lead".
    EXPECT_TRUE(names[0][0].toStringList().value(0).isEmpty()) << "the name of a file that did not open";

    *probe(w).material().masterPeq->allOn = false;
    probe(w).material().masterPeq->totalGainDb = 0.0;
    probe(w).material().masterPeq->totalGainLin = 1.0;
}

namespace {

// Recording into a folder of its own: base name KAVELO, WAV, 32-bit float,
// the rate chosen in both record-rate lists (the device boot fills them
// alike), the virtual device as play and record device.
QString prepareRecording(MainWindow &w, const QString &folder, const char *rate = "48kHz") {
    // Several tests record into a folder of the same name. Takes left by an earlier one would
    // shift the first free number, so the folder is emptied first.
    QDir(folder).removeRecursively();
    EXPECT_TRUE(QDir().mkpath(folder));
    DialogRecSetup *setup = probe(w).dialogRecSetup();
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns a string.
    EXPECT_NE(setup, nullptr);
    setup->plainTextEditDir->setText(folder);
    setup->plainTextEditFile->setText(QStringLiteral("KAVELO"));
    setup->BounceFormat->setCurrentIndex(0);
    probe(w).devices().selection().setDriverType(kDriverCoreAudio);
    probe(w).devices().selection().setRecDevIndex(1);
    // findText gives -1 for a missing text. The index found here is used for both rate lists,
    // which is why the next checks ask that it is valid and that the set-up window has the same
    // text at that place.
    const int entry = probe(w).ui()->comboBox_recFreq->findText(QString::fromLatin1(rate));
    EXPECT_GE(entry, 0) << rate;
    EXPECT_EQ(setup->comboboxRecFreq->itemText(entry), QString::fromLatin1(rate));
    setup->comboboxRecFreq->setCurrentIndex(entry);
    probe(w).ui()->comboBox_recFreq->setCurrentIndex(entry);
    // The word length list is set only if the format is still WAV, because choosing a DSD rate
    // moves the format to DSDIFF.
    if (setup->recFormat() == kRecFormatWav) setup->BounceBit->setCurrentIndex(2);  // 32-bit float
    return folder;
}

// Makes an empty file. The search for a free name looks at which names exist, so content is not
// needed.
void touch(const QString &path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
}

// The virtual device's input while a test records: a ramp of distinct
// values, each exact in 24 bits, numbered by the frames delivered so far,
// so that any frame of a recording tells where in the input it lies.
struct InputRamp {
    // The number of input frames delivered since this object was made, which is also the ramp
    // position of the next buffer.
    std::atomic<uint64_t> frames{0};
    // Steps 7 a frame and sets the right channel 3 above the left, so swapped channels are
    // noticed. Frame 0 gives -32768 and -32765; at frame 9363 the left value has wrapped to
    // -32763. As 7 is odd, the values of a channel repeat only after 65536 frames.
    static int32_t value(uint64_t t, int ch) { return int32_t((t * 7 + uint64_t(ch) * 3) % 65536) - 32768; }
    static void generate(void *client, uint64_t, void *input, uint32_t frames, int channels, int container) {
        auto *self = static_cast<InputRamp *>(client);
        // fetch_add returns the count before this buffer, so buffers of differing sizes continue
        // the ramp without a gap or an overlap.
        const uint64_t first = self->frames.fetch_add(frames);
        // For other sample containers the buffer is left untouched, although the count has already
        // moved on.
        if (container != kAudioHostContainerFloat32) return;
        auto *f = static_cast<float *>(input);
        // Samples are interleaved by channel. Dividing by 65536 keeps them within -0.5 and 0.5,
        // and a float holds each one exactly. In 24 bits the sample is the ramp value times 128,
        // which the recording test relies on.
        for (uint32_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                f[i * uint32_t(channels) + uint32_t(c)] = float(value(first + i, c)) / 65536.0f;
    }
    // The device is given this object's address, so the object must stay in place while
    // registered. The destructor takes the generator away before the counter is gone.
    InputRamp() { vdev_setInputGenerator(&InputRamp::generate, this); }
    ~InputRamp() { vdev_setInputGenerator(nullptr, nullptr); }
};

bool waitForIdle(MainWindow &w) {
    // State 0 means no recording is armed, running or being finished. qWaitFor keeps the event
    // loop going, which lets the stopping complete while the test waits.
    return QTest::qWaitFor([&w] { return probe(w).recorder().recState() == 0; }, 10000);
}

}  // namespace

TEST_F(ProjectRecordWindow, AFileThatIsNoProjectKeepsTheOpenTracks) {
    MainWindow &w = *sWindow;
    sSaveAnswer = file(QStringLiteral("broken.adl"));
    // One content is not markup at all, the other has a root element but lists no file. Both must
    // lead to the same message.
    for (const QByteArray &content : {QByteArray("not a project"), QByteArray("<SONVEXEDITOR></SONVEXEDITOR>")}) {
        SCOPED_TRACE(content.constData());
        QFile f(sSaveAnswer);
        // The same path is used in both rounds, so the earlier content is truncated away.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        // Closing writes out the buffered bytes; otherwise the load could find an empty file.
        f.close();
        probe(w).material().mixParam.trackCount = 1;
        // A marker rather than an opened file: if the load cleared or replaced the tracks before
        // judging the project, this path would change.
        probe(w).material().tracks[0].path = file(QStringLiteral("kept.wav"));
        MainWindowProbe::projectOpenDialog() = &savePath;
        // Made anew in each round, so the wait for one text counts that round's box alone.
        BoxReader boxes;
        probe(w).files().actionLoadClicked(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() == 1; }, 20000)) << boxes.texts.size();
        EXPECT_EQ(boxes.texts[0], QStringLiteral("This is not a project file, or it lists no audio file."));
        EXPECT_EQ(probe(w).material().mixParam.trackCount, 1);
        EXPECT_EQ(probe(w).material().tracks[0].path, file(QStringLiteral("kept.wav")));
    }
}

TEST_F(ProjectRecordWindow, RecordingTakesTheFirstFreeName) {
    MainWindow &w = *sWindow;
    const QString folder = prepareRecording(w, file(QStringLiteral("takes")));
    const auto take = [&](const QString &name) { return folder + QLatin1Char('/') + name; };
    touch(take(QStringLiteral("KAVELO_001.wav")));
    touch(take(QStringLiteral("KAVELO_003.wav")));
    // With 001 and 003 taken, the gap at 002 is used rather than the number after the highest.
    EXPECT_EQ(probe(w).recorder().freeRecordingPath(), take(QStringLiteral("KAVELO_002.wav")));
    touch(take(QStringLiteral("KAVELO_002.wav")));
    // Once 002 is taken as well, the search passes over 003 and arrives at 004.
    EXPECT_EQ(probe(w).recorder().freeRecordingPath(), take(QStringLiteral("KAVELO_004.wav")));

    // Numbers are padded to three digits, so 7 becomes 007, and 999 is the last one. With all of
    // them taken there is no name left to record under.
    for (int n = 1; n <= 999; ++n) touch(take(QStringLiteral("KAVELO_%1.wav").arg(n, 3, 10, QLatin1Char('0'))));
    {
        BoxReader boxes;
        // A real click would check the button before its slot runs. The slot is called directly
        // here, so the button is checked by hand; setChecked does not emit clicked. The failure
        // must then release it again.
        probe(w).ui()->recButton->setChecked(true);
        w.on_recButton_clicked();
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() == 1; }, 20000)) << boxes.texts.size();
        EXPECT_EQ(boxes.titles[0], QStringLiteral("Could not record."));
        EXPECT_EQ(boxes.texts[0], QStringLiteral("Could not create the file.\nPlease change the file name to record."));
    }
    EXPECT_EQ(probe(w).recorder().recState(), 0);
    EXPECT_FALSE(probe(w).ui()->recButton->isChecked());
    // Another format has names of its own.
    probe(w).dialogRecSetup()->BounceFormat->addItems({QStringLiteral("DSDIFF(DSD)"), QStringLiteral("DSF(DSD)")});
    probe(w).dialogRecSetup()->BounceFormat->setCurrentIndex(2);
    // The .wav files fill every number, but the free number is looked for with the chosen
    // extension, so .dsf begins at 001.
    EXPECT_EQ(probe(w).recorder().freeRecordingPath(), take(QStringLiteral("KAVELO_001.dsf")));
    // The later item goes first: removing item 1 before it would move item 2 to index 1.
    probe(w).dialogRecSetup()->BounceFormat->removeItem(2);
    probe(w).dialogRecSetup()->BounceFormat->removeItem(1);
}

TEST_F(ProjectRecordWindow, ADsdRateSwitchesWavToDsdiffAndStoppingWhileArmedWritesNothing) {
    MainWindow &w = *sWindow;
    BoxReader boxes;  // opening the recording afterwards may report it
    const QString folder = prepareRecording(w, file(QStringLiteral("takes")));
    const auto take = [&](const QString &name) { return folder + QLatin1Char('/') + name; };
    DialogRecSetup *setup = probe(w).dialogRecSetup();
    // A device boot with DSD rates offers the DSD formats.
    setup->BounceFormat->addItems({QStringLiteral("DSDIFF(DSD)"), QStringLiteral("DSF(DSD)")});
    // Choosing this rate with WAV selected is what switches the format, as the next checks show.
    setup->comboboxRecFreq->setCurrentIndex(setup->comboboxRecFreq->findText(QStringLiteral("5.6MHz")));
    probe(w).ui()->comboBox_recFreq->setCurrentIndex(setup->comboboxRecFreq->currentIndex());
    EXPECT_EQ(setup->recFormat(), kRecFormatDsdiff);
    EXPECT_EQ(setup->getRecFileExt(), QStringLiteral(".dff"));
    EXPECT_EQ(setup->getRecBit(), 1);

    // The first press only arms: state 3, with the path, rate and format fixed in the parameters
    // but no recording started.
    w.on_recButton_clicked();
    ASSERT_EQ(probe(w).recorder().recState(), 3);
    EXPECT_EQ(QString::fromStdU16String(probe(w).recorder().recParams().path), take(QStringLiteral("KAVELO_001.dff")));
    // 5.6MHz stands for 128 times 44100, which is 5644800.
    EXPECT_EQ(probe(w).recorder().recParams().rate, 5644800);
    EXPECT_EQ(probe(w).recorder().recParams().format, kRecFormatDsdiff);
    EXPECT_EQ(probe(w).recorder().recParams().bits, 1);
    EXPECT_EQ(probe(w).recorder().recParams().channels, 2);
    EXPECT_EQ(probe(w).ui()->lineEditRecFileName->text(), QStringLiteral("KAVELO_001.dff"));
    EXPECT_EQ(probe(w).ui()->labelPlay->text(), QStringLiteral("Rec"));
    EXPECT_EQ(probe(w).ui()->label_orgFreq->text(), QStringLiteral("5.6MHz"));
    EXPECT_EQ(probe(w).ui()->label_orgCh->text(), QStringLiteral("STEREO"));
    EXPECT_TRUE(probe(w).ui()->playButton->isChecked());
    // The set-up entry is locked while armed and comes back as soon as stopping is asked for.
    EXPECT_FALSE(probe(w).ui()->actionRec_Setup->isEnabled());

    probe(w).recorder().stopRecording();
    ASSERT_NE(probe(w).recorder().stopProgress(), nullptr);
    // This text belongs to a stop before the start. After a started recording the dialog reads
    // "Writing system file..." instead.
    EXPECT_EQ(probe(w).recorder().stopProgress()->labelText(), QStringLiteral("Stopping..."));
    EXPECT_EQ(probe(w).recorder().stopProgress()->windowTitle(), QStringLiteral("Writing File..."));
    // The label and the menu entry change within the stop call itself, while the return to state 0
    // is awaited below.
    EXPECT_EQ(probe(w).ui()->labelPlay->text(), QStringLiteral("Play"));
    EXPECT_TRUE(probe(w).ui()->actionRec_Setup->isEnabled());
    ASSERT_TRUE(waitForIdle(w));
    // The dialog object still exists after the stop and is merely hidden.
    EXPECT_FALSE(probe(w).recorder().stopProgress()->isVisible());
    EXPECT_FALSE(probe(w).ui()->recButton->isChecked());
    EXPECT_EQ(probe(w).recorder().inputMonitor(), 0);
    EXPECT_FALSE(QFile::exists(take(QStringLiteral("KAVELO_001.dff"))));

    // Back to a PCM rate, the format returns to WAV by itself. The added formats are removed after
    // that, so the selected entry is not one of them.
    setup->comboboxRecFreq->setCurrentIndex(setup->comboboxRecFreq->findText(QStringLiteral("48kHz")));
    EXPECT_EQ(setup->recFormat(), kRecFormatWav);
    setup->BounceFormat->removeItem(2);
    setup->BounceFormat->removeItem(1);
}

// Follows the record button through arming (3) and recording (4) back to idle (0), then decodes
// the written file and compares it with the known input sample by sample.
TEST_F(ProjectRecordWindow, RecordingArmsStartsStopsAndWritesTheFile) {
    MainWindow &w = *sWindow;
    BoxReader boxes;  // opening the recording afterwards may report it
    const QString folder = prepareRecording(w, file(QStringLiteral("takes")));
    const auto take = [&](const QString &name) { return folder + QLatin1Char('/') + name; };
    touch(take(QStringLiteral("KAVELO_001.wav")));
    touch(take(QStringLiteral("KAVELO_002.wav")));
    // Installed before arming, so the device delivers the ramp from the boot onwards and does not
    // change its input partway through.
    InputRamp input;

    w.on_recButton_clicked();  // armed: the device booted again, at the recording rate
    ASSERT_EQ(probe(w).recorder().recState(), 3);
    EXPECT_EQ(probe(w).recorder().inputMonitor(), 1);
    const QString path = take(QStringLiteral("KAVELO_003.wav"));
    EXPECT_EQ(QString::fromStdU16String(probe(w).recorder().recParams().path), path);
    EXPECT_EQ(probe(w).recorder().recParams().rate, 48000);
    EXPECT_EQ(engineSettings().playRate(), 48000);
    // The boot refilled the format list: the word length is its "24bit".
    EXPECT_EQ(probe(w).recorder().recParams().bits, 24);

    w.on_recButton_clicked();  // started
    ASSERT_EQ(probe(w).recorder().recState(), 4);
    EXPECT_TRUE(probe(w).ui()->recButton->isChecked());
    w.on_recButton_clicked();  // a second press while recording does nothing
    EXPECT_EQ(probe(w).recorder().recState(), 4);
    EXPECT_TRUE(probe(w).ui()->recButton->isChecked());
    // The record thread makes the file in its own time after the start, so the test polls for it
    // before counting blocks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe(w).core().mRecEngineThread->isFileCreated(); }, 5000));

    // Two whole blocks captured while recording, whatever size an earlier
    // rate left the blocks at (they only grow: after DSD, seconds each).
    const int32_t blocks = engine().captureBlocksWritten.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine().captureBlocksWritten.load() >= blocks + 2; }, 20000));
    probe(w).recorder().stopRecording();
    EXPECT_EQ(probe(w).recorder().stopProgress()->labelText(), QStringLiteral("Writing system file..."));
    ASSERT_TRUE(waitForIdle(w));
    EXPECT_EQ(static_cast<recEngineThreadImpl *>(probe(w).core().mRecEngineThread.get())->lastResult(), kRecOk);
    EXPECT_EQ(probe(w).recorder().inputMonitor(), 0);
    EXPECT_FALSE(probe(w).ui()->recButton->isChecked());

    // The recording: a 24-bit stereo WAV at 48 kHz of whole capture blocks,
    // holding the device's input unchanged from wherever it began.
    gClass_WavFile wav;
    FILE *fp = std::fopen(path.toLocal8Bit().constData(), "rb");
    ASSERT_NE(fp, nullptr);
    uint32_t rate = 0, bits = 0, channels = 0;
    uint16_t tag = 0;
    ASSERT_EQ(wav.searchFmtChunk(fp, &rate, &bits, &channels, &tag), 0);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(bits, 24u);
    EXPECT_EQ(channels, 2u);
    uint64_t offset = 0, bytes = 0, audio = 0;
    // Gives where the samples begin and how many bytes the data chunk claims. Reading exactly that
    // many below shows that the claim matches the file.
    ASSERT_EQ(wav.searchData(fp, &offset, &bytes, &audio), 0);
    std::vector<uint8_t> data(bytes);
    std::fseek(fp, long(offset), SEEK_SET);
    const size_t got = std::fread(data.data(), 1, data.size(), fp);
    std::fclose(fp);
    ASSERT_EQ(got, data.size());
    // A frame takes 6 bytes, two channels of three, so a remainder would mean a partly written
    // block.
    EXPECT_EQ(bytes % (uint64_t(probe(w).recorder().recParams().blockFrames) * 6), 0u);
    // At least one block is needed, because the first frame is decoded next.
    ASSERT_GE(bytes, uint64_t(probe(w).recorder().recParams().blockFrames) * 6);
    const auto sample = [&](size_t frame, int ch) {
        const uint8_t *b = &data[frame * 6 + size_t(ch) * 3];
        // The three little-endian bytes go into the upper part of a 32-bit word, and the shift
        // back by 8 carries the sign down. Bytes 00 00 C0 become -4194304, which is -32768 times
        // 128.
        return int32_t(uint32_t(b[0]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 24) >> 8;
    };
    // The first frame's left sample places the recording in the input (7
    // steps a frame, so its position within the ramp's period is unique).
    ASSERT_EQ(sample(0, 0) % 128, 0) << sample(0, 0);
    // The search covers the ramp's whole period of 65536 frames. Ending at 65536 means that no
    // input frame matches.
    uint64_t start = 0;
    while (start < 65536 && InputRamp::value(start, 0) * 128 != sample(0, 0)) ++start;
    ASSERT_LT(start, 65536u) << "the recording does not begin with an input frame";
    size_t wrong = 0, firstWrong = 0;
    // Only the left sample of frame 0 was used to find the start. Comparing both channels of every
    // frame from there exposes lost, repeated or swapped samples. The counter rises on mismatches
    // alone, so firstWrong keeps the first of them.
    for (size_t t = 0; t < bytes / 6; ++t)
        for (int c = 0; c < 2; ++c)
            if (sample(t, c) != InputRamp::value(start + t, c) * 128 && wrong++ == 0) firstWrong = t;
    EXPECT_EQ(wrong, 0u) << "first at frame " << firstWrong << " of " << bytes / 6;
    // The recording was opened as the only track.
    EXPECT_EQ(probe(w).material().tracks[0].path, path);
    EXPECT_EQ(probe(w).material().mixParam.trackCount, 1);
}

TEST_F(ProjectRecordWindow, TheRecordingOverviewFillsAMinuteColumnByColumn) {
    MainWindow &w = *sWindow;
    // A minute of recording spans this many columns, so a cursor fraction times 1333 gives the
    // column it stands at.
    constexpr int kColumns = 1333;
    const auto fill = [&](double v) {
        for (double *peaks : probe(w).view().recOverviewPeaks())
            for (int i = 0; i < 2 * kOverviewRecPairs; ++i) peaks[i] = v;
    };
    // 9.0 marks values not yet touched. Column n begins at index 2n, and a column counts as
    // written once its first value in the first array is no longer 9.0.
    const auto written = [&](int column) { return probe(w).view().recOverviewPeaks()[0][2 * column] != 9.0; };
    fill(9.0);

    // The cursor half a minute on: at most three columns per tick.
    probe(w).recorder().setRecOverviewColumn(0);
    // Half of 1333 is about column 666, far ahead of column 0, yet one tick may not go beyond
    // three.
    probe(w).transport().setCursorFraction(0.5);
    probe(w).recorder().updateRecOverview();
    // The stored column is the next one to write: 3 means that 0, 1 and 2 are done.
    EXPECT_EQ(probe(w).recorder().recOverviewColumn(), 3);
    EXPECT_TRUE(written(0) && written(1) && written(2));
    EXPECT_FALSE(written(3));

    // Nothing while the column is at or ahead of the cursor.
    probe(w).recorder().setRecOverviewColumn(700);  // 0.525
    probe(w).recorder().updateRecOverview();
    EXPECT_EQ(probe(w).recorder().recOverviewColumn(), 700);
    EXPECT_FALSE(written(700));

    // The cursor's minute wrapped: one column, no catching up.
    probe(w).recorder().setRecOverviewColumn(1000);
    probe(w).transport().setCursorFraction(0.01);
    probe(w).recorder().updateRecOverview();
    EXPECT_EQ(probe(w).recorder().recOverviewColumn(), 1001);
    EXPECT_TRUE(written(1000));

    // The last column starts a new minute with an empty overview.
    probe(w).recorder().setRecOverviewColumn(kColumns - 1);
    probe(w).transport().setCursorFraction(0.9999);
    probe(w).recorder().updateRecOverview();
    // This fits the limit of three a tick: 1332, 0 and 1 are done, and 2 comes next.
    EXPECT_EQ(probe(w).recorder().recOverviewColumn(), 2);
    // 0.0 instead of the marker shows that clearing reached columns this tick did not draw.
    EXPECT_EQ(probe(w).view().recOverviewPeaks()[0][2 * 700], 0.0);
    EXPECT_EQ(probe(w).view().recOverviewPeaks()[1][2 * (kColumns - 1)], 0.0);
    EXPECT_EQ(probe(w).view().recOverviewPeaks()[0][2 * 5], 0.0);
    fill(0.0);
    probe(w).recorder().setRecOverviewColumn(0);
    probe(w).transport().setCursorFraction(0.0);
}

// Loads three listed files of which two exist, and checks that the settings follow their file and
// not its position in the list.
TEST_F(ProjectRecordWindow, LoadingOpensTheListedFilesWithTheirSettings) {
    MainWindow &w = *sWindow;
    const QString a = file(QStringLiteral("one.wav")), b = file(QStringLiteral("two.wav"));
    ASSERT_TRUE(writeWav(a, 44100, 44100));
    ASSERT_TRUE(writeWav(b, 44100, 22050));
    // Three listed files, the middle one gone: its settings go nowhere and
    // the third file's go to the second track.
    projectFile doc;
    const QString files[3] = {a, file(QStringLiteral("gone.wav")), b};
    // The middle values occur nowhere else in the lists, so a setting of the missing file is
    // recognised in whichever slot it lands.
    const float faders[3] = {-6.0f, -20.0f, 3.0f};
    const float pans[3] = {-30.0f, 99.0f, 40.0f};
    const int delays[3] = {12, 500, 7};
    for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(doc.appendTrack(files[c]), kProjectOK);
        doc.appendVolData(c, faders[c], 0);
        doc.appendPanData(c, pans[c], 0);
        doc.setDelayTime(c, delays[c]);
        tProjectEQParams eq{};
        // The first file has its equaliser off and the others on, with band frequencies 100, 200
        // and 300, so the files can be told apart by these as well.
        eq.allOn = c != 0;
        eq.allGain = double(c);
        eq.band[0].freq = 100.0 * (c + 1);
        ASSERT_EQ(doc.setEqParams(c, &eq), kProjectOK);
    }
    QDir().mkpath(file(QStringLiteral("load3")));
    sSaveAnswer = file(QStringLiteral("load3/three.adl"));
    ASSERT_EQ(doc.saveProjectFile(sSaveAnswer), kProjectOK);

    MainWindowProbe::projectOpenDialog() = &savePath;
    {
        BoxReader boxes;  // the missing file is reported as for any file
        probe(w).files().actionLoadClicked(true);
    }
    // The loop below reads both slots, so another count ends the test here.
    ASSERT_EQ(probe(w).material().mixParam.trackCount, 2);
    EXPECT_EQ(probe(w).material().tracks[0].path, a);
    EXPECT_EQ(probe(w).material().tracks[1].path, b);
    // Maps a track slot to its place in the list. Slot 1 holds file 2, so it expects fader 3.0,
    // pan 40, delay 7 and a first band at 300 Hz.
    const int listed[2] = {0, 2};
    for (int t = 0; t < 2; ++t) {
        const int c = listed[t];
        const tMixChParam &ch = probe(w).material().mixParam.ch[t];
        EXPECT_FLOAT_EQ(ch.faderDb, faders[c]) << t;
        // The linear gain must be derived from the loaded fader: 3 dB gives about 1.413.
        EXPECT_NEAR(ch.gain, std::pow(10.0, faders[c] / 20.0), 1e-6) << t;
        EXPECT_FLOAT_EQ(float(ch.pan), pans[c]) << t;
        EXPECT_EQ(ch.delayMs, double(delays[c])) << t;
        ASSERT_NE(probe(w).material().tracks[t].peq, nullptr);
        EXPECT_EQ(probe(w).material().tracks[t].peq->band[3].mFreq, 100.0 * (c + 1)) << t;  // EQ1
        EXPECT_EQ(probe(w).material().tracks[t].peq->totalGainDb, double(c)) << t;
        EXPECT_EQ(*probe(w).material().tracks[t].peq->allOn, c != 0) << t;
    }
    EXPECT_NEAR(probe(w).material().mixParam.ch[0].gain, 0.501, 0.001);  // -6 dB
}

// Takes the same path as the record button's test, but starts with the play button and ends with
// the stop button, using real clicks.
TEST_F(ProjectRecordWindow, ThePlayButtonStartsAnArmedRecordingAndStopEndsIt) {
    MainWindow &w = *sWindow;
    BoxReader boxes;  // opening the recording afterwards may report it
    const QString folder = prepareRecording(w, file(QStringLiteral("transport")));
    const QString path = folder + QStringLiteral("/KAVELO_001.wav");

    // As with nothing open, the playback controls are off until the record
    // button arms: the set-point buttons are usable while recording.
    probe(w).transport().setUIOperability(false);
    ASSERT_FALSE(probe(w).ui()->setPointButtonSetIn->isEnabled());
    w.on_recButton_clicked();
    ASSERT_EQ(probe(w).recorder().recState(), 3);
    EXPECT_TRUE(probe(w).ui()->setPointButtonSetIn->isEnabled());
    probe(w).ui()->playButton->click();
    ASSERT_EQ(probe(w).recorder().recState(), 4);
    EXPECT_TRUE(probe(w).ui()->recButton->isChecked());
    // Arming had already checked this button, so the click by itself would have released it. It
    // must show as pressed while recording.
    EXPECT_TRUE(probe(w).ui()->playButton->isChecked());
    // Stopping waits until the file exists, so that the stop has a file to finish and to open as a
    // track.
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe(w).core().mRecEngineThread->isFileCreated(); }, 5000));

    QTest::qWait(200);
    probe(w).ui()->stopButton->click();
    ASSERT_NE(probe(w).recorder().stopProgress(), nullptr);
    EXPECT_EQ(probe(w).recorder().stopProgress()->labelText(), QStringLiteral("Writing system file..."));
    ASSERT_TRUE(waitForIdle(w));
    EXPECT_EQ(static_cast<recEngineThreadImpl *>(probe(w).core().mRecEngineThread.get())->lastResult(), kRecOk);
    EXPECT_FALSE(probe(w).ui()->recButton->isChecked());
    EXPECT_EQ(probe(w).material().tracks[0].path, path);
}
