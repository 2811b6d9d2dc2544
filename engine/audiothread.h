// The audio thread's workings: its job ClassMorphex, the records they share
// and the thread that runs the jobs (its public face, audioThread, is
// declared in engine/enginethreads.h).
//
// The first audio thread of the process sets up the engine-wide state of
// the real-time path (engine/enginestate.h) and creates the driver
// back-ends; every audio thread takes the two entry points of its jobs from
// the library's binding and enters itself in the thread registry, through
// which the real-time path finds a track's source rate, length and start
// offset.
#pragma once

#include <atomic>
#include <cstdint>

#include "audiofile/tagrecord.h"
#include "base/transactionthread.h"
#include "engine/enginethreads.h"
#include "engine/morphexbinding.h"
#include "engine/enginestate.h"

// The library binding the engine's analysis and filter set-up take their
// entry points from (initAudioIO_parameters, which also prepares the
// analysis for kFftOrder points at the play rate): the filter design for the
// metering filters, the spectrum analysis and its set-up. Null until then.
// Process-wide and set once at start-up, before any device runs; read by
// the rate's set-up, the jobs and the mixer-analysis thread.
const tMorphexBinding *engineLibrary();

// The two entry points a conversion job calls (null when the library could
// not be bound).
struct tMorphexAPIs {
    tMorphexertFunc morphexert = nullptr;
    tId3tagInformationFunc id3tagInformation = nullptr;
};

// Everything one job is given: the parameter set of an audio thread, and a
// job's own copy of it.
struct tAudioThreadParam {
    int32_t command = 0;              // kMorphexCmdPlay, kMorphexCmdBounceFeed, kMorphexCmdExport
    tMorphexParam job;                // the caller's record: both paths and everything after
    tAudioFileInfo fileInfo;          // the source; its sampleRate is the source rate
    tTimeInfo timeInfo;               // handed on; nothing reads it
    tDspVolItem items[kJobVolItems];  // automation, ended by an item whose start is kDspVolEnd
    int32_t track = 0;                // the caller's track index (not copied into jobs)
    int64_t trackOffset = 0;          // the track's start delay in source samples (not copied into jobs)
    uint64_t generation = 0;          // which setAudioThreadParam call the set came from
    // The caller's tag record as it was when the parameters were set (valid
    // when hasTag). The library reads a job's tag until the job completes,
    // long after the windows may have rewritten or freed their record (a
    // file opened after a stop whose wait timed out), so each job carries
    // its own copy.
    cTagCopy tag;
    bool hasTag = false;
};

// A job of an audio thread. The thread fills mJob when the job is queued
// and deletes the job after apply.
class Transaction {
public:
    Transaction() = default;
    virtual ~Transaction() = default;
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Runs the job on the audio thread with the job's own copy of the
    // parameters; the result reaches the GUI in allTransactionsDone_.
    virtual int apply(int command, tMorphexParam *record, tMorphexAPIs entries, tAudioFileInfo *fileInfo,
                      tTimeInfo *timeInfo, tDspVolItem *items, const tID3tagInfo *tag) = 0;

    tAudioThreadParam mJob;
    // The job's number among the jobs queued (tEngine::jobsQueued), given
    // when it is queued; 0 for a job never queued, which no STOP marks.
    uint64_t mNumber = 0;
};

class audioThreadImpl final : public tTransactionThread<Transaction, audioThread> {
public:
    explicit audioThreadImpl(QObject *parent = nullptr);
    ~audioThreadImpl() override;

    // The parameters of the next job (copied; the caller may refill its
    // records at once). items: the automation up to its end item (at most
    // kJobVolItems are taken; null means none). timeInfo and tag may be null.
    // A null record or file description leaves the parameters unchanged.
    void setAudioThreadParam(int command, const tMorphexParam *record, const tAudioFileInfo *fileInfo,
                             const tTimeInfo *timeInfo, const tDspVolItem *items, int track, const tID3tagInfo *tag,
                             int64_t trackOffset) override;
    // Queues a job (the thread owns it from here) with a copy of the
    // parameters (all but the track index and offset) and starts the thread.
    // The caller sets the priority afterwards.
    void addTransaction(Transaction *job) override;
    void setJobPriority(QThread::Priority priority) override { setSystemPriority(priority); }
    // Asks the running job to end: a job that writes a file is cancelled;
    // playback fades out and stops within the stop time-out of device time.
    // Returns at once.
    void stop() override;
    // Progress word (percent) of the running job, or of the last one.
    int getConvProgress() override;
    // The engine's status (kEngine*), also kept in the thread.
    int getStatus() override;
    void setForceStatus(int status) override;
    // kMeteringPreFader or kMeteringPostFader; other values are ignored.
    void setMeteringPoint(eMeteringPoint point) override;

    // Registry index (-1 when the registry was full).
    int getThreadIndex() const override { return mThreadIndex; }
    // True when morphexert and id3tagInformation were bound.
    bool isLibraryBound() const { return mEntries.morphexert && mEntries.id3tagInformation; }

    // The source of the next (or running) job, for the real-time path's
    // play gate and end test: rate in Hz, length in source samples, start
    // offset in source samples.
    uint32_t getSourceRate() const { return mSourceRate.load(std::memory_order_relaxed); }
    uint64_t getSourceLength() const { return mSourceLength.load(std::memory_order_relaxed); }
    int64_t getTrackOffset() const { return mTrackOffset.load(std::memory_order_relaxed); }
    // Channels of that source (1 = mono: the meters and the DSD output
    // duplicate the left channel).
    uint32_t getSourceChannels() const { return mSourceChannels.load(std::memory_order_relaxed); }

protected:
    void snapshotParameters(Transaction *job) override;
    int runTransaction(Transaction *job) override;
    void transactionsDone(int result) override;

private:
    tAudioThreadParam mParam;             // guarded by mMutex
    tMorphexParam mRunningJob;            // the running job's record, the thread's own; mMutex outside apply
    tMorphexParam *mJobRecord = nullptr;  // the record in use: mParam.job, or mRunningJob; mMutex
    tMorphexAPIs mEntries;
    int mThreadIndex = -1;
    int mStatusCopy = 0;
    uint32_t *mCommandWord = nullptr;  // a job's command word, loaded before each job
    std::atomic<uint32_t> mSourceRate{0};
    std::atomic<uint64_t> mSourceLength{0};
    std::atomic<int64_t> mTrackOffset{0};
    std::atomic<uint32_t> mSourceChannels{0};
};

// Results of ClassMorphex::apply besides the library's own (0 or its
// negative codes).
enum : int {
    kClassMorphexErrTrack = -17,        // the record's track slot is not 0..kMaxTracks-1
    kClassMorphexErrNoLibrary = -1000,  // morphexert could not be bound; nothing was started
};

// What the rate set-up of a job decided (for the caller's checks).
struct tJobRateSetUp {
    int32_t playFs = 0;        // device rate, Hz
    int32_t analysisRate = 0;  // rate of the spectrum analysis, Hz
    int32_t spliceLength = 0;  // the modulator's splice compare length
    double fadeCoef = 0.0;     // the fade smoother's coefficient
    double mutePatCoef = 0.0;  // the glide coefficient of the modulator's mute pattern
};

// The one job of an audio thread: prepares the real-time engine for the job
// (device rate, fade and modulator smoothing, the splice length, the fade
// request, the automation items) and calls the library's morphexert, which
// converts the source on the audio thread. Playback and mix-down feeds
// publish every block in the track's ring; an export writes the file.
class ClassMorphex : public Transaction {
public:
    // kind: 1 export, 2 playback feed, 3 mix-down feed. The command word of
    // the job decides what it does, so the kind is not kept.
    explicit ClassMorphex(int kind) { (void)kind; }

    int apply(int command, tMorphexParam *record, tMorphexAPIs entries, tAudioFileInfo *fileInfo, tTimeInfo *timeInfo,
              tDspVolItem *items, const tID3tagInfo *tag) override;

    // Device rate of a rate index (1 for unused and unknown indices).
    static int32_t playFsOfRateIndex(uint32_t rateIndex);
    // The rate part of apply: playFs, the fade smoother's and
    // the modulator's smoothing, dsdPure, the splice length and the
    // analysis rate; for a DSD source the command block's start and end
    // samples go down to multiples of 8.
    static tJobRateSetUp setUpJobRate(uint32_t rateIndex, uint32_t srcRate, tMorphexCom *com);
    // True when the automation items (at most count, up to the end item)
    // change the level anywhere: a level other than 0 and 1, or a step from
    // one item to the next that a moving item leads into.
    static bool hasAutomation(const tDspVolItem *items, int count);
};
