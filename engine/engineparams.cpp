#include "engine/engineparams.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "audiofile/audiohelpers.h"
#include "dsp/dynamics.h"
#include "dsp/monitorlaw.h"
#include "dsp/reverb.h"
#include "engine/devicestream.h"
#include "engine/enginestate.h"
#include "engine/memorder.h"

// ---- The snapshot hand-over ----------------------------------------------------------
// Publication: the GUI side builds a snapshot on the heap, stores its
// pointer (seq_cst, which includes release) and posts it into the device
// stream's request ring, which the callback drains at its next buffer's
// start, handing back through the stream's return ring the snapshot it held.
// Other readers (the mix-down, the producers, the GUI's queries) take the
// published pointer through a holder: it claims one of a few hazard slots,
// stores the pointer it read there and reads the published pointer again;
// only when both agree does it use the snapshot (then the publisher, which
// frees a retired snapshot only after seeing no slot holding it, cannot have
// missed it). A retired snapshot is freed once no slot holds it and no
// device stream has it. Publishers are serialised by a mutex of the GUI
// side; readers never touch it.

namespace {

constexpr int kTakeTries = 64;

tEngineParams makeDefaultParams() {
    tEngineParams p;
    p.outputPatch[0] = kOutputPatchMaster;
    for (int i = 1; i < kOutputPatchSize; ++i) p.outputPatch[i] = -1;
    return p;
}

void captureEq(tParamsPublisher &pub, tEqSetting &e, const tPEQ *eq) {
    e.source = eq;
    e.registration = pub.mEqRegistration;
    if (!eq) return;
    e.present = 1;
    e.on = eq->allOn && *eq->allOn ? 1 : 0;
    e.totalGainLin = eq->totalGainLin;
    for (int b = 0; b < kEqBands; ++b) {
        const peakEq &src = eq->band[b];
        tEqBandSetting &d = e.band[b];
        d.on = src.mBandOn ? 1 : 0;
        d.type = src.mType;
        d.shelvLo = src.mShelvLo ? 1 : 0;
        d.gainChanging = src.mGainChanging ? 1 : 0;
        d.gainChangeStatus = src.mGainChangeStatus;
        d.gain = src.mGain;
        d.gainCur = src.mGainCur;
        d.freq = src.mFreq;
        d.q = src.mQ;
        d.fs = src.mFs;
    }
}

// A snapshot of the GUI's records and setters now. Zeroed first, so that
// two snapshots of the same settings compare equal byte for byte.
tEngineParams *buildParams(tEngine &e) {
    tParamsPublisher &pub = e.publisher;
    auto *p = new tEngineParams;
    std::memset(static_cast<void *>(p), 0, sizeof(tEngineParams));
    p->haveMix = pub.mMixSource ? 1 : 0;
    if (pub.mMixSource) std::memcpy(static_cast<void *>(&p->mix), pub.mMixSource, sizeof(tMixParam));
    tPEQ **tracks = e.trackPEQ.load(kRelaxed);
    for (int t = 0; t < kMaxTracks; ++t) captureEq(pub, p->trackEq[t], tracks ? tracks[t] : nullptr);
    captureEq(pub, p->masterEq, e.masterPEQ.load(kRelaxed));
    p->masterVol[0] = e.masterVol[0].load(kRelaxed);
    p->masterVol[1] = e.masterVol[1].load(kRelaxed);
    p->dsdPure = pub.mGuiDsdPure ? 1 : 0;
    p->polarityInvert = e.polarityInvert.load(kRelaxed) ? 1 : 0;
    p->cpuid = e.cpuid.load(kRelaxed);
    std::memcpy(p->outputPatch, pub.mOutputPatch, sizeof(p->outputPatch));
    p->meter = pub.mMeterFilters;
    return p;
}

void freeParams(const tEngineParams *p) { delete p; }

bool deviceHolds(tParamsPublisher &pub, const tEngineParams *p) {
    auto it = pub.mDeviceRefs.find(p);
    return it != pub.mDeviceRefs.end() && it->second > 0;
}

// Frees the retired snapshots that no slot and no device stream holds.
// Under the publisher's mutex.
void reclaim(tParamsPublisher &pub) {
    size_t kept = 0;
    for (const tEngineParams *r : pub.mRetired) {
        bool held = deviceHolds(pub, r);
        for (auto &h : pub.mHazard) held = held || h.load(std::memory_order_seq_cst) == r;
        if (held)
            pub.mRetired[kept++] = r;
        else
            freeParams(r);
    }
    pub.mRetired.resize(kept);
}

// The published snapshot to the engine's device stream, unless it has it
// already; what the stream handed back is collected first. Under the
// publisher's mutex.
void postLocked(tEngine &e) {
    tParamsPublisher &pub = e.publisher;
    tDeviceStream &stream = *e.stream;
    const tDeviceStream::tRelease release{&tParamsPublisher::releaseFromStream, &pub};
    stream.collect(release, false);
    const tEngineParams *cur = pub.mPublished.load(std::memory_order_relaxed);
    if (stream.lastPosted() != cur && stream.postParams(cur, release)) ++pub.mDeviceRefs[cur];
}

// Publishes the GUI's state now; with onlyChanged, only when it differs
// from the published snapshot. Under the publisher's mutex.
void publishLocked(tEngine &e, bool onlyChanged) {
    tParamsPublisher &pub = e.publisher;
    tEngineParams *next = buildParams(e);
    const tEngineParams *cur = pub.mPublished.load(std::memory_order_relaxed);
    if (onlyChanged && std::memcmp(next, cur, sizeof(tEngineParams)) == 0) {
        freeParams(next);
    } else {
        pub.mPublished.store(next, std::memory_order_seq_cst);
        if (cur != &pub.mDefault) pub.mRetired.push_back(cur);
    }
    postLocked(e);
    reclaim(pub);
}

void publishNow(tEngine &e) {
    std::lock_guard<std::mutex> lock(e.publisher.mMutex);
    publishLocked(e, false);
}

}  // namespace

tParamsPublisher::tParamsPublisher() : mDefault(makeDefaultParams()), mPublished(&mDefault) {
    mOutputPatch[0] = kOutputPatchMaster;
    for (int i = 1; i < kOutputPatchSize; ++i) mOutputPatch[i] = -1;
}

tParamsPublisher::~tParamsPublisher() {
    for (const tEngineParams *r : mRetired) freeParams(r);
    const tEngineParams *cur = mPublished.load(std::memory_order_relaxed);
    if (cur != &mDefault) freeParams(cur);
}

// A device stream has handed a snapshot back. Under the publisher's mutex.
void tParamsPublisher::releaseFromStream(void *publisher, const tEngineParams *p) {
    auto &pub = *static_cast<tParamsPublisher *>(publisher);
    auto it = pub.mDeviceRefs.find(p);
    if (it != pub.mDeviceRefs.end() && --it->second <= 0) pub.mDeviceRefs.erase(it);
}

tEngineParamsHold::tEngineParamsHold() : mPublisher(engine().publisher) {
    tParamsPublisher &pub = mPublisher;
    // A slot for this hold: there are far more slots than holders at once
    // (the mix-down, the producers' job starts, the GUI's queries).
    for (int s = 0; s < tParamsPublisher::kHoldSlots && mSlot < 0; ++s)
        if (!pub.mSlotClaimed[s].exchange(true, std::memory_order_acquire)) mSlot = s;
    const tEngineParams *p = nullptr;
    if (mSlot >= 0) {
        for (int t = 0; t < kTakeTries && !p; ++t) {
            const tEngineParams *seen = pub.mPublished.load(std::memory_order_seq_cst);
            pub.mHazard[mSlot].store(seen, std::memory_order_seq_cst);
            if (pub.mPublished.load(std::memory_order_seq_cst) == seen) p = seen;
        }
    }
    // No slot, or a publisher that never paused: the defaults (nothing
    // mixed, nothing patched) for this once.
    mParams = p ? p : &pub.mDefault;
}

tEngineParamsHold::~tEngineParamsHold() {
    if (mSlot < 0) return;
    mPublisher.mHazard[mSlot].store(nullptr, std::memory_order_seq_cst);
    mPublisher.mSlotClaimed[mSlot].store(false, std::memory_order_release);
}

const tEngineParams *engineParamsAttach(tEngine &e) {
    tParamsPublisher &pub = e.publisher;
    std::lock_guard<std::mutex> lock(pub.mMutex);
    const tEngineParams *cur = pub.mPublished.load(std::memory_order_relaxed);
    ++pub.mDeviceRefs[cur];
    return cur;
}

void engineParamsDetach(tDeviceStream &stream) {
    tParamsPublisher &pub = stream.engine().publisher;
    std::lock_guard<std::mutex> lock(pub.mMutex);
    stream.collect({&tParamsPublisher::releaseFromStream, &pub}, true);
    reclaim(pub);
}

void engineParamsPostPublished(tEngine &e) {
    std::lock_guard<std::mutex> lock(e.publisher.mMutex);
    postLocked(e);
    reclaim(e.publisher);
}

void gAudioThread_setMixParam(tMixParam *mix) {
    tEngine &e = engine();
    std::lock_guard<std::mutex> lock(e.publisher.mMutex);
    e.publisher.mMixSource = mix;
    publishLocked(e, false);
}

void gAudioThread_publishMixParam() {
    tEngine &e = engine();
    std::lock_guard<std::mutex> lock(e.publisher.mMutex);
    publishLocked(e, true);
}

const tMixParam *engineMixOf(const tEngineParams &p) { return p.haveMix ? &p.mix : nullptr; }

int engineParamsLiveCount() {
    tParamsPublisher &pub = engine().publisher;
    std::lock_guard<std::mutex> lock(pub.mMutex);
    return int(pub.mRetired.size()) + (pub.mPublished.load(kRelaxed) != &pub.mDefault ? 1 : 0);
}

void engineParams_setMeterFilters(const tMeterFilters &filters) {
    tEngine &e = engine();
    std::lock_guard<std::mutex> lock(e.publisher.mMutex);
    e.publisher.mMeterFilters = filters;
    publishLocked(e, false);
}

// Under the publisher's mutex, as every publication reads the table: the
// mixer window's writes and the snapshot's copy never meet half-way.
void setOutputPatch(int column, int32_t route) {
    if (column < 0 || column >= kOutputPatchSize) return;
    tParamsPublisher &pub = engine().publisher;
    std::lock_guard<std::mutex> lock(pub.mMutex);
    pub.mOutputPatch[column] = route;
}

int32_t getOutputPatch(int column) {
    if (column < 0 || column >= kOutputPatchSize) return -1;
    tParamsPublisher &pub = engine().publisher;
    std::lock_guard<std::mutex> lock(pub.mMutex);
    return pub.mOutputPatch[column];
}

void setPEQClassToDSP(tPEQ **tracks, tPEQ *master) {
    tEngine &e = engine();
    std::lock_guard<std::mutex> lock(e.publisher.mMutex);
    e.trackPEQ.store(tracks, kRelaxed);
    e.masterPEQ.store(master, kRelaxed);
    ++e.publisher.mEqRegistration;
    publishLocked(e, false);
}

void setReverbClassToDSP(reverb *fx) {
    engine().reverbFx.store(fx, kRelaxed);
    if (fx) fx->setInputBufferSize(kReverbRingFrames);
}

void setDynamicsClass(ClassDynamics *dynamics) { engine().dynamicsFx.store(dynamics, kRelaxed); }

int allocateReverbBuffer() {
    freeReverbBuffer();
    return reserveReverbBuffer();
}

int reserveReverbBuffer() {
    if (engine().reverbBuffer.load(std::memory_order_relaxed)) return kEngineMemOk;
    const uint64_t bytes = uint64_t(kReverbRingFrames) * 16;
    auto *p = static_cast<double *>(_aligned_malloc(bytes, 16));
    if (!p) return kEngineErrMemory;
    std::memset(p, 0, bytes);
    engine().reverbBufPointer = 0;
    // The zeroed ring before its address: the device thread loads it with
    // acquire.
    engine().reverbBuffer.store(p, std::memory_order_release);
    return kEngineMemOk;
}

void freeReverbBuffer() {
    double *p = engine().reverbBuffer.exchange(nullptr);
    engine().reverbBufPointer = 0;
    _aligned_free(p);
}

void rezeroReverbBuffer() {
    if (double *ring = engine().reverbBuffer.load(std::memory_order_relaxed))
        std::memset(ring, 0, uint64_t(kReverbRingFrames) * 16);
    if (reverb *fx = engine().reverbFx.load(kRelaxed)) fx->clearReverbBuffer();
}

void setMasterVolDsp(double dB) {
    const double gain = monitor_gain(dB);
    engine().masterVol[0].store(gain, kRelaxed);
    engine().masterVol[1].store(gain, kRelaxed);
    engine().masterVoldB.store(monitor_keptDb(dB), kRelaxed);
    publishNow(engine());
}

void setAudioIoThreadId(int index, int track) {
    if (engineTrackSlot(track) < 0) return;
    // The real-time path indexes the registry with it.
    if (index < -1 || index >= kAudioThreadSlots) index = -1;
    engine().audioIoThreadId[track].store(index, kRelaxed);
}

void setMaxWaveLengthThreadID(int track) {
    if (engineTrackSlot(track) < 0) return;
    engine().longestTrack.store(track, kRelaxed);
}

void setDsdPureOrNot(bool pure) {
    // dsdPure shows the last word of either side (a job that may not pass
    // its bits clears it); the engine takes the GUI's allowance from the
    // snapshot and the job's from dsdPureJob.
    tEngine &e = engine();
    e.dsdPure.store(pure, kRelaxed);
    std::lock_guard<std::mutex> lock(e.publisher.mMutex);
    e.publisher.mGuiDsdPure = pure;
    publishLocked(e, false);
}

void seteNcPhase(bool invert) {
    engine().polarityInvert.store(invert, kRelaxed);
    publishNow(engine());
}

void setCpuid(unsigned features) {
    engine().cpuid.store(features, kRelaxed);
    publishNow(engine());
}

void gAudioThread_clearTrackInfo(int track) {
    if (engineTrackSlot(track) < 0) return;
    // The idle table rather than no table: the mixer and the time-stretch
    // worker read through this pointer without testing it.
    engine().trackPcmBlocks[track].store(engine().dummyPlayTable, std::memory_order_seq_cst);
}

int gAudioThread_clearEQparam() {
    // The filters run on the engine's side: it clears them before its next
    // chunk.
    engine().eqClearRequest.fetch_or(kEqClearMaster, kRelaxed);
    return 0;
}

void gAudioThread_clearAllEqHistory() { engine().eqClearRequest.fetch_or(kEqClearMaster | kEqClearTracks, kRelaxed); }

int64_t *getDelayTable() { return engine().delayTable; }

void setWDT(int n) {
    engine().wdtReload.store(n, kRelaxed);
    engine().wdtCounter.store(n, kRelaxed);
}

bool downCountWDT(int step) {
    // The device thread may reload the counter between our load and store;
    // the exchange keeps a reload from being overwritten by a stale count.
    int32_t c = engine().wdtCounter.load(kRelaxed);
    do {
        if (c < step) return true;
    } while (!engine().wdtCounter.compare_exchange_weak(c, c - step, kRelaxed));
    return false;
}

void setAudioIODriver(tDriverComboBox) {}
void setMultiTrackMode(bool) {}
void gAudioThread_setVsaUnitSize(int) {}
void repVsaParamArray(double **, bool *, int *, float *) {}
void vsaReady(int) {}
