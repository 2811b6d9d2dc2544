#include "engine/bouncethread.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "audiofile/audiohelpers.h"
#include "audiofile/dsdifffile.h"
#include "audiofile/dsdlayout.h"
#include "audiofile/pcmpack.h"
#include "audiofile/vfile.h"
#include "audiofile/wavfile.h"
#include "engine/dsdoutput.h"
#include "engine/engineparams.h"
#include "engine/enginestate.h"
#include "engine/memorder.h"
#include "engine/playbackproducer.h"

namespace {

constexpr int32_t kDsdiffFileType = 3;

template <class T>
void publish(T *word, T value) {
    __atomic_store_n(word, value, __ATOMIC_RELAXED);
}

bool cancelled(const tBounceContFlags *flags) { return flags && flags->cancel.load(kRelaxed); }

// Stereo double frames; frames x 16 bytes.
std::unique_ptr<double[]> allocBounceFrames(int64_t frames) {
    return std::unique_ptr<double[]>(new (std::nothrow) double[2 * static_cast<size_t>(frames)]());
}

// The device's DSD output step on the mix: the mute pattern stands for the
// source stream, so nothing but the re-modulated mix or the pattern goes
// out; the channel count is handed on as the track count.
void engineDsdStep(uint8_t *left, uint8_t *right, const double *frames, int bits, int channels) {
    uint8_t *const out[2] = {left, right};
    const bool mute = engine().mutePatBuffer[0] && engine().mutePatBuffer[1];
    const uint8_t *const src[2] = {engine().mutePatBuffer[0], engine().mutePatBuffer[1]};
    uint8_t *const pattern[2] = {engine().mutePatBuffer[0], engine().mutePatBuffer[1]};
    const tEngineParamsHold params;
    fadeAudio(engine(), *params, out, frames, mute ? src : nullptr, mute ? pattern : nullptr, bits, 0, channels);
}

}  // namespace

ClassBounce::ClassBounce(tBounceMixFunc mix, tBounceDsdFunc dsd)
    : mMix(mix ? mix : static_cast<tBounceMixFunc>(bounceMixing)), mDsd(dsd ? dsd : engineDsdStep) {}

ClassBounce::~ClassBounce() {
    closeFile();
    delete mHandler;
}

void ClassBounce::closeFile() {
    if (mFile) v_close(mFile);
    mFile = nullptr;
}

int64_t ClassBounce::outputSamples(int64_t length, int32_t outRate, int32_t srcRate) {
    if (length <= 0 || outRate <= 0 || srcRate <= 0) return 0;
    // In 128 bits: a long source at a DSD rate overflows 64.
    const __int128 n = static_cast<__int128>(length) * outRate / srcRate;
    return n > INT64_MAX ? INT64_MAX : static_cast<int64_t>(n);
}

int ClassBounce::checkFirstConverted(int count) {
    for (int t = 0; t < std::min<int>(count, kMaxTracks); ++t)
        if (getFirstConverted(t) < 1) return -1;
    return 0;
}

int ClassBounce::createFileToRec(tBounceParam *param) {
    if (!param) return -1;
    closeFile();
    delete mHandler;
    mHandler = param->fileType == kDsdiffFileType ? static_cast<AccessAudioFile *>(new (std::nothrow) gClass_DsdiffFile)
                                                  : static_cast<AccessAudioFile *>(new (std::nothrow) gClass_WavFile);
    if (!mHandler) return -1;
    if (v_create(&mFile, reinterpret_cast<const wchar16 *>(param->bouncePath.c_str()), "wb+") != 0 || !mFile) {
        mFile = nullptr;
        return -1;
    }
    tBwfHdrParam hdr{};
    hdr.channels = static_cast<uint16_t>(param->channels);
    hdr.bits = static_cast<uint16_t>(param->bits);
    hdr.rate = static_cast<uint32_t>(param->outRate);
    hdr.stereo = param->channels != 1;
    if (mHandler->createHeader(mFile, &hdr, 0) != kAudioFileOK) return 1;
    return 0;
}

// One mix-down's working state, from its buffers to its counts.
struct tBounceRun {
    bool dsd = false;
    int32_t channels = 0, bits = 0;
    tBounceContFlags *flags = nullptr;
    int32_t *progress = nullptr;
    tBounceStatusStruct *status = nullptr;
    int blockFrames = 0;
    std::unique_ptr<double[]> master[2];
    std::unique_ptr<uint8_t[]> dsdBytes[2];
    std::unique_ptr<uint8_t[]> writeBuf;
    int64_t total = 0, left = 0;
    int64_t written = 0;  // samples per channel in the file
    uint64_t positions[kMaxTracks] = {};
    uint64_t previous[kMaxTracks] = {};
    int block = 0;
    int32_t tracks = 0;

    void setStatus(int32_t result) const {
        if (status) publish(&status->result, result);
    }
};

int ClassBounce::apply(tBounceParam *param, tBounceContFlags *flags, int32_t *progress, tBounceStatusStruct *status) {
    if (!param) return kBounceErrParam;
    tBounceRun run;
    run.tracks = std::clamp<int32_t>(param->trackCount, 1, kMaxTracks);
    run.channels = param->channels;
    run.bits = param->bits;
    run.dsd = param->fileType == kDsdiffFileType;
    run.flags = flags;
    run.progress = progress;
    run.status = status;
    // Only what the packers write: 1 or 2 channels, 16/24/32/64-bit WAV
    // samples, 1-bit DSDIFF; and rates that give a length.
    const int32_t bits = run.bits;
    const bool formatOk = (run.channels == 1 || run.channels == 2) &&
                          (run.dsd ? bits == 1 : (bits == 16 || bits == 24 || bits == 32 || bits == 64)) &&
                          param->outRate > 0 && param->srcRate > 0;
    if (!formatOk) return kBounceErrParam;

    const int waited = waitForFeeds(run.tracks, flags, status, &run.blockFrames);
    if (waited != kBounceOk) return waited;

    run.master[0] = allocBounceFrames(run.blockFrames);
    run.master[1] = allocBounceFrames(run.blockFrames);
    run.dsdBytes[0].reset(new (std::nothrow) uint8_t[kBounceDsdBytes]);
    run.dsdBytes[1].reset(new (std::nothrow) uint8_t[kBounceDsdBytes]);
    run.writeBuf.reset(new (std::nothrow) uint8_t[run.dsd ? kBounceDsdWriteBytes : kBounceWavWriteBytes]);
    if (!run.master[0] || !run.master[1] || !run.dsdBytes[0] || !run.dsdBytes[1] || !run.writeBuf)
        return kBounceErrMemory;

    if (createFileToRec(param) != 0) {
        // Nothing of the mix is in it: the caller must not export it.
        closeFile();
        return kBounceErrFile;
    }
    if (status) {
        publish(&status->file, mFile);
        publish(&status->writeBuffer, run.writeBuf.get());
    }
    run.total = outputSamples(param->length, param->outRate, param->srcRate);
    run.left = run.total;
    const int mixed = mixToFile(run);
    if (mixed != kBounceOk) return mixed;
    return finishFile(run);
}

// The feeds start on their own threads; every track gets up to five seconds
// to deliver its first block, then the mix goes on regardless. Track 0's
// first samples give the engine's block size. A cancel or a failed feed
// ends the wait: no file exists yet.
int ClassBounce::waitForFeeds(int32_t tracks, tBounceContFlags *flags, tBounceStatusStruct *status,
                              int *blockFrames) {
    auto feedFailed = [&] {
        if (status) publish(&status->result, int32_t(kBounceStatusFeed));
        return kBounceErrFeed;
    };
    waitThread(kBounceFirstBlockWaitMs);
    for (int i = 0; i < kBounceFirstBlockChecks && checkFirstConverted(tracks) != 0; ++i) {
        if (cancelled(flags)) return kBounceErrCancelled;
        if (getBounceConvertStatus()) return feedFailed();
        waitThread(kBounceFirstBlockWaitMs);
    }
    *blockFrames = 0;
    while (getConvertedCountAndBufBlkSize(0, blockFrames) < 1 || *blockFrames < 1) {
        if (cancelled(flags)) return kBounceErrCancelled;
        if (getBounceConvertStatus()) return feedFailed();
        waitThread(kBouncePollMs);
    }
    return kBounceOk;
}

// Block by block: the tracks mixed (a block not ready yet is waited for),
// then written, until the planned length is in the file or the mix-down is
// cancelled.
int ClassBounce::mixToFile(tBounceRun &run) {
    auto fail = [&](int code, int32_t statusResult) {
        closeFile();
        run.setStatus(statusResult);
        return code;
    };
    int32_t ringFrames = run.blockFrames;
    while (run.left > 0) {
        if (run.progress) publish(run.progress, static_cast<int32_t>((run.total - run.left) * 100 / run.total));
        if (cancelled(run.flags)) break;
        if (getBounceConvertStatus()) return fail(kBounceErrFeed, kBounceStatusFeed);

        for (int t = 0; t < run.tracks; ++t) (void)getConvertedCountAndBufBlkSize(t, &ringFrames);
        if (ringFrames > run.blockFrames) {
            // Both master buffers take a whole block: the mixing step writes
            // the effect return as far as the mix.
            auto m0 = allocBounceFrames(ringFrames), m1 = allocBounceFrames(ringFrames);
            if (!m0 || !m1) {
                closeFile();
                return kBounceErrMemory;
            }
            run.master[0] = std::move(m0);
            run.master[1] = std::move(m1);
            run.blockFrames = ringFrames;
        }

        if (run.status) {
            publish<uint8_t>(&run.status->ready, 1);
            publish(&run.status->blockSize, run.blockFrames);
        }
        double *masters[2] = {run.master[0].get(), run.master[1].get()};
        const int mixed = mMix(run.block, run.positions, masters, run.blockFrames, 0);
        if (run.status) publish<uint8_t>(&run.status->ready, 0);
        run.setStatus(mixed);
        if (mixed == kBounceNotReady) {
            // Not enough converted yet: the next pass checks the cancel and
            // the feeds again before it retries.
            waitThread(kBouncePollMs);
            continue;
        }
        if (mixed < 0) return fail(kBounceErrMix, mixed);
        run.block = (run.block + 1) % kRingBlocks;

        if (run.positions[0] < run.previous[0]) return fail(kBounceErrTrackBack, kBounceStatusTrackBack);
        int64_t n = 0;
        for (int t = 0; t < run.tracks; ++t)
            n = std::max<int64_t>(n, static_cast<int64_t>(run.positions[t] - run.previous[t]));
        std::copy(run.positions, run.positions + kMaxTracks, run.previous);
        // The last block may run past the planned length; the file ends there.
        n = std::min({n, run.left, static_cast<int64_t>(run.blockFrames)});
        if (writeBlock(run, n) != kBounceOk) return fail(kBounceErrWrite, kBounceStatusWrite);
    }
    return kBounceOk;
}

// The block's first `frames` frames into the file, chunk by chunk: DSD
// modulated and laid out for DSDIFF, PCM packed for WAV.
int ClassBounce::writeBlock(tBounceRun &run, int64_t frames) {
    const int32_t channels = run.channels;
    for (int64_t done = 0; done < frames;) {
        const int chunk = static_cast<int>(std::min<int64_t>(kBounceChunkFrames, frames - done));
        const double *src = run.master[0].get() + 2 * done;
        uint32_t bytes;
        if (run.dsd) {
            mDsd(run.dsdBytes[0].get(), run.dsdBytes[1].get(), src, chunk, channels);
            (void)dsd2dsdiff(run.writeBuf.get(), run.dsdBytes[0].get(), run.dsdBytes[1].get(),
                             static_cast<uint32_t>(chunk), static_cast<uint8_t>(channels));
            bytes = static_cast<uint32_t>(channels) * static_cast<uint32_t>(chunk) / 8;
        } else {
            (void)pcm2wavFunc(run.writeBuf.get(), src, static_cast<uint32_t>(chunk), static_cast<uint8_t>(channels),
                              static_cast<uint8_t>(run.bits), kPcmDitherNone);
            bytes = static_cast<uint32_t>(channels) * static_cast<uint32_t>(chunk) * static_cast<uint32_t>(run.bits) /
                    8;
        }
        if (v_write(mFile, run.writeBuf.get(), bytes) != bytes) return kBounceErrWrite;
        done += chunk;
        run.written += chunk;
        run.left -= chunk;
    }
    return kBounceOk;
}

// The sizes of what is in the file: after a cancel that is less than
// planned, and a reader must not take the rest for audio.
int ClassBounce::finishFile(tBounceRun &run) {
    setFinishBounceFlag();
    const uint64_t audioBytes = static_cast<uint64_t>(run.written) * run.channels * run.bits / 8;
    const int sized = mHandler->updateDataSize(mFile, audioBytes, static_cast<uint64_t>(run.written));
    const int flushed = v_flush(mFile);
    closeFile();
    if (sized != kAudioFileOK || flushed != 0) {
        run.setStatus(kBounceStatusSize);
        return kBounceErrSize;
    }
    if (run.progress) publish<int32_t>(run.progress, 100);
    if (run.flags) run.flags->done.store(true, kRelaxed);
    run.setStatus(kBounceStatusDone);
    return kBounceOk;
}

bounceThreadImpl::bounceThreadImpl(QObject *parent) : tTransactionThread<bounceTransaction, bounceThread>(parent) {}

bounceThreadImpl::~bounceThreadImpl() {
    // A running mix-down ends at its next pass (or wait) and finishes its file.
    mCont.cancel.store(true, kRelaxed);
    mFlags.stop();
    finishTransactions();
}

void bounceThreadImpl::setParameters(tBounceParam *param) {
    if (!param) return;
    QMutexLocker lock(&mMutex);
    mParam = *param;
    mProgress = &param->progress;
}

void bounceThreadImpl::addTransaction(bounceTransaction *job) {
    if (!job) return;
    mFlags.abort.store(false, kRelaxed);
    queueTransaction(job);
    setPriority(QThread::NormalPriority);
}

void bounceThreadImpl::stop() { mFlags.stop(); }

void bounceThreadImpl::snapshotParameters(bounceTransaction *job) {
    job->mParam = mParam;
    job->mProgressWord = mProgress;
}

void bounceThreadImpl::runStarting() {
    // The running flag stays set after run returns.
    mFlags.runStarting();
}

int bounceThreadImpl::runTransaction(bounceTransaction *job) {
    const int result = job->apply(&job->mParam, &mCont, job->mProgressWord, job->mParam.status);
    emit bounceFinished(result);
    return result;
}

bounceThread *bounceThread::create(QObject *parent) { return new bounceThreadImpl(parent); }

bounceTransaction *engineJob_bounce() { return new ClassBounce; }
