// The main window's device lists, device boot, play-rate choice and monitor
// volume on one constructed window, with devices presented under chosen
// names and rate sets through the window's device access.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QLabel>

#include "app/devicelists.h"
#include "app/mainwindow.h"
#include "app/mainwindowprobe.h"
#include "editing/dialogrecsetup.h"
#include "engine/engine.h"
#include "engine/enginesettings.h"
#include "engine/morphexbinding.h"
#include "engine/enginestate.h"
#include "mainwindowfixture.h"
#include "support/widgetcontrols.h"
#include "ui_mainwindow.h"

namespace {

using sxtest::texts;

// The devices the window sees.
struct tFakeDevices {
    QStringList outputs;
    QStringList inputs;
    QVector<QVector<int>> rates;  // per output device
    int bufferFrames = 512;
    int enumerations = 0;
    QVector<QPair<int, int>> selections;  // every boot's (play, rec)
    struct Restart {
        int play, rec, rate;
    };
    QVector<Restart> restarts;  // every stream restart at a rate
};

tFakeDevices sDevices;

const QVector<int> kUpTo192 = {44100, 48000, 88200, 96000, 176400, 192000};
const QVector<int> kHiRes = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000};

QStringList withAuto(const QStringList &rates) { return QStringList{QStringLiteral("AUTO")} + rates; }

class DevicesWindow : public tMainWindowSuite {
protected:
    static void SetUpTestSuite() {
        tMainWindowSuite::SetUpTestSuite();
        MainWindow &w = *sWindow;
        probe(w).core().mDevices.enumerate = [](QStringList *outputs, QStringList *inputs) {
            ++sDevices.enumerations;
            *outputs = sDevices.outputs;
            *inputs = sDevices.inputs;
        };
        probe(w).core().mDevices.rates = [](int device) {
            return device >= 0 && device < sDevices.rates.size() ? sDevices.rates[device] : QVector<int>();
        };
        probe(w).core().mDevices.bufferFrames = [] { return sDevices.bufferFrames; };
        probe(w).core().mDevices.select = [](int play, int rec) { sDevices.selections.append({play, rec}); };
        probe(w).core().mDevices.channels = [](int, bool input) { return input ? 2 : 8; };
        probe(w).core().mDevices.restartAt = [](int play, int rec, int rate) {
            sDevices.restarts.append({play, rec, rate});
            return true;
        };
    }
    void SetUp() override {
        sDevices = tFakeDevices();
        MainWindow &w = *sWindow;
        // The user's DoP rows as a first start leaves them.
        for (int i = 0; i < kSettingsDopRows; ++i) probe(w).devices().dop().userDopList()[i] = gEditorDefaults.dopRows[i];
        probe(w).material().tracks[0].path.clear();
        engineSettings().setPlayRate(44100);
    }
    // Presents the devices and rebuilds the lists as the driver list does.
    static void present(const QStringList &outputs, const QVector<QVector<int>> &rates,
                        const QStringList &inputs = {}) {
        sDevices.outputs = outputs;
        sDevices.inputs = inputs;
        sDevices.rates = rates;
        sDevices.selections.clear();
        sWindow->on_comboBox_driver_currentIndexChanged(probe(*sWindow).ui()->comboBox_driver->currentIndex());
    }
};

}  // namespace

TEST_F(DevicesWindow, NoneOneOrSeveralDevices) {
    MainWindow &w = *sWindow;

    // None: the placeholder alone, nothing booted, the resume stops there.
    present({}, {});
    EXPECT_EQ(texts(probe(w).ui()->comboBox_asioDev), QStringList{QStringLiteral("(No Device)")});
    EXPECT_EQ(texts(probe(w).ui()->comboBox_recDev), QStringList{QStringLiteral("(No Device)")});
    EXPECT_TRUE(sDevices.selections.isEmpty());
    EXPECT_EQ(probe(w).devices().selection().driverType(), int(kDriverCoreAudio));
    EXPECT_TRUE(probe(w).devices().selection().deviceListsReady());

    // One: it is selected and booted, its rates listed after "AUTO" (an
    // unknown device with 176.4 kHz is offered DoP at 2.8 MHz), and "AUTO"
    // without a file plays at 44.1 kHz.
    present({QStringLiteral("Desk DAC")}, {kUpTo192}, {QStringLiteral("Desk In")});
    EXPECT_EQ(texts(probe(w).ui()->comboBox_asioDev),
              (QStringList{QStringLiteral("(Select Device...)"), QStringLiteral("Desk DAC")}));
    EXPECT_EQ(texts(probe(w).ui()->comboBox_recDev),
              (QStringList{QStringLiteral("(Select Device...)"), QStringLiteral("Desk In")}));
    EXPECT_EQ(probe(w).ui()->comboBox_asioDev->currentIndex(), 1);
    EXPECT_EQ(probe(w).devices().selection().playDevIndex(), 1);
    ASSERT_EQ(sDevices.selections.size(), 1);
    EXPECT_EQ(sDevices.selections[0].first, 0);
    EXPECT_EQ(texts(probe(w).ui()->comboBox_asioFreq),
              withAuto({"44.1kHz", "48kHz", "88.2kHz", "96kHz", "176.4kHz", "192kHz", "2.8MHz"}));
    EXPECT_EQ(probe(w).devices().deviceRateCount(), 7);
    EXPECT_TRUE(probe(w).devices().rateListReady());
    EXPECT_TRUE(probe(w).devices().autoRate());
    EXPECT_EQ(engineSettings().playRate(), 44100);

    // Two: the placeholder is selected, nothing is booted, and the rate
    // lists say "(offline)".
    present({QStringLiteral("Desk DAC"), QStringLiteral("Studio Out")}, {kUpTo192, kHiRes});
    EXPECT_EQ(probe(w).ui()->comboBox_asioDev->currentIndex(), 0);
    EXPECT_EQ(probe(w).ui()->comboBox_asioDev->currentText(), QStringLiteral("(Select Device...)"));
    EXPECT_TRUE(sDevices.selections.isEmpty());
    EXPECT_EQ(texts(probe(w).ui()->comboBox_asioFreq), QStringList{QStringLiteral("(offline)")});
    EXPECT_EQ(texts(probe(w).ui()->comboBox_recFreq), QStringList{QStringLiteral("(offline)")});
    EXPECT_EQ(probe(w).devices().selection().playDevIndex(), 0);

    // Rebuilding again duplicates nothing.
    present({QStringLiteral("Desk DAC"), QStringLiteral("Studio Out")}, {kUpTo192, kHiRes}, {QStringLiteral("In")});
    present({QStringLiteral("Desk DAC"), QStringLiteral("Studio Out")}, {kUpTo192, kHiRes}, {QStringLiteral("In")});
    EXPECT_EQ(probe(w).ui()->comboBox_recDev->count(), 2);
    EXPECT_EQ(probe(w).ui()->comboBox_asioDev->count(), 3);
}

TEST_F(DevicesWindow, ResumeAndPickingADevice) {
    MainWindow &w = *sWindow;
    sDevices.outputs = {QStringLiteral("Desk DAC"), QStringLiteral("Studio Out")};
    sDevices.rates = {kUpTo192, kHiRes};

    // The saved device and rate, matched as whole texts.
    probe(w).devices().selection().resumeAudioDevice(QStringLiteral("Studio Out"), QStringLiteral("96kHz"));
    EXPECT_EQ(probe(w).ui()->comboBox_asioDev->currentIndex(), 2);
    EXPECT_EQ(probe(w).devices().selection().playDevIndex(), 2);
    ASSERT_FALSE(sDevices.selections.isEmpty());
    EXPECT_EQ(sDevices.selections.last().first, 1);
    EXPECT_EQ(probe(w).ui()->comboBox_asioFreq->currentText(), QStringLiteral("96kHz"));
    EXPECT_EQ(engineSettings().playRate(), 96000);
    EXPECT_FALSE(probe(w).devices().autoRate());

    // A name in another case is not the device: the placeholder, offline.
    sDevices.selections.clear();
    probe(w).devices().selection().resumeAudioDevice(QStringLiteral("studio out"), QStringLiteral("96kHz"));
    EXPECT_EQ(probe(w).ui()->comboBox_asioDev->currentIndex(), 0);
    EXPECT_TRUE(sDevices.selections.isEmpty());
    EXPECT_EQ(probe(w).ui()->comboBox_asioFreq->currentText(), QStringLiteral("(offline)"));

    // Picking a device boots it twice: the recording set-up window's echo,
    // then the slot itself. Each boot restarts the stream at the chosen rate.
    sDevices.selections.clear();
    sDevices.restarts.clear();
    probe(w).ui()->comboBox_asioDev->setCurrentIndex(1);
    w.on_comboBox_asioDev_activated(1);
    ASSERT_EQ(sDevices.selections.size(), 2);
    EXPECT_EQ(sDevices.selections[0].first, 0);
    EXPECT_EQ(sDevices.selections[1].first, 0);
    EXPECT_EQ(probe(w).devices().selection().playDevIndex(), 1);
    EXPECT_EQ(texts(probe(w).ui()->comboBox_asioFreq).size(), 8);
    ASSERT_EQ(sDevices.restarts.size(), 2);
    EXPECT_EQ(sDevices.restarts[1].play, 0);
    EXPECT_EQ(sDevices.restarts[1].rate, 44100);
    // The same device again: the set-up window reports no change, so only
    // the slot boots it.
    sDevices.selections.clear();
    w.on_comboBox_asioDev_activated(1);
    EXPECT_EQ(sDevices.selections.size(), 1);

    // "AUTO" with a 176.4 kHz file on a device of 48, 96 and 192 kHz plays
    // at 192 kHz.
    sDevices.outputs = {QStringLiteral("Desk DAC"), QStringLiteral("Studio Out")};
    sDevices.rates = {{48000, 96000, 192000}, kHiRes};
    w.on_comboBox_asioDev_activated(1);
    probe(w).material().tracks[0].path = QStringLiteral("x.wav");
    probe(w).material().tracks[0].fileInfo.sampleRate = 176400;
    probe(w).ui()->comboBox_asioFreq->setCurrentIndex(0);
    w.on_comboBox_asioFreq_currentIndexChanged(0);
    EXPECT_EQ(engineSettings().playRate(), 192000);
    EXPECT_TRUE(probe(w).devices().reselectRate());
    EXPECT_FALSE(probe(w).devices().rateChanging());
}

TEST_F(DevicesWindow, DopAndNativeDevicesGetTheirDsdRates) {
    MainWindow &w = *sWindow;
    const QStringList pcm = {"44.1kHz", "48kHz",    "88.2kHz", "96kHz",    "176.4kHz",
                             "192kHz",  "352.8kHz", "384kHz",  "705.6kHz", "768kHz"};
    struct Case {
        const char *name;
        QStringList dsd;
        bool native;
    };
    const Case cases[] = {
        {"ZOLT USB AUDIO DEVICE", {"2.8MHz", "5.6MHz"}, true},                // the native device
        {"ZOLT USB AUDIO DEVICE 2", {"2.8MHz", "5.6MHz", "11.2MHz"}, false},  // a table row, not native
        {"Scarlett 18i20", {}, false},                                        // known: no DoP
        {"Garage Interface", {"2.8MHz", "5.6MHz", "11.2MHz"}, false},         // unknown: offered
    };
    for (const Case &c : cases) {
        present({QString::fromLatin1(c.name)}, {kHiRes});
        EXPECT_EQ(texts(probe(w).ui()->comboBox_asioFreq), withAuto(pcm + c.dsd)) << c.name;
        EXPECT_EQ(probe(w).devices().dop().dsdNativeDevice(), c.native) << c.name;
    }

    // The PCM answer for an unknown device: learned as "no DoP", booted
    // again without DoP entries, and known from then on.
    present({QStringLiteral("Garage Interface")}, {kHiRes});
    sDevices.selections.clear();
    engineSettings().setPlayRate(2822400);
    probe(w).devices().selectedPlayDSDtoPCM();
    EXPECT_EQ(probe(w).devices().dop().userDopList()[0].name, QStringLiteral("Garage Interface"));
    EXPECT_FALSE(probe(w).devices().dop().userDopList()[0].dop);
    EXPECT_TRUE(probe(w).devices().dop().dopAnswered());
    EXPECT_FALSE(probe(w).devices().dop().dopAllowed());
    EXPECT_EQ(sDevices.selections.size(), 1);
    EXPECT_FALSE(texts(probe(w).ui()->comboBox_asioFreq).contains(QStringLiteral("2.8MHz")));
    present({QStringLiteral("Garage Interface")}, {kHiRes});
    EXPECT_TRUE(probe(w).devices().dop().dopKnown());
    EXPECT_EQ(texts(probe(w).ui()->comboBox_asioFreq), withAuto(pcm));

    // The DSD answer: learned as DoP, not booted again.
    present({QStringLiteral("Other Box")}, {kHiRes});
    sDevices.selections.clear();
    probe(w).devices().selectedPlayDSDtoDSD();
    EXPECT_EQ(probe(w).devices().dop().userDopList()[1].name, QStringLiteral("Other Box"));
    EXPECT_TRUE(probe(w).devices().dop().userDopList()[1].dop);
    EXPECT_TRUE(sDevices.selections.isEmpty());
}

// With all ten learned rows taken a PCM answer cannot be remembered: it
// holds for the boot it causes, and picking the device again offers its DoP
// rates (and with them the question) anew.
TEST_F(DevicesWindow, AnAnswerWithNoFreeRowLastsUntilTheDeviceIsPickedAgain) {
    MainWindow &w = *sWindow;
    for (int i = 0; i < kSettingsDopRows; ++i)
        probe(w).devices().dop().userDopList()[i] = {QStringLiteral("Taken %1").arg(i), true};
    const QStringList pcm = {"44.1kHz", "48kHz",    "88.2kHz", "96kHz",    "176.4kHz",
                             "192kHz",  "352.8kHz", "384kHz",  "705.6kHz", "768kHz"};
    const QStringList dop = {"2.8MHz", "5.6MHz", "11.2MHz"};
    QComboBox *rates = probe(w).ui()->comboBox_asioFreq;
    present({QStringLiteral("Garage Interface")}, {kHiRes});
    ASSERT_EQ(texts(rates), withAuto(pcm + dop));

    // Without DoP, 352.8 and 705.6 kHz are listed only after their partners.
    engineSettings().setPlayRate(2822400);
    probe(w).devices().selectedPlayDSDtoPCM();
    QStringList withoutDop = pcm;
    withoutDop.removeAll(QStringLiteral("352.8kHz"));
    withoutDop.removeAll(QStringLiteral("705.6kHz"));
    EXPECT_EQ(texts(rates), withAuto(withoutDop));
    EXPECT_EQ(probe(w).devices().dop().userDopList()[9].name, QStringLiteral("Taken 9"));

    w.on_comboBox_asioDev_activated(1);
    EXPECT_EQ(texts(rates), withAuto(pcm + dop));
}

// A device with DSD rates of its own that also passes DoP lists such a
// rate twice under one text. The two entries are one choice: each sets the
// same play rate, and how DSD then reaches the device (DoP, or native on
// the native-DSD device) depends on the device and the rate alone.
TEST_F(DevicesWindow, BothEntriesOfADsdRateListedTwiceSetTheSameRate) {
    MainWindow &w = *sWindow;
    const QVector<int> dsdToo = kHiRes + QVector<int>{2822400, 5644800, 11289600, 22579200};
    present({QStringLiteral("Garage Interface")}, {dsdToo});
    QComboBox *play = probe(w).ui()->comboBox_asioFreq;
    for (const char *rate : {"2.8MHz", "5.6MHz", "11.2MHz"}) {
        SCOPED_TRACE(rate);
        QVector<int> entries;
        for (int i = 0; i < play->count(); ++i)
            if (play->itemText(i) == QLatin1String(rate)) entries << i;
        ASSERT_EQ(entries.size(), 2);
        for (int i : entries) {
            sDevices.restarts.clear();
            play->setCurrentIndex(i);
            EXPECT_EQ(engineSettings().playRate(), playRates_fromText(QString::fromLatin1(rate)));
            ASSERT_FALSE(sDevices.restarts.isEmpty());
            EXPECT_EQ(sDevices.restarts.last().rate, engineSettings().playRate());
        }
    }
}

TEST_F(DevicesWindow, ClickRefreshAndCaptureBlocks) {
    MainWindow &w = *sWindow;
    present({QStringLiteral("Desk DAC"), QStringLiteral("Studio Out")}, {kUpTo192, kHiRes}, {QStringLiteral("In")});
    w.on_comboBox_asioDev_activated(1);
    const int capacity = probe(w).core().mCaptureBlockFrames;

    // Same outputs (an input change alone does not count): no rebuild.
    sDevices.inputs = {QStringLiteral("In"), QStringLiteral("In 2")};
    sDevices.selections.clear();
    probe(w).devices().selection().DeviceListClicked();
    EXPECT_EQ(probe(w).ui()->comboBox_recDev->count(), 2);
    EXPECT_TRUE(sDevices.selections.isEmpty());
    EXPECT_EQ(probe(w).devices().selection().playDevIndex(), 1);

    // Once the blocks are made (the first monitoring or recording makes
    // them), a larger device buffer grows every capture block; the old ones
    // are kept while the stream may still read them.
    ASSERT_TRUE(probe(w).devices().captureRing().makeCaptureRing());
    ASSERT_EQ(probe(w).core().mCaptureBlockFrames, capacity);
    probe(w).core().freeRetiredCaptureBlocks();
    sDevices.bufferFrames = capacity * 2;
    probe(w).devices().selection().DeviceListClicked();
    EXPECT_EQ(probe(w).core().mCaptureBlockFrames, capacity * 2);
    EXPECT_EQ(probe(w).core().mRetiredCaptureBlocks.size(), size_t(3 * kCoreCaptureBlocks));
    for (int slot = 0; slot < kCoreCaptureBlocks; ++slot) {
        ASSERT_NE(probe(w).core().mCaptureStereo[0][slot], nullptr);
        probe(w).core().mCaptureStereo[0][slot][2 * capacity * 2 - 1] = 1.0;  // the whole block is there
    }
    // A smaller one keeps the larger blocks.
    sDevices.bufferFrames = capacity / 2;
    probe(w).devices().selection().DeviceListClicked();
    EXPECT_EQ(probe(w).core().mCaptureBlockFrames, capacity * 2);
    EXPECT_EQ(probe(w).devices().captureRing().deviceBufferFrames(), capacity / 2);
    // A rate change whose stream restart did not finish in time may leave
    // the stream reading them: they stay. The next one that does frees them.
    const auto restart = probe(w).core().mDevices.restartAt;
    probe(w).core().mDevices.restartAt = [](int, int, int) { return false; };
    probe(w).devices().changeFs(48000);
    EXPECT_EQ(probe(w).core().mRetiredCaptureBlocks.size(), size_t(3 * kCoreCaptureBlocks));
    probe(w).core().mDevices.restartAt = restart;
    probe(w).devices().changeFs(48000);
    EXPECT_TRUE(probe(w).core().mRetiredCaptureBlocks.empty());

    // A renamed output device rebuilds: two devices, the placeholder.
    sDevices.outputs = {QStringLiteral("Desk DAC"), QStringLiteral("Studio Out MkII")};
    probe(w).devices().selection().DeviceListClicked();
    EXPECT_EQ(probe(w).ui()->comboBox_asioDev->itemText(2), QStringLiteral("Studio Out MkII"));
    EXPECT_EQ(probe(w).ui()->comboBox_asioDev->currentIndex(), 0);
    EXPECT_EQ(probe(w).ui()->comboBox_recDev->count(), 3);
}

TEST_F(DevicesWindow, MonitorVolumeAndLabel) {
    MainWindow &w = *sWindow;
    struct Case {
        int dB;
        double kept;
        const char *label;
    };
    const Case cases[] = {{-100, -300.0, "-inf dB"}, {-99, -99.0, "-99 dB"}, {0, 0.0, "0 dB"}};
    for (const Case &c : cases) {
        probe(w).monitor().changeMonitorVolume(c.dB);
        EXPECT_EQ(probe(w).monitor().monitorVolumeDb(), c.kept) << c.dB;
        EXPECT_EQ(probe(w).ui()->label_VolumeDB->text(), QString::fromLatin1(c.label)) << c.dB;
    }
    // Purity follows the record, the volume, the rates and the track count.
    probe(w).material().tracks[0].fileInfo.sampleRate = uint32_t(engineSettings().playRate());
    EXPECT_TRUE(probe(w).devices().checkDsdPurity());
    probe(w).monitor().changeMonitorVolume(-1);
    EXPECT_FALSE(probe(w).devices().checkDsdPurity());
    probe(w).monitor().changeMonitorVolume(0);
    probe(w).material().mixParam.trackCount = 2;
    EXPECT_FALSE(probe(w).devices().checkDsdPurity());
    probe(w).material().mixParam.trackCount = 1;

    // What the engine is told, each time the volume moves: the level, and
    // whether DSD may pass untouched (only at exactly 0 dB here).
    struct Move {
        int dB;
        bool pure;
        double gain;
    };
    for (const Move &m : {Move{0, true, 1.0}, Move{-1, false, 0.8912509381337456}, Move{0, true, 1.0},
                          Move{1, false, 1.1220184543019633}, Move{-100, false, 0.0}, Move{0, true, 1.0}}) {
        SCOPED_TRACE(m.dB);
        engine().dsdPure.store(!m.pure);
        probe(w).monitor().changeMonitorVolume(m.dB);
        EXPECT_EQ(engine().dsdPure.load(), m.pure);
        EXPECT_NEAR(engine().masterVol[0].load(), m.gain, 1e-12);
        EXPECT_NEAR(engine().masterVol[1].load(), m.gain, 1e-12);
    }
}

TEST_F(DevicesWindow, MonitorChannelsFollowTheBootedDevice) {
    MainWindow &w = *sWindow;
    // Emptying record lists that hold entries is no endless echo between
    // the main form's list and the set-up window's.
    present({QStringLiteral("Desk DAC")}, {kUpTo192}, {QStringLiteral("In"), QStringLiteral("In 2")});
    w.on_comboBox_asioDev_activated(1);
    present({QStringLiteral("Desk DAC")}, {kUpTo192}, {QStringLiteral("Desk In")});
    // The device's channel counts, for the channel lists and the engine.
    EXPECT_EQ(probe(w).devices().outputChannels(), 8);
    probe(w).devices().selection().selectPlayRecDevice(1, 1);
    EXPECT_EQ(probe(w).devices().inputChannels(), 2);
    probe(w).devices().setInputChannels(6);
    probe(w).monitor().setupInOutChMenu();
    EXPECT_EQ(probe(w).dialogRecSetup()->inputChannels(), 6u);
    EXPECT_EQ(probe(w).dialogRecSetup()->outputChannels(), 8u);

    // A pair the set-up window lists is selected there; a negative one
    // changes nothing.
    probe(w).monitor().changeInputMonitorCh(2);
    EXPECT_EQ(probe(w).dialogRecSetup()->selectedInputPair(), 2);
    probe(w).monitor().changeInputMonitorCh(-1);
    EXPECT_EQ(probe(w).dialogRecSetup()->selectedInputPair(), 2);

    // The pairs chosen in the set-up window's channel lists reach the
    // engine's monitor as the index of their first channel: "Channel 5-6"
    // is channel index 4. The output side also carries the device's output
    // count (8), up to which the monitor's outputs wrap.
    auto *outputs = probe(w).dialogRecSetup()->findChild<QComboBox *>(QStringLiteral("comboBoxOutputCh"));
    auto *inputs = probe(w).dialogRecSetup()->findChild<QComboBox *>(QStringLiteral("comboBoxInputCh"));
    ASSERT_TRUE(outputs && inputs);
    ASSERT_EQ(outputs->count(), 4);
    ASSERT_EQ(inputs->count(), 3);
    struct Pick {
        int entry;
        const char *text;
        int firstChannel;
    };
    for (const Pick &p : {Pick{1, "Channel 3-4", 2}, Pick{2, "Channel 5-6", 4}, Pick{0, "Channel 1-2", 0}}) {
        SCOPED_TRACE(p.text);
        ASSERT_EQ(outputs->itemText(p.entry), QString::fromLatin1(p.text));
        engine().firstOutputChannel.store(-1);
        engine().inputMonitorChannel.store(-1);
        outputs->setCurrentIndex(p.entry);
        inputs->setCurrentIndex(p.entry);
        EXPECT_EQ(engine().firstOutputChannel.load(), p.firstChannel);
        EXPECT_EQ(engine().maxOutputs.load(), 8);
        EXPECT_EQ(engine().inputMonitorChannel.load(), p.firstChannel);
    }
}
