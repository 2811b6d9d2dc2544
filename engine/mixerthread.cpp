#include "engine/mixerthread.h"

#include <QString>
#include <QTimer>

#include <QDeadlineTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <new>

#include "engine/analysisrings.h"
#include "engine/enginestate.h"
#include "engine/memorder.h"
#include "engine/metering.h"
#include "trace/debugclient.h"

namespace {

constexpr int kFftLog2 = 14;  // log2 of kFftOrder
constexpr size_t kWindowDoubles = 2 * static_cast<size_t>(kFftOrder);
static_assert(int(kTrackRingFrames) == int(kFftOrder), "a track's analysis window is its whole ring");

std::unique_ptr<double[]> allocMixDoubles(size_t n, double fill) {
    std::unique_ptr<double[]> p(new (std::nothrow) double[n]);
    if (p) std::fill(p.get(), p.get() + n, fill);
    return p;
}

// Zeros from the system: pages the analysis never reaches (no track
// playing) stay out of the resident set.
tAlignedBuffer<double> zeroDoubles(size_t n) {
    return tAlignedBuffer<double>(static_cast<double *>(_aligned_calloc(uint64_t(n) * sizeof(double), 16)));
}

}  // namespace

int ClassMixer::apply(tMixerTransactParams *params) {
    while (params && __atomic_load_n(&params->status, __ATOMIC_RELAXED) >= 0) QThread::msleep(kMixerCycleMs);
    return 0;
}

struct mixerThreadImpl::tWake {
    std::mutex mutex;  // orders stop() and the flags' stores against the loop's sleep
    std::condition_variable cv;
};

mixerThreadImpl::mixerThreadImpl(QObject *parent)
    : tTransactionThread<mixerTransaction, mixerThread>(parent), mWake(new tWake) {
    const tMorphexBinding &library = morphexBinding();
    mAnalyze = library.analyzeFFTspectrum;
    mInitAnalysis = library.initAnalyzingFFTparams;
}

mixerThreadImpl::~mixerThreadImpl() {
    mFlags.stop();
    finishTransactions();
}

void mixerThreadImpl::setParams(const tMixerTransactParams *params) {
    if (!params) return;
    QMutexLocker lock(&mMutex);
    // A running loop follows the new record from its next cycle on.
    mParams = *params;
}

void mixerThreadImpl::addTransaction(mixerTransaction *job) {
    if (!job) return;
    mFlags.abort.store(false, kRelaxed);
    queueTransaction(job);
    setPriority(QThread::LowestPriority);
}

void mixerThreadImpl::stop() {
    {
        // Under the wake mutex, so that the loop cannot test the flag, miss
        // the store and then sleep through the notification.
        std::lock_guard<std::mutex> lock(mWake->mutex);
        mFlags.stop();
    }
    mWake->cv.notify_all();
}

bool mixerThreadImpl::stopAndWait(int boundMs) {
    stop();
    if (!wait(QDeadlineTimer(boundMs))) return false;
    // Set by queueDrained as run()'s last word, or by stop() on a thread
    // that never ran.
    return mFlags.ended.load(std::memory_order_acquire);
}

bool mixerThreadImpl::analysisWanted() const {
    if (mMixerOpened.load(kRelaxed) || mMasterAnalysis.load(kRelaxed) || mTestStep.load(kRelaxed) >= 0) return true;
    for (const auto &open : mEqOpen)
        if (open.load(kRelaxed)) return true;
    return false;
}

bool mixerThreadImpl::sleepCycle() {
    std::unique_lock<std::mutex> lock(mWake->mutex);
    // Until somebody looks, a cycle would only refresh what nobody sees: the
    // loop sleeps (rather than waking every 40 ms for nothing) until a
    // window opens or the test starts, and cycles every 40 ms from then on.
    if (!analysisWanted())
        mWake->cv.wait(lock, [this] { return mFlags.abort.load(kRelaxed) || analysisWanted(); });
    if (mFlags.abort.load(kRelaxed)) return true;
    return mWake->cv.wait_for(lock, std::chrono::milliseconds(kMixerCycleMs),
                          [this] { return mFlags.abort.load(kRelaxed); });
}

void mixerThreadImpl::wakeFor(std::atomic<bool> &flag, bool on) {
    {
        // Under the wake mutex, so that the loop cannot find nothing wanted,
        // miss the store and then sleep through the notification.
        std::lock_guard<std::mutex> lock(mWake->mutex);
        flag.store(on, kRelaxed);
    }
    if (on) mWake->cv.notify_all();
}

void mixerThreadImpl::setMasterAnalysis(bool on) { wakeFor(mMasterAnalysis, on); }

void mixerThreadImpl::openMixerWindowEvent() { wakeFor(mMixerOpened, true); }

void mixerThreadImpl::snapshotParameters(mixerTransaction *job) { job->mParams = mParams; }

void mixerThreadImpl::runStarting() {
    // The abort flag is not cleared here: addTransaction cleared it before
    // the thread started, and a stop() that came in between must hold.
    mFlags.ended.store(false, kRelaxed);
    mFlags.running.store(true, kRelaxed);
}

void mixerThreadImpl::queueDrained() {
    mFlags.running.store(false, kRelaxed);
    mFlags.ended.store(true, std::memory_order_release);
}

bool mixerThreadImpl::haveScratch() {
    for (auto &s : mScratch)
        if (!s) s = zeroDoubles(kWindowDoubles);
    return mScratch[0] && mScratch[1];
}

bool mixerThreadImpl::haveTrackBuffers() {
    if (!mInput) mInput = zeroDoubles(kWindowDoubles);
    for (int i = 0; i < 2; ++i) {
        if (mSpectrum[i]) continue;
        // The analysis writes the bins of its order; the rest of the
        // kSpectrumBins the engine's spectra take read the start level.
        mSpectrum[i] = allocMixDoubles(kSpectrumBins, kMixerSpectrumStart);
        mSpectrumOut[i].store(mSpectrum[i].get(), std::memory_order_release);
    }
    return haveScratch() && mInput && mSpectrum[0] && mSpectrum[1];
}

const double *mixerThreadImpl::getSpectrum(int which) const {
    if (const double *s = mSpectrumOut[which == 1 ? 1 : 0].load(std::memory_order_acquire)) return s;
    // Only a diagnostic or a test asks before the loop's first analysis:
    // one shared pair, made then.
    static const std::unique_ptr<double[]> start = allocMixDoubles(kSpectrumBins, kMixerSpectrumStart);
    return start.get();
}

int mixerThreadImpl::runTransaction(mixerTransaction *) {
    // The job only starts the loop; its apply is not called.
    while (!sleepCycle()) cyclicEvent();
    return 0;
}

void mixerThreadImpl::analyseTrack(int track, int rate, tAnalyzeFFTspectrumFunc analyze, tMixerStripAccess *mixer,
                                   bool always) {
    tEngine &e = engine();
    {
        // The ring's frames oldest first, as they were played.
        std::lock_guard<std::mutex> lock(e.chFftBufMutex);
        if (!copyTrackRing(e.analysis, track, mScratch[0].get())) return;
    }
    bool unchanged = false;
    {
        // The input copy still holds the window this track's last analysis
        // was made from, as long as no other track was analysed since.
        const size_t bytes = kWindowDoubles * sizeof(double);
        unchanged = !always && mInputTrack == track && mInputRate == rate &&
                    std::memcmp(mInput.get(), mScratch[0].get(), bytes) == 0;
        if (!unchanged) std::memcpy(mInput.get(), mScratch[0].get(), bytes);
    }
    if (unchanged) {
        // The same window as last time: the strip hears the same peak.
        if (mixer) mixer->setStripFFTPeakFreq(track, mPeakFreq[track].load(kRelaxed));
        return;
    }
    mInputTrack = track;
    mInputRate = rate;
    const int r = analyze(kFftOrder, kFftLog2, mSpectrum[0].get(), mSpectrum[1].get(), mInput.get());
    if (r < 0 && DebugClient::sDebugLevel > 9)
        DebugClient::SendTrace(QStringLiteral("AnalyzeFFT Error!"), "MAIN", 10, __FILE__, __LINE__, "cyclicEvent");

    int peak = 0;
    {
        std::lock_guard<std::mutex> lock(e.chFftBufMutex);
        // A track's spectra left to their first need are made by its first
        // analysis.
        (void)makeDueSpectra(e.analysis, track);
        double *left = e.analysis.chFFTAmplitude[2 * track];
        double *right = e.analysis.chFFTAmplitude[2 * track + 1];
        if (left && right) {
            std::memcpy(left, mSpectrum[0].get(), kSpectrumBins * sizeof(double));
            std::memcpy(right, mSpectrum[1].get(), kSpectrumBins * sizeof(double));
            // The first of equal maxima wins.
            const double *s = mSpectrum[1].get();
            double best = kMixerPeakFloor;
            for (int k = 0; k < kMixerPeakSearchBins; ++k) {
                if (s[k] > best) {
                    best = s[k];
                    peak = k;
                }
            }
        }
    }
    // The centre of bin k of the analysis, in double so that no product of
    // rate and bin overflows.
    const float hz = static_cast<float>((2.0 * peak + 1.0) * rate / (2.0 * kFftOrder));
    mPeakFreq[track].store(hz, kRelaxed);
    if (mixer) mixer->setStripFFTPeakFreq(track, hz);
}

int mixerThreadImpl::analysisRateOf(int playRate) {
    if (playRate < kDsdRateMin) return playRate;
    // A DSD stream's analysis feeds keep every meterFirInterval-th frame.
    return playRate / std::max(1, engine().meterFirInterval.load(kRelaxed));
}

int mixerThreadImpl::applyAnalysisRate(const tMixerTransactParams &params) {
    // The library's analysis tables are this loop's alone: nobody else
    // refills them while it runs, and it refills them here, between two
    // analyses, whenever the rate of what the rings hold changes. That rate
    // follows the play rate's word of the record (a job's set-up sets the
    // same rate and decimation the feeds run at), written by the GUI thread
    // alone and read here whole, relaxed; without a word, the last rate
    // changeSampleRateEvent asked for.
    const int requested = mRateRequest.exchange(0, kRelaxed);
    int rate = mLibRate.load(kRelaxed);
    if (params.sampleRate) {
        const int playRate = params.sampleRate->load(kRelaxed);
        if (playRate > 0) rate = analysisRateOf(playRate);
    } else if (requested > 0) {
        rate = analysisRateOf(requested);
    }
    // The tables are first prepared here too: only this loop reads them,
    // and its first cycle comes when a window first wants a spectrum.
    if (rate != mLibRate.load(kRelaxed) || requested > 0 || !mLibPrepared) {
        mLibRate.store(rate, kRelaxed);
        if (mInitAnalysis) mInitAnalysis(kFftOrder, rate);
        mLibPrepared = true;
        mForgetKeys.store(true, kRelaxed);
    }
    return rate;
}

void mixerThreadImpl::cyclicEvent() {
    mCycles.fetch_add(1, kRelaxed);
    tMixerTransactParams params;
    {
        QMutexLocker lock(&mMutex);
        params = mParams;
    }
    const int rate = applyAnalysisRate(params);
    if (mForgetKeys.exchange(false, kRelaxed)) {
        mInputTrack = -1;
        mMasterKept = false;
    }
    if (!mAnalysisOn.load(kRelaxed)) {
        // Tracks are being opened or removed: what a slot holds afterwards
        // is analysed afresh.
        mForgetKeys.store(true, kRelaxed);
        return;
    }

    // The peak holds of the tracks the main window counts.
    const int peakRows = std::clamp(params.trackCount, 0, static_cast<int>(kMaxTracks));
    for (int t = 0; t < peakRows; ++t) (void)getPeakHoldAudio(t);

    const int analysed = std::clamp(mAnalysedTracks.load(kRelaxed), 0, static_cast<int>(kMaxTracks));
    const bool testing = mTestStep.load(kRelaxed) >= 0;
    const int turn = mRoundRobin.load(kRelaxed);
    const tAnalyzeFFTspectrumFunc analyze = mAnalyze;
    for (int j = 0; j < analysed; ++j) {
        if (!mEqOpen[j].load(kRelaxed) && j != turn && !testing) continue;
        if (!analyze) return;            // no library: no spectra this cycle
        if (!haveTrackBuffers()) break;  // no memory: no track spectra this cycle
        analyseTrack(j, rate, analyze, params.mixer, testing);
    }
    const int next = mRoundRobin.load(kRelaxed) + 1;
    mRoundRobin.store(next >= analysed ? 0 : next, kRelaxed);

    if (!mMasterAnalysis.load(kRelaxed)) {
        // Analysed afresh when the window opens again.
        mMasterKept = false;
        return;
    }
    if (!analyze) return;
    // Nothing fed the master rings while no stream made them, and no window
    // shows spectra that no window asked for.
    const tAnalysisRings &rings = engine().analysis;
    const tMasterRings *r = masterRingsIfMade(rings);
    tMasterSpectra *s = spectraIfMade(rings);
    if (!r || !s || !haveScratch()) return;
    // The device thread writes on while a window is copied; a copy it
    // overtook is taken again, and after a few such tries this cycle's
    // spectra stay as they were rather than show a window of two signals.
    constexpr int kWindowTries = 3;
    const auto copyWindow = [](const double *ring, int frames, const tRingPublish &publish,
                               const std::atomic<int32_t> &point, double *dst) {
        for (int i = 0; i < kWindowTries; ++i)
            if (copyRingWindow(ring, frames, publish, point, kFftOrder, dst)) return true;
        return false;
    };
    double *master = mScratch[0].get();
    double *low = mScratch[1].get();
    if (!copyWindow(r->analyzeBuffer, kMasterRingFrames, rings.masterPublish, rings.curFftSample, master) ||
        !copyWindow(r->analyzeBufferLowFreq, kLowFreqRingFrames, rings.lowFreqPublish, rings.curFftSampleLowFreq, low))
        return;
    if (!keepMasterWindows(master, low, rate) && !testing) return;
    (void)analyze(kFftOrder, kFftLog2, s->fftAmplitude[0], s->fftAmplitude[1], master);
    (void)analyze(kFftOrder, kFftLog2, s->fftAmplitudeLowFreq[0], s->fftAmplitudeLowFreq[1], low);
}

bool mixerThreadImpl::keepMasterWindows(const double *master, const double *low, int rate) {
    const size_t bytes = kWindowDoubles * sizeof(double);
    if (!mMasterWindows[0]) mMasterWindows[0] = allocMixDoubles(kWindowDoubles, 0.0);
    if (!mMasterWindows[1]) mMasterWindows[1] = allocMixDoubles(kWindowDoubles, 0.0);
    if (!mMasterWindows[0] || !mMasterWindows[1]) return true;  // nothing to compare with: analyse
    if (mMasterKept && mMasterRate == rate && std::memcmp(mMasterWindows[0].get(), master, bytes) == 0 &&
        std::memcmp(mMasterWindows[1].get(), low, bytes) == 0)
        return false;
    std::memcpy(mMasterWindows[0].get(), master, bytes);
    std::memcpy(mMasterWindows[1].get(), low, bytes);
    mMasterRate = rate;
    mMasterKept = true;
    return true;
}

float mixerThreadImpl::getFFTPeak(int track) const {
    return engineTrackSlot(track) >= 0 ? mPeakFreq[track].load(kRelaxed) : 0.0f;
}

bool mixerThreadImpl::isEqWindowOpen(int track) const {
    return engineTrackSlot(track) >= 0 && mEqOpen[track].load(kRelaxed);
}

void mixerThreadImpl::getMasterPeak(double out[2]) const {
    out[0] = mMasterPeak[0].load(kRelaxed);
    out[1] = mMasterPeak[1].load(kRelaxed);
}

void mixerThreadImpl::startTLTest() {
    tTestSequenceSource *dialog;
    {
        QMutexLocker lock(&mMutex);
        dialog = mParams.testDialog;
    }
    mTestLastStep.store(dialog ? dialog->getMaxSeq() : 0, kRelaxed);
    {
        std::lock_guard<std::mutex> lock(mWake->mutex);
        mTestStep.store(0, kRelaxed);
    }
    mWake->cv.notify_all();
}

void mixerThreadImpl::execTimer() {
    QTimer timer;
    timer.setInterval(57);
    QObject::connect(&timer, &QTimer::timeout, [this] { cyclicEvent(); });
    timer.start();
    exec();
}

void mixerThreadImpl::waitMsec(int ms) {
    if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

void mixerThreadImpl::changeSampleRateEvent(int rate) {
    // Called on the window's thread: the library's analysis tables are the
    // loop's, so the loop refills them at the start of its next cycle (for
    // the rate of what the rings hold at this play rate).
    if (rate > 0) mRateRequest.store(rate, kRelaxed);
}

void mixerThreadImpl::adddelTrackEvent(int add) {
    const int n = mAnalysedTracks.load(kRelaxed) + (add > 0 ? 1 : -1);
    mAnalysedTracks.store(std::clamp(n, 0, static_cast<int>(kMaxTracks)), kRelaxed);
    // Later tracks move down a slot: their windows are analysed afresh.
    mForgetKeys.store(true, kRelaxed);
}

void mixerThreadImpl::peakHoldMasterUpdateEvent(const double *pair) {
    if (!pair) return;
    mMasterPeak[0].store(pair[0], kRelaxed);
    mMasterPeak[1].store(pair[1], kRelaxed);
}

void mixerThreadImpl::mixerEqButtonClickEvent(int track) {
    if (engineTrackSlot(track) >= 0) wakeFor(mEqOpen[track], true);
}

void mixerThreadImpl::eqWindowClosed(int id) {
    if (id == kMixerMasterEqId)
        mMasterAnalysis.store(false, kRelaxed);
    else if (engineTrackSlot(id) >= 0)
        mEqOpen[id].store(false, kRelaxed);
}

void mixerThreadImpl::finishThread() {
    exit(0);
    quit();
}

void mixerThreadImpl::setInputChEvent(int channel) {
    tMixerStripAccess *mixer;
    {
        QMutexLocker lock(&mMutex);
        mixer = mParams.mixer;
    }
    if (mixer) mixer->setStripInputCh(channel);
}

mixerThread *mixerThread::create(QObject *parent) { return new mixerThreadImpl(parent); }

mixerTransaction *engineJob_mixer() { return new ClassMixer; }
