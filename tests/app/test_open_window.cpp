// Opening files on one constructed main window with the library bound and
// an output device presented through the window's device access: the drop
// and its refusals, the form's file texts, the automatic play rate and the
// PCM-or-DSD question, the channel question of a multichannel file and its
// split, tracks added and deleted, the overview as drawn, the zoom levels and
// scrolling, and the tag picture's private folder.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>

#include "app/mainwindow.h"
#include "app/mainwindowprobe.h"
#include "app/startupthreads.h"
#include "audiofile/dsdifftestutil.h"
#include "audiofile/jobs/poly2monostethread.h"
#include "editing/dialogedit.h"
#include "editing/dialogpolyfile.h"
#include "engine/engine.h"
#include "engine/enginesettings.h"
#include "mainwindowfixture.h"
#include "mixer/chstrip.h"
#include "mixer/mixer.h"
#include "mixer/mixlaw.h"
#include "pcmwav.h"
#include "platform/audiohost/virtualdevice.h"
#include "ui_mainwindow.h"
#include "widgets/dialogselectfs.h"

namespace {

using wavtest::put16;
using wavtest::put32;
using wavtest::put64;
using wavtest::writeWav;

// A stereo DSF file of `seconds` of the DSD idle pattern.
bool writeDsf(const QString &path, uint32_t rate, double seconds) {
    const uint64_t samples = uint64_t(rate * seconds);
    const uint64_t blocks = (samples / 8 + 4095) / 4096;
    const uint64_t dataBytes = blocks * 4096 * 2;
    QByteArray h("DSD ");
    put64(h, 28);
    put64(h, 28 + 52 + 12 + dataBytes);
    put64(h, 0);
    h.append("fmt ");
    put64(h, 52);
    put32(h, 1);     // version
    put32(h, 0);     // raw DSD
    put32(h, 2);     // stereo
    put32(h, 2);     // channels
    put32(h, rate);  // Hz
    put32(h, 1);     // bits
    put64(h, samples);
    put32(h, 4096);
    put32(h, 0);
    h.append("data");
    put64(h, 12 + dataBytes);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(h) != h.size()) return false;
    const QByteArray audio(int(dataBytes), char(0x69));
    return f.write(audio) == audio.size();
}

// What the message boxes said; each is closed as the user would.
struct tBoxSeen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

class tBoxCloser {
public:
    tBoxCloser() {
        QObject::connect(&mTimer, &QTimer::timeout, [this] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(top);
                if (box && box->isVisible()) {
                    seen.append({box->windowTitle(), box->text(), box->icon()});
                    box->accept();
                }
            }
        });
        mTimer.start(30);
    }
    QVector<tBoxSeen> seen;

private:
    QTimer mTimer;
};

// The devices the window sees: one output device.
struct tFakeDevices {
    QStringList outputs;
    QVector<QVector<int>> rates;
};
tFakeDevices sDevices;
// The window's own device access, on the device layer.
tMainDeviceAccess sRealDevices;

const QVector<int> kUpTo96 = {44100, 48000, 88200, 96000};
const QVector<int> kUpTo192 = {44100, 48000, 88200, 96000, 176400, 192000};

class OpenWindow : public tMainWindowSuite {
protected:
    static void SetUpTestSuite() {
        tMainWindowSuite::SetUpTestSuite();
        MainWindow &w = *sWindow;
        sRealDevices = probe(w).core().mDevices;
        probe(w).core().mDevices.enumerate = [](QStringList *outputs, QStringList *inputs) {
            *outputs = sDevices.outputs;
            inputs->clear();
        };
        probe(w).core().mDevices.rates = [](int device) {
            return device >= 0 && device < sDevices.rates.size() ? sDevices.rates[device] : QVector<int>();
        };
        probe(w).core().mDevices.bufferFrames = [] { return 512; };
        probe(w).core().mDevices.select = [](int, int) {};
        w.show();
        QApplication::processEvents();
    }
    void SetUp() override { ASSERT_NE(sWindow, nullptr); }
    // Presents one device and rebuilds the lists as the driver list does.
    static void present(const QString &name, const QVector<int> &rates) {
        sDevices.outputs = {name};
        sDevices.rates = {rates};
        sWindow->on_comboBox_driver_currentIndexChanged(probe(*sWindow).ui()->comboBox_driver->currentIndex());
    }
    // Runs the event loop until `done` holds or the time is up.
    // The bound only reports a hang: a loaded machine may draw a DSD
    // overview slowly, never wrongly.
    static bool waitFor(const std::function<bool()> &done, int ms = 120000) {
        for (int waited = 0; waited < ms; waited += 10) {
            QApplication::processEvents();
            if (done()) return true;
            QThread::msleep(10);
        }
        return done();
    }
    static bool overviewDone(int slot = 0) {
        return waitFor([slot] { return probe(*sWindow).material().tracks[slot].waveJobDone == 1; });
    }
    static void drop(const QStringList &paths) {
        auto *data = new QMimeData;
        QList<QUrl> urls;
        for (const QString &p : paths) urls << QUrl::fromLocalFile(p);
        data->setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(sWindow, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(sWindow, &event);
        delete data;
    }
};

QString labelText(const QLabel *label) { return label->text(); }

}  // namespace

TEST_F(OpenWindow, DroppingThreeFilesOpensTheFirstAndDescribesIt) {
    MainWindow &w = *sWindow;
    ASSERT_NE(probe(w).core().getAudioFileInformation, nullptr) << "the library is not bound";
    present(QStringLiteral("Desk DAC"), kUpTo96);
    const QString a = file(QStringLiteral("first.wav")), b = file(QStringLiteral("second.wav")),
                  c = file(QStringLiteral("third.wav"));
    ASSERT_TRUE(writeWav(a, 96000, 24, 2, 96000 * 2));
    ASSERT_TRUE(writeWav(b, 44100, 16, 1, 44100));
    ASSERT_TRUE(writeWav(c, 48000, 16, 2, 48000));

    tBoxCloser boxes;
    drop({a, b, c});
    EXPECT_TRUE(boxes.seen.isEmpty());
    EXPECT_EQ(probe(w).material().mixParam.trackCount, 1);
    EXPECT_EQ(probe(w).material().tracks[0].path, a);
    EXPECT_TRUE(probe(w).material().tracks[1].path.isEmpty());
    EXPECT_EQ(probe(w).files().displayPath(), a);
    EXPECT_EQ(labelText(probe(w).ui()->label_orgFileNameArea), QStringLiteral("first.wav"));
    EXPECT_EQ(labelText(probe(w).ui()->label_orgFileType), QStringLiteral("WAV(PCM)"));
    EXPECT_EQ(labelText(probe(w).ui()->label_orgFreq), QStringLiteral("96kHz"));
    EXPECT_EQ(labelText(probe(w).ui()->label_orgBit), QStringLiteral("24bit"));
    EXPECT_EQ(labelText(probe(w).ui()->label_orgCh), QStringLiteral("STEREO"));
    EXPECT_EQ(labelText(probe(w).ui()->label_orgTime), QStringLiteral("00:00:02.00"));
    EXPECT_EQ(probe(w).files().savedFileTexts()[1], QStringLiteral("WAV(PCM)"));
    // The transport and view controls are usable; the track's job record
    // and mixer entry are those of a stereo file.
    EXPECT_TRUE(probe(w).ui()->playButton->isEnabled());
    EXPECT_TRUE(probe(w).ui()->zoomInTimeButton->isEnabled());
    EXPECT_EQ(probe(w).material().tracks[0].fileInfo.sampleRate, 96000u);
    EXPECT_EQ(probe(w).view().arrays().length[0], 96000 * 2);
    EXPECT_EQ(probe(w).material().mixParam.ch[0].LL, 1.0);
    EXPECT_EQ(probe(w).material().mixParam.ch[0].RR, 1.0);
    EXPECT_EQ(probe(w).material().mixParam.ch[0].LR, 0.0);
    EXPECT_EQ(probe(w).files().project().trackCount(), 1);
    // AUTO on a device up to 96 kHz plays the file at its own rate.
    EXPECT_EQ(engineSettings().playRate(), 96000);
    EXPECT_TRUE(overviewDone());
    EXPECT_GT(probe(w).view().arrays().jobColumns[0], 0);

    // A mono file: both sides sound it.
    drop({b});
    EXPECT_EQ(labelText(probe(w).ui()->label_orgCh), QStringLiteral("MONO"));
    EXPECT_EQ(labelText(probe(w).ui()->label_orgBit), QStringLiteral("16bit"));
    EXPECT_EQ(probe(w).material().mixParam.ch[0].LR, 1.0);
    EXPECT_EQ(probe(w).material().mixParam.ch[0].RR, 0.0);
    EXPECT_TRUE(overviewDone());

    // A DSDIFF file on a device without DSD rates plays at its last rate.
    const QString dff = file(QStringLiteral("third.dff"));
    dfftest::writeDff(dff.toStdString(), dfftest::param(2), dfftest::pattern(2 * 4096 * 8, 3));
    drop({dff});
    ASSERT_EQ(probe(w).material().tracks[0].path, dff);
    EXPECT_EQ(labelText(probe(w).ui()->label_orgFileType), QStringLiteral("DSDIFF(DSD)"));
    EXPECT_EQ(labelText(probe(w).ui()->label_orgFreq), QStringLiteral("2.8MHz"));
    EXPECT_EQ(labelText(probe(w).ui()->label_orgBit), QStringLiteral("1bit"));
    EXPECT_EQ(probe(w).view().arrays().length[0], 4096 * 8 * 8);
    EXPECT_EQ(engineSettings().playRate(), 96000);
    EXPECT_FALSE(probe(w).dialogSelectFs()->isVisible());
    EXPECT_TRUE(overviewDone());
}

TEST_F(OpenWindow, RefusalsNameTheirReasonAndKeepThePreviousFile) {
    MainWindow &w = *sWindow;
    const QString good = file(QStringLiteral("good.wav"));
    ASSERT_TRUE(writeWav(good, 96000, 24, 2, 96000));
    drop({good});
    ASSERT_EQ(probe(w).material().tracks[0].path, good);
    ASSERT_TRUE(overviewDone());

    const QString slow = file(QStringLiteral("slow.wav"));
    ASSERT_TRUE(writeWav(slow, 22050, 16, 2, 22050));
    const QString broken = file(QStringLiteral("broken.wav"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a RIFF file at all, only text");
    }
    const QString flac = file(QStringLiteral("song.flac"));
    const QString wsd = file(QStringLiteral("song.wsd"));
    ASSERT_TRUE(writeWav(flac, 44100, 16, 2, 100));
    ASSERT_TRUE(writeWav(wsd, 44100, 16, 2, 100));

    struct Case {
        QString path;
        QString text;
    };
    const Case cases[] = {
        {flac, QStringLiteral("song.flac\nUnsupported audio file.")},
        {wsd, QStringLiteral("song.wsd\nUnsupported audio file.")},
        {broken, QStringLiteral("broken.wav\nUnsupported audio file.")},
        {slow, QStringLiteral("Unsupported sampling frequency.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        tBoxCloser boxes;
        drop({c.path});
        ASSERT_EQ(boxes.seen.size(), 1);
        EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Cannot Open"));
        EXPECT_EQ(boxes.seen[0].text, c.text);
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
        // The previous file is described again and still shown.
        EXPECT_EQ(probe(w).material().tracks[0].path, good);
        EXPECT_EQ(probe(w).material().tracks[0].fileInfo.sampleRate, 96000u);
        EXPECT_EQ(probe(w).view().arrays().length[0], 96000);
        EXPECT_EQ(labelText(probe(w).ui()->label_orgFileNameArea), QStringLiteral("good.wav"));
        EXPECT_EQ(labelText(probe(w).ui()->label_orgFreq), QStringLiteral("96kHz"));
        EXPECT_EQ(probe(w).ui()->widgetTrack1->mMaterialLength, 96000);
        EXPECT_EQ(engineSettings().playRate(), 96000);
    }

    // An upper-case extension passes the check.
    const QString upper = file(QStringLiteral("LOUD.WAV"));
    ASSERT_TRUE(writeWav(upper, 48000, 16, 2, 4800));
    {
        tBoxCloser boxes;
        drop({upper});
        EXPECT_TRUE(boxes.seen.isEmpty());
        EXPECT_EQ(probe(w).material().tracks[0].path, upper);
        EXPECT_TRUE(overviewDone());
    }

    // While the export window is up nothing is opened, in a box without a
    // title.
    probe(w).dialogEdit()->show();
    {
        tBoxCloser boxes;
        drop({good});
        ASSERT_EQ(boxes.seen.size(), 1);
        EXPECT_EQ(boxes.seen[0].title, QString());
        EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Cannot open while exporting."));
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
        EXPECT_EQ(probe(w).material().tracks[0].path, upper);
    }
    probe(w).dialogEdit()->hide();
}

TEST_F(OpenWindow, AutoRateOnADeviceUpTo96kHz) {
    MainWindow &w = *sWindow;
    present(QStringLiteral("Desk DAC"), kUpTo96);
    ASSERT_EQ(probe(w).ui()->comboBox_asioFreq->currentText(), QStringLiteral("AUTO"));
    struct Case {
        uint32_t rate;
        int expected;
    };
    // A rate the list holds is taken; above the list its last entry; in
    // between the next entry up.
    const Case cases[] = {{96000, 96000}, {192000, 96000}, {50000, 88200}, {44100, 44100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        const QString path = file(QStringLiteral("rate%1.wav").arg(c.rate));
        ASSERT_TRUE(writeWav(path, c.rate, 16, 2, c.rate / 10));
        drop({path});
        ASSERT_EQ(probe(w).material().tracks[0].path, path);
        EXPECT_EQ(engineSettings().playRate(), c.expected);
        EXPECT_TRUE(overviewDone());
    }
    // With a rate chosen by hand the file does not change it.
    probe(w).ui()->comboBox_asioFreq->setCurrentIndex(2);  // 48kHz
    ASSERT_EQ(engineSettings().playRate(), 48000);
    const QString path = file(QStringLiteral("hand.wav"));
    ASSERT_TRUE(writeWav(path, 96000, 16, 2, 9600));
    drop({path});
    EXPECT_EQ(engineSettings().playRate(), 48000);
    EXPECT_TRUE(overviewDone());
    probe(w).ui()->comboBox_asioFreq->setCurrentIndex(0);
}

TEST_F(OpenWindow, DsdFileOnAnUnclassifiedDeviceAsksPcmOrDsd) {
    MainWindow &w = *sWindow;
    DialogSelectFs *question = probe(w).dialogSelectFs();
    ASSERT_NE(question, nullptr);
    const QString dsf = file(QStringLiteral("tone.dsf"));
    ASSERT_TRUE(writeDsf(dsf, 2822400, 0.5));

    // A device in no table that offers 176.4 kHz: DSD over PCM may be
    // offered, so AUTO takes 2.8 MHz and the user is asked.
    present(QStringLiteral("Garage Interface"), kUpTo192);
    ASSERT_FALSE(probe(w).devices().dop().dopKnown());

    // Only AUTO asks: a DSD rate chosen by hand, and the file opened at it,
    // ask nothing.
    QComboBox *rates = probe(w).ui()->comboBox_asioFreq;
    rates->setCurrentIndex(rates->findText(QStringLiteral("2.8MHz")));
    ASSERT_EQ(engineSettings().playRate(), 2822400);
    EXPECT_FALSE(question->isVisible());
    drop({dsf});
    ASSERT_EQ(probe(w).material().tracks[0].path, dsf);
    EXPECT_FALSE(question->isVisible());
    EXPECT_TRUE(overviewDone());
    rates->setCurrentIndex(0);

    drop({dsf});
    ASSERT_EQ(probe(w).material().tracks[0].path, dsf);
    EXPECT_EQ(labelText(probe(w).ui()->label_orgFileType), QStringLiteral("DSF(DSD)"));
    EXPECT_EQ(labelText(probe(w).ui()->label_orgFreq), QStringLiteral("2.8MHz"));
    EXPECT_EQ(labelText(probe(w).ui()->label_orgBit), QStringLiteral("1bit"));
    EXPECT_EQ(engineSettings().playRate(), 2822400);
    EXPECT_TRUE(question->isVisible());
    auto *pcm = question->findChild<QPushButton *>(QStringLiteral("pushButtonPCM"));
    auto *dsd = question->findChild<QPushButton *>(QStringLiteral("pushButtonDSD"));
    ASSERT_TRUE(pcm && dsd);
    EXPECT_EQ(pcm->text(), QStringLiteral("176.4kHz(PCM)"));
    EXPECT_EQ(dsd->text(), QStringLiteral("2.8MHz(DSD)"));
    EXPECT_TRUE(overviewDone());

    // PCM: the device is booted again without DSD entries and the file
    // plays at the list's last rate.
    pcm->click();
    EXPECT_FALSE(question->isVisible());
    EXPECT_EQ(engineSettings().playRate(), 192000);
    EXPECT_TRUE(probe(w).devices().dop().dopAnswered());

    // Answered: the same file again asks nothing.
    drop({dsf});
    EXPECT_FALSE(question->isVisible());
    EXPECT_EQ(engineSettings().playRate(), 192000);
    EXPECT_TRUE(overviewDone());

    // A device the table knows as not passing DoP is never asked about.
    present(QStringLiteral("Scarlett 2i2"), kUpTo192);
    drop({dsf});
    EXPECT_FALSE(question->isVisible());
    EXPECT_EQ(engineSettings().playRate(), 192000);
    EXPECT_TRUE(overviewDone());
    present(QStringLiteral("Desk DAC"), kUpTo96);
}

TEST_F(OpenWindow, TracksAreAddedRefusedAndDeleted) {
    MainWindow &w = *sWindow;
    const QString a = file(QStringLiteral("ta.wav")), b = file(QStringLiteral("tb.wav"));
    ASSERT_TRUE(writeWav(a, 48000, 16, 2, 48000));
    ASSERT_TRUE(writeWav(b, 48000, 16, 1, 96000));
    drop({a});
    ASSERT_TRUE(overviewDone());
    probe(w).view().setWaveZoom(4.0);
    const QString texts = labelText(probe(w).ui()->label_orgFileNameArea);

    // A further track: its own slot objects; the form and zoom stay.
    tBoxCloser boxes;
    w.openFile(b, kFileOpenAdd);
    EXPECT_TRUE(boxes.seen.isEmpty());
    ASSERT_EQ(probe(w).material().mixParam.trackCount, 2);
    EXPECT_EQ(probe(w).material().tracks[1].path, b);
    EXPECT_NE(probe(w).material().tracks[1].audioThread, nullptr);
    EXPECT_NE(probe(w).material().tracks[1].waveFormThread, nullptr);
    EXPECT_NE(probe(w).material().tracks[1].peq, nullptr);
    EXPECT_NE(probe(w).material().tracks[1].waveMax[0], nullptr);
    EXPECT_EQ(probe(w).material().threadCount, 2);
    EXPECT_EQ(probe(w).view().waveZoom(), 4.0);
    EXPECT_EQ(labelText(probe(w).ui()->label_orgFileNameArea), texts);
    EXPECT_EQ(probe(w).files().project().trackCount(), 2);
    EXPECT_TRUE(overviewDone(1));

    // A 33rd track is refused with an "Error" box; nothing changes.
    probe(w).material().mixParam.trackCount = kMaterialTrackSlots;
    w.openFile(b, kFileOpenAdd);
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Error"));
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(probe(w).material().mixParam.trackCount, kMaterialTrackSlots);
    probe(w).material().mixParam.trackCount = 2;

    // The edit record is copied at its own size (a stack record shows an
    // over-read) and builds the track's envelope.
    tWaveEditParam edit;
    edit.inPoint = 0;
    edit.fadeInLength = 4800;
    edit.gain = 1.0;
    edit.fadeOutLength = 0;
    edit.outPoint = 96000;
    probe(w).files().trackEditParamChangeEvent(&edit, 1);
    tWaveEditParam kept;
    std::memcpy(&kept, probe(w).material().tracks[1].edit, sizeof kept);
    EXPECT_EQ(kept.fadeInLength, 4800);
    EXPECT_EQ(kept.outPoint, 96000);
    tDspVolItem envelope[kTrackEnvelopeItems];
    std::memcpy(envelope, probe(w).material().tracks[1].envelope, sizeof envelope);
    ASSERT_NE(std::memcmp(probe(w).material().tracks[0].envelope, envelope, sizeof envelope), 0);

    // Deleting track 1 moves track 2 into its place, with its edit record
    // and the envelope its playback uses.
    probe(w).files().renumberAndDeleteTrack(0);
    EXPECT_EQ(probe(w).material().mixParam.trackCount, 1);
    EXPECT_EQ(probe(w).material().tracks[0].path, b);
    std::memcpy(&kept, probe(w).material().tracks[0].edit, sizeof kept);
    EXPECT_EQ(kept.fadeInLength, 4800);
    EXPECT_EQ(std::memcmp(probe(w).material().tracks[0].envelope, envelope, sizeof envelope), 0);
    EXPECT_EQ(probe(w).material().tracks[0].fileInfo.channels, 1u);
    EXPECT_EQ(probe(w).material().threadCount, 1);
    EXPECT_EQ(probe(w).files().project().trackCount(), 1);
    EXPECT_NE(probe(w).material().tracks[0].waveMax[0], nullptr);

    // The only track is not deleted.
    probe(w).files().renumberAndDeleteTrack(0);
    EXPECT_EQ(probe(w).material().mixParam.trackCount, 1);
    EXPECT_NE(probe(w).material().tracks[0].waveMax[0], nullptr);
    EXPECT_NE(probe(w).material().tracks[0].audioThread, nullptr);
    w.on_pushButtonDel_clicked();
    ASSERT_EQ(boxes.seen.size(), 2);
    EXPECT_EQ(probe(w).material().mixParam.trackCount, 1);

    // Opening as the only track removes the others again.
    w.openFile(b, kFileOpenAdd);
    ASSERT_EQ(probe(w).material().mixParam.trackCount, 2);
    EXPECT_TRUE(overviewDone(1));
    drop({a});
    EXPECT_EQ(probe(w).material().mixParam.trackCount, 1);
    EXPECT_EQ(probe(w).material().tracks[1].audioThread, nullptr);
    EXPECT_EQ(probe(w).material().tracks[1].waveFormThread, nullptr);
    EXPECT_EQ(probe(w).material().tracks[1].waveMax[0], nullptr);
    EXPECT_EQ(probe(w).material().threadCount, 1);
    EXPECT_EQ(probe(w).files().project().trackCount(), 1);
    EXPECT_EQ(probe(w).view().waveZoom(), 1.0);
    EXPECT_TRUE(overviewDone());
}

// Deleting a track moves every track after it up a slot with its mixer
// settings: fader, pan and channel count, and the gain matrix the engine
// plays them with, which follows the moved track's own channel law.
TEST_F(OpenWindow, DeletingATrackMovesTheMixerSettingsOfTheLaterTracksWithThem) {
    MainWindow &w = *sWindow;
    struct Track {
        const char *name;
        int channels;
        const char *level, *pan;  // as typed into the track's mixer strip
        float dB;
        int panValue;
    } tracks[] = {
        {"mix0.wav", 2, "-3.0", "C", -3.0f, 0},
        {"mix1.wav", 2, "-6.0", "L50", -6.0f, -50},  // deleted
        {"mix2.wav", 1, "-12.0", "R30", -12.0f, 30},
        {"mix3.wav", 2, "-20.0", "L40", -20.0f, -40},
    };
    QStringList paths;
    for (const Track &t : tracks) {
        paths << file(QString::fromLatin1(t.name));
        ASSERT_TRUE(writeWav(paths.back(), 48000, 16, t.channels, 4800));
    }
    tBoxCloser boxes;
    drop({paths[0]});
    ASSERT_TRUE(overviewDone());
    for (int i = 1; i < 4; ++i) {
        w.openFile(paths[i], kFileOpenAdd);
        ASSERT_TRUE(overviewDone(i));
    }
    ASSERT_EQ(probe(w).material().mixParam.trackCount, 4);
    mixer *mix = probe(w).mixer();
    ASSERT_NE(mix, nullptr);
    for (int i = 0; i < 4; ++i) {
        chstrip *strip = mix->mChStrip[i];
        ASSERT_NE(strip, nullptr);
        auto *level = strip->findChild<QLineEdit *>(QStringLiteral("lineEditVol"));
        auto *pan = strip->findChild<QLineEdit *>(QStringLiteral("lineEditPan"));
        ASSERT_TRUE(level && pan);
        level->setText(QString::fromLatin1(tracks[i].level));
        emit level->editingFinished();
        pan->setText(QString::fromLatin1(tracks[i].pan));
        emit pan->editingFinished();
        ASSERT_EQ(probe(w).material().mixParam.ch[i].faderDb, tracks[i].dB) << i;
        ASSERT_EQ(probe(w).material().mixParam.ch[i].pan, double(tracks[i].panValue)) << i;
    }

    probe(w).files().renumberAndDeleteTrack(1);
    ASSERT_EQ(probe(w).material().mixParam.trackCount, 3);
    const int from[3] = {0, 2, 3};
    for (int slot = 0; slot < 3; ++slot) {
        const Track &t = tracks[from[slot]];
        SCOPED_TRACE(t.name);
        EXPECT_EQ(probe(w).material().tracks[slot].path, paths[from[slot]]);
        const tMixChParam &ch = probe(w).material().mixParam.ch[slot];
        EXPECT_EQ(ch.faderDb, t.dB);
        EXPECT_EQ(ch.pan, double(t.panValue));
        EXPECT_EQ(ch.channels, t.channels);
        EXPECT_EQ(ch.mute, 1.0f);
        tMixChParam want = ch;
        want.gain = mixLaw_dbToGain(t.dB);
        mixLaw_applyGain(&want);
        EXPECT_DOUBLE_EQ(ch.gain, want.gain);
        EXPECT_EQ(ch.LL, want.LL);
        EXPECT_EQ(ch.LR, want.LR);
        EXPECT_EQ(ch.RL, want.RL);
        EXPECT_EQ(ch.RR, want.RR);
        EXPECT_EQ(mix->mChStrip[slot]->mLevel, t.dB);
    }
    EXPECT_TRUE(boxes.seen.isEmpty());
    drop({paths[0]});
    ASSERT_TRUE(overviewDone());
    ASSERT_EQ(probe(w).material().mixParam.trackCount, 1);
}

TEST_F(OpenWindow, TheOverviewDrawnMatchesTheFile) {
    MainWindow &w = *sWindow;
    // Two seconds: a loud 3 kHz tone (several periods to each overview
    // point), then silence.
    const QString path = file(QStringLiteral("halves.wav"));
    ASSERT_TRUE(writeWav(path, 48000, 16, 2, 96000, [](uint64_t i) {
        return i < 48000 ? 0.9 * std::sin(2.0 * M_PI * 3000.0 * double(i) / 48000.0) : 0.0;
    }));
    drop({path});
    ASSERT_TRUE(overviewDone());
    const int64_t L0 = probe(w).view().waveLevelLength()[0];
    ASSERT_EQ(L0, 700 * 4);
    double loud = 1.0, quiet = 0.0;
    for (int64_t i = 2; i < L0 / 2 - 2; ++i) loud = std::min(loud, probe(w).material().tracks[0].waveMax[0][2 * i]);
    for (int64_t i = L0 / 2 + 2; i < L0; ++i)
        quiet = std::max(quiet, std::fabs(probe(w).material().tracks[0].waveMax[0][2 * i]));
    EXPECT_GT(loud, 0.5);
    EXPECT_EQ(quiet, 0.0);

    // What the view shows: trace pixels above the upper lane's centre line
    // (about a third of the way down) over the first half, none over the
    // second.
    probe(w).view().waveFormRedraw(0, kRedrawModeFull);
    QApplication::processEvents();
    const QImage image = probe(w).ui()->widgetTrack1->grabFramebuffer();
    ASSERT_FALSE(image.isNull());
    if (!qEnvironmentVariableIsEmpty("SONVEX_OPEN_SCREENSHOT")) {
        w.grab().save(qEnvironmentVariable("SONVEX_OPEN_SCREENSHOT"));
        image.save(qEnvironmentVariable("SONVEX_OPEN_SCREENSHOT") + QStringLiteral(".view.png"));
    }
    const int width = image.width(), height = image.height();
    auto traceRows = [&](int x) {
        int rows = 0;
        for (int y = height * 5 / 100; y < height * 28 / 100; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 150 && c.blue() > c.red() + 60) ++rows;
        }
        return rows;
    };
    int loudColumns = 0, quietColumns = 0;
    for (int x = width * 10 / 100; x < width * 40 / 100; ++x) loudColumns += traceRows(x) > 0;
    for (int x = width * 60 / 100; x < width * 90 / 100; ++x) quietColumns += traceRows(x) > 0;
    EXPECT_GT(loudColumns, width * 25 / 100);
    EXPECT_EQ(quietColumns, 0);
}

// A second track delayed by 1.5 s (typed into its mixer strip, in
// milliseconds): the view's time axis runs to the end of the delayed track,
// 2.5 s, so the first track's 2 s trace ends at four fifths of it and the
// delayed 1 s trace starts at three fifths; the cursor put at 2 s by the
// counter stands where the first trace ends. Measured on the drawn pixels,
// from the first trace's left end (0 s) to the second's right end (2.5 s).
TEST_F(OpenWindow, ADelayedTrackStretchesTheOverviewAndTheCursorFollows) {
    MainWindow &w = *sWindow;
    constexpr uint32_t kRate = 48000;
    auto tone = [](uint64_t i) { return 0.9 * std::sin(2.0 * M_PI * 3000.0 * double(i) / kRate); };
    const QString first = file(QStringLiteral("delay0.wav")), second = file(QStringLiteral("delay1.wav"));
    ASSERT_TRUE(writeWav(first, kRate, 16, 2, 2 * kRate, tone));
    ASSERT_TRUE(writeWav(second, kRate, 16, 2, kRate, tone));
    drop({first});
    ASSERT_TRUE(overviewDone());
    w.openFile(second, kFileOpenAdd);
    ASSERT_TRUE(overviewDone(1));
    ASSERT_EQ(probe(w).material().mixParam.trackCount, 2);

    chstrip *strip = probe(w).mixer()->mChStrip[1];
    ASSERT_NE(strip, nullptr);
    auto *delay = strip->findChild<QLineEdit *>(QStringLiteral("lineEditDelay"));
    ASSERT_NE(delay, nullptr);
    delay->setText(QStringLiteral("1500"));
    emit delay->editingFinished();
    probe(w).ui()->lineEditTime->setText(QStringLiteral("00:00:02.00"));
    probe(w).transport().timeCounterEnterPressed();
    ASSERT_EQ(probe(w).transport().cursorSample(), int64_t(2 * kRate));
    QApplication::processEvents();

    const QImage image = probe(w).ui()->widgetTrack1->grabFramebuffer();
    ASSERT_FALSE(image.isNull());
    if (!qEnvironmentVariableIsEmpty("SONVEX_OPEN_SCREENSHOT"))
        image.save(qEnvironmentVariable("SONVEX_OPEN_SCREENSHOT") + QStringLiteral(".delay.png"));
    const int width = image.width(), height = image.height();
    // The columns holding trace pixels within a band of rows, and the one
    // holding the most cursor pixels (yellow) over the whole height.
    auto traceSpan = [&](int top, int bottom, int *from, int *to) {
        *from = -1;
        *to = -1;
        for (int x = 0; x < width; ++x)
            for (int y = top; y < bottom; ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.blue() > 150 && c.blue() > c.red() + 60) {
                    if (*from < 0) *from = x;
                    *to = x;
                    break;
                }
            }
    };
    // Track 0 is the upper half of the view, track 1 the lower; the in and
    // out handles sit on the line between them and stay out of both bands.
    int from0 = 0, to0 = 0, from1 = 0, to1 = 0;
    traceSpan(height * 5 / 100, height * 46 / 100, &from0, &to0);
    traceSpan(height * 58 / 100, height * 95 / 100, &from1, &to1);
    ASSERT_GE(from0, 0) << "no trace of the first track";
    ASSERT_GE(from1, 0) << "no trace of the delayed track";
    const double span = to1 + 1 - from0;  // 2.5 s
    ASSERT_GT(span, width * 0.8);
    EXPECT_NEAR((to0 + 1 - from0) / span, 2.0 / 2.5, 3.0 / span) << "the first track's end";
    EXPECT_NEAR((from1 - from0) / span, 1.5 / 2.5, 3.0 / span) << "the delayed track's start";

    int cursorX = -1, most = 0;
    for (int x = 0; x < width; ++x) {
        int n = 0;
        for (int y = 0; y < height; ++y) {
            const QColor c = image.pixelColor(x, y);
            n += c.red() > 200 && c.green() > 170 && c.blue() < 120;
        }
        if (n > most) {
            most = n;
            cursorX = x;
        }
    }
    ASSERT_GT(most, height / 2) << "no cursor line";
    EXPECT_NEAR(cursorX, to0 + 1, 2.0) << "the cursor at 2 s is not where the first track ends";

    delay->setText(QStringLiteral("0"));
    emit delay->editingFinished();
    drop({first});
    ASSERT_TRUE(overviewDone());
}

TEST_F(OpenWindow, ZoomLevelsScrollingAndTheCursor) {
    MainWindow &w = *sWindow;
    const QString path = file(QStringLiteral("zoom.wav"));
    ASSERT_TRUE(writeWav(path, 48000, 16, 2, 48000 * 4));
    drop({path});
    ASSERT_TRUE(overviewDone());
    QScrollBar *bar = probe(w).ui()->waveScrollBar;
    EXPECT_EQ(probe(w).view().waveZoom(), 1.0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);

    // Each zoom draws from its level.
    struct Level {
        double zoom;
        int level;
    };
    for (const Level &l : {Level{1, 0}, Level{4, 0}, Level{8, 1}, Level{16, 2}, Level{32, 3}, Level{64, 4},
                           Level{1024, 5}, Level{2048, 6}}) {
        SCOPED_TRACE(l.zoom);
        probe(w).view().setWaveZoom(l.zoom);
        probe(w).view().waveFormRedraw(0, kRedrawModeFull);
        EXPECT_EQ(OverviewController::waveLevelForZoom(l.zoom), l.level);
        EXPECT_EQ(probe(w).view().waveParams().levelLength, probe(w).view().waveLevelLength()[l.level]);
        EXPECT_EQ(probe(w).view().waveParams().upperPeaks[0], probe(w).material().tracks[0].waveMax[l.level]);
        EXPECT_EQ(probe(w).view().waveParams().columns,
                  int32_t(double(probe(w).view().waveLevelLength()[l.level]) / l.zoom));
        EXPECT_EQ(probe(w).ui()->widgetTrack1->mFinestLevel, l.zoom > 1024);
    }

    // Zoom in from 1 with the cursor in the middle: the view starts at a
    // quarter, the cursor in its middle.
    const int64_t L0 = probe(w).view().waveLevelLength()[0];
    probe(w).view().setWaveZoom(1.0);
    probe(w).transport().setCursorFraction(0.5);
    w.on_zoomInTimeButton_clicked();
    EXPECT_EQ(probe(w).view().waveZoom(), 2.0);
    EXPECT_EQ(probe(w).view().viewOffset(), L0 / 4);
    EXPECT_NEAR(probe(w).ui()->widgetTrack1->mCursorPosition, 0.5, 1e-9);
    // Near the end the view shows the second half.
    probe(w).view().setWaveZoom(1.0);
    probe(w).transport().setCursorFraction(0.9);
    w.on_zoomInTimeButton_clicked();
    EXPECT_EQ(probe(w).view().viewOffset(), L0 / 2);

    // The scroll bar: 100 up to 8, 8z from 16; zoom in at 2048 stays.
    for (int i = 0; i < 2; ++i) w.on_zoomInTimeButton_clicked();
    EXPECT_EQ(probe(w).view().waveZoom(), 8.0);
    EXPECT_EQ(bar->maximum(), 100);
    w.on_zoomInTimeButton_clicked();
    EXPECT_EQ(bar->maximum(), 128);
    for (int i = 0; i < 12; ++i) w.on_zoomInTimeButton_clicked();
    EXPECT_EQ(probe(w).view().waveZoom(), 2048.0);
    EXPECT_EQ(bar->maximum(), 16384);

    // A redraw asked for inside the last screenful ends at the level's end.
    const int64_t L6 = probe(w).view().waveLevelLength()[6];
    probe(w).view().waveFormRedraw(L6 - 10, kRedrawModeFull);
    EXPECT_EQ(probe(w).view().viewOffset(), L6 - L6 / 2048);

    // Scrolling to the end shows the last screenful.
    w.on_zoomOutTimeButton_clicked();
    while (probe(w).view().waveZoom() > 4.0) w.on_zoomOutTimeButton_clicked();
    bar->setValue(bar->maximum());
    EXPECT_EQ(probe(w).view().viewOffset(), L0 - L0 / 4);

    // Zoom out at 1 stays, the page step grows, the slider goes home.
    while (probe(w).view().waveZoom() > 1.0) w.on_zoomOutTimeButton_clicked();
    w.on_zoomOutTimeButton_clicked();
    EXPECT_EQ(probe(w).view().waveZoom(), 1.0);
    EXPECT_EQ(bar->pageStep(), bar->maximum() * 4096);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(probe(w).view().viewOffset(), 0);

    // Level zoom doubles up to 8192 and halves down to 1.
    for (int i = 0; i < 15; ++i) w.on_zoomInLevelButton_clicked();
    EXPECT_EQ(probe(w).ui()->widgetTrack1->mLevelZoom, 8192.0);
    for (int i = 0; i < 15; ++i) w.on_zoomOutLevelButton_clicked();
    EXPECT_EQ(probe(w).ui()->widgetTrack1->mLevelZoom, 1.0);
}

TEST_F(OpenWindow, AFailingOverviewIsRetriedABoundedNumberOfTimes) {
    MainWindow &w = *sWindow;
    const QString path = file(QStringLiteral("vanishing.wav"));
    ASSERT_TRUE(writeWav(path, 48000, 16, 2, 48000));
    drop({path});
    ASSERT_TRUE(overviewDone());
    // The file goes away; the overview job can only fail now.
    ASSERT_TRUE(QFile::remove(path));
    probe(w).view().drawWaveFormSelectedColumn(0);
    ASSERT_TRUE(overviewDone());
    EXPECT_LT(probe(w).view().arrays().jobColumns[0], 0);
    EXPECT_EQ(probe(w).material().tracks[0].waveJobRetries, kOverviewRetries);
    // Nothing more is queued.
    QThread::msleep(200);
    QApplication::processEvents();
    EXPECT_FALSE(probe(w).material().tracks[0].waveFormThread->isRunning());
    EXPECT_EQ(probe(w).material().tracks[0].waveJobRetries, kOverviewRetries);

    // A report of a stopped job changes nothing.
    probe(w).material().tracks[0].waveJobDone = 0;
    probe(w).view().waveFormPreparedMain(0, true);
    EXPECT_EQ(probe(w).material().tracks[0].waveJobDone, 0);
    probe(w).material().tracks[0].waveJobDone = 1;
}

TEST_F(OpenWindow, ASixChannelFileIsSplitBeforeItOpens) {
    MainWindow &w = *sWindow;
    const QString before = file(QStringLiteral("before.wav"));
    ASSERT_TRUE(writeWav(before, 48000, 16, 2, 4800));
    drop({before});
    ASSERT_TRUE(overviewDone());

    // The channel question is shown and nothing is opened until it is
    // answered.
    const QString six = file(QStringLiteral("surround.wav"));
    ASSERT_TRUE(writeWav(six, 48000, 16, 6, 48000, [](uint64_t i) { return (i % 100) / 200.0; }));
    drop({six});
    EXPECT_TRUE(probe(w).dialogPolyfile().isVisible());
    EXPECT_EQ(probe(w).material().tracks[0].path, before);
    EXPECT_EQ(probe(w).files().sourcePath(), six);

    // Channels 3 and 4: split into the music folder's temporary file, which
    // opens as the only track under the chosen file's name.
    probe(w).dialogPolyfile().hide();
    tPoly2MonosteMsgParam choice;
    choice.entry = 1;
    choice.stereo = true;
    probe(w).files().selectChannelOfPolyEvent(&choice);
    ASSERT_TRUE(waitFor([&] { return probe(w).material().tracks[0].path == probe(w).files().splitTempPath(); }));
    EXPECT_TRUE(probe(w).files().splitTempPath().endsWith(QStringLiteral("/SonvexEditorMonoSteTemp.wav")));
    EXPECT_EQ(probe(w).files().displayPath(), six);
    EXPECT_EQ(labelText(probe(w).ui()->label_orgFileNameArea), QStringLiteral("surround.wav"));
    EXPECT_EQ(labelText(probe(w).ui()->label_orgCh), QStringLiteral("STEREO"));
    EXPECT_EQ(probe(w).material().tracks[0].fileInfo.channels, 2u);
    EXPECT_EQ(probe(w).view().arrays().length[0], 48000);
    EXPECT_TRUE(overviewDone());

    // The next open removes the split file.
    const QString split = probe(w).files().splitTempPath();
    drop({before});
    EXPECT_FALSE(QFileInfo::exists(split));
    EXPECT_TRUE(overviewDone());
}

// The channel question and its split belong to the file they were asked for.
// Whatever the user opens next drops them: the question's window closes, an
// OK that still comes does nothing, and a split already running never opens
// over the later file. Escape closes the question like Cancel.
namespace {

QAbstractButton *polyfileButton(MainWindow &w, QDialogButtonBox::StandardButton which) {
    auto *box = probe(w).dialogPolyfile().findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    return box ? box->button(which) : nullptr;
}

// The split copies left in the music folder.
QStringList splitCopies() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::MusicLocation))
        .entryList({QStringLiteral("SonvexEditorMonoSteTemp*")}, QDir::Files);
}

// A 48 kHz 16-bit six-channel WAV file whose channel c (from 0) holds
// c * 1000 + the frame number mod 500, so that every channel tells itself.
int16_t sixChannelSample(uint32_t frame, int channel) { return int16_t(channel * 1000 + frame % 500); }
bool writeSixChannels(const QString &path, uint32_t frames) {
    sxtest::Bytes audio;
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < 6; ++c) sxtest::appendLE16(audio, uint16_t(sixChannelSample(i, c)));
    const sxtest::Bytes bytes = sxtest::wavFile(48000, 16, 6, audio);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

// The 16-bit samples of a WAV file's data chunk, read by walking its chunks.
QVector<int16_t> wavSamples(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    auto le32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); };
    for (qsizetype at = 12; at + 8 <= b.size(); at += 8 + qsizetype(le32(at + 4)) + (le32(at + 4) & 1)) {
        if (b.mid(at, 4) != "data") continue;
        const QByteArray data = b.mid(at + 8, qsizetype(le32(at + 4)));
        QVector<int16_t> samples(data.size() / 2);
        for (qsizetype i = 0; i < samples.size(); ++i) samples[i] = qFromLittleEndian<qint16>(data.constData() + 2 * i);
        return samples;
    }
    return {};
}

}  // namespace

TEST_F(OpenWindow, AChannelChoiceNeverActsOnAFileOpenedAfterIt) {
    MainWindow &w = *sWindow;
    present(QStringLiteral("Desk DAC"), kUpTo96);
    poly2monosteThread *splitter = probe(w).core().mPoly2MonosteThread;
    ASSERT_NE(splitter, nullptr);
    const QString six = file(QStringLiteral("six-a.wav"));
    ASSERT_TRUE(writeWav(six, 48000, 16, 6, 4800, [](uint64_t i) { return (i % 48) / 96.0; }));
    const QString other = file(QStringLiteral("other-a.wav"));
    ASSERT_TRUE(writeWav(other, 44100, 24, 2, 4410));
    // The split worker idle and its reports delivered (it posts them before
    // it returns).
    auto splitSettled = [&] { return waitFor([&] { return !splitter->isRunning(); }) && waitFor([] { return true; }); };
    tBoxCloser boxes;

    // Asked about the six-channel file, the user opens a stereo file
    // instead: the question goes away with the file it was about.
    drop({six});
    ASSERT_TRUE(probe(w).dialogPolyfile().isVisible());
    drop({other});
    ASSERT_EQ(probe(w).material().tracks[0].path, other);
    EXPECT_FALSE(probe(w).dialogPolyfile().isVisible());
    // An OK that still arrives (a click on the window where it still shows)
    // splits nothing.
    QAbstractButton *ok = polyfileButton(w, QDialogButtonBox::Ok);
    ASSERT_NE(ok, nullptr);
    if (ok->isVisible())
        QTest::mouseClick(ok, Qt::LeftButton);
    else
        ok->click();
    ASSERT_TRUE(splitSettled());
    EXPECT_EQ(splitCopies(), QStringList());
    EXPECT_EQ(probe(w).material().mixParam.trackCount, 1);
    EXPECT_EQ(probe(w).material().tracks[0].path, other);
    EXPECT_EQ(probe(w).files().displayPath(), other);
    EXPECT_EQ(labelText(probe(w).ui()->label_orgCh), QStringLiteral("STEREO"));
    EXPECT_EQ(labelText(probe(w).ui()->label_orgFreq), QStringLiteral("44.1kHz"));
    EXPECT_TRUE(overviewDone());

    // Answered, and another file opened before the split reports: the file
    // opened last stays, and no split copy is left behind.
    drop({six});
    ASSERT_TRUE(probe(w).dialogPolyfile().isVisible());
    QTest::mouseClick(polyfileButton(w, QDialogButtonBox::Ok), Qt::LeftButton);
    drop({other});
    ASSERT_TRUE(splitSettled());
    EXPECT_EQ(splitCopies(), QStringList());
    EXPECT_EQ(probe(w).material().tracks[0].path, other);
    EXPECT_EQ(probe(w).files().displayPath(), other);
    EXPECT_EQ(labelText(probe(w).ui()->label_orgFileNameArea), QStringLiteral("other-a.wav"));
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.value(0).text.toStdString();
    EXPECT_TRUE(overviewDone());
}

TEST_F(OpenWindow, EscapeDropsTheChannelQuestionAndOkSplitsTheFileAskedFor) {
    MainWindow &w = *sWindow;
    present(QStringLiteral("Desk DAC"), kUpTo96);
    poly2monosteThread *splitter = probe(w).core().mPoly2MonosteThread;
    ASSERT_NE(splitter, nullptr);
    const QString other = file(QStringLiteral("other-b.wav"));
    ASSERT_TRUE(writeWav(other, 44100, 24, 2, 4410));
    const QString six = file(QStringLiteral("six-b.wav"));
    ASSERT_TRUE(writeSixChannels(six, 4800));
    drop({other});
    ASSERT_TRUE(overviewDone());

    // Escape in the question's window closes it like Cancel: the open file
    // stays and nothing is split.
    drop({six});
    DialogPolyfile &question = probe(w).dialogPolyfile();
    ASSERT_TRUE(question.isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&question));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&question));
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    ASSERT_EQ(focus->window(), &question);
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_FALSE(question.isVisible());
    EXPECT_FALSE(splitter->isRunning());
    EXPECT_EQ(splitCopies(), QStringList());
    EXPECT_EQ(probe(w).material().tracks[0].path, other);

    // Asked again and answered: channels 5 and 6 of the six-channel file
    // are written to the split copy, which opens under the file's name.
    drop({six});
    ASSERT_TRUE(question.isVisible());
    question.findChild<QComboBox *>(QStringLiteral("comboBoxSelectCh"))->setCurrentIndex(2);
    QTest::mouseClick(polyfileButton(w, QDialogButtonBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return probe(w).material().tracks[0].path == probe(w).files().splitTempPath(); }));
    EXPECT_EQ(splitCopies(), QStringList{QStringLiteral("SonvexEditorMonoSteTemp.wav")});
    EXPECT_EQ(probe(w).files().displayPath(), six);
    EXPECT_EQ(probe(w).material().tracks[0].fileInfo.channels, 2u);
    EXPECT_EQ(probe(w).material().tracks[0].fileInfo.sampleRate, 48000u);
    EXPECT_EQ(probe(w).view().arrays().length[0], 4800);
    const QVector<int16_t> written = wavSamples(probe(w).files().splitTempPath());
    ASSERT_EQ(written.size(), 2 * 4800);
    for (uint32_t i = 0; i < 4800; ++i) {
        ASSERT_EQ(written[2 * i], sixChannelSample(i, 4)) << i;
        ASSERT_EQ(written[2 * i + 1], sixChannelSample(i, 5)) << i;
    }
    EXPECT_TRUE(overviewDone());
}

// What a file takes on disk, in bytes, or -1 when it cannot be asked.
int64_t diskBytes(const QString &path) {
    struct stat st {};
    if (stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int64_t(st.st_blocks) * 512;
}

// Room a file with a hole may take beyond its written bytes: the blocks a
// file system gives a short file's head, with plenty to spare.
constexpr int64_t kHoleRoom = 1 << 20;

enum class tLongDff { kMade, kNoHoles, kFailed };

// A six-channel DSD64 DSDIFF file of `bytes` bytes of audio that the file
// system keeps as a hole (it reads as zeros): a split of it runs for
// minutes, the file takes no room and is written in no time. A file system
// that keeps no holes would write all of it out, so a file with a 64 MiB
// hole, harmless where it is written out, tries first, and the file itself
// is measured once made; either one that took room is removed (kNoHoles).
tLongDff writeLongSixChannelDff(const QString &path, uint64_t bytes) {
    const auto make = [&path](uint64_t audio) {
        gClass_DsdiffFile dff;
        sxtest::File f(path.toStdString(), "wb+");
        tBwfHdrParam p = dfftest::param(6);
        if (!f.fp || dff.createHeader(f.fp, &p, 0) != 0 || std::fseek(f.fp, 0, SEEK_END) != 0) return false;
        const long header = std::ftell(f.fp);
        if (header <= 0 || std::fflush(f.fp) != 0 || ftruncate(fileno(f.fp), off_t(header) + off_t(audio)) != 0)
            return false;
        return dff.updateDataSize(f.fp, audio, audio * 8 / 6) == 0;
    };
    const auto holeKept = [&path] {
        const int64_t taken = diskBytes(path);
        return taken >= 0 && taken < kHoleRoom;
    };
    if (!make(uint64_t{64} << 20)) return tLongDff::kFailed;
    if (!holeKept()) {
        QFile::remove(path);
        return tLongDff::kNoHoles;
    }
    if (!make(bytes)) {
        QFile::remove(path);
        return tLongDff::kFailed;
    }
    if (!holeKept()) {
        QFile::remove(path);
        return tLongDff::kNoHoles;
    }
    return tLongDff::kMade;
}

TEST_F(OpenWindow, OpeningAnotherFileStopsARunningSplit) {
    // A split of a long file is still copying when the user opens another
    // file: the split is stopped and gone before the other file opens, so
    // that the opening never waits for it (only its bound would end the
    // wait, and the copy would go on behind the new file).
    MainWindow &w = *sWindow;
    present(QStringLiteral("Desk DAC"), kUpTo96);
    poly2monosteThread *splitter = probe(w).core().mPoly2MonosteThread;
    ASSERT_NE(splitter, nullptr);
    const QString other = file(QStringLiteral("other-c.wav"));
    ASSERT_TRUE(writeWav(other, 44100, 24, 2, 4410));
    const QString six = file(QStringLiteral("long-six.dff"));
    const tLongDff made = writeLongSixChannelDff(six, uint64_t{6} << 33);  // 48 GiB, 2.8 hours
    if (made == tLongDff::kNoHoles)
        GTEST_SKIP() << "the file system of " << QFileInfo(six).path().toStdString()
                     << " keeps no holes: a split that runs long enough would need a 48 GiB file written out";
    ASSERT_EQ(made, tLongDff::kMade);
    // The split job's reports, as the worker sends them.
    std::atomic<int> reports{0}, result{1};
    const QMetaObject::Connection watch = QObject::connect(
        splitter, &poly2monosteThread::poly2monosteConverted, splitter,
        [&](tPoly2MonosteMessages *m) {
            result = m ? m->result : 1;
            ++reports;
        },
        Qt::DirectConnection);
    tBoxCloser boxes;

    drop({six});
    ASSERT_TRUE(probe(w).dialogPolyfile().isVisible());
    QTest::mouseClick(polyfileButton(w, QDialogButtonBox::Ok), Qt::LeftButton);
    // Under way: the copy has grown past its header.
    const QString copy = probe(w).files().splitTempPath();
    EXPECT_TRUE(waitFor([&] { return QFileInfo(copy).size() > (1 << 20); }, 30000));
    EXPECT_TRUE(splitter->isRunning());

    drop({other});
    // By the time the other file is open the split has been stopped and
    // has reported its abort, and its copy is gone.
    EXPECT_FALSE(splitter->isRunning());
    EXPECT_EQ(reports.load(), 1);
    EXPECT_EQ(result.load(), int(kPoly2MonosteErrIO));
    EXPECT_EQ(splitCopies(), QStringList());
    EXPECT_EQ(probe(w).material().tracks[0].path, other);
    EXPECT_EQ(probe(w).files().displayPath(), other);
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.value(0).text.toStdString();

    // Whatever happened above, no split outlives the test.
    splitter->stop();
    EXPECT_TRUE(waitFor([&] { return !splitter->isRunning(); }, 30000));
    QObject::disconnect(watch);
    waitFor([] { return true; });  // the dropped job's report, if it is still queued
    EXPECT_EQ(splitCopies(), QStringList());
    EXPECT_TRUE(overviewDone());
}

TEST_F(OpenWindow, AutoRateRunsTheVirtualDeviceAtTheChosenRate) {
    MainWindow &w = *sWindow;
    CContCoreAudioThread *control = probe(w).core().mContCoreAudioThread;
    ASSERT_NE(control, nullptr);
    probe(w).core().mDevices = sRealDevices;
    // The virtual device comes back as a DAC of 44.1 to 96 kHz; its stream
    // is stopped first so that it can be reconfigured.
    engineDevice_audioStopReq(control);
    control->addTransaction(engineJob_stopAudioQueue());
    ASSERT_TRUE(startup_pollUntil([control] { return !control->isBusy(); }, 10, 500));
    tVirtualDeviceConfig config;
    config.mName = "Desk Virtual DAC";
    config.mUid = "sonvex-virtual-desk";
    config.mRates = {44100, 48000, 88200, 96000};
    ASSERT_GT(vdev_enable(config), 0);
    probe(w).devices().selection().DeviceListClicked();
    ASSERT_EQ(probe(w).ui()->comboBox_asioDev->currentText(), QStringLiteral("Desk Virtual DAC"));
    ASSERT_EQ(probe(w).ui()->comboBox_asioFreq->currentText(), QStringLiteral("AUTO"));

    // A 192 kHz file plays at the list's last rate, and the device runs so.
    const QString path = file(QStringLiteral("high.wav"));
    ASSERT_TRUE(writeWav(path, 192000, 24, 2, 19200));
    drop({path});
    ASSERT_EQ(probe(w).material().tracks[0].path, path);
    EXPECT_EQ(engineSettings().playRate(), 96000);
    EXPECT_FALSE(control->isBusy());
    EXPECT_EQ(control->playRate(), 96000u);
    vdev_clearCapture();
    ASSERT_EQ(vdev_waitCycles(vdev_cycles() + 3, 3000), 0);
    tVirtualCapture capture;
    ASSERT_EQ(vdev_takeCapture(&capture, true), 0);
    ASSERT_FALSE(capture.mCycles.empty());
    EXPECT_EQ(capture.mCycles.back().mRate, 96000u);
    EXPECT_TRUE(overviewDone());
}

// Last: it shuts the window down.
TEST_F(OpenWindow, TheTagPictureGoesToAPrivateFolderRemovedAtShutDown) {
    MainWindow &w = *sWindow;
    const QString path = file(QStringLiteral("pic.dsf"));
    ASSERT_TRUE(writeDsf(path, 2822400, 0.2));
    drop({path});
    ASSERT_TRUE(overviewDone());
    const QString picture =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(probe(w).material().id3tagInfo.picturePath));
    ASSERT_FALSE(picture.isEmpty());
    const QFileInfo folder(QFileInfo(picture).path());
    EXPECT_TRUE(folder.isDir());
    EXPECT_FALSE(picture.contains(QStringLiteral("XXXXXX")));
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    const QString folderPath = folder.absoluteFilePath();

    delete sWindow;
    sWindow = nullptr;
    EXPECT_FALSE(QFileInfo::exists(folderPath));
}
