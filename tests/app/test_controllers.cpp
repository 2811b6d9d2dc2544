// The main window's controllers made without the window: each test builds
// the widgets a controller drives on a plain host widget, the records it
// shares and the controllers below it, and drives the controller through
// its own interface. The device controller runs on the virtual audio
// device through the real device layer, or on devices presented under
// chosen names.
#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/devicecontroller.h"
#include "app/exportcontroller.h"
#include "app/filescontroller.h"
#include "app/material.h"
#include "app/meterrings.h"
#include "app/mixercontroller.h"
#include "app/overviewcontroller.h"
#include "app/sonvexcore.h"
#include "app/transportcontroller.h"
#include "app/transportlogic.h"
#include "base/alignedalloc.h"
#include "boxreader.h"
#include "editing/dialogedit.h"
#include "editing/dialogedittag.h"
#include "editing/dialogpolyfile.h"
#include "engine/analysisrings.h"
#include "engine/engine.h"
#include "engine/enginesettings.h"
#include "engine/enginestate.h"
#include "engine/enginethreads.h"
#include "engine/morphexbinding.h"
#include "meter/metergraphic.h"
#include "mixer/dialogpeq.h"
#include "mixer/eqcontrols.h"
#include "pcmwav.h"
#include "platform/audiohost/virtualdevice.h"
#include "support/widgetcontrols.h"
#include "widgets/faders.h"
#include "widgets/trackgraphic.h"

namespace {

using apptest::BoxReader;
using sxtest::texts;

// The engine's memory as the window's construction makes it, once for the
// whole program; the mixer record is each rig's.
class EngineMemory : public ::testing::Environment {
public:
    void SetUp() override {
        setMorphexLibraryPath(qEnvironmentVariable("SONVEX_BIN_DIR") + QStringLiteral("/libmorphex.so.1"));
        initAudioIoParameters();
        ASSERT_EQ(allocateAudioThreadMemories(), kEngineMemOk);
        ASSERT_EQ(initAudioThreadMemoryWhole(), kEngineMemOk);
        ASSERT_EQ(initAudioIO_parameters(), kEngineMemOk);
    }
    void TearDown() override {
        freeAudhioThreadMemories();
        finishAudioThreadMemoryWhole();
    }
};
const auto *const sEngine = ::testing::AddGlobalTestEnvironment(new EngineMemory);

// What the controllers share and drive, on a host widget of their own: the
// records, the core, the form's widgets and the controllers themselves,
// each made on request with the ones below it.
class ControllerRig : public ::testing::Test {
protected:
    void SetUp() override {
        host.setGeometry(100, 100, 800, 600);
        for (tTrack &track : material.tracks) {
            track.fileInfo.sampleRate = 44100;
            track.fileInfo.bitsPerSample = 16;
            track.fileInfo.channels = 2;
        }
        material.mixParam.trackCount = 1;
        material.mixParam.ch[0].gain = 1.0;
        gAudioThread_setMixParam(&material.mixParam);
        core.mCaptureBlockFrames = kCoreCaptureBlockFrames;
        trackView->setGeometry(50, 164, 700, 180);
        fileName->setGeometry(100, 100, 400, 20);
    }
    void TearDown() override {
        if (files) {
            files->removeTemporaryFiles();
            files->freeTagTexts();
        }
        exports.reset();
        files.reset();
        transport.reset();
        overview.reset();
        // The equaliser windows and records a test had made.
        for (tTrack &track : material.tracks) {
            delete track.peqDialog;
            delete track.peq;
        }
        delete material.masterPeqDialog;
        delete material.masterPeq;
        mixing.reset();
        devices.reset();
        std::fputs(core.stopDevice(), stdout);
        std::fputs("\n", stdout);
        meters.reset();
        for (tTrack &track : material.tracks) {
            _aligned_free(track.meterRing);
            for (int k = 0; k < kTrackWaveLevels; ++k) {
                _aligned_free(track.waveMin[k]);
                _aligned_free(track.waveMax[k]);
            }
        }
        gAudioThread_setMixParam(nullptr);
    }

    // The device controller on the core's device access.
    DeviceController &makeDevices() {
        makeMeters();
        tDeviceWidgets w;
        w.window = &host;
        w.driver = new QComboBox(&host);
        w.playDevice = new QComboBox(&host);
        w.recDevice = new QComboBox(&host);
        w.playRate = new QComboBox(&host);
        w.recRate = new QComboBox(&host);
        w.playOrRec = new QComboBox(&host);
        devices = std::make_unique<DeviceController>(core, material, w);
        tDeviceWindows windows;
        windows.meters = meters.get();
        devices->setWindows(windows);
        return *devices;
    }
    // The device controller on the real device layer, which lists the
    // virtual device.
    DeviceController &makeDevicesOnTheDeviceLayer() {
        core.mContCoreAudioThread.reset(CContCoreAudioThread::create());
        core.mDevices = mainDevices_forLayer(core.mContCoreAudioThread);
        core.makeTestBlocks();
        return makeDevices();
    }
    void makeMeters() {
        if (meters) return;
        meters = std::make_unique<MeterRings>(material, core, meter);
        ASSERT_TRUE(meters->allocate(&_aligned_malloc, true));
    }
    OverviewController &makeOverview() {
        tOverviewWidgets w;
        w.trackView = trackView;
        w.scrollBar = scrollBar;
        overview = std::make_unique<OverviewController>(material, w);
        overview->setStateWords(&recState, &cursorFraction);
        overview->setWaveLevelLengths();
        return *overview;
    }
    MixerController &makeMixing() {
        tMixerWindows w;
        w.window = &host;
        w.eqLamp = eqLamp;
        w.trackView = trackView;
        mixing = std::make_unique<MixerController>(core, material, w);
        return *mixing;
    }
    // The transport with the device, the view and the meters below it.
    TransportController &makeTransport() {
        if (!devices) makeDevices();
        if (!overview) makeOverview();
        tTransportWidgets w;
        w.window = &host;
        w.playButton = playButton;
        w.recButton = new QPushButton(&host);
        w.counter = counter;
        w.file = fileLabels();
        for (QLabel **label : {&w.markLabel, &w.playLabel, &w.fadeIn, &w.fadeOut, &w.inPoint, &w.outPoint, &w.inOut})
            *label = new QLabel(&host);
        w.recFileName = new QLineEdit(&host);
        w.recSetupAction = new QAction(&host);
        w.trackView = trackView;
        w.gainEdit = new QLineEdit(&host);
        w.loadingBar = &loadingBar;
        w.playbackControls = {playButton, counter};
        transport = std::make_unique<TransportController>(core, material, *devices, *overview, *meters, w);
        overview->setStateWords(transport->recorder().recStateWord(), transport->cursorFractionWord());
        return *transport;
    }
    // The files controller with every controller below it.
    FilesController &makeFiles() {
        if (!transport) makeTransport();
        if (!mixing) makeMixing();
        tFilesWidgets w;
        w.window = &host;
        w.trackView = trackView;
        w.file = fileLabels();
        w.jacket = new QLabel(&host);
        w.meter = meter;
        w.eqLamp = eqLamp;
        w.loadingBar = &loadingBar;
        w.splitBar = &splitBar;
        files = std::make_unique<FilesController>(core, material, *devices, *mixing, *overview, *transport, w);
        tFilesWindows windows;
        windows.polyfile = &polyfile;
        windows.editTag = &editTag;
        files->setWindows(windows);
        files->allocateTagTexts();
        return *files;
    }
    // The form's file labels, one set shared by the controllers as on the
    // form.
    tFileLabels fileLabels() {
        if (!labels.time) {
            for (QLabel **label : {&labels.time, &labels.type, &labels.rate, &labels.bits, &labels.channels})
                *label = new QLabel(&host);
            labels.name = fileName;
        }
        return labels;
    }
    ExportController &makeExports(DialogEdit *edit) {
        if (!files) makeFiles();
        tExportWidgets w;
        w.window = &host;
        w.playButton = playButton;
        w.stopButton = new QPushButton(&host);
        w.file = fileLabels();
        exports = std::make_unique<ExportController>(core, material, *devices, *transport, *overview, *files, w);
        exports->setWindows(edit, nullptr);
        return *exports;
    }

    SonvexCore core;
    tMaterial material;
    QWidget host;
    trackGraphic *trackView = new trackGraphic(&host);
    QScrollBar *scrollBar = new QScrollBar(Qt::Horizontal, &host);
    meterGraphic *meter = new meterGraphic(&host);
    eqIndicator *eqLamp = new eqIndicator(&host);
    QPushButton *playButton = new QPushButton(&host);
    QLineEdit *counter = new QLineEdit(&host);
    QLabel *fileName = new QLabel(&host);
    tFileLabels labels;
    QProgressBar loadingBar;
    QProgressBar splitBar;
    DialogPolyfile polyfile;
    DialogEditTag editTag;
    int recState = 0;
    double cursorFraction = 0.0;
    std::unique_ptr<MeterRings> meters;
    std::unique_ptr<DeviceController> devices;
    std::unique_ptr<MixerController> mixing;
    std::unique_ptr<OverviewController> overview;
    std::unique_ptr<TransportController> transport;
    std::unique_ptr<FilesController> files;
    std::unique_ptr<ExportController> exports;
};

// The nominal rate of the cycles the virtual device played since the last
// call.
uint32_t lastPlayedRate() {
    tVirtualCapture capture;
    if (vdev_takeCapture(&capture, true) != 0 || capture.mCycles.empty()) return 0;
    return capture.mCycles.back().mRate;
}

// Waits at most ms for `done`, which another thread makes true.
bool waitUntil(const std::function<bool()> &done, int ms) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.hasExpired(ms)) return done();
        QThread::msleep(1);
    }
    return true;
}

// The order in which the device controller asks the rest of the window for
// things, as one log.
QStringList *recordRequests(DeviceController &d, QStringList *log) {
    QObject::connect(&d, &DeviceController::playbackStopRequested, [log] { *log << QStringLiteral("stop request"); });
    QObject::connect(&d, &DeviceController::stopPressed, [log] { *log << QStringLiteral("stop"); });
    QObject::connect(&engineSettings(), &EngineSettings::playRateChanged, &d,
                     [log](int rate) { *log << QStringLiteral("rate %1").arg(rate); });
    QObject::connect(&d, &DeviceController::countersReset, [log] { *log << QStringLiteral("counters"); });
    return log;
}

using Controllers = ControllerRig;

}  // namespace

// Alone on the real device layer, the device controller lists the virtual
// device, boots it at 44.1 kHz without a file, and a rate chosen from its
// list restarts the stream there; the rest of the window is asked to stop,
// take the new rate and forget its delayed counter in that order.
TEST_F(Controllers, DevicesBootTheVirtualDeviceAndRestartItAtAChosenRate) {
    DeviceController &d = makeDevicesOnTheDeviceLayer();
    QComboBox *rates = d.widgets().playRate;
    // The form connects the list's report by name; here by hand.
    QObject::connect(rates, &QComboBox::currentIndexChanged, &d,
                     &DeviceController::on_comboBox_asioFreq_currentIndexChanged);
    d.selection().on_comboBox_driver_currentIndexChanged(0);

    EXPECT_EQ(texts(d.widgets().playDevice),
              (QStringList{QStringLiteral("(Select Device...)"), QStringLiteral("Sonvex Virtual Device")}));
    EXPECT_EQ(d.selection().playDevIndex(), 1);
    ASSERT_GT(rates->count(), 1);
    EXPECT_EQ(rates->itemText(0), QStringLiteral("AUTO"));
    EXPECT_EQ(engineSettings().playRate(), 44100);
    EXPECT_EQ(core.mContCoreAudioThread->playRate(), 44100u);
    EXPECT_TRUE(d.watchdog().watchdogEnabled());
    EXPECT_EQ(vdev_waitCycles(vdev_cycles() + 3, 3000), 0) << "the stream runs";

    QStringList log;
    recordRequests(d, &log);
    vdev_clearCapture();
    rates->setCurrentIndex(rates->findText(QStringLiteral("96kHz")));
    EXPECT_EQ(engineSettings().playRate(), 96000);
    EXPECT_FALSE(d.autoRate());
    EXPECT_EQ(core.mContCoreAudioThread->playRate(), 96000u);
    EXPECT_EQ(vdev_waitCycles(vdev_cycles() + 3, 3000), 0);
    EXPECT_EQ(lastPlayedRate(), 96000u);
    EXPECT_EQ(log,
              (QStringList{QStringLiteral("stop request"), QStringLiteral("stop"), QStringLiteral("rate 96000"),
                           QStringLiteral("counters")}));
}

// The placeholder entry boots nothing: playback is asked to stop, the rate
// list goes offline and the device layer is not asked to select anything.
// A device again boots it with its own rates.
TEST_F(Controllers, DevicesTakeThePlaceholderOfflineAndBootADeviceAgain) {
    QVector<QPair<int, int>> selections;
    core.mDevices.enumerate = [](QStringList *outputs, QStringList *inputs) {
        *outputs = {QStringLiteral("Desk DAC")};
        inputs->clear();
    };
    core.mDevices.rates = [](int) { return QVector<int>{44100, 48000}; };
    core.mDevices.bufferFrames = [] { return 512; };
    core.mDevices.select = [&selections](int play, int rec) { selections.append({play, rec}); };
    core.mDevices.restartAt = [](int, int, int) { return true; };
    DeviceController &d = makeDevices();
    d.selection().on_comboBox_driver_currentIndexChanged(0);
    ASSERT_EQ(selections, (QVector<QPair<int, int>>{{0, -1}}));
    EXPECT_EQ(texts(d.widgets().playRate),
              (QStringList{QStringLiteral("AUTO"), QStringLiteral("44.1kHz"), QStringLiteral("48kHz")}));

    QStringList log;
    recordRequests(d, &log);
    d.selection().selectPlayRecDevice(0, -1);
    EXPECT_EQ(log, QStringList{QStringLiteral("stop")});
    EXPECT_EQ(texts(d.widgets().playRate), QStringList{QStringLiteral("(offline)")});
    EXPECT_EQ(texts(d.widgets().recRate), QStringList{QStringLiteral("(offline)")});
    EXPECT_EQ(selections.size(), 1);
    EXPECT_EQ(d.selection().playDevIndex(), 0);

    d.selection().selectPlayRecDevice(1, -1);
    EXPECT_EQ(selections.size(), 2);
    EXPECT_EQ(d.selection().playDevIndex(), 1);
    EXPECT_EQ(d.widgets().playRate->count(), 3);
}

// The mixer strips' peak reports, taken on the analysis thread.
struct StripPeaks : tMixerStripAccess {
    void setStripFFTPeakFreq(int strip, float hz) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (strip == 0) last = hz;
    }
    void setStripInputCh(int) override {}
    float lastPeak() {
        std::lock_guard<std::mutex> lock(mutex);
        return last;
    }
    std::mutex mutex;
    float last = 0.0f;
};

// The PCM answer to the DSD-or-PCM question, given while the mixer analysis
// runs, moves the play rate from 2.8 MHz to the PCM rate the device is
// restarted at, and the analysis takes that rate for its next spectra: the
// mixer strip's peak of a tone in the first track's ring moves to the
// tone's frequency at the new rate. The analysis reads the rate on its own
// thread while the answer changes it (the sanitizer build sees how).
TEST_F(Controllers, ThePcmAnswerSetsTheRateTheRunningAnalysisUses) {
    QVector<int> restarts;
    core.mDevices.enumerate = [](QStringList *outputs, QStringList *inputs) {
        *outputs = {QStringLiteral("Garage Interface")};  // unknown: DoP is offered, and the question asked
        inputs->clear();
    };
    core.mDevices.rates = [](int) { return QVector<int>{44100, 48000, 88200, 96000, 176400, 192000}; };
    core.mDevices.bufferFrames = [] { return 512; };
    core.mDevices.select = [](int, int) {};
    core.mDevices.restartAt = [&restarts](int, int, int rate) {
        restarts.append(rate);
        return true;
    };
    material.tracks[0].path = QStringLiteral("take.dsf");
    material.tracks[0].fileInfo.sampleRate = 2822400;
    DeviceController &d = makeDevices();
    // The learned rows as a first start leaves them: none of them names the
    // device.
    for (int i = 0; i < kSettingsDopRows; ++i) d.dop().userDopList()[i] = gEditorDefaults.dopRows[i];
    MixerController &m = makeMixing();
    d.selection().on_comboBox_driver_currentIndexChanged(0);
    ASSERT_EQ(engineSettings().playRate(), 2822400);

    // A tone centred on bin 1000 of the analysis in the first track's ring;
    // at 192 kHz its peak reads (2 x 1000 + 1) x 192000 / 32768 Hz.
    constexpr int kBin = 1000;
    constexpr float kPeakAt192k = 11724.609f;
    ASSERT_EQ(allocateChFFTbuffer(0), kEngineMemOk);
    std::vector<double> tone(2 * kTrackRingFrames);
    for (int i = 0; i < kTrackRingFrames; ++i)
        tone[2 * i] = tone[2 * i + 1] = 0.5 * std::sin(2.0 * M_PI * kBin * i / kFftOrder);
    appendTrackRing(engine().analysis, 0, tone.data(), kTrackRingFrames, 1);

    StripPeaks strips;
    core.mMixerThread.reset(mixerThread::create());
    core.mMixerTransactParams.mixer = &strips;
    m.tellAnalysisTrackCount(1);
    core.mMixerThread->openMixerWindowEvent();
    core.mMixerThread->addTransaction(engineJob_mixer());
    const auto peakWithin = [&strips](float lo, float hi) {
        return waitUntil([&] { return strips.lastPeak() > lo && strips.lastPeak() < hi; }, 60000);
    };
    ASSERT_TRUE(peakWithin(0.0f, kPeakAt192k * 0.99f)) << "no analysis at 2.8 MHz: " << strips.lastPeak();

    d.selectedPlayDSDtoPCM();
    EXPECT_EQ(engineSettings().playRate(), 192000);
    ASSERT_FALSE(restarts.isEmpty());
    EXPECT_EQ(restarts.last(), 192000);
    EXPECT_TRUE(peakWithin(kPeakAt192k * 0.9999f, kPeakAt192k * 1.0001f))
        << "the analysis kept its old rate: " << strips.lastPeak();

    ASSERT_TRUE(core.mMixerThread->stopAndWait(120000));
    freeChFFTbuffer(0);
}

// Zooming in brings the cursor to the middle of the view where it can; a
// cursor that leaves the view scrolls it, unless the user holds the slider;
// zooming out to one shows the whole material from its start.
TEST_F(Controllers, OverviewKeepsTheCursorInViewAsItZooms) {
    material.tracks[0].fileInfo.totalSamples = 441000;
    OverviewController &o = makeOverview();
    const int64_t L = o.waveLevelLength()[0];
    ASSERT_EQ(L, int64_t(trackView->width()) * kOverviewLevelFactors[0]);
    cursorFraction = 0.75;

    o.on_zoomInTimeButton_clicked();
    EXPECT_EQ(o.waveZoom(), 2.0);
    EXPECT_EQ(o.viewOffset(), L / 2);
    EXPECT_DOUBLE_EQ(o.calcCurrentCursor(cursorFraction), 0.5);
    o.on_zoomInTimeButton_clicked();
    EXPECT_EQ(o.waveZoom(), 4.0);
    EXPECT_EQ(o.viewOffset(), L * 5 / 8);
    EXPECT_DOUBLE_EQ(o.calcCurrentCursor(cursorFraction), 0.5);

    // Out of the view on the right: held, the view stays; let go, it
    // follows the cursor.
    cursorFraction = 0.95;
    o.waveSliderPressed();
    o.placeCursorFollowingView();
    EXPECT_EQ(o.viewOffset(), L * 5 / 8);
    o.waveSliderReleased();
    o.placeCursorFollowingView();
    EXPECT_EQ(o.viewOffset(), L * 3 / 4);
    EXPECT_EQ(o.waveParams().firstColumn, L * 3 / 4);

    o.on_zoomOutTimeButton_clicked();
    o.on_zoomOutTimeButton_clicked();
    EXPECT_EQ(o.waveZoom(), 1.0);
    EXPECT_EQ(o.viewOffset(), 0);
    EXPECT_EQ(scrollBar->maximum(), 100);
}

// With its device, view and meters below it and no window: a typed counter
// moves the cursor (held to the material's end), the in and out keys send
// the cursor's place to the view, and a start without a file is refused
// with the window's warning.
TEST_F(Controllers, TransportTakesTypedPositionsKeysAndRefusesAStartWithoutAFile) {
    material.tracks[0].fileInfo.totalSamples = 441000;  // 10 s at 44.1 kHz
    TransportController &t = makeTransport();

    const struct {
        const char *typed;
        int64_t cursor;
    } cases[] = {{"00:00:05.50", 242550}, {"00:01:00.00", 441000}, {"", 0}};
    for (const auto &c : cases) {
        t.setCursorSample(0);
        counter->setText(QString::fromLatin1(c.typed));
        t.timeCounterEnterPressed();
        EXPECT_EQ(t.cursorSample(), c.cursor) << c.typed;
    }
    EXPECT_EQ(counter->text(), QStringLiteral("00:00:00.00"));

    QSignalSpy in(&t, &TransportController::moveInPoint);
    QSignalSpy out(&t, &TransportController::moveOutPoint);
    t.setCursorFraction(0.25);
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    t.keyPressEvent(&f1);
    t.keyPressEvent(&f2);
    ASSERT_EQ(in.count(), 1);
    ASSERT_EQ(out.count(), 1);
    EXPECT_DOUBLE_EQ(in.at(0).at(0).toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(out.at(0).at(0).toDouble(), 0.25);

    BoxReader reader;
    playButton->setCheckable(true);
    playButton->setChecked(true);
    t.on_playButton_clicked();
    EXPECT_FALSE(playButton->isChecked());
    EXPECT_EQ(reader.boxes, QStringList{QStringLiteral("File Not Opened|Please open audio file.")});
    EXPECT_EQ(t.transportCommand(), int(kTransportNone));
}

// With the library bound and the controllers below it, a WAV file becomes
// the first track: described, named on the form and its overview job
// started; a file the library cannot read is refused aloud and the track
// stays.
TEST_F(Controllers, FilesOpenAFileAsTheFirstTrackAndRefuseAnUnreadableOne) {
    core.mLibrary = &morphexBinding();
    ASSERT_TRUE(core.mLibrary->loaded);
    core.getAudioFileInformation = core.mLibrary->getAudioFileInformation;
    core.id3tagInformation = core.mLibrary->id3tagInformation;
    makeDevices();
    FilesController &f = makeFiles();
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("first take.wav"));
    ASSERT_TRUE(wavtest::writeWav(wav, 48000, 24, 2, 4800));

    BoxReader reader;
    f.openFile(wav, kFileOpenReplace);
    EXPECT_TRUE(reader.boxes.isEmpty()) << reader.boxes.join(QLatin1Char(';')).toStdString();
    EXPECT_EQ(material.tracks[0].path, wav);
    EXPECT_EQ(material.tracks[0].fileInfo.sampleRate, 48000u);
    EXPECT_EQ(material.tracks[0].fileInfo.totalSamples, 4800u);
    EXPECT_EQ(material.mixParam.trackCount, 1);
    EXPECT_EQ(f.displayPath(), wav);
    EXPECT_EQ(fileName->text(), QStringLiteral("first take.wav"));
    EXPECT_EQ(material.tracks[0].waveJobActive, 1);
    EXPECT_EQ(transport->cursorSample(), 0);

    const QString bad = dir.filePath(QStringLiteral("noise.wav"));
    QFile noise(bad);
    ASSERT_TRUE(noise.open(QIODevice::WriteOnly));
    noise.write(QByteArray(64, 'x'));
    noise.close();
    f.openFile(bad, kFileOpenReplace);
    ASSERT_EQ(reader.boxes.size(), 1);
    EXPECT_TRUE(reader.boxes.first().contains(QStringLiteral("noise.wav"))) << reader.boxes.first().toStdString();
    EXPECT_EQ(material.tracks[0].path, wav) << "the open track stays";
}

// EXPORT without a file: the window's warning, the play button off, and
// the export window stays hidden.
TEST_F(Controllers, ExportWithoutAFileWarnsAndShowsNoExportWindow) {
    DialogEdit edit;
    ExportController &e = makeExports(&edit);
    BoxReader reader;
    playButton->setCheckable(true);
    playButton->setChecked(true);
    e.on_pushButtonEdit_clicked();
    EXPECT_EQ(reader.boxes, QStringList{QStringLiteral("File Not Opened|Please open audio file.")});
    EXPECT_FALSE(playButton->isChecked());
    EXPECT_FALSE(edit.isVisible());
}

// A rate chosen from the list re-rates every equaliser once the device runs
// at it: the records of the tracks in use, the master's record while its
// window is not made, and every window made, each following the rate by
// itself; a window made later starts at the rate then.
TEST_F(Controllers, EqualisersFollowTheRateTheDeviceIsRestartedAt) {
    core.mDevices.enumerate = [](QStringList *outputs, QStringList *inputs) {
        *outputs = {QStringLiteral("Desk DAC")};
        inputs->clear();
    };
    core.mDevices.rates = [](int) { return QVector<int>{44100, 48000, 96000}; };
    core.mDevices.bufferFrames = [] { return 512; };
    core.mDevices.select = [](int, int) {};
    core.mDevices.restartAt = [](int, int, int) { return true; };
    DeviceController &d = makeDevices();
    QComboBox *rates = d.widgets().playRate;
    QObject::connect(rates, &QComboBox::currentIndexChanged, &d,
                     &DeviceController::on_comboBox_asioFreq_currentIndexChanged);
    d.selection().on_comboBox_driver_currentIndexChanged(0);
    MixerController &m = makeMixing();
    material.mixParam.trackCount = 2;
    ASSERT_EQ(m.getMemoryForEQ(0), 0);
    ASSERT_EQ(m.getMemoryForEQ(1), 0);
    m.makeMasterEqualiser();
    DialogPeq *first = m.eqWindow(0);
    ASSERT_NE(first, nullptr);
    const auto recordRates = [](const tPEQ *peq) {
        QVector<double> fs;
        for (const peakEq &band : peq->band) fs << band.mFs;
        return fs;
    };

    rates->setCurrentIndex(rates->findText(QStringLiteral("96kHz")));
    const QVector<double> at96k(kEqBands, 96000.0);
    EXPECT_EQ(recordRates(material.tracks[0].peq), at96k);
    EXPECT_EQ(recordRates(material.tracks[1].peq), at96k);
    EXPECT_EQ(recordRates(material.masterPeq), at96k);
    EXPECT_EQ(first->sampleRate(), 96000);
    DialogPeq *second = m.eqWindow(1);
    DialogPeq *master = m.masterEqWindow();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(second->sampleRate(), 96000);
    EXPECT_EQ(master->sampleRate(), 96000);

    rates->setCurrentIndex(rates->findText(QStringLiteral("48kHz")));
    const QVector<double> at48k(kEqBands, 48000.0);
    for (DialogPeq *window : {first, second, master}) EXPECT_EQ(window->sampleRate(), 48000) << window->mTrackId;
    EXPECT_EQ(recordRates(material.tracks[0].peq), at48k);
    EXPECT_EQ(recordRates(material.tracks[1].peq), at48k);
    EXPECT_EQ(recordRates(material.masterPeq), at48k);
    EXPECT_EQ(master->boundRecord(), material.masterPeq);
}

// The equaliser windows' on/off report: the master's also lights the main
// form's lamp, a track's goes to the mixer window alone, and any other id
// is ignored.
TEST_F(Controllers, MixingPassesEqualiserSwitchesOn) {
    makeDevices();
    MixerController &m = makeMixing();
    QSignalSpy toMixer(&m, &MixerController::allEqOnOffToMixer);
    const struct {
        int on, id;
        bool reported;
    } cases[] = {{1, kMixerEqMasterId, true}, {0, 3, true}, {1, kMaterialTrackSlots, false}, {1, -1, false}};
    for (const auto &c : cases) {
        toMixer.clear();
        m.selAllEqOnOff(c.on, c.id);
        ASSERT_EQ(toMixer.count(), c.reported ? 1 : 0) << c.id;
        if (c.reported) {
            EXPECT_EQ(toMixer.at(0).at(1).toInt(), c.id);
        }
    }
}
