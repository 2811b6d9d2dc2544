// The main window's transport (app/transportcontroller.h): the play, stop
// and zero-play buttons, the check that playing is possible, the rate a
// start falls back to when the last one became unusable, the hand-over of
// one play job per track to the track's audio thread, the bounded wait of a
// stop, the end of a job, the skips, the job record and the tick's steps.
#include "app/transportcontroller.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>


#include "app/devicecontroller.h"
#include "app/devicelists.h"
#include "app/heaprelease.h"
#include "app/jobrecord.h"
#include "app/mainstates.h"
#include "app/meterrings.h"
#include "app/overviewcontroller.h"
#include "app/tickframe.h"
#include "app/transportlogic.h"
#include "audiofile/audiohelpers.h"
#include "base/wstring.h"
#include "dsp/oscillator.h"
#include "editing/dialogedit.h"
#include "engine/engine.h"
#include "widgets/trackgraphic.h"

namespace {

const QString kOfflineRate = QStringLiteral("(offline)");

// How long a stop waits for the play jobs to end (the engine fades out
// first), and for the time-stretch worker.
constexpr int kStopJobsBoundMs = 1500;
constexpr int kStopVsaBoundMs = 2000;

void peakPair(int row, double pair[2]) { getPeakHoldAudioPair(row, pair); }

}  // namespace

TransportController::TransportController(SonvexCore &core, tMaterial &material, DeviceController &devices,
                                         OverviewController &overview, MeterRings &meters,
                                         const tTransportWidgets &widgets)
    : mCore(core), mMaterial(material), mDevices(devices), mOverview(overview), mMeters(meters), mWidgets(widgets) {}

void TransportController::on_playButton_clicked() {
    if (mDevices.rateChanging()) return;
    const bool checked = mWidgets.playButton->isChecked();
    // While armed or recording the button belongs to the recorder: it starts
    // an armed recording.
    if (recState_isActive(mRecState)) {
        on_recButton_clicked();
        return;
    }
    int64_t *delays = getDelayTable();
    const int tracks = std::clamp<int>(mMaterial.mixParam.trackCount, 0, kMaterialTrackSlots);
    for (int t = 0; t < tracks; ++t) delays[t] = 0;
    if (checked)
        playStart();
    else
        mWidgets.playButton->setChecked(true);  // a lit play button never stops playback
}

bool TransportController::playStart() {
    gAudioThread_clearPeakAudio();
    mMeters.clearMasterPeaks();

    if (gAudioThread_getPlayTimeoutFlag() || mDevices.reselectRate()) {
        stopRequest();
        mDevices.selectPlayFs();
        const int rate = playRates_fit(mDevices.playFs(), mDevices.deviceRateList());
        mDevices.setPlayFs(rate);
        mDevices.setPlayFsIndex(uint32_t(getFreqIndexFromFsValue(rate)));
        mDevices.changeFs(rate);
        gAudioThread_clearPlayTimeoutFlag();
        mDevices.setReselectRate(false);
        mWidgets.playButton->setChecked(true);
    }

    if (!isPlayableCondition()) {
        mWidgets.playButton->setChecked(false);
        return false;
    }

    setDsdPureOrNot(mDevices.checkDsdPurity());
    trackEditParamChanged(0);
    // The jobs and the device read the mixer record as it is now.
    gAudioThread_publishMixParam();

    mPlayStatus = mMaterial.tracks[0].audioThread ? mMaterial.tracks[0].audioThread->getStatus() : 0;
    // A second start before the first job reached the engine queues nothing.
    if (mPlayStatus == 0 && (mTransportCommand == kTransportStop || mTransportCommand == kTransportNone)) {
        const tWaveEditParam &region = mWindows.edit->mExportRegion;
        // At the out point (where a play that ran to the end leaves the
        // cursor) nothing is left to play: a job started there would end
        // before its first block sounds and leave the button lit in silence.
        if (mCursorSample >= region.outPoint) {
            mWidgets.playButton->setChecked(false);
            return false;
        }
        tTimeInfo start = transport_timeInfo(mCursorSample, int(mMaterial.tracks[0].fileInfo.sampleRate));
        mTransportCommand = kTransportPlay;
        // A stop asked for just as the material ran out is never carried
        // out; left standing it would end this start after one buffer.
        gAudioThread_clearStopRequest();
        rezeroReverbBuffer();
        if (audioThread_resetDSDBuffers() != kEngineMemOk)
            std::fprintf(stderr, "SonvexEditor: the DSD idle buffer could not be had\n");

        const bool single = mMaterial.mixParam.trackCount < 2;
        for (int t = 0; t < mMaterial.threadCount && t < kMaterialTrackSlots; ++t) {
            audioThread *thread = mMaterial.tracks[t].audioThread;
            if (!thread) continue;
            getAudioParam(&mPlayJob, mMaterial.tracks[t].path, t);
            const int64_t delay = int64_t(double(mMaterial.mixParam.ch[t].delayMs) *
                                          double(mMaterial.tracks[t].fileInfo.sampleRate) / 1000.0);
            thread->setAudioThreadParam(kMorphexCmdPlay, &mPlayJob, &mMaterial.tracks[t].fileInfo, &start,
                                        single ? mMaterial.singleVolItems : mMaterial.tracks[t].envelope, t,
                                        &mMaterial.id3tagInfo, delay);
            thread->addTransaction(new ClassMorphex(2));
            thread->setPriority(QThread::HighestPriority);
        }
    }
    mPlayActive = true;
    mAwaitingPlayStart = true;
    return true;
}

bool TransportController::isPlayableCondition() {
    const char *title = nullptr, *text = nullptr;
    if (mMaterial.tracks[0].path.isEmpty()) {
        title = QT_TRANSLATE_NOOP("MainWindow", "File Not Opened");
        text = QT_TRANSLATE_NOOP("MainWindow", "Please open audio file.");
    } else if (mDevices.widgets().playDevice->currentIndex() <= 0) {
        title = QT_TRANSLATE_NOOP("MainWindow", "Audio Device Not Selected");
        text = QT_TRANSLATE_NOOP("MainWindow", "Please select audio device.");
    } else if (mDevices.widgets().playRate->currentText() == kOfflineRate) {
        title = QT_TRANSLATE_NOOP("MainWindow", "Audio Device is Offline");
        text = QT_TRANSLATE_NOOP("MainWindow", "Please connect active audio device.");
    }
    if (!title) return true;
    QMessageBox::warning(mWidgets.window, QCoreApplication::translate("MainWindow", title),
                         QCoreApplication::translate("MainWindow", text), QMessageBox::Ok);
    return false;
}

void TransportController::on_zeroPlayButton_clicked() {
    if (transport_zeroPlayTooSoon(mTickCount, mLastZeroPlayTick)) return;
    const int64_t p = mWindows.edit->mExportRegion.inPoint;
    const tTransportMaterial material =
        transport_material(mMaterial.trackInfos().data(), mMaterial.mixParam, mMaterial.mixParam.trackCount);
    mOverview.calcCurrentCursor(material.length ? double(p) / double(material.length) : 0.0);

    stopRequest();
    mCursorSample = p;
    const int64_t shown = p + counterDisplayOffset();
    QString text;
    prepareTimeInfoDisp(text, shown, int(mMaterial.tracks[0].fileInfo.sampleRate));
    mWidgets.counter->setText(text);
    showMarkName(shown);
    // The delayed counter would otherwise show where the last play was.
    for (int i = 0; i < kTransportRingEntries; ++i) {
        mCounterRing[i] = text;
        mPositionRing[i] = p;
    }

    if (playStart()) mWidgets.playButton->setChecked(true);
    mLastZeroPlayTick = mTickCount;
}

void TransportController::on_stopButton_clicked() {
    if (!recState_isActive(mRecState)) {
        mPlayActive = false;
        mAwaitingPlayStart = false;
        mRecState = kRecIdle;
        mWidgets.recButton->setChecked(false);
        mInputMonitor = 0;
        gAudioThread_setMonitorStatus(false);
        stopRequest();
    } else {
        stopRecording();
    }
    (void)gAudioThread_clearEQparam();
    std::fputs("Stop button: playback stopped\n", stdout);
    std::fflush(stdout);
}

void TransportController::stopRequest() {
    audioThread *first = mMaterial.tracks[0].audioThread;
    mPlayStatus = first ? first->getStatus() : 0;
    mTransportCommand = kTransportStop;
    setDsdPureOrNot(mDevices.checkDsdPurity());
    if (mPlayStatus == kEnginePlaying && first) {
        mStopRequested = true;
        first->stop();
        // The engine's status returns to stopped when the device has faded
        // out; every track's job sees it and returns, and its thread ends.
        // Waiting for those ends covers the status and the jobs' hold on
        // their files alike.
        (void)waitForTrackJobs(kStopJobsBoundMs);
        if (mCore.mVsaThread) {
            mCore.mVsaThread->stop();
            (void)threadWait_one(mCore.mVsaThread, kStopVsaBoundMs);
        }
    }
    mPlayStatus = 0;
    mWidgets.playButton->setChecked(false);
}

tThreadWait TransportController::waitForTrackJobs(int boundMs) {
    QThread *threads[kMaterialTrackSlots] = {};
    const int count = std::clamp(mMaterial.threadCount, 0, int(kMaterialTrackSlots));
    for (int t = 0; t < count; ++t) threads[t] = mMaterial.tracks[t].audioThread;
    return threadWait_all(threads, count, boundMs);
}

void TransportController::playLedOn(bool on) { mWidgets.playButton->setChecked(on); }

void TransportController::repeatModeTriggered(bool checked) { mRepeatMode = checked; }

// Connected to the first track's thread; a started job needs nothing here.
void TransportController::transactionStarted(int) {}

// Nothing makes the engine send this; the timer clears the flag instead.
void TransportController::audioThreadPlayStarted(int) { mAwaitingPlayStart = false; }

void TransportController::allTransactionsDone(int result) {
    if (transport_isNormalEnd(result)) {
        if (mPlayActive) {
            const tTransportMaterial material =
                transport_material(mMaterial.trackInfos().data(), mMaterial.mixParam, mMaterial.mixParam.trackCount);
            setMaxWaveLengthThreadID(material.longestTrack);
            mCursorSample = int64_t(material.length);
            const int64_t shown = mCursorSample + counterDisplayOffset();
            QString text;
            prepareTimeInfoDisp(text, shown, int(mMaterial.tracks[0].fileInfo.sampleRate));
            mWidgets.counter->setText(text);
            showMarkName(shown);
            mCursorFraction = 1.0;
            mOverview.calcCurrentCursor(1.0);
        }
        // A repeat that zero play would ignore as a double press (material
        // shorter than its 300 ms) ends like a normal end: returning here
        // would leave the transport believing a start is pending, and the
        // play button would start nothing again.
        if (mRepeatMode && !mStopRequested && !transport_zeroPlayTooSoon(mTickCount, mLastZeroPlayTick)) {
            on_zeroPlayButton_clicked();
            return;
        }
    } else {
        const QString message = QCoreApplication::translate("MainWindow", transport_failureText(result)) +
                                QStringLiteral("\n") +
                                QCoreApplication::translate("MainWindow", "[Code = %1]").arg(result);
        QMessageBox::warning(mWidgets.window, QCoreApplication::translate("MainWindow", "Playback Failed"), message,
                             QMessageBox::Ok);
    }

    mStopRequested = false;
    if (!mAwaitingPlayStart) mWidgets.playButton->setChecked(false);
    mTransportCommand = kTransportStop;
    if (mCore.mVsaThread) {
        mCore.mVsaThread->stop();
        (void)threadWait_one(mCore.mVsaThread, 2000);  // 200 times 10 ms
    }
    // The job's conversion ring went with it.
    heap_releaseFreed();
}

void TransportController::timeSkip(int seconds) {
    // An armed or running recording owns the counter and the cursor.
    if (recState_isActive(mRecState)) return;
    const int status = mMaterial.tracks[0].audioThread ? mMaterial.tracks[0].audioThread->getStatus() : 0;
    mPlayStatus = status;
    // A mix-down or another job of the engine is not interrupted.
    if (status >= 2) return;

    stopRequest();
    if (mAwaitingPlayStart) mWidgets.playButton->setChecked(true);

    const int rate = static_cast<int>(mMaterial.tracks[0].fileInfo.sampleRate);
    const int64_t end = static_cast<int64_t>(getMaxSamples());
    int64_t cursor = mCursorSample + static_cast<int64_t>(seconds) * rate;
    if (cursor <= 0) cursor = 0;
    if (cursor >= end) cursor = end;
    mCursorSample = cursor;

    if (status == 1) {
        if (playStart()) mWidgets.playButton->setChecked(true);
        return;
    }
    QString text;
    prepareTimeInfoDisp(text, cursor, rate);
    mWidgets.counter->setText(text);
    mOverview.calcCurrentCursor(end > 0 ? static_cast<double>(cursor) / static_cast<double>(end) : 0.0);
}

void TransportController::markSkip(int direction) {
    const int64_t offset = counterDisplayOffset();
    stopRequest();

    const uint64_t rate = mMaterial.tracks[0].fileInfo.sampleRate;
    const uint64_t cursor = mCursorSample > 0 ? static_cast<uint64_t>(mCursorSample) : 0;
    const int count = std::clamp<int>(mMaterial.markCount, 0,
                                      static_cast<int>(sizeof(mMaterial.markBuffer) / sizeof(mMaterial.markBuffer[0])));
    int taken = -1;
    if (direction < 0) {
        // A mark less than a second behind the cursor is passed over, so that
        // pressing back while playing goes to the mark before.
        for (int i = count - 1; i >= 0 && taken < 0; --i)
            if (cursor > rate && mMaterial.markBuffer[i].position < cursor - rate) taken = i;
    } else {
        for (int i = 0; i < count && taken < 0; ++i)
            if (mMaterial.markBuffer[i].position > cursor) taken = i;
    }
    if (taken < 0) return;

    const int64_t position = static_cast<int64_t>(mMaterial.markBuffer[taken].position);
    QString text;
    prepareTimeInfoDisp(text, offset + position, static_cast<int>(rate));
    mWidgets.counter->setText(text);
    showMarkName(offset + position);
    mCursorSample = position;
    if (playStart()) mWidgets.playButton->setChecked(true);
}

void TransportController::pointMoved() {
    setWDT(20000);
    mDevices.setWatchdogEnabled(false);
    on_stopButton_clicked();
}

// ---- Conversion job record -----------------------------------------------------------

int TransportController::getAudioParam(tMorphexParam *param, QString path, int track) {
    // Every caller passes a slot it owns; one outside the arrays is refused
    // as undescribable rather than written past them.
    if (!param || track < 0 || track >= kMaterialTrackSlots) return kJobRecordNoLibrary;

    param->srcPath = path.toStdU16String();
    jobRecord_setFeedFormat(param, mDevices.playFs(), mDevices.playFsIndex());

    std::memset(mMaterial.markBuffer, 0, sizeof mMaterial.markBuffer);
    mLibFileInfo.marks = mMaterial.markBuffer;
    trackGraphic *view = mWidgets.trackView;
    if (track == 0) {
        // No marks are drawn while the file is read.
        view->mMarkCount = 0;
        view->mMaterialLength = std::numeric_limits<int64_t>::max();
    }

    if (!mCore.getAudioFileInformation) return kJobRecordNoLibrary;
    const int result = mCore.getAudioFileInformation(reinterpret_cast<const wchar16 *>(path.utf16()), &mLibFileInfo);
    if (result < 0) return result;

    // Described into a copy first: a description that cannot be used leaves
    // the slot's previous information whole.
    tAudioFileInfo info = mMaterial.tracks[track].fileInfo;
    const int described = jobRecord_fileInfo(mLibFileInfo, &info);
    if (described < 0) return described;
    mMaterial.tracks[track].fileInfo = info;

    param->srcChannels = info.channels;
    mMaterial.mixParam.ch[track].channels = int32_t(info.channels);
    mOverview.arrays().length[track] = int64_t(info.totalSamples);

    if (track == 0) {
        mMaterial.markCount = int(mLibFileInfo.markCount);
        view->mMarkCount = int32_t(mLibFileInfo.markCount);
        view->mMaterialLength = int64_t(info.totalSamples);
        view->mShortMaterial = jobRecord_isShortFile(info.seconds);
    }
    view->mChannels[track] = int32_t(info.channels);

    tJobRecordFeed feed;
    feed.track = track;
    feed.cursorSample = mCursorSample;
    feed.delayMs = mMaterial.mixParam.ch[track].delayMs;
    feed.peq = mMaterial.tracks[track].peq;
    feed.dither = mWindows.edit ? uint32_t(mWindows.edit->mDitherMode) : 0u;
    jobRecord_fillFeed(param, info, feed);
    return result;
}

// ---- The tick's transport steps ------------------------------------------------------

void TransportController::tickCounterAndCursor(tTickFrame &f) {
    tTickCounterState s;
    s.recState = mRecState;
    s.enginePlays = checkPlayStatusImmd() == 0;
    s.oscillatorOn = COscClass.getOscStatus();
    s.inputMonitorOn = gAudioThread_getMonitorStatus();
    s.recStartCount = mRecStartCount;
    s.firstRate = f.firstRate;
    s.playFs = mDevices.playFs();
    s.displayOffset = f.offset;
    if (recState_isActive(mRecState))
        s.outputCount = gAudioThread_getCurrentOutSampleCount();
    else if (s.enginePlays || s.oscillatorOn || s.inputMonitorOn)
        s.playedSamples = getPlayingSample();
    f.counter = tick_counter(s);
    const tTickCounterView &v = f.counter;

    if (v.branch == tTickBranch::Stopped) {
        double discard[2];
        for (int t = 0; t < f.tracks; ++t) {
            peakPair(t, discard);
            gAudioThread_clearPeakAudioTrack(t);
        }
        peakPair(-1, discard);
        return;
    }

    mRecStartCount = v.recStartCount;
    mCursorSample = v.cursor;
    QString text;
    const bool recording = v.branch == tTickBranch::Recording;
    prepareTimeInfoDisp(text, v.shown, recording ? f.recordingRate : f.firstRate);
    // The text of N ticks ago is shown and this tick's takes its slot.
    mWidgets.counter->setText(mCounterRing[mCounterRingIndex]);
    mCounterRing[mCounterRingIndex] = text;
    mCounterRingIndex = tick_nextRingIndex(mCounterRingIndex, f.ringLength);
    showMarkName(v.shown);

    uint64_t material = 0;
    if (!recording) {
        const tTransportMaterial m = transport_material(mMaterial.trackInfos().data(), mMaterial.mixParam, f.tracks);
        setMaxWaveLengthThreadID(m.longestTrack);
        material = m.length;
    }
    // The position ring shares the counter's index, read after it has
    // advanced.
    mCursorFraction = tick_cursorFraction(v.branch, mPositionRing[mCounterRingIndex], f.recordingRate, material);
    mPositionRing[mCounterRingIndex] = v.cursor;
    for (int t = 0; t < f.tracks; ++t) peakPair(t, f.trackPeaks[t]);
    peakPair(-1, f.master);

    if (mSkipCursorOnce) {
        mSkipCursorOnce = false;
    } else {
        mOverview.placeCursorFollowingView();
    }
    // A running recording fills its one-minute overview.
    if (mRecState == kRecRunning) updateRecOverview();
}

// The end of the in-out range: stop within one tick, and the counter shows
// the out point itself, not where the engine had got to.
void TransportController::tickOutPoint(const tTickFrame &f) {
    tTickOutPointState s;
    s.enginePlays = checkPlayStatusImmd() == 0;
    s.haveRange = mWindows.edit != nullptr;
    s.endPosition = f.counter.endPosition;
    s.outPoint = mWindows.edit ? mWindows.edit->mExportRegion.outPoint : 0;
    s.firstRate = f.firstRate;
    s.playFs = mDevices.playFs();
    s.displayOffset = f.offset;
    const tTickOutPointView v = tick_outPoint(s);
    if (!v.reached) return;

    on_stopButton_clicked();
    if (mMaterial.tracks[0].audioThread) mMaterial.tracks[0].audioThread->setForceStatus(0);
    if (mRepeatMode) {
        on_zeroPlayButton_clicked();
        return;
    }
    const int64_t out = s.outPoint;
    mCursorSample = out;
    QString text;
    prepareTimeInfoDisp(text, v.shown, mDevices.playFs());
    for (int i = 0; i < kTransportRingEntries; ++i) {
        mCounterRing[i] = text;
        mPositionRing[i] = out;
    }
    mWidgets.counter->setText(text);
    showMarkName(v.shown);
    mCounterRingIndex = tick_nextRingIndex(mCounterRingIndex, f.ringLength);
    const tTransportMaterial material = transport_material(mMaterial.trackInfos().data(), mMaterial.mixParam, f.tracks);
    setMaxWaveLengthThreadID(material.longestTrack);
    mCursorFraction = material.length ? double(out) / double(material.length) : 0.0;
    mOverview.placeCursorFollowingView();
}

// While armed, the rec and play buttons blink together.
void TransportController::tickArmBlink() {
    const tTickBlink blink = tick_armBlink(mRecState, mArmBlinkCount);
    mArmBlinkCount = blink.count;
    if (!blink.toggle) return;
    mWidgets.recButton->setChecked(!mWidgets.recButton->isChecked());
    mWidgets.playButton->setChecked(mWidgets.recButton->isChecked());
}

void TransportController::beginTick(tTickFrame &f, int bufferFrames) {
    f.offset = counterDisplayOffset();
    ++mTickCount;
    f.ringLength = transport_ringLength(bufferFrames, mDevices.playFs());
    trgPeakHoldAudio(0);
    f.tracks = std::clamp<int>(mMaterial.mixParam.trackCount, 0, kMaterialTrackSlots);
    f.firstRate = int(mMaterial.tracks[0].fileInfo.sampleRate);
    // The capture is counted at the recording's own rate.
    f.recordingRate = mRecParams.rate > 0 ? mRecParams.rate : mDevices.playFs();
    for (int t = 0; t < kMaterialTrackSlots; ++t)
        f.overviews[t] = {mMaterial.tracks[t].waveJobActive, mMaterial.tracks[t].waveJobDone};
}

void TransportController::tickPlayStarted() {
    if (gAudioThread_getPlayStarted()) mAwaitingPlayStart = false;
}

int TransportController::refreshPlayStatus() {
    mPlayStatus = mMaterial.tracks[0].audioThread ? mMaterial.tracks[0].audioThread->getStatus() : 0;
    return mPlayStatus;
}
