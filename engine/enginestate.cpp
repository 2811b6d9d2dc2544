/*
 * Creates and tears down the engine object shared by the GUI, producer, mix-down and device
 * threads, and resets or replaces its buffers in between. Each memory or reset function takes an
 * engine explicitly, and a thin overload of the same name applies it to whichever engine is
 * current. Ring pointers that no job has claimed refer to idle tables inside the engine, so resets
 * redirect them there instead of setting them to null. The allocation functions return an error
 * code, and those that build several buffers keep either all of them or none. Freeing or replacing
 * buffers assumes that no other thread is still using them.
 */
#include "engine/enginestate.h"

#include <cstring>
#include <new>

#include "audiofile/audiohelpers.h"
#include "dsp/oscillator.h"
#include "engine/analysisrings.h"
#include "engine/audiothreadfunc.h"
#include "engine/devicestream.h"
#include "engine/memorder.h"

namespace {


// The process's own engine, made at start-up and never destroyed: threads
// that outlive main's return may still read it.
tEngine *processEngine() {
    // The release gives up ownership on purpose, so no destructor runs at exit. A function-local
    // static is initialised once even if several threads arrive together.
    static tEngine *const sOwn = engineCreate().release();
    return sOwn;
}

// Null stands for the process's own engine, which is then created on the first call that needs it.
std::atomic<tEngine *> sCurrentEngine{nullptr};

// The engine is looked up at each call, so one registered listener serves whichever engine is
// current. Wave type and pattern travel with every change, and only switching on has to wake a
// resting stream.
void oscillatorChanged(const oscillatorMain &osc, tOscChange change, double value) {
    engine().stream->postOscillator(change, value, osc.mWaveType, osc.mPattern);
    if (change == kOscChangeOn) deviceStreamWake();
}

}  // namespace

// The acquire pairs with the release in engineMakeCurrent, so a thread that sees the new pointer
// also sees the engine fully built.
tEngine &engine() {
    tEngine *e = sCurrentEngine.load(std::memory_order_acquire);
    return e ? *e : *processEngine();
}

void engineMakeCurrent(tEngine *e) { sCurrentEngine.store(e, std::memory_order_release); }

std::unique_ptr<tEngine> engineCreate() {
    // Value-initialised: every word starts at zero, as the engine's words did
    // when they were the program's own, before the start values below.
    std::unique_ptr<tEngine> e(new (std::nothrow) tEngine());
    // Every early return from here on destroys the partly built engine. Its destructor can cope
    // because pointers not yet filled are still null.
    if (!e) return nullptr;
    // All entries share one silent stereo frame, which is why the idle block length is stored as
    // 1: a larger count would let a reader run past it.
    for (double *&p : e->dummyPlayTable) p = e->dummyPlayFrame;
    for (int t = 0; t < kMaxTracks; ++t) {
        e->trackPcmBlocks[t].store(e->dummyPlayTable, kRelaxed);
        // The row's entries are still null here; allocateDsdIdleBuffer fills them later. The row
        // itself lives in the engine, so this pointer stays valid when the idle buffer is
        // replaced.
        e->trackDsdBlocks[t].store(e->dsdIdleTable[t], kRelaxed);
        e->trackBlockFrames[t].store(1, kRelaxed);
        e->monitorBuffer[t] = e->captureRingTable[t];
        e->mixDecimFirSrcBufCh[t] = static_cast<double *>(_aligned_malloc(kMixDecimHistoryBytes, 16));
        if (!e->mixDecimFirSrcBufCh[t]) return nullptr;
        std::memset(e->mixDecimFirSrcBufCh[t], 0, kMixDecimHistoryBytes);
    }
    e->runningCom.store(&e->idleCom, kRelaxed);
    e->fadeCoefRequest.store(lpf::coefFor(0.01, 44100), kRelaxed);
    // The stream is given the engine's address, which does not change when the unique_ptr is
    // returned to the caller.
    e->stream.reset(new (std::nothrow) tDeviceStream(*e));
    if (!e->stream) return nullptr;
    // The window's generator's changes reach the current engine's device
    // generator through its stream.
    oscillatorSetListener(&oscillatorChanged);
    return e;
}

// The body runs before the members are destroyed, so the stream object still exists while these
// buffers go; the device must already have stopped. The per-track mix histories are freed here
// because they belong to the engine's whole life and neither memory function touches them.
tEngine::~tEngine() {
    freeAudhioThreadMemories(*this);
    finishAudioThreadMemoryWhole(*this);
    for (unsigned char *&p : dsdRecBuffer) {
        _aligned_free(p);
        p = nullptr;
    }
    for (double *&p : mixDecimFirSrcBufCh) {
        _aligned_free(p);
        p = nullptr;
    }
}

// ---- Resets and memory ------------------------------------------------------------------

namespace {

// Zeroed blocks come from calloc, which knows when the memory is fresh from
// the system (always so for the megabyte work buffers, which are mapped on
// their own) and then writes nothing: their pages become resident only when
// playback first uses them, not at start-up.
double *allocDoubles(uint64_t bytes, bool zero) {
    // The size is in bytes, not doubles: one stereo frame takes 16. Without zeroing the contents
    // are undefined.
    return static_cast<double *>(zero ? _aligned_calloc(bytes, 16) : _aligned_malloc(bytes, 16));
}

void freeDoubles(double *&p) {
    _aligned_free(p);
    p = nullptr;
}

}  // namespace

// The DSD tables are not reset here; audioThread_resetDSDBuffers does that.
void clearBufferParameters(tEngine &E) {
    for (int t = 0; t < kMaxTracks; ++t) {
        E.producedCount[t].store(0, kRelaxed);
        E.consumedCount[t].store(0, kRelaxed);
        E.trackPcmBlocks[t].store(E.dummyPlayTable, kRelaxed);
        E.trackBlockFrames[t].store(1, kRelaxed);
        E.captureWriteBlock[t].store(0, kRelaxed);
        E.captureWriteOffset[t].store(0, kRelaxed);
        E.monitorReadBlock[t].store(0, kRelaxed);
        E.monitorReadOffset[t].store(0, kRelaxed);
    }
    E.captureBlocksWritten.store(0, kRelaxed);
    E.monitorBlocksPlayed.store(0, kRelaxed);
}

void clearBufBlkSizeFs(tEngine &E) { E.ringBlockFrames.store(0, kRelaxed); }

void initAudioIoParameters(tEngine &E) {
    E.playRequest.store(0, kRelaxed);
    E.playGate.store(false, kRelaxed);
    E.ringBlockFrames.store(0, kRelaxed);
    // The count stays: indices already handed out stay unique.
    for (auto &p : E.audioThreads) p.store(nullptr, kRelaxed);
    clearBufferParameters(E);
}

// May be called again: the old buffers go first. On failure all three pointers and both capacities
// return to empty, so no capacity describes a missing buffer.
int allocateAudioThreadMemories(tEngine &E) {
    freeDoubles(E.masterBuf[0]);
    freeDoubles(E.masterBuf[1]);
    freeDoubles(E.chAnalyzeBufTemp);
    // One frame each to begin with; the real-time path grows them to the
    // device buffer.
    E.masterBuf[0] = allocDoubles(16, true);
    E.masterBuf[1] = allocDoubles(16, true);
    // The block is one stereo frame larger than the capacity recorded below: 16384 frames x 16
    // bytes = 262144, plus 16 gives 262160.
    E.chAnalyzeBufTemp = allocDoubles(kChAnalyzeTempBytes, true);
    if (!E.masterBuf[0] || !E.masterBuf[1] || !E.chAnalyzeBufTemp) {
        freeDoubles(E.masterBuf[0]);
        freeDoubles(E.masterBuf[1]);
        freeDoubles(E.chAnalyzeBufTemp);
        E.masterBufFrames = 0;
        E.chAnalyzeBufTempFrames = 0;
        return kEngineErrMemory;
    }
    E.masterBufFrames = 1;
    E.chAnalyzeBufTempFrames = kChAnalyzeTempFrames;
    return kEngineMemOk;
}

void freeAudhioThreadMemories(tEngine &E) {
    freeDoubles(E.masterBuf[0]);
    freeDoubles(E.masterBuf[1]);
    freeDoubles(E.chAnalyzeBufTemp);
    E.masterBufFrames = 0;
    E.chAnalyzeBufTempFrames = 0;
    _aligned_free(E.dsdIdleBuffer);
    E.dsdIdleBuffer = nullptr;
    E.dsdIdleBytes = 0;
    if (E.mutePatGrown) {
        // The registered pointers are cleared only if they still refer to the grown block; one
        // registered since then belongs to the main window. Testing the left half is enough, as
        // both halves lie in one allocation.
        if (E.mutePatBuffer[0] == E.mutePatGrown) E.mutePatBuffer[0] = E.mutePatBuffer[1] = nullptr;
        _aligned_free(E.mutePatGrown);
        E.mutePatGrown = nullptr;
        E.mutePatBits = kMutePatInitialBits;
    }
    for (int i = 0; i < 2; ++i) {
        if (!E.sineWaveGrown[i]) continue;
        if (E.sineWaveBuffer[i] == E.sineWaveGrown[i]) {
            E.sineWaveBuffer[i] = nullptr;
            // One size serves both channels, so losing either buffer makes it zero.
            E.sineWaveBufSize = 0;
        }
        freeDoubles(E.sineWaveGrown[i]);
    }
    // These entries are copies of the idle pointer just freed and must not outlive it.
    for (auto &row : E.dsdIdleTable)
        for (unsigned char *&p : row) p = nullptr;
}

void finishAudioThreadMemoryWhole(tEngine &E) {
    for (double *&p : E.dsdDecimFirSrcBufCh) freeDoubles(p);
    freeDoubles(E.mixDecimFirSrcBuf);
    freeDoubles(E.mixTrackBuf);
    freeDoubles(E.mixFxBuf);
    E.mixBufFrames = 0;
    tMixWork &w = E.bounceWork;
    freeDoubles(w.track);
    freeDoubles(w.fx);
    freeDoubles(w.scratch);
    // Also zeroes the frame capacities, so the next mix-down has to allocate again before using
    // the buffers.
    w = tMixWork{};
}

int initAudioThreadMemoryWhole(tEngine &E) {
    finishAudioThreadMemoryWhole(E);
    bool ok = true;
    for (double *&p : E.dsdDecimFirSrcBufCh) {
        p = allocDoubles(kDsdDecimHistoryBytes, true);
        // A failure is only noted, and the loop carries on; the check below then releases whatever
        // was obtained.
        ok = ok && p;
    }
    E.mixDecimFirSrcBuf = allocDoubles(kMixDecimHistoryBytes, true);
    E.mixTrackBuf = allocDoubles(kMixWorkBytes, true);
    E.mixFxBuf = allocDoubles(kMixWorkBytes, true);
    if (!ok || !E.mixDecimFirSrcBuf || !E.mixTrackBuf || !E.mixFxBuf) {
        finishAudioThreadMemoryWhole(E);
        return kEngineErrMemory;
    }
    // Bytes to stereo frames: 1048576 / 16 = 65536.
    E.mixBufFrames = kMixWorkBytes / 16;
    return kEngineMemOk;
}

int allocateDsdIdleBuffer(tEngine &E, int32_t bytes) {
    if (bytes < 1) bytes = 1;
    // Widened before doubling, so a large byte count cannot overflow 32 bits.
    const uint64_t size = 2 * static_cast<uint64_t>(bytes);
    auto *p = static_cast<uint8_t *>(_aligned_malloc(size, 16));
    if (!p) return kEngineErrMemory;
    // The whole block, not only the idle part: a reader that runs past the
    // idle size still reads silence.
    std::memset(p, kDsdIdleByte, size);
    for (auto &row : E.dsdIdleTable)
        for (unsigned char *&e : row) e = p;
    // The old block goes last, after every entry has moved to the new one. If the allocation above
    // fails, the old buffer and table remain in use.
    _aligned_free(E.dsdIdleBuffer);
    E.dsdIdleBuffer = p;
    E.dsdIdleBytes = bytes;
    return kEngineMemOk;
}

int audioThread_resetDSDBuffers(tEngine &E) {
    int r = kEngineMemOk;
    const int32_t frames = E.lastBufferFrames.load(kRelaxed);
    // Grows but never shrinks. With 8192 idle bytes, a 4096-frame buffer keeps the block, while
    // 10000 frames gets a new one of 20000 bytes. With no buffer and no frames yet, the initial
    // size is used.
    if (!E.dsdIdleBuffer || E.dsdIdleBytes < frames)
        r = allocateDsdIdleBuffer(E, frames > 0 ? frames : kDsdIdleInitialBytes);
    // Done even when the allocation failed, so no track keeps pointing at a finished job's ring.
    for (int t = 0; t < kMaxTracks; ++t) E.trackDsdBlocks[t].store(E.dsdIdleTable[t], kRelaxed);
    return r;
}

// The current engine's.
void clearBufferParameters() { clearBufferParameters(engine()); }
void clearBufBlkSizeFs() { clearBufBlkSizeFs(engine()); }
void initAudioIoParameters() { initAudioIoParameters(engine()); }
int allocateAudioThreadMemories() { return allocateAudioThreadMemories(engine()); }
void freeAudhioThreadMemories() { freeAudhioThreadMemories(engine()); }
void finishAudioThreadMemoryWhole() { finishAudioThreadMemoryWhole(engine()); }
int initAudioThreadMemoryWhole() { return initAudioThreadMemoryWhole(engine()); }
int allocateDsdIdleBuffer(int32_t bytes) { return allocateDsdIdleBuffer(engine(), bytes); }
int audioThread_resetDSDBuffers() { return audioThread_resetDSDBuffers(engine()); }
// The analysis rings are handed their engine; these are the current one's.
void resetAnalysisRings() { resetAnalysisRings(engine()); }
void processFFT(bool decimate, int track, const double *frames, int n) {
    processFFT(engine(), decimate, track, frames, n);
}
void copytoFFTbuffer(const double *frames, int n, int stride, double scale) {
    copytoFFTbuffer(engine(), frames, n, stride, scale);
}

// ---- What the window reads and registers of the current engine (GUI thread) ----

bool gAudioThread_getMonitorStatus() { return engine().inputMonitorEnable.load(kRelaxed); }

int gAudioThread_getMeterFirInterval() { return int(engine().meterFirInterval.load(kRelaxed)); }

void gAudioThread_clearStopRequest() { engine().stopRequest.store(false, kRelaxed); }

bool gAudioThread_stopPending() { return engine().stopRequest.load(kRelaxed); }

void gAudioThread_setMutePatBuffer(uint8_t *block) {
    tEngine &e = engine();
    e.mutePatBuffer[0] = block;
    // Both halves share one block, the right starting midway. Passing null unregisters both.
    e.mutePatBuffer[1] = block ? block + kMutePatBlockBytes / 2 : nullptr;
}

void gAudioThread_setSineWaveBuffers(double *left, double *right, int frames) {
    tEngine &e = engine();
    e.sineWaveBuffer[0] = left;
    e.sineWaveBuffer[1] = right;
    e.sineWaveBufSize = frames;
}

void gAudioThread_releaseMutePatBuffer(const uint8_t *block) {
    tEngine &e = engine();
    // Compares first, so a block the engine has since replaced with a grown one is left
    // registered.
    if (e.mutePatBuffer[0] == block) e.mutePatBuffer[0] = e.mutePatBuffer[1] = nullptr;
}

void gAudioThread_releaseSineWaveBuffer(int channel, const double *block) {
    if (channel < 0 || channel > 1) return;
    tEngine &e = engine();
    if (e.sineWaveBuffer[channel] == block) e.sineWaveBuffer[channel] = nullptr;
    e.sineWaveBufSize = 0;
}
