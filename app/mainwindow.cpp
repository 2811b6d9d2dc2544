// The main window's construction and its shut-down.
//
// Construction makes, in a fixed order, the windows, the work threads, the
// records the real-time engine reads and the display memory of track slot 0,
// binds the conversion library, reads the settings (which boot the saved
// device) and starts the mixer-analysis thread. Shut-down saves the
// settings first, then stops everything with bounded waits and frees what
// construction made. A thread that is still running when its wait is over
// is left alone rather than deleted under its own feet.
#include "app/heaprelease.h"
#include "app/mainwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTextToSpeech>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/mman.h>

#include "app/startupthreads.h"
#include "audiofile/jobs/flac2wavthread.h"
#include "audiofile/jobs/poly2monostethread.h"
#include "base/alignedalloc.h"
#include "dsp/dynamics.h"
#include "editing/cheditstrip.h"
#include "editing/dialogcombine.h"
#include "editing/dialogdelfile.h"
#include "editing/dialogedit.h"
#include "editing/dialogrecsetup.h"
#include "engine/engine.h"
#include "engine/enginesettings.h"
#include "engine/enginethreads.h"
#include "mixer/dialogpeq.h"
#include "mixer/mixer.h"
#include "trace/debugclient.h"
#include "ui_mainwindow.h"
#include "widgets/dialogselectfs.h"
#include "widgets/widgettypes.h"

void *(*MainWindow::sMemoryAllocator)(uint64_t size, uint64_t alignment) = &_aligned_malloc;

namespace {

// The settling pause at the end of construction: 5 s (5,000,000,000 ns)
// wrapped to 32 bits, 5,000,000,000 - 2^32 = 705,032,704 ns (about 0.705 s).
// The program has always paused for the wrapped value, and keeps doing so.
constexpr long kStartSettleNs = static_cast<long>(static_cast<int32_t>(5000000000LL & 0xFFFFFFFFLL));
static_assert(kStartSettleNs == 705032704L, "5 s wrapped to 32 bits");

void sleepNs(long ns) {
    timespec t;
    t.tv_sec = ns / 1000000000L;
    t.tv_nsec = ns % 1000000000L;
    while (nanosleep(&t, &t) != 0) {}
}

}  // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow) {
    heap_setReleasePolicy();
    buildForm();
    // Every block the display and the capture need is checked here, before
    // anything else uses them: a window without them could not run, so it
    // says so and goes no further.
    if (!allocateDisplayMemory()) {
        QMessageBox box(QMessageBox::Critical, tr("Error"), tr("Insufficient Memory."), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    initFirstTrackAndMixRecord();
    makeMixerAndEqualisers();
    makeDevicesAndWorkers();
    prepareEngineAndLibrary();
    startTimersAndTestBlocks();
    prepareFoldersAndSlots();

    // Reading the settings also opens the saved device, so it comes after
    // everything the device layer and the engine need. Shut-down saves them
    // only once they have been read, so a failed start cannot overwrite them
    // with defaults.
    loadParametersFromFile();
    mSettingsLoaded = true;

    setUpControls();
    startAnalysisAndSettle();
    mConstructed = true;
}

MainWindow::~MainWindow() {
    finishApp();
    // What is left goes with the members, in the reverse order of their
    // declaration: the display blocks, the windows without a parent (mixer,
    // volume-graph window, recording set-up and deletion dialogs), then the
    // core (its threads are gone already; the capture ring, the test blocks,
    // the compressor and the library binding go with it), and with the base
    // the objects that have the window as parent.
}

// ---- Construction, step by step ---------------------------------------------

void MainWindow::buildForm() {
    // The widget classes that no form creates stay creatable by name.
    registerWidgetTypes();
    // The library entry points stay null until the conversion library is
    // bound below; everything that calls them checks first.
    mSpeech = new QTextToSpeech(this);
    mCore.getAudioFileInformation = nullptr;
    mCore.getAudioWaveForm = nullptr;
    mCore.id3tagInformation = nullptr;
    // The volume-graph window is made, without a parent, when first shown;
    // it then follows the cursor and sends its edits to the tracks.
    mChEditStrip.setUp([] { return new chEditStrip(nullptr); },
                       [this](chEditStrip &graph) {
                           graph.setCursorPosition(mTransportCtl->cursorFraction());
                           connect(&graph, &chEditStrip::trackEditParamChanged, mFilesCtl,
                                   &FilesController::trackEditParamChangeEvent);
                       });

    // The layout is placed by hand at fixed coordinates, so the window keeps
    // its designed size: no maximise or full-screen buttons.
    ui->setupUi(this);
    makeControllers();
    setUpToolWindows();
    Qt::WindowFlags flags = windowFlags();
    flags &= ~(Qt::WindowMaximizeButtonHint | Qt::WindowFullscreenButtonHint);
    flags |= Qt::CustomizeWindowHint;
    setWindowFlags(flags);
    setFixedSize(sizeHint());

    // The track view draws in device pixels; it needs the screen's ratio
    // before its first paint.
    setMaxWaveLengthThreadID(0);
    setCpuid(0);
    mSettingsPath = composeBackupFilePath();
    mPixelRatio = static_cast<float>(devicePixelRatio());
    ui->widgetTrack1->setInitWindowPizelRatio(
        static_cast<float>(screen() ? screen()->devicePixelRatio() : devicePixelRatio()));

    // The meter drives the left and right bars and their over lamps itself.
    ui->widgetMeter->connectParts(ui->widgetLchMeter, ui->widgetLchOver, ui->widgetRchMeter, ui->widgetRchOver);

    // There is only one driver here, so its row is hidden and the device and
    // rate row moves up into its place.
    ui->widgetTrack1->setGeometry(50, 164, kMainTrackViewWidth, 180);
    ui->comboBox_driver->addItem(QStringLiteral("CoreAudio"));
    ui->frameAudioDriverLabel->hide();
    ui->comboBox_driver->hide();
    ui->lineDriver->hide();
    ui->pushAsioCont->hide();
    ui->frameAsioDevLabel->setGeometry(10, 7, 43, 24);
    ui->comboBox_asioDev->setGeometry(54, 10, 345, 21);
    ui->comboBox_asioFreq->setGeometry(478, 10, 86, 21);
    ui->comboBox_PlayRec->setGeometry(5, 2, 46, 17);
    ui->lineAsioFreq->setGeometry(569, 6, 1, 26);

    // The maker's USB device is looked for once at start; not finding it is
    // not an error.
    mDeviceCtl->selection().usbProbe().serachZOLTUSBAudio();
    ui->comboBox_PlayRec->hide();
}

bool MainWindow::allocateDisplayMemory() {
    // The master's meter ring and peak pair, then a meter ring per track
    // slot. The capture ring's blocks are made when input is first
    // monitored or recorded; until then only their size is kept.
    mCore.mCaptureBlockFrames = kCoreCaptureBlockFrames;
    return mMeters->allocate(sMemoryAllocator, true);
}

void MainWindow::initFirstTrackAndMixRecord() {
    // The first track's display memory and neutral starting values: unity
    // gain, and every envelope closed by a point at the largest position so
    // that no play position runs past its end. The mixer record is handed
    // to the engine only once it is complete. The first track's overview
    // arrays (some 70 MB at the view's width) wait for its first file.
    mOverviewCtl->setWaveLevelLengths();
    mOverviewCtl->arrays().length[0] = 0;
    mOverviewCtl->allocateRecOverview(sMemoryAllocator);
    std::memset(mMaterial.markBuffer, 0, sizeof mMaterial.markBuffer);
    ui->widgetTrack1->mMarks = mMaterial.markBuffer;
    ui->widgetTrack1->mMarkCount = 0;
    mMaterial.singleVolItems[0] = tDspVolItem{0, 1.0, 0.0, 0};
    mMaterial.singleVolItems[1] = tDspVolItem{-1, 1.0, 0.0, 0};
    for (tTrack &track : mMaterial.tracks) {
        tDspVolItem *items = track.envelope;
        items[0] = tDspVolItem{0, 0.0, 0.0, 0};
        items[1] = tDspVolItem{0, 0.0, 1.0, +1};
        items[2] = tDspVolItem{0, 1.0, 0.0, 0};
        items[3] = tDspVolItem{INT64_MAX, 0.0, 0.0, 0};
    }
    mMaterial.mixParam = tMixParam();
    mMaterial.mixParam.trackCount = 1;
    mMaterial.mixParam.ch[0].LL = 1.0;
    mMaterial.mixParam.ch[0].RR = 1.0;
    mMaterial.mixParam.ch[0].gain = 1.0;
    mMaterial.mixParam.ch[0].mute = 1.0f;
    mMaterial.mixParam.ch[0].channels = 2;
    mMaterial.mixParam.masterGain = 1.0;
    mMaterial.mixParam.masterMute = 1.0f;
    mMaterial.mixParam.masterFader = 1.0f;
    gAudioThread_setMixParam(&mMaterial.mixParam);
}

void MainWindow::makeMixerAndEqualisers() {
    // The mixer window is made the first time it is needed; it reads and
    // writes the window's own mixer record, so both see the same gains.
    mMixer.setUp([this] { return new mixer(nullptr, mCore.mReverb); },
                 [this](mixer &window) { readyMixerWindow(window); });
    // The export window is made the first time EXPORT needs it; until then
    // the export region and its list settings wait here.
    mExportWindow.setUp([this] { return new DialogEdit(this, &mMaterial.exportRegion); },
                        [this](DialogEdit &edit) { readyExportWindow(edit); });
    ui->labelEditMode->setSwitchPict(QStringLiteral(":/resources2/parts/stereoMode.png"),
                                     QStringLiteral(":/resources2/parts/multiTrack.png"));

    // Every equaliser slot starts empty so that shut-down can tell which
    // ones were made. The master's band frequencies are set before the
    // records are registered with the engine and the coefficients are
    // computed for the default rate. The equaliser windows are made when
    // they are first opened.
    mMixerCtl->getMemoryForEQ(0);
    mMixerCtl->makeMasterEqualiser();
    tPEQ *master = mMaterial.masterPeq;
    mMixerCtl->publishEqTable();
    setPEQClassToDSP(mCore.mEqTable, master);
    mMixerCtl->resetEQparameters(44100);
}

void MainWindow::readyExportWindow(DialogEdit &edit) {
    connect(&edit, &DialogEdit::convertExecute, mExportCtl, &ExportController::convertExecute);
    connect(&edit, &DialogEdit::bounceCanceled, mExportCtl, &ExportController::bounceCancelEvent);
    // The export window's own tag editor confirmed: the start timecode of
    // the main window's tag record is recomputed.
    connect(&edit, &DialogEdit::tagParamConfirmedExportWindow, mFilesCtl, &FilesController::exportTagConfirmed);
    edit.sendParameters(mMaterial.masterPeq, mMonitorCtl->monitorVolumeDb(), engineSettings().playRate());
    // It follows the device's rate and the monitor volume from now on.
    EngineSettings *settings = &engineSettings();
    connect(settings, &EngineSettings::playRateChanged, &edit, [this, &edit](int rate) {
        edit.sendParameters(mMaterial.masterPeq, engineSettings().monitorVolumeDb(), rate);
    });
    connect(settings, &EngineSettings::monitorVolumeChanged, &edit,
            [this, &edit](double dB) { edit.sendParameters(mMaterial.masterPeq, dB, engineSettings().playRate()); });
    // The list choices as the settings file made them, in its order: each
    // runs the window's own handlers (a format refills the other lists).
    for (const auto &[key, value] : mExportSettings) applyExportSetting(edit, key, value);
}

void MainWindow::readyMixerWindow(mixer &window) {
    window.mMixParam = &mMaterial.mixParam;
    window.setInputChannels(mDeviceCtl->inputChannels());
    // Until a device has told its outputs the window keeps its own two.
    if (mDeviceCtl->outputChannels() > 0) window.setOutputChannels(mDeviceCtl->outputChannels());
    window.showMixState();
    window.trackNameloadEvent(mFilesCtl->keptTrackNames());
    const int tracks = std::clamp<int>(mMaterial.mixParam.trackCount, 1, kMaterialTrackSlots);
    for (int t = 0; t < tracks; ++t) {
        window.delayTimeChangeEvent(t, mMaterial.mixParam.ch[t].delayMs);
        const tPEQ *peq = mMaterial.tracks[t].peq;
        window.selectAllEqOnOffEvent(peq && peq->allOn && *peq->allOn, t);
    }
    // Connected only now, so that handing the window the state above
    // reports nothing back.
    connectMixerWindow(&window);
    // The analysis thread hands the strips their spectrum peaks from now on.
    mCore.mMixerTransactParams.mixer = &window;
    if (mCore.mMixerThread) mCore.mMixerThread->setParams(&mCore.mMixerTransactParams);
}

void MainWindow::makeDevicesAndWorkers() {
    // Every device query and rate change of the window goes through the
    // control thread's device layer, so it exists before the settings are
    // read. The reverb is the core's; the engine and the mixer window, once
    // made, borrow it.
    mCore.mContCoreAudioThread.reset(CContCoreAudioThread::create());
    mCore.mDevices = mainDevices_forLayer(mCore.mContCoreAudioThread);
    mCore.mReverb.reset(new reverb);
    setReverbClassToDSP(mCore.mReverb);
    mMaterial.tracks[0].trackVolume = new dspVolume;
    mMaterial.tracks[0].waveFormThread = waveFormThread::create();
    mMaterial.tracks[0].waveFormThread->setTrackGraphic(ui->widgetTrack1);

    // No recording device is chosen until the settings name one: the
    // device lists the form filled above reported a choice of their own.
    // The combine window is made the first time COMBINE needs it.
    mCombineWindow.setUp([this] { return new DialogCombine(this); }, nullptr);
    mDialogSelectFs = new DialogSelectFs(this);
    mDeviceCtl->selection().clearDeviceChoice();

    // The work threads are made here but started only when a job needs
    // them.
    mCore.mFlac2WavThread.reset(new flac2wavThread(nullptr));
    mCore.mRecEngineThread.reset(recEngineThread::create());
    // The recording set-up window is made when it is first shown. Its state
    // starts as the window's would: recordings go to the music folder, made
    // the current folder here.
    mRecSetupState.folder = recSetupStartFolder();
    mDialogRecSetup.setUp([this] { return new DialogRecSetup(mRecSetupState, nullptr); },
                          [this](DialogRecSetup &window) { connectRecSetupWindow(window); });
    mCore.mVsaThread.reset(vsaThread::create());
    mCore.mPoly2MonosteThread.reset(new poly2monosteThread(nullptr));
    mCore.mMixerThread.reset(mixerThread::create());
    updateControllerWindows();
    ui->pushVsa->hide();

    // The track view refuses edits while the recording state is set.
    setAcceptDrops(true);
    ui->widgetTrack1->mLockWord = mTransportCtl->recorder().recStateWord();
}

void MainWindow::prepareEngineAndLibrary() {
    // The engine's buffers must exist before the first audio thread is
    // registered. A failed allocation is reported but does not keep the
    // window from opening.
    initAudioIoParameters();
    if (allocateAudioThreadMemories() != kEngineMemOk)
        std::fprintf(stderr, "SonvexEditor: the engine's work memory could not be allocated\n");
    if (initAudioThreadMemoryWhole() != kEngineMemOk)
        std::fprintf(stderr, "SonvexEditor: the engine's track buffers could not be allocated\n");
    mMaterial.tracks[0].audioThread = audioThread::create();
    if (initAudioIO_parameters() != kEngineMemOk)
        std::fprintf(stderr, "SonvexEditor: the engine's DSD buffer could not be allocated\n");
    setAudioIoThreadId(mMaterial.tracks[0].audioThread->getThreadIndex(), 0);
    mMaterial.threadCount = 1;
    ui->labelEqIndicator->selectClickControl(kIndicatorClick);

    makeConnectionsFirst();

    // As above, a missing analysis buffer costs only that feature. The
    // reverb's input ring (90 MB) is made when the mixer first switches the
    // effect on.
    if (reserveChFFTbuffer(0) != kEngineMemOk)
        std::fprintf(stderr, "SonvexEditor: the analysis buffers could not be allocated\n");

    // The conversion library is loaded from the program's folder. When it is
    // missing the entry points stay null and files cannot be opened, but the
    // window still runs.
    mCore.mLibrary = &morphexBinding();
    if (mCore.mLibrary->loaded) {
        mCore.getAudioFileInformation = mCore.mLibrary->getAudioFileInformation;
        mCore.getAudioWaveForm = mCore.mLibrary->getAudioWaveForm;
        mCore.id3tagInformation = mCore.mLibrary->id3tagInformation;
        mMaterial.tracks[0].waveFormThread->setWaveFormFunc(mCore.getAudioWaveForm);
    }

    // This also makes the action groups and the bounce thread.
    makeConnectionsSecond();

    // The compressor is owned here and lent to the engine.
    mCore.mDynamics.reset(new ClassDynamics);
    setDynamicsClass(mCore.mDynamics);
    ui->pushDynamics->hide();
}

void MainWindow::startTimersAndTestBlocks() {
    // The meter is told the period it is refreshed at. The first-information
    // popup comes half a second later, once the window is up.
    mLevelTimer = new QTimer(this);
    connect(mLevelTimer, &QTimer::timeout, this, &MainWindow::takeSeveralHundredMili);
    mLevelTimer->start(45);
    ui->widgetMeter->setMeterUpdateTiming(45);
    mRestWatchTimer = new QTimer(this);
    connect(mRestWatchTimer, &QTimer::timeout, this, &MainWindow::watchWhileResting);
    // What the user does can start something the tick must follow: it
    // wakes a resting tick before the action runs.
    qApp->installEventFilter(this);
    mFirstInfoTimer = new QTimer(this);
    connect(mFirstInfoTimer, &QTimer::timeout, this, &MainWindow::showFirstInformationPopup);
    mFirstInfoTimer->start(500);

    QThread::currentThread()->setPriority(QThread::NormalPriority);

    // The DSD mute pattern and the test-signal buffers. The engine replaces
    // these with larger blocks of its own when a device buffer outgrows them
    // (and frees those itself), so the core keeps its own pointers to free
    // what it made.
    mCore.makeTestBlocks();

    mDeviceCtl->selection().setDriverType(0);
    mTransportCtl->setCursorSample(0);
    mOverviewCtl->setWaveZoom(1.0);
    mTransportCtl->setCursorFraction(0.0);
}

void MainWindow::prepareFoldersAndSlots() {
    // Work files land in the music folder; projects start in documents.
    // Both are created so that the first save does not fail on a fresh
    // account.
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(music);
    QDir().mkpath(documents);
    QDir::setCurrent(music);
    mFilesCtl->projectDir().setPath(documents);

    // An empty slot still carries a plausible format, so views that read it
    // before a file is loaded get sane numbers.
    for (int i = 0; i < kMaterialTrackSlots; ++i) {
        mMaterial.tracks[i].path.clear();
        mMaterial.tracks[i].fileInfo = tAudioFileInfo();
        mMaterial.tracks[i].fileInfo.sampleRate = 44100;
        mMaterial.tracks[i].fileInfo.bitsPerSample = 16;
        mMaterial.tracks[i].fileInfo.channels = 2;
    }

    // Tools keeps only the OVER indicator submenu.
    ui->menuTools->clear();
    ui->menuTools->addMenu(ui->menuOVER_Indicator);
}

void MainWindow::setUpControls() {
    // The controls take the values just read; editing stays disabled until
    // a track is loaded.
    ui->widgetFadeBase->makeVolTable();
    ui->widgetFadeBase->mKnob = ui->label_FaderTop;
    // The fader is horizontal: the knob travels the track's width.
    ui->label_FaderTop->mTravel = ui->widgetFadeBase->width();
    ui->widgetFadeBase->setVolumePosition(mMonitorCtl->monitorVolumeDb());
    mMonitorCtl->changeMonitorVolume(static_cast<int>(mMonitorCtl->monitorVolumeDb()));
    ui->labelEqIndicator->changeEqIndicator(mMaterial.masterPeq && mMaterial.masterPeq->allOn &&
                                            *mMaterial.masterPeq->allOn);
    mTransportCtl->setUIOperability(false);
    ui->widgetTrack1->setGeometry(50, 164, kMainTrackViewWidth, 180);
    ui->widgetMeter->setGeometry(262, 70, 492, 40);

    // Controls this build does not offer.
    for (QWidget *w : {static_cast<QWidget *>(ui->labelEqIndicator), static_cast<QWidget *>(ui->pushCh1PEQ),
                       static_cast<QWidget *>(ui->pushButtonAdd), static_cast<QWidget *>(ui->pushEditWin),
                       static_cast<QWidget *>(ui->pushMixer), static_cast<QWidget *>(ui->pushButtonDel),
                       static_cast<QWidget *>(ui->pushButtonEditTag), static_cast<QWidget *>(ui->recButton),
                       static_cast<QWidget *>(ui->labelMark), static_cast<QWidget *>(ui->widgetFadeBase),
                       static_cast<QWidget *>(ui->label_VolumeDB), static_cast<QWidget *>(ui->pushButtonPostFader),
                       static_cast<QWidget *>(ui->labelFadeIn), static_cast<QWidget *>(ui->labelFadeOut),
                       static_cast<QWidget *>(ui->labelGainVal), static_cast<QWidget *>(ui->lineEditGain_dB),
                       static_cast<QWidget *>(ui->pushButtonTlTest), static_cast<QWidget *>(ui->pushLissajous)})
        w->hide();

    ui->waveScrollBar->setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal {    border: 1px solid #2B2B2B;    background: #151515;    height: 15px;    "
        "margin: 0px 20px 0 20px;    border-radius: 2px;}QScrollBar::handle:horizontal {    background: "
        "#373737;    min-width: 20px;    border-radius: 2px;}QScrollBar::add-line:horizontal {    background: "
        "#151515;    width: 20px;    subcontrol-position: right;    subcontrol-origin: margin;    border: 1px "
        "solid #2B2B2B;    border-radius: 2px;}QScrollBar::sub-line:horizontal {    background: #151515;    "
        "width: 20px;    subcontrol-position: left;    subcontrol-origin: margin;    border: 1px solid #2B2B2B; "
        "   border-radius: 2px;}QScrollBar:left-arrow:horizontal, QScrollBar::right-arrow:horizontal {    "
        "width: 3px;    height: 3px;    background: #373737;}QScrollBar::add-page:horizontal, "
        "QScrollBar::sub-page:horizontal {    background: none;}"));
    ui->waveScrollBar->setPageStep(ui->waveScrollBar->maximum() * 4096);
    ui->waveScrollBar->setMinimum(0);
    ui->waveScrollBar->setMaximum(100);

    // The display shows counter and level values a few ticks late, to line
    // up with what is heard; the rings that hold them start empty.
    mTransportCtl->setPlayActive(true);
    mTransportCtl->setAwaitingPlayStart(true);
    mTransportCtl->counter().setCounterRingIndex(0);
    mTransportCtl->counter().clearCounterRings();
    mMeters->resetRings();

    // The meter starts at silence rather than at whatever its memory held.
    {
        const double zero[2] = {0.0, 0.0};
        ui->widgetMeter->setMeterData(zero, 0, 45);
    }

    // The device list is refreshed when it is clicked while nothing plays,
    // so a device plugged in after start shows up.
    ui->comboBox_asioDev->installEventFilter(this);
    if (recSetupRef().count(tRecSetupState::kBits) > 1) recSetupRef().setCurrentIndex(tRecSetupState::kBits, 1);

    // No track is delayed until the user sets one.
    std::memset(getDelayTable(), 0, sizeof(int64_t) * kMaterialTrackSlots);

    // The tag record's text buffers are zero-filled, so a text is always
    // terminated. The picture path holds the temporary file's template,
    // cut to fit with room for the terminator.
    mFilesCtl->allocateTagTexts();
    ui->lineEditRecFileName->hide();
    ui->label_recExt->hide();
    ui->pushSelDir->hide();
    ui->comboBox_recFreq->hide();
    ui->comboBox_recDev->hide();

    // The variable-speed settings get their start values where that feature
    // is wired up, not here.
    ui->labelEditMode->hide();
    ui->labelLevelDB->hide();
}

void MainWindow::startAnalysisAndSettle() {
    // The mixer-analysis thread runs every 40 ms from here to shut-down. Its
    // connections must exist before the job is queued and the mixer record
    // is announced, or the first results would go nowhere.
    mCore.mMixerTransactParams.status = 0;
    mCore.mMixerTransactParams.trackCount = 1;
    mCore.mMixerTransactParams.sampleRate = engineSettings().playRateWord();
    mCore.mMixerTransactParams.mixer = mMixer.built();
    mCore.mMixerTransactParams.testDialog = &mCore.mTestSequence;
    mCore.mMixerThread->setParams(&mCore.mMixerTransactParams);
    mixerTransaction *job = engineJob_mixer();
    makeConnectionsThird();
    mCore.mMixerThread->addTransaction(job);
    emit setMixerParams(&mMaterial.mixParam);

    // The deletion dialog is made, hidden, when first asked for.
    mDialogDelFile.setUp([] { return new DialogDelFile(nullptr); }, nullptr);

    if (DebugClient::sDebugLevel >= 10)
        DebugClient::SendTrace(QStringLiteral("Sonvex Editor Started."), "MAIN", 10, "mainwindow", __LINE__,
                               "MainWindow");

    // Let the engine and a booted sound card settle before the views draw;
    // the waveform view enables its GL drawing only then. A virtual device
    // (or none) has nothing to settle.
    mStartPaused = mDeviceCtl->selection().playDevIndex() > 0 && mCore.mDevices.settles &&
                   mCore.mDevices.settles(mDeviceCtl->selection().playDevIndex() - 1);
    if (mStartPaused) sleepNs(kStartSettleNs);
    ui->widgetTrack1->setGLenable(true);
}

void MainWindow::finishApp() {
    const int trackCount = std::clamp<int>(mMaterial.mixParam.trackCount, 0, kMaterialTrackSlots);

    if (mConstructed) {
        // The watchdog is given a long period and disabled, so the slow,
        // bounded waits below do not trip it. The user's state is saved
        // before anything is stopped, so a hang later cannot lose it.
        setWDT(20000);
        mDeviceCtl->watchdog().setWatchdogEnabled(false);
    }
    if (mSettingsLoaded) saveParametersToFile();

    // An export still converting reads the master equaliser and the tag
    // record, which go below: it is cancelled and awaited first.
    stopExport();
    if (mConstructed) stopPlaybackAndDevice(trackCount);
    releaseTimersAndEqualisers();
    finishWorkersAndEngine();
    removeTemporaryFiles();
    if (mConstructed) takeLoansBackFromEngine();
    releaseTrackSlots();

    delete ui;
    ui = nullptr;
}

// ---- Shut-down, step by step --------------------------------------------------

void MainWindow::stopExport() {
    DialogEdit *edit = mExportWindow.built();
    if (!edit || edit->stopForShutdown(kStartupJoinBoundMs)) return;
    // A conversion that does not end is left alone with what it reads: the
    // window (whose deletion would wait for it), the master equaliser and
    // the tag record stay.
    std::fprintf(stderr, "SonvexEditor: the export did not end within %d ms at shut-down\n", kStartupJoinBoundMs);
    (void)mExportWindow.release();
    mExportStuck = true;
}

void MainWindow::stopPlaybackAndDevice(int trackCount) {
    // Playback stops, and its jobs end, before the device is taken down.
    (void)mTransportCtl->stopAndWaitForJobs(false, TransportController::kStopWaitBoundMs);
    std::fputs("Play Stop OK \n", stdout);
    std::fflush(stdout);

    // The analysis, the device stream and its control thread, each wait
    // bounded (the core's stopDevice).
    std::fputs(mCore.stopDevice(), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);

    // The analysis loop is asked to end through its parameters.
    mCore.endAnalysis();
    for (int i = 0; i < trackCount; ++i) mOverviewCtl->stopWaveFormThread(i);
}

void MainWindow::releaseTimersAndEqualisers() {
    // The windows are hidden and the timers and the library go, so nothing
    // fires or calls into the library from here on.
    const int trackCount = std::clamp<int>(mMaterial.mixParam.trackCount, 0, kMaterialTrackSlots);
    for (int i = 0; i < trackCount; ++i)
        if (mMaterial.tracks[i].peqDialog) mMaterial.tracks[i].peqDialog->hide();
    qApp->removeEventFilter(this);
    delete mRestWatchTimer;
    mRestWatchTimer = nullptr;
    delete mLevelTimer;
    mLevelTimer = nullptr;
    delete mFirstInfoTimer;
    mFirstInfoTimer = nullptr;
    mCore.mLibrary = nullptr;

    // Equaliser records and waveform workers. A worker was asked to
    // stop above; one still busy is not deleted under its own feet. The
    // engine lets go of the records before they go.
    setPEQClassToDSP(nullptr, nullptr);
    for (tTrack &track : mMaterial.tracks) {
        delete track.peq;
        track.peq = nullptr;
        if (track.waveFormThread) track.waveFormThread->stop();
        startup_deleteWhenStopped(track.waveFormThread, 10);
    }
    if (!mExportStuck) delete mMaterial.masterPeq;
    mMaterial.masterPeq = nullptr;
    mMixerCtl->publishEqTable();
}

void MainWindow::finishWorkersAndEngine() {
    // The control, bounce, file, recording and analysis threads, in that
    // order and each wait bounded (the core's finishWorkers).
    mCore.finishWorkers();
    if (!mConstructed) return;

    // The engine's memory and the audio threads; the whole-engine memory
    // goes last, once no audio thread can touch it.
    freeAudhioThreadMemories();
    for (tTrack &track : mMaterial.tracks) {
        if (track.audioThread) track.audioThread->stop();
        startup_deleteWhenStopped(track.audioThread, 30);
    }
    finishAudioThreadMemoryWhole();
}

void MainWindow::removeTemporaryFiles() {
    // Both FLAC decodes whether used or not, the channel split when one
    // happened, the tag picture; then the tag record's text buffers.
    mFilesCtl->removeTemporaryFiles();
    if (!mExportStuck) mFilesCtl->freeTagTexts();
}

void MainWindow::takeLoansBackFromEngine() {
    freeReverbBuffer();
    // With every thread gone and the device stopped nothing reads the
    // mixer window's reverb, the compressor, the mixer record or the
    // equalisers any more: the engine lets go of them before they go with
    // their owners.
    setReverbClassToDSP(nullptr);
    setDynamicsClass(nullptr);
    gAudioThread_setMixParam(nullptr);
    setPEQClassToDSP(nullptr, nullptr);
}

void MainWindow::releaseTrackSlots() {
    // Each slot's meter ring, overview arrays, equaliser window and envelope
    // builder (its threads and equaliser record went above), and the
    // master's meter ring.
    for (tTrack &track : mMaterial.tracks) {
        _aligned_free(track.meterRing);
        track.meterRing = nullptr;
        for (int k = 0; k < kOverviewLevels; ++k) {
            _aligned_free(track.waveMin[k]);
            _aligned_free(track.waveMax[k]);
            track.waveMin[k] = track.waveMax[k] = nullptr;
        }
        delete track.peqDialog;
        track.peqDialog = nullptr;
        delete track.trackVolume;
        track.trackVolume = nullptr;
    }
    mMeters->release();
}
