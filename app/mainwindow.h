// The program's one top-level window. It builds the form, owns the tool
// windows and dialogs, the timers, the records the controllers share
// (app/material.h) and the core (app/sonvexcore.h) that holds the devices,
// the work threads, the library binding and the capture ring, and it makes
// the controllers that do the window's work and wires the form's widgets,
// the windows and the work threads to them:
//
//   DeviceController      devices, rates and watchdog
//   MonitorController     monitor volume and monitor channels
//   TransportController   transport, counter, keys, in-out range, recording
//   OverviewController    waveform overviews, zoom, scrolling, cursor line
//   FilesController       open files, track slots, tag, project
//   ExportController      export, mix-down, combine
//   MixerController       equalisers, delays, the mixer window
//   EffectsController     test signal, variable speed, compressor, Lissajous
//   MeterRings            the delayed level meters
//
// The form's own slots (on_<widget>_<signal>, connected by name) pass their
// call on to the controller concerned. Construction makes everything in a
// fixed order, shut-down takes it down in another; the 45 ms tick runs the
// controllers' steps in its order. Everything here runs on the GUI thread.
#pragma once

#include <QMainWindow>
#include <QProgressBar>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <utility>
#include <vector>

#include "app/devicecontroller.h"
#include "app/effectscontroller.h"
#include "app/monitorcontroller.h"
#include "app/exportcontroller.h"
#include "app/filescontroller.h"
#include "app/lazywindow.h"
#include "app/material.h"
#include "app/meterrings.h"
#include "app/mixercontroller.h"
#include "app/overviewcontroller.h"
#include "app/sonvexcore.h"
#include "app/transportcontroller.h"
#include "editing/dialogedittag.h"
#include "editing/dialogpolyfile.h"
#include "engine/engine.h"
#include "mixer/dialogdynamics.h"
#include "mixer/dialoglissajous.h"
#include "mixer/dialogoscillator.h"
#include "mixer/dialogtltest.h"
#include "mixer/dialogvsa.h"
#include "widgets/dialogabout.h"  // tSetEdition

QT_BEGIN_NAMESPACE
namespace Ui {
class MainWindow;
}
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QMouseEvent;
class QTextToSpeech;
class QTimer;
QT_END_NAMESPACE

class DialogCombine;
class DialogDelFile;
class DialogEdit;
class DialogRecSetup;
class DialogSelectFs;
class chEditStrip;
class mixer;
class timelineMgr;

enum : int {
    kMainTrackViewWidth = 700,  // the track view's width, pixels
};

class MainWindow : public QMainWindow {
    Q_OBJECT
    // The tests' view of the window: its controllers, core, form, windows
    // and test hooks (app/mainwindowprobe.h).
    friend class MainWindowProbe;

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Checks a path and opens it (mode: tFileOpenMode), splitting a file of
    // three or more channels first.
    void openFile(QString path, int mode);
    // Checks the OVER hold entry for a hold time (negative: until clicked).
    void setActionOverHoldTime(int ms);
    void setEdition(tSetEdition edition);

    // --- Settings file ---
    QString composeBackupFilePath();
    void loadParametersFromFile();
    void saveParametersToFile();

    // A document beside the program: its folder + "/" + fileName.
    static QString documentPath(const QString &fileName);
    // Hands a document's address to the desktop (through sOpenUrl).
    static bool openUrl(const QUrl &url);

signals:
    // To the mixer-analysis thread.
    void peakMasterUpdated(const double *pair);
    void finishMixerThread();
    void setMixerParams(tMixParam *mix);

public slots:
    // --- Help and OVER menus, metering point ---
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
    // --- Devices and rates ---
    void on_comboBox_driver_currentIndexChanged(int index);
    void on_comboBox_asioDev_activated(int index);
    void on_comboBox_asioDev_currentIndexChanged(int index);
    void on_comboBox_recDev_currentIndexChanged(int index);
    void on_comboBox_PlayRec_currentIndexChanged(int index);
    void on_comboBox_asioFreq_currentIndexChanged(int index);
    void on_comboBox_recFreq_currentIndexChanged(int index);
    // --- Files and tracks ---
    void on_pushButtonOpen_clicked();
    void on_pushButtonAdd_clicked();
    void on_pushButtonDel_clicked();
    void on_pushMixer_clicked();
    void on_pushEditWin_clicked();
    void on_pushButtonEditTag_clicked();
    // --- Equaliser and effect windows ---
    void on_pushCh1PEQ_clicked();
    void on_pushVsa_clicked();
    void on_pushDynamics_clicked();
    void on_pushLissajous_clicked();
    void on_pushButtonTlTest_clicked();
    // --- Region gain entry ---
    void on_lineEditGain_dB_editingFinished();
    void on_lineEditGain_dB_returnPressed();
    // --- Export and combine ---
    void on_pushButtonEdit_clicked();
    void on_pushButton_Combine_clicked();
    // --- Waveform display ---
    void on_zoomInTimeButton_clicked();
    void on_zoomOutTimeButton_clicked();
    void on_zoomInLevelButton_clicked();
    void on_zoomOutLevelButton_clicked();
    void on_waveScrollBar_valueChanged(int value);
    // --- Transport, in and out points, recording ---
    void on_playButton_clicked();
    void on_zeroPlayButton_clicked();
    void on_stopButton_clicked();
    void on_setPointButtonSetIn_clicked();
    void on_setPointButtonSetOut_clicked();
    void on_recButton_clicked();
    // --- Periodic timer ---
    void takeSeveralHundredMili();
    void showFirstInformationPopup();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // --- Construction, step by step (in this order) ---
    void buildForm();
    // The meter rings and the master peak pair; false when a block could
    // not be had.
    bool allocateDisplayMemory();
    void initFirstTrackAndMixRecord();
    void makeMixerAndEqualisers();
    void makeDevicesAndWorkers();
    void prepareEngineAndLibrary();
    void startTimersAndTestBlocks();
    void prepareFoldersAndSlots();
    void setUpControls();
    void startAnalysisAndSettle();

    // --- Shut-down and its steps, in this order ---
    void finishApp();
    void stopExport();
    void stopPlaybackAndDevice(int trackCount);
    void releaseTimersAndEqualisers();
    void finishWorkersAndEngine();
    void removeTemporaryFiles();
    void takeLoansBackFromEngine();
    void releaseTrackSlots();

    // --- Controllers and signal wiring ---
    // Makes the controllers with the form and connects them to each other;
    // hands them the windows made so far.
    void makeControllers();
    // How the tool windows are made and connected when first needed.
    void setUpToolWindows();
    void updateControllerWindows();
    tTransportWidgets transportWidgets();
    tFilesWidgets filesWidgets();
    tExportWidgets exportWidgets();
    // The groups of connections the constructor makes, in its order (the
    // second in three parts).
    void makeConnectionsFirst();
    void makeConnectionsSecond();
    void connectIndicatorsAndMenus();
    void connectKeysFilesAndRecording();
    void connectEffectsMixerAndProject();
    void connectMixerWindow(mixer *window);
    void connectRecSetupWindow(DialogRecSetup &window);
    tRecSetupRef recSetupRef() { return tRecSetupRef(&mDialogRecSetup, &mRecSetupState); }
    void makeConnectionsThird();

    // A new device pixel ratio makes the track view resize for it (the
    // tick's last step).
    void tickPixelRatio();
    // The tick rests while nothing it shows can move (app/mainwindow_timer.cpp):
    // the 45 ms timer stops and a slow watch stands in for it.
    bool tickHasNothingToFollow() const;
    bool tickMetersAtRest() const;
    void restTick();
    void wakeTick();
    void watchWhileResting();

    // The export window made: its signals, the master equaliser, monitor
    // volume and play rate, and the list choices the settings file gave.
    void readyExportWindow(DialogEdit &edit);
    // The mixer window made: the record, the device's channel counts, every
    // track's strip with its fader, pan, name, delay and equaliser lamp as
    // they are now, then its signals and the analysis thread's pointer.
    void readyMixerWindow(mixer &window);
    // The export window's list and box settings as the settings file gave
    // them, in the file's order (key, value), for the window made later;
    // the last value of each key is what shut-down saves while no window
    // was made.
    std::vector<std::pair<int, int>> mExportSettings;
    void noteExportSetting(int key, int value);
    int exportSetting(int key, int fallback) const;
    // Sets one of them on the window, running its own handlers.
    static void applyExportSetting(DialogEdit &edit, int key, int value);

    Ui::MainWindow *ui = nullptr;
    // The engine-facing parts: devices, work threads, the library binding,
    // the capture ring. Declared before the owning members below, so it goes
    // after them.
    SonvexCore mCore;
    // The records the controllers share.
    tMaterial mMaterial;
    // The controllers, made with the form (they drive its widgets).
    tOwned<MeterRings> mMeters;
    tOwned<DeviceController> mDeviceCtl;
    tOwned<MonitorController> mMonitorCtl;
    tOwned<MixerController> mMixerCtl;
    tOwned<EffectsController> mEffectsCtl;
    tOwned<OverviewController> mOverviewCtl;
    tOwned<TransportController> mTransportCtl;
    tOwned<FilesController> mFilesCtl;
    tOwned<ExportController> mExportCtl;

    // --- Windows without a parent, made the first time they are shown or
    // asked for (setUpToolWindows), and the two progress bars ---
    tLazyWindow<DialogOscillator> mOscillatorWindow;
    tLazyWindow<DialogEditTag> mTagWindow;
    QProgressBar mLoadingBar;
    tLazyWindow<DialogVsa> mVsaWindow;
    tLazyWindow<DialogDynamics> mDynamicsWindow;
    tLazyWindow<DialogPolyfile> mPolyfileWindow;
    QProgressBar mSplitBar;
    tLazyWindow<DialogLissajous> mLissajousWindow;
    tLazyWindow<DialogTlTest> mTlTestWindow;
    // The volume-graph window (made without a parent when first shown).
    tLazyWindow<chEditStrip> mChEditStrip;

    // --- Windows and timers on the heap ---
    QTextToSpeech *mSpeech = nullptr;
    // The mixer window, made without a parent when first needed.
    tLazyWindow<mixer> mMixer;
    // The export and combine windows, made with the window as parent the
    // first time they are needed.
    tLazyWindow<DialogEdit> mExportWindow;
    tLazyWindow<DialogCombine> mCombineWindow;
    DialogSelectFs *mDialogSelectFs = nullptr;
    // The recording set-up window, made without a parent when first shown;
    // until then the state it would show, which the controllers fill and
    // the recorder reads.
    tRecSetupState mRecSetupState;
    tLazyWindow<DialogRecSetup> mDialogRecSetup;
    QTimer *mLevelTimer = nullptr;
    QTimer *mFirstInfoTimer = nullptr;
    // Runs instead of mLevelTimer while the tick rests.
    QTimer *mRestWatchTimer = nullptr;
    // Ticks in a row that had nothing to follow and no level to show.
    int mQuietTicks = 0;
    // The Lissajous ring's write count at the last tick: a count that moves
    // is a picture that moves.
    int64_t mLissajousCountSeen = -1;
    tLazyWindow<DialogDelFile> mDialogDelFile;  // no parent, made when first needed
    timelineMgr *mTimelineMgr = nullptr;

    // --- Start values and the window's own flags ---
    float mPixelRatio = 1.0f;
    QString mSettingsPath;
    // The first-information flag and the oscillator flag the settings file
    // carries.
    bool mNeverShowFirstInfo = false;
    bool mOscillatorMode = false;
    // Construction ran to its end (false after the memory check failed:
    // the window is then an empty shell that shut-down must not save from).
    bool mConstructed = false;
    bool mStartPaused = false;  // construction paused for a booted sound card to settle
    // The settings file was read; only then may shut-down write it.
    bool mSettingsLoaded = false;
    // A tick is running. A box that something the tick calls opens (a
    // refused restart, a device that cannot be selected) runs an event
    // loop, in which the timer's next ticks are dropped rather than run
    // inside this one.
    bool mInTick = false;
    // An export's conversion did not end at shut-down: what it reads stays.
    bool mExportStuck = false;

    // The allocator of the blocks construction checks (the meter rings, the
    // master peak pair, the capture ring and the overview arrays); tests
    // replace it to make an allocation fail.
    static void *(*sMemoryAllocator)(uint64_t size, uint64_t alignment);
    // Hands a document's address to the desktop; tests replace it to see
    // the address instead of starting a viewer.
    static bool (*sOpenUrl)(const QUrl &url);
};
