// The main window's transport (app/transportcontroller.h): the play, stop
// and zero-play buttons, the check that playing is possible, the rate a
// start falls back to when the last one became unusable, the hand-over of
// one play job per track to the track's audio thread, a stop and the end of
// its jobs, the end of a job, the skips, the job record and the tick's
// steps.
#include "app/transportcontroller.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cmath>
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
#include "engine/enginesettings.h"
#include "engine/enginethreads.h"
#include "widgets/trackgraphic.h"

namespace {

const QString kOfflineRate = QStringLiteral("(offline)");

// How long a stop's end is looked for before it is given up: the engine
// forces a stop that does not fade within its own time-out (3 s of device
// time), and the jobs end just after. The watch looks every few
// milliseconds for the threads.
constexpr int kStopEndBoundMs = 4500;
constexpr int kStopWatchMs = 10;
constexpr int kStopVsaBoundMs = 2000;

void peakPair(int row, double pair[2]) { getPeakHoldAudioPair(row, pair); }

}  // namespace

TransportController::TransportController(SonvexCore &core, tMaterial &material, DeviceController &devices,
                                         OverviewController &overview, MeterRings &meters,
                                         const tTransportWidgets &widgets)
    : mCore(core),
      mMaterial(material),
      mDevices(devices),
      mOverview(overview),
      mMeters(meters),
      mWidgets(widgets),
      mJobRecord(core, material, overview, mCursor, widgets.trackView),
      mCounter(material, mCursor, {widgets.counter, widgets.markLabel, widgets.file.time}),
      mRecorder(core, devices, overview, mCursor,
                {widgets.window, widgets.playButton, widgets.recButton, widgets.file, widgets.recFileName,
                 widgets.playLabel, widgets.recSetupAction, widgets.loadingBar}) {
    connect(&mRecorder, &TransportRecorder::armed, this, [this] { setUIOperability(true); });
    connect(&mRecorder, &TransportRecorder::captureEnded, this, &TransportController::stopRequest);
    mStopWatch.setInterval(kStopWatchMs);
    connect(&mStopWatch, &QTimer::timeout, this, &TransportController::checkStopEnded);
}

void TransportController::setWindows(const tTransportWindows &windows) {
    mWindows = windows;
    mJobRecord.setEditWindow(windows.edit);
    mRecorder.setSetupWindow(windows.recSetup);
}

void TransportController::countersReset() {
    mCounter.clearCounterRings();
    mSkipCursorOnce = true;
}

void TransportController::on_playButton_clicked() {
    if (mDevices.rateChanging()) return;
    const bool checked = mWidgets.playButton->isChecked();
    // While armed or recording the button belongs to the recorder: it starts
    // an armed recording.
    if (recState_isActive(mRecorder.recState())) {
        mRecorder.on_recButton_clicked();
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
        const int rate = playRates_fit(engineSettings().playRate(), mDevices.deviceRateList());
        engineSettings().setPlayRate(rate);
        mDevices.changeFs(rate);
        gAudioThread_clearPlayTimeoutFlag();
        mDevices.setReselectRate(false);
        mWidgets.playButton->setChecked(true);
    }

    if (!isPlayableCondition()) {
        mWidgets.playButton->setChecked(false);
        return false;
    }

    // The jobs of the last playback are still fading out and ending: this
    // start follows once they have (checkStopEnded), from the cursor as it
    // is now.
    if (mStopping) {
        mStartAfterStop = true;
        mStartAfterStopCursor = mCursor.sample;
        mPlayActive = true;
        mAwaitingPlayStart = true;
        return true;
    }

    setDsdPureOrNot(mDevices.checkDsdPurity());
    trackEditParamChanged(0);
    // The jobs and the device read the mixer record as it is now.
    gAudioThread_publishMixParam();

    mPlayStatus = mMaterial.tracks[0].audioThread ? mMaterial.tracks[0].audioThread->getStatus() : 0;
    // A second start before the first job reached the engine queues nothing.
    if (mPlayStatus == 0 && (mTransportCommand == kTransportStop || mTransportCommand == kTransportNone)) {
        const tWaveEditParam &region = mMaterial.exportRegion;
        // At the out point (where a play that ran to the end leaves the
        // cursor) nothing is left to play: a job started there would end
        // before its first block sounds and leave the button lit in silence.
        if (mCursor.sample >= region.outPoint) {
            mWidgets.playButton->setChecked(false);
            return false;
        }
        tTimeInfo start = transport_timeInfo(mCursor.sample, int(mMaterial.tracks[0].fileInfo.sampleRate));
        mTransportCommand = kTransportPlay;
        // A stop asked for just as the material ran out is never carried
        // out; left standing it would end this start after one buffer.
        gAudioThread_clearStopRequest();
        rezeroReverbBuffer();
        if (audioThread_resetDSDBuffers() != kEngineMemOk)
            std::fprintf(stderr, "SonvexEditor: the DSD idle buffer could not be had\n");

        // A start flag the last job left unread would end this start's wait
        // at the next tick.
        (void)gAudioThread_getPlayStarted();
        mStartPending = true;
        mEndOutstanding = mMaterial.tracks[0].audioThread != nullptr;
        const bool single = mMaterial.mixParam.trackCount < 2;
        for (int t = 0; t < mMaterial.threadCount && t < kMaterialTrackSlots; ++t) {
            audioThread *thread = mMaterial.tracks[t].audioThread;
            if (!thread) continue;
            mJobRecord.getAudioParam(&mJobRecord.playJob(), mMaterial.tracks[t].path, t);
            const int64_t delay = int64_t(double(mMaterial.mixParam.ch[t].delayMs) *
                                          double(mMaterial.tracks[t].fileInfo.sampleRate) / 1000.0);
            thread->setAudioThreadParam(kMorphexCmdPlay, &mJobRecord.playJob(), &mMaterial.tracks[t].fileInfo, &start,
                                        single ? mMaterial.singleVolItems : mMaterial.tracks[t].envelope, t,
                                        &mMaterial.id3tagInfo, delay);
            thread->addTransaction(engineJob_morphex(2));
            thread->setJobPriority(QThread::HighestPriority);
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
    const int64_t p = mMaterial.exportRegion.inPoint;
    const tTransportMaterial material =
        transport_material(mMaterial.trackInfos().data(), mMaterial.mixParam, mMaterial.mixParam.trackCount);
    mOverview.calcCurrentCursor(material.length ? double(p) / double(material.length) : 0.0);

    stopRequest();
    mCursor.sample = p;
    const int64_t shown = p + mCounter.counterDisplayOffset();
    QString text;
    mCounter.prepareTimeInfoDisp(text, shown, int(mMaterial.tracks[0].fileInfo.sampleRate));
    mWidgets.counter->setText(text);
    mCounter.showMarkName(shown);
    // The delayed counter would otherwise show where the last play was.
    mCounter.holdAt(text, p);

    if (playStart()) mWidgets.playButton->setChecked(true);
    mLastZeroPlayTick = mTickCount;
}

void TransportController::on_stopButton_clicked() {
    if (!recState_isActive(mRecorder.recState())) {
        mPlayActive = false;
        mAwaitingPlayStart = false;
        mRecorder.setRecState(kRecIdle);
        mWidgets.recButton->setChecked(false);
        mRecorder.setInputMonitor(0);
        gAudioThread_setMonitorStatus(false);
        stopRequest();
    } else {
        mPlayActive = false;
        mAwaitingPlayStart = false;
        mRecorder.stopRecording();
    }
    (void)gAudioThread_clearEQparam();
    std::fputs("Stop button: playback stopped\n", stdout);
    std::fflush(stdout);
}

bool TransportController::trackJobsRunning() const {
    const int count = std::clamp(mMaterial.threadCount, 0, int(kMaterialTrackSlots));
    for (int t = 0; t < count; ++t)
        if (mMaterial.tracks[t].audioThread && mMaterial.tracks[t].audioThread->isRunning()) return true;
    return false;
}

bool TransportController::playingOrStarting() {
    mPlayStatus = mMaterial.tracks[0].audioThread ? mMaterial.tracks[0].audioThread->getStatus() : 0;
    return mPlayStatus == kEnginePlaying || (mStartPending && trackJobsRunning());
}

void TransportController::stopRequest() {
    audioThread *first = mMaterial.tracks[0].audioThread;
    const bool running = playingOrStarting();
    mTransportCommand = kTransportStop;
    setDsdPureOrNot(mDevices.checkDsdPurity());
    // A start that waited for this stop's end is called off with it.
    mStartAfterStop = false;
    if (running && first) {
        // The engine fades out what plays; a start that has not sounded yet
        // is ended by its job before its first block plays. Either way the
        // jobs return and report their end, which is taken in then
        // (allTransactionsDone): nothing here waits for it.
        mStopRequested = true;
        first->stop();
        if (mCore.mVsaThread) {
            mCore.mVsaThread->stop();
            (void)threadWait_one(mCore.mVsaThread, kStopVsaBoundMs);
        }
    }
    // Until the last start's jobs have reported their end, a new start
    // waits: queued now, it would take that late report for its own end.
    if (!mStopping && (mEndOutstanding || (running && trackJobsRunning()))) {
        mStopping = true;
        mStopEndReported = !mEndOutstanding;
        mStopClock.start();
        mStopWatch.start();
    }
    mStartPending = false;
    mPlayStatus = 0;
    mWidgets.playButton->setChecked(false);
}

void TransportController::checkStopEnded() {
    if (!mStopping) {
        mStopWatch.stop();
        return;
    }
    // The first track's end is reported through the event loop after its
    // thread has let go of the job; every other track's thread returns on
    // its own. Both are needed before a new start may queue its jobs, or the
    // late report of this end would be taken for the new start's.
    const bool ended = mStopEndReported && !trackJobsRunning();
    if (!ended && mStopClock.elapsed() < kStopEndBoundMs) return;
    if (!ended) {
        // The engine did not answer (or a track's thread is still busy with
        // another job): the start asked for meanwhile is not made, and the
        // button says so, as when a stop's wait gave up before.
        if (!mStopEndReported)
            std::fprintf(stderr, "SonvexEditor: the playback's jobs did not end within %d ms of the stop\n",
                         kStopEndBoundMs);
        if (mStartAfterStop) {
            mStartAfterStop = false;
            mPlayActive = false;
            mAwaitingPlayStart = false;
            mWidgets.playButton->setChecked(false);
        }
    }
    endStop();
}

void TransportController::endStop() {
    mStopping = false;
    mStopEndReported = false;
    mStopWatch.stop();
    // A stop asked for just as the jobs ended on their own finds nothing to
    // carry out; left standing on a stopped engine it would run into the
    // engine's time-out and make the next start choose a rate again.
    audioThread *first = mMaterial.tracks[0].audioThread;
    if (first && first->getStatus() == kEngineStopped) gAudioThread_clearStopRequest();
    if (!mStartAfterStop) return;
    mStartAfterStop = false;
    mCursor.sample = mStartAfterStopCursor;
    if (playStart()) mWidgets.playButton->setChecked(true);
}

tThreadWait TransportController::stopAndWaitForJobs(bool asButton, int boundMs) {
    if (asButton)
        on_stopButton_clicked();
    else
        stopRequest();
    const tThreadWait wait = waitForTrackJobs(boundMs);
    // The first track's report of its end is still on its way through the
    // event loop: it is taken in when it arrives, as the end of this stop.
    return wait;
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
    // The job is over: nothing is left of its start.
    mStartPending = false;
    mEndOutstanding = false;
    const bool stopEnd = mStopping;
    if (transport_isNormalEnd(result)) {
        // A job that was stopped did not reach the end of its material, even
        // when a start waits to follow it.
        if (mPlayActive && !stopEnd) {
            const tTransportMaterial material =
                transport_material(mMaterial.trackInfos().data(), mMaterial.mixParam, mMaterial.mixParam.trackCount);
            setMaxWaveLengthThreadID(material.longestTrack);
            mCursor.sample = int64_t(material.length);
            const int64_t shown = mCursor.sample + mCounter.counterDisplayOffset();
            QString text;
            mCounter.prepareTimeInfoDisp(text, shown, int(mMaterial.tracks[0].fileInfo.sampleRate));
            mWidgets.counter->setText(text);
            mCounter.showMarkName(shown);
            mCursor.fraction = 1.0;
            mOverview.calcCurrentCursor(1.0);
        }
        // A repeat that zero play would ignore as a double press (material
        // shorter than its 300 ms) ends like a normal end: returning here
        // would leave the transport believing a start is pending, and the
        // play button would start nothing again.
        if (mRepeatMode && !mStopRequested && !stopEnd && !transport_zeroPlayTooSoon(mTickCount, mLastZeroPlayTick)) {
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
    if (stopEnd) {
        mStopEndReported = true;
        checkStopEnded();
    }
}

void TransportController::timeSkip(int seconds) {
    // An armed or running recording owns the counter and the cursor.
    if (recState_isActive(mRecorder.recState())) return;
    const int status = mMaterial.tracks[0].audioThread ? mMaterial.tracks[0].audioThread->getStatus() : 0;
    mPlayStatus = status;
    // A mix-down or another job of the engine is not interrupted.
    if (status >= 2) return;
    // A start not sounding yet is stopped too, and made again from the new
    // place, as a playing one is.
    const bool resume = playingOrStarting() || mStartAfterStop;

    stopRequest();

    const int rate = static_cast<int>(mMaterial.tracks[0].fileInfo.sampleRate);
    const int64_t end = static_cast<int64_t>(getMaxSamples());
    int64_t cursor = mCursor.sample + static_cast<int64_t>(seconds) * rate;
    if (cursor <= 0) cursor = 0;
    if (cursor >= end) cursor = end;
    mCursor.sample = cursor;

    if (resume) {
        if (playStart()) mWidgets.playButton->setChecked(true);
        return;
    }
    QString text;
    mCounter.prepareTimeInfoDisp(text, cursor, rate);
    mWidgets.counter->setText(text);
    mOverview.calcCurrentCursor(end > 0 ? static_cast<double>(cursor) / static_cast<double>(end) : 0.0);
}

void TransportController::markSkip(int direction) {
    const int64_t offset = mCounter.counterDisplayOffset();
    stopRequest();

    const uint64_t rate = mMaterial.tracks[0].fileInfo.sampleRate;
    const uint64_t cursor = mCursor.sample > 0 ? static_cast<uint64_t>(mCursor.sample) : 0;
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
    mCounter.prepareTimeInfoDisp(text, offset + position, static_cast<int>(rate));
    mWidgets.counter->setText(text);
    mCounter.showMarkName(offset + position);
    mCursor.sample = position;
    if (playStart()) mWidgets.playButton->setChecked(true);
}

// ---- A position typed into the counter, the length of the material ------------------

// A typed position is a seek: the cursor goes there, held to the material.
void TransportController::timeCounterEnterPressed() {
    const QString text = mWidgets.counter->text();
    if (text.isEmpty()) {
        mCounter.timeCounterEscapePressed();
        return;
    }
    const int rate = static_cast<int>(mMaterial.tracks[0].fileInfo.sampleRate);
    const int64_t offset = mCounter.counterDisplayOffset();
    int64_t cursor = 0;

    if (mCounter.counterMode() == kCounterSamples) {
        bool ok = false;
        cursor = text.trimmed().toLongLong(&ok, 10);
        if (!ok || cursor < 0) cursor = 0;
    } else if (mCounter.counterMode() == kCounterTimeCode) {
        const QStringList parts = text.split(QLatin1Char(';'));
        const tTypedClock clock = transport_typedClock(parts[0]);
        tTimeCode tc{};
        tc.hour = clock.hours;
        tc.minute = clock.minutes;
        tc.second = clock.seconds;
        tc.frame = parts.size() > 1 ? static_cast<int>(parts[1].trimmed().toDouble()) : 0;
        uint64_t position = 0;
        gTc_convTimeCodeToSample(&tc, &position, rate, mCounter.frameType());
        cursor = static_cast<int64_t>(position) - offset;
        if (cursor < 0) cursor = 0;
    } else {
        const int digits = mCounter.subSecondDigits();
        cursor = transport_typedTimeFrame(text, digits >= 4 ? 10000 : digits == 3 ? 1000 : 100, rate);
    }

    // A place outside the material is held to its end: a cursor beyond it
    // would be drawn off the waveform and leave the play button dead with
    // nothing to say why. The counter then shows the place that was taken.
    const uint64_t length = getMaxSamples();
    cursor = std::clamp<int64_t>(cursor, 0, int64_t(std::min<uint64_t>(length, INT64_MAX)));
    mCursor.sample = cursor;
    mCounter.showCounterAt(cursor);
    mCursor.fraction = length > 0 ? static_cast<double>(cursor) / static_cast<double>(length) : 0.0;
    mOverview.calcCurrentCursor(mCursor.fraction);
}

uint64_t TransportController::getMaxSamples() {
    const int count = std::clamp<int>(mMaterial.mixParam.trackCount, 0, kMaterialTrackSlots);
    uint64_t longest = 0;
    int longestTrack = 0;
    for (int t = 0; t < count; ++t) {
        const tAudioFileInfo &info = mMaterial.tracks[t].fileInfo;
        const double end = static_cast<double>(info.totalSamples) +
                           static_cast<double>(info.sampleRate) * mMaterial.mixParam.ch[t].delayMs / 1000.0;
        const uint64_t e = end > 0 ? static_cast<uint64_t>(end) : 0;
        if (e > longest) {
            longest = e;
            longestTrack = t;
        }
    }
    setMaxWaveLengthThreadID(longestTrack);
    return longest;
}

void TransportController::pointMoved() {
    setWDT(20000);
    mDevices.watchdog().setWatchdogEnabled(false);
    on_stopButton_clicked();
}

// ---- The tick's transport steps ------------------------------------------------------

void TransportController::tickCounterAndCursor(tTickFrame &f) {
    tTickCounterState s;
    s.recState = mRecorder.recState();
    // A stopping playback's fade is not followed: the cursor stays where the
    // stop was pressed, or where the start that waits for the stop's end
    // will play from. That holds for as long as the engine still carries
    // the stop out, also once the wait for the playback's jobs has given up
    // (a run-out on a slow machine can outlast it).
    s.enginePlays = checkPlayStatusImmd() == 0 && !mStopping && !gAudioThread_stopPending();
    s.oscillatorOn = COscClass.getOscStatus();
    s.inputMonitorOn = gAudioThread_getMonitorStatus();
    s.recStartCount = mRecorder.recStartCount();
    s.firstRate = f.firstRate;
    s.playFs = engineSettings().playRate();
    s.displayOffset = f.offset;
    if (recState_isActive(mRecorder.recState()))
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

    mRecorder.setRecStartCount(v.recStartCount);
    mCursor.sample = v.cursor;
    QString text;
    const bool recording = v.branch == tTickBranch::Recording;
    mCounter.prepareTimeInfoDisp(text, v.shown, recording ? f.recordingRate : f.firstRate);
    // The text of N ticks ago is shown and this tick's takes its slot.
    mCounter.showDelayed(text, f.ringLength);
    mCounter.showMarkName(v.shown);

    uint64_t material = 0;
    if (!recording) {
        const tTransportMaterial m = transport_material(mMaterial.trackInfos().data(), mMaterial.mixParam, f.tracks);
        setMaxWaveLengthThreadID(m.longestTrack);
        material = m.length;
    }
    // The position ring shares the counter's index, read after it has
    // advanced.
    const int64_t delayed = mCounter.swapDelayedPosition(v.cursor);
    mCursor.fraction = tick_cursorFraction(v.branch, delayed, f.recordingRate, material);
    for (int t = 0; t < f.tracks; ++t) peakPair(t, f.trackPeaks[t]);
    peakPair(-1, f.master);

    if (mSkipCursorOnce) {
        mSkipCursorOnce = false;
    } else {
        mOverview.placeCursorFollowingView();
    }
    // A running recording fills its one-minute overview.
    if (mRecorder.recState() == kRecRunning) mRecorder.updateRecOverview();
}

// The end of the in-out range: stop within one tick, and the counter shows
// the out point itself, not where the engine had got to. A stop the engine
// is still carrying out (a DSD stream runs out to its idle pattern, later
// on a slow machine than the window waits for) is left to it: forcing the
// engine's status would end the job under the run-out and cut it, and in
// repeat mode start the range again after the user's STOP.
void TransportController::tickOutPoint(const tTickFrame &f) {
    tTickOutPointState s;
    s.enginePlays = checkPlayStatusImmd() == 0 && !mStopping && !gAudioThread_stopPending();
    s.haveRange = bool(mWindows.edit);
    s.endPosition = f.counter.endPosition;
    s.outPoint = mWindows.edit ? mMaterial.exportRegion.outPoint : 0;
    s.firstRate = f.firstRate;
    s.playFs = engineSettings().playRate();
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
    mCursor.sample = out;
    QString text;
    mCounter.prepareTimeInfoDisp(text, v.shown, engineSettings().playRate());
    mCounter.holdAt(text, out);
    mWidgets.counter->setText(text);
    mCounter.showMarkName(v.shown);
    mCounter.setCounterRingIndex(tick_nextRingIndex(mCounter.counterRingIndex(), f.ringLength));
    const tTransportMaterial material = transport_material(mMaterial.trackInfos().data(), mMaterial.mixParam, f.tracks);
    setMaxWaveLengthThreadID(material.longestTrack);
    mCursor.fraction = material.length ? double(out) / double(material.length) : 0.0;
    mOverview.placeCursorFollowingView();
}

void TransportController::beginTick(tTickFrame &f, int bufferFrames) {
    f.offset = mCounter.counterDisplayOffset();
    ++mTickCount;
    f.ringLength = transport_ringLength(bufferFrames, engineSettings().playRate());
    trgPeakHoldAudio(0);
    f.tracks = std::clamp<int>(mMaterial.mixParam.trackCount, 0, kMaterialTrackSlots);
    f.firstRate = int(mMaterial.tracks[0].fileInfo.sampleRate);
    // The capture is counted at the recording's own rate.
    f.recordingRate = mRecorder.recParams().rate > 0 ? mRecorder.recParams().rate : engineSettings().playRate();
    for (int t = 0; t < kMaterialTrackSlots; ++t)
        f.overviews[t] = {mMaterial.tracks[t].waveJobActive, mMaterial.tracks[t].waveJobDone};
}

void TransportController::tickPlayStarted() {
    if (gAudioThread_getPlayStarted()) {
        mAwaitingPlayStart = false;
        mStartPending = false;
    }
}

int TransportController::refreshPlayStatus() {
    mPlayStatus = mMaterial.tracks[0].audioThread ? mMaterial.tracks[0].audioThread->getStatus() : 0;
    return mPlayStatus;
}
