// The recording set-up window is made only when it is first shown: what the
// main window set before that (devices, rates, channel pairs) must show in
// it then, and the engine's monitor pairs must follow a device's channel
// lists as they do with the window open. One constructed main window, with
// devices presented under chosen names, rate sets and channel counts.
#include <gtest/gtest.h>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include "app/mainwindow.h"
#include "app/mainwindowprobe.h"
#include "editing/dialogrecsetup.h"
#include "engine/engine.h"
#include "engine/enginestate.h"
#include "mainwindowfixture.h"
#include "support/widgetcontrols.h"
#include "ui_mainwindow.h"

namespace {

using sxtest::texts;

const QVector<int> kUpTo192 = {44100, 48000, 88200, 96000, 176400, 192000};
const QVector<int> kUpTo96 = {44100, 48000, 88200, 96000};

class RecSetupWindow : public tMainWindowSuite {
protected:
    static void SetUpTestSuite() {
        makeHome();
        // Recordings go to the music folder when it exists.
        ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("Music"))));
        makeWindow();
        MainWindow &w = *sWindow;
        // Two play devices (the second up to 96 kHz) and two record
        // devices, every input with 6 channels and every output with 8.
        probe(w).core().mDevices.enumerate = [](QStringList *outputs, QStringList *inputs) {
            *outputs = {QStringLiteral("Desk DAC"), QStringLiteral("Studio DAC")};
            *inputs = {QStringLiteral("Desk In"), QStringLiteral("Studio In")};
        };
        probe(w).core().mDevices.rates = [](int device) { return device == 1 ? kUpTo96 : kUpTo192; };
        probe(w).core().mDevices.bufferFrames = [] { return 512; };
        probe(w).core().mDevices.select = [](int, int) {};
        probe(w).core().mDevices.channels = [](int, bool input) { return input ? 6 : 8; };
        probe(w).core().mDevices.restartAt = [](int, int, int) { return true; };
    }
};

}  // namespace

TEST_F(RecSetupWindow, MadeWhenFirstShownWithWhatTheMainWindowSetBeforeIt) {
    MainWindow &w = *sWindow;
    ASSERT_EQ(probe(w).builtDialogRecSetup(), nullptr) << "made at start";

    // The user's steps with the window never opened: the device lists read
    // again, then the second play device and its 96 kHz restored as at
    // start-up (which selects the main form's first record entry).
    w.on_comboBox_driver_currentIndexChanged(probe(w).ui()->comboBox_driver->currentIndex());
    probe(w).devices().selection().resumeAudioDevice(QStringLiteral("Studio DAC"), QStringLiteral("96kHz"));
    ASSERT_EQ(probe(w).ui()->comboBox_asioFreq->currentText(), QStringLiteral("96kHz"));
    // Restoring the play device left no record device booted: its channel
    // count as a boot with it reports.
    probe(w).devices().setInputChannels(6);
    ASSERT_EQ(probe(w).devices().outputChannels(), 8);

    // The channel lists are rebuilt for the device: the engine's monitor
    // listens to the first pair and plays on the first pair, as the
    // window's lists report when it is open. Then the input monitor moves
    // to the third pair.
    engine().inputMonitorChannel.store(-1);
    engine().firstOutputChannel.store(-1);
    probe(w).monitor().setupInOutChMenu();
    EXPECT_EQ(engine().inputMonitorChannel.load(), 0);
    EXPECT_EQ(engine().firstOutputChannel.load(), 0);
    probe(w).monitor().changeInputMonitorCh(2);
    EXPECT_EQ(engine().inputMonitorChannel.load(), 4);
    ASSERT_EQ(probe(w).builtDialogRecSetup(), nullptr) << "made before it was shown";

    // Opened from its menu entry, it shows all of that.
    probe(w).ui()->actionRec_Setup->trigger();
    DialogRecSetup *setup = probe(w).builtDialogRecSetup();
    ASSERT_NE(setup, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(setup));
    EXPECT_EQ(setup->windowTitle(), QStringLiteral("Device Setup"));
    EXPECT_EQ(setup->parent(), nullptr);
    const auto box = [setup](const char *name) {
        auto *found = setup->findChild<QComboBox *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    };
    QComboBox *playDevices = box("comboBoxPlayDevice");
    QComboBox *recDevices = box("comboBoxRecDevice");
    QComboBox *playRates = box("ComboboxPlayFreq");
    QComboBox *recRates = box("comboboxRecFreq");
    QComboBox *formats = box("BounceFormat");
    QComboBox *bits = box("BounceBit");
    QComboBox *inputs = box("comboBoxInputCh");
    QComboBox *outputs = box("comboBoxOutputCh");
    ASSERT_TRUE(playDevices && recDevices && playRates && recRates && formats && bits && inputs && outputs);

    EXPECT_EQ(texts(playDevices), (QStringList{QStringLiteral("(Select Device...)"), QStringLiteral("Desk DAC"),
                                               QStringLiteral("Studio DAC")}));
    EXPECT_EQ(playDevices->currentText(), QStringLiteral("Studio DAC"));
    // The record list has no placeholder of its own; it takes the main
    // form's index all the same.
    EXPECT_EQ(texts(recDevices), (QStringList{QStringLiteral("Desk In"), QStringLiteral("Studio In")}));
    EXPECT_EQ(recDevices->currentIndex(), probe(w).ui()->comboBox_recDev->currentIndex());
    EXPECT_EQ(recDevices->currentText(), QStringLiteral("Desk In"));
    const QStringList rates = {QStringLiteral("AUTO"), QStringLiteral("44.1kHz"), QStringLiteral("48kHz"),
                               QStringLiteral("88.2kHz"), QStringLiteral("96kHz")};
    EXPECT_EQ(texts(playRates), rates);
    EXPECT_EQ(playRates->currentText(), QStringLiteral("96kHz"));
    EXPECT_EQ(texts(recRates), rates);
    EXPECT_EQ(texts(formats), QStringList{QStringLiteral("WAV(PCM)")});
    EXPECT_EQ(formats->currentIndex(), 0);
    EXPECT_EQ(texts(bits), (QStringList{QStringLiteral("16bit"), QStringLiteral("24bit"),
                                        QStringLiteral("32bit(float)")}));
    EXPECT_EQ(bits->currentText(), QStringLiteral("24bit"));
    EXPECT_EQ(texts(inputs), (QStringList{QStringLiteral("Channel 1-2"), QStringLiteral("Channel 3-4"),
                                          QStringLiteral("Channel 5-6")}));
    EXPECT_EQ(inputs->currentText(), QStringLiteral("Channel 5-6"));
    EXPECT_EQ(outputs->count(), 4);
    EXPECT_EQ(outputs->currentText(), QStringLiteral("Channel 1-2"));
    auto *folder = setup->findChild<QLineEdit *>(QStringLiteral("plainTextEditDir"));
    auto *name = setup->findChild<QLineEdit *>(QStringLiteral("plainTextEditFile"));
    ASSERT_TRUE(folder && name);
    EXPECT_EQ(folder->text(), sHome->filePath(QStringLiteral("Music")));
    EXPECT_EQ(name->text(), QStringLiteral("KAVELO"));

    // Made now, it is connected as one made at start: its lists reach the
    // main form and the engine, and the main form's reach it.
    outputs->setCurrentIndex(3);
    EXPECT_EQ(engine().firstOutputChannel.load(), 6);
    playDevices->setCurrentIndex(1);
    EXPECT_EQ(probe(w).ui()->comboBox_asioDev->currentText(), QStringLiteral("Desk DAC"));
    probe(w).monitor().changeInputMonitorCh(1);
    EXPECT_EQ(inputs->currentText(), QStringLiteral("Channel 3-4"));
    setup->hide();
}
