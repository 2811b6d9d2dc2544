// What the benchmarks that play a DSD file on the virtual device in real time
// share: the file (a tone the engine tests' rig makes), the device set up at
// its rate, and a playback of it on track 0 as the transport starts one.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audiofile/dsdifftestutil.h"
#include "dsdcapture.h"
#include "engine/devicerig.h"

namespace devbench {

// A stereo DSD tone of `seconds` at `rate` as a DSDIFF file in the temporary
// folder, removed again with the object.
struct ToneFile {
    uint32_t rate;
    uint64_t bits;
    std::vector<uint8_t> left, right;
    std::string path;

    ToneFile(uint32_t r, double seconds, const char *name)
        : rate(r),
          bits(uint64_t(r * seconds) / 8 * 8),
          path((std::filesystem::temp_directory_path() /
                (std::string(name) + "_" + std::to_string(getpid()) + ".dff"))
                   .string()) {
        devrig::dsdTone(rate, bits, &left, &right);
        dfftest::writeDff(path, dfftest::param(2, rate), devrig::interleave(left, right));
    }
    ~ToneFile() { std::filesystem::remove(path); }
    ToneFile(const ToneFile &) = delete;
    ToneFile &operator=(const ToneFile &) = delete;
};

// The device `device` (native DSD or DoP) in real time at the file's rate;
// `play` once per iteration, until it fails.
template <class Play>
void onDevice(benchmark::State &state, const ToneFile &file, const char *device, bool native, Play play) {
    devrig::Rig rig;
    rig.open(device, native, 1.0);
    if (!rig.changeRate(file.rate)) {
        state.SkipWithError("device not available");
        return;
    }
    rig.allow(UINT64_MAX);
    for (auto _ : state) {
        if (!play()) {
            state.SkipWithError("playback did not end");
            break;
        }
    }
}

// A playback of the file on track 0, its bits allowed through as they are
// (`pure`) or not, the producer's priority raised as the program raises it
// (`raise`) or left; the capture is emptied first.
class Playback {
public:
    Playback(const ToneFile &file, bool pure, bool raise)
        : mJob(file.path, file.rate, 1, file.bits, rateIndex(file.rate), 0, engtest::kDsdiffFileType) {
        setDsdPureOrNot(pure);
        tVirtualCapture cap;
        (void)vdev_takeCapture(&cap, true);
        gAudioThread_clearStopRequest();
        if (audioThread_resetDSDBuffers() != kEngineMemOk) return;
        gAudioThread_publishMixParam();
        setAudioIoThreadId(mThread.getThreadIndex(), 0);
        QObject::connect(&mThread, &audioThreadImpl::allTransactionsDone_, [this](int v) { mResult = v; });
        mThread.setAudioThreadParam(kMorphexCmdPlay, &mJob.record, &mJob.info, nullptr, mJob.items, 0, nullptr, 0);
        mThread.addTransaction(new ClassMorphex(2));
        if (raise) mThread.setJobPriority(QThread::HighestPriority);
        mStarted = true;
    }

    bool started() const { return mStarted; }
    audioThreadImpl &thread() { return mThread; }
    // Bounded: false when the playback did not end within two minutes.
    bool waitEnded() {
        return engtest::waitFor([this] { return mResult.load() != 1 && !mThread.isRunning(); }, 120000);
    }
    // The device's stream since the playback began, per channel, once the
    // device has played on a little past its end.
    bool capture(bool dop, std::vector<uint8_t> out[2]) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        tVirtualCapture cap;
        if (vdev_takeCapture(&cap, true) != 0 || cap.mCycles.empty()) return false;
        dsdcap::decode(cap, dop, out);
        mFirstCycle = cap.mCycles.front().mCycle;
        mCycleFrames = cap.mCycles.front().mFrames;
        return true;
    }
    uint64_t firstCycle() const { return mFirstCycle; }
    uint32_t cycleFrames() const { return mCycleFrames; }

private:
    static uint32_t rateIndex(uint32_t rate) {
        return rate == 2822400u ? 16 : rate == 5644800u ? 17 : rate == 11289600u ? 18 : 19;
    }

    engtest::StereoFeedJob mJob;
    audioThreadImpl mThread;
    std::atomic<int> mResult{1};
    bool mStarted = false;
    uint64_t mFirstCycle = 0;
    uint32_t mCycleFrames = 0;
};

}  // namespace devbench
