// How a file becomes the main window's material (app/filescontroller.h):
// the drop, OPEN and ADD TRACK roads to openFile, the checks on the path,
// the channel split of a file with three or more channels (and the FLAC
// decode road), and openFile2, which makes a described file a track.
#include "app/filescontroller.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/devicecontroller.h"
#include "app/jobrecord.h"
#include "app/mainstates.h"
#include "app/overviewcontroller.h"
#include "app/transportcontroller.h"
#include "audiofile/audiofileif.h"
#include "audiofile/audiohelpers.h"
#include "audiofile/jobs/flac2wav.h"
#include "audiofile/jobs/flac2wavthread.h"
#include "audiofile/jobs/poly2monostethread.h"
#include "editing/cheditstrip.h"
#include "editing/dialogedit.h"
#include "editing/dialogpolyfile.h"
#include "engine/engine.h"
#include "engine/enginethreads.h"
#include "meter/metergraphic.h"
#include "morphex/morphexapi.h"
#include "widgets/filenamecheck.h"
#include "widgets/trackgraphic.h"

namespace {

const char *const kOpenFilter = QT_TRANSLATE_NOOP("MainWindow", "Supported files (*.wav *.dsf *.dff);;All files (*.*)");
constexpr int kFilesFirstDsdRate = 2822400;
// How long a stopped split or decode job is given to end before the next
// is queued: 29 times 100 ms.
constexpr int kWorkerStopBoundMs = 2900;
constexpr int kReleaseBoundMs = 1500;

QString musicFolder() { return QStandardPaths::writableLocation(QStandardPaths::MusicLocation); }

QString lastDotPart(const QString &path) { return path.split(QLatin1Char('.')).last().toLower(); }

// Copies a text into a tag record's fixed buffer of kTagTextUnits units.
void setTagText(wchar16 *buffer, const QString &text) {
    if (!buffer) return;
    const QString t = text.left(kTagTextUnits - 1);
    std::memcpy(buffer, t.utf16(), sizeof(wchar16) * size_t(t.size()));
    buffer[t.size()] = 0;
}

// Where the channel-selection and progress dialogs go: centred over the
// window, a quarter of the way down.
QPoint dialogPlace(const QWidget *main, const QWidget *dialog) {
    return QPoint(main->x() + main->width() / 2 - dialog->width() / 2, main->y() + main->height() / 4);
}

QProgressDialog *makeProgressDialog(QWidget *parent, QProgressBar *bar, const QString &title) {
    auto *dialog = new QProgressDialog(QString(), QObject::tr("Abort"), 0, 100, parent);
    dialog->setWindowTitle(title);
    bar->setMaximum(100);
    dialog->setBar(bar);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->hide();
    return dialog;
}

}  // namespace

FilesController::FilesController(SonvexCore &core, tMaterial &material, DeviceController &devices,
                                 MixerController &mixing, OverviewController &overview, TransportController &transport,
                                 const tFilesWidgets &widgets)
    : mCore(core),
      mMaterial(material),
      mDevices(devices),
      mMixing(mixing),
      mOverview(overview),
      mTransport(transport),
      mWidgets(widgets) {}

// ---- Roads to openFile ---------------------------------------------------------

void FilesController::on_pushButtonOpen_clicked() {
    const QString path =
        QFileDialog::getOpenFileName(mWidgets.window, QCoreApplication::translate("MainWindow", "Open Audio File"),
                                     QDir::currentPath(), QCoreApplication::translate("MainWindow", kOpenFilter));
    if (path.isEmpty()) return;
    QDir::setCurrent(QFileInfo(path).absolutePath());
    openFile(path, kFileOpenReplace);
}

void FilesController::on_pushButtonAdd_clicked() {
    const QString path =
        QFileDialog::getOpenFileName(mWidgets.window, QCoreApplication::translate("MainWindow", "Open Audio File"),
                                     QDir::currentPath(), QCoreApplication::translate("MainWindow", kOpenFilter));
    if (path.isEmpty()) return;
    QDir::setCurrent(QFileInfo(path).absolutePath());
    openFile(path, kFileOpenAdd);
}

// ---- openFile ------------------------------------------------------------------

// What comes before a path is opened: playback stopped and the files let
// go, the path's extension checked and a further track refused past the
// last slot; false when the path is refused.
bool FilesController::admitPath(const QString &path, int mode) {
    // Whatever plays stops first, and the engine lets go of the current
    // files before anything is replaced. A recording that restarts opens
    // its own file and must not stop itself. A split copy of an earlier
    // file is no longer wanted.
    if (!mDevices.recRestart()) {
        mTransport.on_stopButton_clicked();
        // A track's play job holds its file and its ring of converted
        // blocks until it has faded out and returned. An engine that is
        // already stopped costs no wait, one that does not answer 1.5 s.
        mOpenReleaseWait = mTransport.waitForTrackJobs(kReleaseBoundMs);
    }
    if (!mSplitTempPath.isEmpty()) QFile::remove(mSplitTempPath);

    if (!isValidFileExtension(mWidgets.window, path)) return false;

    // A further track past the last slot is refused before anything of the
    // material changes.
    if (mode == kFileOpenAdd && mProjectHasTracks && mMaterial.mixParam.trackCount >= kMaterialTrackSlots) {
        QMessageBox box(QMessageBox::Critical, QCoreApplication::translate("MainWindow", "Error"),
                        QCoreApplication::translate("MainWindow", "Couldn't add the track.") + QLatin1Char('\n') +
                            QCoreApplication::translate("MainWindow", "No more than %1 tracks can be loaded.")
                                .arg(kMaterialTrackSlots),
                        QMessageBox::Ok, mWidgets.window);
        box.exec();
        return false;
    }
    return true;
}

void FilesController::openFile(QString path, int mode) {
    dropPendingSplit();
    if (!admitPath(path, mode)) return;

    // The tag's picture goes into a folder only this user can enter, not
    // to a name in the shared temporary folder that another user could
    // place first.
    if (!mTagPictureDir) {
        mTagPictureDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/SonvexEditor-XXXXXX"));
        if (!mTagPictureDir->isValid()) mTagPictureDir.reset();
    }
    setTagText(mMaterial.id3tagInfo.picturePath,
               mTagPictureDir ? mTagPictureDir->filePath(QStringLiteral("picture")) : QString());
    gInitTagInfo(&mMaterial.id3tagInfo);

    // The two FLAC decode files take turns, so that a new decode does not
    // overwrite the file the last opened FLAC track plays from.
    const QString ext = lastDotPart(path);
    const QString flacTemp =
        musicFolder() + QStringLiteral("/SonvexEditorFlacTemp") + QString::number(mFlacTempIndex) + ".wav";
    mFlacTempIndex = (mFlacTempIndex + 1) % 2;

    if (ext == QLatin1String("flac")) {
        startFlacDecode(path, flacTemp, mode);
        return;
    }

    // The type code the channel split needs should the file have more than
    // two channels.
    if (ext == QLatin1String("dff"))
        mOpenTypeCode = kAudioFileDSDIFF;
    else if (ext == QLatin1String("dsf"))
        mOpenTypeCode = kAudioFileDSF;
    else if (ext == QLatin1String("wsd"))
        mOpenTypeCode = kAudioFileWSD;
    else if (ext == QLatin1String("wav"))
        mOpenTypeCode = kAudioFileWAV;
    else
        mOpenTypeCode = kAudioFileByExtension;
    mSourcePath = path;

    const int channels = openedChannels(path);
    if (channels < 0) return;

    // The engine plays mono and stereo tracks only: a file with more
    // channels goes through the channel dialog, and the opening carries on
    // from poly2monosteRebuildEvent with the split copy.
    if (channels >= 3) {
        DialogPolyfile *polyfile = mWindows.polyfile.get();
        if (!polyfile) return;
        polyfile->setTotalChannels(channels);
        polyfile->setWindowFlags(Qt::WindowStaysOnTopHint);
        polyfile->resize(50, 50);
        polyfile->move(dialogPlace(mWidgets.window, polyfile));
        mChannelQuestionOpen = true;
        polyfile->show();
        // The keyboard goes to the question, so that Escape cancels it.
        polyfile->activateWindow();
        return;
    }

    mOpenedFrom = kOpenedAsChosen;
    openFile2(path, path, mode);
}

// FLAC is decoded to a WAV file on the FLAC thread first; the rest of the
// opening carries on from flac2wavCompleted once that file is written, so
// the window stays responsive meanwhile. A decode still running is stopped
// (and given up to about 3 s) before the new one is queued.
void FilesController::startFlacDecode(const QString &path, const QString &flacTemp, int mode) {
    QFile::remove(flacTemp);
    if (mCore.mFlac2WavThread) {
        mCore.mFlac2WavThread->stop();
        (void)threadWait_one(mCore.mFlac2WavThread, kWorkerStopBoundMs);
        mCore.mFlac2WavThread->setParameters(path, flacTemp, tFileOpenMode(mode), &mFlacProgress,
                                             &mMaterial.id3tagInfo);
        mCore.mFlac2WavThread->addTransaction(new ClassFlac2Wav);
    }
    mOpenedFrom = kOpenedFromFlac;
    if (!mLoadingDialog)
        mLoadingDialog = makeProgressDialog(mWidgets.window, mWidgets.loadingBar,
                                            QCoreApplication::translate("MainWindow", "Loading..."));
    mLoadingDialog->setLabelText(QCoreApplication::translate("MainWindow", "Loading ") + QLatin1Char('"') +
                                 fileNameString(path) + QStringLiteral("\"..."));
    mLoadingDialog->move(dialogPlace(mWidgets.window, mLoadingDialog));
    mLoadingDialog->show();
}

// Only the channel count is wanted here: the file is described into a
// record of its own, so that no track slot, mark table or view state
// changes before the file is known to open. A file that cannot be
// described is refused aloud, as openFile2 would refuse it (-1).
int FilesController::openedChannels(const QString &path) {
    std::vector<tAudioFileMarkAFile> marks(sizeof mMaterial.markBuffer / sizeof mMaterial.markBuffer[0]);
    tAudioFileInfoAFile lib;
    lib.marks = marks.data();
    tAudioFileInfo info;
    if (!mCore.getAudioFileInformation ||
        mCore.getAudioFileInformation(reinterpret_cast<const wchar16 *>(path.utf16()), &lib) < 0 ||
        jobRecord_fileInfo(lib, &info) < 0) {
        showMessageBox_parseFailed(mWidgets.window, path);
        return -1;
    }
    return int(info.channels);
}

// A channel question still open, or a split still running, belongs to the
// file opened before: opening another file drops it. The question's window
// closes as on Cancel, a choice that still comes is not taken for the new
// file, and a split job is stopped and its result left unopened, so that it
// neither replaces the new file nor leaves its copy behind (the job is
// waited for before admitPath removes the copy).
void FilesController::dropPendingSplit() {
    mChannelQuestionOpen = false;
    if (DialogPolyfile *polyfile = mWindows.polyfile.built(); polyfile && polyfile->isVisible()) polyfile->reject();
    if (!mSplitAwaited) return;
    mSplitAwaited = false;
    if (mSplitDialog) mSplitDialog->hide();
    if (mCore.mPoly2MonosteThread) {
        mCore.mPoly2MonosteThread->stop();
        (void)threadWait_one(mCore.mPoly2MonosteThread, kWorkerStopBoundMs);
    }
}

void FilesController::selectChannelOfPolyEvent(tPoly2MonosteMsgParam *choice) {
    // Only the answer to the question asked for the file at mSourcePath
    // starts a split, and only once.
    if (!choice || !mChannelQuestionOpen || !mCore.mPoly2MonosteThread) return;
    mChannelQuestionOpen = false;
    mCore.mPoly2MonosteThread->stop();
    mOverview.stopWaveFormThread(0);
    (void)threadWait_one(mCore.mPoly2MonosteThread, kWorkerStopBoundMs);

    QString ext = QStringLiteral(".wav");
    mOpenedFrom = kOpenedAsChosen;
    if (mOpenTypeCode == kAudioFileDSF) {
        ext = QStringLiteral(".dsf");
    } else if (mOpenTypeCode == kAudioFileDSDIFF) {
        ext = QStringLiteral(".dff");
    } else if (mOpenTypeCode == kAudioFileWSD) {
        // A WSD file's channels are written as DSDIFF.
        ext = QStringLiteral(".dff");
        mOpenedFrom = kOpenedFromWsdSplit;
    }
    mSplitTempPath = musicFolder() + QStringLiteral("/SonvexEditorMonoSteTemp") + ext;
    mSplitProgress = 0;

    tPoly2MonosteParam param;
    param.stereo = choice->stereo ? 1 : 0;
    param.channel = choice->entry;
    param.twoSources = 0;
    param.fileType = mOpenTypeCode;
    mCore.mPoly2MonosteThread->setParams(mSplitTempPath, mSourcePath, QString(), &mSplitProgress, &param);
    mCore.mPoly2MonosteThread->addTransaction(new ClassPoly2Monoste);
    ++mSplitJobsOut;
    mSplitAwaited = true;

    const QString title = QCoreApplication::translate("MainWindow", "Rebuilding to Stereo/Mono file...");
    if (!mSplitDialog) mSplitDialog = makeProgressDialog(mWidgets.window, mWidgets.splitBar, title);
    mSplitDialog->setLabelText(title);
    mSplitDialog->move(dialogPlace(mWidgets.window, mSplitDialog));
    mSplitDialog->show();
}

void FilesController::poly2monosteRebuildEvent(tPoly2MonosteMessages *message) {
    // Every job reports once, in order: the report of a job dropped before
    // the last one was queued is not the last one's.
    if (mSplitJobsOut > 0) --mSplitJobsOut;
    if (mSplitJobsOut > 0 || !mSplitAwaited) return;
    mSplitAwaited = false;
    if (mSplitDialog) mSplitDialog->hide();
    if (!message || message->result < 0) return;
    openFile2(mSourcePath, mSplitTempPath, kFileOpenReplace);
}

void FilesController::flac2wavCompleted(tFlac2WavMessages *message) {
    if (mLoadingDialog) mLoadingDialog->hide();
    if (!message || message->status < 0) return;
    openFile2(message->flacPath, message->wavPath, message->mode);
}

// ---- openFile2 -----------------------------------------------------------------

void FilesController::openFile2(QString displayPath, QString readPath, int mode) {
    // The slot the file goes to: the next free one when adding, else the
    // project is cleared and the file becomes track 0. Reserving a slot only
    // makes room for a track whose file comes later.
    int slot = 0;
    if (mode == kFileOpenReserve || (mode == kFileOpenAdd && mProjectHasTracks)) {
        slot = mMaterial.mixParam.trackCount;
        if (!addTrackSlot(slot)) return;
    } else {
        deleteAllTracks();
    }
    if (mode == kFileOpenReserve) return;

    mProject.appendTrack(readPath);
    mProjectHasTracks = 1;
    if (!describeOpenedFile(slot, displayPath, readPath)) return;

    // The delayed counter and cursor must not show positions of the file
    // that was open before.
    mTransport.counter().clearCounterRings();

    readOpenedTag(slot, readPath);

    // Slot 0 plays on the audio thread made at start-up; every further track
    // gets a thread of its own, tied to its slot.
    mMaterial.tracks[slot].path = readPath;
    if (slot != 0 && mMaterial.threadCount < kMaterialTrackSlots) {
        auto *thread = audioThread::create();
        mMaterial.tracks[mMaterial.threadCount].audioThread = thread;
        setAudioIoThreadId(thread->getThreadIndex(), slot);
        ++mMaterial.threadCount;
    }

    // Track 0 sets the window's file labels, the counter, the in and out
    // points and the zoom: the view is measured against the first track, so
    // an added track leaves them as they are.
    if (slot == 0) refreshFirstTrack(displayPath);
    saveFileTexts(slot);

    mOverview.drawWaveFormSelectedColumn(slot);

    // With the rate on AUTO the device follows the first track's rate; an
    // added track does not change it under the tracks already loaded.
    if (slot == 0 && mDevices.widgets().playRate->currentText() == QLatin1String("AUTO"))
        mDevices.chooseAutoPlayRate(int(mMaterial.tracks[slot].fileInfo.sampleRate));

    // Full redraws about 3 s from now and then every 15 s, three more
    // times: the overview worker and the device settle after the first
    // draw, and what was drawn from partial data is replaced without the
    // user having to scroll.
    mOverview.scheduleRedraws();
}

bool FilesController::describeOpenedFile(int slot, const QString &displayPath, const QString &readPath) {
    // Describe the file and give its slot a plain routing: mono to both
    // sides, stereo straight through, unity gain, centred. A file that
    // cannot be described or played at its rate leaves the slot describing
    // the file it had, so nothing the user had loaded is lost.
    tMorphexParam job;
    auto restorePrevious = [&] {
        if (mMaterial.tracks[slot].path.isEmpty()) return;
        tMorphexParam again;
        mTransport.jobRecord().getAudioParam(&again, mMaterial.tracks[slot].path, slot);
        if (slot == 0) mOverview.waveFormRedraw(mOverview.viewOffset(), kRedrawModeFull);
    };
    if (mTransport.jobRecord().getAudioParam(&job, readPath, slot) < 0) {
        showMessageBox_parseFailed(mWidgets.window, displayPath);
        restorePrevious();
        return false;
    }
    tMixChParam &ch = mMaterial.mixParam.ch[slot];
    ch.LL = 1.0;
    ch.RL = 0.0;
    if (mMaterial.tracks[slot].fileInfo.channels == 2) {
        ch.LR = 0.0;
        ch.RR = 1.0;
    } else {
        ch.LR = 1.0;
        ch.RR = 0.0;
    }
    ch.gain = 1.0;
    ch.pan = 0.0;
    ch.faderDb = 0.0f;
    ch.mute = 1.0f;
    if (!isValidFs(mWidgets.window, mMaterial.tracks[slot].fileInfo.sampleRate)) {
        restorePrevious();
        return false;
    }
    return true;
}

void FilesController::readOpenedTag(int slot, const QString &readPath) {
    // The tag. A decoded FLAC's was read by the decode thread from the FLAC
    // file itself, not from its WAV copy; a file opened directly is read
    // here, and one without a readable tag shows no picture.
    if (mOpenedFrom != kOpenedAsChosen) {
        if (mCore.mFlac2WavThread) mCore.mFlac2WavThread->getFlacFileInfo(&mFlacFileInfo);
    } else {
        const int read =
            mCore.id3tagInformation
                ? mCore.id3tagInformation(kId3tagLoad, int(mMaterial.tracks[slot].fileInfo.fileType),
                                          reinterpret_cast<const wchar16 *>(readPath.utf16()), &mMaterial.id3tagInfo)
                : -1;
        if (read < 0) mWidgets.jacket->clear();
    }

    // The start timecode of a WAV or DSDIFF first track comes from the
    // file; other types keep the one their tag brought.
    const tAudioFileInfo &first = mMaterial.tracks[0].fileInfo;
    if (first.fileType == kAudioFileWAV || first.fileType == kAudioFileDSDIFF) {
        const uint64_t in = uint64_t(std::max<int64_t>(0, mMaterial.exportRegion.inPoint));
        tTimeCode tc{};
        gTc_convSampleToTimeCode(first.startSample + in, int(first.sampleRate), mTransport.counter().frameType(), &tc);
        mMaterial.id3tagInfo.hour = tc.hour;
        mMaterial.id3tagInfo.minute = tc.minute;
        mMaterial.id3tagInfo.second = tc.second;
        mMaterial.id3tagInfo.frame = tc.frame;
    }
    tTimeCode tc{};
    tc.hour = std::max(mMaterial.id3tagInfo.hour, 0);
    tc.minute = std::max(mMaterial.id3tagInfo.minute, 0);
    tc.second = std::max(mMaterial.id3tagInfo.second, 0);
    tc.frame = std::max(mMaterial.id3tagInfo.frame, 0);
    uint64_t sample = 0;
    gTc_convTimeCodeToSample(&tc, &sample, int(first.sampleRate), mTransport.counter().frameType());
    mMaterial.id3tagInfo.startSample = sample;
}

void FilesController::refreshFirstTrack(const QString &displayPath) {
    const tAudioFileInfo &info = mMaterial.tracks[0].fileInfo;
    const int64_t o = mTransport.counter().counterDisplayOffset();
    mWidgets.trackView->trackReloaded();
    mDisplayPath = displayPath;
    mWidgets.file.name->setText(elidedString(fileNameString(displayPath), mWidgets.file.name));
    QString text;
    mTransport.counter().prepareTimeInfoDisp(text, o + int64_t(info.totalSamples), int(info.sampleRate));
    mWidgets.file.time->setText(text);
    if (mOpenedFrom == kOpenedFromFlac) {
        mWidgets.file.type->setText(QStringLiteral("FLAC(PCM)"));
        mWidgets.file.bits->setText(QString::fromStdString(getBitStringFromParam(int(mFlacFileInfo.bitsPerSample))));
    } else {
        mWidgets.file.type->setText(QString::fromStdString(mOpenedFrom == kOpenedFromWsdSplit
                                                               ? std::string("WSD(1bit)")
                                                               : getFileTypeStringFromParam(int(info.fileType))));
        mWidgets.file.bits->setText(QString::fromStdString(getBitStringFromParam(int(info.bitsPerSample))));
    }
    mWidgets.file.rate->setText(QString::fromStdString(getFreqTextFromRawValue(int(info.sampleRate))));
    mWidgets.file.channels->setText(QString::fromStdString(getChStringFromParam(int(info.channels))));
    mTransport.setUIOperability(true);

    mTransport.setCursorSample(0);
    mOverview.restartJobs();
    mTransport.setCursorFraction(0.0);
    mTransport.setInOutPoints(0.0, 1.0);
    mWidgets.trackView->lineCurrentPosition(0.0);
    if (chEditStrip *graph = mWindows.volumeGraph.built()) graph->setCursorPosition(0.0);
    mTransport.counter().prepareTimeInfoDisp(text, o, int(info.sampleRate));
    mTransport.counter().setCounterText(text);
    mWidgets.meter->setOver(false);

    mOverview.resetZoom();
}

// A copy of the file labels as this opening left them, put back after a
// recording.
void FilesController::saveFileTexts(int slot) {
    mSavedFileTexts[0] = slot == 0 ? mWidgets.file.time->text() : QString();
    mSavedFileTexts[1] = mWidgets.file.type->text();
    mSavedFileTexts[2] = mWidgets.file.rate->text();
    mSavedFileTexts[3] = mWidgets.file.bits->text();
    mSavedFileTexts[4] = mWidgets.file.channels->text();
}

// The worker threads only write their progress; the bars are moved here,
// on the window's thread.
void FilesController::tickProgressBars() {
    mWidgets.loadingBar->setValue(mFlacProgress);
    mWidgets.splitBar->setValue(mSplitProgress);
}

// ---- Temporary files --------------------------------------------------------------

void FilesController::removeTemporaryFiles() {
    // Both FLAC decodes whether used or not, the channel split when one
    // happened, the tag picture.
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    for (int n = 0; n < 2; ++n)
        QFile::remove(music + QStringLiteral("/SonvexEditorFlacTemp") + QString::number(n) + QStringLiteral(".wav"));
    if (!mSplitTempPath.isEmpty()) QFile::remove(mSplitTempPath);
    mTagPictureFile.close();
    if (!mTagPictureFile.fileName().isEmpty()) mTagPictureFile.remove();
    mTagPictureDir.reset();
}
