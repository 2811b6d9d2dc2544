// The main window's connections and its controllers: the controllers made
// with the form and connected to each other, the form's widgets, the
// windows and the work threads connected to the controllers' slots, the
// controllers' and the window's signals to the track view, the mixer window
// and the mixer-analysis thread, and the exclusive action groups. Nothing
// here connects back into the window: it only says who talks to whom.
//
// Every connection names its signal and slot as member pointers, so that a
// signature that drifts apart fails to compile instead of silently failing
// to connect. Signals from work threads arrive queued on the GUI thread;
// the pointer types they carry are registered here.
#include "app/devicecontroller.h"
#include "app/mainwindow.h"
#include "app/meterrings.h"
#include "ui_mainwindow.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMetaType>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>

#include "audiofile/jobs/flac2wavthread.h"
#include "audiofile/jobs/poly2monostethread.h"
#include "editing/cheditstrip.h"
#include "editing/dialogedit.h"
#include "editing/dialogrecsetup.h"
#include "engine/engine.h"
#include "engine/enginesettings.h"
#include "engine/enginethreads.h"
#include "mixer/dialogpeq.h"
#include "mixer/mixer.h"
#include "widgets/dialogselectfs.h"

namespace {

// An exclusive group of the actions, owned by `parent`.
void exclusiveGroup(QObject *parent, std::initializer_list<QAction *> actions) {
    // The group is a child of its parent, so no pointer to it is kept and it goes when the parent
    // does. Qt keeps an action in one group at a time: listing an action in a second call would
    // take it out of the first group.
    auto *group = new QActionGroup(parent);
    group->setExclusive(true);
    for (QAction *a : actions) group->addAction(a);
}

// The form's labels that describe the file.
tFileLabels fileLabelsOf(Ui::MainWindow *ui) {
    // The labels are borrowed from the form, not made here. The transport, files and export widget
    // sets each get this same set, so those three controllers share one group of labels and the
    // last to write a label decides what it shows.
    tFileLabels labels;
    labels.time = ui->label_orgTime;
    labels.type = ui->label_orgFileType;
    labels.rate = ui->label_orgFreq;
    labels.bits = ui->label_orgBit;
    labels.channels = ui->label_orgCh;
    labels.name = ui->label_orgFileNameArea;
    return labels;
}

}  // namespace

// The order of the resets is fixed by the constructors: each controller takes references to those
// made before it, and dereferencing a holder that is still empty would be undefined. The device
// controller comes before the monitor and transport controllers, the overview before the
// transport, and the files controller before the export controller. Whatever has to point the
// other way is handed over afterwards, by a setter or a signal.
void MainWindow::makeControllers() {
    mMeters.reset(new MeterRings(mMaterial, mCore, ui->widgetMeter));
    tDeviceWidgets devices;
    devices.window = this;
    devices.driver = ui->comboBox_driver;
    devices.playDevice = ui->comboBox_asioDev;
    devices.recDevice = ui->comboBox_recDev;
    devices.playRate = ui->comboBox_asioFreq;
    devices.recRate = ui->comboBox_recFreq;
    devices.playOrRec = ui->comboBox_PlayRec;
    mDeviceCtl.reset(new DeviceController(mCore, mMaterial, devices));
    tMonitorWidgets monitor;
    monitor.volumeLabel = ui->label_VolumeDB;
    monitor.fader = ui->widgetFadeBase;
    mMonitorCtl.reset(new MonitorController(mMaterial, *mDeviceCtl, monitor));
    // The mixer controller starts with an empty set of windows; updateControllerWindows fills it
    // in at the end of this method.
    mMixerCtl.reset(new MixerController(mCore, mMaterial, tMixerWindows()));
    mEffectsCtl.reset(new EffectsController(mCore));
    tOverviewWidgets overview;
    overview.trackView = ui->widgetTrack1;
    overview.scrollBar = ui->waveScrollBar;
    // This is the address of the holder, not of the strip. The strip is made when the holder is
    // asked for it, so passing the address does not build the window.
    overview.volumeGraph = &mChEditStrip;
    mOverviewCtl.reset(new OverviewController(mMaterial, overview));
    mTransportCtl.reset(
        new TransportController(mCore, mMaterial, *mDeviceCtl, *mOverviewCtl, *mMeters, transportWidgets()));
    // The device controller had to exist before the transport could be made, so it could not get
    // the recorder's state in its own constructor. It gets it here, as soon as there is a
    // recorder.
    mDeviceCtl->setRecordingState(mTransportCtl->recorder().recStateWord());
    mFilesCtl.reset(
        new FilesController(mCore, mMaterial, *mDeviceCtl, *mMixerCtl, *mOverviewCtl, *mTransportCtl, filesWidgets()));
    // The export controller refers to the device, transport, overview and files controllers, so it
    // can only be made after all four.
    mExportCtl.reset(new ExportController(mCore, mMaterial, *mDeviceCtl, *mTransportCtl, *mOverviewCtl, *mFilesCtl,
                                          exportWidgets()));
    // The overview is in the same position as the device controller: the transport's constructor
    // needed it first, so the recording state and the cursor fraction reach it afterwards.
    mOverviewCtl->setStateWords(mTransportCtl->recorder().recStateWord(), mTransportCtl->cursorFractionWord());
    // This dereferences each controller and the meters, so it has to follow the last reset.
    updateControllerWindows();

    // What the device's changes ask of the transport and the equalisers.
    TransportController *transport = mTransportCtl;
    // The device is stopped or set up again right after these: the jobs
    // must have let go of it first (bounded).
    connect(mDeviceCtl, &DeviceController::stopPressed, transport,
            [transport] { (void)transport->stopAndWaitForJobs(true, TransportController::kStopWaitBoundMs); });
    // The wait works only because the lambda runs inside the emit, on the thread the transport
    // lives on. A queued connection would let the device controller go on before the jobs had been
    // asked to stop. The transport is also the connection's context object, so the captured
    // pointer is not used after the transport is destroyed.
    connect(mDeviceCtl, &DeviceController::playbackStopRequested, transport,
            [transport] { (void)transport->stopAndWaitForJobs(false, TransportController::kStopWaitBoundMs); });
    connect(mDeviceCtl, &DeviceController::countersReset, transport, &TransportController::countersReset);
    // A delay moves its track along the view's time axis.
    connect(mMixerCtl, &MixerController::trackDelayChanged, mOverviewCtl, &OverviewController::redrawView);
    // The master equaliser window's Lissajous button opens the Lissajous window.
    connect(mMixerCtl, &MixerController::lissajousRequested, mEffectsCtl, &EffectsController::lissajousWinRequested);
}

// Collects the form's widgets for the transport controller's constructor. The form has to be set
// up before makeControllers calls this, because the pointers are read from it here and copied into
// the result.
tTransportWidgets MainWindow::transportWidgets() {
    tTransportWidgets w;
    w.window = this;
    w.playButton = ui->playButton;
    w.recButton = ui->recButton;
    w.counter = ui->lineEditTime;
    w.markLabel = ui->labelMark;
    w.file = fileLabelsOf(ui);
    w.recFileName = ui->lineEditRecFileName;
    w.playLabel = ui->labelPlay;
    w.recSetupAction = ui->actionRec_Setup;
    w.trackView = ui->widgetTrack1;
    w.fadeIn = ui->labelFadeIn;
    w.fadeOut = ui->labelFadeOut;
    w.inPoint = ui->labelInPoint;
    w.outPoint = ui->labelOutPoint;
    w.inOut = ui->labelInOut;
    w.gainEdit = ui->lineEditGain_dB;
    w.loadingBar = &mLoadingBar;
    // The play button and the counter are in this list as well as in their own fields, while the
    // record button is only in its own field. A control that should be treated together with these
    // has to be added here by hand.
    w.playbackControls = {ui->setPointButtonSetIn, ui->setPointButtonSetOut, ui->pushButtonEdit,
                          ui->zeroPlayButton,      ui->stopButton,           ui->playButton,
                          ui->lineEditTime,        ui->zoomInLevelButton,    ui->zoomOutLevelButton,
                          ui->zoomInTimeButton,    ui->zoomOutTimeButton};
    return w;
}

// Gives the controllers the windows they may need. Most go as the address of a holder, which stays
// valid whether or not the window has been made. The file-rate window and the speech engine go by
// their present value instead, so if either is replaced later this method has to run again before
// the controllers see the new one. It needs all controllers to exist.
void MainWindow::updateControllerWindows() {
    tDeviceWindows windows;
    windows.recSetup = recSetupRef();
    windows.selectFs = mDialogSelectFs;
    windows.meters = mMeters;
    mDeviceCtl->setWindows(windows);
    tMonitorWindows monitoring;
    monitoring.recSetup = recSetupRef();
    monitoring.oscillator = &mOscillatorWindow;
    monitoring.mixerWindow = &mMixer;
    mMonitorCtl->setWindows(monitoring);
    mMeters->setWindows(&mMixer, &mDynamicsWindow);

    tMixerWindows mixing;
    mixing.window = this;
    mixing.eqLamp = ui->labelEqIndicator;
    mixing.trackView = ui->widgetTrack1;
    mixing.volumeGraph = &mChEditStrip;
    mixing.mixerWindow = &mMixer;
    mMixerCtl->setWindows(mixing);

    tEffectsWindows effects;
    effects.oscillator = &mOscillatorWindow;
    effects.vsa = &mVsaWindow;
    effects.dynamics = &mDynamicsWindow;
    effects.lissajous = &mLissajousWindow;
    effects.tlTest = &mTlTestWindow;
    mEffectsCtl->setWindows(effects);

    tTransportWindows transport;
    transport.edit = &mExportWindow;
    transport.recSetup = recSetupRef();
    transport.speech = mSpeech;
    mTransportCtl->setWindows(transport);

    tFilesWindows files;
    files.polyfile = &mPolyfileWindow;
    files.editTag = &mTagWindow;
    files.volumeGraph = &mChEditStrip;
    files.mixerWindow = &mMixer;
    mFilesCtl->setWindows(files);
    mExportCtl->setWindows(&mExportWindow, &mCombineWindow);
}

tExportWidgets MainWindow::exportWidgets() {
    tExportWidgets w;
    w.window = this;
    w.playButton = ui->playButton;
    w.stopButton = ui->stopButton;
    w.file = fileLabelsOf(ui);
    return w;
}

tFilesWidgets MainWindow::filesWidgets() {
    tFilesWidgets w;
    w.window = this;
    w.trackView = ui->widgetTrack1;
    w.file = fileLabelsOf(ui);
    w.jacket = ui->labelJacket;
    w.meter = ui->widgetMeter;
    w.eqLamp = ui->labelEqIndicator;
    w.loadingBar = &mLoadingBar;
    w.splitBar = &mSplitBar;
    return w;
}

// For each window setUp gets two functions, one that makes it and one that connects it. The second
// reads the controllers when it runs, not now, so they have to exist by the time a window is first
// asked for and must outlive that moment.
void MainWindow::setUpToolWindows() {
    // Each is made without a parent the first time it is shown or asked
    // for, and connected then.
    mOscillatorWindow.setUp(
        [] { return new DialogOscillator(nullptr); },
        [this](DialogOscillator &osc) {
            // The device's input pairs, listed before the list is
            // connected: its first pair is the one monitored so far.
            osc.setAsioInputCh(unsigned(std::max(0, mDeviceCtl->inputChannels())));
            // The channel list is filled before this point, so whatever the window signals while
            // it is being filled reaches no controller. Moving these connections above it could
            // change the monitored pair just by opening the window.
            connect(&osc, &DialogOscillator::selOscOnOff, mEffectsCtl, &EffectsController::oscIndicatorChanged);
            connect(&osc, &DialogOscillator::freqChanged, mEffectsCtl, &EffectsController::oscFreqChanged);
            connect(&osc, &DialogOscillator::levelChanged, mEffectsCtl, &EffectsController::oscLevelChanged);
            connect(&osc, &DialogOscillator::oscParamChanged, mEffectsCtl, &EffectsController::oscParamChanged);
            // This window does not report to the effects controller alone: its frame display
            // settings go to the transport's counter, the input monitor switch to the recorder,
            // and the choice of monitored channels to the monitor controller.
            connect(&osc, &DialogOscillator::digitFrameChanged, &mTransportCtl->counter(),
                    &TransportCounter::digitFrameChanged);
            connect(&osc, &DialogOscillator::selectInMonitorEnToMain, &mTransportCtl->recorder(),
                    &TransportRecorder::selectInMonitorEn);
            connect(&osc, &DialogOscillator::changeInputMoniCh, mMonitorCtl, &MonitorController::changeInputMonitorCh);
            connect(&osc, &DialogOscillator::ncPhaseClicked, mEffectsCtl, &EffectsController::ncPhaseClicked);
            connect(&osc, &DialogOscillator::showSubFrameCheckBoxClicked, &mTransportCtl->counter(),
                    &TransportCounter::showSubFrameCheckEvent);
            // The play rate now, and the rate of every device restart after.
            osc.setCurrentSampleRate(engineSettings().playRate());
            // The signal only tells of later changes, which is why the rate is also set directly
            // first. Opened at 48000, the window gets 48000 from the call; a later change to 96000
            // comes through this connection. Qt drops the connection when the window is destroyed.
            connect(&engineSettings(), &EngineSettings::playRateChanged, &osc,
                    &DialogOscillator::setCurrentSampleRate);
        });
    mTagWindow.setUp([] { return new DialogEditTag(nullptr); },
                     [this](DialogEditTag &tag) {
                         connect(&tag, &DialogEditTag::id3paramsConfirmed, mFilesCtl,
                                 &FilesController::tagParamConfirmed);
                     });
    mVsaWindow.setUp([] { return new DialogVsa(nullptr); },
                     [this](DialogVsa &vsa) {
                         EffectsController *m = mEffectsCtl;
                         connect(&vsa, &DialogVsa::vsaSwitchClocked, m, &EffectsController::vsaSwitchClicked);
                         connect(&vsa, &DialogVsa::vsaKeyChanged, m, &EffectsController::vsaKeyChanged);
                         connect(&vsa, &DialogVsa::vsaSpeedChanged, m, &EffectsController::vsaSpeedChanged);
                         // On and off are separate signals for both the high and the low switch,
                         // so all four connections are needed; with one left out, that switch
                         // would act in one direction only.
                         connect(&vsa, &DialogVsa::qmfHighON, m, &EffectsController::qmfHighON);
                         connect(&vsa, &DialogVsa::qmfHighOFF, m, &EffectsController::qmfHighOFF);
                         connect(&vsa, &DialogVsa::qmfLoON, m, &EffectsController::qmfLoON);
                         connect(&vsa, &DialogVsa::qmfLoOFF, m, &EffectsController::qmfLoOFF);
                         connect(&vsa, &DialogVsa::vsaUnitChanged, m, &EffectsController::vsaUnitSizeChanged);
                         connect(&vsa, &DialogVsa::vsaFadeChanged, m, &EffectsController::vsaFadeChanged);
                         connect(&vsa, &DialogVsa::vsaBankNumChanged, m, &EffectsController::vsaBankNumChanged);
                         connect(&vsa, &DialogVsa::vsaBankDelayChanged, m, &EffectsController::vsaBankDelayChanged);
                     });
    mDynamicsWindow.setUp(
        [] { return new DialogDynamics(nullptr); },
        [this](DialogDynamics &dyn) {
            EffectsController *m = mEffectsCtl;
            connect(&dyn, &DialogDynamics::dynamicsEnable, m, &EffectsController::dynamicsEnabled);
            connect(&dyn, &DialogDynamics::attackTimeChanged, m, &EffectsController::dynamicsAttackChanged);
            connect(&dyn, &DialogDynamics::releaseTimeChanged, m, &EffectsController::dynamicsReleaseChanged);
            connect(&dyn, &DialogDynamics::thresholdLevelChanged, m, &EffectsController::dynamicsThresholdChanged);
            connect(&dyn, &DialogDynamics::ratioChanged, m, &EffectsController::dynamicsRatioChanged);
            connect(&dyn, &DialogDynamics::makeupGainChanged, m, &EffectsController::dynamicsMakeupChanged);
        });
    mPolyfileWindow.setUp([] { return new DialogPolyfile(nullptr); },
                          [this](DialogPolyfile &poly) {
                              connect(&poly, &DialogPolyfile::channelSelected, mFilesCtl,
                                      &FilesController::selectChannelOfPolyEvent);
                          });
    // There is no connecting step, as nothing listens to this window. It is opened by way of the
    // effects controller, which holds the address of its holder.
    mLissajousWindow.setUp([] { return new DialogLissajous(nullptr); }, nullptr);
    // The test sequence finds this window through an atomic pointer, not a signal. The release
    // store comes after construction, so a thread that loads the pointer with acquire order also
    // sees the finished object.
    mTlTestWindow.setUp(
        [] { return new DialogTlTest(nullptr); },
        [this](DialogTlTest &test) { mCore.mTestSequence.mDialog.store(&test, std::memory_order_release); });
}

// Has to run after makeControllers, whose controllers are the receivers here, and before the
// conversion threads first signal.
void MainWindow::makeConnectionsFirst() {
    // A queued signal needs its argument types known to Qt's meta-type system, or the call is not
    // delivered. The text has to match the type as it is written in the signal. The connections
    // that depend on this are made in connectKeysFilesAndRecording.
    qRegisterMetaType<tFlac2WavMessages *>("tFlac2WavMessages*");
    qRegisterMetaType<tPoly2MonosteMessages *>("tPoly2MonosteMessages*");

    // Of the tracks, only the first has its threads connected here. They are used without a null
    // test, unlike the conversion threads further down, so track 0's threads have to exist before
    // this runs.
    connect(mMaterial.tracks[0].audioThread, &audioThread::transactionStarted_, mTransportCtl,
            &TransportController::transactionStarted);
    connect(mMaterial.tracks[0].audioThread, &audioThread::allTransactionsDone_, mTransportCtl,
            &TransportController::allTransactionsDone);
    connect(mMaterial.tracks[0].waveFormThread, &waveFormThread::waveFormPrepared, mOverviewCtl,
            &OverviewController::waveFormPreparedMain);

    // The view and the transport are connected both ways: the view reports moved points, and the
    // transport tells it to place the In and Out points. These are plain calls, so if placing a
    // point were to emit pointMoved, and that were answered with another move, the two could call
    // each other without end.
    trackGraphic *view = ui->widgetTrack1;
    connect(view, &trackGraphic::editParamChanged, mTransportCtl, &TransportController::trackEditParamChanged);
    connect(view, &trackGraphic::pointMoved, mTransportCtl, &TransportController::pointMoved);
    connect(view, &trackGraphic::mouseClicked, mOverviewCtl, &OverviewController::trackMousePressed);
    connect(mTransportCtl, &TransportController::moveInPoint, view, &trackGraphic::arrangeInPoint);
    connect(mTransportCtl, &TransportController::moveOutPoint, view, &trackGraphic::arrangeOutPoint);
    // The files controller is made after the transport and refers to it, so the recorder has no
    // reference back. This signal is how a finished recording gets opened.
    connect(&mTransportCtl->recorder(), &TransportRecorder::recordingFinished, mFilesCtl,
            &FilesController::openRecording);

    // Only pressing and releasing are connected here. The bar's value changes arrive through the
    // window's on_waveScrollBar_valueChanged slot, which Qt connects by its name; connecting
    // valueChanged here too would handle each step twice.
    connect(ui->waveScrollBar, &QScrollBar::sliderPressed, mOverviewCtl, &OverviewController::waveSliderPressed);
    connect(ui->waveScrollBar, &QScrollBar::sliderReleased, mOverviewCtl, &OverviewController::waveSliderReleased);

    // The window is optional. If it is missing now, these two connections are not made up for
    // later in this method, so it has to be created before this runs if its choices are to count.
    if (mDialogSelectFs) {
        connect(mDialogSelectFs, &DialogSelectFs::diagSelFsPCMpushed, mDeviceCtl,
                &DeviceController::selectedPlayDSDtoPCM);
        connect(mDialogSelectFs, &DialogSelectFs::diagSelFsDSDpushed, mDeviceCtl,
                &DeviceController::selectedPlayDSDtoDSD);
    }
}

// To be run once. A plain connect adds a new connection each time, so a second run would call each
// slot twice per signal.
void MainWindow::makeConnectionsSecond() {
    connectIndicatorsAndMenus();
    connectKeysFilesAndRecording();
    connectEffectsMixerAndProject();
}

// The equaliser indicator, the counter, the fader, the Help,
// OVER, Counter and Frame Rate menus and the export window's commands.
void MainWindow::connectIndicatorsAndMenus() {
    connect(ui->labelEqIndicator, &eqIndicator::eqIndicatorClicked, mMixerCtl, &MixerController::eqIndicatorClicked);
    // Enter ends in the same slot that the window's mousePressEvent calls for a click beside the
    // counter, so both commit the typed time the same way. Escape goes to the counter itself and
    // bypasses that slot.
    connect(ui->lineEditTime, &widgetTc::enterKeyPressed, mTransportCtl, &TransportController::timeCounterEnterPressed);
    connect(ui->lineEditTime, &widgetTc::escapeKeyPressed, &mTransportCtl->counter(),
            &TransportCounter::timeCounterEscapePressed);
    // Two widgets report a moved fader, and both lead to the same slot, so the monitor volume
    // follows whichever of them is dragged.
    connect(ui->widgetFadeBase, &WidgetFaderBase::faderMoved, mMonitorCtl, &MonitorController::monitorVolumeMoved);
    connect(ui->label_FaderTop, &faderTop::faderMoved, mMonitorCtl, &MonitorController::monitorVolumeMoved);

    connect(ui->actionAboutThisApplication, &QAction::triggered, this, &MainWindow::menuAboutClicked);
    connect(ui->actionAboutLicenses, &QAction::triggered, this, &MainWindow::menuLicensesClicked);
    connect(ui->actionOscillator, &QAction::triggered, this, &MainWindow::menuOscillatorClicked);
    connect(ui->actionSet_DoP_DSD_Playable_Device, &QAction::triggered, &mDeviceCtl->dop(),
            &DopTable::DoPPlayableDeviceClicked);
    connect(ui->actionEnglishManual, &QAction::triggered, this, &MainWindow::menuEnglishManualClicked);
    connect(ui->actionJapaneseManual, &QAction::triggered, this, &MainWindow::menuJapaneseManualClicked);
    connect(ui->actionEnglish1_1, &QAction::triggered, this, &MainWindow::menuEnglishV1_1suppClicked);
    connect(ui->actionJapanese1_1, &QAction::triggered, this, &MainWindow::menuJapaneseV1_1suppClicked);
    // These two use toggled, where the other menu entries use triggered. They share an exclusive
    // group, so choosing one fires twice: with true for the entry chosen and with false for the
    // one it replaces. Toggled also fires when code changes the check mark.
    connect(ui->actionOverHolds2sec, &QAction::toggled, this, &MainWindow::menuOverHolds2sec_toggled);
    connect(ui->actionOverHoldsUntilClicked, &QAction::toggled, this, &MainWindow::menuOverHoldsUntilClicked_toggled);

    // The triggered signal comes from the user's choice or a call to trigger(), not from
    // setChecked(). Code that only restores a check mark therefore does not reach these slots and
    // has to set the matching state itself.
    connect(ui->actionRepeat_Mode, &QAction::triggered, mTransportCtl, &TransportController::repeatModeTriggered);
    connect(ui->actionCounterTime, &QAction::triggered, &mTransportCtl->counter(),
            &TransportCounter::counterTimeTriggered);
    connect(ui->actionCounterSample, &QAction::triggered, &mTransportCtl->counter(),
            &TransportCounter::counterSampleTriggered);
    connect(ui->actionTimecode, &QAction::triggered, &mTransportCtl->counter(),
            &TransportCounter::counterTimecodeTriggered);
    exclusiveGroup(this, {ui->actionCounterTime, ui->actionCounterSample, ui->actionTimecode});
    connect(ui->actionEQ_HF_Mode, &QAction::triggered, mMixerCtl, &MixerController::selectEqHFmode);
    // The frame rates form a group of their own, so picking one leaves the choice of counter
    // display alone. The signal does not say which entry was picked, hence a slot for each; a new
    // rate needs a place in this list and a connection below.
    exclusiveGroup(this, {ui->action23_976F, ui->action24F, ui->action25F, ui->action29_97DF, ui->action29_97NDF,
                          ui->action30DF, ui->action30NDF});
    connect(ui->action23_976F, &QAction::triggered, &mTransportCtl->counter(), &TransportCounter::frameRate23Triggered);
    connect(ui->action24F, &QAction::triggered, &mTransportCtl->counter(), &TransportCounter::frameRate24Triggered);
    connect(ui->action25F, &QAction::triggered, &mTransportCtl->counter(), &TransportCounter::frameRate25Triggered);
    connect(ui->action29_97DF, &QAction::triggered, &mTransportCtl->counter(),
            &TransportCounter::frameRate2997DFTriggered);
    connect(ui->action29_97NDF, &QAction::triggered, &mTransportCtl->counter(),
            &TransportCounter::frameRate2997NDFTriggered);
    connect(ui->action30DF, &QAction::triggered, &mTransportCtl->counter(), &TransportCounter::frameRate30DFTriggered);
    connect(ui->action30NDF, &QAction::triggered, &mTransportCtl->counter(),
            &TransportCounter::frameRate30NDFTriggered);
}

// The key-forwarding widgets, the tag editors, the file and recording
// workers and the recording set-up window.
void MainWindow::connectKeysFilesAndRecording() {
    // The key-forwarding widgets: a key pressed while one of them has the
    // focus still drives the transport.
    connect(ui->stopButton, &snxStopButton::keyPressed, mTransportCtl, &TransportController::widgetsKeyPressed);
    connect(ui->comboBox_asioDev, &comboBoxMain::keyPressed, mTransportCtl, &TransportController::widgetsKeyPressed);
    // A member pointer names its class, so each widget class needs its own connect, and only
    // buttons of one class can share the loop below. A new button that should pass its keys on has
    // to be added here.
    connect(ui->playButton, &snxPlayButton::keyPressed, mTransportCtl, &TransportController::widgetsKeyPressed);
    connect(ui->zeroPlayButton, &snxZeroPlayButton::keyPressed, mTransportCtl, &TransportController::widgetsKeyPressed);
    for (snxPushButton *b : {ui->pushButtonEdit, ui->pushButtonAdd, ui->pushButtonEditTag, ui->pushButtonPostFader,
                             ui->pushButton_Combine, ui->pushCh1PEQ, ui->pushDynamics, ui->pushEditWin, ui->pushMixer})
        connect(b, &snxPushButton::keyPressed, mTransportCtl, &TransportController::widgetsKeyPressed);
    connect(ui->pushSelDir, &blackButton::keyPressed, mTransportCtl, &TransportController::widgetsKeyPressed);
    connect(ui->pushButtonOpen, &snxPushButton::keyPressed, mTransportCtl, &TransportController::widgetsKeyPressed);

    exclusiveGroup(this, {ui->actionOverHolds2sec, ui->actionOverHoldsUntilClicked});

    // Each worker is tested because it may not have been created. Its signal is sent from the
    // worker's thread and queued, and only the pointer it carries is copied: the message object
    // has to stay valid until the slot has run.
    if (mCore.mFlac2WavThread)
        connect(mCore.mFlac2WavThread, &flac2wavThread::flacConvCompleted, mFilesCtl,
                &FilesController::flac2wavCompleted);
    if (mCore.mPoly2MonosteThread)
        connect(mCore.mPoly2MonosteThread, &poly2monosteThread::poly2monosteConverted, mFilesCtl,
                &FilesController::poly2monosteRebuildEvent);
    if (mCore.mRecEngineThread)
        connect(mCore.mRecEngineThread, &recEngineThread::recStopped, &mTransportCtl->recorder(),
                &TransportRecorder::recStopped);
    connect(ui->actionRec_Setup, &QAction::triggered, &mDeviceCtl->selection(), &DeviceSelection::showRecSetup);

    // The recording set-up window's lists mirror the main form's: its
    // choices come back to the same slots as the main form's own. Until the
    // window is made its state reports to them instead.
    {
        // The callbacks stored below are plain functions, not connections, so Qt does not cut them
        // when a receiver is destroyed. A QPointer turns null at that moment, and the test in each
        // callback then makes the call do nothing.
        const QPointer<DeviceSelection> selection = &mDeviceCtl->selection();
        const QPointer<DeviceController> devices = mDeviceCtl.get();
        const QPointer<MonitorController> monitor = mMonitorCtl.get();
        tRecSetupState &s = mRecSetupState;
        s.audioDriverChanged = [selection](int i) {
            if (selection) selection->on_comboBox_driver_currentIndexChanged(i);
        };
        s.playDeviceChanged = [selection](int i) {
            if (selection) selection->playDeviceChanged(i);
        };
        s.playFreqChanged = [devices](int i) {
            if (devices) devices->playFreqChanged(i);
        };
        // The input monitor's channel can be chosen from here, from the set-up window itself and
        // from the oscillator window; all of them end in changeInputMonitorCh.
        s.recChannelChanged = [monitor](int i) {
            if (monitor) monitor->changeInputMonitorCh(i);
        };
        s.playChannelChanged = [monitor](int i) {
            if (monitor) monitor->changeOutputMonitorCh(i);
        };
        s.recDeviceChanged = [selection](int i) {
            if (selection) selection->recDevSelectEventAtRecSetup(i);
        };
    }
    // The set-up window shows the pair the input monitor listens to
    // (a pair its list does not have is ignored there).
    connect(&engineSettings(), &EngineSettings::inputMonitorPairChanged, this,
            [this](int pair) { recSetupRef().setCurrentInputCh(pair); });
}

// The recording set-up window, when it is made, reports to the receivers its
// state reported to.
void MainWindow::connectRecSetupWindow(DialogRecSetup &setup) {
    // These six connections match the six callbacks in connectKeysFilesAndRecording one for one.
    // Change them together, or a choice would go to a different receiver once the window exists.
    // No QPointer is needed here, since Qt ends a connection when either side is destroyed.
    DeviceController *devices = mDeviceCtl;
    connect(&setup, &DialogRecSetup::recDevice_changed, &devices->selection(),
            &DeviceSelection::recDevSelectEventAtRecSetup);
    connect(&setup, &DialogRecSetup::audioDriverChanged, &devices->selection(),
            &DeviceSelection::on_comboBox_driver_currentIndexChanged);
    connect(&setup, &DialogRecSetup::playDeviceChanged, &devices->selection(), &DeviceSelection::playDeviceChanged);
    connect(&setup, &DialogRecSetup::playFreqChanged, devices, &DeviceController::playFreqChanged);
    connect(&setup, &DialogRecSetup::recChannelChanged, mMonitorCtl, &MonitorController::changeInputMonitorCh);
    connect(&setup, &DialogRecSetup::playChannelChanged, mMonitorCtl, &MonitorController::changeOutputMonitorCh);
}

// The variable-speed and compressor windows, the edit-mode switch, the
// mix-down thread (made here) and the Project menu. The mixer window is
// connected when it is made (connectMixerWindow).
void MainWindow::connectEffectsMixerAndProject() {
    connect(ui->labelEditMode, &labelSwitch::switchClicked, mTransportCtl, &TransportController::editModeClicked);
    // The reverb is the core's: it follows the play rate whether or not the
    // mixer window exists.
    {
        // A rate of 0 or below means there is none to pass on yet; the reverb is then left as it
        // is until the first playRateChanged. With 48000 it is set at once to 48000 for both
        // arguments.
        const int rate = engineSettings().playRate();
        if (rate > 0) mCore.mReverb->setFxSampleRate(rate, rate);
    }
    connect(&engineSettings(), &EngineSettings::playRateChanged, this,
            [this](int rate) { mCore.mReverb->setFxSampleRate(rate, rate); });

    // The thread object has to exist before the next line can connect it. Resetting the holder
    // again later would destroy this object and its connection with it, so a new one would have to
    // be connected again.
    mCore.mBounceThread.reset(bounceThread::create());
    connect(mCore.mBounceThread, &bounceThread::bounceFinished, mExportCtl, &ExportController::bounceFinished);
    exclusiveGroup(this, {ui->actionLoad, ui->actionSave});
    connect(ui->actionSave, &QAction::triggered, mFilesCtl, &FilesController::actionSaveClicked);
    connect(ui->actionLoad, &QAction::triggered, mFilesCtl, &FilesController::actionLoadClicked);
    connect(ui->actionCreate, &QAction::triggered, mFilesCtl, &FilesController::actionCreateClicked);
}

// Called with a mixer window that exists. Signals sent before that are not kept for it: track
// names loaded or delays changed earlier have to reach the window in some other way than through
// these connections.
void MainWindow::connectMixerWindow(mixer *window) {
    connect(window, &mixer::reportEqButtonClicked, mMixerCtl, &MixerController::mixerEqButtonClicked);
    connect(window, &mixer::reportChDelayChanged, mMixerCtl, &MixerController::ChDelayValueChangeEvent);
    // The same slot serves the equaliser indicator on the main window, so both places act alike.
    connect(window, &mixer::masterEQClicked, mMixerCtl, &MixerController::eqIndicatorClicked);
    connect(mMixerCtl, &MixerController::allEqOnOffToMixer, window, &mixer::selectAllEqOnOffEvent);
    connect(mMixerCtl, &MixerController::delayTimeChanged, window, &mixer::delayTimeChangeEvent);
    connect(mFilesCtl, &FilesController::trackNamesLoaded, window, &mixer::trackNameloadEvent);
    // A new input monitor pair refreshes the input strips' channel lists.
    connect(&engineSettings(), &EngineSettings::inputMonitorPairChanged, window,
            [this, window] { window->setInputChannels(mDeviceCtl->inputChannels()); });
}

// Connects the window, the mixer and files controllers and the engine settings to the analysis
// thread's object. The slots run on the GUI thread even while run() is busy on its own, so any
// data the two share has to be guarded within mixerThread.
void MainWindow::makeConnectionsThird() {
    // The analysis thread's object lives on the GUI thread: these run at once.
    mixerThread *analysis = mCore.mMixerThread;
    // Without an analysis thread there is nothing to connect: each connection below ends at it, so
    // leaving early costs no other part of the window anything.
    if (!analysis) return;
    connect(mMixerCtl, &MixerController::openMixerWindow, analysis, &mixerThread::openMixerWindowEvent);
    connect(mFilesCtl, &FilesController::addDelTrack, analysis, &mixerThread::adddelTrackEvent);
    connect(this, &MainWindow::peakMasterUpdated, analysis, &mixerThread::peakHoldMasterUpdateEvent);
    // As a direct call, finishThread has returned by the time the emit of finishMixerThread does.
    connect(this, &MainWindow::finishMixerThread, analysis, &mixerThread::finishThread);
    connect(mMixerCtl, &MixerController::eqWindowClosed, analysis, &mixerThread::eqWindowClosed);
    connect(&engineSettings(), &EngineSettings::playRateChanged, analysis, &mixerThread::changeSampleRateEvent);
    connect(this, &MainWindow::setMixerParams, analysis, &mixerThread::setMixerParams);
    connect(mMixerCtl, &MixerController::chEqWindowOpended, analysis, &mixerThread::mixerEqButtonClickEvent);
}

