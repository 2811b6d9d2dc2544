// The main window's EXPORT and COMBINE commands and its half of an export
// (app/exportcontroller.h).
#include "app/exportcontroller.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/devicecontroller.h"
#include "app/filescontroller.h"
#include "app/overviewcontroller.h"
#include "app/tickpresenters.h"
#include "app/transportcontroller.h"
#include "app/transportlogic.h"
#include "editing/dialogcombine.h"
#include "editing/dialogedit.h"
#include "editing/exportrules.h"
#include "engine/engine.h"
#include "engine/enginesettings.h"
#include "engine/enginethreads.h"
#include "trace/debugclient.h"
#include "widgets/filenamecheck.h"
#include "widgets/snxprogressdialog.h"

namespace {

// The engine fades out and stops within its own time-out, and the tracks'
// feed jobs end with it; the export starts once they have, or once that
// time-out has passed.
constexpr int kStopBoundMs = 3000;
constexpr int kWsdFileType = 4;

// The start position of a feed: minutes, seconds and hundredths of `in` at
// `rate`, integer divisions.
tTimeInfo startTimeOf(int64_t in, uint32_t rate) {
    tTimeInfo t;
    if (rate == 0) return t;
    t.minutes = static_cast<uint8_t>(in / (int64_t(rate) * 60));
    t.seconds = static_cast<uint8_t>((in / rate) % 60);
    t.hundredths = static_cast<uint8_t>((in * 100 / rate) % 100);
    return t;
}

}  // namespace

ExportController::ExportController(SonvexCore &core, tMaterial &material, DeviceController &devices,
                                   TransportController &transport, OverviewController &overview, FilesController &files,
                                   const tExportWidgets &widgets)
    : mCore(core),
      mMaterial(material),
      mDevices(devices),
      mTransport(transport),
      mOverview(overview),
      mFiles(files),
      mWidgets(widgets) {}

void ExportController::setWindows(tWindowRef<DialogEdit> edit, tWindowRef<DialogCombine> combine) {
    mEditWindow = edit;
    mCombineWindow = combine;
}

// Pressing the form's stop button runs the transport's stop as a click
// would: playback is faded out and the mix-down's feeds end.
void ExportController::pressStop() { mWidgets.stopButton->click(); }

void ExportController::on_pushButtonEdit_clicked() {
    if (!mEditWindow) return;
    if (mMaterial.tracks[0].path.isEmpty()) {
        QMessageBox::warning(mWidgets.window, QCoreApplication::translate("MainWindow", "File Not Opened"),
                             QCoreApplication::translate("MainWindow", "Please open audio file."), QMessageBox::Ok);
        mWidgets.playButton->setChecked(false);
        return;
    }
    if (!exportCheckRegion(mWidgets.window, mMaterial.exportRegion)) return;

    // The window is made the first time it is needed, here.
    DialogEdit *const edit = mEditWindow.get();
    if (!edit) return;
    edit->mSourcePath = mMaterial.tracks[0].path;
    const int trackCount = mMaterial.mixParam.trackCount;
    const bool several = trackCount > 1;
    const QString channelText = several ? QStringLiteral("STEREO") : mWidgets.file.channels->text();
    const int channels = several ? 2 : static_cast<int>(mMaterial.tracks[0].fileInfo.channels);
    // The name the user opened (a decoded file is read from a temporary).
    edit->setEditFileName(
        fileNameString(mFiles.displayPath().isEmpty() ? mMaterial.tracks[0].path : mFiles.displayPath()),
        mWidgets.file.type->text(), mWidgets.file.rate->text(), mWidgets.file.bits->text(), channelText, channels,
        trackCount);
    edit->setDestination(&mExportDir);
    edit->sendID3tagInfo(&mMaterial.id3tagInfo, static_cast<int>(mMaterial.tracks[0].fileInfo.sampleRate),
                                mTransport.counter().frameType());
    edit->show();
}

void ExportController::convertExecute() {
    DialogEdit *const edit = mEditWindow.built();
    if (!edit) return;
    if (mMaterial.tracks[0].audioThread) mTransport.setPlayStatus(mMaterial.tracks[0].audioThread->getStatus());
    if (mTransport.playStatus() == 1) {
        pressStop();
        (void)mTransport.waitForTrackJobs(kStopBoundMs);
    }

    const int trackCount = std::clamp<int>(mMaterial.mixParam.trackCount, 0, kMaterialTrackSlots);
    if (trackCount <= 1) {
        edit->setBounceMonoFromRight(false);
        edit->convertPlay(1);
        return;
    }

    // Several tracks: the engine is prepared for an offline mix (which
    // takes the range from the view), and the cursor goes to the in point.
    prepareMixDown(trackCount);
    const tWaveEditParam region = mMaterial.exportRegion;
    const int64_t in = region.inPoint;
    const uint32_t firstRate = mMaterial.tracks[0].fileInfo.sampleRate;
    const tTimeInfo startTime = startTimeOf(in, firstRate);
    showMixDownStart(trackCount, in, firstRate);

    clearBounceParam();
    if (!queueFeeds(startTime)) return;

    mBounceParam = tBounceParam();
    mBounceStatus = tBounceStatusStruct();
    edit->getBounceParams(&mBounceParam, engineSettings().playRate());
    mBounceParam.trackCount = trackCount;
    mBounceParam.feedName = mTransport.jobRecord().playJob().dstPath;
    mBounceParam.length = region.outPoint - region.inPoint;
    mBounceParam.srcRate = static_cast<int32_t>(firstRate);
    mBounceParam.status = &mBounceStatus;
    // Two mono files are the left and the right of the mix: a mix-down of
    // one channel would leave the right file silent.
    if (edit->getBounceToStereoFlag() == 2) mBounceParam.channels = 2;

    mCore.mBounceThread->setParameters(&mBounceParam);
    mCore.mBounceThread->addTransaction(engineJob_bounce());
    mBouncing = true;
    edit->showBounceProgress(&mBounceParam.progress);
}

void ExportController::prepareMixDown(int trackCount) {
    setDsdPureOrNot(false);
    clearBufBlkSizeFs();
    clearBufferParameters();
    mTransport.trackEditParamChanged(0);
    mCore.mBounceThread->clearContFlags();
    std::memset(getDelayTable(), 0, sizeof(int64_t) * static_cast<size_t>(trackCount));
}

void ExportController::showMixDownStart(int trackCount, int64_t in, uint32_t firstRate) {
    mTransport.setTransportCommand(kTransportBounce);
    mTransport.setCursorSample(in);
    {
        QString text;
        mTransport.counter().prepareTimeInfoDisp(text, in, static_cast<int>(firstRate));
        mTransport.counter().setCounterText(text);
        mTransport.counter().showMarkName(in);
    }

    // The longest track (the first on a tie) is the engine's reference.
    int64_t longest = 0;
    int reference = 0;
    for (int t = 0; t < trackCount; ++t) {
        const int64_t end = static_cast<int64_t>(double(mMaterial.tracks[t].fileInfo.sampleRate) *
                                                 mMaterial.mixParam.ch[t].delayMs / 1000.0) +
                            static_cast<int64_t>(mMaterial.tracks[t].fileInfo.totalSamples);
        if (end > longest) {
            longest = end;
            reference = t;
        }
    }
    setMaxWaveLengthThreadID(reference);
    mTransport.setCursorFraction(longest > 0 ? double(in) / double(longest) : 0.0);
    mOverview.calcCurrentCursor(mTransport.cursorFraction());
}

bool ExportController::queueFeeds(const tTimeInfo &startTime) {
    const int feeds = std::min<int>(mMaterial.threadCount, kMaterialTrackSlots);
    for (int t = 0; t < feeds; ++t) {
        if (!mMaterial.tracks[t].audioThread) continue;
        PlayJobRecord &jobs = mTransport.jobRecord();
        const int described = jobs.getAudioParam(&jobs.playJob(), mMaterial.tracks[t].path, t);
        if (described < 0) {
            // A track that cannot be read would leave the mix waiting for
            // its feed: nothing is mixed, the feeds already queued end.
            for (int q = 0; q < t; ++q)
                if (mMaterial.tracks[q].audioThread) mMaterial.tracks[q].audioThread->stop();
            QMessageBox box(QMessageBox::Warning, QString(),
                            QCoreApplication::translate("MainWindow", "Bounce failed.") + QStringLiteral("\n") +
                                QCoreApplication::translate("MainWindow", "[Code = %1]").arg(described),
                            QMessageBox::Ok, mEditWindow.built());
            box.exec();
            return false;
        }
        const int64_t delay = static_cast<int64_t>(double(mMaterial.mixParam.ch[t].delayMs) *
                                                   mMaterial.tracks[t].fileInfo.sampleRate / 1000.0);
        mMaterial.tracks[t].audioThread->setAudioThreadParam(kMorphexCmdBounceFeed, &mTransport.jobRecord().playJob(),
                                                             &mMaterial.tracks[t].fileInfo, &startTime,
                                                             mMaterial.singleVolItems, t, &mMaterial.id3tagInfo, delay);
        mMaterial.tracks[t].audioThread->addTransaction(engineJob_morphex(3));
        mMaterial.tracks[t].audioThread->setJobPriority(QThread::HighestPriority);
    }
    return true;
}

void ExportController::bounceFinished(int result) {
    mBouncing = false;
    pressStop();
    (void)mTransport.waitForTrackJobs(kStopBoundMs);
    DialogEdit *const edit = mEditWindow.built();
    if (!edit) return;

    const QString bouncePath = QString::fromStdU16String(mBounceParam.bouncePath);
    if (result < 0) {
        // What the mix-down left is not a mix of the region.
        if (!bouncePath.isEmpty()) QFile::remove(bouncePath);
        QMessageBox box(QMessageBox::Warning, QString(),
                        QCoreApplication::translate("MainWindow", "Bounce failed.") + QStringLiteral("\n") +
                            QCoreApplication::translate("MainWindow", "[Code = %1]").arg(result),
                        QMessageBox::Ok, edit);
        box.exec();
        if (snxProgressDialog *progress = edit->progressDialog()) progress->hide();
        return;
    }

    tWaveEditParam &region = mMaterial.exportRegion;
    const double scale = mBounceParam.srcRate > 0 ? double(mBounceParam.outRate) / double(mBounceParam.srcRate) : 1.0;
    region.outPoint = static_cast<int64_t>(double(region.outPoint - region.inPoint) * scale);
    region.inPoint = 0;
    edit->mSourcePath = bouncePath;

    const int flag = edit->getBounceToStereoFlag();
    edit->setBounceMonoFromRight(false);
    if (flag == 2) {
        // Both passes are queued back to back; the second is not queued
        // when the first could not be.
        if (edit->convertPlay(1) < 0) return;
        edit->setBounceMonoFromRight(true);
        edit->convertPlay(1);
    } else {
        edit->convertPlay(1);
    }
}

void ExportController::bounceCancelEvent() {
    if (mCore.mBounceThread) mCore.mBounceThread->bounceStop();
}

void ExportController::cancelBouncing() {
    mBouncing = false;
    // The mix-down was started and aborted from the export window: its
    // messages stand above that window.
    QMessageBox::information(mEditWindow.built(), QString(),
                             QCoreApplication::translate("MainWindow", "Bounce aborted."));
}

void ExportController::on_pushButton_Combine_clicked() {
    // The window is made the first time it is needed, here.
    DialogCombine *const combine = mCombineWindow.get();
    if (!combine) return;
    const tAudioFileInfo &info = mMaterial.tracks[0].fileInfo;
    // A decoded file is a temporary that the next decode overwrites: it is
    // not offered as the head file.
    if (!mMaterial.tracks[0].path.isEmpty() && info.fileType != kWsdFileType && mFiles.openedFrom() != 1) {
        combine->setHeadFile(
            mMaterial.tracks[0].path,
            fileNameString(mFiles.displayPath().isEmpty() ? mMaterial.tracks[0].path : mFiles.displayPath()),
            static_cast<int>(info.fileType), static_cast<int>(info.sampleRate), static_cast<int>(info.bitsPerSample),
            static_cast<int>(info.channels), static_cast<unsigned>(info.formatTag), mWidgets.file.bits->text());
    }
    combine->setDestination(&mExportDir);
    combine->show();
}

// While a mix-down runs, the conversion and mix counters go to the trace
// about once a second.
void ExportController::tickBounceTrace() {
    const tTickBounceTrace trace = tick_bounceTrace(mBouncing, mBounceTraceCountdown);
    mBounceTraceCountdown = trace.countdown;
    if (trace.trace && DebugClient::sDebugLevel >= 10) traceBounceCounters();
}

void ExportController::traceBounceCounters() {
    const auto send = [](const QString &text) {
        DebugClient::SendTrace(text, "MAIN", 10, "../mainwindow.cpp", __LINE__, "takeSeveralHundredMili");
    };
    for (int t = 0; t < 2; ++t) {
        int blockFrames = 0;
        const int64_t converted = getConvertedCountAndBufBlkSize(t, &blockFrames);
        send(QStringLiteral("ConvCount,BouncedCount= %1, %2, %3, %4, %5, T=%6")
                 .arg(converted)
                 .arg(getBouncedSamples(t))
                 .arg(getConvertPath(t))
                 .arg(getDiffParam(t, 1))
                 .arg(getDiffParam(t, 2))
                 .arg(getTestCountMorphex(t)));
    }
    const tBounceStatusStruct &status = mBounceStatus;
    const QString counters = QStringLiteral("%1, %2, %3, %4")
                                 .arg(int(status.ready))
                                 .arg(status.result)
                                 .arg(status.blockSize)
                                 .arg(mBounceParam.progress);
    send(status.result == kBounceStatusDone ? QStringLiteral("BounceOK_F is True, ") + counters
                                            : QStringLiteral("BounceOK_F is False. ") + counters);
}
