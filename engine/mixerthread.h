// The mixer-analysis thread's workings: its job, the thread that runs the
// analysis loop and their constants (the thread's public face, mixerThread,
// and its record are declared in engine/enginethreads.h). Per-track analysis rings
// and spectra are copied under chFftBufMutex and analysed outside it; the
// master rings are read without a lock.
//
// Each cycle (every 40 ms, at the lowest priority, for the program's life)
// refreshes the peak holds, analyses the tracks whose equaliser window is
// open plus one further track in turn (every track while a factory test
// runs), tells each analysed mixer strip its spectrum's peak frequency, and,
// while the master equaliser window is open, analyses the master and
// low-frequency rings. The loop sleeps on a wake-up that stop() gives, so a
// stop ends it at once (after a cycle under way); the flags the GUI sets are
// atomics read once per cycle.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/alignedalloc.h"
#include "base/transactionthread.h"
#include "engine/enginethreads.h"
#include "engine/morphexbinding.h"

enum : int {
    kMixerCycleMs = 40,
    kMixerMasterEqId = 1023,  // eqWindowClosed: the master equaliser window
    kMixerPeakSearchBins = 8192,
};
constexpr double kMixerSpectrumStart = -300.0;  // the thread's own spectrum outputs before the first analysis
constexpr double kMixerPeakFloor = -500.0;      // a bin must exceed this to be a peak

class mixerTransaction {
public:
    mixerTransaction() = default;
    virtual ~mixerTransaction() = default;
    mixerTransaction(const mixerTransaction &) = delete;
    mixerTransaction &operator=(const mixerTransaction &) = delete;

    virtual int apply(tMixerTransactParams *params) = 0;

    tMixerTransactParams mParams;  // the thread's record when queued
};

// The one job of the analysis thread. Its queueing starts the loop; the
// thread runs the loop itself and never calls apply.
class ClassMixer : public mixerTransaction {
public:
    // Sleeps in 40 ms steps while the status is 0 or more; 0.
    int apply(tMixerTransactParams *params) override;
};

class mixerThreadImpl final : public tTransactionThread<mixerTransaction, mixerThread> {
public:
    // Takes the two analysis entry points from the library's binding
    // (morphexLibraryPath()). The work buffers and the library's analysis
    // tables (for 44.1 kHz, or the rate then asked for) are made by the
    // loop's first cycle that needs them: a program in which no window ever
    // looks at a spectrum keeps none of them.
    explicit mixerThreadImpl(QObject *parent = nullptr);
    // Ends the loop and waits for it.
    ~mixerThreadImpl() override;

    void setParams(const tMixerTransactParams *params) override;
    // Clears the abort flag and queues the job (owned from here); the loop
    // runs at the lowest priority.
    void addTransaction(mixerTransaction *job) override;
    // The loop ends after its current cycle: the stop wakes its sleep. An
    // idle thread counts as ended.
    void stop() override;
    // stop(), then waits at most boundMs for run() to return. True once it
    // has: the thread touches nothing after, and whatever it wrote is seen
    // by the caller (its end is published with release, read with
    // acquire). A bound that only a hung cycle reaches.
    bool stopAndWait(int boundMs) override;

    // One analysis cycle (the loop calls it every 40 ms).
    void cyclicEvent();

    // The last peak frequency of a track, Hz (0 outside 0..31).
    float getFFTPeak(int track) const;
    // Starts the factory test: every track is analysed in every cycle.
    void startTLTest() override;
    int getTLTestCurSeq() const override { return mTestStep.load(std::memory_order_relaxed); }
    int getTLTestLastSeq() const { return mTestLastStep.load(std::memory_order_relaxed); }
    // A timer flag for a timer-driven loop (execTimer); the transaction
    // loop does not look at it.
    void startTimer() { mTimerOn.store(true, std::memory_order_relaxed); }
    void stopTimer() { mTimerOn.store(false, std::memory_order_relaxed); }
    // Runs cyclicEvent from a 57 ms timer in this thread's event loop until
    // the loop is quit (finishThread): the timer-driven alternative to the
    // transaction loop, for a thread body that wants one.
    void execTimer();
    // Sleeps on the calling thread.
    static void waitMsec(int ms);

    // Set directly by the main window: the master equaliser window is open;
    // analysis is on (cleared while tracks are added or removed).
    void setMasterAnalysis(bool on) override;
    bool getMasterAnalysis() const { return mMasterAnalysis.load(std::memory_order_relaxed); }
    void setAnalysisOn(bool on) override { mAnalysisOn.store(on, std::memory_order_relaxed); }

    // For diagnostics and tests.
    int getAnalysedTrackCount() const { return mAnalysedTracks.load(std::memory_order_relaxed); }
    int getRoundRobinIndex() const { return mRoundRobin.load(std::memory_order_relaxed); }
    int64_t getCycleCount() const { return mCycles.load(std::memory_order_relaxed); }
    int getLibraryRate() const { return mLibRate.load(std::memory_order_relaxed); }
    bool isEqWindowOpen(int track) const;
    bool isLibraryBound() const { return mAnalyze && mInitAnalysis; }
    bool isRunningFlag() const { return mFlags.running.load(std::memory_order_relaxed); }
    bool isEnded() const { return mFlags.ended.load(std::memory_order_relaxed); }
    // The thread's own spectrum outputs (1 the right, else the left); before
    // the first analysis made them, a pair at kMixerSpectrumStart, as they
    // read when made.
    const double *getSpectrum(int which) const;
    void getMasterPeak(double out[2]) const;

    // The rate of the frames the analysis rings hold at a play rate: the
    // play rate, or at DSD rates every meterFirInterval-th frame of it.
    static int analysisRateOf(int playRate);

    // The slots of the public face.
    // A new play rate: the loop prepares the analysis for it at the start
    // of its next cycle (the record's rate word, when it has one, wins).
    void changeSampleRateEvent(int rate) override;
    // Analysed tracks +1 for a positive argument, -1 otherwise (kept within
    // 0..kMaxTracks).
    void adddelTrackEvent(int add) override;
    void peakHoldMasterUpdateEvent(const double *pair) override;
    void mixerEqButtonClickEvent(int track) override;
    // The master equaliser window's id (1023) clears the master-analysis
    // flag; 0..31 that track's mark.
    void eqWindowClosed(int id) override;
    void finishThread() override;
    // The mixer window was opened: its strips show their peaks from now on.
    void openMixerWindowEvent() override;
    void masterEqButtonClickEvent() override {}
    void setMixerParams(tMixParam *) override {}
    void setMixerParamsOne() override {}
    void setInputChEvent(int channel) override;

protected:
    void snapshotParameters(mixerTransaction *job) override;
    int runTransaction(mixerTransaction *job) override;
    void runStarting() override;
    void queueDrained() override;

private:
    // Analyses a track's window unless it is the one analysed last time
    // (`always`: even then, as during the factory test).
    void analyseTrack(int track, int rate, tAnalyzeFFTspectrumFunc analyze, tMixerStripAccess *mixer, bool always);
    // Keeps the master's two windows; false when they are those kept last
    // time, at the same rate.
    bool keepMasterWindows(const double *master, const double *low, int rate);
    // The work buffers, made at the first cycle that analyses: the scratch
    // pair (master and low band, the first also a track's copy), and for
    // the tracks also the input copy and the spectrum outputs. False when
    // one cannot be had (tried again next cycle).
    bool haveScratch();
    bool haveTrackBuffers();
    // Prepares the library's analysis for the rate of what the rings hold
    // now, when that changed since the last cycle (or a rate change was
    // asked for), and returns that rate.
    int applyAnalysisRate(const tMixerTransactParams &params);
    // Sleeps one cycle or until stop(); true when stopped. While nobody
    // looks at what the analysis makes (the mixer window never opened, no
    // equaliser window open, no factory test), it sleeps until one does.
    bool sleepCycle();
    bool analysisWanted() const;
    // Sets a flag that analysisWanted reads and wakes a loop asleep on it.
    void wakeFor(std::atomic<bool> &flag, bool on);

    tMixerTransactParams mParams;  // guarded by mMutex; the loop takes a copy every cycle
    tWorkThreadFlags mFlags;
    struct tWake;  // the loop's sleep and what orders stop() against it
    std::unique_ptr<tWake> mWake;
    std::atomic<bool> mMasterAnalysis{false};
    std::atomic<bool> mAnalysisOn{true};
    std::atomic<bool> mMixerOpened{false};
    std::atomic<bool> mEqOpen[kMaxTracks] = {};
    std::atomic<int32_t> mAnalysedTracks{1};
    std::atomic<int32_t> mRoundRobin{0};
    std::atomic<int32_t> mTestStep{-1};
    std::atomic<int32_t> mTestLastStep{0};
    std::atomic<int64_t> mCycles{0};
    std::atomic<int32_t> mLibRate{44100};      // the rate the analysis tables and the peaks are for
    std::atomic<int32_t> mRateRequest{0};      // a rate changeSampleRateEvent asks the loop to apply; 0: none
    std::atomic<bool> mTimerOn{false};

    tAnalyzeFFTspectrumFunc mAnalyze = nullptr;
    tInitAnalyzingFFTparamsFunc mInitAnalysis = nullptr;

    // The loop's own, null until its first analysis (haveTrackBuffers,
    // haveScratch); mSpectrumOut publishes mSpectrum to getSpectrum.
    tAlignedBuffer<double> mInput;           // kFftOrder stereo frames
    std::unique_ptr<double[]> mSpectrum[2];  // kSpectrumBins each
    std::atomic<const double *> mSpectrumOut[2] = {};
    tAlignedBuffer<double> mScratch[2];      // kFftOrder stereo frames each (master, low band)
    bool mLibPrepared = false;               // the loop has prepared the library's analysis tables
    std::atomic<float> mPeakFreq[kMaxTracks] = {};
    // A window whose samples have not changed since its last analysis (as
    // while nothing plays) is not analysed again: its spectrum and peak
    // would come out the same. mInput holds the window of track mInputTrack
    // at mInputRate (-1: none); mMasterWindows the master's two windows when
    // mMasterKept (made when the master is first analysed). The loop's own;
    // the slots that change what a slot's window stands for (tracks, rate,
    // analysis off) ask for a fresh start through mForgetKeys.
    int mInputTrack = -1;
    int mInputRate = 0;
    std::unique_ptr<double[]> mMasterWindows[2];
    int mMasterRate = 0;
    bool mMasterKept = false;
    std::atomic<bool> mForgetKeys{false};
    std::atomic<double> mMasterPeak[2] = {};
};
