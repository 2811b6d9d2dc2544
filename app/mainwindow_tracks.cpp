// The main window's track slots: adding a slot with its worker, envelope
// builder, overview arrays, equaliser and mixer strip; removing every track
// before a file is opened as the only one; deleting one track and closing
// the gap; the per-track edit records; the edit-mode switch; the MIXER,
// EDIT and TAG INFO. buttons and the tag editor's confirmation.
//
// Slot 0's objects are made by the constructor and live until shut-down;
// the objects of slots 1 to 31 come and go here. GUI thread only; the
// mixer-analysis thread stays out of its cycle while slots change.
#include "app/mainwindow.h"

#include <algorithm>
#include <cstring>

#include "app/startupthreads.h"
#include "base/alignedalloc.h"
#include "editing/cheditstrip.h"
#include "editing/editwindow.h"
#include "editing/timelinemgr.h"
#include "engine/engineparams.h"
#include "engine/metering.h"
#include "mixer/dialogpeq.h"
#include "mixer/mixer.h"
#include "ui_mainwindow.h"

// ---- Adding a slot -------------------------------------------------------------

bool MainWindow::addTrackSlot(int n) {
    if (n < 1 || n >= kMainTrackSlots) return false;
    // A slot left over from an earlier attempt, or from a deleted track,
    // keeps its builder and worker: they are reused rather than leaked.
    if (!mMaterial.tracks[n].trackVolume) mMaterial.tracks[n].trackVolume = new dspVolume;
    if (!mMaterial.tracks[n].waveFormThread) {
        mMaterial.tracks[n].waveFormThread = new waveFormThread(nullptr);
        mMaterial.tracks[n].waveFormThread->setTrackGraphic(ui->widgetTrack1);
    }
    connect(mMaterial.tracks[n].waveFormThread, &waveFormThread::waveFormPrepared, mOverviewCtl,
            &OverviewController::waveFormPreparedMain, Qt::UniqueConnection);
    if (mCore.mLibrary && mCore.mLibrary->loaded) mMaterial.tracks[n].waveFormThread->setWaveFormFunc(mCore.getAudioWaveForm);

    const int overview = mOverviewCtl->getMemoryForWaveForming(n);
    const int eq = mMixerCtl->getMemoryForEQ(n);
    if (overview < 0 || eq < 0) {
        QMessageBox box(QMessageBox::Critical, tr("Error"),
                        tr("Insufficient Memory.") + QLatin1Char('\n') + tr("Couldn't add the track. (") +
                            QString::number(overview) + QStringLiteral("  ") + QString::number(eq) +
                            QStringLiteral(")"),
                        QMessageBox::Ok, this);
        box.exec();
        return false;
    }

    if (allocateChFFTbuffer(n) == kEngineMemOk && mMaterial.tracks[n].peqDialog) {
        int length = 0;
        double *left = getPlayingFftAnalyzing(n, 0, &length);
        double *right = getPlayingFftAnalyzing(n, 1, &length);
        mMaterial.tracks[n].peqDialog->setFFTPointer(0, left, right, length);
    }
    mMixerCtl->initEQParams(n);
    mMaterial.mixParam.trackCount = n + 1;

    mMixerCtl->analysisPaused(true);
    if (mMixer) mMixer->addDelTrack(1, n + 1);
    emit addDelTrack(1);
    mMixerCtl->analysisPaused(false);
    mMixerCtl->tellAnalysisTrackCount(n + 1);
    return true;
}

// ---- Removing tracks -------------------------------------------------------------

void MainWindow::deleteAllTracks() {
    const int a = std::clamp<int>(mMaterial.mixParam.trackCount, 1, kMainTrackSlots);
    if (mChEditStrip) {
        mChEditStrip->hide();
        mChEditStrip->deleteAllTracks();
    }
    mMaterial.mixParam.trackCount = 1;
    mOverviewCtl->clearView();

    mMixerCtl->analysisPaused(true);
    for (int s = a - 1; s >= 1; --s) {
        ui->widgetTrack1->setNumOfTrack(s);
        if (mMixer) mMixer->addDelTrack(-1, s);
        mOverviewCtl->stopWaveFormThread(s);
        mMaterial.tracks[s].waveJobActive = 0;  // a late report of its job is ignored
        emit addDelTrack(-1);
        freeChFFTbuffer(s);
        mOverviewCtl->freeOverview(s);
        delete mMaterial.tracks[s].peqDialog;
        mMaterial.tracks[s].peqDialog = nullptr;
        delete mMaterial.tracks[s].peq;
        mMaterial.tracks[s].peq = nullptr;
        mMixerCtl->publishEqTable();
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
    mMixerCtl->analysisPaused(false);
    mMixerCtl->tellAnalysisTrackCount(1);
    for (int t = a - 1; t >= 0; --t) mProject.deleteTrack(t);
    mMaterial.mixParam.trackCount = 1;
}

void MainWindow::on_pushButtonDel_clicked() {
    const int n = mMaterial.mixParam.trackCount;
    if (n <= 1) {
        // The first track is the material the form describes; it is
        // replaced by opening another file, never left empty.
        QMessageBox box(QMessageBox::Warning, tr("Error"), tr("The only track cannot be deleted."), QMessageBox::Ok,
                        this);
        box.exec();
        return;
    }
    const int height = std::max(1, ui->widgetTrack1->height());
    const int t = std::clamp(int(float(mOverviewCtl->lastClickY()) * float(n) / float(height)), 0, n - 1);
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("Confirmation"), tr("Deleting Track") + QString::number(t + 1) + tr(".\nAre you sure?"),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton);
    if (answer != QMessageBox::Ok) return;
    renumberAndDeleteTrack(t);
    mOverviewCtl->waveFormRedraw(mOverviewCtl->getTotalWaveFormLen(), kRedrawModeFull);
}

void MainWindow::renumberAndDeleteTrack(int a) {
    const int N = mMaterial.mixParam.trackCount;
    // Deleting the only track would leave no first track and slot 0
    // without its arrays and worker: refused.
    if (N <= 1 || a < 0 || a >= N || N > kMainTrackSlots) return;

    mMixerCtl->analysisPaused(true);
    if (mMixer) mMixer->addDelTrack(-1, a);

    // The track's overview and equaliser go with it (the engine reads the
    // equaliser records of the tracks in use only, and a leaves them below).
    mOverviewCtl->stopWaveFormThread(a);
    mOverviewCtl->freeOverview(a);
    tPEQ *const deletedPeq = mMaterial.tracks[a].peq;
    DialogPeq *const deletedWindow = mMaterial.tracks[a].peqDialog;
    if (deletedWindow) {
        disconnect(deletedWindow, &DialogPeq::windowClosed, mMixerCtl, &MixerController::eqWindowCloseEvent);
        disconnect(deletedWindow, &DialogPeq::selectAllEqOnOff, mMixerCtl, &MixerController::selAllEqOnOff);
    }
    mMaterial.tracks[a].peq = nullptr;
    mMaterial.tracks[a].peqDialog = nullptr;

    // The tracks above move down a slot, each as one record with its
    // threads, file, edits and overview; the deleted record ends up in the
    // last slot, which is now unused. Each audio thread learns its new track
    // number; the engine's mixer records move with them.
    track_moveToEnd(mMaterial.tracks, a, N);
    mMixerCtl->publishEqTable();
    delete deletedWindow;
    delete deletedPeq;
    mMixerCtl->asignEQParameterTrack(a);
    if (a < N - 1) {
        for (int i = a; i < N - 1; ++i) {
            if (mMaterial.tracks[i].audioThread) setAudioIoThreadId(mMaterial.tracks[i].audioThread->getThreadIndex(), i);
            mMaterial.mixParam.ch[i] = mMaterial.mixParam.ch[i + 1];
        }
        mMaterial.tracks[N - 1].audioThread = nullptr;
    }
    // The mixer moved its mute and solo flags with the strips; the factors in
    // the moved records follow them only once the records are in place.
    if (mMixer) mMixer->calcMuteSoloVolume();

    // The last slot is now unused: its worker stops and the view, the
    // mixer and the project count one track fewer.
    const int m = N - 1;
    ui->widgetTrack1->setNumOfTrack(m);
    mOverviewCtl->stopWaveFormThread(m);
    mMaterial.tracks[m].waveJobActive = 0;
    emit addDelTrack(-1);
    mProject.deleteTrack(a);
    --mMaterial.threadCount;
    if (mMaterial.tracks[m].waveFormThread)
        disconnect(mMaterial.tracks[m].waveFormThread, &waveFormThread::waveFormPrepared, mOverviewCtl,
                   &OverviewController::waveFormPreparedMain);
    mMaterial.mixParam.trackCount = m;

    // Every remaining track is described again from its moved file, so the
    // feed records match their new slots.
    for (int i = 0; i < mMaterial.threadCount && i < kMainTrackSlots; ++i) mTransportCtl->getAudioParam(&mTransportCtl->playJob(), mMaterial.tracks[i].path, i);
    mMixerCtl->analysisPaused(false);
}

// ---- Edit records, edit mode and the track buttons -----------------------------

void MainWindow::trackEditParamChangeEvent(tWaveEditParam *edit, int t) {
    if (!edit || t < 0 || t >= kMainTrackSlots) return;
    // The record is what the sender has: its own size, not the size of the
    // slot it is kept in.
    static_assert(sizeof(tWaveEditParam) <= kMainRegionRecordBytes, "an edit record fits its slot");
    std::memcpy(mMaterial.tracks[t].edit, edit, sizeof(tWaveEditParam));
    tWaveEditParam kept;
    std::memcpy(&kept, mMaterial.tracks[t].edit, sizeof kept);
    const tDspVolumeParam options;
    (void)dspVolume::setDspVolume(int64_t(mMaterial.tracks[t].fileInfo.totalSamples), &kept, mMaterial.tracks[t].fileInfo.sampleRate, uint32_t(mDeviceCtl->playFs()),
                                  0, mMaterial.tracks[t].envelope, 0, &options);
}

void MainWindow::openEditTrackWindow() {
    if (!mChEditStrip) return;
    const int n = std::max(1, int(mMaterial.mixParam.trackCount));
    const int height = std::max(1, ui->widgetTrack1->height());
    const int t = std::clamp(int(float(mOverviewCtl->lastClickY()) * float(n) / float(height)), 0, n - 1);
    if (t == mEditTrack) {
        mChEditStrip->redrawWaveForm();
    } else {
        mEditTrack = t;
        tChEditerParameters p;
        p.lockFlag = mTransportCtl->recStateWord();
        p.path = mMaterial.tracks[t].path;
        p.length = int64_t(uint32_t(mMaterial.tracks[t].fileInfo.totalSamples));
        p.delay = int64_t(double(mMaterial.tracks[t].fileInfo.sampleRate) * mMaterial.mixParam.ch[t].delayMs / 1000.0);
        mChEditStrip->addChEditParameters(t, &p);
    }
    mChEditStrip->show();
}

void MainWindow::on_pushMixer_clicked() { mMixerCtl->showMixerWindow(); }

void MainWindow::on_pushEditWin_clicked() {
    if (!mTimelineMgr) mTimelineMgr = new timelineMgr(nullptr);
    if (QWidget *window = mTimelineMgr->getEditWIndowPointer()) {
        window->show();
        window->raise();
    }
}

void MainWindow::on_pushButtonEditTag_clicked() {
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
    mDialogEditTag.setTagType(tag);
    mDialogEditTag.setID3tagInfo(&mMaterial.id3tagInfo);
    mDialogEditTag.show();
    mDialogEditTag.raise();
}

void MainWindow::tagParamConfirmed() {
    mDialogEditTag.getEditedTagInfo(&mMaterial.id3tagInfo);
    mMaterial.tracks[0].fileInfo.startSample = uint64_t(tagHMSFtoStartTcSample(&mMaterial.id3tagInfo));
}

void MainWindow::initTagInfo(tID3tagInfo *tag) {
    if (tag) gInitTagInfo(tag);
}
