// A recording with the recording set-up window never made takes its
// folder, name, format and word length from what the window would show,
// the state the main window keeps until the window is first shown. A main
// window of its own, recording from the virtual device's input.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTest>

#include "app/mainwindow.h"
#include "app/mainwindowprobe.h"
#include "boxreader.h"
#include "editing/dialogrecsetup.h"
#include "engine/engine.h"
#include "engine/enginestate.h"
#include "engine/recengine.h"
#include "mainwindowfixture.h"
#include "ui_mainwindow.h"

namespace {

using apptest::BoxReader;

class RecSetupRecord : public tMainWindowSuite {};

}  // namespace

TEST_F(RecSetupRecord, RecordingWithTheSetUpWindowNeverMade) {
    MainWindow &w = *sWindow;
    ASSERT_EQ(probe(w).builtDialogRecSetup(), nullptr);
    BoxReader boxes;  // opening the recording afterwards may report it
    const QString folder = file(QStringLiteral("unopened"));
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    probe(w).recSetupState().folder = folder;  // as its folder field would read
    probe(w).devices().selection().setDriverType(kDriverCoreAudio);
    probe(w).devices().selection().setRecDevIndex(1);
    const int entry = probe(w).ui()->comboBox_recFreq->findText(QStringLiteral("48kHz"));
    ASSERT_GE(entry, 0);
    probe(w).ui()->comboBox_recFreq->setCurrentIndex(entry);

    w.on_recButton_clicked();
    ASSERT_EQ(probe(w).recorder().recState(), 3);
    w.on_recButton_clicked();
    ASSERT_EQ(probe(w).recorder().recState(), 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe(w).core().mRecEngineThread->isFileCreated(); }, 5000));
    const int32_t blocks = engine().captureBlocksWritten.load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine().captureBlocksWritten.load() >= blocks + 1; }, 20000));
    probe(w).recorder().stopRecording();
    ASSERT_TRUE(QTest::qWaitFor([&w] { return probe(w).recorder().recState() == 0; }, 10000));

    // "KAVELO" + the first number + ".wav"; its format chunk read here:
    // PCM, 2 channels, 48 kHz, 24 bits (the window's "24bit").
    QFile f(folder + QStringLiteral("/KAVELO_001.wav"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no KAVELO_001.wav in " << folder.toStdString();
    const QByteArray bytes = f.readAll();
    ASSERT_GE(bytes.size(), 44);
    EXPECT_EQ(bytes.left(4), QByteArray("RIFF"));
    EXPECT_EQ(bytes.mid(8, 4), QByteArray("WAVE"));
    const auto le = [&bytes](qsizetype at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + i]);
        return v;
    };
    qsizetype at = 12;
    while (at + 8 <= bytes.size() && bytes.mid(at, 4) != QByteArray("fmt ")) at += 8 + qsizetype(le(at + 4, 4));
    ASSERT_LE(at + 24, bytes.size()) << "no format chunk";
    EXPECT_EQ(le(at + 10, 2), 2u);       // channels
    EXPECT_EQ(le(at + 12, 4), 48000u);   // rate
    EXPECT_EQ(le(at + 22, 2), 24u);      // bits a sample
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("KAVELO_001.wav")});
    EXPECT_EQ(probe(w).builtDialogRecSetup(), nullptr);
}
