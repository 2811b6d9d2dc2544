// The device stream's own: one object per engine holds what the device
// callback uses, so that the callback reads nothing through side channels.
//
//   - the back-end it writes through (its own Core Audio writers, bound to
//     the engine, made when a stream is first set up), with the layouts
//     decided before the stream starts and the back-end's per-stream
//     buffers;
//   - the parameter snapshot in hand: the buffer switch takes the newest at
//     a buffer's start (beginBuffer) and hands it down as an argument;
//   - the test-signal generator the device thread runs, kept in step with
//     the window's COscClass;
//   - the ring through which the other threads' requests reach the callback
//     (parameter snapshots, oscillator changes, the GUI's fade requests,
//     grown buffers), and the ring through which it hands back what it no
//     longer uses.
//
// Threads: the requests are posted by the GUI side (any thread, serialised
// by the stream's own post lock, which the device thread never takes); the
// device thread alone drains them, at a buffer's start, and alone touches
// the generator, the back-end and the snapshot in hand while a stream runs.
// Whatever is set up before the stream starts (prepare, reserve) runs while
// no callback does.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "dsp/oscillator.h"
#include "engine/bufferswitch.h"
#include "engine/spscring.h"

struct tEngine;
struct tEngineParams;
class gCAudioThreadCoreAudioFunc;

// The buffers bufferSwitchReserve grows for a running stream: made on the
// GUI thread, swapped in by the device thread at a buffer's start, and the
// ones they replace handed back in the same record to be freed.
struct tStreamBuffers {
    uint8_t *mutePat = nullptr;  // both halves; null: not grown
    int32_t mutePatHalf = 0;     // bytes to the second half
    int32_t mutePatBits = 0;
    double *sine[2] = {};  // null: not grown
    int32_t sineFrames = 0;
    double *master[2] = {};
    int32_t masterFrames = 0;
    double *mixTrack = nullptr, *mixFx = nullptr;
    int32_t mixFrames = 0;
    uint8_t *dsdBuf[2] = {};  // the back-end's
    double *work = nullptr;
    int32_t dsdCapacity = 0;
};

// Frees a record's buffers and the record (GUI side).
void freeStreamBuffers(tStreamBuffers *b);

class tDeviceStream {
public:
    enum : uint32_t {
        kRequestSlots = 64,  // requests waiting for the device at once
        kReturnSlots = 128,  // more than can ever be handed back before the GUI side collects them
    };

    // GUI thread: takes the published snapshot and the window generator's
    // settings as they stand.
    explicit tDeviceStream(tEngine &e);
    // GUI thread, no callback running: hands back whatever it holds.
    ~tDeviceStream();
    tDeviceStream(const tDeviceStream &) = delete;
    tDeviceStream &operator=(const tDeviceStream &) = delete;

    tEngine &engine() const { return mEngine; }
    // The back-end; null until a stream was set up (prepareBackEnd).
    gCAudioThreadCoreAudioFunc *backEnd() const { return mBackEnd.get(); }

    // ---- Before the stream starts (control thread, no callback running) ----
    // Makes the back-end if there is none. False when it cannot be made.
    bool prepareBackEnd();
    // Decides the writers' layouts of the stream's three type codes.
    void prepareLayouts(int outType, int outType2, int inType);
    // Whether a callback may run: set by the device layer just before the
    // stream starts and once it has stopped (or failed to start). While
    // clear the GUI side carries out its requests itself; while set they
    // are handed over. The change waits for a post under way: a post that
    // found the stream stopped finishes its own draining before the first
    // callback may drain the ring, so the ring never has two consumers.
    void setRunning(bool running);
    bool running() const { return mRunning.load(std::memory_order_acquire); }

    // For the tests of the hand-over: called (on the thread concerned) at
    // kHookIdleDrain when a post that found the stream stopped starts to
    // carry out the waiting requests itself (under the post lock), and at
    // kHookRunningWaits when setRunning finds a post under way and is
    // about to wait for it. Null (the default) calls nothing. Set only
    // while no post and no start is under way.
    enum tTestHookPoint : int { kHookIdleDrain = 0, kHookRunningWaits = 1 };
    using tTestHook = void (*)(void *context, tTestHookPoint point);
    void setTestHook(tTestHook hook, void *context) {
        mTestHook = hook;
        mTestHookContext = context;
    }

    // ---- A separate input device ----
    // Its callback runs on a thread of its own; it copies each input buffer
    // into a slot of the input ring, and the output's callback runs the
    // passes at its next buffer's start, so that one thread alone works on
    // the engine. prepareInput (before the input stream starts) makes the
    // slots for buffers of up to `bytes` bytes; dropInput (after it
    // stopped) frees them.
    enum : uint32_t { kInputSlots = 8 };
    struct tInputPass {
        int type = 0;
        unsigned char *bytes = nullptr;  // the slot's copy of the input
        int channels = 0;
        tCoreAudioParams layout;  // the cycle's, with the input's frames
        unsigned int recType = 0;
    };
    bool prepareInput(uint32_t bytes);
    void dropInput();
    bool takesInput() const { return mInputBytes.load(std::memory_order_acquire) > 0; }
    // The input's thread. A full ring, or a buffer larger than a slot, drops
    // the buffer and reports it (rtdiag).
    void postInput(int type, const unsigned char *in, int channels, const tCoreAudioParams *layout,
                   unsigned int recType);
    // The output's thread: each waiting pass, in order.
    template <class F>
    void runInputs(F &&run) {
        uint32_t slot;
        while (mInputFull.pop(slot)) {
            run(mInputPass[slot]);
            (void)mInputFree.push(slot);
        }
    }

    // ---- Device thread ----
    // Carries out the requests that wait (the newest snapshot becomes the
    // one in hand, the older ones go back), once at a buffer's start.
    void beginBuffer();
    const tEngineParams &params() const { return *mParams; }
    oscillatorMain &oscillator() { return mOsc; }

    // ---- GUI side ----
    // The publisher's side (engine/engineparams.cpp), under its lock, which
    // keeps the snapshots' reference counts:
    // A newly published snapshot. False when the device has not handed
    // enough of the earlier ones back: the publisher posts the newest again
    // at its next publication or flush.
    // While no callback runs it becomes the one in hand at once (what the
    // ring still held is carried out first); `release` takes back what the
    // stream lets go of.
    struct tRelease {
        void (*fn)(void *context, const tEngineParams *p);
        void *context;
        void operator()(const tEngineParams *p) const { fn(context, p); }
    };
    bool postParams(const tEngineParams *p, const tRelease &release);
    const tEngineParams *lastPosted() const { return mLastPosted; }
    // Collects what came back: snapshots go to `release`, buffer records
    // are freed. With `all` (no callback running any more) also the
    // snapshot in hand and the requests not yet taken.
    void collect(const tRelease &release, bool all);

    // A change of COscClass; never lost: a full ring keeps it, in order,
    // for the next request or flushWaiting (the GUI timer's). While no
    // callback runs it is carried out at once.
    void postOscillator(int32_t change, double value, int32_t waveType, int32_t pattern);
    void flushWaiting();
    // The GUI's fade requests: the smoother's target (kFadeTargetZero or
    // kFadeTargetOne, the input monitor's), and the reset to the state a
    // stop leaves (a new rate). Never lost, like the oscillator's.
    void postFadeTarget(int32_t target);
    void postFadeReset();
    // Grown buffers: a stopped stream swaps them in at once and frees the
    // ones they replace; a running one hands them to its callback. False
    // when the ring is full (the caller frees them, nothing changed).
    bool postBuffers(tStreamBuffers *b);

private:
    struct tRequest {
        int32_t kind = 0;  // kRequest*
        int32_t change = 0;
        int32_t waveType = 0;
        int32_t pattern = 0;
        double value = 0.0;
        const tEngineParams *params = nullptr;
        tStreamBuffers *buffers = nullptr;
    };
    struct tReturn {
        const tEngineParams *params = nullptr;
        tStreamBuffers *buffers = nullptr;
    };
    enum : int32_t {
        kRequestParams = 0,
        kRequestOscillator = 1,
        kRequestBuffers = 2,
        kRequestFadeTarget = 3,
        kRequestFadeReset = 4,
    };
    // A request that must not be lost: behind those that wait, in order.
    void postInOrder(const tRequest &r);

    void apply(const tRequest &r);
    void swapBuffers(tStreamBuffers &b);
    // Under mPostLock while no callback runs: the GUI side carries out what
    // waits, as the callback would have.
    void drainIdleLocked();

    tEngine &mEngine;
    std::unique_ptr<gCAudioThreadCoreAudioFunc> mBackEnd;
    oscillatorMain mOsc;
    const tEngineParams *mParams;  // in hand; the device thread's while running
    std::atomic<bool> mRunning{false};
    tSpscRing<tRequest, kRequestSlots> mRequests;
    tSpscRing<tReturn, kReturnSlots> mReturns;
    // GUI side, under mPostLock: the last snapshot handed over, how many
    // are with the device (in the rings or in hand), and the oscillator
    // changes that wait for room.
    std::mutex mPostLock;
    const tEngineParams *mLastPosted = nullptr;
    uint32_t mOutstanding = 0;
    std::deque<tRequest> mWaiting;
    tTestHook mTestHook = nullptr;
    void *mTestHookContext = nullptr;
    // The input ring: slot numbers travel from the free ring (the output's
    // thread gives them back) to the full ring (the input's thread fills).
    std::unique_ptr<unsigned char[]> mInputStore;
    std::atomic<uint32_t> mInputBytes{0};  // per slot; 0: no separate input
    tInputPass mInputPass[kInputSlots];
    tSpscRing<uint32_t, kInputSlots> mInputFree;
    tSpscRing<uint32_t, kInputSlots> mInputFull;
};

// The engine's stream's snapshot in hand and generator (device thread;
// while no stream runs, the thread that stands in for it).
const tEngineParams &deviceStreamParams(tEngine &e);
oscillatorMain &engineOscillator(tEngine &e);
// Carries out the requests waiting for the engine's stream now: what a
// buffer's start does, for a test that drives the writers by hand.
void deviceStreamBeginBuffer(tEngine &e);
// Starts the device's stream again if it rests (engine/coreaudioio.h,
// CCoreAudioIOThread::wakeStream). Called after the need for sound is
// visible (a play job's start mode, the monitor flag, the oscillator's
// request), from any thread but a stream's callback; it may wait for the
// stream's start.
void deviceStreamWake();
