/*
 * Simulates a sound device in software: a clock thread stands in for the hardware, calls the
 * stream's callback once per cycle and can record what it wrote. Each cycle may wait for a pace
 * hook, then prepares silent output and generated, looped or silent input, runs the callback,
 * captures the output, advances the counters and sleeps until its deadline. One process-wide state
 * object connects the host's back-end slots, the clock and the control functions. Its mutexes
 * divide the work: one brackets a whole cycle, one guards hooks, input and capture, and one
 * carries the stop request. A configuration must be applied before the device is listed, and only
 * while no stream runs.
 */
#include "platform/audiohost/virtualdevice.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform/audiohost/hostbackend.h"

namespace {

// Set by the clock thread around its call of the stream's callback. Initial
// exec: reading it never allocates, even on a thread's first access.
__attribute__((tls_model("initial-exec"))) thread_local bool tInCallback = false;

using tClock = std::chrono::steady_clock;

// vdev_applyConfig picks the mode from the capture text; anything but the two reserved words is a
// file path.
enum tCaptureMode : int { kCaptureOff = 0, kCaptureMemory = 1, kCaptureFile = 2 };

// Has no terminating zero, so it is written and compared with an explicit length of eight.
constexpr char kCaptureMagic[8] = {'S', 'X', 'V', 'C', 'A', 'P', '0', '1'};

// How long an unpaced device waits between questions to a hook that says
// "not yet", and between idle turns while offline.
constexpr auto kHookPoll = std::chrono::microseconds(100);
// Without this pause a device with speed 0 would spin at full load while offline, as no deadline
// holds it back.
constexpr auto kIdleTurn = std::chrono::milliseconds(1);

// The single device's state, in groups with different guards. The clock takes mCycleMutex first
// and mMutex inside it, so code that holds mMutex must not go on to take mCycleMutex.
struct tVirtualState {
    // Configuration: written by the host, under its mutex, only while no
    // stream is open on the device; read by the host and at stream start.
    tVirtualDeviceConfig mConfig;
    bool mListed = false;

    // Written by tests on any thread, read by the clock once per cycle.
    std::atomic<double> mSpeed{1.0};
    std::atomic<bool> mOffline{false};
    // Held by the clock from its offline check to the end of the cycle, so
    // that going offline can wait for a cycle under way.
    std::mutex mCycleMutex;
    // Zero means the stream's own size. vdev_forceBufferFrames keeps other values within
    // mMaxFrames, for which the buffers are allocated.
    std::atomic<uint32_t> mForcedFrames{0};

    // Guards everything down to mCycles; the clock holds it only to copy
    // hooks and input bytes and to append a captured cycle.
    std::mutex mMutex;
    tVirtualPaceHook mHook = nullptr;
    void *mHookClient = nullptr;
    // The generator takes precedence over mLoop, and setting either one clears the other.
    tVirtualInputGenerator mGenerator = nullptr;
    void *mGeneratorClient = nullptr;
    std::vector<uint8_t> mLoop;
    // Stays below mLoop.size() while the loop is not empty; replacing the loop must reset it, or
    // fillInput would index past the end.
    size_t mLoopPos = 0;
    int mCaptureMode = kCaptureMemory;
    std::string mCapturePath;
    // Opened by the first captured cycle, not when the configuration is applied, so a device that
    // never plays creates no file.
    FILE *mCaptureFile = nullptr;
    // Once set, it turns each further cycle into a dropped one until resetCapture clears it.
    bool mCaptureFailed = false;
    uint64_t mCaptureLimit = 0;
    // In file mode only its count of dropped cycles is used; records and data go to the file.
    tVirtualCapture mCapture;
    // Counts cycles since the last vdev_applyConfig and runs on across streams. The cycle number
    // given to callbacks comes from the device instead.
    uint64_t mCycles = 0;
    std::condition_variable mCycleCv;

    // The running stream. The thread is started and joined by the host's
    // calls (under the host's mutex); mStop is the only word they share with
    // it besides the atomics above.
    std::thread mThread;
    // Separate from mMutex, so waiting for a deadline has no bearing on the hooks or the capture.
    std::mutex mStopMutex;
    std::condition_variable mStopCv;
    bool mStop = false;
    tHostDevice *mDev = nullptr;
    tHostStreamSettings mSettings;
    // Both buffers are sized for the largest cycle at stream start and reused, so the clock
    // allocates no audio memory for them while running.
    std::unique_ptr<uint8_t[]> mOut;
    std::unique_ptr<uint8_t[]> mIn;

    // Destroying a joinable std::thread terminates the process, and the clock uses the members of
    // this object, so it is joined before any of them go.
    ~tVirtualState() {
        // A stream still running at exit is stopped before its state goes.
        if (mThread.joinable()) {
            {
                std::lock_guard<std::mutex> lk(mStopMutex);
                mStop = true;
            }
            mStopCv.notify_all();
            mThread.join();
        }
        if (mCaptureFile) std::fclose(mCaptureFile);
    }
};

// Constructed on first use, with the language guaranteeing one construction when threads race, and
// destroyed at normal exit.
tVirtualState &state() {
    static tVirtualState s;
    return s;
}

// Writes the low `bytes` bytes, lowest first: 0x1234 over four bytes gives 34 12 00 00. Capture
// files are therefore the same on machines of either byte order.
void putLE(uint8_t *p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint64_t getLE(const uint8_t *p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

// The fixed layout of a record on disk. The data offset is not stored, because the reader derives
// it from the records before. Clearing first gives any bytes beyond the last field a defined
// value.
void encodeRecord(const tVirtualCycleRecord &r, uint8_t out[kVirtualCaptureRecordBytes]) {
    std::memset(out, 0, kVirtualCaptureRecordBytes);
    putLE(out + 0, r.mCycle, 8);
    putLE(out + 8, r.mFrameTime, 8);
    putLE(out + 16, r.mFrames, 4);
    putLE(out + 20, r.mChannels, 4);
    putLE(out + 24, r.mBytes, 4);
    putLE(out + 28, uint32_t(r.mContainer), 4);
    putLE(out + 32, uint32_t(r.mKind), 4);
    putLE(out + 36, uint32_t(r.mBits), 4);
    putLE(out + 40, uint32_t(r.mBytesPerFrame), 4);
    putLE(out + 44, uint32_t(r.mDeviceFormat), 4);
    putLE(out + 48, r.mRate, 4);
}

// Must use the offsets and widths of encodeRecord. It leaves mOffset unset; the caller fills that
// in.
void decodeRecord(const uint8_t in[kVirtualCaptureRecordBytes], tVirtualCycleRecord *r) {
    r->mCycle = getLE(in + 0, 8);
    r->mFrameTime = getLE(in + 8, 8);
    r->mFrames = uint32_t(getLE(in + 16, 4));
    r->mChannels = uint32_t(getLE(in + 20, 4));
    r->mBytes = uint32_t(getLE(in + 24, 4));
    r->mContainer = int32_t(getLE(in + 28, 4));
    r->mKind = int32_t(getLE(in + 32, 4));
    r->mBits = int32_t(getLE(in + 36, 4));
    r->mBytesPerFrame = int32_t(getLE(in + 40, 4));
    r->mDeviceFormat = int32_t(getLE(in + 44, 4));
    r->mRate = uint32_t(getLE(in + 48, 4));
}

// Under s.mMutex.
void resetCapture(tVirtualState &s) {
    s.mCapture.mCycles.clear();
    s.mCapture.mData.clear();
    s.mCapture.mDroppedCycles = 0;
    if (s.mCaptureFile) std::fclose(s.mCaptureFile);
    s.mCaptureFile = nullptr;  // reopened (and truncated) by the next captured cycle
    s.mCaptureFailed = false;
}

// Under s.mMutex. Appends one output buffer; drops it (counted) when the
// memory limit is reached or the file cannot be written.
void captureCycle(tVirtualState &s, tVirtualCycleRecord rec, const uint8_t *bytes) {
    if (s.mCaptureMode == kCaptureOff) return;
    if (s.mCaptureMode == kCaptureMemory) {
        const uint64_t have = s.mCapture.mData.size();
        // Written as a subtraction so that the sum cannot overflow. With a limit of 100 and 60
        // held, 40 more bytes fit exactly while 50 are dropped; a smaller cycle later may still be
        // kept.
        if (rec.mBytes > s.mCaptureLimit || have > s.mCaptureLimit - rec.mBytes) {
            ++s.mCapture.mDroppedCycles;
            return;
        }
        try {
            // Room for the record is made before the data is added, so push_back below cannot
            // throw and leave bytes that no record describes.
            s.mCapture.mCycles.reserve(s.mCapture.mCycles.size() + 1);
            s.mCapture.mData.insert(s.mCapture.mData.end(), bytes, bytes + rec.mBytes);
        } catch (const std::bad_alloc &) {
            ++s.mCapture.mDroppedCycles;
            return;
        }
        // The size before the insertion is where this cycle's bytes begin.
        rec.mOffset = have;
        s.mCapture.mCycles.push_back(rec);
        return;
    }
    if (!s.mCaptureFile && !s.mCaptureFailed) {
        // Mode "wb" empties an existing file, so each capture starts afresh with the magic.
        s.mCaptureFile = std::fopen(s.mCapturePath.c_str(), "wb");
        if (!s.mCaptureFile || std::fwrite(kCaptureMagic, 1, 8, s.mCaptureFile) != 8) s.mCaptureFailed = true;
    }
    uint8_t head[kVirtualCaptureRecordBytes];
    encodeRecord(rec, head);
    // The failure flag is tested first, which keeps a null file from reaching fwrite when opening
    // did not succeed.
    if (s.mCaptureFailed || std::fwrite(head, 1, sizeof head, s.mCaptureFile) != sizeof head ||
        std::fwrite(bytes, 1, rec.mBytes, s.mCaptureFile) != rec.mBytes) {
        // A half-written record would make the rest of the file unreadable:
        // stop writing altogether and count what is lost.
        s.mCaptureFailed = true;
        ++s.mCapture.mDroppedCycles;
    }
}

// Waits until `until` or a stop request; true when stopping.
bool waitStop(tVirtualState &s, tClock::time_point until) {
    // The predicate ignores spurious wake-ups and catches a stop set before the wait began. A
    // deadline already past returns at once, so a late clock goes straight on to its next cycle.
    std::unique_lock<std::mutex> lk(s.mStopMutex);
    return s.mStopCv.wait_until(lk, until, [&] { return s.mStop; });
}

bool stopRequested(tVirtualState &s) {
    std::lock_guard<std::mutex> lk(s.mStopMutex);
    return s.mStop;
}

// Fills one input buffer. Loop bytes are copied under the mutex, whereas a generator is called
// after it is released, so that it may itself use functions that take the mutex.
void fillInput(tVirtualState &s, uint8_t *in, uint64_t cycle, uint32_t frames, int channels, int container,
               bool muted) {
    const size_t bytes = size_t(frames) * size_t(channels) * 4;
    tVirtualInputGenerator gen;
    void *client;
    {
        std::lock_guard<std::mutex> lk(s.mMutex);
        gen = s.mGenerator;
        client = s.mGeneratorClient;
        if (!gen) {
            if (s.mLoop.empty()) {
                std::memset(in, 0, bytes);
            } else {
                for (size_t i = 0; i < bytes; ++i) {
                    // The position carries over between cycles: a 6-byte loop feeding 8 bytes
                    // yields 0 to 5, then 0 and 1, and the next cycle starts at 2.
                    in[i] = s.mLoop[s.mLoopPos];
                    if (++s.mLoopPos == s.mLoop.size()) s.mLoopPos = 0;
                }
            }
        }
    }
    if (gen) {
        // Clearing first makes whatever the generator leaves unwritten silent.
        std::memset(in, 0, bytes);
        gen(client, cycle, in, frames, channels, container);
    }
    // Muting comes last, so the loop position and the generator advance as they would unmuted.
    if (muted) std::memset(in, 0, bytes);
}

// Body of the clock thread, from virtualStartStream until a stop request. Counters live in the
// device and the state object; the pacing anchor and the silence marker are local and begin anew
// with each stream.
void clockThread(tVirtualState *sp) {
    tVirtualState &s = *sp;
    audiohost_markStreamThread();
    // A private copy: the settings are fixed for the life of the thread and need no lock.
    const tHostStreamSettings st = s.mSettings;
    tHostDevice *dev = s.mDev;
    const bool hasOut = (st.mDirections & kAudioHostStreamOutput) != 0;
    const bool hasIn = (st.mDirections & kAudioHostStreamInput) != 0;
    const int outCh = hasOut ? st.mFormat[kAudioHostOutput].mChannels : 0;
    const int inCh = hasIn ? st.mFormat[kAudioHostInput].mChannels : 0;

    // The next DoP marker of the output's silence, from cycle to cycle.
    uint8_t dopMarker = 0x05;

    double anchorSpeed = s.mSpeed.load(std::memory_order_relaxed);
    tClock::time_point anchor = tClock::now();
    uint64_t framesSinceAnchor = 0;

    while (!stopRequested(s)) {
        bool called = false;
        // A first look, so that the hook is not asked for cycles that cannot run. The check that
        // counts is repeated under mCycleMutex.
        if (!s.mOffline.load(std::memory_order_relaxed)) {
            tVirtualPaceHook hook;
            void *hookClient;
            {
                // Hook and client are copied as a pair and called without the mutex; a hook that
                // calls vdev_cycles, for instance, would otherwise deadlock.
                std::lock_guard<std::mutex> lk(s.mMutex);
                hook = s.mHook;
                hookClient = s.mHookClient;
            }
            bool stopping = false;
            // The same cycle number is asked about until the hook agrees. The copied hook is used
            // for the whole wait, so a replacement takes effect from the next turn of the outer
            // loop.
            while (hook && !hook(hookClient, dev->mCycle)) {
                if (waitStop(s, tClock::now() + kHookPoll)) {
                    stopping = true;
                    break;
                }
            }
            if (stopping) break;
        }
        // Read after the hook, so that a size forced while the hook held the
        // cycle back applies to it.
        const uint32_t forced = s.mForcedFrames.load(std::memory_order_relaxed);
        const uint32_t frames = forced ? forced : st.mFrames;
        std::unique_lock<std::mutex> cycleLock(s.mCycleMutex);
        // The device may have gone offline while the hook held the cycle back. Under the lock the
        // answer stands until the cycle ends.
        if (!s.mOffline.load(std::memory_order_relaxed)) {
            // Value-initialised, so the fields of a direction that the stream lacks stay null or
            // zero.
            tAudioHostCycle cyc{};
            cyc.mCycle = dev->mCycle;
            cyc.mFrameTime = dev->mFrameTime;
            if (hasOut) {
                cyc.mOutput = s.mOut.get();
                cyc.mOutChannels = outCh;
                cyc.mOutFrames = frames;
                cyc.mOutBytes = frames * uint32_t(outCh) * 4;
                cyc.mOutContainer = st.mContainer[kAudioHostOutput];
                // Silence is laid down before the callback, so a callback that writes nothing
                // plays silence. Passing the marker by address keeps the DoP alternation unbroken
                // from one cycle to the next.
                audiohost_fillOutputSilence(s.mOut.get(), frames, outCh, st.mFormat[kAudioHostOutput].mKind,
                                            cyc.mOutContainer, &dopMarker);
            }
            if (hasIn) {
                fillInput(s, s.mIn.get(), dev->mCycle, frames, inCh, st.mContainer[kAudioHostInput],
                          dev->mInputMuted.load(std::memory_order_relaxed));
                cyc.mInput = s.mIn.get();
                cyc.mInChannels = inCh;
                cyc.mInFrames = frames;
                cyc.mInBytes = frames * uint32_t(inCh) * 4;
                cyc.mInContainer = st.mContainer[kAudioHostInput];
            }
            // The flag is thread-local, so vdev_inCallback answers true only on this thread and
            // only during the call.
            tInCallback = true;
            st.mProc(st.mClient, &cyc);
            tInCallback = false;
            {
                // Capture and counters change in one critical section: whoever sees mCycles reach
                // a number also finds that cycle's output already recorded or counted as dropped.
                std::lock_guard<std::mutex> lk(s.mMutex);
                if (hasOut) {
                    const tAudioHostFormat &f = st.mFormat[kAudioHostOutput];
                    tVirtualCycleRecord rec{};
                    rec.mCycle = cyc.mCycle;
                    rec.mFrameTime = cyc.mFrameTime;
                    rec.mFrames = frames;
                    rec.mChannels = uint32_t(outCh);
                    rec.mBytes = cyc.mOutBytes;
                    rec.mContainer = cyc.mOutContainer;
                    rec.mKind = f.mKind;
                    rec.mBits = f.mBits;
                    rec.mBytesPerFrame = f.mBytesPerFrame;
                    rec.mDeviceFormat = f.mDeviceFormat;
                    rec.mRate = st.mRate;
                    captureCycle(s, rec, s.mOut.get());
                }
                ++dev->mCycle;
                dev->mFrameTime += frames;
                ++s.mCycles;
            }
            // Notified after mMutex is released, so that a woken waiter need not block on it
            // again.
            s.mCycleCv.notify_all();
            called = true;
        }
        // Released before the sleep; otherwise vdev_setOffline(true) would wait out the deadline
        // as well as the cycle.
        cycleLock.unlock();

        const double speed = s.mSpeed.load(std::memory_order_relaxed);
        // A new speed starts a new anchor, since frames counted at the old speed would shift every
        // later deadline.
        if (speed != anchorSpeed) {
            anchorSpeed = speed;
            anchor = tClock::now();
            framesSinceAnchor = 0;
        }
        if (speed > 0.0) {
            // Deadlines from one anchor, so that the average rate stays exact
            // however late single cycles wake.
            framesSinceAnchor += frames;
            // 480 frames at 48000 Hz and speed 2 come to 5 ms. After 100 such cycles the deadline
            // is 500 ms from the anchor, however the single waits went.
            const double seconds = double(framesSinceAnchor) / (double(st.mRate) * speed);
            const auto deadline =
                anchor + std::chrono::duration_cast<tClock::duration>(std::chrono::duration<double>(seconds));
            if (waitStop(s, deadline)) break;
        } else if (!called) {
            if (waitStop(s, tClock::now() + kIdleTurn)) break;
        }
    }
}

// Names the device format that matches a requested stream format.
uint32_t virtualDeviceFormat(const tAudioHostFormat &f) {
    switch (f.mKind) {
    case kAudioHostPcmFloat: return kDevFmtFloatLE;
    case kAudioHostDsd: return kDevFmtDsdU16BE;
    default:
        if (f.mBits == 16) return kDevFmtS16LE;
        if (f.mBits == 32) return kDevFmtS32LE;
        // Bytes per frame tell the two 24-bit layouts apart: with two channels, 6 bytes mean
        // packed samples and other sizes mean 32-bit words.
        return f.mBytesPerFrame == 3 * f.mChannels ? kDevFmtS24_3LE : kDevFmtS24LE;
    }
}

// The format shown for a direction before a stream asks for another: packed 24-bit integers, three
// bytes per channel.
tAudioHostFormat defaultFormat(int channels) {
    tAudioHostFormat f{};
    f.mKind = kAudioHostPcmInt;
    f.mBits = 24;
    f.mChannels = channels;
    f.mBytesPerFrame = 3 * channels;
    f.mDeviceFormat = kDevFmtS24_3LE;
    return f;
}

// ---- back-end slots --------------------------------------------------------

void virtualEnumerate(std::vector<tHostFoundDevice> *found) {
    tVirtualState &s = state();
    if (!s.mListed) return;
    tHostFoundDevice d;
    d.mUid = s.mConfig.mUid;
    d.mName = s.mConfig.mName;
    d.mChannels[kAudioHostOutput] = s.mConfig.mOutChannels;
    d.mChannels[kAudioHostInput] = s.mConfig.mInChannels;
    d.mRates = s.mConfig.mRates;
    // The configuration may list rates in any order and more than once; std::unique removes only
    // neighbours, so sorting has to come first.
    std::sort(d.mRates.begin(), d.mRates.end());
    d.mRates.erase(std::unique(d.mRates.begin(), d.mRates.end()), d.mRates.end());
    d.mMinFrames = s.mConfig.mMinFrames;
    d.mMaxFrames = s.mConfig.mMaxFrames;
    d.mFrames = s.mConfig.mFrames;
    // A direction without channels keeps its default-constructed format.
    for (int dir = 0; dir < 2; ++dir)
        if (d.mChannels[dir] > 0) d.mFormat[dir] = defaultFormat(d.mChannels[dir]);
    d.mData = &s;
    found->push_back(d);
}

int virtualCheckFormat(tHostDevice *, int, uint32_t, tAudioHostFormat *format) {
    // The host has checked the shape and the rate against the list; the
    // virtual device takes every such format as asked.
    format->mDeviceFormat = int(virtualDeviceFormat(*format));
    return kAudioHostOK;
}

// Succeeds at once, as there is no hardware to reserve.
int virtualSetHog(tHostDevice *, bool) { return kAudioHostOK; }
// Nothing to pass on: the clock reads the device's mute flag in each cycle.
int virtualSetInputMute(tHostDevice *, bool) { return kAudioHostOK; }

// Prepares the buffers and starts the clock. Allocations go into locals first, so running out of
// memory leaves the state as it was.
int virtualStartStream(tHostDevice *dev, const tHostStreamSettings &settings) {
    tVirtualState &s = state();
    // A joinable thread marks a running stream; the one state object can serve only one at a time.
    if (s.mThread.joinable()) return kAudioHostErrBusy;
    const size_t maxFrames = s.mConfig.mMaxFrames;
    const bool hasOut = (settings.mDirections & kAudioHostStreamOutput) != 0;
    const bool hasIn = (settings.mDirections & kAudioHostStreamInput) != 0;
    std::unique_ptr<uint8_t[]> out, in;
    if (hasOut) {
        // Sized by the configured maximum and not by the stream's frames, because a larger size
        // can be forced while it runs. Four is the size of a container word.
        out.reset(new (std::nothrow) uint8_t[maxFrames * size_t(settings.mFormat[kAudioHostOutput].mChannels) * 4]);
        if (!out) return kAudioHostErrNoMemory;
    }
    if (hasIn) {
        in.reset(new (std::nothrow) uint8_t[maxFrames * size_t(settings.mFormat[kAudioHostInput].mChannels) * 4]);
        if (!in) return kAudioHostErrNoMemory;
    }
    s.mOut = std::move(out);
    s.mIn = std::move(in);
    s.mDev = dev;
    s.mSettings = settings;
    // Still true from an earlier stop, in which case the new clock would end at once. No lock is
    // needed, as no clock thread exists yet.
    s.mStop = false;
    try {
        s.mThread = std::thread(clockThread, &s);
    } catch (const std::system_error &) {
        return kAudioHostErrNoMemory;
    }
    return kAudioHostOK;
}

// When this returns no callback is running and none will follow. It must not be called from the
// callback, because the clock thread would then join itself.
void virtualStopStream(tHostDevice *) {
    tVirtualState &s = state();
    if (!s.mThread.joinable()) return;
    {
        std::lock_guard<std::mutex> lk(s.mStopMutex);
        s.mStop = true;
    }
    s.mStopCv.notify_all();
    s.mThread.join();
    std::lock_guard<std::mutex> lk(s.mMutex);
    // After the join no more cycles can arrive, so the flush leaves the file complete for other
    // readers.
    if (s.mCaptureFile) std::fflush(s.mCaptureFile);
}

// Offline stands for a device that went away while listed.
bool virtualPresent(tHostDevice *) {
    tVirtualState &s = state();
    return s.mListed && !s.mOffline.load(std::memory_order_relaxed);
}

}  // namespace

// Slots in table order.
const tAudioHostBackend gVirtualBackend = {
    virtualEnumerate,     // enumerate
    virtualCheckFormat,   // checkFormat
    virtualSetHog,        // setHog
    virtualSetInputMute,  // setInputMute
    virtualStartStream,   // startStream
    virtualStopStream,    // stopStream
    virtualPresent,       // present
};

// Puts the device into a known state: besides the configuration it resets hooks, input, forced
// size, offline flag, capture and cycle count. mConfig is written without a lock, so no stream may
// be open.
void vdev_applyConfig(const tVirtualDeviceConfig &config, bool listed) {
    tVirtualState &s = state();
    s.mConfig = config;
    s.mListed = listed;
    s.mSpeed.store(config.mSpeed, std::memory_order_relaxed);
    s.mOffline.store(false, std::memory_order_relaxed);
    s.mForcedFrames.store(0, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lk(s.mMutex);
    s.mHook = nullptr;
    s.mHookClient = nullptr;
    s.mGenerator = nullptr;
    s.mGeneratorClient = nullptr;
    s.mLoop.clear();
    s.mLoopPos = 0;
    // Closes a capture file that belongs to the previous configuration before mode and path
    // change.
    resetCapture(s);
    if (config.mCapture == "off") {
        s.mCaptureMode = kCaptureOff;
    } else if (config.mCapture == "memory") {
        s.mCaptureMode = kCaptureMemory;
    } else {
        // A file whose name is one of the reserved words can still be reached through a path such
        // as ./off.
        s.mCaptureMode = kCaptureFile;
        s.mCapturePath = config.mCapture;
    }
    s.mCaptureLimit = config.mCaptureLimit;
    s.mCycles = 0;
}

// Returns the device id, or an error code on failure. The configuration is checked first, so an
// unusable one never reaches the host.
int vdev_enable(const tVirtualDeviceConfig &config, bool showReal) {
    if (hostconfig_check(config) != 0) return kAudioHostErrUnsupported;
    tAudioHostConfig c;
    c.mVirtual = true;
    c.mReal = showReal;
    c.mVirtualDevice = config;
    const int rc = audiohost_applyConfig(c, true);
    if (rc < 0) return rc;
    const uint32_t id = vdev_deviceId();
    return id ? int(id) : kAudioHostErrNoDevice;
}

uint32_t vdev_deviceId() {
    uint32_t ids[kAudioHostMaxDevices];
    // The clamp keeps the loop inside the array whatever count comes back; a negative result
    // simply runs no turns.
    const int n = std::min(audiohost_getDevices(ids, kAudioHostMaxDevices), int(kAudioHostMaxDevices));
    for (int i = 0; i < n; ++i) {
        tAudioHostDeviceInfo info;
        if (audiohost_getDeviceInfo(ids[i], &info) == 0 && info.mVirtual) return ids[i];
    }
    return 0;
}

bool vdev_inCallback() { return tInCallback; }

// Negative values and NaN are ignored. The clock looks at the speed once per turn, so a wait
// already begun keeps its old deadline.
void vdev_setSpeed(double speed) {
    if (speed >= 0.0) state().mSpeed.store(speed, std::memory_order_relaxed);
}

void vdev_setPaceHook(tVirtualPaceHook hook, void *client) {
    tVirtualState &s = state();
    // Hook and client change together, so the clock cannot pair a new hook with an old client. A
    // null hook lets cycles run freely.
    std::lock_guard<std::mutex> lk(s.mMutex);
    s.mHook = hook;
    s.mHookClient = client;
}

void vdev_setOffline(bool offline) {
    tVirtualState &s = state();
    s.mOffline.store(offline, std::memory_order_relaxed);
    // The flag is stored before the lock is taken: a cycle under way is waited for, and the next
    // one sees the flag. Calling this with true from the stream's callback would deadlock, since
    // the clock holds that mutex there.
    if (offline) std::lock_guard<std::mutex> wait(s.mCycleMutex);
}

// Zero returns to the stream's own size. Only the upper bound is tested, so sizes below the
// configured minimum can be forced.
int vdev_forceBufferFrames(uint32_t frames) {
    tVirtualState &s = state();
    if (frames > s.mConfig.mMaxFrames) return kAudioHostErrUnsupported;
    s.mForcedFrames.store(frames, std::memory_order_relaxed);
    return kAudioHostOK;
}

// With a null generator the input falls silent, because the loop is cleared too.
void vdev_setInputGenerator(tVirtualInputGenerator generator, void *client) {
    tVirtualState &s = state();
    std::lock_guard<std::mutex> lk(s.mMutex);
    s.mGenerator = generator;
    s.mGeneratorClient = client;
    s.mLoop.clear();
    s.mLoopPos = 0;
}

int vdev_setInputLoop(const void *bytes, size_t length) {
    tVirtualState &s = state();
    // Copied before the mutex is taken, so allocation does not hold up the clock. After the swap
    // this vector holds the old bytes, which are freed once the lock has been released.
    std::vector<uint8_t> loop;
    if (length > 0) {
        if (!bytes) return kAudioHostErrUnsupported;
        try {
            loop.assign(static_cast<const uint8_t *>(bytes), static_cast<const uint8_t *>(bytes) + length);
        } catch (const std::bad_alloc &) {
            return kAudioHostErrNoMemory;
        }
    }
    std::lock_guard<std::mutex> lk(s.mMutex);
    s.mGenerator = nullptr;
    s.mGeneratorClient = nullptr;
    s.mLoop.swap(loop);
    s.mLoopPos = 0;
    return kAudioHostOK;
}

uint64_t vdev_cycles() {
    tVirtualState &s = state();
    std::lock_guard<std::mutex> lk(s.mMutex);
    return s.mCycles;
}

// The count is a total, not an increment: to wait for three more cycles pass vdev_cycles() + 3. A
// zero or negative timeout only checks.
int vdev_waitCycles(uint64_t count, int timeoutMs) {
    tVirtualState &s = state();
    std::unique_lock<std::mutex> lk(s.mMutex);
    const bool reached = s.mCycleCv.wait_for(lk, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                                             [&] { return s.mCycles >= count; });
    return reached ? kAudioHostOK : kAudioHostErrTimeout;
}

// Memory captures are copied under the lock; a file capture is flushed there but parsed
// afterwards, so that reading a long file does not stall the clock. With capture off the result
// has no cycles.
int vdev_takeCapture(tVirtualCapture *out, bool clear) {
    if (!out) return kAudioHostErrUnsupported;
    tVirtualState &s = state();
    std::string path;
    uint64_t dropped;
    {
        std::lock_guard<std::mutex> lk(s.mMutex);
        if (s.mCaptureMode != kCaptureFile) {
            try {
                *out = s.mCapture;
            } catch (const std::bad_alloc &) {
                return kAudioHostErrNoMemory;
            }
            if (clear) resetCapture(s);
            return kAudioHostOK;
        }
        path = s.mCapturePath;
        // Read before resetCapture can zero it. The file does not hold this count, so it is put
        // back into the result after parsing.
        dropped = s.mCapture.mDroppedCycles;
        if (!s.mCaptureFile) {
            // Nothing captured since the last clear.
            *out = tVirtualCapture();
            out->mDroppedCycles = dropped;
            return kAudioHostOK;
        }
        std::fflush(s.mCaptureFile);
        if (clear) resetCapture(s);
    }
    const int rc = vdev_readCaptureFile(path.c_str(), out);
    if (rc == 0) out->mDroppedCycles = dropped;
    return rc;
}

void vdev_clearCapture() {
    tVirtualState &s = state();
    std::lock_guard<std::mutex> lk(s.mMutex);
    resetCapture(s);
}

// Parses into a local capture and moves it out only on success, so *out is untouched by any
// failure.
int vdev_readCaptureFile(const char *path, tVirtualCapture *out) {
    if (!path || !out) return kAudioHostErrUnsupported;
    FILE *f = std::fopen(path, "rb");
    if (!f) return kAudioHostErrIO;
    tVirtualCapture cap;
    char magic[8];
    int rc = kAudioHostOK;
    uint64_t fileSize = 0;
    // The size is taken before reading, to bound each record's byte count.
    if (std::fseek(f, 0, SEEK_END) != 0 || (fileSize = uint64_t(std::ftell(f)), std::fseek(f, 0, SEEK_SET) != 0)) {
        rc = kAudioHostErrIO;
    } else if (std::fread(magic, 1, 8, f) != 8 || std::memcmp(magic, kCaptureMagic, 8) != 0) {
        rc = kAudioHostErrUnsupported;
    } else {
        uint8_t head[kVirtualCaptureRecordBytes];
        size_t n;
        // A full header continues the loop; a read of zero bytes is the normal end, and anything
        // between is a truncated header.
        while ((n = std::fread(head, 1, sizeof head, f)) == sizeof head) {
            tVirtualCycleRecord rec;
            decodeRecord(head, &rec);
            // The byte count must agree with the record's own frames and
            // channels before it sizes anything.
            const uint64_t pos = 8 + uint64_t(cap.mCycles.size() + 1) * kVirtualCaptureRecordBytes + cap.mData.size();
            // pos is where this record's data starts: the magic, all headers so far including this
            // one, and the data before. 512 frames of 2 channels must claim 4096 bytes, and no
            // more than the file still holds.
            if (uint64_t(rec.mFrames) * rec.mChannels * 4 != rec.mBytes || rec.mBytes > fileSize - pos) {
                rc = kAudioHostErrUnsupported;
                break;
            }
            rec.mOffset = cap.mData.size();
            try {
                cap.mData.resize(cap.mData.size() + rec.mBytes);
                cap.mCycles.push_back(rec);
            } catch (const std::bad_alloc &) {
                rc = kAudioHostErrNoMemory;
                break;
            }
            // A record without bytes is valid and skips the read.
            if (rec.mBytes && std::fread(cap.mData.data() + rec.mOffset, 1, rec.mBytes, f) != rec.mBytes) {
                rc = kAudioHostErrUnsupported;
                break;
            }
        }
        if (rc == 0 && n != 0) rc = kAudioHostErrUnsupported;  // a cut record
        if (rc == 0 && std::ferror(f)) rc = kAudioHostErrIO;
    }
    std::fclose(f);
    if (rc == 0) *out = std::move(cap);
    return rc;
}
