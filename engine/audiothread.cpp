#include "engine/audiothread.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "audiofile/audiohelpers.h"
#include "engine/analysisrings.h"
#include "engine/dsdhandover.h"
#include "engine/memorder.h"

namespace {


// Copies a job record while the real-time path may clear bits of the
// command word of either record (it clears them in the record runningCom
// names, which is the thread's parameter set between jobs and the running
// job's copy during one): that word is read and written atomically, the rest
// plainly. A field added to tMorphexParam is copied here too.
void copyJobRecord(tMorphexParam &to, const tMorphexParam &from) {
    to.dstPath = from.dstPath;
    to.srcPath = from.srcPath;
    to.rateIndex = from.rateIndex;
    to.fileType = from.fileType;
    to.option = from.option;
    to.bits = from.bits;
    to.srcChannels = from.srcChannels;
    std::memcpy(to.panVol, from.panVol, sizeof to.panVol);
    to.fileCount = from.fileCount;
    to.progress = from.progress;
    comWordStore(&to.com, comWord(&from.com));
    // The command block is plain data with the command word first: the
    // rest of it is copied as bytes.
    static_assert(std::is_trivially_copyable_v<tMorphexCom> && offsetof(tMorphexCom, command) == 0);
    constexpr size_t kRest = offsetof(tMorphexCom, startSample);
    std::memcpy(reinterpret_cast<char *>(&to.com) + kRest, reinterpret_cast<const char *>(&from.com) + kRest,
                sizeof(tMorphexCom) - kRest);
    to.startOffset = from.startOffset;
    to.outChannels = from.outChannels;
    to.mode = from.mode;
}

// The binding initAudioIO_parameters took; its entries stay valid for the
// process's life.
std::atomic<const tMorphexBinding *> sMorphexlib{nullptr};

// The first audio thread of the process sets up the real-time state of the
// engine current then (GUI thread).
bool sEngineSetUp = false;

// The state the real-time path starts from; made by the first audio thread
// of the process, before any device runs.
void setUpEngine() {
    engine().runningCom.store(&engine().idleCom, kRelaxed);
    engine().convAbort.store(false, kRelaxed);
    engine().mixBufRegrown.store(false, kRelaxed);
    engine().clearPeakHold.store(false, kRelaxed);
    engine().lastBufferFrames.store(0, kRelaxed);
    engine().recBufferFrames.store(kRecBufferFramesDefault, kRelaxed);
    engine().captureBlockFrames.store(kCaptureBlockFramesDefault, kRelaxed);
    engine().numBufBlk.store(kRingBlocks, kRelaxed);

    resetAnalysisRings();

    engine().inputMonitorEnable.store(false, kRelaxed);
    engine().playFs.store(44100, kRelaxed);
    engine().inputMonitorChannel.store(0, kRelaxed);
    engine().firstOutputChannel.store(0, kRelaxed);
    engine().inputChannels.store(0, kRelaxed);
    engine().maxOutputs.store(kMaxOutputsDefault, kRelaxed);
    engine().prevBufferSize.store(-1, kRelaxed);
    engine().bufferSizeChanged.store(false, kRelaxed);

    engine().fadeCoefRequest.store(lpf::coefFor(0.01, 44100), kRelaxed);

    clearBufferParameters();
    for (int t = 0; t < kMaxTracks; ++t) {
        engine().monitorBuffer[t] = engine().captureRingTable[t];
        engine().captureWriteBlock[t].store(0, kRelaxed);
        engine().recordableBlocks[t].store(0, kRelaxed);
        engine().monitorReadBlock[t].store(0, kRelaxed);
        engine().monitorReadOffset[t].store(0, kRelaxed);
        engine().captureWriteOffset[t].store(0, kRelaxed);
        engine().trackDsdBlocks[t].store(engine().dsdIdleTable[t], kRelaxed);
        if (!engine().mixDecimFirSrcBufCh[t]) {
            engine().mixDecimFirSrcBufCh[t] = static_cast<double *>(_aligned_malloc(kMixDecimHistoryBytes, 16));
            if (engine().mixDecimFirSrcBufCh[t]) std::memset(engine().mixDecimFirSrcBufCh[t], 0, kMixDecimHistoryBytes);
        }
    }
    engine().outputFrameCount.store(0, kRelaxed);
    for (int c = 0; c < 2; ++c) {
        engine().monPeakPosi[c].store(0.0, kRelaxed);
        engine().monPeakNega[c].store(0.0, kRelaxed);
    }
    engine().clearMoniPeakFlag.store(false, kRelaxed);

    for (int t = 0; t < kMaxTracks; ++t) {
        engine().mixBusy[t].store(false, kRelaxed);
        engine().convertPath[t].store(0, kRelaxed);
        engine().diff1[t].store(0, kRelaxed);
        engine().diff2[t].store(0, kRelaxed);
        engine().testCount[t].store(0, kRelaxed);
        engine().firstConverted[t].store(0, kRelaxed);
    }

    engine().stopTimeoutMs.store(kStopTimeoutSetUpMs, kRelaxed);
    engine().playTimeoutFlag.store(false, kRelaxed);
}

// Copies automation items up to and including the end item, at most
// kJobVolItems; the rest are end items, so that nothing reads past what the
// caller's array holds.
void copyItems(tDspVolItem *dst, const tDspVolItem *src) {
    int i = 0;
    if (src) {
        for (; i < kJobVolItems; ++i) {
            dst[i] = src[i];
            // A negative start (the main window's unity list ends with -1)
            // is never a position: it ends the list.
            if (src[i].start < 0) dst[i].start = kDspVolEnd;
            if (dst[i].start == kDspVolEnd) {
                ++i;
                break;
            }
        }
    }
    for (; i < kJobVolItems; ++i) {
        dst[i] = tDspVolItem();
        dst[i].start = kDspVolEnd;
    }
    // A list without an end item among its first kJobVolItems would let
    // the envelope step past the job's copy: the last item always ends it.
    dst[kJobVolItems - 1].start = kDspVolEnd;
}

// Marks every job numbered up to `number` stopped; the mark only grows.
void markJobsStopped(uint64_t number) {
    uint64_t marked = engine().jobsStopped.load(kRelaxed);
    while (marked < number && !engine().jobsStopped.compare_exchange_weak(marked, number, std::memory_order_release)) {}
}

}  // namespace

QString audioThread::libraryPath() { return morphexLibraryPath(); }

audioThreadImpl::audioThreadImpl(QObject *parent) : tTransactionThread<Transaction, audioThread>(parent) {
    copyItems(mParam.items, nullptr);
    mJobRecord = &mParam.job;
    if (!sEngineSetUp) {
        sEngineSetUp = true;
        setUpEngine();
    }

    const tMorphexBinding &library = morphexBinding();
    mEntries.morphexert = library.morphexert;
    mEntries.id3tagInformation = library.id3tagInformation;
    mCommandWord = new (std::nothrow) uint32_t(0);

    // The registry has a fixed size; a thread beyond it is not entered (and
    // the real-time path cannot find it) instead of writing past the table.
    const int32_t index = engine().audioThreadCount.load(kRelaxed);
    if (index < kAudioThreadSlots) {
        engine().audioThreads[index].store(this, std::memory_order_release);
        mThreadIndex = index;
        engine().audioThreadCount.store(index + 1, kRelaxed);
    }
}

audioThreadImpl::~audioThreadImpl() {
    finishTransactions();
    // The real-time path must not keep the command block of a thread that
    // is gone (it clears a bit of it at a stop): back to the idle block.
    tMorphexCom *own = &mParam.job.com;
    (void)engine().runningCom.compare_exchange_strong(own, &engine().idleCom, std::memory_order_acq_rel);
    own = &mRunningJob.com;
    (void)engine().runningCom.compare_exchange_strong(own, &engine().idleCom, std::memory_order_acq_rel);
    // Later entries move down one place. A thread that initAudioIoParameters
    // took out of the table leaves the count alone, so that no index handed
    // out is handed out again.
    const int32_t count = engine().audioThreadCount.load(kRelaxed);  // never above kAudioThreadSlots
    for (int32_t i = 0; i < count; ++i) {
        if (engine().audioThreads[i].load(kRelaxed) != this) continue;
        for (int32_t j = i; j + 1 < count; ++j)
            engine().audioThreads[j].store(engine().audioThreads[j + 1].load(kRelaxed), kRelaxed);
        engine().audioThreads[count - 1].store(nullptr, kRelaxed);
        engine().audioThreadCount.store(count - 1, kRelaxed);
        break;
    }
    delete mCommandWord;
}

void audioThreadImpl::setAudioThreadParam(int command, const tMorphexParam *record, const tAudioFileInfo *fileInfo,
                                          const tTimeInfo *timeInfo, const tDspVolItem *items, int track,
                                          const tID3tagInfo *tag, int64_t trackOffset) {
    if (!record || !fileInfo) return;
    QMutexLocker lock(&mMutex);
    ++mParam.generation;
    mParam.command = command;
    copyJobRecord(mParam.job, *record);
    mParam.fileInfo = *fileInfo;
    mParam.timeInfo = timeInfo ? *timeInfo : tTimeInfo();
    copyItems(mParam.items, items);
    mParam.track = track;
    mParam.hasTag = tag != nullptr;
    if (tag) mParam.tag.assign(*tag);
    mParam.trackOffset = trackOffset;
    mSourceRate.store(fileInfo->sampleRate, kRelaxed);
    mSourceLength.store(fileInfo->totalSamples, kRelaxed);
    mTrackOffset.store(trackOffset, kRelaxed);
    mSourceChannels.store(fileInfo->channels, kRelaxed);
}

void audioThreadImpl::addTransaction(Transaction *job) {
    if (job) job->mNumber = engine().jobsQueued.fetch_add(1, kRelaxed) + 1;
    queueTransaction(job);
}

void audioThreadImpl::snapshotParameters(Transaction *job) {
    // The track index and offset stay the job's own: they are not copied.
    job->mJob.command = mParam.command;
    copyJobRecord(job->mJob.job, mParam.job);
    job->mJob.fileInfo = mParam.fileInfo;
    job->mJob.timeInfo = mParam.timeInfo;
    std::copy(std::begin(mParam.items), std::end(mParam.items), job->mJob.items);
    job->mJob.tag = mParam.tag;
    job->mJob.hasTag = mParam.hasTag;
    job->mJob.generation = mParam.generation;
}

int audioThreadImpl::runTransaction(Transaction *job) {
    emit transactionStarted_(0);
    tAudioThreadParam &p = job->mJob;
    {
        QMutexLocker lock(&mMutex);
        if (mCommandWord) {
            *mCommandWord = comWord(&mParam.job.com);
            mParam.job.com.commandCopy = mCommandWord;
        }
        // The job converts on the thread's own record, not on the job's:
        // the real-time path may still clear a bit of the running command
        // word after the job has returned and been deleted, until it sees
        // the next record.
        copyJobRecord(mRunningJob, p.job);
        mJobRecord = &mRunningJob;
    }
    const int result = job->apply(p.command, &mRunningJob, mEntries, &p.fileInfo, &p.timeInfo, p.items,
                                  p.hasTag ? &p.tag.info() : nullptr);
    {
        QMutexLocker lock(&mMutex);
        // The tag went with the job, which is deleted after this.
        mRunningJob.com.tag = nullptr;
        // Progress and result words survive the job in the parameter set,
        // unless the caller has already set the next job's parameters: a
        // copy then would hand the next job this one's paths (a second
        // export pass writing over the first pass's file).
        if (mParam.generation == p.generation) copyJobRecord(mParam.job, mRunningJob);
        mJobRecord = &mParam.job;
        engine().runningCom.store(&mParam.job.com, kRelaxed);
    }
    return result;
}

void audioThreadImpl::transactionsDone(int result) { emit allTransactionsDone_(result); }

void audioThreadImpl::stop() {
    uint32_t word;
    {
        QMutexLocker lock(&mMutex);
        word = comWord(&mParam.job.com);
    }
    if (comWritesFile(word)) {
        engine().convAbort.store(true, kRelaxed);
    } else {
        // Every job queued so far is marked stopped: one still on its way to
        // its first block ends there, also when the device forces this stop
        // before it comes (nothing plays to fade out) and no request is left
        // standing for it to see.
        markJobsStopped(engine().jobsQueued.load(kRelaxed));
        // The time-out first: the real-time path counts it down as soon as
        // it sees the request.
        engine().stopTimeoutMs.store(kStopTimeoutMs, kRelaxed);
        engine().stopRequest.store(true, std::memory_order_release);
        // A file played as it is at a DSD rate: the producer renders its
        // stop now rather than when the device sees the request.
        dsdHandover_stopPressed(engine());
    }
}

int audioThreadImpl::getConvProgress() {
    QMutexLocker lock(&mMutex);
    return __atomic_load_n(&mJobRecord->progress, __ATOMIC_RELAXED);
}

int audioThreadImpl::getStatus() {
    mStatusCopy = engine().engineStatus.load(kRelaxed);
    return mStatusCopy;
}

void audioThreadImpl::setForceStatus(int status) { engine().engineStatus.store(status, kRelaxed); }

void audioThreadImpl::setMeteringPoint(eMeteringPoint point) {
    if (point == kMeteringPreFader || point == kMeteringPostFader) engine().meteringPoint.store(point, kRelaxed);
}

void audioThread::morphexPlayStarted(int code) { emit playStarted(code); }

const tMorphexBinding *engineLibrary() { return sMorphexlib.load(std::memory_order_acquire); }

int initAudioIO_parameters() {
    std::printf("sMorphexlib= %x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(engineLibrary())));
    std::fflush(stdout);
    // A library that did not load has no entries: the filter design and the
    // analysis are then skipped wherever they are asked for.
    const tMorphexBinding &library = morphexBinding();
    sMorphexlib.store(&library, std::memory_order_release);
    // The analysis tables are the mixer-analysis thread's alone: its loop
    // prepares them at its first cycle, so they take no memory in a
    // program that never shows a spectrum.

    // No track has its analysis buffers yet (allocateChFFTbuffer makes
    // them, freeChFFTbuffer frees them).
    for (auto &id : engine().audioIoThreadId) id.store(-1, kRelaxed);

    return allocateDsdIdleBuffer(kDsdIdleInitialBytes);
}

audioThread *audioThread::create(QObject *parent) { return new audioThreadImpl(parent); }

namespace {

// A conversion job with its caller's hooks around the run.
class HookedMorphexJob final : public ClassMorphex {
public:
    HookedMorphexJob(int kind, tMorphexJobHooks hooks) : ClassMorphex(kind), mHooks(std::move(hooks)) {}

    int apply(int command, tMorphexParam *record, tMorphexAPIs entries, tAudioFileInfo *fileInfo, tTimeInfo *timeInfo,
              tDspVolItem *items, const tID3tagInfo *tag) override {
        const int skipped = mHooks.skip ? mHooks.skip() : 0;
        const int result =
            skipped != 0 ? skipped : ClassMorphex::apply(command, record, entries, fileInfo, timeInfo, items, tag);
        if (mHooks.finished) mHooks.finished(result, record);
        return result;
    }

private:
    tMorphexJobHooks mHooks;
};

}  // namespace

Transaction *engineJob_morphex(int kind, tMorphexJobHooks hooks) {
    if (!hooks.skip && !hooks.finished) return new ClassMorphex(kind);
    return new HookedMorphexJob(kind, std::move(hooks));
}
