// The program's one top-level window and its controller: it owns every tool
// window and dialog, the timers, the track records (app/trackrecord.h) and
// the records the real-time engine reads, and the core (app/sonvexcore.h)
// that holds the devices, the work threads, the library binding and the
// capture ring. Everything here runs on the GUI thread.
//
// Members are grouped by concern, one comment line per group; add new
// declarations under the group they belong to. Members are public so that
// the program's tests can look at the state the window is in.
#pragma once

#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPoint>
#include <QProgressBar>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>

#include <cstdint>
#include <array>
#include <memory>
#include <vector>

#include "app/deviceaccess.h"
#include "app/devicecontroller.h"
#include "app/exportcontroller.h"
#include "app/filescontroller.h"
#include "app/jobrecord.h"
#include "app/meterrings.h"
#include "app/mixercontroller.h"
#include "app/overviewcontroller.h"
#include "app/transportcontroller.h"
#include "app/material.h"
#include "app/mainstates.h"
#include "app/settingsfile.h"
#include "app/sonvexcore.h"
#include "app/startupbridges.h"
#include "app/threadwait.h"
#include "app/tickframe.h"
#include "app/tickpresenters.h"
#include "app/trackrecord.h"
#include "audiofile/jobs/flacjob.h"
#include "audiofile/jobs/poly2monoste.h"
#include "audiofile/tagrecord.h"
#include "audiofile/timecode.h"
#include "dsp/dspvolume.h"
#include "dsp/peqrecord.h"
#include "edit/projectfile.h"
#include "editing/dialogedittag.h"
#include "editing/dialogpolyfile.h"
#include "editing/timelinerecords.h"  // tRedrawMode
#include "engine/audiothread.h"
#include "engine/bouncethread.h"  // tBounceStatusStruct
#include "engine/jobrecords.h"
#include "engine/mixerthread.h"
#include "engine/mixrecords.h"
#include "engine/recordingrecords.h"
#include "engine/waveformthread.h"
#include "mixer/dialogdynamics.h"
#include "mixer/dialoglissajous.h"
#include "mixer/dialogoscillator.h"
#include "mixer/dialogtltest.h"
#include "mixer/dialogvsa.h"
#include "morphex/morphexrecords.h"
#include "widgets/dialogabout.h"  // tSetEdition
#include "widgets/trackgraphic.h"

QT_BEGIN_NAMESPACE
namespace Ui {
class MainWindow;
}
class QActionGroup;
class QProgressDialog;
class QTextToSpeech;
class QTimer;
QT_END_NAMESPACE

class bounceThread;
class recEngineThread;
class vsaThread;
class flac2wavThread;
class poly2monosteThread;
class mixer;
class DialogEdit;
class DialogPeq;
class DialogCombine;
class DialogSelectFs;
class ClassDynamics;
class CContCoreAudioThread;
class DialogRecSetup;
class DialogDelFile;
class chEditStrip;
class timelineMgr;

enum : int {
    kMainTrackSlots = kMaterialTrackSlots,  // track slots 0..31
    kMainMasterSlot = kMixerMasterSlot,  // the master's index in the equaliser arrays
    kMainEqSlots = kCoreEqSlots,
    kMainEqMasterId = kMixerEqMasterId,  // the master equaliser window's id
    kMainRingEntries = 66,   // meter and counter delay rings
    kMainWaveLevels = kOverviewLevels,  // waveform overview levels
    kMainCaptureRows = kCoreCaptureRows,
    kMainCaptureBlocks = kCoreCaptureBlocks,
    kMainCaptureByteRows = kCoreCaptureByteRows,
    kMainCaptureBlockFrames = kCoreCaptureBlockFrames,
    kMainRecOverviewPairs = kOverviewRecPairs,
    kMainMarkBufferBytes = kMaterialMarkBufferBytes,
    kMainVolItems = kTrackEnvelopeItems,
    kMainRegionRecordBytes = kTrackEditRecordBytes,
    kMainTrackViewWidth = 700,
    kMainWaveRetries = kOverviewRetries,  // a failing overview job is run at most this often again
};

// Decimation factors (samples per entry) of the overview levels.
constexpr const int *kMainWaveLevelFactors = kOverviewLevelFactors;

class MainWindow : public QMainWindow {
    Q_OBJECT
    // The tests' view of the window's state (app/mainwindowprobe.h).
    friend class MainWindowProbe;

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // --- Construction and per-track memory ---

    // --- Construction, step by step (in this order) ---
    void buildForm();
    // The capture ring's first row, the meter rings and the master peak
    // pair; false when a block could not be had.
    bool allocateDisplayMemory();
    void initFirstTrackAndMixRecord();
    void makeMixerAndEqualisers();
    void makeDevicesAndWorkers();
    void prepareEngineAndLibrary();
    void startTimersAndTestBlocks();
    void prepareFoldersAndSlots();
    void setUpControls();
    void startAnalysisAndSettle();

    // --- Shut-down ---
    void finishApp();
    // Its steps, in this order.
    void stopPlaybackAndDevice(int trackCount);
    void releaseTimersAndEqualisers();
    void finishWorkersAndEngine();
    void removeTemporaryFiles();
    void takeLoansBackFromEngine();
    void releaseTrackSlots();

    // --- Form and menus ---
    // Checks the OVER hold entry for a hold time (negative: until clicked).
    void setActionOverHoldTime(int ms);
    void setEdition(tSetEdition edition);

private:
    // The exclusive action groups the wiring makes.
    QActionGroup *mCounterModeGroup = nullptr;
    QActionGroup *mFrameRateGroup = nullptr;
    QActionGroup *mOverHoldGroup = nullptr;
    QActionGroup *mProjectGroup = nullptr;

public:
    // A document beside the program: its folder + "/" + fileName.
    static QString documentPath(const QString &fileName);
    // Hands a document's address to the desktop (through sOpenUrl).
    static bool openUrl(const QUrl &url);

private:
    // Hands a document's address to the desktop; tests replace it to see
    // the address instead of starting a viewer.
    static bool (*sOpenUrl)(const QUrl &url);

public:
    // --- Signal wiring ---
    // The four groups of connections the constructor makes, in its order.
    void makeConnectionsFirst();
    void makeConnectionsSecond();
    void makeConnectionsThird();
    void makeConnectionsLast();
    // Makes the controllers with the form and connects them to each other;
    // hands them the windows made so far.
    void makeControllers();
    void updateControllerWindows();
    tTransportWidgets transportWidgets();
    tFilesWidgets filesWidgets();
    tExportWidgets exportWidgets();

    // --- Settings file ---
    QString composeBackupFilePath();
    void loadParametersFromFile();
    void saveParametersToFile();

private:
    // The first-information flag and the oscillator flag the file carries.
    bool mNeverShowFirstInfo = false;
    bool mOscillatorMode = false;

public:
public:
    // --- Opening files ---
    // Checks a path and opens it (mode: tFileOpenMode), splitting a file of
    // three or more channels first.
    void openFile(QString path, int mode);

public:
signals:
    // --- Signal wiring ---
    void peakMasterUpdated(const double *pair);
    void finishMixerThread();
    void setMixerParams(tMixParam *mix);

public slots:
    // --- Form and menus ---
    void menuEnglishManualClicked();
    void menuJapaneseManualClicked();
    void menuEnglishV1_1suppClicked();
    void menuJapaneseV1_1suppClicked();
    void menuAboutClicked();
    void menuLicensesClicked();
    void menuOscillatorClicked();
    void menuOverHolds2sec_toggled(bool checked);
    void menuOverHoldsUntilClicked_toggled(bool checked);
    void on_pushButtonPostFader_toggled(bool checked);
    void on_pushAsioCont_clicked();
    // --- Slots the wiring connects to the work threads, the track view,
    // the mixer, effect and analysis windows and the volume-graph window ---
    // --- Mixer and equaliser state ---
    void on_pushCh1PEQ_clicked();
    // --- Devices, rates and monitor ---
    void on_comboBox_driver_currentIndexChanged(int index);
    void on_comboBox_asioDev_activated(int index);
    void on_comboBox_asioDev_currentIndexChanged(int index);
    void on_comboBox_recDev_currentIndexChanged(int index);
    void on_comboBox_PlayRec_currentIndexChanged(int index);
    void on_comboBox_asioFreq_currentIndexChanged(int index);
    void on_comboBox_recFreq_currentIndexChanged(int index);
    // --- Opening files ---
    void on_pushButtonOpen_clicked();
    void on_pushButtonAdd_clicked();
    // --- Tracks ---
    void on_pushButtonDel_clicked();
    void on_pushMixer_clicked();
    void on_pushEditWin_clicked();
    void on_pushButtonEditTag_clicked();
    // --- Effect, oscillator and analysis windows ---
    void on_pushVsa_clicked();
    void on_pushDynamics_clicked();
    void on_pushLissajous_clicked();
    void on_pushButtonTlTest_clicked();
    void on_lineEditGain_dB_editingFinished();
    void on_lineEditGain_dB_returnPressed();
    // --- Export, bounce and combine commands ---
    void on_pushButtonEdit_clicked();
    void on_pushButton_Combine_clicked();
    // --- Waveform display ---
    void on_zoomInTimeButton_clicked();
    void on_zoomOutTimeButton_clicked();
    void on_zoomInLevelButton_clicked();
    void on_zoomOutLevelButton_clicked();
    void on_waveScrollBar_valueChanged(int value);
    // --- Transport ---
    void on_playButton_clicked();
    void on_zeroPlayButton_clicked();
    void on_stopButton_clicked();
    // --- Periodic timer ---
    void takeSeveralHundredMili();
    void showFirstInformationPopup();
    // --- Keys, in and out points ---
    void on_setPointButtonSetIn_clicked();
    void on_setPointButtonSetOut_clicked();
    // --- Recording ---
    void on_recButton_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    Ui::MainWindow *ui = nullptr;
    // The engine-facing parts: devices, work threads, the library binding,
    // the capture ring. Declared before the owning members below, so it goes
    // after them.
    SonvexCore mCore;
    // The controllers, made with the form (they drive its widgets).
    tOwned<MeterRings> mMeters;
    tOwned<DeviceController> mDeviceCtl;
    tOwned<MixerController> mMixerCtl;
    tOwned<OverviewController> mOverviewCtl;
    tOwned<TransportController> mTransportCtl;
    tOwned<FilesController> mFilesCtl;
    tOwned<ExportController> mExportCtl;

    // --- Construction: objects held by value (in construction order) ---
    DialogOscillator mDialogOscillator;
    DialogEditTag mDialogEditTag;
    QProgressBar mLoadingBar;
    DialogVsa mDialogVsa;
    DialogDynamics mDialogDynamics;
    DialogPolyfile mDialogPolyfile;
    QProgressBar mSplitBar;
    DialogLissajous mDialogLissajous;
    DialogTlTest mDialogTlTest;
    // The volume-graph window (made without a parent, shown on request).
    tOwned<chEditStrip> mChEditStrip;

    // --- Construction: objects on the heap ---
    QTextToSpeech *mSpeech = nullptr;
    tOwned<mixer> mMixer;  // no parent
    DialogEdit *mDialogEdit = nullptr;
    DialogCombine *mDialogCombine = nullptr;
    DialogSelectFs *mDialogSelectFs = nullptr;
    tOwned<DialogRecSetup> mDialogRecSetup;  // no parent
    QTimer *mLevelTimer = nullptr;
    QTimer *mFirstInfoTimer = nullptr;
    tOwned<DialogDelFile> mDialogDelFile;  // no parent

    // --- Construction: the track records ---
    tMaterial mMaterial;

    // --- Construction: buffers ---

    // --- Construction: start values other groups read ---
    float mPixelRatio = 1.0f;
    QString mSettingsPath;
    // Construction ran to its end (false after the memory check failed:
    // the window is then an empty shell that shut-down must not save from).
    bool mConstructed = false;
    bool mStartPaused = false;  // construction paused for a booted sound card to settle
    // The settings file was read; only then may shut-down write it.
    bool mSettingsLoaded = false;
    // --- Tracks ---
    timelineMgr *mTimelineMgr = nullptr;
    // --- Effect, oscillator and analysis windows ---
    // The counter shows sub-frames in timecode mode; never cleared.
    bool mShowSubFrames = false;


    // The allocator of the blocks construction checks (the meter rings, the
    // master peak pair, the capture ring and the overview arrays); tests
    // replace it to make an allocation fail.
    static void *(*sMemoryAllocator)(uint64_t size, uint64_t alignment);


    // --- Periodic timer steps, bounded waits and opening steps ---
public:
    // Waits until the tracks' audio threads have ended their jobs, and so
    // the engine has stopped and let go of the files, at most boundMs.
    tThreadWait waitForTrackJobs(int boundMs);

private:
    // The tick's steps, in its order (takeSeveralHundredMili).
    void tickCounterAndCursor(tTickFrame &f);
    void tickOutPoint(const tTickFrame &f);
    void tickArmBlink();
    void tickPixelRatio();
    // A tick is running. A box that something the tick calls opens (a
    // refused restart, a device that cannot be selected) runs an event
    // loop, in which the timer's next ticks are dropped rather than run
    // inside this one.
    bool mInTick = false;
};
