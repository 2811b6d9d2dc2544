// The main window's track slots, tag and project (app/filescontroller.h):
// adding a slot with its worker, envelope builder, overview arrays,
// equaliser and mixer strip; removing every track before a file is opened
// as the only one; deleting one track and closing the gap; the per-track
// edit records; the TAG INFO. button and the tag editor's confirmation;
// and the Project menu, which saves the tracks with their mixer, equaliser
// and delay settings into a project file (".adl") and loads one back.
//
// The project document always lists the loaded tracks' files (opening and
// removing tracks keep it so); saving adds each track's fader, pan, name,
// equaliser and delay, the master equaliser after the last track and the
// play rate.
#include "app/filescontroller.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/devicecontroller.h"
#include "app/mixercontroller.h"
#include "app/mixstate.h"
#include "app/overviewcontroller.h"
#include "app/startupthreads.h"
#include "app/transportcontroller.h"
#include "editing/cheditstrip.h"
#include "editing/dialogedittag.h"
#include "engine/engine.h"
#include "engine/enginesettings.h"
#include "engine/enginethreads.h"
#include "mixer/chstrip.h"
#include "mixer/dialogpeq.h"
#include "mixer/eqcontrols.h"
#include "mixer/mixer.h"
#include "mixer/mixlaw.h"
#include "widgets/trackgraphic.h"

// ---- Adding a slot -------------------------------------------------------------

bool FilesController::addTrackSlot(int n) {
    if (n < 1 || n >= kMaterialTrackSlots) return false;
    // A slot left over from an earlier attempt, or from a deleted track,
    // keeps its builder and worker: they are reused rather than leaked.
    if (!mMaterial.tracks[n].trackVolume) mMaterial.tracks[n].trackVolume = new dspVolume;
    if (!mMaterial.tracks[n].waveFormThread) {
        mMaterial.tracks[n].waveFormThread = waveFormThread::create();
        mMaterial.tracks[n].waveFormThread->setTrackGraphic(mWidgets.trackView);
    }
    connect(mMaterial.tracks[n].waveFormThread, &waveFormThread::waveFormPrepared, &mOverview,
            &OverviewController::waveFormPreparedMain, Qt::UniqueConnection);
    if (mCore.mLibrary && mCore.mLibrary->loaded)
        mMaterial.tracks[n].waveFormThread->setWaveFormFunc(mCore.getAudioWaveForm);

    const int overview = mOverview.getMemoryForWaveForming(n);
    const int eq = mMixing.getMemoryForEQ(n);
    if (overview < 0 || eq < 0) {
        QMessageBox box(QMessageBox::Critical, QCoreApplication::translate("MainWindow", "Error"),
                        QCoreApplication::translate("MainWindow", "Insufficient Memory.") + QLatin1Char('\n') +
                            QCoreApplication::translate("MainWindow", "Couldn't add the track. (") +
                            QString::number(overview) + QStringLiteral("  ") + QString::number(eq) +
                            QStringLiteral(")"),
                        QMessageBox::Ok, mWidgets.window);
        box.exec();
        return false;
    }

    if (allocateChFFTbuffer(n) == kEngineMemOk && mMaterial.tracks[n].peqDialog) {
        int length = 0;
        double *left = getPlayingFftAnalyzing(n, 0, &length);
        double *right = getPlayingFftAnalyzing(n, 1, &length);
        mMaterial.tracks[n].peqDialog->setFFTPointer(0, left, right, length);
    }
    mMixing.initEQParams(n);
    mMaterial.mixParam.trackCount = n + 1;

    mMixing.analysisPaused(true);
    if (mixer *window = mWindows.mixerWindow.built()) window->addDelTrack(1, n + 1);
    emit addDelTrack(1);
    mMixing.analysisPaused(false);
    mMixing.tellAnalysisTrackCount(n + 1);
    return true;
}

// ---- Removing tracks -------------------------------------------------------------

void FilesController::deleteAllTracks() {
    const int a = std::clamp<int>(mMaterial.mixParam.trackCount, 1, kMaterialTrackSlots);
    if (chEditStrip *graph = mWindows.volumeGraph.built()) {
        graph->hide();
        graph->deleteAllTracks();
    }
    mMaterial.mixParam.trackCount = 1;
    mOverview.clearView();

    mMixing.analysisPaused(true);
    for (int s = a - 1; s >= 1; --s) {
        mWidgets.trackView->setNumOfTrack(s);
        if (mixer *window = mWindows.mixerWindow.built()) window->addDelTrack(-1, s);
        else if (s < mTrackNames.size()) mTrackNames.removeAt(s);
        mOverview.stopWaveFormThread(s);
        mMaterial.tracks[s].waveJobActive = 0;  // a late report of its job is ignored
        emit addDelTrack(-1);
        freeChFFTbuffer(s);
        mOverview.freeOverview(s);
        delete mMaterial.tracks[s].peqDialog;
        mMaterial.tracks[s].peqDialog = nullptr;
        delete mMaterial.tracks[s].peq;
        mMaterial.tracks[s].peq = nullptr;
        mMixing.publishEqTable();
        delete mMaterial.tracks[s].trackVolume;
        mMaterial.tracks[s].trackVolume = nullptr;
        // A thread still busy after its bounded wait is left running
        // rather than deleted under its own feet.
        if (mMaterial.tracks[s].audioThread) mMaterial.tracks[s].audioThread->stop();
        startup_deleteWhenStopped(mMaterial.tracks[s].audioThread, 10);
        if (mMaterial.threadCount > 0) {
            gAudioThread_clearTrackInfo(s);
            --mMaterial.threadCount;
        }
        if (mMaterial.tracks[s].waveFormThread) mMaterial.tracks[s].waveFormThread->stop();
        startup_deleteWhenStopped(mMaterial.tracks[s].waveFormThread, 10);
    }
    mMixing.analysisPaused(false);
    mMixing.tellAnalysisTrackCount(1);
    for (int t = a - 1; t >= 0; --t) mProject.deleteTrack(t);
    mMaterial.mixParam.trackCount = 1;
}

void FilesController::on_pushButtonDel_clicked() {
    const int n = mMaterial.mixParam.trackCount;
    if (n <= 1) {
        // The first track is the material the form describes; it is
        // replaced by opening another file, never left empty.
        QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("MainWindow", "Error"),
                        QCoreApplication::translate("MainWindow", "The only track cannot be deleted."), QMessageBox::Ok,
                        mWidgets.window);
        box.exec();
        return;
    }
    const int height = std::max(1, mWidgets.trackView->height());
    const int t = std::clamp(int(float(mOverview.lastClickY()) * float(n) / float(height)), 0, n - 1);
    const QMessageBox::StandardButton answer =
        QMessageBox::question(mWidgets.window, QCoreApplication::translate("MainWindow", "Confirmation"),
                              QCoreApplication::translate("MainWindow", "Deleting Track") + QString::number(t + 1) +
                                  QCoreApplication::translate("MainWindow", ".\nAre you sure?"),
                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton);
    if (answer != QMessageBox::Ok) return;
    renumberAndDeleteTrack(t);
    mOverview.waveFormRedraw(mOverview.getTotalWaveFormLen(), kRedrawModeFull);
}

void FilesController::renumberAndDeleteTrack(int a) {
    const int N = mMaterial.mixParam.trackCount;
    // Deleting the only track would leave no first track and slot 0
    // without its arrays and worker: refused.
    if (N <= 1 || a < 0 || a >= N || N > kMaterialTrackSlots) return;

    mMixing.analysisPaused(true);
    if (mixer *window = mWindows.mixerWindow.built()) window->addDelTrack(-1, a);
    else if (a < mTrackNames.size()) mTrackNames.removeAt(a);

    // The track's overview and equaliser go with it (the engine reads the
    // equaliser records of the tracks in use only, and a leaves them below).
    mOverview.stopWaveFormThread(a);
    mOverview.freeOverview(a);
    tPEQ *const deletedPeq = mMaterial.tracks[a].peq;
    DialogPeq *const deletedWindow = mMaterial.tracks[a].peqDialog;
    if (deletedWindow) {
        disconnect(deletedWindow, &DialogPeq::windowClosed, &mMixing, &MixerController::eqWindowCloseEvent);
        disconnect(deletedWindow, &DialogPeq::selectAllEqOnOff, &mMixing, &MixerController::selAllEqOnOff);
    }
    mMaterial.tracks[a].peq = nullptr;
    mMaterial.tracks[a].peqDialog = nullptr;

    // The tracks above move down a slot, each as one record with its
    // threads, file, edits and overview; the deleted record ends up in the
    // last slot, which is now unused. Each audio thread learns its new track
    // number; the engine's mixer records move with them.
    track_moveToEnd(mMaterial.tracks, a, N);
    mMixing.publishEqTable();
    delete deletedWindow;
    delete deletedPeq;
    mMixing.asignEQParameterTrack(a);
    if (a < N - 1) {
        for (int i = a; i < N - 1; ++i) {
            if (mMaterial.tracks[i].audioThread)
                setAudioIoThreadId(mMaterial.tracks[i].audioThread->getThreadIndex(), i);
            mMaterial.mixParam.ch[i] = mMaterial.mixParam.ch[i + 1];
        }
        mMaterial.tracks[N - 1].audioThread = nullptr;
    }
    // The mixer moved its mute and solo flags with the strips; the factors in
    // the moved records follow them only once the records are in place.
    if (mixer *window = mWindows.mixerWindow.built()) window->calcMuteSoloVolume();

    // The last slot is now unused: its worker stops and the view, the
    // mixer and the project count one track fewer.
    const int m = N - 1;
    mWidgets.trackView->setNumOfTrack(m);
    mOverview.stopWaveFormThread(m);
    mMaterial.tracks[m].waveJobActive = 0;
    emit addDelTrack(-1);
    mProject.deleteTrack(a);
    --mMaterial.threadCount;
    if (mMaterial.tracks[m].waveFormThread)
        disconnect(mMaterial.tracks[m].waveFormThread, &waveFormThread::waveFormPrepared, &mOverview,
                   &OverviewController::waveFormPreparedMain);
    mMaterial.mixParam.trackCount = m;

    // Every remaining track is described again from its moved file, so the
    // feed records match their new slots.
    for (int i = 0; i < mMaterial.threadCount && i < kMaterialTrackSlots; ++i)
        mTransport.jobRecord().getAudioParam(&mTransport.jobRecord().playJob(), mMaterial.tracks[i].path, i);
    mMixing.analysisPaused(false);
}

// ---- Edit records, edit mode and the track buttons -----------------------------

void FilesController::trackEditParamChangeEvent(tWaveEditParam *edit, int t) {
    if (!edit || t < 0 || t >= kMaterialTrackSlots) return;
    // The record is what the sender has: its own size, not the size of the
    // slot it is kept in.
    static_assert(sizeof(tWaveEditParam) <= kTrackEditRecordBytes, "an edit record fits its slot");
    std::memcpy(mMaterial.tracks[t].edit, edit, sizeof(tWaveEditParam));
    tWaveEditParam kept;
    std::memcpy(&kept, mMaterial.tracks[t].edit, sizeof kept);
    const tDspVolumeParam options;
    (void)dspVolume::setDspVolume(int64_t(mMaterial.tracks[t].fileInfo.totalSamples), &kept,
                                  mMaterial.tracks[t].fileInfo.sampleRate, uint32_t(engineSettings().playRate()), 0,
                                  mMaterial.tracks[t].envelope, 0, &options);
}

void FilesController::openEditTrackWindow() {
    chEditStrip *graph = mWindows.volumeGraph.get();
    if (!graph) return;
    const int n = std::max(1, int(mMaterial.mixParam.trackCount));
    const int height = std::max(1, mWidgets.trackView->height());
    const int t = std::clamp(int(float(mOverview.lastClickY()) * float(n) / float(height)), 0, n - 1);
    if (t == mEditTrack) {
        graph->redrawWaveForm();
    } else {
        mEditTrack = t;
        tChEditerParameters p;
        p.lockFlag = mTransport.recorder().recStateWord();
        p.path = mMaterial.tracks[t].path;
        p.length = int64_t(uint32_t(mMaterial.tracks[t].fileInfo.totalSamples));
        p.delay = int64_t(double(mMaterial.tracks[t].fileInfo.sampleRate) * mMaterial.mixParam.ch[t].delayMs / 1000.0);
        graph->addChEditParameters(t, &p);
    }
    graph->show();
}

void FilesController::on_pushButtonEditTag_clicked() {
    const uint32_t type = mMaterial.tracks[0].fileInfo.fileType;
    tEnumTagType tag = kTagTypeWav;
    if (mOpenedFrom == 1)
        tag = kTagTypeFlac;
    else if (type == 0 && mOpenedFrom == 0)
        tag = kTagTypeWav;
    else if (type == 1)
        tag = kTagTypeFlac;
    else if (type == 2)
        tag = kTagTypeDsf;
    else if (type == 3)
        tag = kTagTypeDsdiff;
    else if (type == 4)
        tag = kTagTypeWsd;
    DialogEditTag *editor = mWindows.editTag.get();
    if (!editor) return;
    editor->setTagType(tag);
    editor->setID3tagInfo(&mMaterial.id3tagInfo);
    editor->show();
    editor->raise();
}

void FilesController::tagParamConfirmed() {
    DialogEditTag *editor = mWindows.editTag.built();
    if (!editor) return;
    editor->getEditedTagInfo(&mMaterial.id3tagInfo);
    mMaterial.tracks[0].fileInfo.startSample = uint64_t(tagHMSFtoStartTcSample(&mMaterial.id3tagInfo));
}

void FilesController::initTagInfo(tID3tagInfo *tag) {
    if (tag) gInitTagInfo(tag);
}

int64_t FilesController::tagHMSFtoStartTcSample(tID3tagInfo *tag) {
    // The start timecode as the tag editor left it, read at the first
    // track's rate and the counter's frame type; unset (negative) parts
    // count as 0. Only the record changes, not the track's own start.
    if (!tag) return 0;
    tTimeCode tc{};
    tc.hour = std::max(tag->hour, 0);
    tc.minute = std::max(tag->minute, 0);
    tc.second = std::max(tag->second, 0);
    tc.frame = std::max(tag->frame, 0);
    uint64_t sample = 0;
    gTc_convTimeCodeToSample(&tc, &sample, static_cast<int>(mMaterial.tracks[0].fileInfo.sampleRate),
                             mTransport.counter().frameType());
    tag->startSample = sample;
    return static_cast<int64_t>(sample);
}

void FilesController::exportTagConfirmed() { tagHMSFtoStartTcSample(&mMaterial.id3tagInfo); }

namespace {

wchar16 *newTagText(int units) {
    return static_cast<wchar16 *>(std::calloc(static_cast<size_t>(units), sizeof(wchar16)));
}

}  // namespace

void FilesController::allocateTagTexts() {
    tID3tagInfo &tag = mMaterial.id3tagInfo;
    tag.title = newTagText(kTagTextUnits);
    tag.artist = newTagText(kTagTextUnits);
    tag.album = newTagText(kTagTextUnits);
    tag.comment = newTagText(kTagCommentUnits);
    tag.genre = newTagText(kTagTextUnits);
    tag.picturePath = newTagText(kTagTextUnits);
    if (tag.picturePath) {
        const QString tmpl = mTagPictureFile.fileTemplate().left(kTagTextUnits - 1);
        std::memcpy(tag.picturePath, tmpl.utf16(), sizeof(wchar16) * static_cast<size_t>(tmpl.size()));
    }
}

void FilesController::freeTagTexts() {
    tID3tagInfo &tag = mMaterial.id3tagInfo;
    for (wchar16 **text : {&tag.title, &tag.artist, &tag.album, &tag.comment, &tag.genre, &tag.picturePath}) {
        std::free(*text);
        *text = nullptr;
    }
}

// ---- Project commands -------------------------------------------------------------

namespace {

const char *const kProjectFilter = QT_TRANSLATE_NOOP("MainWindow", "Sonvex Editor Project Files (*.adl)");

// A load waits at most this long for the tracks' threads to stop.
constexpr int kReloadBoundMs = 3000;

// The project's band order is EQ1 to EQ4, the equaliser's bands 3 to 0.
tProjectEQParams projectEqOf(const tPEQ *peq) {
    tProjectEQParams p{};
    if (!peq) return p;
    for (int i = 0; i < 4; ++i) {
        const peakEq &b = peq->band[3 - i];
        p.band[i] = tProjectEQBand{b.mBandOn, b.mFreq, b.mQ, b.mGain, static_cast<int>(b.mType)};
    }
    p.allOn = peq->allOn && *peq->allOn;
    p.allGain = peq->totalGainDb;
    return p;
}

}  // namespace

FilesController::tProjectFileDialog FilesController::sProjectSaveDialog =
    [](QWidget *parent, const QString &caption, const QString &dir, const QString &filter) {
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    };

FilesController::tProjectFileDialog FilesController::sProjectOpenDialog =
    [](QWidget *parent, const QString &caption, const QString &dir, const QString &filter) {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    };

QStringList FilesController::trackNames() const {
    if (mixer *window = mWindows.mixerWindow.built()) return window->getTrackNames();
    return mTrackNames;
}

void FilesController::actionSaveClicked(bool) {
    const QString path =
        sProjectSaveDialog(mWidgets.window, QCoreApplication::translate("MainWindow", "Save Project File"),
                           mProjectDir.absolutePath(), QCoreApplication::translate("MainWindow", kProjectFilter));
    if (path.isEmpty()) return;
    mProjectDir.setPath(QFileInfo(path).absolutePath());

    const QStringList names = trackNames();
    const int count = std::clamp<int>(mMaterial.mixParam.trackCount, 0, kMaterialTrackSlots);
    for (int t = 0; t < count; ++t) {
        const tMixChParam &ch = mMaterial.mixParam.ch[t];
        mProject.clearPanData(t);
        mProject.clearVolData(t);
        mProject.appendVolData(t, ch.faderDb, 0);
        mProject.appendPanData(t, static_cast<float>(ch.pan), 0);
        mProject.setTrackListName(t, names.value(t));
        const tProjectEQParams eq = projectEqOf(mMaterial.tracks[t].peq);
        mProject.setEqParams(t, &eq);
        // Whole milliseconds: 12.7 ms is kept as 12 ms.
        mProject.setDelayTime(t, static_cast<int64_t>(ch.delayMs));
    }
    const tProjectEQParams master = projectEqOf(mMaterial.masterPeq);
    mProject.setEqParams(count, &master);
    mProject.setProjectSampleRate(engineSettings().playRate());
    if (mProject.saveProjectFile(path) != kProjectOK)
        mTransport.recorder().showWarning(QCoreApplication::translate("MainWindow", "Save Project File"),
                               QCoreApplication::translate("MainWindow", "Could not write the project file."));
}

bool FilesController::stopTracksForReload() {
    mTransport.stopRequest();
    const int count = std::clamp<int>(mMaterial.mixParam.trackCount, 0, kMaterialTrackSlots);
    for (int t = 0; t < count; ++t) {
        if (mMaterial.tracks[t].audioThread) mMaterial.tracks[t].audioThread->stop();
        mOverview.stopWaveFormThread(t);
        if (mMaterial.tracks[t].waveFormThread) mMaterial.tracks[t].waveFormThread->stop();
    }
    // Both kinds of worker end their jobs on the stop; the tracks may be
    // removed once every one has returned.
    QThread *workers[2 * kMaterialTrackSlots] = {};
    for (int t = 0; t < count; ++t) {
        workers[2 * t] = mMaterial.tracks[t].audioThread;
        workers[2 * t + 1] = mMaterial.tracks[t].waveFormThread;
    }
    return threadWait_all(workers, 2 * count, kReloadBoundMs) != tThreadWait::TimedOut;
}

void FilesController::actionLoadClicked(bool) {
    const QString path =
        sProjectOpenDialog(mWidgets.window, QCoreApplication::translate("MainWindow", "Open Project File"),
                           mProjectDir.absolutePath(), QCoreApplication::translate("MainWindow", kProjectFilter));
    if (path.isEmpty()) return;
    mProjectDir.setPath(QFileInfo(path).absolutePath());

    // The open tracks are removed only for a file that reads as a project
    // listing audio: an unreadable or malformed file keeps the session.
    {
        projectFile probe;
        if (probe.loadProjectFile(path) <= 0) {
            mTransport.recorder().showWarning(
                QCoreApplication::translate("MainWindow", "Open Project File"),
                QCoreApplication::translate("MainWindow", "This is not a project file, or it lists no audio file."));
            return;
        }
    }

    // Removing tracks deletes their threads: they must have stopped first.
    if (!stopTracksForReload()) {
        mTransport.recorder().showWarning(
            QCoreApplication::translate("MainWindow", "Open Project File"),
            QCoreApplication::translate("MainWindow", "The tracks could not be stopped. Please try again."));
        return;
    }
    deleteAllTracks();
    mProjectHasTracks = 0;

    const int listed = mProject.loadProjectFile(path);
    const QStringList documentNames = mProject.getTrackListNames();
    QStringList names;
    // A file that does not open makes no track: the settings of each listed
    // file go to the slot its track took, and the later files keep theirs.
    int slot = 0;
    for (int c = 0; c < listed && slot < kMaterialTrackSlots; ++c) {
        const QString file = mProject.getTrackFilePath(c);
        if (!openProjectTrack(file, slot)) continue;

        tMixChParam &ch = mMaterial.mixParam.ch[slot];
        ch.faderDb = static_cast<float>(mProject.getParameterFromList(kADLParamLevel, c, 0));
        ch.gain = std::pow(10.0, ch.faderDb / 20.0);
        ch.pan = mProject.getParameterFromList(kADLParamPan, c, 0);
        mixLaw_applyGain(&ch);
        if (mixer *window = mWindows.mixerWindow.built()) {
            if (chstrip *strip = window->mChStrip[slot]) {
                strip->setVolumeValueToWidget(ch.faderDb);
                strip->setPanValueToWidget(static_cast<int>(ch.pan));
            }
        }
        const tProjectEQParams *eq = mProject.getEqParams(c);
        if (eq) mixState_applyProjectEq(mMaterial.tracks[slot].peq, *eq, engineSettings().playRate());
        ch.delayMs = mProject.getDelayTime(c);
        emit mMixing.delayTimeChanged(slot, ch.delayMs);
        emit mMixing.allEqOnOffToMixer(eq && eq->allOn, slot);
        names << documentNames.value(c);
        ++slot;
    }

    if (const tProjectEQParams *master = mProject.getEqParams(listed)) {
        mixState_applyProjectEq(mMaterial.masterPeq, *master, engineSettings().playRate());
        if (DialogPeq *window = mMaterial.masterPeqDialog) window->setEqTotalGain(peakEq_clampGain(master->allGain));
        mWidgets.eqLamp->changeEqIndicator(master->allOn);
    }
    while (names.size() < documentNames.size()) names << QString();
    mTrackNames = names;
    emit trackNamesLoaded(names);
}

bool FilesController::openProjectTrack(const QString &path, int slot) {
    openFile(path, kFileOpenAdd);
    return mMaterial.mixParam.trackCount == slot + 1 && mMaterial.tracks[slot].path == path;
}

void FilesController::actionCreateClicked(bool) { mProject.newProjectFile(); }
