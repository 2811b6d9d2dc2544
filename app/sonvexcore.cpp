#include "app/sonvexcore.h"

#include <cstdlib>
#include <cstring>

#include "audiofile/jobs/flac2wavthread.h"
#include "audiofile/dsdlayout.h"
#include "audiofile/jobs/poly2monostethread.h"
#include "base/alignedalloc.h"
#include "dsp/dynamics.h"
#include "dsp/reverb.h"
#include "engine/engine.h"
#include "engine/enginethreads.h"

namespace {

constexpr int kSineWaveBytes = 163840;
constexpr int kSineWaveFrames = 10240;

}  // namespace

void tControlThreadDeleter::operator()(CContCoreAudioThread *thread) const { startup_deleteWhenStopped(thread, 10); }

void tAnalysisThreadDeleter::operator()(mixerThread *thread) const {
    // It calls into the library: it has ended before the library's statics
    // go at exit, so its end is waited for, not polled for a while.
    mixerThread *t = thread;
    startup_stopAndDelete(t, kStartupJoinBoundMs, "the analysis thread");
}

void tCoreAlignedFree::operator()(void *block) const { _aligned_free(block); }

void tMutePatternFree::operator()(uint8_t *block) const {
    gAudioThread_releaseMutePatBuffer(block);
    std::free(block);
}

void tSineBlockFree::operator()(double *block) const {
    gAudioThread_releaseSineWaveBuffer(channel, block);
    _aligned_free(block);
}

SonvexCore::SonvexCore()
    : mSineWaveBlock{{nullptr, tSineBlockFree{0}}, {nullptr, tSineBlockFree{1}}} {}

SonvexCore::~SonvexCore() {
    // The work threads go in their shut-down order (the members below would
    // do the same); the capture ring once no stream can write it.
    finishWorkers();
    freeCaptureRing();
}

bool SonvexCore::makeCaptureRow(int frames) {
    if (captureRowMade()) return true;
    const uint64_t stereoBytes = uint64_t(frames) * 2 * sizeof(double);
    const uint64_t byteBlock = (uint64_t(frames) + 7) / 8 * 8;
    bool ok = frames > 0;
    for (int i = 0; i < kCoreCaptureBlocks && ok; ++i) {
        mCaptureStereo[0][i] = static_cast<double *>(_aligned_malloc(stereoBytes, 16));
        mCaptureBytes[0][0][i] = static_cast<uint8_t *>(_aligned_malloc(byteBlock, 8));
        mCaptureBytes[1][0][i] = static_cast<uint8_t *>(_aligned_malloc(byteBlock, 8));
        ok = mCaptureStereo[0][i] && mCaptureBytes[0][0][i] && mCaptureBytes[1][0][i];
    }
    if (!ok) {
        freeCaptureRing();
        return false;
    }
    mCaptureBlockFrames = frames;
    return true;
}

void SonvexCore::freeCaptureRing() {
    for (auto &row : mCaptureStereo)
        for (double *&block : row) {
            _aligned_free(block);
            block = nullptr;
        }
    for (auto &array : mCaptureBytes)
        for (auto &row : array)
            for (uint8_t *&block : row) {
                _aligned_free(block);
                block = nullptr;
            }
}

const char *SonvexCore::stopDevice() {
    // The analysis, the device stream and its control thread: the callbacks
    // let go of the buffers first, then the stop job closes the stream.
    // Every wait is bounded so that a device that never answers cannot keep
    // the program from closing.
    if (mMixerThread) mMixerThread->stop();
    CContCoreAudioThread *control = mContCoreAudioThread;
    if (!control) return "mContCoreAudioThread finish OK";
    engineDevice_audioStopReq(control);
    control->addTransaction(engineJob_stopAudioQueue());
    startup_waitDeviceStop(engineDevice_callbackPath(), control);
    control->stop();
    return startup_waitControlFinished(control);
}

void SonvexCore::endAnalysis() {
    startup_sleepMs(20);
    mMixerTransactParams.status = -1;
    if (mMixerThread) mMixerThread->setParams(&mMixerTransactParams);
}

void SonvexCore::makeTestBlocks() {
    mMutePatBlock.reset(static_cast<uint8_t *>(std::malloc(kMutePatBlockBytes)));
    if (mMutePatBlock) std::memset(mMutePatBlock, kDsdIdleByte, kMutePatBlockBytes);
    gAudioThread_setMutePatBuffer(mMutePatBlock);
    for (int i = 0; i < 2; ++i) mSineWaveBlock[i].reset(static_cast<double *>(_aligned_malloc(kSineWaveBytes, 16)));
    gAudioThread_setSineWaveBuffers(mSineWaveBlock[0], mSineWaveBlock[1], kSineWaveFrames);
}

void SonvexCore::finishWorkers() {
    // The control thread has stopped the stream (stopDevice; one still
    // inside a device call is left alone), then the bounce, file and
    // recording threads; a job still writing is left running rather than
    // deleted, which would abort the process. The analysis thread is
    // joined (its deleter).
    mContCoreAudioThread.reset();
    mBounceThread.reset();
    mFlac2WavThread.reset();
    mRecEngineThread.reset();
    mVsaThread.reset();
    mPoly2MonosteThread.reset();
    mMixerThread.reset();
}
