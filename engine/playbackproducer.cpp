#include "engine/playbackproducer.h"

#include <QString>

#include <algorithm>
#include <atomic>

#include "audiofile/audiohelpers.h"
#include "dsp/dsm5th.h"
#include "engine/devicestream.h"
#include "engine/dsdhandover.h"
#include "engine/engineparams.h"
#include "engine/enginestate.h"
#include "engine/memorder.h"
#include "trace/debugclient.h"

namespace {


constexpr int kSpliceLength = 8;
constexpr int kSpliceLengthDsd64 = 4;  // DSD64 output of a source above 38.4 kHz
constexpr uint32_t kSpliceHighSourceRate = 38399;
constexpr int kConvDelayBits = kDsmOutputLag;  // what the modulator's splice window adds

// Device rate per rate index; unused indices give 1 so that nothing divides
// by zero.
constexpr int32_t kPlayFsTable[24] = {
    44100, 48000, 88200, 96000, 176400,  192000,  352800,   384000,   705600, 768000, 1, 1,
    1,     1,     1,     1,     2822400, 5644800, 11289600, 22579200, 1,      1,      1, 1,
};

// The change-overs of the play job running on this thread (track 0's, at a
// DSD rate): set by ClassMorphex::apply for the length of the job, which
// the library converts on the thread that calls it.
thread_local tDsdJob *tChangeOvers = nullptr;

// The number of the job running on this thread (Transaction::mNumber), set
// by ClassMorphex::apply for the length of the job; 0 outside a job.
thread_local uint64_t tJobNumber = 0;

// A STOP marked this thread's job (tEngine::jobsStopped).
bool jobMarkedStopped() {
    return tJobNumber != 0 && tJobNumber <= engine().jobsStopped.load(std::memory_order_acquire);
}

// What the change-overs need of the producer now (done: the job has made
// its last block). False while its start is not prepared.
bool serveChangeOvers(bool done) { return !tChangeOvers || dsdHandover_produce(engine(), *tChangeOvers, done); }

// The job's first block that may play: the engine plays from the next
// device buffer on. The job's items and command block were written before.
void startPlaying() {
    engine().engineStatus.store(kEnginePlaying, std::memory_order_release);
    // Release: the device reads the items from the buffer that sees this on.
    engine().playRequest.store(1, std::memory_order_release);
    engine().startMode.store(kStartNone, kRelaxed);
    engine().playStarted.store(true, kRelaxed);
}

int64_t ringLimit() { return int64_t(engine().numBufBlk.load(kRelaxed) - 1) * engine().ringBlockFrames.load(kRelaxed); }

// The library frees the track's ring as soon as the callback that ends the
// job returns. Take it away from the readers first (the idle tables, the
// withdrawn flag) and wait for a reader that started before: a device that
// comes back (or was never told of the stop) must not read freed blocks.
// ClassMorphex::apply gives the ring back when the job has returned.
void withdrawRing(int track) {
    engine().trackPcmBlocks[track].store(engine().dummyPlayTable, std::memory_order_seq_cst);
    engine().trackDsdBlocks[track].store(engine().dsdIdleTable[track], std::memory_order_seq_cst);
    engine().ringWithdrawn[track].store(true, std::memory_order_seq_cst);
    while (engine().mixBusy[track].load(std::memory_order_seq_cst) ||
           (track == 0 && dsdHandover_ringInUse(engine())))
        waitThread(1);
}

// The end of a job that was stopped while it waited for ring space.
int producerStopped(int track, unsigned int *com) {
    withdrawRing(track);
    engine().stopRequest.store(false, kRelaxed);
    __atomic_fetch_and(com, ~uint32_t(kMorphexComFeedOnly), __ATOMIC_RELAXED);
    engine().convertPath[track].store(kConvPathEnded, kRelaxed);
    return -1;
}

// A stop asked for while the job still waits to start (its start's
// change-over is being prepared, the engine does not play yet): the device
// has nothing of this playback to fade, so the jobs end here, before the
// first bit sounds. A stop the device has already carried out counts the
// same: it told the job through the abort word, or, carried out or forced
// before the job had started (no job to tell), the STOP's mark on the job
// stands.
bool stoppedBeforeStart() {
    if (engine().startMode.load(kRelaxed) != kStartPlay) return false;
    if (engine().engineStatus.load(std::memory_order_acquire) == kEnginePlaying) return false;
    return engine().stopRequest.load(std::memory_order_acquire) || engine().convAbort.load(kRelaxed) ||
           jobMarkedStopped();
}

// The end of a job stopped before its start. Track 0's job answers the
// stop: no start is left pending and the request is taken back; the jobs
// of further tracks leave both to it. The library reports the end as a
// cancelled conversion, which the window takes as a normal end.
int endBeforeStart(int track, unsigned int *com) {
    if (track != 0) {
        withdrawRing(track);
        __atomic_fetch_and(com, ~uint32_t(kMorphexComFeedOnly), __ATOMIC_RELAXED);
        engine().convertPath[track].store(kConvPathEnded, kRelaxed);
        return -1;
    }
    engine().startMode.store(kStartNone, kRelaxed);
    engine().convAbort.store(false, kRelaxed);
    if (DebugClient::sDebugLevel >= 10)
        DebugClient::SendTrace(QStringLiteral("Play stopped before start"), "MAIN", 10, "../audioThread", 1277,
                               "convert1blockFin");
    return producerStopped(track, com);
}

// The engine after a job has returned: stopped, its ring given back.
void endJob(int track, int command, int result, tMorphexCom &com) {
    engine().diff1[track].store(-1, kRelaxed);
    engine().diff2[track].store(-1, kRelaxed);
    if (result < 0) engine().convFailed.store(true, kRelaxed);
    engine().engineStatus.store(kEngineStopped, kRelaxed);
    engine().playRequest.store(0, kRelaxed);
    // Sequentially consistent, as the device's mark and look in carryOutStop:
    // either it sees the cleared word, or this end sees its mark.
    __atomic_store_n(&com.command, 0u, __ATOMIC_SEQ_CST);
    engine().playGate.store(false, kRelaxed);
    // A stop the device carries out now may have seen this job's word still
    // set: its abort is cleared only once posted, not left for the next job.
    if (engine().abortPosting.load(std::memory_order_seq_cst)) {
        const int32_t path = engine().convertPath[track].load(kRelaxed);
        engine().convertPath[track].store(kConvPathWaitAbortPost, kRelaxed);
        while (engine().abortPosting.load(std::memory_order_acquire)) waitThread(1);
        engine().convertPath[track].store(path, kRelaxed);
    }
    engine().convAbort.store(false, kRelaxed);
    // A mix-down feed leaves its ring state to the mix-down, which may still
    // be taking the last blocks of the other tracks.
    if (command != kMorphexCmdBounceFeed) clearBufferParameters();
    engine().ringWithdrawn[track].store(false, std::memory_order_seq_cst);
}

}  // namespace

int32_t ClassMorphex::playFsOfRateIndex(uint32_t rateIndex) { return rateIndex < 24 ? kPlayFsTable[rateIndex] : 1; }

tJobRateSetUp ClassMorphex::setUpJobRate(uint32_t rateIndex, uint32_t srcRate, tMorphexCom *com) {
    tJobRateSetUp s;
    s.playFs = playFsOfRateIndex(rateIndex);
    engine().playFs.store(s.playFs, kRelaxed);
    const double fs = s.playFs;

    // Fade smoothing of the device output and the glide of the modulator's
    // mute pattern (per output byte at DSD rates).
    // The device thread takes them over at its next buffer
    // (engineApplyOutputRequests), before the job's first block can play.
    double c;
    bool pure = false;
    if ((rateIndex & ~3u) == 16) {
        s.fadeCoef = lpf::coefFor(0.03, s.playFs / 500);
        c = 1.0 - 2.0 / (fs * 0.125 * 0.06 / lpf::kLn10 + 1.0);
        pure = srcRate == static_cast<uint32_t>(s.playFs);
        if (!pure) engine().dsdPure.store(false, kRelaxed);
    } else {
        s.fadeCoef = lpf::coefFor(0.01, fs);
        c = 1.0 - 2.0 / (fs * 0.02 / lpf::kLn10 + 1.0);
        engine().dsdPure.store(false, kRelaxed);
    }
    s.mutePatCoef = c;
    engine().dsdPureJob.store(pure, kRelaxed);
    engine().fadeCoefRequest.store(s.fadeCoef, kRelaxed);
    engine().mutePatCoefRequest.store(c, kRelaxed);

    if (s.playFs < kDsdRateFloor && srcRate < static_cast<uint32_t>(kDsdRateFloor)) {
        s.analysisRate = s.playFs;
        s.spliceLength = kSpliceLength;
    } else {
        // A DSD source is cut at byte boundaries, as the library cuts it.
        // A PCM source's frames are no bits of a byte: its range stays as
        // given, or a DSD output would start up to 7 source frames early
        // and end up to 7 short of its out point.
        if (com && srcRate >= static_cast<uint32_t>(kDsdRateFloor)) {
            com->startSample -= com->startSample % 8;
            com->endSample -= com->endSample % 8;
        }
        if (engine().meterFirInterval.load(kRelaxed) < 1) engine().meterFirInterval.store(1, kRelaxed);
        s.analysisRate = s.playFs / engine().meterFirInterval.load(kRelaxed);
        s.spliceLength =
            s.playFs == kDsdRateFloor && srcRate > kSpliceHighSourceRate ? kSpliceLengthDsd64 : kSpliceLength;
    }
    engine().spliceLenRequest.store(s.spliceLength, kRelaxed);
    // The library's analysis tables are not touched here: the mixer-analysis
    // thread reads them while jobs start, and it prepares them itself for
    // the rate of what the rings hold (from the device's rate and the
    // decimation above) at the start of its next cycle.
    return s;
}

bool ClassMorphex::hasAutomation(const tDspVolItem *items, int count) {
    if (!items) return false;
    for (int i = 0; i < count && items[i].start != kDspVolEnd; ++i) {
        const tDspVolItem &e = items[i];
        if (e.level != 0.0 && e.level != 1.0) return true;
        if (i > 0) {
            const tDspVolItem &p = items[i - 1];
            if (e.level != p.level && e.start != p.start && p.direction != 0) return true;
        }
    }
    return false;
}

namespace {

// The engine as the job's first block finds it: a playback or mix-down feed
// fades in (and wakes a resting device), the track's counters start afresh,
// the play position is the job's start at the device rate, and the job is
// the one running.
void startJob(int command, int track, tMorphexParam &record, int32_t playFs, uint32_t srcRate) {
    if (command == kMorphexCmdPlay || command == kMorphexCmdBounceFeed) {
        engine().startMode.store(command == kMorphexCmdPlay ? kStartPlay : kStartBounce, kRelaxed);
        for (int c = 0; c < 2; ++c) {
            engine().fadeAck[c].store(0, kRelaxed);
            engine().fadeReq[c].store(kFadeInBit, kRelaxed);
        }
        // The device calls again before the first block is converted.
        deviceStreamWake();
    }
    engine().consumedCount[track].store(0, kRelaxed);
    engine().trackBlockFrames[track].store(1, kRelaxed);
    engine().firstConverted[track].store(0, kRelaxed);
    // The end flag speaks of this job: left standing from the last one it
    // would tell the mix-down (and anyone pacing a device on it) that the
    // material is already all there.
    engine().jobEnded[track].store(false, kRelaxed);

    // 128-bit product: a long DSD file times a DSD rate leaves 64 bits.
    const __int128 start = static_cast<__int128>(record.startOffset) + record.com.startSample;
    engine().playingSample.store(srcRate ? static_cast<int64_t>(start * playFs / srcRate) : 0, kRelaxed);
    engine().runningCom.store(&record.com, kRelaxed);
}

// What the job's command block asks of the library beyond the conversion:
// the automation, the ring's size and lead, and the tag.
void shapeJob(int command, int track, const tDspVolItem *items, const tID3tagInfo *tag, tMorphexCom &com) {
    // The real-time path reads the automation of track 0 only (the lone
    // track whose pure DSD it may pass); the jobs of further tracks run at
    // the same time on their own threads and leave the table alone.
    // Acquire: the device read the last job's items up to the buffer that
    // stopped the engine (endPlayback's release); they are rewritten after.
    if (track == 0) {
        (void)engine().engineStatus.load(std::memory_order_acquire);
        for (int i = 0; i < kRtVolItems; ++i) engine().volItems[i] = items[i];
    }
    com.envelopeActive = ClassMorphex::hasAutomation(items, kJobVolItems) ? 1 : 0;

    com.pureDsdFeed = 0;
    engine().numBufBlk.store(kRingBlocks, kRelaxed);
    // The callback of a job that writes a file returns before it touches a
    // block (convert1blockFin), and nothing else reads that job's ring: one
    // slot spares the memory of 63 blocks (up to 3 MB each) that would be
    // filled for nobody.
    com.ringBlocks = comWritesFile(comWord(&com)) ? 1 : kRingBlocks;
    const tEngineParamsHold params;
    const tMixParam *mix = engineMixOf(*params);
    com.multiTrack = mix && mix->trackCount >= 2 ? 1 : 0;
    // A single track's playback ring holds a second ahead of the device
    // rather than 64 blocks (up to 190 MB at DSD64); the library says how
    // many blocks that took with the first one. Mixed tracks share one
    // block count, so their rings keep the full size.
    com.ringLeadMs = command == kMorphexCmdPlay && !com.multiTrack ? kPlayRingLeadMs : 0;
    com.tag = tag;
}

tMorphexSendParams sendParamsOf(tMorphexParam &record, int command) {
    tMorphexSendParams send;
    send.progress = &record.progress;
    send.rateIndex = record.rateIndex;
    send.fileType = record.fileType;
    send.option = record.option;
    send.bits = record.bits;
    send.srcChannels = record.srcChannels;
    send.outChannels = record.outChannels;
    send.mode = record.mode;
    send.command = static_cast<uint32_t>(command);
    return send;
}

}  // namespace

int ClassMorphex::apply(int command, tMorphexParam *record, tMorphexAPIs entries, tAudioFileInfo *fileInfo, tTimeInfo *,
                        tDspVolItem *items, const tID3tagInfo *tag) {
    const int track = record ? engineTrackSlot(record->com.track) : -1;
    if (track < 0 || !fileInfo || !items) {
        engine().convFailed.store(true, kRelaxed);
        return kClassMorphexErrTrack;
    }
    if (!entries.morphexert) {
        engine().convFailed.store(true, kRelaxed);
        return kClassMorphexErrNoLibrary;
    }
    tMorphexCom &com = record->com;
    const uint32_t srcRate = fileInfo->sampleRate;
    const tJobRateSetUp rate = setUpJobRate(record->rateIndex, srcRate, &com);
    startJob(command, track, *record, rate.playFs, srcRate);
    shapeJob(command, track, items, tag, com);
    tMorphexSendParams send = sendParamsOf(*record, command);
    // Track 0's playback at a DSD rate leaves and reaches the idle pattern
    // through the change-overs prepared here (engine/dsdhandover.h).
    tDsdJob changeOvers;
    if (command == kMorphexCmdPlay && track == 0) {
        int64_t predicted = -1;
        if (srcRate > 0 && com.endSample > com.startSample)
            predicted = int64_t(static_cast<__int128>(com.endSample - com.startSample) * rate.playFs / srcRate);
        dsdHandover_jobBegin(engine(), changeOvers, rate.playFs, srcRate, predicted);
        tChangeOvers = &changeOvers;
    }
    tJobNumber = mNumber;

    if (DebugClient::sDebugLevel >= 10)
        DebugClient::SendTrace(QStringLiteral("MorphexRead :"), "MAIN", 10, "../audioThread", 1277, "apply");

    const wchar16 *const sources[1] = {reinterpret_cast<const wchar16 *>(record->srcPath.c_str())};
    const int result =
        entries.morphexert(reinterpret_cast<const wchar16 *>(record->dstPath.c_str()), sources, nullptr, &send,
                           record->panVol, &record->fileCount, &com, &CMorphexCallback::convert1blockFin,
                           checkPlayStatus, items, morphexErrCallback, morphexWorkingCallback);

    tChangeOvers = nullptr;
    tJobNumber = 0;
    endJob(track, command, result, com);
    return result;
}

int CMorphexCallback::convert1blockFin(uint64_t produced, int, int trackBlockFrames, int, int blockBytes,
                                       void *pcmBlocks, unsigned char **dsdBlocks, int filterLen, int trackArg,
                                       int rate, unsigned int *com) {
    const int track = engineTrackSlot(trackArg);
    if (track < 0 || !com) return -1;
    engine().convertPath[track].store(kConvPathInCallback, kRelaxed);
    engine().firstConverted[track].store(1, kRelaxed);
    engine().testCount[track].fetch_add(1, kRelaxed);

    if (comWritesFile(__atomic_load_n(com, __ATOMIC_RELAXED)))
        return engine().convAbort.exchange(false, kRelaxed) ? -1 : 0;

    engine().convFirLen.store(filterLen, kRelaxed);
    engine().delayConvFir.store((filterLen - 1) / 2 + kConvDelayBits, kRelaxed);
    engine().delayConvFirMute.store(kConvDelayBits, kRelaxed);

    // Publish: pointers and sizes first, the count last.
    engine().trackPcmBlocks[track].store(pcmBlocks ? static_cast<double **>(pcmBlocks) : engine().dummyPlayTable,
                                         kRelaxed);
    engine().trackDsdBlocks[track].store(dsdBlocks ? dsdBlocks : engine().dsdIdleTable[track], kRelaxed);
    engine().trackBlockFrames[track].store(trackBlockFrames, kRelaxed);
    engine().ringBlockFrames.store(rate < kDsdRateFloor ? blockBytes >> 4 : blockBytes * 8, kRelaxed);
    // A ring made for a lead may be shorter than the 64 blocks the device
    // and the lead limit count with until now. com is the job's command
    // block, whose first word it points to.
    const auto *jobCom = reinterpret_cast<const tMorphexCom *>(com);
    if (jobCom->ringLeadMs > 0)
        engine().numBufBlk.store(std::clamp<int32_t>(jobCom->ringBlocks, 1, kRingBlocks), kRelaxed);
    const int64_t made = static_cast<int64_t>(produced);
    dsdHandover_readBlock(engine(), made);  // a slow read a test asked for
    engine().producedCount[track].store(made, std::memory_order_release);

    if (engine().startMode.load(kRelaxed) == kStartPlay || engine().engineStatus.load(kRelaxed) == kEnginePlaying) {
        if (stoppedBeforeStart()) return endBeforeStart(track, com);
        // Acquire: the consumer's reads of the slot the library fills next
        // are over before it does.
        // Nor while the hand-over's helper repeats a fade from a block
        // that the next one would refill.
        while (made - engine().consumedCount[track].load(std::memory_order_acquire) > ringLimit() ||
               (track == 0 && dsdHandover_ringHeld(engine(), made, ringLimit()))) {
            if (stoppedBeforeStart()) return endBeforeStart(track, com);
            const int32_t status = engine().engineStatus.load(std::memory_order_acquire);
            if (status == kEngineStopped) return producerStopped(track, com);
            if (status != kEnginePlaying && engine().startMode.load(kRelaxed) == kStartNone) return 0;
            (void)serveChangeOvers(false);
            if (tChangeOvers)
                dsdHandover_wait(engine(), 10);
            else
                waitThread(10);
            engine().convertPath[track].store(kConvPathWaitPlay, kRelaxed);
        }
        // A start that is not prepared yet waits for more of the ring. Its
        // render takes a while: a stop asked for meanwhile ends the job
        // before anything plays. One asked for after the start is the
        // device's to carry out.
        const bool ready = serveChangeOvers(false);
        if (stoppedBeforeStart()) return endBeforeStart(track, com);
        if (ready && engine().startMode.load(kRelaxed) == kStartPlay) startPlaying();
    } else if (engine().startMode.load(kRelaxed) == kStartBounce ||
               engine().engineStatus.load(kRelaxed) == kEngineBounceFeed) {
        int64_t lead = made - engine().bouncedCount[track].load(std::memory_order_acquire);
        engine().diff1[track].store(lead, kRelaxed);
        engine().diff2[track].store(ringLimit(), kRelaxed);
        while (lead > ringLimit()) {
            waitThread(10);
            const int32_t status = engine().engineStatus.load(kRelaxed);
            if (status == kEngineStopped) return producerStopped(track, com);
            if (status != kEngineBounceFeed && engine().startMode.load(kRelaxed) == kStartNone) return 0;
            engine().testCount[track].fetch_add(1, kRelaxed);
            engine().convertPath[track].store(kConvPathWaitBounce, kRelaxed);
            lead = made - engine().bouncedCount[track].load(std::memory_order_acquire);
            engine().diff1[track].store(lead, kRelaxed);
        }
        if (engine().startMode.load(kRelaxed) == kStartBounce) {
            engine().engineStatus.store(kEngineBounceFeed, std::memory_order_release);
            engine().startMode.store(kStartNone, kRelaxed);
        }
    } else {
        if (engine().engineStatus.load(kRelaxed) == kEngineStopped || engine().convAbort.exchange(false, kRelaxed)) {
            withdrawRing(track);
            return -1;
        }
    }
    engine().convertPath[track].store(kConvPathReturned, kRelaxed);
    return 0;
}

int checkPlayStatus(int trackArg) {
    // A STOP or the device's ask ends the wait at once: its render is
    // placed by when it began.
    if (tChangeOvers)
        dsdHandover_wait(engine(), 30);
    else
        waitThread(30);
    const int track = engineTrackSlot(trackArg);
    if (track < 0) return -1;
    // The ring is complete: a start that waited for more of it, and the
    // material's end, are prepared before anyone is told the job ended.
    const bool ready = serveChangeOvers(true);
    if (stoppedBeforeStart()) {
        if (track == 0) {
            engine().startMode.store(kStartNone, kRelaxed);
            engine().convAbort.store(false, kRelaxed);
            engine().stopRequest.store(false, kRelaxed);
        }
        engine().jobEnded[track].store(true, kRelaxed);
        withdrawRing(track);
        return -1;
    }
    if (ready && engine().startMode.load(kRelaxed) == kStartPlay) startPlaying();
    engine().jobEnded[track].store(true, kRelaxed);
    // Acquire: a playback the device ended is done with the ring first.
    const int32_t status = engine().engineStatus.load(std::memory_order_acquire);
    if (status == kEnginePlaying) return 0;
    if (status == kEngineBounceFeed) {
        engine().bounceEnded[track].store(true, kRelaxed);
        if (!engine().bounceFinished.load(kRelaxed)) return 0;
    }
    withdrawRing(track);
    return -1;
}

int checkPlayStatusImmd() { return checkPlayStatusDo(0); }

int checkPlayStatusDo(int trackArg) {
    const int32_t status = engine().engineStatus.load(kRelaxed);
    if (status == kEnginePlaying) return 0;
    if (status != kEngineBounceFeed) return -1;
    const int track = engineTrackSlot(trackArg);
    if (track >= 0) engine().bounceEnded[track].store(true, kRelaxed);
    return engine().bounceFinished.load(kRelaxed) ? -1 : 0;
}

int morphexErrCallback(int trackArg) {
    const int track = engineTrackSlot(trackArg);
    if (track < 0) return 0;
    withdrawRing(track);
    return 0;
}

int morphexWorkingCallback(long long *) { return 0; }

void clearBounceParam() {
    engine().bounceFinished.store(false, kRelaxed);
    engine().convFailed.store(false, kRelaxed);
    for (int t = 0; t < kMaxTracks; ++t) {
        engine().bouncedCount[t].store(0, kRelaxed);
        engine().jobEnded[t].store(false, kRelaxed);
        engine().bounceEnded[t].store(false, kRelaxed);
    }
}

void setFinishBounceFlag() { engine().bounceFinished.store(true, kRelaxed); }

int getBounceFlag(int track) {
    const int t = engineTrackSlot(track);
    return t >= 0 && engine().bounceEnded[t].load(kRelaxed) ? 1 : 0;
}

void reqDspPlay(int request) {
    engine().playRequest.store(request, kRelaxed);
    if (request == 1) deviceStreamWake();
}

int64_t getConvertedCountAndBufBlkSize(int track, int *blockFrames) {
    if (blockFrames) *blockFrames = engine().ringBlockFrames.load(kRelaxed);
    const int t = engineTrackSlot(track);
    return t >= 0 ? engine().producedCount[t].load(std::memory_order_acquire) : 0;
}

int64_t getBouncedSamples(int track) {
    const int t = engineTrackSlot(track);
    return t >= 0 ? engine().bouncedCount[t].load(kRelaxed) : 0;
}

int getFirstConverted(int track) {
    const int t = engineTrackSlot(track);
    return t >= 0 ? engine().firstConverted[t].load(kRelaxed) : -1;
}

int getConvertPath(int track) {
    const int t = engineTrackSlot(track);
    return t >= 0 ? engine().convertPath[t].load(kRelaxed) : -1;
}

int64_t getTestCountMorphex(int track) {
    const int t = engineTrackSlot(track);
    return t >= 0 ? engine().testCount[t].load(kRelaxed) : 0;
}

int64_t getDiffParam(int track, int selector) {
    const int t = engineTrackSlot(track);
    if (t < 0) return 0;
    return selector == 1 ? engine().diff1[t].load(kRelaxed) : engine().diff2[t].load(kRelaxed);
}

int getBounceConvertStatus() { return engine().convFailed.load(kRelaxed) ? 1 : 0; }

int getAudioThreadParam(int track, tAudioThreadRingState *state) {
    const int t = engineTrackSlot(track);
    if (t < 0 || !state) return kClassMorphexErrTrack;
    state->produced = engine().producedCount[t].load(std::memory_order_acquire);
    state->consumed = engine().consumedCount[t].load(kRelaxed);
    state->pcmBlocks = engine().trackPcmBlocks[t].load(kRelaxed);
    state->blockFrames = engine().trackBlockFrames[t].load(kRelaxed);
    return 0;
}
