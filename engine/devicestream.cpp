/*
 * Requests from the GUI side reach the device callback through the mRequests ring, which
 * beginBuffer empties, and what they replace comes back through mReturns, so that the posting side
 * frees it in collect or postParams. While the device isn't running, the posting thread does the
 * callback's part itself under mPostLock; setRunning takes the same lock, so the two can't
 * overlap. Ordered requests wait in mWaiting when the ring is full. Captured input travels the
 * other way, copied into preallocated slots whose numbers move between a free and a full ring.
 */
#include "engine/devicestream.h"

#include <cstring>
#include <new>

#include "audiofile/audiohelpers.h"
#include "engine/coreaudiofunc.h"
#include "engine/engineparams.h"
#include "engine/enginestate.h"
#include "engine/metering.h"
#include "engine/rtdiag.h"

// After swapBuffers the record holds the replaced blocks, so this one call serves both a spent
// record and one that was never applied. Null pointers in it are fine for _aligned_free.
void freeStreamBuffers(tStreamBuffers *b) {
    if (!b) return;
    _aligned_free(b->mutePat);
    for (double *p : {b->sine[0], b->sine[1], b->master[0], b->master[1], b->mixTrack, b->mixFx, b->work})
        _aligned_free(p);
    _aligned_free(b->dsdBuf[0]);
    _aligned_free(b->dsdBuf[1]);
    delete b;
}


tDeviceStream::tDeviceStream(tEngine &e) : mEngine(e), mOsc(COscClass) {
    mParams = engineParamsAttach(e);
    mLastPosted = mParams;
    // Counts the snapshots in hand, queued, or returned but not yet collected. One in hand and two
    // queued make 3; applying a queued one leaves 3, as the old one moves to mReturns, and
    // collecting that gives 2.
    mOutstanding = 1;
}

tDeviceStream::~tDeviceStream() { engineParamsDetach(*this); }

bool tDeviceStream::prepareBackEnd() {
    // Only while no callback may read it.
    if (!mBackEnd && !running()) mBackEnd.reset(new (std::nothrow) gCAudioThreadCoreAudioFunc(mEngine));
    return mBackEnd != nullptr;
}

void tDeviceStream::prepareLayouts(int outType, int outType2, int inType) {
    if (!prepareBackEnd()) return;
    for (int type : {inType, outType, outType2}) (void)mBackEnd->prepareLayout(type);
}

void tDeviceStream::setRunning(bool running) {
    // The try only lets the test hook see contention; the lock is taken either way. A post that
    // found the device stopped thus finishes its drain before the flag turns true and the callback
    // becomes the ring's reader.
    std::unique_lock<std::mutex> lock(mPostLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        if (mTestHook) mTestHook(mTestHookContext, kHookRunningWaits);
        lock.lock();
    }
    mRunning.store(running, std::memory_order_release);
}

void tDeviceStream::beginBuffer() {
    tRequest r;
    while (mRequests.pop(r)) apply(r);
}

void tDeviceStream::apply(const tRequest &r) {
    switch (r.kind) {
    case kRequestParams: {
        // The snapshot in hand goes back; the ring never refuses it, as the
        // GUI side hands over no more than it can take back.
        tReturn back;
        back.params = mParams;
        (void)mReturns.push(back);
        mParams = r.params;
        break;
    }
    case kRequestOscillator:
        // The window's call, replayed on the device's generator with the
        // wave type and pattern as the window had them.
        mOsc.mWaveType = r.waveType;
        mOsc.mPattern = r.pattern;
        switch (r.change) {
        case kOscChangeRate: mOsc.setOscFS(r.value); break;
        case kOscChangeFreq: mOsc.setOscFreq(r.value); break;
        case kOscChangeLevel: mOsc.setOscLevel(r.value); break;
        case kOscChangeOn: mOsc.sOscOn(); break;
        case kOscChangeOff: mOsc.sOscOff(); break;
        default: break;
        }
        break;
    case kRequestFadeTarget: {
        const double x[2] = {r.value, r.value};
        mEngine.fadeVolLpf.setXdiret(x);
        break;
    }
    case kRequestFadeReset: resetOutputFade(mEngine); break;
    case kRequestBuffers: {
        swapBuffers(*r.buffers);
        tReturn back;
        back.buffers = r.buffers;
        (void)mReturns.push(back);
        break;
    }
    default: break;
    }
}

// The grown buffers in, the ones they replace into the record. Only the
// blocks the engine grew itself go back to be freed: the main window's own
// mute and test-signal blocks stay with it.
void tDeviceStream::swapBuffers(tStreamBuffers &b) {
    tEngine &e = mEngine;
    // A null block means this kind isn't being replaced. Both halves share one allocation, so only
    // its start is kept for freeing: with a mutePatHalf of 4096, the second pointer lies 4096
    // bytes in.
    if (b.mutePat) {
        uint8_t *old = e.mutePatGrown;
        e.mutePatBuffer[0] = b.mutePat;
        e.mutePatBuffer[1] = b.mutePat + b.mutePatHalf;
        e.mutePatBits = b.mutePatBits;
        e.mutePatGrown = b.mutePat;
        b.mutePat = old;
    }
    if (b.sine[0]) {
        for (int i = 0; i < 2; ++i) {
            double *old = e.sineWaveGrown[i];
            e.sineWaveBuffer[i] = e.sineWaveGrown[i] = b.sine[i];
            b.sine[i] = old;
        }
        e.sineWaveBufSize = b.sineFrames;
    }
    if (b.master[0]) {
        for (int i = 0; i < 2; ++i) std::swap(e.masterBuf[i], b.master[i]);
        e.masterBufFrames = b.masterFrames;
    }
    // mixFx is swapped on the strength of mixTrack alone, so a record must fill both or neither.
    if (b.mixTrack) {
        std::swap(e.mixTrackBuf, b.mixTrack);
        std::swap(e.mixFxBuf, b.mixFx);
        e.mixBufFrames = b.mixFrames;
    }
    // Without a back end the new blocks stay in the record and are freed with it.
    if (b.work && mBackEnd) mBackEnd->swapBuffers(b.dsdBuf, b.work, b.dsdCapacity);
}

// The caller holds mPostLock and has seen running() false, which makes this thread the ring's only
// reader. The ring goes first because the entries in mWaiting were posted after the ordered ones
// already in it.
void tDeviceStream::drainIdleLocked() {
    if (mTestHook) mTestHook(mTestHookContext, kHookIdleDrain);
    tRequest r;
    while (mRequests.pop(r)) apply(r);
    while (!mWaiting.empty()) {
        apply(mWaiting.front());
        mWaiting.pop_front();
    }
}

bool tDeviceStream::postParams(const tEngineParams *p, const tRelease &release) {
    std::lock_guard<std::mutex> lock(mPostLock);
    if (!running()) {
        // Draining can push replaced snapshots into mReturns, so it must come before the returns
        // are collected. Afterwards p is the only snapshot left, hence the count of 1.
        drainIdleLocked();
        tReturn back;
        while (mReturns.pop(back)) {
            if (back.params) {
                release(back.params);
                --mOutstanding;
            }
            freeStreamBuffers(back.buffers);
        }
        if (mParams) release(mParams);
        mParams = p;
        mLastPosted = p;
        mOutstanding = 1;
        return true;
    }
    // On false, p stays with the caller and mLastPosted is unchanged. The count only falls when
    // returned snapshots are collected.
    if (mOutstanding >= kRequestSlots) return false;
    tRequest r;
    r.kind = kRequestParams;
    r.params = p;
    if (!mRequests.push(r)) return false;
    ++mOutstanding;
    mLastPosted = p;
    return true;
}

// A new request queues behind those that found the ring full, so an oscillator "on" followed by
// "off" can't arrive reversed. An entry leaves mWaiting only once its push has succeeded.
// Snapshots bypass this queue and may overtake it.
void tDeviceStream::postInOrder(const tRequest &r) {
    std::lock_guard<std::mutex> lock(mPostLock);
    mWaiting.push_back(r);
    if (!running()) {
        drainIdleLocked();
        return;
    }
    while (!mWaiting.empty() && mRequests.push(mWaiting.front())) mWaiting.pop_front();
}

void tDeviceStream::postOscillator(int32_t change, double value, int32_t waveType, int32_t pattern) {
    tRequest r;
    r.kind = kRequestOscillator;
    r.change = change;
    r.value = value;
    r.waveType = waveType;
    r.pattern = pattern;
    postInOrder(r);
}

void tDeviceStream::postFadeTarget(int32_t target) {
    tRequest r;
    r.kind = kRequestFadeTarget;
    r.value = double(target);
    postInOrder(r);
}

void tDeviceStream::postFadeReset() {
    tRequest r;
    r.kind = kRequestFadeReset;
    postInOrder(r);
}

// Without this call, requests left over from a full ring would sit until the next ordered post or
// idle drain.
void tDeviceStream::flushWaiting() {
    std::lock_guard<std::mutex> lock(mPostLock);
    if (!running()) {
        drainIdleLocked();
        return;
    }
    while (!mWaiting.empty() && mRequests.push(mWaiting.front())) mWaiting.pop_front();
}

bool tDeviceStream::postBuffers(tStreamBuffers *b) {
    tRequest r;
    r.kind = kRequestBuffers;
    r.buffers = b;
    std::lock_guard<std::mutex> lock(mPostLock);
    if (!running()) {
        // Older buffer requests must be applied first, or a later drain would put their blocks in
        // place of these newer ones.
        drainIdleLocked();
        swapBuffers(*b);
        freeStreamBuffers(b);
        return true;
    }
    // Refused while ordered requests wait, so buffers never overtake them. On false the caller
    // still owns b.
    return mWaiting.empty() && mRequests.push(r);
}


void tDeviceStream::collect(const tRelease &release, bool all) {
    std::lock_guard<std::mutex> lock(mPostLock);
    tReturn back;
    while (mReturns.pop(back)) {
        if (back.params) {
            release(back.params);
            --mOutstanding;
        }
        freeStreamBuffers(back.buffers);
    }
    if (!all) return;
    // No callback runs any more: the requests not taken and the snapshot in
    // hand are the GUI side's again.
    tRequest r;
    while (mRequests.pop(r)) {
        // Released directly, since apply would push the old snapshot into mReturns, which has
        // already been emptied. Oscillator changes are still replayed, so the generator's state
        // keeps up with what was posted.
        if (r.kind == kRequestParams) {
            release(r.params);
            --mOutstanding;
        } else if (r.kind == kRequestOscillator) {
            apply(r);
        } else if (r.kind == kRequestBuffers) {
            freeStreamBuffers(r.buffers);
        }
    }
    if (mParams) release(mParams);
    mParams = nullptr;
    mOutstanding = 0;
}

bool tDeviceStream::prepareInput(uint32_t bytes) {
    dropInput();
    if (bytes == 0) return false;
    mInputStore.reset(new (std::nothrow) unsigned char[size_t(bytes) * kInputSlots]);
    if (!mInputStore) return false;
    // Both rings empty (no callback runs): every slot free again.
    uint32_t slot;
    while (mInputFull.pop(slot)) {
    }
    while (mInputFree.pop(slot)) {
    }
    // Slot i starts at i * bytes: with 4096 bytes a slot, slot 2 begins at 8192. The rings were
    // emptied first because a number present twice would let two passes share the same memory.
    for (uint32_t i = 0; i < kInputSlots; ++i) {
        mInputPass[i].bytes = mInputStore.get() + size_t(i) * bytes;
        (void)mInputFree.push(i);
    }
    // Stored last with release, so a callback that reads the new size with acquire also sees the
    // slots set up.
    mInputBytes.store(bytes, std::memory_order_release);
    return true;
}

void tDeviceStream::dropInput() {
    // A size of 0 makes postInput turn away later passes, as it accepts none shorter than one
    // byte. It doesn't wait for a copy under way, so no callback may be inside postInput here.
    mInputBytes.store(0, std::memory_order_release);
    mInputStore.reset();
}

void tDeviceStream::postInput(int type, const unsigned char *in, int channels, const tCoreAudioParams *layout,
                              unsigned int recType) {
    const uint32_t cap = mInputBytes.load(std::memory_order_acquire);
    const int frames = layout ? layout->inFrames : 0;
    uint32_t slot;
    // The input's container frames: 32-bit words, `channels` of them.
    const uint64_t bytes = layout && layout->inBuffers > 0 && layout->inBufChannels[0] > 0
                               ? uint64_t(layout->inBufFrames[0]) * 4u * uint32_t(layout->inBufChannels[0])
                               : 0;
    if (!in || frames < 1 || bytes == 0) return;
    // 512 container frames of 2 channels need 512 * 4 * 2 = 4096 bytes. Size is tested before the
    // pop, so an oversized pass doesn't use up a slot. With no free slot the pass is dropped and
    // reported rather than waited for.
    if (bytes > cap || !mInputFree.pop(slot)) {
        rtDiag_raise(mEngine, kRtDiagInputDropped, frames);
        return;
    }
    // The slot is this call's alone until its number enters mInputFull, so everything is filled in
    // before that push.
    tInputPass &p = mInputPass[slot];
    std::memcpy(p.bytes, in, size_t(bytes));
    p.type = type;
    p.channels = channels;
    p.layout = *layout;
    p.recType = recType;
    (void)mInputFull.push(slot);
}

// The publisher's snapshot first, then the requests that found the ring
// full.
void engineRequestsFlush() {
    tEngine &e = engine();
    engineParamsPostPublished(e);
    e.stream->flushWaiting();
}

// These wrappers use e.stream unchecked, so the stream must exist before they are called.
const tEngineParams &deviceStreamParams(tEngine &e) { return e.stream->params(); }
oscillatorMain &engineOscillator(tEngine &e) { return e.stream->oscillator(); }
void deviceStreamBeginBuffer(tEngine &e) { e.stream->beginBuffer(); }
