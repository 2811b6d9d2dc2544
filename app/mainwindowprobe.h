// The tests' view of the main window: its controllers (whose own interfaces
// the tests drive and read), the records they share, the core, the form,
// the windows the window owns, its construction flags, and the test hooks
// (document viewer, project file dialogs, memory allocator) that tests
// replace. Only tests and benchmarks include it; the program reaches the
// window's state through its controls and slots alone.
#pragma once

#include "app/mainwindow.h"

class MainWindowProbe {
public:
    explicit MainWindowProbe(MainWindow &window) : mWindow(window) {}

    // The controllers.
    DeviceController &devices() const { return *mWindow.mDeviceCtl; }
    MonitorController &monitor() const { return *mWindow.mMonitorCtl; }
    TransportController &transport() const { return *mWindow.mTransportCtl; }
    TransportCounter &counter() const { return mWindow.mTransportCtl->counter(); }
    TransportRecorder &recorder() const { return mWindow.mTransportCtl->recorder(); }
    OverviewController &view() const { return *mWindow.mOverviewCtl; }
    FilesController &files() const { return *mWindow.mFilesCtl; }
    ExportController &exports() const { return *mWindow.mExportCtl; }
    MixerController &mixing() const { return *mWindow.mMixerCtl; }
    EffectsController &effects() const { return *mWindow.mEffectsCtl; }
    MeterRings &meters() const { return *mWindow.mMeters; }

    // The shared records, the core and the form.
    tMaterial &material() const { return mWindow.mMaterial; }
    auto &core() const { return mWindow.mCore; }
    auto &ui() const { return mWindow.ui; }

    // The windows, timers and speech engine the window owns. A window made
    // on first use is made by asking for it here; built...() tells whether
    // it has been made.
    class chEditStrip *chEditStrip() const { return mWindow.mChEditStrip.get(); }
    class chEditStrip *builtChEditStrip() const { return mWindow.mChEditStrip.built(); }
    DialogCombine *dialogCombine() const { return mWindow.mCombineWindow.get(); }
    DialogCombine *builtCombineWindow() const { return mWindow.mCombineWindow.built(); }
    DialogDelFile *dialogDelFile() const { return mWindow.mDialogDelFile.get(); }
    DialogDelFile *builtDialogDelFile() const { return mWindow.mDialogDelFile.built(); }
    DialogDynamics &dialogDynamics() const { return *mWindow.mDynamicsWindow.get(); }
    DialogEdit *dialogEdit() const { return mWindow.mExportWindow.get(); }
    DialogEdit *builtExportWindow() const { return mWindow.mExportWindow.built(); }
    DialogEditTag &dialogEditTag() const { return *mWindow.mTagWindow.get(); }
    DialogLissajous &dialogLissajous() const { return *mWindow.mLissajousWindow.get(); }
    DialogOscillator &dialogOscillator() const { return *mWindow.mOscillatorWindow.get(); }
    DialogOscillator *builtOscillatorWindow() const { return mWindow.mOscillatorWindow.built(); }
    DialogPolyfile &dialogPolyfile() const { return *mWindow.mPolyfileWindow.get(); }
    DialogRecSetup *dialogRecSetup() const { return mWindow.mDialogRecSetup.get(); }
    DialogRecSetup *builtDialogRecSetup() const { return mWindow.mDialogRecSetup.built(); }
    auto &recSetupState() const { return mWindow.mRecSetupState; }
    auto &dialogSelectFs() const { return mWindow.mDialogSelectFs; }
    DialogTlTest &dialogTlTest() const { return *mWindow.mTlTestWindow.get(); }
    DialogVsa &dialogVsa() const { return *mWindow.mVsaWindow.get(); }
    auto &levelTimer() const { return mWindow.mLevelTimer; }
    auto &restWatchTimer() const { return mWindow.mRestWatchTimer; }
    class mixer *mixer() const { return mWindow.mMixer.get(); }
    class mixer *builtMixer() const { return mWindow.mMixer.built(); }
    auto &speech() const { return mWindow.mSpeech; }

    // The window's construction and settings flags.
    auto &constructed() const { return mWindow.mConstructed; }
    auto &startPaused() const { return mWindow.mStartPaused; }
    auto &settingsLoaded() const { return mWindow.mSettingsLoaded; }
    auto &settingsPath() const { return mWindow.mSettingsPath; }
    auto &neverShowFirstInfo() const { return mWindow.mNeverShowFirstInfo; }

    // Test hooks.
    static auto &memoryAllocator() { return MainWindow::sMemoryAllocator; }
    static auto &openUrlHook() { return MainWindow::sOpenUrl; }
    static auto &projectOpenDialog() { return FilesController::sProjectOpenDialog; }
    static auto &projectSaveDialog() { return FilesController::sProjectSaveDialog; }

private:
    MainWindow &mWindow;
};

inline MainWindowProbe probe(MainWindow &window) { return MainWindowProbe(window); }
