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

    auto &chEditStrip() const { return mWindow.mChEditStrip; }
    auto &constructed() const { return mWindow.mConstructed; }
    auto &core() const { return mWindow.mCore; }
    DeviceController &devices() const { return *mWindow.mDeviceCtl; }
    MeterRings &meters() const { return *mWindow.mMeters; }
    MixerController &mixing() const { return *mWindow.mMixerCtl; }
    OverviewController &view() const { return *mWindow.mOverviewCtl; }
    TransportController &transport() const { return *mWindow.mTransportCtl; }
    tMaterial &material() const { return mWindow.mMaterial; }
    FilesController &files() const { return *mWindow.mFilesCtl; }
    ExportController &exports() const { return *mWindow.mExportCtl; }
    auto &dialogCombine() const { return mWindow.mDialogCombine; }
    auto &dialogDelFile() const { return mWindow.mDialogDelFile; }
    auto &dialogDynamics() const { return mWindow.mDialogDynamics; }
    auto &dialogEdit() const { return mWindow.mDialogEdit; }
    auto &dialogEditTag() const { return mWindow.mDialogEditTag; }
    auto &dialogLissajous() const { return mWindow.mDialogLissajous; }
    auto &dialogOscillator() const { return mWindow.mDialogOscillator; }
    auto &dialogPolyfile() const { return mWindow.mDialogPolyfile; }
    auto &dialogRecSetup() const { return mWindow.mDialogRecSetup; }
    auto &dialogSelectFs() const { return mWindow.mDialogSelectFs; }
    auto &dialogTlTest() const { return mWindow.mDialogTlTest; }
    auto &dialogVsa() const { return mWindow.mDialogVsa; }
    auto &levelTimer() const { return mWindow.mLevelTimer; }
    auto &mixer() const { return mWindow.mMixer; }
    auto &neverShowFirstInfo() const { return mWindow.mNeverShowFirstInfo; }
    auto &settingsLoaded() const { return mWindow.mSettingsLoaded; }
    auto &settingsPath() const { return mWindow.mSettingsPath; }
    auto &speech() const { return mWindow.mSpeech; }
    auto &startPaused() const { return mWindow.mStartPaused; }
    auto &ui() const { return mWindow.ui; }

    // Test hooks.
    static auto &memoryAllocator() { return MainWindow::sMemoryAllocator; }
    static auto &openUrlHook() { return MainWindow::sOpenUrl; }
    static auto &projectOpenDialog() { return FilesController::sProjectOpenDialog; }
    static auto &projectSaveDialog() { return FilesController::sProjectSaveDialog; }

private:
    MainWindow &mWindow;
};

inline MainWindowProbe probe(MainWindow &window) { return MainWindowProbe(window); }
