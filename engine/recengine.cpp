/*
 * Runs one recording on a worker thread: it creates the sound file, follows the capture ring that
 * the real-time path fills, packs the blocks into WAV, DSDIFF or DSF bytes and corrects the sizes
 * at the end. The GUI thread steers the job through atomic flags, while path and format travel as
 * a copy made for the job. Control runs from runTransaction through apply to recordUntilStopped
 * and then finishRecording. Parameters must be set before the job is queued and recStart called
 * after it, because queueing clears the flags.
 */
#include "engine/recengine.h"

#include <QThread>

#include <algorithm>
#include <cstring>
#include <new>

#include "audiofile/dsdifffile.h"
#include "audiofile/dsdlayout.h"
#include "audiofile/dsffile.h"
#include "audiofile/pcmpack.h"
#include "audiofile/vfile.h"
#include "audiofile/wavfile.h"
#include "engine/enginestate.h"
#include "engine/memorder.h"

namespace {

constexpr int kRecCaptureRow = 0;  // the row the real-time path counts for the recorder

const wchar16 *widePath(const std::u16string &s) { return reinterpret_cast<const wchar16 *>(s.c_str()); }

}  // namespace

ClassRecEngine::ClassRecEngine()
    : mWav(new (std::nothrow) gClass_WavFile),
      mDsdiff(new (std::nothrow) gClass_DsdiffFile),
      mDsf(new (std::nothrow) gClass_DsfFile) {}

ClassRecEngine::~ClassRecEngine() {
    closeFile();
    delete mWav;
    delete mDsdiff;
    delete mDsf;
}

// Can be called repeatedly: with mFile cleared a second call does nothing, which the error paths
// and the destructor rely on.
void ClassRecEngine::closeFile() {
    if (mFile) v_close(mFile);
    mFile = nullptr;
    mFileOpen = false;
}

// Needs mHandler, which apply selects, and gives up with -1 without it. After a header failure (1)
// the file is still open, and the caller has to close it.
int ClassRecEngine::createFileToRec(tRecParameters *param) {
    if (!param || !mHandler) return -1;
    closeFile();
    if (v_create(&mFile, widePath(param->path), "wb+") != 0 || !mFile) {
        mFile = nullptr;
        return -1;
    }
    mFileOpen = true;
    tBwfHdrParam hdr{};
    hdr.channels = static_cast<uint16_t>(param->channels);
    hdr.bits = static_cast<uint16_t>(param->bits & 0xFFFF);
    hdr.rate = static_cast<uint32_t>(param->rate);
    hdr.stereo = param->channels != 1;
    return mHandler->createHeader(mFile, &hdr, 0) == kAudioFileOK ? 0 : 1;
}

// An error returns at once, with mCurrentBlock still on the failed block and mTotal not counting
// it. The callers lower recordableBlocks by n in either case.
int ClassRecEngine::writeBlocks(int n) {
    const uint8_t channels = static_cast<uint8_t>(mChannels);
    for (int i = 0; i < n; ++i) {
        const int b = mCurrentBlock;
        const int32_t samples = mBlockSamples[b].load(kRelaxed);
        // An empty block writes nothing but still moves the ring position on, so position and
        // block count stay in step.
        if (samples > 0) {
            // The old contents need no copying, since the buffer is refilled for each block.
            if (samples > mWriteCapacity) {
                std::unique_ptr<uint8_t[]> grown(new (std::nothrow)
                                                     uint8_t[static_cast<size_t>(mChannels) * samples * 8]);
                if (!grown) return kRecErrFile;
                mWriteBuf = std::move(grown);
                mWriteCapacity = samples;
            }
            uint8_t *out = mWriteBuf.get();
            uint64_t bytes;
            if (mFormat == kRecFormatDsf) {
                (void)dsd2dsf(out, mDsdLeft[b], mDsdRight[b], static_cast<uint32_t>(samples), channels, 0, &mDsfWritten,
                              &mDsfValid);
                // The packer works in whole block groups, so its own count, not the sample count,
                // tells how much to write; it can be 0 while a group is still filling.
                bytes = static_cast<uint64_t>(mDsfWritten) * mChannels / 8;
                mDsfBytes += bytes;
            } else if (mFormat == kRecFormatDsdiff) {
                (void)dsd2dsdiff(out, mDsdLeft[b], mDsdRight[b], static_cast<uint32_t>(samples), channels);
                bytes = static_cast<uint64_t>(mChannels) * samples * mBits / 8;
            } else {
                (void)pcm2wavFunc(out, mWorkBlocks[b], static_cast<uint32_t>(samples), channels,
                                  static_cast<uint8_t>(mBits), kPcmDitherNone);
                // For 1000 stereo samples at 24 bits this is 2 * 1000 * 24 / 8 = 6000 bytes.
                bytes = static_cast<uint64_t>(mChannels) * samples * mBits / 8;
            }
            if (bytes && v_write(mFile, out, static_cast<uint32_t>(bytes)) != bytes) return kRecErrFile;
            mTotal += samples;
        }
        mCurrentBlock = (b + 1) % kCaptureBlocks;
    }
    return kRecOk;
}

int ClassRecEngine::apply(tRecParameters *param, tRecControlFlags *flags) {
    if (!param || !flags) return kRecErrFile;
    mPath = param->path;
    mRate = param->rate;
    mBits = param->bits & 0xFFFF;
    mChannels = param->channels;
    mFormat = param->format;
    mHandler = mFormat == kRecFormatDsf ? mDsf : mFormat == kRecFormatDsdiff ? mDsdiff : mWav;
    if (mFormat != kRecFormatDsf && mFormat != kRecFormatDsdiff) mFormat = kRecFormatWav;

    // Only what the packers write: 1 or 2 channels, 16/24/32-bit WAV, 1-bit
    // DSD; a block list the main window has registered.
    mWorkBlocks = engine().monitorBuffer[kRecCaptureRow];
    mDsdLeft = engine().dsdRecBuffer0[kRecCaptureRow];
    mDsdRight = engine().dsdRecBuffer1[kRecCaptureRow];
    mBlockSamples = engine().samplesPerCaptureBlock;
    bool usable = mHandler && (mChannels == 1 || mChannels == 2) && mRate > 0 &&
                  (mFormat == kRecFormatWav ? (mBits == 16 || mBits == 24 || mBits == 32) : mBits == 1);
    // The block pointers are checked once here, since writeBlocks uses them without looking; one
    // null block makes the whole job unusable.
    for (int b = 0; usable && b < kCaptureBlocks; ++b)
        usable = mFormat == kRecFormatWav ? mWorkBlocks && mWorkBlocks[b] : mDsdLeft[b] && mDsdRight[b];

    // A channel count of 0 or less is refused through usable, not here, so max keeps the array
    // size positive. 102400 bytes per channel hold the 12800 samples of mWriteCapacity at 8 bytes
    // each.
    mWriteBuf.reset(new (std::nothrow)
                        uint8_t[static_cast<size_t>(std::max(mChannels, 1)) * kRecWriteBufBytesPerChannel]);
    mWriteCapacity = kRecWriteBufSamples;
    mTotal = 0;
    mDsfBytes = 0;
    if (mFormat == kRecFormatDsf) clearDsfOffset();

    int result = usable && mWriteBuf ? kRecOk : kRecErrFile;
    if (result == kRecOk) result = recordUntilStopped(param, flags);
    result = finishRecording(flags, result);
    flags->done.store(true, kRelaxed);
    return result;
}

// Until the stop: the file made once recording starts, and the captured
// blocks written in batches as they become recordable.
int ClassRecEngine::recordUntilStopped(tRecParameters *param, tRecControlFlags *flags) {
    int result = kRecOk;
    while (result == kRecOk && !flags->stop.load(kRelaxed)) {
        const bool recording = flags->recording.load(kRelaxed);
        if (recording && !flags->fileCreated.load(kRelaxed)) {
            if (createFileToRec(param) != 0) {
                // A file without a usable header holds nothing to keep.
                closeFile();
                (void)v_rm(widePath(mPath));
                return kRecErrFile;
            }
            // Blocks counted while the input was merely monitored are dropped: the count restarts
            // at 0 and reading begins at the block the capture has reached now.
            engine().recordableBlocks[kRecCaptureRow].store(0, kRelaxed);
            mCurrentBlock =
                std::clamp<int>(engine().captureWriteBlock[kRecCaptureRow].load(kRelaxed), 0, kCaptureBlocks - 1);
            // Set last, once the file and the ring position are ready; finishRecording takes it as
            // the sign that there is a file to complete.
            flags->fileCreated.store(true, kRelaxed);
        }
        if (recording && flags->fileCreated.load(kRelaxed)) {
            const int n =
                std::min<int>(engine().recordableBlocks[kRecCaptureRow].load(std::memory_order_acquire), kCaptureBlocks);
            // 32 waiting blocks are left alone; at 33 all 33 are written. What remains at the stop
            // is left to finishRecording.
            if (n > kRecBatchBlocks) {
                if (writeBlocks(n) != kRecOk) result = kRecErrFile;
                // Subtracts what was read instead of storing 0, because the real-time path may
                // have raised the count during the write. With 35 counted and 2 more arriving
                // meanwhile, 2 remain.
                engine().recordableBlocks[kRecCaptureRow].fetch_sub(n, std::memory_order_release);
            }
        }
        if (result == kRecOk) QThread::msleep(kRecPollMs);
    }
    return result;
}

// After the stop: what still waits written, the sizes set and the file
// closed; a failed recording's file keeps what was written, one never
// created is removed.
int ClassRecEngine::finishRecording(tRecControlFlags *flags, int result) {
    if (result != kRecOk) {
        // The file keeps what was written; its sizes stay as they were.
        closeFile();
    } else if (flags->fileCreated.load(kRelaxed)) {
        // Everything still waiting, however little.
        const int n =
            std::min<int>(engine().recordableBlocks[kRecCaptureRow].load(std::memory_order_acquire), kCaptureBlocks);
        int written = writeBlocks(n);
        engine().recordableBlocks[kRecCaptureRow].fetch_sub(n, std::memory_order_release);
        if (written == kRecOk && mFormat == kRecFormatDsf) {
            // The unfinished block group, padded with the idle byte.
            const int b = mCurrentBlock;
            (void)dsd2dsf(mWriteBuf.get(), mDsdLeft[b], mDsdRight[b], 0, static_cast<uint8_t>(mChannels), 1,
                          &mDsfWritten, &mDsfValid);
            const uint64_t bytes = static_cast<uint64_t>(mDsfWritten) * mChannels / 8;
            if (bytes && v_write(mFile, mWriteBuf.get(), static_cast<uint32_t>(bytes)) != bytes) written = kRecErrFile;
            mDsfBytes += bytes;
        }
        if (written != kRecOk) {
            result = kRecErrFile;
        } else {
            // DSF uses the bytes handed to the file, padding included, whereas the other formats
            // follow from the samples: 48000 stereo samples at 16 bits give 192000 bytes.
            const uint64_t audioBytes =
                mFormat == kRecFormatDsf ? mDsfBytes : static_cast<uint64_t>(mTotal) * mChannels * mBits / 8;
            const bool sized =
                mHandler->updateDataSize(mFile, audioBytes, static_cast<uint64_t>(mTotal)) == kAudioFileOK;
            // Flushed even when the size update failed, so that a write error is still noticed;
            // that error takes precedence over kRecErrSize.
            const bool flushed = v_flush(mFile) == 0;
            if (!flushed)
                result = kRecErrFile;
            else if (!sized)
                result = kRecErrSize;
        }
        closeFile();
    } else if (mFileOpen) {
        closeFile();
        (void)v_rm(widePath(mPath));
    }
    return result;
}

recEngineThreadImpl::recEngineThreadImpl(QObject *parent)
    : tTransactionThread<recEngineTransaction, recEngineThread>(parent) {}

recEngineThreadImpl::~recEngineThreadImpl() {
    // A recording still running ends as at the stop button: what was
    // captured is written and the file finished.
    recStop();
    mFlags.stop();
    finishTransactions();
}

// The control flags are cleared before the job is queued, so a recStart or recStop given
// afterwards is not wiped out by this call.
void recEngineThreadImpl::addTransaction(recEngineTransaction *job) {
    if (!job) return;
    mFlags.abort.store(false, kRelaxed);
    mCont.clear();
    queueTransaction(job);
    setPriority(QThread::NormalPriority);
}

void recEngineThreadImpl::setRecParameters(const tRecParameters *param) {
    if (!param) return;
    QMutexLocker lock(&mMutex);
    mParam = *param;
}

void recEngineThreadImpl::changeRecFileName(const QString &name) {
    QMutexLocker lock(&mMutex);
    mParam.path = name.toStdU16String();
}

void recEngineThreadImpl::stop() { mFlags.stop(); }

// Takes no lock itself, so mMutex has to be held by the caller while the record, with its string,
// is copied.
void recEngineThreadImpl::snapshotParameters(recEngineTransaction *job) { job->mParam = mParam; }

void recEngineThreadImpl::runStarting() {
    // The running flag stays set after run returns.
    mFlags.runStarting();
}

// The result is stored before the signal goes out, so that a slot can ask lastResult for it.
int recEngineThreadImpl::runTransaction(recEngineTransaction *job) {
    const int result = job->apply(&job->mParam, &mCont);
    mLastResult.store(result, kRelaxed);
    emit recStopped();
    return result;
}

recEngineThread *recEngineThread::create(QObject *parent) { return new recEngineThreadImpl(parent); }

recEngineTransaction *engineJob_recEngine() { return new ClassRecEngine; }
