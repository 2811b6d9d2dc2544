// The device control thread's workings: the device jobs and the thread
// that runs them (its public face, CContCoreAudioThread, is declared in
// engine/enginethreads.h).
//
// The thread owns the one device layer object. Of a rate change, the three
// jobs take about 0.87 s of settle waits.
#pragma once

#include <atomic>

#include "base/transactionthread.h"
#include "engine/enginethreads.h"

// A device job. apply gets the device layer, the output device id and
// engine rate, and the input device id (0: none) and rate.
class CCATransaction {
public:
    CCATransaction() = default;
    virtual ~CCATransaction() = default;
    CCATransaction(const CCATransaction &) = delete;
    CCATransaction &operator=(const CCATransaction &) = delete;
    virtual void apply(CCoreAudioIOThread *io, int playDevice, unsigned playRate, int recDevice, unsigned recRate) = 0;
};

// 10 ms, then the output stream, then the input stream when an input
// device is chosen.
class ClassStartAudioQueue : public CCATransaction {
public:
    void apply(CCoreAudioIOThread *io, int playDevice, unsigned playRate, int recDevice, unsigned recRate) override;
};

// Stops and closes the streams.
class ClassStopAudioQueue : public CCATransaction {
public:
    void apply(CCoreAudioIOThread *io, int playDevice, unsigned playRate, int recDevice, unsigned recRate) override;
};

// The output rate and formats, then the input's.
class ClassSetSampleRateCoreAudio : public CCATransaction {
public:
    void apply(CCoreAudioIOThread *io, int playDevice, unsigned playRate, int recDevice, unsigned recRate) override;
};

class CContCoreAudioThreadImpl final : public tTransactionThread<CCATransaction, CContCoreAudioThread> {
public:
    explicit CContCoreAudioThreadImpl(QObject *parent = nullptr);
    // Waits for the running job, drops the queued ones and deletes the
    // device layer object.
    ~CContCoreAudioThreadImpl() override;

    // The device layer (the engine's own; the window reaches it through the
    // engineDevice_ functions above).
    CCoreAudioIOThread *ioThread() override { return mIoThread; }

    // Takes the job (null is ignored): busy from now until the queue
    // drains; starts the thread when idle and raises it to time-critical
    // priority.
    void addTransaction(CCATransaction *job) override;
    // The devices and rates handed to every job from now on.
    void setSamplingFreq(int device, unsigned rate) override;
    void setSamplingFreqRec(int device, int rate) override;
    // Sleeps in 4 ms steps while *flag is set.
    static void waitThread(const std::atomic<bool> *flag);

    void stop() override { mStopRequest.store(true, std::memory_order_relaxed); }
    int Init() {
        mStopRequest.store(false, std::memory_order_relaxed);
        return 0;
    }
    // Hand-over points of a request model this system does not use.
    void requestStart() {}
    void requestStop() {}
    void getDevSystemInfo(int) {}
    void getDevNames() {}
    void selectDevice(int) {}

    // Set from the first queued job until the queue has drained. Written
    // under the mutex by addTransaction and the thread; read by the GUI.
    bool isBusy() const override { return mBusy.load(std::memory_order_acquire); }
    // The thread has left its loop (polled by the owner at shut-down).
    // The thread has left its loop.
    bool isEnded() const { return mEnded.load(std::memory_order_acquire); }
    int playDevice() const override { return mPlayDevice.load(std::memory_order_relaxed); }
    unsigned playRate() const override { return mPlayRate.load(std::memory_order_relaxed); }
    int recDevice() const override { return mRecDevice.load(std::memory_order_relaxed); }
    unsigned recRate() const override { return mRecRate.load(std::memory_order_relaxed); }

protected:
    void snapshotParameters(CCATransaction *) override {}
    int runTransaction(CCATransaction *job) override;
    void runStarting() override;
    void transactionsDone(int result) override;
    void queueDrained() override;

private:
    std::atomic<bool> mEnded{false};
    CCoreAudioIOThread *mIoThread = nullptr;
    std::atomic<bool> mBusy{false};
    std::atomic<int> mPlayDevice{0};
    std::atomic<unsigned> mPlayRate{96000};
    std::atomic<int> mRecDevice{0};
    std::atomic<unsigned> mRecRate{0};
    std::atomic<bool> mStopRequest{false};
};
