// The main window's EXPORT and COMBINE commands on one constructed window,
// driving the real export window, its audio thread and the built library:
// the refusals before the export window opens, the name the export window
// builds for the open file, a single track's range exported and read back
// from outside, and several tracks mixed down through "SonvexBounceTemp"
// in the export folder before the export of the mix.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/mainwindow.h"
#include "app/mainwindowprobe.h"
#include "editing/dialogcombine.h"
#include "editing/dialogedit.h"
#include "editing/exportrules.h"
#include "editing/exporttestutil.h"
#include "engine/engine.h"
#include "engine/enginesettings.h"
#include "mainwindowfixture.h"
#include "tools.h"
#include "ui_mainwindow.h"
#include "widgets/snxprogressdialog.h"
// Last: the X headers define names (None, Bool) that Qt's headers use.
#include "xprogram.h"

namespace {

using edtest::MessageBoxes;
using edtest::q;

class ExportCommands : public tMainWindowSuite {
protected:
    void SetUp() override {
        w = sWindow;
        edit = probe(*w).dialogEdit();
        // Exports land in this test's folder: the export window's folder
        // field shows the current folder.
        QDir::setCurrent(q(dir.path()));
        // The form's controls as a loaded file leaves them (EXPORT enabled).
        probe(*w).transport().setUIOperability(true);
    }
    void TearDown() override {
        edit->hide();
        probe(*w).material().tracks[0].path.clear();
        probe(*w).material().mixParam.trackCount = 1;
    }

    // Slot `track` holds the file as opening it leaves it: the path, the
    // slot's description and the information labels of the first track.
    void fillSlot(int track, const std::string &path) {
        probe(*w).material().tracks[track].path = q(path);
        tMorphexParam job;
        ASSERT_EQ(probe(*w).transport().jobRecord().getAudioParam(&job, q(path), track), 0);
        if (track == 0) {
            probe(*w).ui()->label_orgFileType->setText(QStringLiteral("WAV"));
            probe(*w).ui()->label_orgFreq->setText(QStringLiteral("44.1kHz"));
            probe(*w).ui()->label_orgBit->setText(QStringLiteral("32bit Float"));
            probe(*w).ui()->label_orgCh->setText(QStringLiteral("STEREO"));
        }
    }
    void setRegion(int64_t in, int64_t out) {
        edit->mExportRegion = tWaveEditParam();
        edit->mExportRegion.inPoint = in;
        edit->mExportRegion.outPoint = out;
        edit->mExportRegion.gain = 1.0;
        // The view's handles say the same, so that a recomputation from the
        // view (a track added, a handle moved) keeps this region.
        const double length = static_cast<double>(probe(*w).transport().getMaxSamples());
        if (length > 0) {
            trackGraphic *view = probe(*w).ui()->widgetTrack1;
            view->mInPoint = view->mFadeInEnd = (static_cast<double>(in) + 0.5) / length;
            view->mOutPoint = view->mFadeOutStart = (static_cast<double>(out) + 0.5) / length;
            view->mGain = 1.0;
        }
    }
    std::string source(const char *name, size_t frames, float left, float right) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(sxtest::writeAll(path, extest::dcWav(44100, frames, left, right)));
        return path;
    }
    template <class T>
    T *child(const char *name) {
        T *c = edit->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QString nameField() { return child<QLineEdit>("plainTextEditFile")->text(); }
    QString extension() { return child<QLineEdit>("plainTextEditFileType")->text(); }
    void pressExport() { child<QPushButton>("pushBounce")->click(); }

    static int count(const MessageBoxes &boxes, const QString &title) {
        int n = 0;
        for (const auto &b : boxes.seen()) n += b.title == title;
        return n;
    }
    static QString text(const MessageBoxes &boxes, const QString &title) {
        for (const auto &b : boxes.seen())
            if (b.title == title) return b.text;
        return QString();
    }

    MainWindow *w = nullptr;
    DialogEdit *edit = nullptr;
    sxtest::TempDir dir;
};

double level(const std::vector<double> &s, int channels, size_t frame, int c) { return s.at(frame * channels + c); }

}  // namespace

TEST_F(ExportCommands, RefusalsBeforeTheExportWindowOpens) {
    ASSERT_TRUE(probe(*w).constructed());
    MessageBoxes boxes;
    // No file open: the warning, the play button out, no export window.
    probe(*w).ui()->playButton->setChecked(true);
    probe(*w).ui()->pushButtonEdit->click();
    ASSERT_EQ(boxes.seen().size(), 1u) << boxes.list();
    EXPECT_EQ(boxes.seen()[0].title, QStringLiteral("File Not Opened"));
    EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("Please open audio file."));
    EXPECT_EQ(boxes.seen()[0].icon, QMessageBox::Warning);
    EXPECT_FALSE(probe(*w).ui()->playButton->isChecked());
    EXPECT_FALSE(edit->isVisible());

    // A region of 99 samples is too short; 100 opens the export window.
    fillSlot(0, source("take.wav", 4410, 0.5f, -0.25f));
    boxes.clear();
    setRegion(1000, 1099);
    probe(*w).ui()->pushButtonEdit->click();
    ASSERT_EQ(boxes.seen().size(), 1u) << boxes.list();
    EXPECT_EQ(boxes.seen()[0].title, QStringLiteral("Cannot Export"));
    EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("IN - OUT too short."));
    EXPECT_FALSE(edit->isVisible());
    setRegion(1000, 1100);
    probe(*w).ui()->pushButtonEdit->click();
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->mSourcePath, q(dir.file("take.wav")));
    EXPECT_EQ(child<QLineEdit>("plainTextEditDir")->text(), q(dir.path()));
    EXPECT_EQ(boxes.seen().size(), 1u) << boxes.list();
}

TEST_F(ExportCommands, TheExportWindowNamesTheOpenFile) {
    fillSlot(0, source("concert.final.wav", 4410, 0.5f, -0.25f));
    setRegion(0, 4410);
    child<QComboBox>("BounceFormat")->setCurrentIndex(0);
    child<QComboBox>("BounceFreq")->setCurrentText(QStringLiteral("96kHz"));
    probe(*w).ui()->pushButtonEdit->click();
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(nameField(), QStringLiteral("concertfinal_96k"));
    EXPECT_EQ(extension(), QStringLiteral(".wav"));
    // One stereo track: both layouts, STEREO chosen.
    EXPECT_EQ(child<QComboBox>("BounceCh")->currentText(), QStringLiteral("STEREO"));

    // Every format or rate change rebuilds the name.
    child<QComboBox>("BounceFormat")->setCurrentIndex(2);
    EXPECT_EQ(nameField(), QStringLiteral("concertfinal_2.8M"));
    EXPECT_EQ(extension(), QStringLiteral(".dsf"));
    EXPECT_EQ(child<QComboBox>("BounceBit")->currentText(), QStringLiteral("1bit"));
    child<QComboBox>("BounceFreq")->setCurrentIndex(1);
    EXPECT_EQ(nameField(), QStringLiteral("concertfinal_5.6M"));
    child<QComboBox>("BounceFormat")->setCurrentIndex(1);
    EXPECT_EQ(extension(), QStringLiteral(".dff"));
    EXPECT_EQ(nameField(), QStringLiteral("concertfinal_2.8M"));

    // With two tracks the window offers STEREO and 2 channels whatever the
    // first file holds.
    edit->hide();
    probe(*w).ui()->label_orgCh->setText(QStringLiteral("MONO"));
    probe(*w).material().mixParam.trackCount = 2;
    probe(*w).ui()->pushButtonEdit->click();
    EXPECT_EQ(child<QComboBox>("BounceCh")->count(), 2);
    EXPECT_EQ(child<QComboBox>("BounceCh")->currentText(), QStringLiteral("STEREO"));
    EXPECT_EQ(edit->outputChannels(), 2);
}

TEST_F(ExportCommands, OneTrackIsExportedByTheExportWindow) {
    MessageBoxes boxes;
    fillSlot(0, source("solo.wav", 44100, 0.5f, -0.25f));
    setRegion(4410, 26460);  // 0.1 s to 0.6 s
    child<QComboBox>("BounceFormat")->setCurrentIndex(0);
    child<QComboBox>("BounceFreq")->setCurrentText(QStringLiteral("48kHz"));
    child<QComboBox>("BounceBit")->setCurrentText(QStringLiteral("24bit"));
    probe(*w).ui()->pushButtonEdit->click();
    ASSERT_TRUE(edit->isVisible());
    child<QComboBox>("BounceCh")->setCurrentText(QStringLiteral("STEREO"));
    edit->checkBoxApplyShortFade->setChecked(false);
    pressExport();
    ASSERT_TRUE(boxes.waitFor(QStringLiteral("Export File"), 60000)) << boxes.list();
    EXPECT_EQ(text(boxes, QStringLiteral("Export File")), QStringLiteral("Export completed."));

    const std::string out = dir.file("solo_48k.wav");
    const auto kv = sxtest::probeStream(out, "stream=sample_rate,channels,duration_ts");
    EXPECT_EQ(kv.count("sample_rate") ? kv.at("sample_rate") : "", "48000");
    EXPECT_EQ(kv.count("duration_ts") ? kv.at("duration_ts") : "", "24000");  // 22050 x 48000 / 44100
    int channels = 0;
    const std::vector<double> s = extest::decode(out, &channels);
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(s.size(), 48000u);
    EXPECT_NEAR(level(s, 2, 12000, 0), 0.5, 0.02);
    EXPECT_NEAR(level(s, 2, 12000, 1), -0.25, 0.02);
    EXPECT_FALSE(edit->isVisible());
}

// A range typed as the user types it on a DSD file, the times into the
// counter and SET IN and SET OUT pressed, is exported with the frames of
// the typed times: 0.50 s to 2.30 s of DSD64 are 5,080,320 frames, with
// the short fade or without. The file is as long as one on which the out
// point once came out a frame early, which the cut of a DSD range at whole
// bytes turned into a byte (8 frames) short.
TEST_F(ExportCommands, ATypedDsdRangeHasTheFramesOfItsTimes) {
    constexpr uint32_t kRate = 2822400;
    constexpr int64_t kFrames = 8399440;
    const std::string path = dir.file("typed.dsf");
    const std::vector<uint8_t> idle(kFrames / 8, 0x69);
    ASSERT_TRUE(sxtest::writeAll(path, sxgen::dsf(kRate, {idle, idle})));
    fillSlot(0, path);
    ASSERT_EQ(probe(*w).material().tracks[0].fileInfo.totalSamples, uint64_t(kFrames));
    probe(*w).ui()->label_orgFileType->setText(QStringLiteral("DSF"));
    probe(*w).ui()->label_orgFreq->setText(QStringLiteral("2.8MHz"));
    probe(*w).ui()->label_orgBit->setText(QStringLiteral("1bit"));
    probe(*w).counter().setCounterMode(kCounterTime);
    probe(*w).counter().digitFrameChanged(2);
    trackGraphic *view = probe(*w).ui()->widgetTrack1;
    view->mInPoint = view->mFadeInEnd = 0.0;
    view->mOutPoint = view->mFadeOutStart = 1.0;

    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QLineEdit *counter = probe(*w).ui()->lineEditTime;
    for (const auto &[typed, button] : {std::pair{"00:00:00.50", probe(*w).ui()->setPointButtonSetIn},
                                        std::pair{"00:00:02.30", probe(*w).ui()->setPointButtonSetOut}}) {
        QTest::mouseClick(counter, Qt::LeftButton);
        QTest::keyClick(counter, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(counter, QString::fromLatin1(typed));
        QTest::keyClick(counter, Qt::Key_Return);
        button->click();
    }
    w->hide();

    for (bool shortFade : {false, true}) {
        SCOPED_TRACE(shortFade ? "short fade" : "no fade");
        MessageBoxes boxes;
        probe(*w).ui()->pushButtonEdit->click();
        ASSERT_TRUE(edit->isVisible());
        child<QComboBox>("BounceFormat")->setCurrentIndex(2);
        child<QComboBox>("BounceFreq")->setCurrentText(QStringLiteral("2.8MHz"));
        child<QComboBox>("BounceCh")->setCurrentText(QStringLiteral("STEREO"));
        const QString name = shortFade ? QStringLiteral("faded") : QStringLiteral("plain");
        child<QLineEdit>("plainTextEditFile")->setText(name);
        edit->checkBoxApplyShortFade->setChecked(shortFade);
        pressExport();
        ASSERT_TRUE(boxes.waitFor(QStringLiteral("Export File"), 60000)) << boxes.list();
        ASSERT_EQ(text(boxes, QStringLiteral("Export File")), QStringLiteral("Export completed."));

        QFile f(q(dir.file(name.toStdString() + ".dsf")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(80);
        const std::vector<uint8_t> header(head.begin(), head.end());
        ASSERT_EQ(header.size(), 80u);
        EXPECT_EQ(sxgen::getLe(header, 64, 8), 5080320u);  // the DSF header's frame count
    }
}

// Ranges set as a user sets them by clicking the waveform (the play cursor
// where the click puts it, SET POINT IN, again, SET POINT OUT) on a DSD64
// file of another modulator's making (silence, then a note that dies away
// into a long tail), exported to DSF at the file's own rate with the
// default short fade: checked in band by tests/morphex/dsd_changeover_check.py
// (two decoders) for clicks at the joins and at both ends against a
// player's idle pattern.
TEST_F(ExportCommands, ARangeSetOnTheWaveformExportsWithoutAClick) {
    SX_REQUIRE_TOOLS("ffmpeg");
    constexpr uint32_t kRate = 2822400;
    constexpr int64_t kFrames = kRate * 8 / 5;  // 1.6 s
    const std::string path = dir.file("note.dsf");
    {
        std::vector<std::vector<uint8_t>> bytes(2, std::vector<uint8_t>(size_t(kFrames / 8), 0));
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> u(-0.5, 0.5);
        for (int c = 0; c < 2; ++c) {
            double i1 = 0.0, i2 = 0.0, fb = 0.0;
            for (int64_t n = 0; n < kFrames; ++n) {
                const double t = double(n) / kRate - 0.4;
                const double x = t < 0.0 ? 0.0 : 0.1 * std::exp(-7.0 * t) * std::sin(2.0 * M_PI * 440.0 * t + c);
                i1 += x - fb;
                i2 += i1 - fb;
                const bool one = i2 + 1e-3 * (u(rng) + u(rng)) >= 0.0;
                fb = one ? 1.0 : -1.0;
                if (one) bytes[size_t(c)][size_t(n / 8)] |= uint8_t(0x80 >> (n % 8));
            }
        }
        ASSERT_TRUE(sxtest::writeAll(path, sxgen::dsf(kRate, bytes)));
    }
    fillSlot(0, path);
    probe(*w).ui()->label_orgFileType->setText(QStringLiteral("DSF"));
    probe(*w).ui()->label_orgFreq->setText(QStringLiteral("2.8MHz"));
    probe(*w).ui()->label_orgBit->setText(QStringLiteral("1bit"));
    trackGraphic *view = probe(*w).ui()->widgetTrack1;
    view->mInPoint = view->mFadeInEnd = 0.0;
    view->mOutPoint = view->mFadeOutStart = 1.0;
    std::mt19937 rng(20261214);
    std::string manifest;
    int checks = 0;
    for (int k = 0; k < 3; ++k) {
        const double a = std::uniform_real_distribution<double>(0.15, 0.35)(rng);
        const double b = std::uniform_real_distribution<double>(0.75, 0.95)(rng);
        probe(*w).transport().setCursorFraction(a);
        probe(*w).ui()->setPointButtonSetIn->click();
        probe(*w).transport().setCursorFraction(b);
        probe(*w).ui()->setPointButtonSetOut->click();
        MessageBoxes boxes;
        probe(*w).ui()->pushButtonEdit->click();
        ASSERT_TRUE(edit->isVisible());
        child<QComboBox>("BounceFormat")->setCurrentIndex(2);
        child<QComboBox>("BounceFreq")->setCurrentText(QStringLiteral("2.8MHz"));
        child<QComboBox>("BounceCh")->setCurrentText(QStringLiteral("STEREO"));
        const QString name = QStringLiteral("clicked%1").arg(k);
        child<QLineEdit>("plainTextEditFile")->setText(name);
        ASSERT_TRUE(edit->checkBoxApplyShortFade->isChecked());  // the default
        pressExport();
        ASSERT_TRUE(boxes.waitFor(QStringLiteral("Export File"), 60000)) << boxes.list();
        ASSERT_EQ(text(boxes, QStringLiteral("Export File")), QStringLiteral("Export completed."));
        edit->hide();
        // The envelope the export window builds for the range.
        tWaveEditParam region = edit->mExportRegion;
        std::vector<tDspVolItem> env(kDspVolItems);
        tDspVolumeParam opt;
        opt.shortFade = 1;
        ASSERT_EQ(dspVolume::setDspVolume(0, &region, kRate, kRate, kRate / 10, env.data(), 0, &opt), kDspVolOk);
        std::string envText;
        for (const tDspVolItem &e : env) {
            if (e.start == kDspVolEnd) break;
            char t[96];
            std::snprintf(t, sizeof t, "%s%lld:%.17g:%.17g:%d", envText.empty() ? "" : ",", (long long)e.start, e.level,
                          e.slope, e.direction);
            envText += t;
        }
        const std::string out = dir.file(name.toStdString() + ".dsf");
        const std::string at = std::to_string(region.inPoint / 8 * 8);
        const std::string label = "in " + std::to_string(region.inPoint) + ", out " + std::to_string(region.outPoint);
        manifest +=
            "join " + out + " " + path + " " + std::to_string(kRate) + " " + at + " " + envText + " " + label + "\n";
        manifest +=
            "ends " + out + " " + std::to_string(kRate) + " " + path + " " + at + " " + envText + " " + label + "\n";
        checks += 2;
    }
    const std::string list = dir.file("manifest.txt");
    ASSERT_TRUE(sxtest::writeAll(list, std::vector<uint8_t>(manifest.begin(), manifest.end())));
    int status = -1;
    const std::string verdict =
        sxtest::commandOutput(sxtest::pythonScript("tests/morphex/dsd_changeover_check.py") + " " + list, &status);
    EXPECT_EQ(status, 0) << verdict;
    EXPECT_NE(verdict.find("checked " + std::to_string(checks)), std::string::npos) << verdict;
    EXPECT_EQ(verdict.find("FAIL"), std::string::npos) << verdict;
}

TEST_F(ExportCommands, SeveralTracksAreMixedDownFirst) {
    MessageBoxes boxes;
    // A second track, made as adding a track makes it.
    if (!probe(*w).material().tracks[1].audioThread) {
        probe(*w).material().tracks[1].audioThread = audioThread::create();
        setAudioIoThreadId(probe(*w).material().tracks[1].audioThread->getThreadIndex(), 1);
    }
    probe(*w).mixing().getMemoryForEQ(1);
    probe(*w).material().threadCount = 2;
    probe(*w).material().mixParam.trackCount = 2;
    probe(*w).material().mixParam.ch[1] = probe(*w).material().mixParam.ch[0];
    fillSlot(0, source("left.wav", 44100, 0.3f, -0.1f));
    fillSlot(1, source("right.wav", 44100, 0.2f, -0.15f));
    setRegion(4410, 26460);

    child<QComboBox>("BounceFormat")->setCurrentIndex(0);
    child<QComboBox>("BounceFreq")->setCurrentText(QStringLiteral("48kHz"));
    probe(*w).ui()->pushButtonEdit->click();
    ASSERT_TRUE(edit->isVisible());
    child<QComboBox>("BounceCh")->setCurrentText(QStringLiteral("DUAL MONO"));
    child<QLineEdit>("plainTextEditFile")->setText(QStringLiteral("mix"));
    edit->checkBoxApplyShortFade->setChecked(false);
    pressExport();
    EXPECT_TRUE(probe(*w).exports().bouncing());
    EXPECT_TRUE(edit->isBounceMode());
    EXPECT_EQ(edit->progressDialog()->windowTitle(), QStringLiteral("Bouncing..."));
    EXPECT_EQ(QString::fromStdU16String(probe(*w).exports().bounceParam().bouncePath),
              q(dir.file("SonvexBounceTemp.wav")));
    EXPECT_EQ(probe(*w).exports().bounceParam().length, 22050);
    EXPECT_EQ(probe(*w).exports().bounceParam().srcRate, 44100);
    EXPECT_EQ(probe(*w).exports().bounceParam().outRate, engineSettings().playRate());
    EXPECT_EQ(probe(*w).exports().bounceParam().trackCount, 2);
    EXPECT_EQ(probe(*w).exports().bounceParam().channels, 2);  // the mix keeps both channels for the two files

    ASSERT_TRUE(boxes.waitFor(QStringLiteral("Export File"), 120000)) << boxes.list();
    QTest::qWait(300);
    EXPECT_FALSE(probe(*w).exports().bouncing());
    EXPECT_EQ(count(boxes, QStringLiteral("Export File")), 1) << boxes.list();
    EXPECT_EQ(text(boxes, QStringLiteral("Export File")), QStringLiteral("Export completed."));

    // The mix-down file: the region of both tracks summed, 32-bit float at
    // the play rate; then exported from it as two mono files.
    const std::string bounce = dir.file("SonvexBounceTemp.wav");
    const auto kv = sxtest::probeStream(bounce, "stream=sample_rate,codec_name,duration_ts,channels");
    EXPECT_EQ(kv.count("channels") ? kv.at("channels") : "", "2");
    EXPECT_EQ(kv.count("codec_name") ? kv.at("codec_name") : "", "pcm_f32le");
    EXPECT_EQ(kv.count("duration_ts") ? kv.at("duration_ts") : "", "22050");
    EXPECT_EQ(edit->mSourcePath, q(bounce));
    EXPECT_EQ(edit->mExportRegion.inPoint, 0);
    EXPECT_EQ(edit->mExportRegion.outPoint, 22050);
    const std::vector<double> left = extest::decode(dir.file("mix_01.wav"));
    const std::vector<double> right = extest::decode(dir.file("mix_02.wav"));
    ASSERT_EQ(left.size(), 24000u);
    ASSERT_EQ(right.size(), 24000u);
    EXPECT_NEAR(left[12000], 0.5, 0.02);
    EXPECT_NEAR(right[12000], -0.25, 0.02);

    probe(*w).material().threadCount = 1;
    probe(*w).material().tracks[1].path.clear();
}

// A mix of several tracks keeps the tracks' time too: every track's feed,
// the mix-down into the temporary file and the export of that file by the
// window together put a gated tone's edges within one output frame of the
// tracks' and write exactly the frames of the range, to PCM and to DSD,
// a range whose ends lie at odd frames and the whole file, of PCM tracks
// and of DSD tracks (whose range starts at a whole byte, where their feeds
// start it). Two tracks carry parts of the same tone: a track off in time
// would smear the edges.
TEST_F(ExportCommands, AMixKeepsTheTracksTimeAndItsRangesFrames) {
    SX_REQUIRE_TOOLS("ffmpeg");
    namespace gated = extest::gated;
    MessageBoxes boxes;
    if (!probe(*w).material().tracks[1].audioThread) {
        probe(*w).material().tracks[1].audioThread = audioThread::create();
        setAudioIoThreadId(probe(*w).material().tracks[1].audioThread->getThreadIndex(), 1);
    }
    probe(*w).mixing().getMemoryForEQ(1);
    probe(*w).material().threadCount = 2;
    probe(*w).material().mixParam.trackCount = 2;
    probe(*w).material().mixParam.ch[1] = probe(*w).material().mixParam.ch[0];
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav"), dsdA = dir.file("a.dsf"), dsdB = dir.file("b.dsf");
    ASSERT_TRUE(sxtest::writeAll(a, gated::wav(44100, 2, 0.6)));
    ASSERT_TRUE(sxtest::writeAll(b, gated::wav(44100, 2, 0.4)));
    ASSERT_TRUE(sxtest::writeAll(dsdA, gated::dsf(2822400, 2, 0.6)));
    ASSERT_TRUE(sxtest::writeAll(dsdB, gated::dsf(2822400, 2, 0.4)));
    const uint32_t playRate = static_cast<uint32_t>(engineSettings().playRate());

    struct Row {
        uint32_t trackRate;
        int format;  // 0 WAV, 2 DSF
        const char *rateText;
        uint32_t rate;
        bool range;
    } const rows[] = {
        {44100, 2, "2.8MHz", 2822400, true}, {44100, 0, "96kHz", 96000, false}, {2822400, 2, "5.6MHz", 5644800, true}};
    struct Made {
        std::string what, file;
        uint32_t rate;
        double t0;
        int64_t frames;
    };
    std::vector<Made> made;
    for (const Row &row : rows) {
        const uint32_t trackRate = row.trackRate;
        const bool dsdTracks = trackRate >= 2822400;
        fillSlot(0, dsdTracks ? dsdA : a);
        fillSlot(1, dsdTracks ? dsdB : b);
        const int64_t total = dsdTracks ? gated::frames(trackRate) / 8 * 8 : gated::frames(trackRate);
        const int64_t start = int64_t(gated::kRangeIn * trackRate);
        const int64_t in = row.range ? (dsdTracks ? start / 8 * 8 : start | 1) : 0;
        const int64_t out = row.range ? int64_t(gated::kRangeOut * trackRate) | 1 : total;
        const QString name = QStringLiteral("mix%1").arg(made.size() + 1);
        const std::string what = name.toStdString() + (dsdTracks ? ": DSD" : ": PCM") + " tracks to " +
                                 (row.format == 0 ? "WAV " : "DSF ") + std::to_string(row.rate) +
                                 (row.range ? " Hz, range" : " Hz, whole file");
        SCOPED_TRACE(what);
        boxes.clear();
        setRegion(in, out);
        child<QComboBox>("BounceFormat")->setCurrentIndex(row.format);
        probe(*w).ui()->pushButtonEdit->click();
        ASSERT_TRUE(edit->isVisible());
        child<QComboBox>("BounceFormat")->setCurrentIndex(row.format);
        child<QComboBox>("BounceFreq")->setCurrentText(QString::fromLatin1(row.rateText));
        ASSERT_EQ(exportRateOfText(child<QComboBox>("BounceFreq")->currentText()).hz, row.rate);
        if (row.format == 0) child<QComboBox>("BounceBit")->setCurrentText(QStringLiteral("24bit"));
        child<QComboBox>("BounceCh")->setCurrentText(QStringLiteral("STEREO"));
        child<QLineEdit>("plainTextEditFile")->setText(name);
        edit->checkBoxApplyShortFade->setChecked(false);
        pressExport();
        ASSERT_TRUE(probe(*w).exports().bouncing());
        EXPECT_EQ(probe(*w).exports().bounceParam().length, out - in);
        ASSERT_TRUE(boxes.waitFor(QStringLiteral("Export File"), 120000)) << boxes.list();
        ASSERT_EQ(text(boxes, QStringLiteral("Export File")), QStringLiteral("Export completed."));
        // The range passes through the mix-down at the play rate.
        const int64_t mixed = static_cast<int64_t>(static_cast<__int128>(out - in) * playRate / trackRate);
        made.push_back({what, dir.file(name.toStdString() + (row.format == 0 ? ".wav" : ".dsf")), row.rate,
                        double(in) / trackRate,
                        static_cast<int64_t>(static_cast<__int128>(mixed) * row.rate / playRate)});
    }
    probe(*w).material().threadCount = 1;
    probe(*w).material().tracks[1].path.clear();

    std::vector<std::string> dsfs;
    std::vector<double> t0;
    for (uint32_t rate : {2822400u, 5644800u}) {
        dsfs.push_back(dir.file("reference" + std::to_string(rate) + ".dsf"));
        t0.push_back(0.0);
        ASSERT_TRUE(sxtest::writeAll(dsfs.back(), gated::dsf(rate, 1)));
    }
    for (const Made &m : made)
        if (m.rate >= 2822400) {
            dsfs.push_back(m.file);
            t0.push_back(m.t0);
        }
    const std::vector<gated::Written> decoded = gated::readDsfs(dsfs, t0);
    const std::map<uint32_t, double> delay = {{2822400, gated::decoderDelay(decoded[0])},
                                              {5644800, gated::decoderDelay(decoded[1])}};
    for (const auto &d : delay) ASSERT_TRUE(std::isfinite(d.second)) << "no edges in ffmpeg's decoding at " << d.first;
    size_t next = 2;
    for (const Made &m : made) {
        SCOPED_TRACE(m.what);
        gated::Written written;
        if (m.rate >= 2822400) {
            written = decoded[next++];
            written.first.t0 -= delay.at(m.rate);
        } else {
            written = gated::readWav24(m.file, m.t0);
        }
        EXPECT_EQ(written.frames, m.frames);
        const gated::Edges e = gated::edgesOf(written.first);
        const double frame = 1.0 / m.rate;
        EXPECT_NEAR(e.on, gated::kOn, frame) << "output frames " << (e.on - gated::kOn) / frame;
        EXPECT_NEAR(e.off, gated::kOff, frame) << "output frames " << (e.off - gated::kOff) / frame;
    }
}

TEST_F(ExportCommands, AFailedMixDownIsReportedAndExportsNothing) {
    MessageBoxes boxes;
    fillSlot(0, source("a.wav", 4410, 0.3f, 0.3f));
    setRegion(0, 4410);
    probe(*w).ui()->pushButtonEdit->click();
    ASSERT_TRUE(edit->isVisible());
    // The mix-down's record as a started mix-down leaves it, with a partial
    // file in the export folder.
    const std::string partial = dir.file("SonvexBounceTemp.wav");
    ASSERT_TRUE(sxtest::writeAll(partial, {1, 2, 3}));
    probe(*w).exports().bounceParam().bouncePath = q(partial).toStdU16String();
    probe(*w).exports().setBouncing(true);
    int progress = 0;
    edit->showBounceProgress(&progress);
    probe(*w).exports().bounceFinished(-6);
    ASSERT_EQ(boxes.seen().size(), 1u) << boxes.list();
    EXPECT_EQ(boxes.seen()[0].title, QString());
    EXPECT_EQ(boxes.seen()[0].text, QStringLiteral("Bounce failed.\n[Code = -6]"));
    EXPECT_FALSE(probe(*w).exports().bouncing());
    EXPECT_FALSE(edit->progressDialog()->isVisible());
    EXPECT_TRUE(edit->isVisible());
    EXPECT_FALSE(edit->isExporting());
    EXPECT_FALSE(QFile::exists(q(partial)));
}

TEST_F(ExportCommands, CombinePresetsTheOpenFile) {
    const std::string path = source("head.wav", 4410, 0.1f, 0.1f);
    fillSlot(0, path);
    probe(*w).ui()->pushButton_Combine->click();
    ASSERT_TRUE(probe(*w).dialogCombine()->isVisible());
    EXPECT_TRUE(probe(*w).dialogCombine()->findChildren<QLabel *>().size() > 0);
    bool shown = false;
    for (QWidget *c : probe(*w).dialogCombine()->findChildren<QWidget *>()) {
        const QString t = c->property("text").toString();
        if (t.contains(QStringLiteral("head.wav"))) shown = true;
    }
    EXPECT_TRUE(shown);
    probe(*w).dialogCombine()->hide();
}

// Without a window manager nobody raises a window: a progress window shown
// again keeps the place in the stacking order it had, and its Abort button
// must not end up hidden behind the window that opened it. Each progress
// window stands above its opener, which it names as the window it is
// transient for, also after the opener was raised in between; as the X
// server reports it.
TEST_F(ExportCommands, ProgressWindowsStandAboveTheWindowThatOpenedThem) {
    tXProgram x;
    ASSERT_TRUE(x.isOpen());
    const std::string longWav = source("long.wav", 44100 * 30, 0.5f, -0.25f);
    fillSlot(0, longWav);
    setRegion(0, 44100 * 30);
    DialogCombine *combine = probe(*w).dialogCombine();
    const std::string head = source("head.wav", 44100 * 20, 0.1f, 0.1f);
    const std::vector<uint8_t> headBytes = sxtest::readAll(head);
    const std::string tail = source("tail.wav", 44100 * 20, 0.2f, 0.2f);
    // The combine cannot be aborted and may be done before the checks, so
    // it is held in its first step, the copy of the head: once the window
    // has read the head's header, the head becomes a pipe of the same name
    // that is fed only after the checks. Fed at the latest when the test
    // ends, so that a failed check cannot leave the worker waiting.
    struct HeldHead {
        const std::string &path;
        const std::vector<uint8_t> &bytes;
        bool held = false;
        void hold() { held = QFile::remove(q(path)) && ::mkfifo(path.c_str(), 0600) == 0; }
        bool feed() {
            if (!held) return false;
            held = false;
            int fd = -1;
            // Opening the writing end fails until the worker has opened the
            // reading end.
            if (!edtest::waitUntil([&] { return (fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, 30000))
                return false;
            // A worker that stopped reading ends the feed with an error
            // rather than the test program with SIGPIPE; one that holds the
            // pipe without reading, after a bound that only reports the hang.
            void (*const oldPipe)(int) = std::signal(SIGPIPE, SIG_IGN);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n > 0) {
                    done += static_cast<size_t>(n);
                } else if (n < 0 && errno == EAGAIN && std::chrono::steady_clock::now() < deadline) {
                    pollfd room{fd, POLLOUT, 0};
                    (void)::poll(&room, 1, 100);
                } else {
                    break;
                }
            }
            ::close(fd);
            std::signal(SIGPIPE, oldPipe);
            // A plain file again for the window to read in the next round.
            QFile::remove(q(path));
            return sxtest::writeAll(path, bytes) && done == bytes.size();
        }
        ~HeldHead() { feed(); }
    } heldHead{head, headBytes};
    QString combined;

    struct Row {
        const char *what;
        QWidget *opener;
        std::function<void()> start;
        std::function<QWidget *()> progress;
        QString resultTitle;
        // Ends the job early where it can be: Abort, as the user would.
        std::function<void()> end;
        // What the job left, once its result was reported.
        std::function<void(const MessageBoxes &)> result;
    } rows[] = {
        {"export", edit,
         [&] {
             probe(*w).ui()->pushButtonEdit->click();
             child<QComboBox>("BounceFormat")->setCurrentIndex(2);
             child<QComboBox>("BounceFreq")->setCurrentText(QStringLiteral("11.2MHz"));
             edit->findChild<QLineEdit *>(QStringLiteral("plainTextEditFile"))
                 ->setText(QStringLiteral("stack_%1").arg(QDateTime::currentMSecsSinceEpoch()));
             pressExport();
         },
         [&]() -> QWidget * { return edit->progressDialog(); }, QStringLiteral("Export File"),
         [&] {
             if (auto *abort = edit->progressDialog()->findChild<QPushButton *>()) abort->click();
         },
         [](const MessageBoxes &) {}},
        {"combine", combine,
         [&] {
             combine->show();
             ASSERT_TRUE(QTest::qWaitForWindowExposed(combine));
             combine->findChild<QComboBox *>(QStringLiteral("comboBox"))->setCurrentIndex(0);
             for (auto [area, path] : {std::pair{"label_HeadName", head}, std::pair{"label_TailName", tail}}) {
                 QMimeData mime;
                 mime.setUrls({QUrl::fromLocalFile(q(path))});
                 QWidget *target = combine->findChild<QWidget *>(QString::fromLatin1(area));
                 QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(target, &enter);
                 QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(target, &drop);
             }
             // This test's folder; the window still shows the one it was
             // last opened with, which an earlier test has removed.
             combine->findChild<QLineEdit *>(QStringLiteral("plainTextEditDir"))->setText(q(dir.path()));
             const QString name = QStringLiteral("stack_%1").arg(QDateTime::currentMSecsSinceEpoch());
             combine->findChild<QLineEdit *>(QStringLiteral("plainTextEditFile"))->setText(name);
             combined = q(dir.file(name.toStdString() + ".wav"));
             heldHead.hold();
             ASSERT_TRUE(heldHead.held);
             combine->findChild<QPushButton *>(QStringLiteral("pushButton"))->click();
         },
         [&]() -> QWidget * {
             for (auto *p : combine->findChildren<snxProgressDialog *>())
                 if (p->isVisible()) return p;
             return nullptr;
         },
         QStringLiteral("Combine Files"), [&] { EXPECT_TRUE(heldHead.feed()); },
         [&](const MessageBoxes &boxes) {
             // The job the window stood for was done: both files, end to end.
             EXPECT_EQ(text(boxes, QStringLiteral("Combine Files")).toStdString(), "Combine completed.");
             if (sxtest::haveTool("soxi")) {
                 EXPECT_EQ(sxtest::commandOutput("soxi -s '" + combined.toStdString() + "' 2>/dev/null"),
                           std::to_string(44100 * 40));
             }
         }},
    };
    for (const Row &row : rows) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string(row.what) + (round ? ", its opener raised since" : ", first time"));
            MessageBoxes boxes;
            row.start();
            // Flushed to the server by one pass of the event loop; the job
            // runs for seconds or is held, so its progress window is still up.
            QCoreApplication::processEvents();
            QWidget *progress = row.progress();
            ASSERT_TRUE(progress && progress->isVisible()) << boxes.list();
            const Window shown = Window(progress->winId());
            const Window opener = Window(row.opener->winId());
            // Until the server has the requests; a bound that only a progress
            // window left behind its opener reaches.
            EXPECT_TRUE(edtest::waitUntil([&] { return x.transientFor(shown) == opener; }, 30000));
            EXPECT_TRUE(edtest::waitUntil([&] { return x.isAbove(shown, opener); }, 30000))
                << "the progress window is behind the window that opened it";
            row.end();
            ASSERT_TRUE(boxes.waitFor(row.resultTitle, 300000)) << boxes.list();
            row.result(boxes);
            // A window raised in the meantime, as a user or a window manager
            // may have done.
            row.opener->show();
            row.opener->raise();
            ASSERT_TRUE(edtest::waitUntil([&] { return x.isAbove(opener, shown); }));
        }
    }
    combine->hide();
    edit->hide();
}
