// One main window for a whole test program, made the way the program makes
// it: the process gets a home of its own (HOME and the XDG data and config
// folders in a temporary directory), so that the window's settings, music
// folder and other files land in a temporary place, and the audio threads
// load the conversion library from this build.
#pragma once

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include "app/mainwindow.h"
#include "engine/engine.h"
#include "engine/morphexbinding.h"

namespace apptest {

// Where a home folder is made. Not QTemporaryDir's default, which names the
// folder after the test program: the window puts "KAVELO/" wherever the
// program's name stands in the path of its data folder, and would then keep
// its settings outside the home, in a folder nobody removes.
inline QString homeTemplate() { return QDir::tempPath() + QStringLiteral("/sx-home-XXXXXX"); }

// Points HOME and the XDG data and config folders into `home`.
inline void useHome(const QTemporaryDir &home) {
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
}

// The conversion library of this build: ctest names its folder in
// SONVEX_BIN_DIR; run by hand, the tests sit in <build>/tests beside
// <build>/bin.
inline void useBuiltLibrary() {
    const QString bin = qEnvironmentVariableIsSet("SONVEX_BIN_DIR")
                            ? qEnvironmentVariable("SONVEX_BIN_DIR")
                            : QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
    setMorphexLibraryPath(bin + QLatin1Char('/') + QString::fromLatin1(kMorphexLibraryName));
}

}  // namespace apptest

// A suite that needs more than the window calls its steps itself from its
// own SetUpTestSuite: makeHome, what the window must find at its start
// (folders in the home), makeWindow, then what the suite changes in the
// made window (the device access it presents). One that must undo something
// before the window goes does so, then calls TearDownTestSuite.
class tMainWindowSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        makeHome();
        makeWindow();
    }
    static void TearDownTestSuite() {
        delete sWindow;
        sWindow = nullptr;
        delete sHome;
        sHome = nullptr;
    }
    static void makeHome() {
        sHome = new QTemporaryDir(apptest::homeTemplate());
        apptest::useHome(*sHome);
    }
    static void makeWindow() {
        apptest::useBuiltLibrary();
        sWindow = new MainWindow;
    }
    // A file in the home.
    static QString file(const QString &name) { return sHome->filePath(name); }

    static inline QTemporaryDir *sHome = nullptr;
    static inline MainWindow *sWindow = nullptr;
};
