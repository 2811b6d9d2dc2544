#include "engine/bufferswitch.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "audiofile/audiohelpers.h"
#include "dsp/oscillator.h"
#include "engine/analysisrings.h"
#include "engine/audiothread.h"
#include "engine/capturering.h"
#include "engine/coreaudiofunc.h"
#include "engine/devicestream.h"
#include "engine/dsdhandover.h"
#include "engine/dsdoutput.h"
#include "engine/engineparams.h"
#include "engine/enginestate.h"
#include "engine/memorder.h"
#include "engine/metering.h"
#include "engine/mixing.h"
#include "engine/playbackproducer.h"
#include "engine/rtdiag.h"

namespace {

constexpr int kChunkAlign = 32;     // chunks above this many frames are multiples of it
constexpr int kMuteSlackBytes = 8;  // the splice reads a few bytes past the chunk (its delay)
constexpr int kSpliceMinBits = 24;  // the splice's copy takes chunks of at least three bytes

int32_t playFs(tEngine &e) { return std::max(1, e.playFs.load(kRelaxed)); }

audioThreadImpl *trackThread(tEngine &e, int track) {
    if (track < 0 || track >= kMaxTracks) return nullptr;
    const int id = e.audioIoThreadId[track].load(kRelaxed);
    return id >= 0 && id < kAudioThreadSlots ? e.audioThreads[id].load(std::memory_order_acquire) : nullptr;
}

double *allocFrames(int frames) {
    const uint64_t bytes = uint64_t(frames) * 16;
    auto *p = static_cast<double *>(_aligned_malloc(bytes, 16));
    if (p) std::memset(p, 0, bytes);
    return p;
}

bool isDsdRate(tEngine &e) { return e.playFs.load(kRelaxed) >= kDsdRateFloor; }

// Whether the buffers that must hold a whole device buffer hold `frames`.
bool buffersFit(tEngine &e, CAudioThreadFunc *backEnd, int frames) {
    if (frames > e.mutePatBits && isDsdRate(e)) return false;
    return e.sineWaveBufSize >= frames && e.masterBufFrames >= frames && e.masterBuf[0] && e.masterBuf[1] &&
           workBuffersFit(e, frames) && backEnd->fits(frames);
}

// What a stop and the end of the material share: the engine stopped, the
// play request gone, the job told (bit 1 of its command word), and every
// track's ring state and the capture positions back to 0.
void endPlayback(tEngine &e) {
    dsdHandover_release(e);
    // Release: the job that sees its playback stopped lets its ring and
    // its items go (and the next job writes them); this thread's reads of
    // them are over before.
    e.engineStatus.store(kEngineStopped, std::memory_order_release);
    e.playRequest.store(0, kRelaxed);
    if (tMorphexCom *com = e.runningCom.load(kRelaxed)) comWordClear(com, kMorphexComFeedOnly);
    e.stopRequest.store(false, kRelaxed);
    clearBufferParameters(e);
}

void carryOutStop(tEngine &e) {
    // The abort word is a mailbox to the job converting now; with no job
    // (its command word cleared when it ended) it would wait for the next
    // one and end an export the user never stopped at its first block.
    // A job may end on its own just as its word is looked at (its
    // material's end, or a status the window forced at the out point): its
    // end waits while a post may still come (abortPosting), and clears the
    // mailbox after it, or the abort would outlive the job and end the next
    // one (a repeat's next turn) before its first block. The mark and the
    // look are sequentially consistent, as the job's end's cleared word and
    // its look at the mark (endJob): one of the two sees the other. (Not a
    // fence: the thread sanitizer does not follow fences.)
    e.abortPosting.store(true, std::memory_order_seq_cst);
    const tMorphexCom *running = e.runningCom.load(kRelaxed);
    const bool jobRuns = running && __atomic_load_n(&running->command, __ATOMIC_SEQ_CST) != 0;
    e.playGate.store(false, kRelaxed);
    endPlayback(e);
    if (jobRuns) e.convAbort.store(true, kRelaxed);
    // Release: the job's end that waited for this clears the post after it.
    e.abortPosting.store(false, std::memory_order_release);
    e.dsm5th.initDsm5thIntegrators(44100);
}

// A requested stop: fade out, then stop once both channels have faded to 0
// and acknowledged it, or when the time-out runs out. Monitoring stops at
// once (it has nothing to fade).
void checkStopRequest(tEngine &e, int frames) {
    if (!e.stopRequest.load(std::memory_order_acquire)) return;
    const int32_t elapsed = int32_t(int64_t(frames) * 1000 / playFs(e));
    const int32_t left = e.stopTimeoutMs.fetch_sub(elapsed, kRelaxed) - elapsed;
    if (e.inputMonitorEnable.load(kRelaxed)) {
        carryOutStop(e);
        return;
    }
    if (dsdHandover_engaged(e)) {
        // The playback's change-overs stop it (dsdhandover.h); it ends when
        // its run-out has reached the idle pattern, or at the time-out
        // (later while the device waits, quiet, for its run-out).
        const bool grace = dsdHandover_runningOut(e) && left >= -kDsdRunOutGraceMs;
        if (left < 0 && !grace) {
            carryOutStop(e);
            e.playTimeoutFlag.store(true, kRelaxed);
            rtDiag_raise(e, kRtDiagStopTimedOut);
        }
        return;
    }
    for (auto &r : e.fadeReq) r.store(kFadeOutBit, kRelaxed);
    const double zero[2] = {0.0, 0.0};
    e.fadeVolLpf.setXdiret(zero);
    if (e.inputMonitorEnable.load(kRelaxed)) {
        carryOutStop(e);
        return;
    }
    const bool faded = e.fadeVolLpf.getCoefY_1_ch(0) == 0.0 && e.fadeVolLpf.getCoefY_1_ch(1) == 0.0 &&
                       (e.fadeAck[0].load(kRelaxed) & kFadeOutBit) && (e.fadeAck[1].load(kRelaxed) & kFadeOutBit);
    if (faded) {
        carryOutStop(e);
    } else if (left < 0) {
        carryOutStop(e);
        e.playTimeoutFlag.store(true, kRelaxed);
        rtDiag_raise(e, kRtDiagStopTimedOut);
    }
}

// The play gate opens once more than one block of the longest track waits,
// or once the rest of that track is already in its ring.
void checkPlayGate(tEngine &e, const int64_t *produced, const int64_t *consumed) {
    if (e.playRequest.load(kRelaxed) != 1 || e.playGate.load(kRelaxed)) return;
    const int t = e.longestTrack.load(kRelaxed);
    const audioThreadImpl *th = trackThread(e, t);
    if (!th || th->getSourceRate() == 0) return;
    const int64_t waiting = produced[t] - consumed[t];
    if (waiting > e.ringBlockFrames.load(kRelaxed)) {
        e.playGate.store(true, kRelaxed);
        return;
    }
    const __int128 rest =
        static_cast<__int128>(th->getSourceLength()) * playFs(e) / th->getSourceRate() - e.playingSample.load(kRelaxed);
    if (static_cast<__int128>(waiting) + e.delayConvFir.load(kRelaxed) >= rest) e.playGate.store(true, kRelaxed);
}

// The output carries the source's own DSD bits, steadily: both channels on
// the offered stream and asking for it, no fade under way, pure output
// allowed. Only then does the splice hold the material's last bits.
bool pureDsdSteady(tEngine &e, const tEngineParams &params) {
    if (!isDsdRate(e) || engineOscillator(e).getOscStatus()) return false;
    if (!params.dsdPure || !e.dsdPureJob.load(kRelaxed) || !e.dsdPureFade.load(kRelaxed)) return false;
    for (int c = 0; c < 2; ++c) {
        if (e.dsm5th.mSpliceCur[c] != 1 || e.dsm5th.mSpliceReq[c] != 1) return false;
        if (e.fadeReq[c].load(kRelaxed) & ~e.fadeAck[c].load(kRelaxed)) return false;
    }
    return true;
}

// The modulator's splice rests on the file's bits (pure), or on its own
// stream (re-modulated), with no fade asked for.
bool spliceRests(tEngine &e, uint32_t stream) {
    for (int c = 0; c < 2; ++c) {
        if (e.dsm5th.mSpliceCur[c] != stream || e.dsm5th.mSpliceReq[c] != stream) return false;
        if (e.fadeReq[c].load(kRelaxed) & ~e.fadeAck[c].load(kRelaxed)) return false;
    }
    return true;
}

// The material's end as the engine counts it: the longest track's material
// is through (less the conversion delay, unless a pure DSD stream plays its
// material whole).
bool materialThrough(tEngine &e, bool pureTail) {
    const audioThreadImpl *t0 = trackThread(e, 0);
    const audioThreadImpl *th = trackThread(e, e.longestTrack.load(kRelaxed));
    if (!t0 || t0->getSourceRate() == 0 || !th || th->getSourceRate() == 0) return false;
    // Material shorter than the conversion delay ends at once, instead of
    // wrapping round to an end that is never reached.
    __int128 samples = static_cast<__int128>(th->getSourceLength()) + th->getTrackOffset() -
                       (pureTail ? 0 : e.delayConvFir.load(kRelaxed));
    if (samples < 0) samples = 0;
    const __int128 end = samples * playFs(e) / th->getSourceRate();
    return e.playingSample.load(kRelaxed) >= end;
}

// A playback whose change-overs are the module's ends once its run-out has
// reached the idle pattern (a stop, or the end of its material); a stream
// the modulator makes runs out from the material's end.
void checkHandoverEnd(tEngine &e) {
    if (dsdHandover_done(e)) {
        if (e.stopRequest.load(kRelaxed)) {
            carryOutStop(e);
        } else {
            endPlayback(e);
            resetOutputFade(e);
            e.dsm5th.initDsm5thIntegrators(44100);
        }
        return;
    }
    if (e.engineStatus.load(kRelaxed) == kEnginePlaying && materialThrough(e, false))
        dsdHandover_materialEnded(e, spliceRests(e, 1));
}

// Playback ends when the longest track's material is through. Only while
// the engine plays or is asked to: a mix-down feed has its own end, a
// stopped engine has nothing to end (and a finished job's command block may
// already be gone), and the capture positions of a running monitor stay.
void checkEndOfMaterial(tEngine &e, bool pureTail) {
    if (e.engineStatus.load(kRelaxed) != kEnginePlaying && e.playRequest.load(kRelaxed) != 1) return;
    if (dsdHandover_engaged(e)) {
        checkHandoverEnd(e);
        return;
    }
    // A pure DSD stream plays its material whole: the splice's delay goes
    // out as its tail.
    if (!materialThrough(e, pureTail)) return;
    const tMorphexCom *com = e.runningCom.load(kRelaxed);
    if (com && comWritesFile(comWord(com))) return;
    endPlayback(e);
    // A stop fades the output to 0 first; the end of the material leaves it
    // where it was, at 1 or anywhere in a fade-in that had not finished,
    // with the modulator's splice and integrator cutting halfway. The next
    // playback starts from the state a stop leaves, or it never splices
    // into its own stream and plays idle words.
    resetOutputFade(e);
    e.dsm5th.initDsm5thIntegrators(44100);
}

}  // namespace

double bufferSwitch_automationLevel(const tDspVolItem *items, double x, int *segment) {
    if (segment) *segment = -1;
    if (!items || x < double(items[0].start)) return 0.0;
    for (int i = 1; i < kRtVolItems; ++i) {
        if (items[i].start < 0) break;
        const double s0 = double(items[i - 1].start), s1 = double(items[i].start);
        if (s0 <= x && x < s1) {
            if (segment) *segment = i;
            return items[i - 1].level + (x - s0) * (items[i].level - items[i - 1].level) / (s1 - s0);
        }
    }
    return 0.0;
}

namespace {

// Buffer bookkeeping. A pass without output (a separate input device's) is
// no device buffer of its own.
void countBuffer(tEngine &e, int frames) {
    e.outputFrameCount.fetch_add(frames, kRelaxed);
    if (frames > 0) {
        const int32_t prev = e.prevBufferSize.load(kRelaxed);
        if (frames != prev && prev > 0) e.bufferSizeChanged.store(true, kRelaxed);
        e.prevBufferSize.store(frames, kRelaxed);
        e.lastBufferFrames.store(frames, kRelaxed);
    }
}

// The four outputs from the first output channel on.
void pickOutputs(tEngine &e, unsigned char **outputs, unsigned char *outs[kSwitchListEntries]) {
    const int32_t maxOutputs = std::max(1, e.maxOutputs.load(kRelaxed));
    int32_t first = e.firstOutputChannel.load(kRelaxed);
    if (first < 0 || first >= maxOutputs) first = 0;
    for (int k = 0; k < kSwitchListEntries; ++k) {
        const int idx = (first + k) % maxOutputs;
        outs[k] = idx < kSwitchListEntries ? outputs[idx] : nullptr;
    }
}

// Where each track is in its ring at the buffer's start.
struct tRingPositions {
    int count = 0;  // tracks mixed
    int32_t numBlocks = 1;
    int64_t produced[kMaxTracks];
    int64_t consumed[kMaxTracks];
    double **tables[kMaxTracks];
    int32_t blockFrames[kMaxTracks];
    int offsets[kMaxTracks] = {};
    int indices[kMaxTracks] = {};
    unsigned char **dsdBlocks = nullptr;  // track 0's
    int framesToPlay = 0;
};

// The produced counts first (acquire): they publish the tables and block
// sizes read after them.
void readRingPositions(tEngine &e, const tEngineParams &params, int frames, tRingPositions &r) {
    const tMixParam *mix = params.haveMix ? &params.mix : nullptr;
    r.count = mix ? std::clamp(mix->trackCount, 0, int(kMaxTracks)) : 0;
    r.numBlocks = std::max(1, e.numBufBlk.load(kRelaxed));
    for (int t = 0; t < kMaxTracks; ++t) r.produced[t] = e.producedCount[t].load(std::memory_order_acquire);
    for (int t = 0; t < kMaxTracks; ++t) {
        r.consumed[t] = e.consumedCount[t].load(kRelaxed);
        r.tables[t] = e.trackPcmBlocks[t].load(kRelaxed);
        r.blockFrames[t] = e.trackBlockFrames[t].load(kRelaxed);
    }
    r.dsdBlocks = e.trackDsdBlocks[0].load(kRelaxed);
    for (int t = 0; t < r.count; ++t) {
        const int64_t b = r.blockFrames[t];
        if (r.blockFrames[0] > 0 && b > 0 && r.consumed[t] >= 0) {
            r.offsets[t] = int(r.consumed[t] % b);
            r.indices[t] = int((r.consumed[t] % (r.numBlocks * b)) / b);
        }
    }
    r.framesToPlay = frames;
    if (r.count == 1) r.framesToPlay = std::clamp(int32_t(r.produced[0] - r.consumed[0]), int32_t(0), int32_t(frames));
}

// One device buffer's call: what the branches share.
struct tBufferCall {
    tEngine &e;
    const tEngineParams &params;
    CAudioThreadFunc *backEnd;
    int type;
    int frames;
    int bits;  // per sample of the type code (getBitLength, once per buffer)
    unsigned char **outs;
    tBufferSwitchParams *rec;
};

// The length of a chunk of `remaining` frames at most, where the buffer's
// `framesToPlay` reach `over` frames past a block end (none: over <= 0):
// it ends at that block end, and above kChunkAlign frames it is a multiple
// of it.
int64_t chunkBefore(int64_t over, int64_t framesToPlay, int64_t remaining) {
    if (over <= 0) return remaining;
    const int64_t n = std::min(remaining, framesToPlay - over);
    return n < kChunkAlign + 1 ? n : n / kChunkAlign * kChunkAlign;
}

// The length of the next chunk: it ends at the first block end of any track
// (an idle track counts as having the widest block).
int nextChunk(const tRingPositions &r, int remaining, int32_t widest) {
    int64_t over = -1;
    for (int t = 0; t < r.count; ++t) {
        const int32_t b = r.blockFrames[t] <= 1 ? widest : r.blockFrames[t];
        over = std::max(over, int64_t(r.offsets[t]) + r.framesToPlay - b);
    }
    return int(chunkBefore(over, r.framesToPlay, remaining));
}

// Every track's ring position past a played chunk.
void advanceRings(tRingPositions &r, int play) {
    for (int t = 0; t < r.count; ++t) {
        const int32_t b = std::max(1, r.blockFrames[t]);
        if (r.offsets[t] + play >= b) ++r.indices[t];
        r.offsets[t] = (r.offsets[t] + play) % b;
        if (r.indices[t] >= r.numBlocks) r.indices[t] = 0;
    }
}

// The buffer's programme, chunk by chunk. `ending`: a lone pure DSD stream
// ends in this buffer; its last bits that make no whole word (or too few
// for the splice's copy) are held back as the lead, which is returned.
int playChunks(const tBufferCall &b, tRingPositions &r, bool ending) {
    int32_t widest = 1;
    for (int t = 0; t < r.count; ++t) widest = std::max(widest, r.blockFrames[t]);
    int lead = 0;
    int remaining = r.framesToPlay;
    while (remaining > 0) {
        const int chunk = nextChunk(r, remaining, widest);
        if (chunk < 1) break;
        if (ending && chunk == remaining && r.offsets[0] % 8 == 0 && chunk % 8 == 0) {
            lead = chunk % 16;
            if (chunk - lead < kSpliceMinBits) lead = chunk;
        }
        const int play = chunk - lead;
        if (play > 0) {
            b.rec->blockIndex = r.indices[0];
            (void)b.backEnd->convertDataToAudioDriverBuffer(b.type, play, r.offsets, r.tables, r.indices, b.outs,
                                                            r.dsdBlocks, b.rec);
            advanceRings(r, play);
            b.backEnd->incPlayBufferAddress(b.outs, play, b.bits, b.rec->outputChannels, b.backEnd->getDopMarkSize());
        }
        remaining -= chunk;
    }
    return lead;
}

// The last of a pure DSD stream: the lead held back and the bits still in
// the splice's delay follow the material at once, and what this buffer has
// no room for starts the next one.
void writePureTail(const tBufferCall &b, const tRingPositions &r, int lead) {
    tEngine &e = b.e;
    const uint8_t *leadBytes[2] = {nullptr, nullptr};
    const int index = r.indices[0];
    unsigned char **dsd = r.dsdBlocks;
    if (lead > 0 && dsd && index >= 0 && index < kRingBlocks && !e.ringWithdrawn[0].load(std::memory_order_seq_cst) &&
        dsd[2 * index] && dsd[2 * index + 1]) {
        leadBytes[0] = dsd[2 * index] + r.offsets[0] / 8;
        leadBytes[1] = dsd[2 * index + 1] + r.offsets[0] / 8;
    }
    const int room = b.frames - (r.framesToPlay - lead);
    e.dsdTailPending = b.backEnd->writeDsdTail(b.type, leadBytes, lead, room, b.outs, b.rec) > 0;
}

// The playing branch of a playback whose change-overs are the module's
// (dsdhandover.h): the buffer in steps, each a chunk through the programme
// writer with the change-over's plan for it (ending at ring block ends and
// where a change-over starts), or bits the change-over holds, written as
// they are while the ring frames under them are only counted.
void playHandoverBuffer(const tBufferCall &b, tRingPositions &r) {
    tEngine &e = b.e;
    const bool stop = e.stopRequest.load(std::memory_order_acquire);
    uint8_t *scratch[2] = {nullptr, nullptr};
    (void)b.backEnd->dsdScratch(b.frames, scratch);
    dsdHandover_beginBuffer(e, b.frames, stop, spliceRests(e, 1), spliceRests(e, 0), scratch);
    const bool ended = e.jobEnded[0].load(kRelaxed);
    const bool ringEnded = r.count == 1 && ended;
    int32_t widest = 1;
    for (int t = 0; t < r.count; ++t) widest = std::max(widest, r.blockFrames[t]);
    int done = 0, ring = r.framesToPlay, consumed = 0;
    while (done < b.frames) {
        const tDsdStep st = dsdHandover_step(e, b.frames - done, ring, ringEnded, done, spliceRests(e, 1), scratch);
        int n = 0;
        if (st.kind == tDsdStep::kWriter) {
            n = nextChunk(r, int(std::min<int64_t>(ring, st.limit)), widest);
            if (n < 1) break;
            b.rec->blockIndex = r.indices[0];
            b.rec->dsdPlan = &st.plan;
            (void)b.backEnd->convertDataToAudioDriverBuffer(b.type, n, r.offsets, r.tables, r.indices, b.outs,
                                                            r.dsdBlocks, b.rec);
            b.rec->dsdPlan = nullptr;
            advanceRings(r, n);
            ring -= n;
            consumed += n;
        } else if (st.kind == tDsdStep::kBits) {
            n = int(std::min<int64_t>(st.limit, b.frames - done));
            if (n < 1) break;
            b.backEnd->writeDsdBits(b.type, n, st.bits, b.outs, b.rec);
            const int under = std::min(n, ring);
            if (under > 0) {
                advanceRings(r, under);
                ring -= under;
                consumed += under;
            }
        } else {
            break;
        }
        b.backEnd->incPlayBufferAddress(b.outs, n, b.bits, b.rec->outputChannels, b.backEnd->getDopMarkSize());
        done += n;
        dsdHandover_advance(e, n, spliceRests(e, 1));
    }
    // Release: as in playBuffer.
    for (int t = 0; t < r.count; ++t) e.consumedCount[t].fetch_add(consumed, std::memory_order_release);
    // What has not been written (the producer fell behind, or the stream
    // reached the idle pattern) is the idle pattern the buffer holds.
    e.playingSample.fetch_add(dsdHandover_done(e) || done == b.frames ? b.frames : done, kRelaxed);
    e.handover.devicePos.store(e.handover.dev.pos, kRelaxed);
}

// The playing branch. True when the buffer ended a pure DSD stream's
// material with its tail (the end of the material then counts it whole).
bool playBuffer(const tBufferCall &b, tRingPositions &r) {
    tEngine &e = b.e;
    // Pure DSD may pass only while the automation stays at exactly 1 over
    // the whole buffer.
    int segStart = -1, segEnd = -1;
    const double x = double(e.playingSample.load(kRelaxed));
    (void)bufferSwitch_automationLevel(e.volItems, x, &segStart);
    const double endLevel = bufferSwitch_automationLevel(e.volItems, x + b.frames, &segEnd);
    e.dsdPureFade.store(endLevel == 1.0 && segStart == segEnd, kRelaxed);
    if (isDsdRate(e) && b.outs[0] && dsdHandover_engage(e, r.consumed[0])) {
        playHandoverBuffer(b, r);
        return false;
    }

    const bool ended = e.jobEnded[0].load(kRelaxed);
    const bool lastOfLone = r.count == 1 && ended && b.outs[0] && r.consumed[0] + r.framesToPlay >= r.produced[0];
    const bool ending = lastOfLone && b.backEnd->writesDsdTail(b.type) && pureDsdSteady(e, b.params);
    const int lead = playChunks(b, r, ending);
    // Release: the blocks just read are handed back to the producer, which
    // refills a slot as soon as this count passes it; without the hand-over
    // its writes could land while our reads of the slot are still pending.
    for (int t = 0; t < r.count; ++t) e.consumedCount[t].fetch_add(r.framesToPlay, std::memory_order_release);
    // A lone track whose producer has fallen behind plays what there is and
    // the rest of the buffer is silence: the position moves only by what
    // was played, or the end of the material would come before its last
    // samples were heard. Once the job has ended, the tail (shorter than a
    // buffer) counts whole.
    const bool starved = r.count == 1 && r.framesToPlay < b.frames && !ended;
    e.playingSample.fetch_add(starved ? r.framesToPlay : b.frames, kRelaxed);
    const bool pureTail = r.count == 1 && pureDsdSteady(e, b.params);
    if (pureTail && lastOfLone) writePureTail(b, r, lead);
    return pureTail;
}

// The buffer's one branch: input monitor, test oscillator, playing or
// stopped. True when a pure DSD stream's tail went out (see playBuffer).
bool runBranch(const tBufferCall &b, tRingPositions &r, unsigned char **inputs, int recType, bool tail) {
    tEngine &e = b.e;
    if (e.inputMonitorEnable.load(std::memory_order_acquire)) {
        e.analysisAtRest = false;
        const int ch = e.inputMonitorChannel.load(kRelaxed);
        if (ch >= 0 && ch < kSwitchListEntries && inputs[ch]) {
            unsigned char *second = ch + 1 < kSwitchListEntries && inputs[ch + 1] ? inputs[ch + 1] : inputs[ch];
            captureInput(e, b.backEnd, b.type, recType, inputs[ch], second, b.rec);
        }
        if (b.outs[0]) playMonitor(e, b.backEnd, b.type, b.frames, b.outs, b.rec);
        return false;
    }
    if (engineOscillator(e).getOscStatus()) {
        e.analysisAtRest = false;
        if (b.outs[0]) b.backEnd->sineWaveToAudioDriverBuffer(b.type, b.frames, b.outs[0], b.outs[1], b.rec);
        return false;
    }
    // A native stream's start-up mute goes by before a playback that leaves
    // the idle pattern with its change-over starts: a converter that
    // unmuted half way through the fade-in would start on a step.
    const bool muted = (b.type & kTypeNativeDsdStartMute) && isDsdRate(e) && dsdHandover_startReady(e);
    // Acquire: the job's items were written before its start asked to play.
    if (e.playRequest.load(std::memory_order_acquire) == 1 && e.playGate.load(kRelaxed) && !muted) {
        e.analysisAtRest = false;
        return playBuffer(b, r);
    }
    if (b.outs[0]) b.backEnd->copy0DataToAudioDriverBuffer(b.type, b.frames, b.outs[0], b.outs[1], b.rec->outputChannels);
    // A playback its job ended (a failed job) lets its change-overs go.
    if (dsdHandover_engaged(e)) dsdHandover_release(e);
    // A mix-down feeds the track rings from its own thread while the device
    // is stopped: they are cleared on every buffer then, as before.
    const bool mixDown = e.engineStatus.load(kRelaxed) == kEngineBounceFeed;
    if (e.analysisAtRest && !mixDown)
        gAudioThread_keepAnalysisStopped(e, b.frames);
    else
        e.analysisAtRest = gAudioThread_clearAnalysisStopped(e, b.frames) && !mixDown;
    if (tail && b.outs[0]) b.backEnd->writeDsdTailRest(b.type, b.frames, b.outs, b.rec);
    if (e.analysisAtRest && !tail && e.playRequest.load(kRelaxed) == 0 && !e.stopRequest.load(kRelaxed))
        e.streamIdle.store(true, kRelaxed);
    return false;
}

}  // namespace

void bufferSwitchCommon(tEngine &e, CAudioThreadFunc *backEnd, int, int type, int frames, unsigned char **outputs,
                        unsigned char **inputs, tBufferSwitchParams *rec, int recType) {
    if (!backEnd || !outputs || !inputs || !rec) return;
    if (frames < 0) frames = 0;
    // What the other threads asked for since the last buffer: the newest
    // parameter snapshot, oscillator changes, grown buffers.
    e.stream->beginBuffer();
    e.streamIdle.store(false, kRelaxed);
    countBuffer(e, frames);
    unsigned char *outs[kSwitchListEntries];
    pickOutputs(e, outputs, outs);
    rec->flag = 0;
    rec->pointer = nullptr;

    if (rec->inputChannels > 0) e.recBufferFrames.store(backEnd->getCurrentBufferSize(rec->inputFrames), kRelaxed);
    e.wdtCounter.store(e.wdtReload.load(kRelaxed), kRelaxed);
    e.analysis.backEndFftOrder.store(backEnd->getFFTorder(), kRelaxed);

    rec->masterBuffer = e.masterBuf;
    if (!buffersFit(e, backEnd, frames)) {
        // A buffer larger than the stream reserved: silent, and the GUI
        // thread grows the buffers for the next one.
        if (outs[0]) backEnd->copy0DataToAudioDriverBuffer(type, frames, outs[0], outs[1], rec->outputChannels);
        rtDiag_raise(e, kRtDiagBufferTooLarge, frames);
        return;
    }

    // The GUI's settings for this whole buffer, and what other threads
    // asked of the modulator and the fade smoother.
    const tEngineParams &params = e.stream->params();
    rec->params = &params;
    engineApplyOutputRequests(e);
    if (!e.dsmInitialised) {
        e.dsm5th.initDsm5thIntegrators(44100);
        e.dsm5th.initDsm5thPeakLevel();
        e.dsmInitialised = true;
    }
    const int bits = backEnd->getBitLength(type);
    checkStopRequest(e, frames);
    tRingPositions r;
    readRingPositions(e, params, frames, r);
    checkPlayGate(e, r.produced, r.consumed);
    // A tail left over from the last buffer goes out first, if nothing new
    // plays meanwhile.
    const bool tail = e.dsdTailPending;
    e.dsdTailPending = false;

    if (outs[0]) backEnd->copy0DataToAudioDriverBuffer(type, frames, outs[0], outs[1], rec->outputChannels);
    e.inputChannels.store(rec->inputChannels, kRelaxed);
    rec->captureWriteOffsets = e.captureWriteOffset;
    rec->outputOffset = 0;
    rec->capturedFrames = 0;

    const tBufferCall call{e, params, backEnd, type, frames, bits, outs, rec};
    const bool pureTail = runBranch(call, r, inputs, recType, tail);
    checkEndOfMaterial(e, pureTail);
    engineShowFadeLevel(e);
}

namespace {

// One pass of a device cycle through the buffer switch, with the stream's
// own back-end.
void runPass(tEngine &e, tDeviceStream &stream, int type, int frames, unsigned char *out, unsigned char *in,
             int inChannels, const tCoreAudioParams *params, int outChannels, unsigned int recType) {
    tBufferSwitchParams rec;
    rec.inputChannels = inChannels;
    rec.outputChannels = outChannels;
    if (params) {
        rec.firstOutputChannel = params->outChannelOffset;
        rec.firstInputChannel = params->inChannelOffset;
        rec.inputFrames = params->inFrames;
    }
    // One interleaved buffer per direction carries every channel: whichever
    // output (or input) the monitor starts at, it is this buffer, never the
    // other direction's.
    unsigned char *outputs[kSwitchListEntries] = {out, out, out, out};
    unsigned char *inputs[kSwitchListEntries] = {in, in, in, in};
    // A stream is set up before it calls; without its back-end (it could
    // not be made) nothing is written, and the device's buffer keeps the
    // silence the device layer put there.
    if (CAudioThreadFunc *backEnd = stream.backEnd())
        bufferSwitchCommon(e, backEnd, 0, type, frames, outputs, inputs, &rec, int(recType));
}

// The buffers that must hold a whole device buffer (the mute pattern at DSD
// rates, the test signal, the master and mixing buffers, the back end's) for
// `frames`, made aside on the GUI or control thread, never on the device
// thread. Null when nothing needs to grow or an allocation failed: then
// nothing changes, and a buffer that does not fit makes its users write
// nothing.
tStreamBuffers *makeGrownBuffers(tEngine &e, tDeviceStream &stream, int frames, bool dsd) {
    auto *b = new (std::nothrow) tStreamBuffers;
    if (!b) return nullptr;
    bool any = false, ok = true;
    if (frames > e.mutePatBits && (dsd || isDsdRate(e))) {
        const uint64_t half = (uint64_t(frames) + 7) / 8 + kMuteSlackBytes;
        b->mutePat = static_cast<uint8_t *>(_aligned_malloc(2 * half, 16));
        if (b->mutePat) std::memset(b->mutePat, gMuteDirectTable[e.delayConvFirMute.load(kRelaxed) & 7], 2 * half);
        b->mutePatHalf = int32_t(half);
        b->mutePatBits = int32_t((half - kMuteSlackBytes) * 8);
        ok = ok && b->mutePat;
        any = true;
    }
    if (e.sineWaveBufSize < frames) {
        b->sine[0] = allocFrames(frames);
        b->sine[1] = allocFrames(frames);
        b->sineFrames = frames;
        ok = ok && b->sine[0] && b->sine[1];
        any = true;
    }
    if (e.masterBufFrames < frames || !e.masterBuf[0] || !e.masterBuf[1]) {
        b->master[0] = allocFrames(frames);
        b->master[1] = allocFrames(frames);
        b->masterFrames = frames;
        ok = ok && b->master[0] && b->master[1];
        any = true;
    }
    if (!workBuffersFit(e, frames)) {
        const int n = std::max(frames, int(kMixFramesInitial));
        b->mixTrack = allocFrames(n);
        b->mixFx = allocFrames(n);
        b->mixFrames = n;
        ok = ok && b->mixTrack && b->mixFx;
        any = true;
    }
    if (!stream.backEnd()->fits(frames)) {
        ok = ok && gCAudioThreadCoreAudioFunc::makeBuffers(frames, b->dsdBuf, &b->work, &b->dsdCapacity);
        any = true;
    }
    if (!any || !ok) {
        freeStreamBuffers(b);
        return nullptr;
    }
    return b;
}

}  // namespace

void bufferSwitchCoreAudioQueue(tEngine &e, unsigned int, int type, int frames, unsigned char *out, unsigned char *in,
                                int inChannels, tCoreAudioParams *params, int outChannels, unsigned int recType) {
    tDeviceStream &stream = *e.stream;
    // A separate input device's pass (no output) runs on its own thread:
    // it hands its input over to the output's callback, which takes it at
    // its next buffer's start, so that one thread alone works on the engine.
    if (!out && in && stream.takesInput()) {
        stream.postInput(type, in, inChannels, params, recType);
        return;
    }
    stream.runInputs([&](const tDeviceStream::tInputPass &pass) {
        runPass(e, stream, pass.type, 0, nullptr, pass.bytes, pass.channels, &pass.layout, 0, pass.recType);
    });
    runPass(e, stream, type, frames, out, in, inChannels, params, outChannels, recType);
}

void bufferSwitchReserve(int frames, bool dsd) {
    if (frames < 1) return;
    tEngine &e = engine();
    tDeviceStream &stream = *e.stream;
    // What the stream's buffers need besides these: its back-end and the
    // master analysis rings it feeds (made once, kept).
    if (!stream.prepareBackEnd()) return;
    (void)analysisMasterRings(e);
    // The analysis scratch grows only while no callback runs (a chunk beyond
    // it only shortens the analysis feed); the mixing buffers with it.
    if (!stream.running()) (void)reserveMixingBuffers(frames);
    // A running stream takes the rest at its next buffer's start and hands
    // the ones they replace back to be freed; a stopped one at once.
    tStreamBuffers *b = makeGrownBuffers(e, stream, frames, dsd);
    if (b && !stream.postBuffers(b)) freeStreamBuffers(b);
}

// The GUI timer's side of the device thread's diagnostics: what they ask
// of the stream is done here, where its buffers are grown, before they are
// reported.
uint32_t rtDiag_drain() {
    tEngine &e = engine();
    int64_t v[kRtDiagCount] = {};
    const uint32_t raised = rtDiag_take(e, v);
    if (raised & kRtDiagBufferTooLarge) bufferSwitchReserve(int(v[rtDiag_index(kRtDiagBufferTooLarge)]));
    // Requests that found the device's ring full go now, and what it handed
    // back is freed.
    engineRequestsFlush();
    rtDiag_report(raised, v);
    return raised;
}

void bufferSwitchPrepareLayouts(int outType, int outType2, int inType) {
    engine().stream->prepareLayouts(outType, outType2, inType);
}

// ---- Read by the GUI timer -------------------------------------------------------------

int64_t gAudioThread_getCurrentOutSampleCount() { return engine().outputFrameCount.load(kRelaxed); }

int gAudioThread_getAudioBufferFrameSize() { return engine().lastBufferFrames.load(kRelaxed); }

int gAudioThread_getRecBufferFrameSize() { return engine().recBufferFrames.load(kRelaxed); }

bool gAudioThread_getBufferSizeChangedFlag() { return engine().bufferSizeChanged.load(kRelaxed); }

void gAudioThread_clearBufferSizeChanged() {
    engine().bufferSizeChanged.store(false, kRelaxed);
    engine().prevBufferSize.store(-1, kRelaxed);
}

int gAutioThread_getInputChannels() { return engine().inputChannels.load(kRelaxed); }

bool gAudioThread_getPlayStarted() { return engine().playStarted.exchange(false, kRelaxed); }

bool gAudioThread_getPlayTimeoutFlag() { return engine().playTimeoutFlag.load(kRelaxed); }

void gAudioThread_clearPlayTimeoutFlag() { engine().playTimeoutFlag.store(false, kRelaxed); }

uint64_t getPlayingSample() { return uint64_t(engine().playingSample.load(kRelaxed)); }

int getNumBufBlks() { return engine().numBufBlk.load(kRelaxed); }

int64_t bufferSwitch_chunkFrames(int64_t offset, int64_t blockFrames, int64_t framesToPlay, int64_t remaining) {
    return chunkBefore(offset + framesToPlay - blockFrames, framesToPlay, remaining);
}
