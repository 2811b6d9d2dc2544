/*
 * Runs device jobs one after another on a control thread, so that callers need not wait while
 * streams are opened, closed or change rate. Each job is a small object whose apply works on the
 * thread's own device layer object, with the devices and rates last stored in atomics. Callers
 * store those values first, then queue the job; the busy flag drops, followed by a signal, once
 * the queue is empty.
 */
#include "engine/contcoreaudiothread.h"

#include <chrono>
#include <thread>

#include "engine/coreaudioio.h"

namespace {
constexpr auto kStartSettle = std::chrono::milliseconds(10);
constexpr auto kWaitStep = std::chrono::milliseconds(4);
}  // namespace

void ClassStartAudioQueue::apply(CCoreAudioIOThread *io, int playDevice, unsigned, int recDevice, unsigned) {
    std::this_thread::sleep_for(kStartSettle);
    io->setup(playDevice);
    if (recDevice > 0) io->setupRec(recDevice);
}

void ClassStopAudioQueue::apply(CCoreAudioIOThread *io, int playDevice, unsigned, int, unsigned) {
    io->Term(playDevice);
}

// Both results are dropped, so the input rate is still tried when the output's call fails.
void ClassSetSampleRateCoreAudio::apply(CCoreAudioIOThread *io, int playDevice, unsigned playRate, int recDevice,
                                        unsigned recRate) {
    (void)io->setSamplingFreq(playDevice, playRate);
    (void)io->setSamplingFreqRec(recDevice, recRate);
}

CContCoreAudioThreadImpl::CContCoreAudioThreadImpl(QObject *parent)
    : tTransactionThread<CCATransaction, CContCoreAudioThread>(parent), mIoThread(new CCoreAudioIOThread()) {}

CContCoreAudioThreadImpl::~CContCoreAudioThreadImpl() {
    // The worker must be finished first, since a running job still uses mIoThread.
    finishTransactions();
    delete mIoThread;
}

void CContCoreAudioThreadImpl::addTransaction(CCATransaction *job) {
    if (!job) return;
    {
        QMutexLocker lock(&mMutex);
        mBusy.store(true, std::memory_order_release);
    }
    queueTransaction(job);
    // Device calls must not wait behind the GUI or the audio threads.
    if (isRunning()) setPriority(QThread::TimeCriticalPriority);
}

void CContCoreAudioThreadImpl::setSamplingFreq(int device, unsigned rate) {
    mPlayDevice.store(device, std::memory_order_relaxed);
    mPlayRate.store(rate, std::memory_order_relaxed);
}

void CContCoreAudioThreadImpl::setSamplingFreqRec(int device, int rate) {
    mRecDevice.store(device, std::memory_order_relaxed);
    mRecRate.store(unsigned(rate), std::memory_order_relaxed);
}

// A null flag returns at once; otherwise the return can lag the clearing of the flag by about one
// step.
void CContCoreAudioThreadImpl::waitThread(const std::atomic<bool> *flag) {
    while (flag && flag->load(std::memory_order_acquire)) std::this_thread::sleep_for(kWaitStep);
}

void CContCoreAudioThreadImpl::runStarting() { mEnded.store(false, std::memory_order_release); }

// The values are loaded as the job starts, not when it was queued, so a waiting job picks up later
// setSamplingFreq calls.
int CContCoreAudioThreadImpl::runTransaction(CCATransaction *job) {
    job->apply(mIoThread, mPlayDevice.load(std::memory_order_relaxed), mPlayRate.load(std::memory_order_relaxed),
               mRecDevice.load(std::memory_order_relaxed), mRecRate.load(std::memory_order_relaxed));
    return 0;
}

void CContCoreAudioThreadImpl::transactionsDone(int) {
    {
        // A job queued since the queue ran empty keeps the thread busy.
        QMutexLocker lock(&mMutex);
        if (!mQueue.isEmpty()) return;
        mBusy.store(false, std::memory_order_release);
    }
    // Emitted with the mutex released, so a directly connected slot can call addTransaction, which
    // locks it, without deadlock.
    emit allTransactionsDone();
}

void CContCoreAudioThreadImpl::queueDrained() { mEnded.store(true, std::memory_order_release); }

CContCoreAudioThread *CContCoreAudioThread::create(QObject *parent) { return new CContCoreAudioThreadImpl(parent); }

CCATransaction *engineJob_startAudioQueue() { return new ClassStartAudioQueue; }
CCATransaction *engineJob_stopAudioQueue() { return new ClassStopAudioQueue; }
CCATransaction *engineJob_setSampleRate() { return new ClassSetSampleRateCoreAudio; }
