// The main window's open files and tracks: the OPEN, ADD TRACK and drop
// roads to openFile, the checks on the path, the channel split of a file
// with three or more channels (and the FLAC decode road, which the
// extension check keeps closed in this build), openFile2, which makes a
// described file a track (its tag and start time, the form's file texts,
// the reset of cursor, points and zoom for a first track, the automatic
// play rate and the overview job), adding, deleting and renumbering track
// slots, the tag editor, the volume-graph window and the Project menu. It
// owns what the opening of a file leaves behind (names, the split and
// decode state, the project document); the tracks themselves are records
// of the window's (app/material.h).
//
// GUI thread only; the split and the decode run on the file workers and
// report back through queued signals. Slot 0's objects are made by the
// window's construction and live until shut-down; the objects of slots 1
// to 31 come and go here, while the mixer-analysis thread stays out of its
// cycle.
#pragma once

#include <QDir>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <memory>

#include "app/filelabels.h"
#include "app/lazywindow.h"
#include "app/material.h"
#include "app/sonvexcore.h"
#include "app/threadwait.h"
#include "audiofile/jobs/fileopenmode.h"
#include "audiofile/jobs/flacjob.h"
#include "audiofile/jobs/poly2monoste.h"
#include "edit/projectfile.h"
#include "editing/dialogpolyfile.h"  // tPoly2MonosteMsgParam

class DeviceController;
class DialogEdit;
class DialogEditTag;
class DialogPolyfile;
class MixerController;
class OverviewController;
class QLabel;
class QProgressBar;
class QProgressDialog;
class QWidget;
class TransportController;
class chEditStrip;
class eqIndicator;
class meterGraphic;
class mixer;
class trackGraphic;
struct tWaveEditParam;

// The form's widgets the controller drives; none may be null.
struct tFilesWidgets {
    QWidget *window = nullptr;  // parent of the boxes and progress dialogs, which are placed over it
    trackGraphic *trackView = nullptr;
    tFileLabels file;
    QLabel *jacket = nullptr;       // the tag's picture
    meterGraphic *meter = nullptr;  // its OVER lamp goes out for a new file
    eqIndicator *eqLamp = nullptr;  // a loaded project's master equaliser state
    QProgressBar *loadingBar = nullptr;
    QProgressBar *splitBar = nullptr;
};

// The windows the controller drives; each may be null but the channel and
// tag dialogs, which it always shows.
struct tFilesWindows {
    tWindowRef<DialogPolyfile> polyfile;  // made when a file needs it
    tWindowRef<DialogEditTag> editTag;    // made when first shown
    tWindowRef<chEditStrip> volumeGraph;  // made when first shown
    tWindowRef<mixer> mixerWindow;  // made when first shown
};

class FilesController : public QObject {
    Q_OBJECT

public:
    FilesController(SonvexCore &core, tMaterial &material, DeviceController &devices, MixerController &mixing,
                    OverviewController &overview, TransportController &transport, const tFilesWidgets &widgets);

    void setWindows(const tFilesWindows &windows) { mWindows = windows; }
    // The tracks' names in track order: the mixer window's strips once it
    // is made, until then the names a project gave, moved as its tracks
    // come and go.
    QStringList trackNames() const;
    // The names kept while the mixer window did not exist (what a window
    // made now is handed).
    const QStringList &keptTrackNames() const { return mTrackNames; }

    // --- Opening files ---
    // The OPEN and ADD TRACK buttons: a file chosen and opened.
    void on_pushButtonOpen_clicked();
    void on_pushButtonAdd_clicked();
    // Checks a path and opens it (mode: tFileOpenMode), splitting a file of
    // three or more channels first.
    void openFile(QString path, int mode);
    // Makes a described file a track: display path (named on the form),
    // read path (the file read).
    void openFile2(QString displayPath, QString readPath, int mode);
    void selectChannelOfPolyEvent(tPoly2MonosteMsgParam *choice);
    void poly2monosteRebuildEvent(tPoly2MonosteMessages *message);
    void flac2wavCompleted(tFlac2WavMessages *message);
    // A finished recording becomes the only track.
    void openRecording(const QString &path) { openFile(path, kFileOpenReplace); }
    // The file workers' progress moved to their bars (the tick's step).
    void tickProgressBars();

    // --- Tracks ---
    // Makes slot `slot`'s objects; false (after its box) when it cannot.
    bool addTrackSlot(int slot);
    void deleteAllTracks();
    void on_pushButtonDel_clicked();
    void renumberAndDeleteTrack(int track);
    void trackEditParamChangeEvent(tWaveEditParam *edit, int track);
    void openEditTrackWindow();

    // --- Tag ---
    void on_pushButtonEditTag_clicked();
    void tagParamConfirmed();
    int64_t tagHMSFtoStartTcSample(tID3tagInfo *tag);
    // The export window's own tag editor confirmed: the start timecode of
    // the main tag record is recomputed.
    void exportTagConfirmed();
    void initTagInfo(tID3tagInfo *tag);
    // The tag record's text buffers (zero-filled, so a text is always
    // terminated), the picture path holding the temporary file's template,
    // cut to fit with room for the terminator; freed by freeTagTexts.
    void allocateTagTexts();
    void freeTagTexts();
    // The FLAC decodes, the channel split and the tag picture's folder.
    void removeTemporaryFiles();

    // --- Project commands ---
    // The project file dialogs: (parent, caption, folder, filter) -> a path,
    // empty when cancelled. Tests replace them.
    using tProjectFileDialog = QString (*)(QWidget *, const QString &, const QString &, const QString &);
    static tProjectFileDialog sProjectSaveDialog;
    static tProjectFileDialog sProjectOpenDialog;
    void actionSaveClicked(bool checked);
    void actionLoadClicked(bool checked);
    void actionCreateClicked(bool checked);
    // Stops playback and every track's threads and waits for them, so that
    // tracks can be removed safely; false when a thread did not stop in time.
    bool stopTracksForReload();
    // Opens a listed file as a further track; true when it became track slot.
    bool openProjectTrack(const QString &path, int slot);

    // --- State ---
    // What the window, the other controllers and the tests read; the
    // setters arrange a state (the window's construction, the settings
    // file, the tests).
    const QString &displayPath() const { return mDisplayPath; }
    const QString &sourcePath() const { return mSourcePath; }
    const QString &splitTempPath() const { return mSplitTempPath; }
    int openedFrom() const { return mOpenedFrom; }
    const QString *savedFileTexts() const { return mSavedFileTexts; }
    tThreadWait openReleaseWait() const { return mOpenReleaseWait; }
    projectFile &project() { return mProject; }
    QDir &projectDir() { return mProjectDir; }

signals:
    void addDelTrack(int add);
    void trackNamesLoaded(QStringList names);

private:
    bool describeOpenedFile(int slot, const QString &displayPath, const QString &readPath);
    void readOpenedTag(int slot, const QString &readPath);
    void refreshFirstTrack(const QString &displayPath);
    void saveFileTexts(int slot);
    void dropPendingSplit();
    bool admitPath(const QString &path, int mode);
    void startFlacDecode(const QString &path, const QString &flacTemp, int mode);
    int openedChannels(const QString &path);

    SonvexCore &mCore;
    tMaterial &mMaterial;
    DeviceController &mDevices;
    MixerController &mMixing;
    OverviewController &mOverview;
    TransportController &mTransport;
    tFilesWidgets mWidgets;
    tFilesWindows mWindows;

    QString mDisplayPath;                       // the first track's file as the user chose it
    QString mSourcePath;                        // the last admitted path (a split's source)
    int mOpenTypeCode = kAudioFileByExtension;  // its type code by extension
    int mOpenedFrom = 0;                        // 0 as chosen, 1 decoded from FLAC, 2 split from WSD
    int mFlacTempIndex = 0;                     // which FLAC temporary name comes next
    QProgressDialog *mLoadingDialog = nullptr;
    QProgressDialog *mSplitDialog = nullptr;
    int mFlacProgress = 0;
    int mSplitProgress = 0;
    QString mSavedFileTexts[5];     // length, format, rate, word length, channels
    tFlacFileInfo mFlacFileInfo{};  // the last FLAC decode's description
    QString mSplitTempPath;
    // The channel question shown for mSourcePath has not been answered or
    // dropped; a split of it runs and its result is to be opened; the split
    // jobs whose report has not come back.
    bool mChannelQuestionOpen = false;
    bool mSplitAwaited = false;
    int mSplitJobsOut = 0;
    // What the last open's wait came to (for the tests).
    tThreadWait mOpenReleaseWait = tThreadWait::NothingToWait;
    // A folder of the user's own (mode 0700) for the picture of a loaded
    // tag; made at the first open, removed with the window.
    std::unique_ptr<QTemporaryDir> mTagPictureDir;
    uint8_t mProjectHasTracks = 0;
    QStringList mTrackNames;  // while the mixer window does not exist
    int mEditTrack = -1;  // the track last shown in the volume-graph window
    projectFile mProject;
    QDir mProjectDir;
    QTemporaryFile mTagPictureFile;
};
