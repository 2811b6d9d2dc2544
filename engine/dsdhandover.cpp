#include "engine/dsdhandover.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <emmintrin.h>
#include <new>
#include <system_error>
#include <thread>

#include "dsp/dsdchangeover.h"
#include "dsp/dsdjoin.h"
#include "engine/bufferswitch.h"
#include "engine/dsdoutput.h"
#include "engine/engineparams.h"
#include "engine/enginestate.h"
#include "engine/memorder.h"
#include "engine/metering.h"

namespace {

constexpr auto kAcquire = std::memory_order_acquire;
constexpr auto kRelease = std::memory_order_release;
constexpr double kFullScale = 36028797018963968.0;  // 2^55, the modulator's full scale
// A lead from silence needs only its pattern's 50 ms; the programme then
// fades in over the short fade on the device.
constexpr int64_t kSilentLeadMs = 50;

// Renders a test holds back (dsdHandover_holdRenders).
std::atomic<bool> gHoldRunOuts{false}, gHoldEnds{false};
// A STOP's fade run-out is due on the producer (dsdHandover_fadeRunOutDue).
std::atomic<bool> gFadeRunOutDue{false};
// A test's hook after each piece of a repeated fade (dsdHandover_onRepeatPiece).
std::atomic<void (*)(void *)> gRepeatHook{nullptr};
std::atomic<void *> gRepeatArg{nullptr};
// The producer held back by a test while the device plays on by a number
// of frames, however late the producer's thread wakes to see it; bounded,
// so that a device that never does fails the test rather than hanging it.
struct tDeviceHold {
    std::atomic<bool> held{false};
    std::atomic<int64_t> until{0};

    void wait(const tEngine &e, int64_t frames) {
        const tDsdHandover &h = e.handover;
        const int64_t to = h.devicePos.load(std::memory_order_relaxed) + frames;
        const auto t0 = std::chrono::steady_clock::now();
        until.store(to, std::memory_order_relaxed);
        held.store(true, std::memory_order_release);
        while (h.devicePos.load(std::memory_order_relaxed) < to &&
               e.engineStatus.load(std::memory_order_acquire) == kEnginePlaying &&
               std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        held.store(false, std::memory_order_release);
    }
    // Held, and the device has not played the frames yet.
    bool on(const tEngine &e) const {
        return held.load(std::memory_order_acquire) &&
               e.handover.devicePos.load(std::memory_order_relaxed) < until.load(std::memory_order_relaxed);
    }
};

// A producer a test makes late with its stops (dsdHandover_lateStops).
std::atomic<double> gLateStopSeconds{0.0};
std::atomic<int64_t> gLateStopFrames{0};
tDeviceHold gLateStopHold;
// A read a test makes slow (dsdHandover_slowRead).
std::atomic<int64_t> gSlowReadAt{-1};
std::atomic<int64_t> gSlowReadFrames{0};
tDeviceHold gSlowReadHold;

int64_t msFrames(uint32_t rate, int64_t ms) { return int64_t(rate) * ms / 1000 / 8 * 8; }

// Where a STOP's run-out made during its fade begins, before the fade's
// end (on the device's 16-frame chunks).
int64_t runOutOverlap(uint32_t rate) { return (msFrames(rate, kDsdRunOutOverlapMs) + 15) / 16 * 16; }

// The modulator over silence after a fade is repeated in pieces of this
// many frames (whole calls of the device's quiet modulation).
constexpr int64_t kFadePiece = 4096;

// The programme frames a fade's run-out holds at once (tDsdPcm): its 50 ms,
// or one of the device's calls as it fades, which end at the ring's block
// ends of `blockFrames` at the latest.
int64_t fadePcmFrames(uint32_t rate, int64_t blockFrames) {
    return std::max({kFadePiece, runOutOverlap(rate), blockFrames});
}

int64_t gridUp(int64_t f) { return (f + kDsdHandoverGrid - 1) / kDsdHandoverGrid * kDsdHandoverGrid; }
int64_t gridDown(int64_t f) { return f >= 0 ? f / kDsdHandoverGrid * kDsdHandoverGrid : -gridUp(-f); }

// Where the splice's copy puts a file's bits: `delay` (the conversion delay,
// 17 plus half the filter) read as compareDsm lines the copy up, two whole
// bytes and the delay's place in its byte (a place of 0 is a whole byte).
int pureLag(int32_t delay) {
    const int e = ((delay % 8) + 8) % 8;
    return e ? 16 + e : 24;
}

bool eqOn(const tEqSetting &s) { return s.present && s.on; }

uint8_t rotl8(uint8_t b, int r) { return r ? uint8_t((b << r) | (b >> (8 - r))) : b; }

// Track 0's ring as the producer reads it: its DSD bytes and its frames.
struct tRingRead {
    unsigned char **dsd = nullptr;
    double **pcm = nullptr;
    int64_t blockFrames = 1;
    int64_t blocks = 1;
    int64_t end = INT64_MAX;  // the job's last frame + 1, once it has ended
    bool mono = false;
    double **idle = nullptr;

    explicit tRingRead(tEngine &e, int64_t endFrame) {
        dsd = e.trackDsdBlocks[0].load(kAcquire);
        pcm = e.trackPcmBlocks[0].load(kRelaxed);
        blockFrames = std::max<int32_t>(1, e.trackBlockFrames[0].load(kRelaxed));
        blocks = std::max<int32_t>(1, e.numBufBlk.load(kRelaxed));
        end = endFrame;
        mono = gAudioThread_isMonoSource(e, 0);
        idle = e.dummyPlayTable;
    }
    // Byte j of channel c on the ring's byte grid, or `pad` outside the job.
    uint8_t byte(int c, int64_t j, uint8_t pad) const {
        const int64_t f = 8 * j;
        if (j < 0 || f >= end || !dsd) return pad;
        const int64_t block = (f / blockFrames) % blocks;
        const unsigned char *p = dsd[2 * block + (mono ? 0 : c)];
        return p ? p[(f % blockFrames) / 8] : pad;
    }
    // Frames from f of the PCM ring (the modulator's full scale) as far as
    // they lie together in one block, at most n: their two channels
    // interleaved, and how many (*count, at least 1 for n > 0); null where
    // they are outside the job (silence), so that a per-frame loop finds
    // its block once per run rather than once per frame.
    const double *run(int64_t f, int64_t n, int64_t *count) const {
        if (f < 0) {
            *count = std::min(n, -f);
            return nullptr;
        }
        if (f >= end || !pcm || pcm == idle) {
            *count = n;
            return nullptr;
        }
        const int64_t in = f % blockFrames;
        *count = std::min({n, blockFrames - in, end - f});
        const double *p = pcm[(f / blockFrames) % blocks];
        return p ? p + 2 * in : nullptr;
    }
};

// The file's bits as the device plays them, frames [from, from + n) of the
// ring (from on the byte grid): frame t carries the file's bit t - lag, and
// outside the file the idle pattern on the device's own byte grid (its
// bytes, seen from the file's grid, are the idle byte rotated by the lag).
void shiftedSource(const tRingRead &ring, int lag, int64_t from, int64_t n, uint8_t *const out[2]) {
    const int q = lag / 8, r = lag % 8;
    const uint8_t pad = rotl8(kDsdIdleByte, r);
    const int64_t bytes = (n + 7) / 8;
    for (int c = 0; c < 2; ++c)
        for (int64_t k = 0; k < bytes; ++k) {
            const int64_t j = from / 8 + k - q;
            out[c][k] =
                r ? uint8_t((ring.byte(c, j - 1, pad) << (8 - r)) | (ring.byte(c, j, pad) >> r)) : ring.byte(c, j, pad);
        }
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The producer takes a slot to write: its own, or one the device missed or
// played. False while the device holds it.
bool claim(tDsdSlot &s) {
    const int st = s.state.load(kAcquire);
    return st == kDsdSlotFree || st == kDsdSlotMissed || st == kDsdSlotDone;
}

// A slot's last bits: the device writes whole 16-bit words, so the idle
// pattern from `idle` on is whole words too, with idle bytes after the
// render's last.
void finishSlot(tDsdSlot &s, int64_t frames, int64_t idle) {
    s.frames = frames;
    s.fadesOut = false;
    s.mark = std::min((std::min(idle, frames) + 15) / 16 * 16, s.bits.capacity * 8);
    for (int c = 0; c < 2; ++c)
        std::memset(s.bits.bytes[c].get() + frames / 8, kDsdIdleByte, size_t(s.bits.capacity - frames / 8));
}

void publishSlot(tDsdSlot &s, uint32_t job) {
    s.job.store(job, kRelaxed);
    s.state.store(kDsdSlotReady, kRelease);
}

// The automation holds exactly 1 from the play position over `frames`.
bool automationAtUnity(tEngine &e, int64_t frames) {
    const double x = double(e.playingSample.load(kRelaxed));
    int a = -1, b = -1;
    const double l0 = bufferSwitch_automationLevel(e.volItems, x, &a);
    const double l1 = bufferSwitch_automationLevel(e.volItems, x + double(frames), &b);
    return l0 == 1.0 && l1 == 1.0 && a == b;
}

// One track with nothing that keeps a state: no equaliser, no effect.
bool loneTrack(const tEngineParams &p) {
    return p.haveMix && p.mix.trackCount == 1 && !eqOn(p.trackEq[0]) && !eqOn(p.masterEq) && !p.mix.fxOn;
}

// The programme's first frames as the device mixes a lone track at unity
// fade with nothing that keeps a state (no equaliser, no effect): the
// mixer's matrix, the master gain, the polarity and the monitor volume,
// full scale 1.0. False for a mix the producer cannot repeat.
bool simpleMix(const tRingRead &ring, int64_t frames, double *pcm) {
    const tEngineParamsHold held;
    const tEngineParams &p = *held;
    if (!loneTrack(p)) return false;
    const tMixChParam &ch = p.mix.ch[0];
    const double sign = p.polarityInvert ? -1.0 : 1.0;
    const double g[2] = {p.mix.masterGain * sign * p.masterVol[0] / kFullScale,
                         p.mix.masterGain * sign * p.masterVol[1] / kFullScale};
    for (int64_t i = 0; i < frames;) {
        int64_t n = 0;
        const double *src = ring.run(i, frames - i, &n);
        for (const int64_t to = i + n; i < to; ++i, src = src ? src + 2 : nullptr) {
            const double l = src ? src[0] : 0.0, r = src ? src[1] : 0.0;
            pcm[2 * i] = (ch.LL * l + ch.RL * r) * g[0];
            pcm[2 * i + 1] = (ch.LR * l + ch.RR * r) * g[1];
        }
    }
    return true;
}

// ---- The producer's renders ----------------------------------------------------------------

// The start of a file played as it is.
bool renderPureStart(tEngine &e, tDsdJob &j, const tRingRead &ring, int64_t frames, int64_t fade) {
    tDsdSlot &s = e.handover.start;
    if (!j.src.reserve(frames + kDsmOutputLag + 64) || !s.bits.reserve(frames + 64)) return false;
    uint8_t *const src[2] = {j.src.bytes[0].get(), j.src.bytes[1].get()};
    shiftedSource(ring, j.lag, 0, frames + kDsmOutputLag + 8, src);
    const uint8_t *const in[2] = {src[0], src[1]};
    uint8_t *const out[2] = {s.bits.bytes[0].get(), s.bits.bytes[1].get()};
    int64_t from = frames;
    // A STOP during the fade-in leaves it at a mark (dsdHandover_advance)
    // rather than waiting for the join into the file's bits.
    std::unique_ptr<classDsm5th[]> marks(new (std::nothrow) classDsm5th[kDsdLeadMarks]);
    tDsdChangeOverMarks m;
    m.state = marks.get();
    m.cap = marks ? int(kDsdLeadMarks) : 0;
    if (dsdChangeOverStart(j.rate, in, frames, fade, out, &from, &m) != kDsdChangeOverOk) return false;
    // The device copies the file's bits itself from the slot's end: the
    // render must have joined them a little before.
    if (from > frames - kDsdHandoverGrid) return false;
    s.at.store(0, kRelaxed);
    s.frames = frames;
    s.mark = frames;
    s.pure = true;
    s.rampIn = false;
    for (int k = 0; k < m.count; ++k) dsdHandover_copyState(m.state[k], s.marks[k]);
    s.markCount = m.count;
    s.markFirst = m.firstAt;
    // The splice's history: the file's three bytes before the slot's end.
    const uint8_t pad = rotl8(kDsdIdleByte, j.lag % 8);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 3; ++k) s.hist[c][k] = ring.byte(c, frames / 8 - 3 + k, pad);
    return true;
}

// The lead of a stream the device's modulator makes.
bool renderLead(tEngine &e, tDsdJob &j, const tRingRead &ring, int64_t fade) {
    tDsdSlot &s = e.handover.start;
    int64_t frames = gridUp(fade + kDsdJoinWindow);
    // The programme under the lead goes into the producer's kept buffer: a
    // fresh one (36 MB at DSD512) was mapped and faulted in on every PLAY.
    tDsdPcm &kept = e.handover.fadePcm;
    const int64_t silent = gridUp(msFrames(j.rate, kSilentLeadMs) + kDsdHandoverGrid);
    if (!kept.reserve(std::max(frames, silent))) return false;
    double *const pcm = kept.samples.get();
    const bool mixed = simpleMix(ring, frames, pcm);
    if (!mixed) {
        frames = silent;
        fade = msFrames(j.rate, kSilentLeadMs);
        std::fill(pcm, pcm + 2 * frames, 0.0);
    }
    if (!s.bits.reserve(frames + 64)) return false;
    uint8_t *const out[2] = {s.bits.bytes[0].get(), s.bits.bytes[1].get()};
    classDsm5th state;
    std::unique_ptr<classDsm5th[]> marks(mixed ? new (std::nothrow) classDsm5th[kDsdLeadMarks] : nullptr);
    tDsdChangeOverMarks m;
    m.state = marks.get();
    m.cap = marks ? int(kDsdLeadMarks) : 0;
    if (dsdChangeOverLead(j.rate, pcm, frames, fade, out, &state, &m) != kDsdChangeOverOk) return false;
    dsdHandover_copyState(state, s.dsm);
    for (int k = 0; k < m.count; ++k) dsdHandover_copyState(m.state[k], s.marks[k]);
    s.markCount = m.count;
    s.markFirst = m.firstAt;
    s.at.store(0, kRelaxed);
    s.frames = frames;
    s.mark = frames;
    s.pure = false;
    s.rampIn = !mixed;
    return true;
}

// The file's bits a render of `frames` from ring frame S reads, from its
// warm stretch on (`warm` frames before S), into j.src; false when its
// buffers cannot be made.
bool readWarmSource(tDsdJob &j, const tRingRead &ring, tDsdSlot &s, int64_t S, int64_t warm, int64_t frames) {
    if (!j.src.reserve(warm + frames + kDsmOutputLag + 64) || !s.bits.reserve(frames + 64)) return false;
    uint8_t *const src[2] = {j.src.bytes[0].get(), j.src.bytes[1].get()};
    shiftedSource(ring, j.lag, S - warm, warm + frames + kDsmOutputLag + 8, src);
    return true;
}

// A STOP of the file at ring frame S: the join out of its bits, into slot s;
// the device fades the programme out on its own modulator from the slot's
// end, so that the render a STOP waits for is short.
bool renderJoinOut(tDsdJob &j, const tRingRead &ring, tDsdSlot &s, int64_t S, int64_t fade) {
    const int64_t warm = msFrames(j.rate, kDsdChangeOverWarmMs);
    const int64_t frames = dsdChangeOverJoinOutFrames(j.rate);
    if (!readWarmSource(j, ring, s, S, warm, frames)) return false;
    const uint8_t *const in[2] = {j.src.bytes[0].get(), j.src.bytes[1].get()};
    uint8_t *const out[2] = {s.bits.bytes[0].get(), s.bits.bytes[1].get()};
    classDsm5th state;
    if (dsdChangeOverJoinOut(j.rate, in, warm, frames, fade, out, &state) != kDsdChangeOverOk) return false;
    dsdHandover_copyState(state, s.dsm);
    s.at.store(S, kRelaxed);
    s.frames = frames;
    s.mark = frames;
    s.fadesOut = true;
    s.fadeAt = kDsdJoinWindow;
    s.fadeLen = std::max<int64_t>(1, fade);
    return true;
}

// A stop of the file at ring frame S with the short fade, into slot s.
bool renderStop(tDsdJob &j, const tRingRead &ring, tDsdSlot &s, int64_t S, int64_t fade) {
    const int64_t warm = msFrames(j.rate, kDsdChangeOverWarmMs);
    const int64_t frames = dsdChangeOverStopFrames(j.rate, fade);
    if (!readWarmSource(j, ring, s, S, warm, frames)) return false;
    const uint8_t *const in[2] = {j.src.bytes[0].get(), j.src.bytes[1].get()};
    uint8_t *const out[2] = {s.bits.bytes[0].get(), s.bits.bytes[1].get()};
    int64_t idle = frames;
    if (dsdChangeOverStop(j.rate, in, warm, frames, fade, out, &idle) != kDsdChangeOverOk) return false;
    s.at.store(S, kRelaxed);
    finishSlot(s, frames, idle);
    return true;
}

// The ring's frames from here on stay as they are while the producer
// renders (it refills a block only once the device has played it).
int64_t ringIntact(tEngine &e, int64_t produced) {
    const int64_t blocks = std::max(1, e.numBufBlk.load(kRelaxed));
    return produced - blocks * std::max(1, e.trackBlockFrames[0].load(kRelaxed));
}

// The first ring frame a STOP's join-out may start at: its warm stretch
// lies where the ring stays intact (it may lie behind the device).
int64_t joinOutFirst(tEngine &e, const tDsdJob &j, int64_t produced) {
    return gridUp(ringIntact(e, produced) + msFrames(j.rate, kDsdChangeOverWarmMs) + j.lag + 64);
}

// What a STOP's join-out placed at S reads of the ring from S on: the file's
// bits to the render's end, and the ring's frames to the end of the
// device's fade after it.
int64_t joinOutReads(const tDsdJob &j) {
    return std::max(dsdChangeOverJoinOutFrames(j.rate) + kDsmOutputLag,
                    kDsdJoinWindow + msFrames(j.rate, kDsdChangeOverFadeMs));
}

// Whether the device's pace while a render is made is known: from the
// renders before, or else from whether it plays on past the buffer it
// asked in within one and a half buffers' time (a device in real time
// does; one paced on the producer waits for the answer). False while that
// is not clear yet.
bool paceKnown(tDsdHandover &h, const tDsdJob &j, int64_t buffer) {
    if (h.devicePace.load(kRelaxed) >= 0.0) return true;
    if (h.devicePos.load(kRelaxed) > h.ask.pos + buffer) {
        h.devicePace.store(double(j.rate), kRelaxed);
        h.deviceRuns.store(true, kRelaxed);
        return true;
    }
    const double wait = std::max(0.02, 1.5 * double(buffer) / double(j.rate));
    if (seconds(j.askSeen) < wait) return false;
    h.devicePace.store(0.0, kRelaxed);
    return true;
}

// Where the device is, as far as it matters for an ask: at least past the
// buffer it asked in (it plays that buffer on in any case, wherever in it
// it asked), or further where it already is.
int64_t deviceAfterAsk(const tDsdHandover &h, const tDsdAsk &a, int64_t buffer) {
    return std::max(h.devicePos.load(kRelaxed), a.bufferPos + buffer);
}

// After a render that began with the device at `before`: its time, and the
// device's pace meanwhile.
void rendered(tDsdHandover &h, int kind, std::chrono::steady_clock::time_point t0, int64_t before) {
    const double s = std::max(seconds(t0), 1e-4);
    h.renderSeconds[kind == kDsdAskStop ? 0 : 1].store(s, kRelaxed);
    const int64_t moved = h.devicePos.load(kRelaxed) - before;
    h.devicePace.store(std::max(0.0, double(moved) / s), kRelaxed);
    if (moved > 0) h.deviceRuns.store(true, kRelaxed);
}

// How much longer than the last render of its kind a render is allowed to
// take when it is placed.
constexpr double kRenderMargin = 1.25;

// Where the render of a stop or a run-out (kind) can start at the earliest:
// at the start of the first of the device's buffers that begins once it is
// done, by the last such render's time with room to spare, and more each
// time the device was late for one. A device in real time begins one every
// buffer's time from the one that asked (a render shorter than a buffer
// often sees it not move at all: once it was seen to play on during one,
// it is taken to play on at its rate at least); one paced on the producer
// waits for it after the buffer it asked in.
// `margin`: kRenderMargin, or a wider one where a miss costs more than a
// later place.
int64_t reachOf(const tDsdHandover &h, const tDsdAsk &a, uint32_t rate, int misses, int64_t buffer, int kind,
                double margin = kRenderMargin) {
    const int64_t device = h.devicePos.load(kRelaxed);
    const int64_t next = a.bufferPos + buffer;
    double pace = std::max(0.0, h.devicePace.load(kRelaxed));
    if (h.deviceRuns.load(kRelaxed) || misses > 0) pace = std::max(pace, double(rate));
    if (pace <= 0.0) return std::max(device, next);
    // Frames since the ask began its buffer, by the clock at the device's
    // pace, no further than a buffer past where the device is (a device
    // paced on the producer runs at no pace between its waits).
    const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - a.posted).count();
    const double elapsed = std::min(since * pace, double(device - a.bufferPos + buffer));
    const double took = h.renderSeconds[kind == kDsdAskStop ? 0 : 1].load(kRelaxed) *
                        double(int64_t(1) << std::clamp(misses - 1, 0, 4));
    const double need = elapsed + (margin * took + 0.002) * pace;
    const int64_t k = std::max<int64_t>(1, int64_t(std::ceil(need / double(buffer))));
    return std::max(device, a.bufferPos + k * buffer);
}

int64_t askReach(const tDsdHandover &h, const tDsdAsk &a, const tDsdJob &j, int64_t buffer, int kind) {
    return reachOf(h, a, j.rate, j.misses, buffer, kind);
}

// Where the stop that ends a file of E frames starts: its fade (the join
// window, then the short fade, with the render's modulator lag) ends with
// the file's last bit as the device plays it.
int64_t endStopAt(const tDsdJob &j, int64_t E) {
    return gridDown(E + j.lag - kDsmOutputLag - kDsdJoinWindow - msFrames(j.rate, kDsdChangeOverFadeMs) - 8);
}

// Whether the producer, `produced` frames into track 0's ring, waits for
// room in it.
bool ringFull(const tEngine &e, int64_t produced) {
    const int64_t limit = int64_t(std::max(1, e.numBufBlk.load(kRelaxed)) - 1) * e.ringBlockFrames.load(kRelaxed);
    return produced - e.consumedCount[0].load(kAcquire) > limit;
}

// Whether the ring is as far ahead of the device as it will get: the
// producer waits for room in it, or it has not gained on the device over a
// buffer of the device's (a producer no quicker than the device; the first
// look at an ask only notes the lead).
bool ringAtItsDeepest(tEngine &e, tDsdJob &j, int64_t produced, int64_t buffer) {
    if (ringFull(e, produced)) return true;
    const int64_t device = e.handover.devicePos.load(kRelaxed);
    const int64_t lead = produced - device;
    if (j.askDevice >= 0 && device >= j.askDevice + buffer && lead <= j.askLead) return true;
    if (j.askDevice < 0 || device >= j.askDevice + buffer) {
        j.askDevice = device;
        j.askLead = lead;
    }
    return false;
}

// A late producer (dsdHandover_lateStops): the device plays on by the
// render's frames first, and no further (dsdHandover_lateStopHeld).
void holdLateStop(const tEngine &e) {
    const int64_t frames = gLateStopFrames.load(kAcquire);
    if (frames > 0) gLateStopHold.wait(e, frames);
}

void makeEnd(tEngine &e, tDsdJob &j);

// The file's stop, for the device's ask `a` (numbered `ask`), or for a STOP
// the device has not seen yet (early: `a` stands for the device's latest
// buffer, nothing is answered, the stop goes no earlier than `notBefore`,
// and one the ring cannot hold yet is left to the device's ask): ahead of
// where the device is by the render's time and its warm stretch, within
// what the ring holds.
void answerStop(tEngine &e, tDsdJob &j, const tDsdAsk &a, uint32_t ask, bool done, bool early,
                int64_t notBefore = 0) {
    tDsdHandover &h = e.handover;
    const int64_t produced = e.producedCount[0].load(kAcquire);
    const int64_t fade = msFrames(j.rate, kDsdChangeOverFadeMs);
    const int64_t buffer = std::max<int64_t>(a.bufferFrames, 1);
    if (!early && !paceKnown(h, j, buffer)) return;
    const int64_t device = deviceAfterAsk(h, a, buffer);
    const int64_t first = std::max({gridUp(device), joinOutFirst(e, j, produced), gridUp(notBefore)});
    int64_t S = std::max(gridUp(askReach(h, a, j, buffer, kDsdAskStop)), first);
    // One the device would come to only at or past where it leaves the
    // file on its own serves nothing: it goes at the last of the device's
    // buffers before there instead, in case this render is quicker than
    // the last one was (if not, the device leaves the file as it would
    // have anyway).
    if (!early && S >= a.stopBy && a.stopBy > a.bufferPos)
        S = std::max(first, gridUp(a.bufferPos + (a.stopBy - 1 - a.bufferPos) / buffer * buffer));
    // What the render and the device's fade read is in the ring when the
    // stop is placed.
    const int64_t reads = joinOutReads(j);
    if (!done && S + reads + 64 > produced) {
        if (early) return;
        // The render is expected to take longer than the ring is ahead of
        // the device: the stop goes as far ahead as the ring allows once
        // the ring is as deep as it gets, not where no ring will ever reach
        // (the stop would never be answered). A render that still comes
        // too late is missed, and the device asks again.
        const int64_t last = gridDown(produced - reads - 64);
        if (last < first || !ringAtItsDeepest(e, j, produced, buffer)) return;
        S = last;
    }
    // The end's stop comes first (it is, or is about to be, prepared): it
    // serves this one.
    const int endState = h.end.state.load(kAcquire);
    const bool endReady = (endState == kDsdSlotReady || endState == kDsdSlotTaken) && h.end.job.load(kRelaxed) == j.job;
    // One about to be made is made first, so that the device that asked
    // finds it when it looks (it leaves the file on its own where no stop
    // lies in its next buffer).
    if (done && !j.endDone && endStopAt(j, produced) <= S) {
        if (early) return;
        makeEnd(e, j);
        h.answered.store(ask, kRelease);
        return;
    }
    if (endReady && h.end.at.load(kRelaxed) <= S) {
        if (!early) h.answered.store(ask, kRelease);
        return;
    }
    tDsdSlot &s = h.stop;
    if (!claim(s)) return;
    const auto t0 = std::chrono::steady_clock::now();
    holdLateStop(e);
    const tRingRead ring(e, done ? produced : INT64_MAX);
    if (!renderJoinOut(j, ring, s, S, fade)) {
        // Nothing to offer: the device goes on until the time-out cuts it.
        s.state.store(kDsdSlotFree, kRelease);
        if (!early) h.answered.store(ask, kRelease);
        return;
    }
    rendered(h, kDsdAskStop, t0, device);
    // A late producer's render (a test's) took the time of a device in real
    // time that it let the device play, whatever the clock said meanwhile.
    if (const int64_t late = gLateStopFrames.load(kAcquire); late > 0) {
        h.renderSeconds[0].store(double(late) / double(j.rate), kRelaxed);
        h.devicePace.store(double(j.rate), kRelaxed);
    }
    s.ask.store(ask, kRelaxed);
    // Its run-out next, once the device has nothing else to ask (a join-out
    // made as STOP was pressed may be missed, and the ask for another comes
    // first). `a` may be the device's ask record: read before it is
    // answered, after which the device writes its next ask there.
    j.fadeQuiet = -1;
    j.fadePending = true;
    gFadeRunOutDue.store(true, kRelease);
    j.fadeAsked = false;
    j.fadeBufferPos = a.bufferPos;
    j.fadeBufferFrames = a.bufferFrames;
    publishSlot(s, j.job);
    j.earlySlot = early;
    if (!early) h.answered.store(ask, kRelease);
}

// The device's latest buffer of play job `job` as an ask of a stop made
// there; false while its latest is another job's (a playback before this
// one, its positions on another ring).
bool latestBuffer(const tDsdHandover &h, uint32_t job, tDsdAsk *a) {
    for (int tries = 0; tries < 1000; ++tries) {
        const uint32_t seq = h.bufferSeq.load(kAcquire);
        if (seq & 1u) {
            std::this_thread::yield();
            continue;
        }
        // Acquire: a value of a later record shows a later count below.
        const int64_t at = h.bufferAt.load(kAcquire);
        const int32_t len = h.bufferLen.load(kAcquire);
        const int64_t ns = h.bufferNs.load(kAcquire);
        const uint32_t of = h.bufferJob.load(kAcquire);
        if (h.bufferSeq.load(kRelaxed) != seq) continue;
        if (seq == 0 || len <= 0 || of != job) return false;
        a->kind = kDsdAskStop;
        a->pos = a->bufferPos = at;
        a->bufferFrames = len;
        a->posted = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
        return true;
    }
    return false;
}

// The first mark of a start or lead slot from ring frame `pos` on, before
// the slot's end; -1 for none.
int64_t markFrom(const tDsdSlot &s, int64_t pos) {
    const int64_t at = s.at.load(kRelaxed);
    for (int k = 0; k < s.markCount; ++k) {
        const int64_t m = at + s.markFirst + k * kDsdChangeOverMarkFrames;
        if (m >= pos && m < at + s.mark) return m;
    }
    return -1;
}

// A STOP the device has not seen yet (it looks at its next buffer): the
// stop of a file played as it is is rendered now, placed as if the device
// had asked in its latest buffer, so that the wait for that buffer's end
// is not added to the render's. Only for a device that plays on in real
// time (one paced on the producer waits for its ask's answer anyway), once
// the device plays the start (a STOP during it that finds no mark of the
// start's ahead waits for its end, so the stop goes there at the earliest),
// and once a playback; a stop the device has passed when it comes is
// missed, and the device asks as it always did.
void earlyStop(tEngine &e, tDsdJob &j, bool done) {
    tDsdHandover &h = e.handover;
    if (!j.pure || j.earlyTried || j.stopAsked || !e.stopRequest.load(kAcquire)) return;
    if (!h.deviceRuns.load(kRelaxed)) return;
    const int start = h.start.state.load(kAcquire);
    if ((start != kDsdSlotDone && start != kDsdSlotTaken) || h.start.job.load(kRelaxed) != j.job) return;
    // The producer wrote the start's place; the device only reads it.
    const int64_t startEnd = start == kDsdSlotTaken ? h.start.at.load(kRelaxed) + h.start.mark : 0;
    if (h.asked.load(kAcquire) != h.answered.load(kRelaxed)) return;
    tDsdAsk a;
    if (!latestBuffer(h, j.job, &a)) return;
    j.earlyTried = true;
    // The device sees the STOP by its next buffer's start at the latest and
    // leaves the start at its first mark from there: no stop to make.
    if (start == kDsdSlotTaken && markFrom(h.start, a.bufferPos + a.bufferFrames) >= 0) return;
    answerStop(e, j, a, h.asked.load(kRelaxed), done, true, startEnd);
}

// A stop rendered as the STOP was pressed serves the device's ask for it
// while the device has not passed it.
bool earlyStopServes(const tDsdHandover &h, const tDsdJob &j) {
    if (!j.earlySlot || h.stop.job.load(kRelaxed) != j.job) return false;
    const int st = h.stop.state.load(kAcquire);
    return st == kDsdSlotReady || st == kDsdSlotTaken || st == kDsdSlotDone;
}

// While the device is asked for its pace (once a process): a STOP's render
// made for nothing, so that the first STOP is placed by what its render
// takes on this machine rather than by the start's, and finds its buffers
// made. The slot is not published.
void timeJoinOut(tEngine &e, tDsdJob &j, bool done) {
    tDsdHandover &h = e.handover;
    tDsdSlot &s = h.stop;
    if (!j.pure || j.joinOutTimed || !claim(s)) return;
    j.joinOutTimed = true;
    const int64_t produced = e.producedCount[0].load(kAcquire);
    const int64_t S = gridDown(produced - joinOutReads(j) - 64);
    if (S < joinOutFirst(e, j, produced)) return;
    const tRingRead ring(e, done ? produced : INT64_MAX);
    const auto t0 = std::chrono::steady_clock::now();
    if (renderJoinOut(j, ring, s, S, msFrames(j.rate, kDsdChangeOverFadeMs)))
        h.renderSeconds[0].store(seconds(t0), kRelaxed);
}

// The run-out from the device's modulator in state `from` (at rest: null)
// into the slot's bits, reserved for `frames`.
bool renderRunOut(uint32_t rate, const classDsm5thApp *from, tDsdSlot &s, int64_t frames, int64_t *idle) {
    classDsm5th lib;
    lib.initDsm5thIntegrators(int32_t(rate));
    if (from) dsdHandover_copyState(*from, lib);
    uint8_t *const out[2] = {s.bits.bytes[0].get(), s.bits.bytes[1].get()};
    return dsdChangeOverRunOut(rate, lib, frames, out, idle) == kDsdChangeOverOk;
}

// The device's modulator in `dsm`, asked from (a) over silence, run on as
// the device runs it: to the end of the buffer that asked, then buffer by
// buffer, to ring frame `at` (a buffer's start). work: room for a buffer.
void quietTo(classDsm5thApp &dsm, const tDsdAsk &a, int64_t buffer, int64_t at, tDsdBits &work) {
    uint8_t *const quiet[2] = {work.bytes[0].get(), work.bytes[1].get()};
    for (int64_t p = a.pos; p < at;) {
        const int64_t n = std::min(at, a.bufferPos + (p - a.bufferPos) / buffer * buffer + buffer) - p;
        dsdHandover_quiet(dsm, quiet, n);
        p += n;
    }
}

// While the device is asked for its pace (once a process): a run-out made
// for nothing from a fresh modulator, so that the first run-out is placed
// by what its render takes on this machine rather than by half as much
// again as the start's (which put it a buffer further out than the ones
// after it). Made twice and the second timed: the first pays for what the
// process sets up once (the measure's tables, the slot's pages), which at
// DSD512 put the first STOP's run-out a buffer late. The slot is not
// published.
void timeRunOut(tEngine &e, tDsdJob &j) {
    tDsdHandover &h = e.handover;
    tDsdSlot &s = h.stop;
    if (j.runOutTimed || !claim(s)) return;
    j.runOutTimed = true;
    const int64_t frames = dsdChangeOverRunOutFrames(j.rate);
    if (!s.bits.reserve(frames + 64)) return;
    int64_t idle = frames;
    if (!renderRunOut(j.rate, nullptr, s, frames, &idle)) return;
    const auto t0 = std::chrono::steady_clock::now();
    if (renderRunOut(j.rate, nullptr, s, frames, &idle)) h.renderSeconds[1].store(seconds(t0), kRelaxed);
}

// A run-out for the device's ask `a` (`ask`), at `rate`, into slot s,
// published for `job`: the device asks at a buffer's start or where its
// fade ended inside one; a copy of its modulator runs over silence from
// there as the device does (to the end of that buffer, then buffer by
// buffer) to the start of the first buffer from where the device can be
// reached once the render is done (`misses`: this job's run-outs the device
// was past). work: room for a buffer. False: none was made.
bool runOutFor(tDsdHandover &h, const tDsdAsk &a, uint32_t rate, int misses, uint32_t job, uint32_t ask,
               tDsdSlot &s, tDsdBits &work) {
    const int64_t buffer = std::max<int64_t>(a.bufferFrames, 8) / 8 * 8;
    const int64_t device = deviceAfterAsk(h, a, buffer);
    const int64_t reach = reachOf(h, a, rate, misses, buffer, kDsdAskRunOut);
    const int64_t at = a.bufferPos + std::max<int64_t>(1, (reach - a.bufferPos + buffer - 1) / buffer) * buffer;
    const int64_t frames = dsdChangeOverRunOutFrames(rate);
    if (!work.reserve(buffer + 64) || !s.bits.reserve(frames + 64)) return false;
    const auto t0 = std::chrono::steady_clock::now();
    classDsm5thApp dsm = a.dsm;
    quietTo(dsm, a, buffer, at, work);
    int64_t idle = frames;
    if (!renderRunOut(rate, &dsm, s, frames, &idle)) return false;
    rendered(h, kDsdAskRunOut, t0, device);
    s.at.store(at, kRelaxed);
    finishSlot(s, frames, idle);
    s.dsm = dsm;
    s.ask.store(ask, kRelaxed);
    publishSlot(s, job);
    return true;
}

// The run-out of the device's modulator from its snapshot: a copy runs on
// over silence to a buffer's start the device has not reached by the time
// the render is done.
void answerRunOut(tEngine &e, tDsdJob &j, uint32_t ask) {
    tDsdHandover &h = e.handover;
    tDsdSlot &s = h.stop;
    if (!claim(s)) return;
    // The slot's misses from here on are the run-outs' own.
    j.earlySlot = false;
    if (!paceKnown(h, j, std::max<int64_t>(h.ask.bufferFrames, 8) / 8 * 8)) return;
    (void)runOutFor(h, h.ask, j.rate, j.misses, j.job, ask, s, j.work);
    h.answered.store(ask, kRelease);
}

// The device's own run-out (tDsdHandover::own), on the helper's thread,
// placed as the producer places its run-outs.
void answerOwnFade(tEngine &e, tDsdBits &work, tDsdPcm &pcm, int misses);

void answerOwnRunOut(tEngine &e, uint32_t ask, tDsdBits &work, tDsdPcm &pcm, int &misses) {
    tDsdHandover &h = e.handover;
    tDsdSlot &s = h.own;
    const tDsdAsk &a = h.ownAsk;
    const int was = s.state.load(kAcquire);
    if (was == kDsdSlotReady && s.job.load(kRelaxed) != a.job) {
        // Made for a playback before: the device passes it by.
        int ready = kDsdSlotReady;
        (void)s.state.compare_exchange_strong(ready, kDsdSlotFree, std::memory_order_acq_rel);
    }
    if (s.job.load(kRelaxed) != a.job) misses = 0;
    else if (was == kDsdSlotMissed) ++misses;
    if (a.kind == kDsdAskFade) {
        answerOwnFade(e, work, pcm, misses);
    } else if (claim(s)) {
        s.fadeRunOut = false;
        (void)runOutFor(h, a, a.rate, misses, a.job, ask, s, work);
    }
    h.ownAnswered.store(ask, kRelease);
}

// Waits on `sem` for up to ms milliseconds.
void waitOn(sem_t &sem, int ms) {
    timespec until{};
    (void)clock_gettime(CLOCK_MONOTONIC, &until);
    const long ns = until.tv_nsec + long(std::max(ms, 0)) * 1000000L;
    until.tv_sec += ns / 1000000000L;
    until.tv_nsec = ns % 1000000000L;
    while (sem_clockwait(&sem, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
    }
}

// The helper's thread: answers the device's own run-outs until the
// hand-over goes (each ask, and the end, post its semaphore). A run-out a
// test holds back is looked at again shortly.
void ownRunOuts(tEngine *e) {
    tDsdHandover *h = &e->handover;
    tDsdBits work;
    tDsdPcm pcm;
    int misses = 0;
    while (!h->ownQuit.load(kAcquire)) {
        const uint32_t ask = h->ownAsked.load(kAcquire);
        if (ask == h->ownAnswered.load(kRelaxed)) {
            // Room for a fade's run-out at the rate played, made while
            // nothing is asked of it.
            const int32_t fs = e->playFs.load(kRelaxed);
            if (fs >= kDsdRateMin)
                (void)pcm.reserve(fadePcmFrames(uint32_t(fs), e->trackBlockFrames[0].load(kRelaxed)));
            waitOn(h->ownWake.sem, 1000);
        } else if (gHoldRunOuts.load(kAcquire) && h->ownAsk.kind != kDsdAskFade) {
            waitOn(h->ownWake.sem, 10);
        } else {
            answerOwnRunOut(*e, ask, work, pcm, misses);
        }
    }
    h->ringHold.store(-1, kRelease);
}

// The device's modulator is given the ring's frames through the mixer's
// matrix alone: one track, no equaliser, no effect, the master gain and the
// monitor volume at 1, no polarity change (and the fade level at rest at 1,
// as the change-overs keep it).
bool plainMix(const tEngineParams &p) {
    return loneTrack(p) && p.mix.masterGain == 1.0 && !p.polarityInvert && p.masterVol[0] == 1.0 &&
           p.masterVol[1] == 1.0;
}

// Whether the device waits for an answer that work made ahead of it must
// give way to: any ask but one for the stop that a STOP's render made as
// it was pressed answers at once.
bool deviceAsks(const tDsdHandover &h, const tDsdJob &j) {
    if (h.asked.load(kAcquire) == h.answered.load(kRelaxed)) return false;
    return h.ask.kind != kDsdAskStop || !earlyStopServes(h, j);
}

// Where the device's call of its modulator that begins at ring frame `p`
// ends while it fades: at the end of its buffer (on the grid from `grid`,
// `buffer` frames each, the ring ahead of it by more than a buffer) or
// where the buffer switch cuts the buffer at the ring's block ends.
struct tDeviceCalls {
    int64_t grid = 0, buffer = 1, block = 1;
    int64_t stop = INT64_MAX;  // where the fade goes quiet: a chunk ends there
    int64_t bufferEnd(int64_t p) const { return grid + ((p - grid) / buffer + 1) * buffer; }
    int64_t end(int64_t p) const {
        return p +
               bufferSwitch_chunkFrames(p % block, block, buffer, std::min(bufferEnd(p), std::max(stop, p + 1)) - p);
    }
};

// A STOP's fade on the device's own modulator, frames [from, to) of the ring
// through `dsm` as the device makes them: the mixer's matrix, the master
// volume's clip, the ramp's gain at each frame's place, in the device's
// calls (`calls`; the ramp's gain does not depend on them, the last byte
// of each call does). A call that `to` cuts short is the device's only if
// the device's run-out starts there: its start and the state there go to
// *cutFrom and *cutState (-1: none cut), so that a repeat on past `to` can
// make that call whole. False, given up, once `giveUp` says so after a
// call: on a machine too slow to repeat the fade before the device has
// played it, the device's ask from where its fade went quiet is answered
// at once, not after the repeat.
template <class GiveUp>
bool repeatFade(const GiveUp &giveUp, const tRingRead &ring, const tMixChParam &ch, int64_t rampFrom, int64_t rampLen,
                const tDeviceCalls &calls, int64_t from, int64_t to, classDsm5thApp &dsm, uint8_t *const out[2],
                double *in, int64_t *cutFrom, classDsm5thApp *cutState) {
    const __m128d toL = _mm_set_pd(ch.LR, ch.LL), toR = _mm_set_pd(ch.RR, ch.RL);
    const __m128d hi = _mm_set1_pd(kDsdClip), lo = _mm_set1_pd(-kDsdClip);
    const double step = -1.0 / double(rampLen);
    const double none[2] = {0.0, 0.0};
    *cutFrom = -1;
    for (int64_t f = from; f < to;) {
        const int64_t end = calls.end(f);
        if (end > to) {
            *cutFrom = f;
            *cutState = dsm;
        }
        const int64_t n = std::min(end, to) - f;
        for (int64_t i = 0; i < n;) {
            int64_t run = 0;
            const double *src = ring.run(f + i, n - i, &run);
            for (const int64_t e = i + run; i < e; ++i, src = src ? src + 2 : nullptr) {
                const __m128d L = _mm_set1_pd(src ? src[0] : 0.0), R = _mm_set1_pd(src ? src[1] : 0.0);
                const __m128d o = _mm_min_pd(hi, _mm_max_pd(lo, _mm_add_pd(_mm_mul_pd(toL, L), _mm_mul_pd(toR, R))));
                const double g = std::clamp(1.0 + double(f + i - rampFrom) * step, 0.0, 1.0);
                _mm_storeu_pd(in + 2 * i, _mm_mul_pd(o, _mm_set1_pd(g)));
            }
        }
        dsm.dsm5th(out, in, uint32_t(n), 0, none);
        f += n;
        if (void (*hook)(void *) = gRepeatHook.load(kAcquire)) hook(gRepeatArg.load(kAcquire));
        if (giveUp()) return false;
    }
    return true;
}

// The ring's frames [from, from + n) through the mixer's matrix and the
// master volume's clip, as the device's fade mixes them, at full scale 1.0
// (two lanes), into pcm.
bool mixedProgramme(const tRingRead &ring, const tMixChParam &ch, int64_t from, int64_t n, double *pcm) {
    for (int64_t i = 0; i < n;) {
        int64_t run = 0;
        const double *src = ring.run(from + i, n - i, &run);
        if (run <= 0) return false;
        for (const int64_t end = i + run; i < end; ++i, src = src ? src + 2 : nullptr) {
            const double l = src ? src[0] : 0.0, r = src ? src[1] : 0.0;
            pcm[2 * i] = std::clamp(ch.LL * l + ch.RL * r, -kDsdClip, kDsdClip) / kFullScale;
            pcm[2 * i + 1] = std::clamp(ch.LR * l + ch.RR * r, -kDsdClip, kDsdClip) / kFullScale;
        }
    }
    return true;
}

// A STOP's run-out, made during its fade: the device fades the programme
// out on its own modulator (from a file's join-out, or from where it saw
// the STOP and told the producer, kDsdAskFade) and would ask for the
// run-out only where the fade ends, a render later. Where the producer can
// repeat that fade bit for bit (a plain mix, the fade's frames in the
// ring), it makes the run-out now, into the start slot, played long
// before: from the fade's last 50 ms on, the programme's end in it and the
// idle pattern coming in over it, if it expects to be done before the
// device begins the buffer that lies in (the device takes it there, inside
// the buffer); else from the first of the device's buffers that begins in
// those 50 ms and that it is in time for, the fade's rest drawn out to
// 50 ms; else from where the device's fade goes quiet, as far as it
// is in time for that buffer, else from the first of the device's buffers
// after it (on the grid of the buffer the STOP was seen or made in). The
// device takes it only from that very state; the producer answers the
// device's ask from where its fade went quiet with one made from there
// (fadeRunOutServes). Else the device asks, and the run-out is made as
// ever.
// A fade of the device's to make a run-out during: from ring frame `from`
// in the modulator's state `start`, its gain 1 at `rampFrom` and 0 `fade`
// frames on, in buffers of `buffer` frames on the grid from `grid`.
// The ring holds the programme intact up to `ringEnd` while the run-out is
// made.
struct tFadeOut {
    int64_t from = 0, rampFrom = 0, fade = 1, grid = 0, buffer = 0;
    int64_t ringEnd = 0;
    const classDsm5thApp *start = nullptr;
    uint32_t rate = 0;
};

// The device's fade goes quiet at the first of its frames from the fade's
// end on (its fade chunks end on its 16-frame grid); -1 for a fade that
// cannot be repeated bit for bit.
int64_t quietOf(const tFadeOut &f) {
    if (f.from % 16 || f.rampFrom + f.fade <= f.from || f.buffer <= 0 || f.buffer % 16) return -1;
    return f.from + (f.rampFrom + f.fade - f.from + 15) / 16 * 16;
}

// Whether a run-out of the fade `f` made now (play job `job`, `misses` of
// its renders the device was past) is done in time for the buffer that
// ring frame `at` lies in (once the fade is repeated to there): the device
// takes it there, inside the buffer.
bool fadeRunOutInTime(const tDsdHandover &h, const tFadeOut &f, uint32_t job, int misses, int64_t at) {
    const int64_t needBy = f.grid + std::max<int64_t>(0, (at - f.grid) / f.buffer) * f.buffer;
    tDsdAsk now;
    return latestBuffer(h, job, &now) && now.bufferFrames == f.buffer &&
           reachOf(h, now, f.rate, misses, f.buffer, kDsdAskRunOut, kDsdFadeRunOutMargin) <= needBy;
}

// The run-out made during the fade `f` into slot s (not published): the
// fade repeated through `ch` from the ring, then, if `inTime` says it is
// done before the device begins the buffer that lies in, from the fade's
// last 50 ms on (the programme's end in it, the idle pattern coming in over
// it); else from the first of the device's buffers that begins inside
// those 50 ms that it is in time for, the rest of the fade drawn out to
// 50 ms from there (a gentler slope, no step: the idle pattern needs that
// long to come in, and reaches the stream a fraction of a buffer after the
// fade's end rather than 50 ms after it); else from where the fade goes
// quiet, if in time for that buffer, or from the first of the device's
// buffers after it, the modulator quiet to there (its state where the fade
// goes quiet into *quietState). False once `giveUp` says so, or where no
// run-out was made. `readDone` is called once the ring is read no more
// (before the render, or on the way out). The render's time goes to
// *took: what the next run-out is expected to take.
template <class InTime, class GiveUp, class ReadDone>
bool fadeRunOutInto(const tFadeOut &f, const tRingRead &ring, const tMixChParam &ch, tDsdSlot &s, tDsdBits &work,
                    tDsdPcm &pcm, const InTime &inTime, const GiveUp &giveUp, const ReadDone &readDone,
                    classDsm5thApp *quietState, std::atomic<double> &took) {
    const int64_t quiet = quietOf(f);
    const int64_t overlap = runOutOverlap(f.rate);
    const int64_t early = quiet - overlap >= f.from ? quiet - overlap : quiet;
    const auto bufferFrom = [&f](int64_t p) {
        return f.grid + std::max<int64_t>(0, (p - f.grid + f.buffer - 1) / f.buffer) * f.buffer;
    };
    int64_t at = bufferFrom(quiet);
    constexpr int64_t kPiece = kFadePiece;
    const int64_t frames = dsdChangeOverFadeRunOutFrames(f.rate, overlap);
    tDeviceCalls calls;
    calls.grid = f.grid;
    calls.buffer = f.buffer;
    calls.block = ring.blockFrames;
    calls.stop = quiet;
    if (calls.block <= 1 || calls.buffer <= 0 || !pcm.reserve(fadePcmFrames(f.rate, calls.block)) ||
        !work.reserve(std::max(kPiece, calls.block) + 64) || !s.bits.reserve(frames + 64))
        return false;
    double *const in = pcm.samples.get();
    uint8_t *const out[2] = {work.bytes[0].get(), work.bytes[1].get()};
    classDsm5thApp dsm;
    dsm.initDsm5thIntegrators(int32_t(f.rate));
    dsdHandover_copyState(*f.start, dsm);
    dsm.selectSpliceStream(0);
    int64_t pos = f.from;
    // The device's call that the last repeat cut short, where the device
    // goes on (its run-out does not start there): made whole from its
    // start by the next.
    int64_t cutFrom = -1;
    classDsm5thApp cutState;
    const auto repeatTo = [&](int64_t to) {
        if (cutFrom >= 0) {
            pos = cutFrom;
            dsm = cutState;
        }
        const bool ok =
            repeatFade(giveUp, ring, ch, f.rampFrom, f.fade, calls, pos, to, dsm, out, in, &cutFrom, &cutState);
        pos = to;
        return ok;
    };
    if (!repeatTo(early)) return false;
    if (early < quiet && inTime(early)) {
        at = early;
    } else {
        // A buffer's start inside the last 50 ms (on the grid, so on the
        // device's 16-frame chunks), with the programme's 50 ms from there
        // in the ring.
        for (int64_t b = bufferFrom(early + 1); early < quiet && b < quiet && b + overlap <= f.ringEnd;
             b += f.buffer) {
            if (!repeatTo(b)) return false;
            if (inTime(b)) {
                at = b;
                break;
            }
        }
        if (at >= quiet) {
            if (!repeatTo(quiet)) return false;
            if (at != quiet && inTime(quiet)) at = quiet;
        }
    }
    int64_t idle = frames;
    auto t0 = std::chrono::steady_clock::now();
    if (at < quiet) {
        // The programme's last 50 ms from there, mixed as the device mixes
        // them, falling from the level the fade has reached.
        const double level = std::clamp(1.0 - double(at - f.rampFrom) / double(f.fade), 0.0, 1.0);
        classDsm5th lib;
        lib.initDsm5thIntegrators(int32_t(f.rate));
        dsdHandover_copyState(dsm, lib);
        uint8_t *const bits[2] = {s.bits.bytes[0].get(), s.bits.bytes[1].get()};
        const bool read = mixedProgramme(ring, ch, at, overlap, in);
        readDone();
        if (!read || giveUp() ||
            dsdChangeOverFadeRunOut(f.rate, lib, in, overlap, level, frames, bits, &idle) != kDsdChangeOverOk)
            return false;
    } else {
        readDone();
        *quietState = dsm;
        // Over silence as the device modulates it: from the fade's end to
        // its buffer's end, then each buffer from its start (the quiet
        // modulation's calls run on from where it starts).
        for (int64_t p = quiet; p < at;) {
            const int64_t n = std::min({kPiece, at - p, calls.bufferEnd(p) - p});
            dsdHandover_quiet(dsm, out, n);
            p += n;
        }
        // The render alone is timed, as the others are: with the quiet
        // modulation before it counted too, the next run-out would be
        // placed a buffer later, and its own time would do the same to the
        // one after it.
        t0 = std::chrono::steady_clock::now();
        if (giveUp() || !renderRunOut(f.rate, &dsm, s, dsdChangeOverRunOutFrames(f.rate), &idle)) return false;
    }
    took.store(seconds(t0), kRelaxed);
    s.at.store(at, kRelaxed);
    finishSlot(s, at < quiet ? frames : dsdChangeOverRunOutFrames(f.rate), idle);
    s.dsm = dsm;
    s.fadeRunOut = true;
    return true;
}

void prepareFadeRunOut(tEngine &e, tDsdJob &j) {
    tDsdHandover &h = e.handover;
    j.fadePending = false;
    j.fadeQuiet = -1;
    struct tDue {
        ~tDue() { gFadeRunOutDue.store(false, kRelease); }
    } due;
    // Where the device's fade is repeated from, and from what state: the
    // join-out's end, or where the device told it began.
    tFadeOut f;
    f.from = j.fadeFrom;
    f.rampFrom = j.fadeRampFrom;
    f.fade = std::max<int64_t>(1, msFrames(j.rate, kDsdChangeOverFadeMs));
    f.start = &j.fadeFromState;
    f.grid = j.fadeBufferPos;
    f.buffer = j.fadeBufferFrames;
    f.rate = j.rate;
    if (!j.fadeAsked) {
        const tDsdSlot &stop = h.stop;
        const int st = stop.state.load(kAcquire);
        if ((st != kDsdSlotReady && st != kDsdSlotTaken) || stop.job.load(kRelaxed) != j.job || !stop.fadesOut) return;
        const int64_t S = stop.at.load(kRelaxed);
        f.from = S + stop.frames;
        f.rampFrom = S + stop.fadeAt;
        f.fade = stop.fadeLen;  // as the device will fade
        f.start = &stop.dsm;
    }
    const int64_t quiet = quietOf(f);
    if (gHoldRunOuts.load(kAcquire) || quiet < 0) return;
    const int64_t produced = e.producedCount[0].load(kAcquire);
    tDsdSlot &s = h.start;
    f.ringEnd = produced;
    if (quiet > produced || f.from < ringIntact(e, produced) || s.job.load(kRelaxed) != j.job || !claim(s)) return;
    const tRingRead ring(e, INT64_MAX);
    if (ring.mono) return;
    const tEngineParamsHold held;
    const tEngineParams &p = *held;
    if (!plainMix(p) || (j.fadeAsked && !automationAtUnity(e, quiet - f.from))) return;
    const auto inTime = [&](int64_t at) { return fadeRunOutInTime(h, f, j.job, j.misses, at); };
    const auto giveUp = [&] { return deviceAsks(h, j); };
    classDsm5thApp quietState;
    if (!fadeRunOutInto(
            f, ring, p.mix.ch[0], s, j.work, h.fadePcm, inTime, giveUp, [] {}, &quietState, h.renderSeconds[1]))
        return;
    // Made from where the fade goes quiet: it answers the device's ask from
    // there too (fadeRunOutServes).
    if (s.at.load(kRelaxed) >= quiet) {
        j.fadeQuiet = quiet;
        j.fadeState = quietState;
    }
    s.ask.store(0, kRelaxed);
    publishSlot(s, j.job);
}

// The helper reads track 0's ring (tDsdHandover::ringReading) while the
// ring is this playback's and not withdrawn; the job's end waits for it.
struct tRingReader {
    tDsdHandover &h;
    bool ok = false;
    tRingReader(tEngine &e, uint32_t job) : h(e.handover) {
        h.ringReading.store(true, std::memory_order_seq_cst);
        ok = !e.ringWithdrawn[0].load(std::memory_order_seq_cst) &&
             e.trackPcmBlocks[0].load(std::memory_order_seq_cst) != e.dummyPlayTable && h.job.load(kAcquire) == job;
    }
    // The ring is let go: the producer may refill it, and the job end.
    void release() {
        ok = false;
        h.ringHold.store(-1, kRelease);
        h.ringReading.store(false, kRelease);
    }
    ~tRingReader() { release(); }
    tRingReader(const tRingReader &) = delete;
    tRingReader &operator=(const tRingReader &) = delete;
};

// The run-out of a fade the device began on leaving a file on its own
// while the producer was busy with the STOP's render (it could not be told
// of it): made on the helper's thread as the producer would make it
// (prepareFadeRunOut), into the `own` slot, so that the idle pattern comes
// in over the fade's last 50 ms rather than a render's time after it. The
// device kept the ring from `pos` on from being refilled meanwhile
// (ringHold); it is let go once this is done.
void answerOwnFade(tEngine &e, tDsdBits &work, tDsdPcm &pcm, int misses) {
    tDsdHandover &h = e.handover;
    const tDsdAsk &a = h.ownAsk;
    tRingReader reader(e, a.job);
    tDsdSlot &s = h.own;
    tFadeOut f;
    f.from = a.pos;
    f.rampFrom = a.rampFrom;
    f.fade = a.rampLen;
    f.grid = a.bufferPos;
    f.buffer = std::max<int64_t>(a.bufferFrames, 0);
    f.start = &a.dsm;
    f.rate = a.rate;
    const int64_t quiet = quietOf(f);
    if (!reader.ok || quiet < 0 || gHoldRunOuts.load(kAcquire) || !claim(s)) return;
    f.ringEnd = e.producedCount[0].load(kAcquire);
    if (quiet > f.ringEnd) return;
    const tRingRead ring(e, INT64_MAX);
    if (ring.mono || !ring.pcm || ring.pcm == ring.idle) return;
    const tEngineParamsHold held;
    const tEngineParams &p = *held;
    if (!plainMix(p) || !automationAtUnity(e, quiet - f.from)) return;
    const auto inTime = [&](int64_t at) { return fadeRunOutInTime(h, f, a.job, misses, at); };
    // The device is past where the fade goes quiet, or plays another job:
    // it asks for its run-out as ever.
    const auto giveUp = [&] {
        tDsdAsk now;
        return !latestBuffer(h, a.job, &now) || now.bufferPos > quiet;
    };
    classDsm5thApp quietState;
    if (!fadeRunOutInto(
            f, ring, p.mix.ch[0], s, work, pcm, inTime, giveUp, [&reader] { reader.release(); }, &quietState,
            h.renderSeconds[1]))
        return;
    s.ask.store(0, kRelaxed);
    publishSlot(s, a.job);
}

// The run-out made with the STOP's join-out serves the device's ask from
// where its fade went quiet, if its modulator is in the state the producer
// repeated there, and the device still comes to it: at a buffer's start
// (one made for inside the buffer the device asked in was not ready when
// it got there).
bool fadeRunOutServes(const tDsdHandover &h, const tDsdJob &j) {
    const tDsdSlot &s = h.start;
    const int st = s.state.load(kAcquire);
    if (j.fadeQuiet < 0 || h.ask.pos != j.fadeQuiet || (st != kDsdSlotReady && st != kDsdSlotTaken) ||
        s.job.load(kRelaxed) != j.job || !s.fadeRunOut)
        return false;
    const int64_t at = s.at.load(kRelaxed);
    if (at == h.ask.pos && (at - j.fadeBufferPos) % std::max<int32_t>(j.fadeBufferFrames, 1) != 0) return false;
    return dsdHandover_sameState(h.ask.dsm, j.fadeState);
}

// The start: a file played as it is joins its own bits; anything else is
// led in. False while the ring does not hold enough yet.
bool prepareStart(tEngine &e, tDsdJob &j, bool done) {
    tDsdHandover &h = e.handover;
    const int64_t produced = e.producedCount[0].load(kAcquire);
    j.lag = pureLag(e.delayConvFir.load(kRelaxed));
    const int64_t fade = msFrames(j.rate, kDsdChangeOverFadeMs);
    const int64_t frames = gridUp(dsdChangeOverStartFrames(j.rate, fade));
    const int64_t endSpan = kDsdJoinWindow + fade + kDsmOutputLag + 2 * kDsdHandoverGrid;
    const int64_t length = done ? produced : j.predicted;
    bool pure = false;
    if (j.pure) {
        const tEngineParamsHold held;
        const tEngineParams &p = *held;
        const int tracks = p.haveMix ? p.mix.trackCount : 0;
        pure = p.dsdPure && e.dsdPureJob.load(kRelaxed) && tracks == 1 && !eqOn(p.masterEq) &&
               automationAtUnity(e, frames + 2 * std::max(e.lastBufferFrames.load(kRelaxed), 0)) &&
               (length < 0 || length >= frames + endSpan + kDsdHandoverGrid);
    }
    const int64_t need = pure ? frames + 64 : gridUp(fade + kDsdJoinWindow);
    if (!done && produced < need) return false;
    tDsdSlot &s = h.start;
    if (!claim(s)) {
        j.active = false;
        return true;
    }
    const tRingRead ring(e, done ? produced : INT64_MAX);
    const auto t0 = std::chrono::steady_clock::now();
    bool ok = pure && renderPureStart(e, j, ring, frames, fade);
    if (!ok) {
        pure = false;
        ok = renderLead(e, j, ring, fade);
    }
    j.pure = pure;
    // Until they are measured, a stop (a join out, a shorter stretch than
    // the start's) is taken to take as long as the start, a run-out longer.
    if (h.devicePace.load(kRelaxed) < 0.0) {
        h.renderSeconds[0].store(seconds(t0), kRelaxed);
        h.renderSeconds[1].store(1.5 * seconds(t0), kRelaxed);
    }
    if (!ok) {
        s.state.store(kDsdSlotFree, kRelease);
        j.active = false;
        return true;
    }
    // A device paced on the producer stays behind where the end's render
    // begins until the end is known.
    if (pure && !done) h.reserve.store(endSpan + kDsdHandoverGrid, kRelaxed);
    s.fadeRunOut = false;
    publishSlot(s, j.job);
    return true;
}

// The end of a file the device is already past the start of (endStopAt),
// its last read having come late, or past the slot when it came: a STOP's
// join-out where the device will not yet be, its fade on the device's
// modulator shortened to end at the last frame still (no longer than the
// short fade). False when not even that fits: the device leaves the file
// on its own then (endOutOfReach).
bool renderLateEnd(tEngine &e, tDsdJob &j, const tRingRead &ring, tDsdSlot &s, int64_t E, const tDsdAsk &a) {
    const int64_t buffer = std::max<int64_t>(a.bufferFrames, 1);
    const int64_t fade = msFrames(j.rate, kDsdChangeOverFadeMs);
    const int64_t last = E - 64 - kDsdJoinWindow;
    const int64_t at = std::max({gridUp(askReach(e.handover, a, j, buffer, kDsdAskStop)), joinOutFirst(e, j, E),
                                 gridUp(last - fade)});
    const int64_t shorter = std::min(fade, (last - at) / 16 * 16);
    if (shorter < msFrames(j.rate, kDsdLateEndFadeMs)) return false;
    return renderJoinOut(j, ring, s, at, shorter);
}

// The end of a file played as it is: the short fade ends at its last bit;
// late, the join-out above.
void prepareEnd(tEngine &e, tDsdJob &j) {
    tDsdHandover &h = e.handover;
    if (!j.pure) return;
    const int64_t E = e.producedCount[0].load(kAcquire);
    const int64_t fade = msFrames(j.rate, kDsdChangeOverFadeMs);
    const int64_t S = endStopAt(j, E);
    tDsdSlot &s = h.end;
    if (S < h.start.frames + kDsdHandoverGrid || !claim(s)) return;
    const tRingRead ring(e, E);
    tDsdAsk a;
    const bool late = latestBuffer(h, j.job, &a) && a.bufferPos + a.bufferFrames > S;
    if (late ? !renderLateEnd(e, j, ring, s, E, a) : !renderStop(j, ring, s, S, fade)) {
        s.state.store(kDsdSlotFree, kRelease);
        return;
    }
    if (late) h.lateEnds.fetch_add(1, kRelaxed);
    publishSlot(s, j.job);
}

// The end, once the ring holds all of the job (not while a test holds it).
void makeEnd(tEngine &e, tDsdJob &j) {
    if (gHoldEnds.load(kAcquire)) return;
    prepareEnd(e, j);
    j.endDone = true;
    e.handover.reserve.store(0, kRelaxed);
}

}  // namespace

bool tDsdPcm::reserve(int64_t frames) {
    if (frames <= capacity) return true;
    samples.reset(new (std::nothrow) double[size_t(2 * frames)]);
    if (!samples) {
        capacity = 0;
        return false;
    }
    std::fill_n(samples.get(), size_t(2 * frames), 0.0);
    capacity = frames;
    return true;
}

bool tDsdBits::reserve(int64_t frames) {
    const int64_t need = (frames + 7) / 8;
    if (need <= capacity) return true;
    for (auto &b : bytes) {
        b.reset(new (std::nothrow) uint8_t[size_t(need)]);
        if (!b) {
            capacity = 0;
            return false;
        }
    }
    capacity = need;
    return true;
}

// ---- Producer side ----------------------------------------------------------------------

void dsdHandover_jobBegin(tEngine &e, tDsdJob &j, int32_t playFs, uint32_t srcRate, int64_t predicted) {
    tDsdHandover &h = e.handover;
    j.active = false;
    h.reserve.store(0, kRelaxed);
    // An ask a playback left open (it was cut by its time-out) is closed,
    // and a run-out it had due is no longer.
    h.answered.store(h.asked.load(kAcquire), kRelease);
    gFadeRunOutDue.store(false, kRelease);
    if (playFs < kDsdRateFloor) return;
    // Every playback takes a number of its own, also one that plays with the
    // engine's own fades: the device keeps its change-overs only for the
    // running number. A playback the window ended at its out point ends
    // without the device (its job saw the status the window forced); were
    // the next one (a repeat's next turn) to start before the device's next
    // buffer under the same number, the device would take the last one's
    // change-overs, at their end by then, for this one and end it at once.
    const uint32_t job = h.job.load(kRelaxed) + 1;
    h.job.store(job, kRelease);
    // A slot the device still plays belongs to a playback that has not
    // ended: this one plays with the engine's own fades.
    for (tDsdSlot *s : {&h.start, &h.stop, &h.end, &h.own})
        if (s->state.load(kAcquire) == kDsdSlotTaken) return;
    for (tDsdSlot *s : {&h.start, &h.stop, &h.end}) {
        int ready = kDsdSlotReady;
        (void)s->state.compare_exchange_strong(ready, kDsdSlotFree, std::memory_order_acq_rel);
    }
    std::call_once(h.ownOnce, [&h, &e] {
        try {
            h.ownThread = std::thread(ownRunOuts, &e);
            h.ownRunning.store(true, kRelaxed);
        } catch (const std::system_error &) {
            // No thread to be had: the producer's run-outs serve alone.
        }
    });
    j.active = true;
    j.job = job;
    j.rate = uint32_t(playFs);
    j.pure = srcRate == uint32_t(playFs);
    j.predicted = predicted;
}

void dsdHandover_stopPressed(tEngine &e) { (void)sem_post(&e.handover.wake.sem); }

void dsdHandover_wait(tEngine &e, int ms) { waitOn(e.handover.wake.sem, ms); }

bool dsdHandover_ringHeld(const tEngine &e, int64_t made, int64_t limit) {
    // The device sets the hold before it plays on past its frame: a count
    // of the device's that lets the next block refill that frame shows it.
    const int64_t from = e.handover.ringHold.load(kAcquire);
    return from >= 0 && made - from > limit;
}

bool dsdHandover_ringInUse(const tEngine &e) { return e.handover.ringReading.load(std::memory_order_seq_cst); }

bool dsdHandover_produce(tEngine &e, tDsdJob &j, bool done) {
    if (!j.active) return true;
    tDsdHandover &h = e.handover;
    if (!j.started) {
        if (!prepareStart(e, j, done)) return false;
        j.started = true;
        if (!j.active) return true;
    }
    // The device's ask first: it plays on meanwhile, the end is further off.
    const uint32_t ask = h.asked.load(kAcquire);
    if (ask != h.answered.load(kRelaxed)) {
        if (ask != j.seenAsk) {
            j.seenAsk = ask;
            j.askSeen = std::chrono::steady_clock::now();
            j.askDevice = -1;
            // A stop made as the STOP was pressed and missed was not placed
            // by an ask: it says nothing of how late the renders come.
            if (h.stop.state.load(kAcquire) == kDsdSlotMissed && !j.earlySlot) ++j.misses;
        }
        if (h.ask.kind == kDsdAskStop && j.pure) {
            j.stopAsked = true;
            if (gLateStopSeconds.load(kAcquire) > 0.0) {
                h.renderSeconds[0].store(gLateStopSeconds.load(kAcquire), kRelaxed);
                h.devicePace.store(double(j.rate), kRelaxed);
            }
            if (earlyStopServes(h, j))
                h.answered.store(ask, kRelease);
            else {
                j.earlySlot = false;
                answerStop(e, j, h.ask, ask, done, false);
            }
        } else if (h.ask.kind == kDsdAskRunOut) {
            if (fadeRunOutServes(h, j)) {
                // The device asks again if it passes it by.
                h.start.ask.store(ask, kRelaxed);
                h.answered.store(ask, kRelease);
            } else if (!gHoldRunOuts.load(kAcquire))
                answerRunOut(e, j, ask);
        } else if (h.ask.kind == kDsdAskFade) {
            // Its run-out is made next (prepareFadeRunOut); the device waits
            // for nothing meanwhile. It fades on its own modulator: a stop
            // made for a STOP it has not told yet would serve nothing.
            j.earlyTried = true;
            j.fadePending = true;
            gFadeRunOutDue.store(true, kRelease);
            j.fadeAsked = true;
            j.fadeQuiet = -1;
            j.fadeFrom = h.ask.pos;
            j.fadeRampFrom = h.ask.rampFrom;
            j.fadeFromState = h.ask.dsm;
            j.fadeBufferPos = h.ask.bufferPos;
            j.fadeBufferFrames = h.ask.bufferFrames;
            h.answered.store(ask, kRelease);
        } else if (h.ask.kind == kDsdAskPace) {
            timeJoinOut(e, j, done);
            timeRunOut(e, j);
            if (paceKnown(h, j, std::max<int64_t>(h.ask.bufferFrames, 1))) h.answered.store(ask, kRelease);
        } else {
            h.answered.store(ask, kRelease);
        }
    }
    earlyStop(e, j, done);
    if (j.fadePending && h.asked.load(kAcquire) == h.answered.load(kRelaxed)) prepareFadeRunOut(e, j);
    // Room for a STOP's run-out during its fade, made while nothing waits
    // and the ring is full (the producer waits for room in it anyway): once
    // a process for each higher rate.
    if (!j.fadePending && h.asked.load(kAcquire) == h.answered.load(kRelaxed) &&
        ringFull(e, e.producedCount[0].load(kAcquire)))
        (void)h.fadePcm.reserve(fadePcmFrames(j.rate, e.trackBlockFrames[0].load(kRelaxed)));
    if (done && !j.endDone) {
        makeEnd(e, j);
    } else if (j.endDone && !j.lateEndTried && h.end.state.load(kAcquire) == kDsdSlotMissed &&
               h.end.job.load(kRelaxed) == j.job) {
        // The device passed the end before it was made: once more, late.
        j.lateEndTried = true;
        prepareEnd(e, j);
    }
    return true;
}

tDsdHandover::~tDsdHandover() {
    ownQuit.store(true, kRelease);
    (void)sem_post(&ownWake.sem);
    if (ownThread.joinable()) ownThread.join();
}

// ---- Device side -------------------------------------------------------------------------

namespace {

bool pureDevice(const tDsdDevice &d) { return d.pure; }

bool readyAt(const tDsdSlot &s, uint32_t job, int64_t *at);

// Asks the producer, when no other ask is open.
void postAsk(tEngine &e, int kind, int frames) {
    tDsdHandover &h = e.handover;
    const uint32_t asked = h.asked.load(kRelaxed);
    if (h.answered.load(kAcquire) != asked) return;
    // A run-out is asked for past any join out of the file's bits: one
    // still ready (made for a STOP the device answered on its own) goes
    // back to the producer, which renders the run-out in its slot.
    if (int64_t at = 0; kind == kDsdAskRunOut && readyAt(h.stop, h.dev.job, &at) && h.stop.fadesOut)
        h.stop.state.store(kDsdSlotMissed, kRelease);
    h.ask.kind = kind;
    h.ask.pos = h.dev.pos;
    h.ask.bufferFrames = frames;
    h.ask.bufferPos = h.dev.bufferFrom;
    h.ask.posted = std::chrono::steady_clock::now();
    h.ask.rampFrom = h.dev.rampFrom;
    h.ask.stopBy = h.dev.stopBy;
    if (kind == kDsdAskRunOut || kind == kDsdAskFade) h.ask.dsm = e.dsm5th;
    h.asked.store(asked + 1, kRelease);
    h.dev.wantAsk = false;
    (void)sem_post(&h.wake.sem);
}

// Where and when this buffer begins, for a stop rendered before the device
// sees its STOP (a clock read, a few stores: nothing that waits).
void publishBuffer(tDsdHandover &h, uint32_t job, int64_t pos, int frames) {
    // Release on each: a reader that sees one of them sees the odd count.
    const uint32_t seq = h.bufferSeq.load(kRelaxed);
    h.bufferSeq.store(seq + 1, kRelaxed);
    h.bufferJob.store(job, kRelease);
    h.bufferAt.store(pos, kRelease);
    h.bufferLen.store(frames, kRelease);
    h.bufferNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count(),
                     kRelease);
    h.bufferSeq.store(seq + 2, kRelease);
}

double rampGain(const tDsdDevice &d, int64_t p) {
    return std::clamp(d.rampFrom <= p ? double(p - d.rampFrom) / double(d.rampLen) : 0.0, 0.0, 1.0);
}

// A slot of this playback, ready, starting at ring frame `at`.
bool readyAt(const tDsdSlot &s, uint32_t job, int64_t *at) {
    if (s.state.load(kAcquire) != kDsdSlotReady || s.job.load(kRelaxed) != job) return false;
    *at = s.at.load(kRelaxed);
    return true;
}

void take(tDsdDevice &d, tDsdSlot &s, int mode) {
    s.state.store(kDsdSlotTaken, kRelaxed);
    d.slot = &s;
    d.mode = mode;
}

// The run-out made during a STOP's fade, taken where it lies and only from
// the very state the producer repeated the fade to.
bool takeFadeRunOut(tEngine &e) {
    tDsdHandover &h = e.handover;
    tDsdDevice &d = h.dev;
    for (tDsdSlot *f : {&h.start, &h.own}) {
        int64_t at = 0;
        if (readyAt(*f, d.job, &at) && f->fadeRunOut && at == d.pos && dsdHandover_sameState(e.dsm5th, f->dsm)) {
            take(d, *f, kDsdDevRunOut);
            return true;
        }
    }
    return false;
}

// A STOP during a lead, or during the fade-in of a file played as it is:
// the device leaves it at its first mark from `pos` on and fades out from
// there on its own modulator (dsdHandover_advance), rather than playing the
// fade-in to its end first.
void leaveLeadAtMark(tDsdDevice &d, int64_t pos) {
    const tDsdSlot &s = *d.slot;
    const int64_t m = markFrom(s, pos);
    if (m < 0) return;
    d.leaveMark = int((m - s.at.load(kRelaxed) - s.markFirst) / kDsdChangeOverMarkFrames);
    d.leaveAt = m;
}

// Modulated modes: the device's modulator makes the stream.
bool modulated(int mode) { return mode == kDsdDevOn || mode == kDsdDevRampIn || mode == kDsdDevRampOut; }

// The fade a device leaving a file has begun, told to the producer (from
// where the device is, in its modulator's state there) once no other ask
// is open.
void tellFade(tEngine &e, int frames) {
    tDsdHandover &h = e.handover;
    tDsdDevice &d = h.dev;
    if (h.answered.load(kAcquire) != h.asked.load(kRelaxed) || d.pos >= d.rampFrom + d.rampLen) return;
    postAsk(e, kDsdAskFade, frames);
    d.fadeTold = true;
}

// Asks the helper (ask `asked` + 1) for what `kind` names, from where the
// device is, in its modulator's state there; a fade from the ring frame
// the device is at is kept from being refilled until it is answered.
void postOwnAsk(tEngine &e, int kind, int frames, uint32_t asked) {
    tDsdHandover &h = e.handover;
    const tDsdDevice &d = h.dev;
    tDsdAsk &a = h.ownAsk;
    a.kind = kind;
    a.pos = d.pos;
    a.bufferFrames = frames;
    a.bufferPos = d.bufferFrom;
    a.posted = std::chrono::steady_clock::now();
    a.rampFrom = d.rampFrom;
    a.rampLen = d.rampLen;
    a.dsm = e.dsm5th;
    a.job = d.job;
    a.rate = uint32_t(e.playFs.load(kRelaxed));
    // Before this buffer's frames are counted as played: the producer has
    // not been let past this frame yet.
    if (kind == kDsdAskFade) h.ringHold.store(d.pos, kRelease);
    h.ownAsked.store(asked + 1, kRelease);
    (void)sem_post(&h.ownWake.sem);
}

// The device plays its modulator over silence from here (with its state
// here) to the end of this buffer of `frames` and on: its run-out is asked
// of the helper too, when none is open or lies ahead.
void askOwnRunOut(tEngine &e, int frames) {
    tDsdHandover &h = e.handover;
    const tDsdDevice &d = h.dev;
    const uint32_t asked = h.ownAsked.load(kRelaxed);
    int64_t at = 0;
    // One made during the fade for a place the device has passed goes back
    // to the helper, which makes this one in its slot.
    if (readyAt(h.own, d.job, &at) && at < d.pos) h.own.state.store(kDsdSlotMissed, kRelease);
    if (h.ownAnswered.load(kAcquire) != asked || (readyAt(h.own, d.job, &at) && at > d.pos)) return;
    postOwnAsk(e, kDsdAskRunOut, frames, asked);
}

// A fade begun on leaving a file while the producer could not be told of
// it (the STOP's ask still open: a late render): its run-out is asked of
// the helper, which repeats the fade from the ring. Nothing waits for it.
void askOwnFade(tEngine &e, int frames) {
    tDsdHandover &h = e.handover;
    const tDsdDevice &d = h.dev;
    const uint32_t asked = h.ownAsked.load(kRelaxed);
    if (!h.ownRunning.load(kRelaxed) || h.ownAnswered.load(kAcquire) != asked || d.pos >= d.rampFrom + d.rampLen)
        return;
    postOwnAsk(e, kDsdAskFade, frames, asked);
}

// The helper's run-out, taken where it lies and only from the state it
// was made from; one the device is past (or in another state at) is asked
// for anew.
bool takeOwnRunOut(tEngine &e) {
    tDsdHandover &h = e.handover;
    tDsdDevice &d = h.dev;
    tDsdSlot &o = h.own;
    int64_t at = 0;
    if (!readyAt(o, d.job, &at) || at > d.pos) return false;
    if (at == d.pos && dsdHandover_sameState(e.dsm5th, o.dsm)) {
        take(d, o, kDsdDevRunOut);
        return true;
    }
    o.state.store(kDsdSlotMissed, kRelease);
    return false;
}

// A stop or the end of this playback lies ahead of the device, before ring
// frame `by`.
bool slotBefore(const tDsdHandover &h, int64_t by) {
    const tDsdDevice &d = h.dev;
    for (const tDsdSlot *s : {&h.stop, &h.end}) {
        int64_t at = 0;
        if (readyAt(*s, d.job, &at) && at >= d.pos && at < by) return true;
    }
    return false;
}

// The device leaves the file's bits without a render: the writer's next
// chunks (short ones) go over to the modulator, which has run on the file
// all along, at a bit where neither stream owes the other a one
// (dsdHandover_fileChunk); its input fades out from there
// (dsdHandover_advance). A render that comes after this is passed by.
void leaveFile(tEngine &e) {
    tDsdDevice &d = e.handover.dev;
    d.leaving = true;
    d.leaveChunks = 0;
    d.wantAsk = false;
}

// The material's end is in the ring, its end render is not ahead of the
// device, and none made from now on could be: a late end starts no earlier
// than the next buffer and needs its shortest fade and its join before the
// last bit.
bool endOutOfReach(const tEngine &e, int64_t frames) {
    const tDsdHandover &h = e.handover;
    const tDsdDevice &d = h.dev;
    if (!e.jobEnded[0].load(kAcquire)) return false;
    int64_t at = 0;
    if (readyAt(h.end, d.job, &at) && at >= d.pos) return false;
    const int64_t E = e.producedCount[0].load(kAcquire);
    const int64_t shortest = msFrames(uint32_t(e.playFs.load(kRelaxed)), kDsdLateEndFadeMs);
    return E - 64 - kDsdJoinWindow - shortest < d.pos + frames;
}

}  // namespace

bool dsdHandover_engaged(const tEngine &e) { return e.handover.dev.mode != kDsdDevOff; }

bool dsdHandover_startReady(const tEngine &e) {
    const tDsdHandover &h = e.handover;
    const uint32_t job = h.job.load(kAcquire);
    return h.dev.mode == kDsdDevOff && h.dev.job != job && h.start.state.load(kAcquire) == kDsdSlotReady &&
           h.start.job.load(kRelaxed) == job;
}

bool dsdHandover_engage(tEngine &e, int64_t pos) {
    tDsdHandover &h = e.handover;
    tDsdDevice &d = h.dev;
    const uint32_t job = h.job.load(kAcquire);
    if (d.mode != kDsdDevOff && d.job == job) return true;
    // A playback that ended without the device (its job failed) leaves
    // nothing behind for this one.
    if (d.mode != kDsdDevOff) dsdHandover_release(e);
    // Decided once per playback.
    if (d.job == job) return false;
    d.job = job;
    tDsdSlot &s = h.start;
    int64_t at = 0;
    if (!readyAt(s, job, &at) || at != pos) return false;
    d = tDsdDevice();
    d.job = job;
    d.pos = pos;
    d.pure = s.pure;
    take(d, s, kDsdDevStart);
    // The fade level rests at 1 and nothing is asked of it: the slots fade.
    const double one[2] = {1.0, 1.0};
    e.fadeVolLpf.setXdiret(one);
    e.fadeVolLpf.setY_1direct(one);
    e.fadeVolLpf.proc_1stIir();
    for (int c = 0; c < 2; ++c) {
        e.fadeReq[c].store(0, kRelaxed);
        e.fadeAck[c].store(0, kRelaxed);
    }
    if (d.pure) {
        // Its stream is not heard until the engine re-modulates the file
        // (a change of the automation or the equaliser); it runs on the
        // file from the slot's end.
        e.dsm5th.initDsm5thIntegrators(e.playFs.load(kRelaxed));
        e.dsm5th.setMutePatVolume(0.0);
    }
    e.dsm5th.selectSpliceStream(d.pure ? 1 : 0);
    for (int c = 0; c < 2; ++c) {
        e.dsm5th.mCutFlags[c] = 0;
        e.dsm5th.mSpliceRun[c] = 0;
    }
    return true;
}

void dsdHandover_beginBuffer(tEngine &e, int frames, bool stopAsked, bool pureSteady, bool modSteady,
                             uint8_t *const scratch[2]) {
    tDsdHandover &h = e.handover;
    tDsdDevice &d = h.dev;
    d.quietOnGrid = false;
    d.lastFrames = frames;
    d.bufferFrom = d.pos;
    publishBuffer(h, d.job, d.pos, frames);
    const int64_t fade = std::max<int64_t>(1, msFrames(uint32_t(e.playFs.load(kRelaxed)), kDsdChangeOverFadeMs));
    if (stopAsked && d.mode == kDsdDevStart && d.leaveAt < 0) leaveLeadAtMark(d, d.pos);
    if (stopAsked) {
        if (d.mode == kDsdDevOn && pureDevice(d) && pureSteady) {
            d.mode = kDsdDevStopWait;
            d.wantAsk = true;  // here: an ask for the stop
            d.stopBy = d.pos + std::max<int64_t>(2 * int64_t(frames),
                                                 msFrames(uint32_t(e.playFs.load(kRelaxed)), kDsdStopAnswerMs));
        } else if ((d.mode == kDsdDevOn && modSteady) || d.mode == kDsdDevRampIn) {
            // From the level the programme has reached.
            const double g = d.mode == kDsdDevRampIn ? rampGain(d, d.pos) : 1.0;
            d.mode = kDsdDevRampOut;
            d.rampLen = fade;
            d.rampFrom = d.pos - int64_t(std::llround((1.0 - g) * double(fade)));
            // So that its run-out can be made during the fade (a fade-in
            // left at its start has none: the run-out is asked for now).
            if (!d.wantAsk && d.pos < d.rampFrom + d.rampLen) postAsk(e, kDsdAskFade, frames);
        }
    }
    if (d.mode == kDsdDevRampOut && d.pos >= d.rampFrom + d.rampLen) {
        d.mode = kDsdDevQuiet;
        d.wantAsk = true;
    }
    if (d.mode == kDsdDevRampOut && takeFadeRunOut(e)) return;
    // A fade begun on leaving a file while the STOP's ask was still open
    // is told once that is answered, so that its run-out can still be made
    // during it.
    if (d.mode == kDsdDevRampOut && d.leaving && !d.fadeTold && !d.wantAsk) tellFade(e, frames);
    if (d.ended && modulated(d.mode) && !(d.mode == kDsdDevOn && pureDevice(d) && pureSteady)) {
        d.mode = kDsdDevQuiet;
        d.wantAsk = true;
    }
    // Once a process, as the playback starts: an ask for nothing, so that
    // the producer learns whether the device plays on while an ask is open
    // (a device in real time) before a STOP's ask has to wait for that.
    const bool playing = d.mode == kDsdDevStart || d.mode == kDsdDevRampIn || d.mode == kDsdDevOn;
    if (playing && !d.wantAsk && h.devicePace.load(kRelaxed) < 0.0) postAsk(e, kDsdAskPace, frames);
    if (d.mode == kDsdDevStopWait && !d.leaving) {
        tDsdSlot &s = h.stop;
        int64_t at = 0;
        if (readyAt(s, d.job, &at) && at < d.pos) {
            s.state.store(kDsdSlotMissed, kRelease);
            d.wantAsk = true;
        }
        if (d.wantAsk) postAsk(e, kDsdAskStop, frames);
        // The last buffer that can begin the STOP's fade in time begins and
        // no stop lies before that time: the render is late (a slow read, a
        // busy machine). Waiting for it would leave the STOP unanswered for
        // as long as it takes; the device fades on its own modulator instead.
        if (d.pos + frames >= d.stopBy && !slotBefore(h, d.stopBy)) leaveFile(e);
    }
    // A file played as it is whose end render the device can no longer
    // reach: it fades over what is left rather than cut into the idle
    // pattern at the last bit.
    if (d.mode == kDsdDevOn && pureDevice(d) && pureSteady && !d.leaving && endOutOfReach(e, frames)) {
        leaveFile(e);
        h.lateEnds.fetch_add(1, kRelaxed);
    }
    if (d.mode != kDsdDevQuiet) return;
    // The run-out made during a STOP's fade, else passed by.
    if (takeFadeRunOut(e)) return;
    int64_t at = 0;
    if (tDsdSlot &f = h.start; readyAt(f, d.job, &at) && f.fadeRunOut) {
        if (at <= d.pos) {
            f.state.store(kDsdSlotMissed, kRelease);
            // Asked anew only if it answered the device's ask: one made
            // for a join-out the device missed stands for nothing, and an
            // ask now would void the answer that stands.
            const uint32_t asked = h.asked.load(kRelaxed);
            if (h.answered.load(kAcquire) == asked && f.ask.load(kRelaxed) == asked) d.wantAsk = true;
        }
    }
    tDsdSlot &s = h.stop;
    if (readyAt(s, d.job, &at)) {
        const bool answers = s.ask.load(kRelaxed) == h.asked.load(kRelaxed);
        if (answers && at == d.pos && dsdHandover_sameState(e.dsm5th, s.dsm)) {
            take(d, s, kDsdDevRunOut);
            return;
        }
        // Late, or from another state, or for an ask of before, or a
        // STOP's join-out the device left the file without: asked anew.
        if (!answers || at <= d.pos || s.fadesOut) {
            s.state.store(kDsdSlotMissed, kRelease);
            d.wantAsk = true;
        }
    }
    if (takeOwnRunOut(e)) return;
    if (d.wantAsk) postAsk(e, kDsdAskRunOut, frames);
    if (!scratch || !scratch[0] || !scratch[1]) {
        d.mode = kDsdDevDone;
        return;
    }
    askOwnRunOut(e, frames);
    dsdHandover_quiet(e.dsm5th, scratch, frames);
    d.quietOnGrid = true;
}

namespace {

// What a step of a device buffer is given.
struct tStepIn {
    int64_t left = 0;  // frames of the buffer still to make
    int64_t ring = 0;  // of them in the ring
    bool ringEnded = false;
    int64_t done = 0;  // frames of the buffer already made
    bool pureSteady = false;
    uint8_t *const *scratch = nullptr;
};

bool haveScratch(const tStepIn &in) { return in.scratch && in.scratch[0] && in.scratch[1]; }

tDsdStep stepQuiet(tEngine &e, const tStepIn &in);

// The ring has run out under a stream the modulator makes: silence for the
// rest of the buffer, and its run-out asked for here, with the modulator's
// state here, rather than at the next buffer's start: the render has this
// buffer's time too.
tDsdStep quietRest(tEngine &e, const tStepIn &in) {
    tDsdDevice &d = e.handover.dev;
    if (!haveScratch(in)) {
        d.mode = kDsdDevDone;
        return tDsdStep();
    }
    d.mode = kDsdDevQuiet;
    d.ended = true;
    d.wantAsk = true;
    postAsk(e, kDsdAskRunOut, d.lastFrames);
    askOwnRunOut(e, d.lastFrames);
    return stepQuiet(e, in);
}

// The start slot: through the writer while the ring has frames under it
// (it meters them), else as bits.
tDsdStep stepStart(const tDsdDevice &d, const tStepIn &in) {
    tDsdStep st;
    const tDsdSlot &s = *d.slot;
    const int64_t off = d.pos - s.at.load(kRelaxed);
    const uint8_t *const bits[2] = {s.bits.bytes[0].get() + off / 8, s.bits.bytes[1].get() + off / 8};
    int64_t n = std::min(in.left, s.frames - off);
    if (d.leaveAt >= 0) n = std::min(n, d.leaveAt - d.pos);
    if (in.ring > 0) {
        st.kind = tDsdStep::kWriter;
        st.limit = std::min(n, in.ring);
        st.plan.kind = tDsdChunkPlan::kBits;
        st.plan.bits[0] = bits[0];
        st.plan.bits[1] = bits[1];
    } else if (in.ringEnded) {
        st.kind = tDsdStep::kBits;
        st.limit = n;
        st.bits[0] = bits[0];
        st.bits[1] = bits[1];
    }
    return st;
}

// The modulator's input fading in or out.
tDsdStep stepRamp(tEngine &e, const tStepIn &in) {
    const tDsdDevice &d = e.handover.dev;
    tDsdStep st;
    // The ring's last frames that make no whole word go under the silence
    // after them.
    int64_t ring = in.ring;
    if (in.ringEnded && ring < in.left) ring = ring / 16 * 16;
    if (ring <= 0) return in.ringEnded ? quietRest(e, in) : st;
    const bool up = d.mode == kDsdDevRampIn;
    st.kind = tDsdStep::kWriter;
    st.limit = std::min(in.left, ring);
    // A fade-out's chunk ends where the fade does (on a DoP word), so that
    // the run-out can be asked for from there.
    const int64_t end = d.rampFrom + d.rampLen;
    if (!up && end > d.pos) st.limit = std::min(st.limit, (end - d.pos + 15) / 16 * 16);
    // And where a run-out made during it starts, inside it.
    for (const tDsdSlot *f : {&e.handover.start, &e.handover.own})
        if (int64_t at = 0; !up && readyAt(*f, d.job, &at) && f->fadeRunOut && at > d.pos)
            st.limit = std::min(st.limit, at - d.pos);
    st.plan.kind = tDsdChunkPlan::kRamp;
    st.plan.gain = double(d.pos - d.rampFrom);
    st.plan.step = (up ? 1.0 : -1.0) / double(d.rampLen);
    return st;
}

// A prepared stop or end that starts right here takes over the file's bits.
bool takeRunOutHere(tDsdHandover &h, bool pureSteady) {
    tDsdDevice &d = h.dev;
    if (!pureDevice(d) || !pureSteady) return false;
    for (tDsdSlot *s : {&h.end, &h.stop}) {
        int64_t at = 0;
        if (readyAt(*s, d.job, &at) && at == d.pos) {
            take(d, *s, kDsdDevRunOut);
            return true;
        }
    }
    return false;
}

// The programme as the engine makes it, up to a prepared slot's start.
tDsdStep stepOn(tEngine &e, const tStepIn &in) {
    tDsdHandover &h = e.handover;
    tDsdDevice &d = h.dev;
    tDsdStep st;
    const bool pure = pureDevice(d) && in.pureSteady;
    int64_t ring = in.ring;
    if (in.ringEnded && ring < in.left && !pure) ring = ring / 16 * 16;
    if (ring <= 0) {
        if (!in.ringEnded) return st;
        if (!pure) return quietRest(e, in);
        d.mode = kDsdDevDone;  // no end was prepared: the stream stops here
        return st;
    }
    int64_t limit = std::min(in.left, ring);
    for (tDsdSlot *s : {&h.stop, &h.end}) {
        int64_t at = 0;
        if (pure && readyAt(*s, d.job, &at) && at > d.pos) limit = std::min(limit, at - d.pos);
    }
    // Leaving the file: in short chunks, so that the fade starts right
    // after the modulator takes over.
    if (d.leaving) limit = std::min<int64_t>(limit, kDsdLeaveChunkFrames);
    st.kind = tDsdStep::kWriter;
    st.limit = limit;
    return st;
}

// The modulator over silence, made at the buffer's start, or where a fade
// ended inside it.
tDsdStep stepQuiet(tEngine &e, const tStepIn &in) {
    tDsdDevice &d = e.handover.dev;
    tDsdStep st;
    if (!haveScratch(in)) return st;
    if (!d.quietOnGrid) {
        uint8_t *const at[2] = {in.scratch[0] + in.done / 8, in.scratch[1] + in.done / 8};
        dsdHandover_quiet(e.dsm5th, at, in.left);
        d.quietOnGrid = true;
    }
    st.kind = tDsdStep::kBits;
    st.limit = in.left;
    st.bits[0] = in.scratch[0] + in.done / 8;
    st.bits[1] = in.scratch[1] + in.done / 8;
    return st;
}

// A stop, end or run-out slot, to where its idle pattern starts.
tDsdStep stepRunOut(tDsdDevice &d, const tStepIn &in) {
    tDsdStep st;
    const tDsdSlot &s = *d.slot;
    const int64_t off = d.pos - s.at.load(kRelaxed);
    if (off >= s.mark) {
        d.mode = kDsdDevDone;
        return st;
    }
    st.kind = tDsdStep::kBits;
    st.limit = std::min(in.left, s.mark - off);
    st.bits[0] = s.bits.bytes[0].get() + off / 8;
    st.bits[1] = s.bits.bytes[1].get() + off / 8;
    return st;
}

}  // namespace

tDsdStep dsdHandover_step(tEngine &e, int64_t left, int64_t ring, bool ringEnded, int64_t done, bool pureSteady,
                          uint8_t *const scratch[2]) {
    tDsdDevice &d = e.handover.dev;
    if (left <= 0) return tDsdStep();
    const tStepIn in{left, ring, ringEnded, done, pureSteady, scratch};
    switch (d.mode) {
    case kDsdDevStart: return stepStart(d, in);
    case kDsdDevRampIn:
    case kDsdDevRampOut: return stepRamp(e, in);
    case kDsdDevOn:
    case kDsdDevStopWait:
        if (takeRunOutHere(e.handover, pureSteady)) return stepRunOut(d, in);
        return stepOn(e, in);
    case kDsdDevQuiet: return stepQuiet(e, in);
    case kDsdDevRunOut: return stepRunOut(d, in);
    default: return tDsdStep();
    }
}

namespace {

// At the mark a STOP during a lead chose: the device's modulator goes on
// from the lead's state there, its input fading out from the lead's level.
void leaveLead(tEngine &e) {
    tDsdDevice &d = e.handover.dev;
    tDsdSlot &s = *d.slot;
    dsdHandover_copyState(s.marks[d.leaveMark], e.dsm5th);
    e.dsm5th.selectSpliceStream(0);
    const int64_t fade = std::max<int64_t>(1, msFrames(uint32_t(e.playFs.load(kRelaxed)), kDsdChangeOverFadeMs));
    const double g = std::min(1.0, double(d.pos - s.at.load(kRelaxed)) / double(fade));
    d.mode = kDsdDevRampOut;
    d.rampLen = fade;
    d.rampFrom = d.pos - int64_t(std::llround((1.0 - g) * double(fade)));
    d.leaveAt = -1;
    d.leaveMark = -1;
    s.state.store(kDsdSlotDone, kRelease);
    d.slot = nullptr;
    if (!d.wantAsk && d.pos < d.rampFrom + d.rampLen) postAsk(e, kDsdAskFade, d.lastFrames);
}

// At the end of a STOP's join out of the file's bits: the device's
// modulator goes on from the render's state there, its input the programme
// fading on from the level the render's fade had reached.
void leaveJoinOut(tEngine &e) {
    tDsdDevice &d = e.handover.dev;
    tDsdSlot &s = *d.slot;
    dsdHandover_copyState(s.dsm, e.dsm5th);
    e.dsm5th.selectSpliceStream(0);
    d.mode = kDsdDevRampOut;
    d.rampLen = s.fadeLen;
    d.rampFrom = s.at.load(kRelaxed) + s.fadeAt;
    s.state.store(kDsdSlotDone, kRelease);
    d.slot = nullptr;
}

// The modulator's splice rests on its own stream on both channels.
bool onModulator(const tEngine &e) {
    for (int c = 0; c < 2; ++c)
        if (e.dsm5th.mSpliceCur[c] != 0 || e.dsm5th.mSpliceReq[c] != 0) return false;
    return true;
}

// The modulator has taken over from the file's bits: its input fades out
// from full level here, over what is left of the file at most.
void startLeaveFade(tEngine &e) {
    tDsdDevice &d = e.handover.dev;
    int64_t len = msFrames(uint32_t(e.playFs.load(kRelaxed)), kDsdChangeOverFadeMs);
    if (e.jobEnded[0].load(kAcquire))
        len = std::min(len, (e.producedCount[0].load(kAcquire) - d.pos) / 16 * 16 - kDsdHandoverGrid);
    d.mode = kDsdDevRampOut;
    d.rampFrom = d.pos;
    d.rampLen = std::max<int64_t>(16, len);
    tellFade(e, d.lastFrames);
    if (!d.fadeTold) askOwnFade(e, d.lastFrames);
}

}  // namespace

void dsdHandover_advance(tEngine &e, int64_t n, bool pureSteady) {
    tDsdHandover &h = e.handover;
    tDsdDevice &d = h.dev;
    d.pos += n;
    if (d.mode == kDsdDevStart && d.leaveAt >= 0 && d.pos >= d.leaveAt) {
        leaveLead(e);
        return;
    }
    if (d.mode == kDsdDevRunOut && d.slot->fadesOut && d.pos >= d.slot->at.load(kRelaxed) + d.slot->mark) {
        leaveJoinOut(e);
        return;
    }
    if (d.mode == kDsdDevStart) {
        tDsdSlot &s = *d.slot;
        if (d.pos < s.at.load(kRelaxed) + s.mark) return;
        if (s.pure) {
            // The splice copies the file's bits on from here.
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 3; ++k) e.dsm5th.mSpliceHist[c][k] = s.hist[c][k];
            d.mode = kDsdDevOn;
        } else {
            dsdHandover_copyState(s.dsm, e.dsm5th);
            d.mode = s.rampIn ? kDsdDevRampIn : kDsdDevOn;
            d.rampFrom = d.pos;
            d.rampLen = std::max<int64_t>(1, msFrames(uint32_t(e.playFs.load(kRelaxed)), kDsdChangeOverFadeMs));
        }
        e.dsm5th.selectSpliceStream(s.pure ? 1 : 0);
        s.state.store(kDsdSlotDone, kRelease);
        d.slot = nullptr;
        return;
    }
    if (d.mode == kDsdDevRampIn && d.pos >= d.rampFrom + d.rampLen) d.mode = kDsdDevOn;
    // The run-out made during the fade, begun before its end.
    if (d.mode == kDsdDevRampOut && takeFadeRunOut(e)) return;
    if (d.mode == kDsdDevRampOut && d.pos >= d.rampFrom + d.rampLen) {
        // The fade is over: the run-out made during it follows on here if
        // it lies here and the modulator is in its state. Else the
        // modulator goes on over silence, and its run-out is asked for
        // here, with its state here, rather than at the next buffer's
        // start, which can be most of a buffer later.
        d.mode = kDsdDevQuiet;
        if (takeFadeRunOut(e)) return;
        d.wantAsk = true;
        postAsk(e, kDsdAskRunOut, d.lastFrames);
        askOwnRunOut(e, d.lastFrames);
        return;
    }
    if ((d.mode == kDsdDevOn || d.mode == kDsdDevStopWait) && d.leaving && onModulator(e)) {
        startLeaveFade(e);
        return;
    }
    if ((d.mode == kDsdDevOn || d.mode == kDsdDevStopWait) && pureDevice(d) && !d.leaving) {
        // The first of the stop and the end that starts here.
        for (tDsdSlot *s : {&h.end, &h.stop}) {
            int64_t at = 0;
            if (!readyAt(*s, d.job, &at)) continue;
            if (at == d.pos && pureSteady) {
                take(d, *s, kDsdDevRunOut);
                return;
            }
            if (at <= d.pos) {
                s->state.store(kDsdSlotMissed, kRelease);
                // The producer makes the end anew, late (it waits for nothing else).
                if (s == &h.end) (void)sem_post(&h.wake.sem);
                if (s == &h.stop && d.mode == kDsdDevStopWait) {
                    d.wantAsk = true;
                    postAsk(e, kDsdAskStop, d.lastFrames);
                }
            }
        }
    }
}

void dsdHandover_materialEnded(tEngine &e, bool pureSteady) {
    tDsdDevice &d = e.handover.dev;
    if (modulated(d.mode) && !(pureDevice(d) && pureSteady)) d.ended = true;
}

bool dsdHandover_awaitingRunOut(const tEngine &e) { return e.handover.dev.mode == kDsdDevQuiet; }

bool dsdHandover_runningOut(const tEngine &e) {
    const int mode = e.handover.dev.mode;
    return mode == kDsdDevRampOut || mode == kDsdDevQuiet || mode == kDsdDevRunOut;
}

bool dsdHandover_done(const tEngine &e) { return e.handover.dev.mode == kDsdDevDone; }

void dsdHandover_release(tEngine &e) {
    tDsdDevice &d = e.handover.dev;
    if (d.slot) d.slot->state.store(kDsdSlotDone, kRelease);
    d.slot = nullptr;
    d.mode = kDsdDevOff;
    e.handover.devicePos.store(d.pos, kRelaxed);
}

void dsdHandover_holdRenders(bool runOuts, bool ends) {
    gHoldRunOuts.store(runOuts, kRelease);
    gHoldEnds.store(ends, kRelease);
}

void dsdHandover_lateStops(double seconds, int64_t frames) {
    gLateStopFrames.store(frames, kRelease);
    gLateStopSeconds.store(seconds, kRelease);
}

void dsdHandover_onRepeatPiece(void (*hook)(void *), void *arg) {
    gRepeatArg.store(arg, kRelease);
    gRepeatHook.store(hook, kRelease);
}

void dsdHandover_slowRead(int64_t at, int64_t frames) {
    gSlowReadFrames.store(frames, kRelease);
    gSlowReadAt.store(at, kRelease);
}

void dsdHandover_readBlock(const tEngine &e, int64_t produced) {
    const int64_t at = gSlowReadAt.load(kAcquire);
    if (at < 0 || produced < at) return;
    int64_t expected = at;
    if (!gSlowReadAt.compare_exchange_strong(expected, -1, std::memory_order_acq_rel)) return;
    int64_t frames = gSlowReadFrames.load(kAcquire);
    if (frames < 0) {
        // Until the device is -frames short of this block's end, and no
        // further than the ring held before it less a buffer.
        const int64_t device = e.handover.devicePos.load(kRelaxed);
        const int64_t held = e.producedCount[0].load(kAcquire) - e.handover.bufferLen.load(kAcquire);
        frames = std::max<int64_t>(0, std::min(produced + frames, held) - device);
    }
    gSlowReadHold.wait(e, frames);
}

bool dsdHandover_readHeld(const tEngine &e) { return gSlowReadHold.on(e); }

bool dsdHandover_lateStopHeld(const tEngine &e) { return gLateStopHold.on(e); }

bool dsdHandover_fadeRunOutDue() { return gFadeRunOutDue.load(kAcquire); }

bool dsdHandover_deviceWaits() {
    const tDsdHandover &h = engine().handover;
    return h.asked.load(kAcquire) != h.answered.load(kAcquire);
}

bool dsdHandover_ownRunOutDue() {
    const tDsdHandover &h = engine().handover;
    return h.ownAsked.load(kAcquire) != h.ownAnswered.load(kAcquire) && !gHoldRunOuts.load(kAcquire);
}

int64_t dsdHandover_reserve() { return engine().handover.reserve.load(kRelaxed); }

bool dsdHandover_sameState(const classDsm5thApp &a, const classDsm5thApp &b) {
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 5; ++k)
            if (a.mInteg[k][c] != b.mInteg[k][c]) return false;
        if (a.mFirstOrder[c] != b.mFirstOrder[c] || a.mShiftReg[c] != b.mShiftReg[c] ||
            a.mFirstOrderShiftReg[c] != b.mFirstOrderShiftReg[c] || a.mBitConv[c] != b.mBitConv[c] ||
            a.mMutePatVol[c] != b.mMutePatVol[c])
            return false;
    }
    return a.mOverload == b.mOverload && a.mOverloadPrev == b.mOverloadPrev && a.mOverloadSevere == b.mOverloadSevere &&
           a.mOverloadHold == b.mOverloadHold;
}

void dsdHandover_quiet(classDsm5thApp &dsm, uint8_t *const out[2], int64_t n) {
    static const double kSilence[2 * kDsdQuietCallFrames] = {};
    const double none[2] = {0.0, 0.0};
    for (int64_t f = 0; f < n; f += kDsdQuietCallFrames) {
        uint8_t *const o[2] = {out[0] + f / 8, out[1] + f / 8};
        dsm.dsm5th(o, kSilence, uint32_t(std::min<int64_t>(kDsdQuietCallFrames, n - f)), 0, none);
    }
}

namespace {

// The most frequent of the recent differences at chunk ends: where the
// two streams stand level, neither owing the other a one.
int64_t levelOf(const tDsdDevice &d, int c) {
    int64_t best = d.owed[c], bestCount = 0;
    const int n = d.owedCount;
    for (int k = 0; k < n; ++k) {
        int64_t count = 0;
        for (int m = 0; m < n; ++m) count += d.owedAt[c][m] == d.owedAt[c][k];
        if (count > bestCount) {
            bestCount = count;
            best = d.owedAt[c][k];
        }
    }
    return best;
}

inline int bitAt(const uint8_t *b, int i) { return (b[i / 8] >> (7 - i % 8)) & 1; }

}  // namespace

void dsdHandover_countOnes(const uint8_t *b, int bytes, int ones[kDsdOwedPerChunk]) {
    // Eight bytes at a time, counted in the word itself: the program is
    // built for processors without a popcount instruction, where the
    // builtin is a call per byte, twice per channel of every buffer.
    const auto onesInWord = [](uint64_t v) {
        v = v - ((v >> 1) & 0x5555555555555555u);
        v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
        v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
        return static_cast<int>((v * 0x0101010101010101u) >> 56);
    };
    int at = 0, n = 0;
    for (int k = 0; k < kDsdOwedPerChunk; ++k) {
        const int to = bytes * (k + 1) / kDsdOwedPerChunk;
        for (; at + 8 <= to; at += 8) {
            uint64_t w;
            std::memcpy(&w, b + at, sizeof w);
            n += onesInWord(w);
        }
        for (; at < to; ++at) n += onesInWord(b[at]);
        ones[k] = n;
    }
}

bool dsdHandover_tracksFile(const tEngine &e) {
    const tDsdDevice &d = e.handover.dev;
    return d.pure && (d.mode == kDsdDevOn || d.mode == kDsdDevStopWait);
}

bool dsdHandover_leavingFile(const tEngine &e) { return e.handover.dev.leaving; }

void dsdHandover_fileChunk(tEngine &e, const uint8_t *const own[2], const int ownOnes[2][kDsdOwedPerChunk],
                           uint8_t *const out[2], int bits) {
    tDsdDevice &d = e.handover.dev;
    const int bytes = bits / 8;
    for (int c = 0; c < 2; ++c) {
        classDsm5thApp &dsm = e.dsm5th;
        const bool onFile = dsm.mSpliceCur[c] == 1 && dsm.mSpliceReq[c] == 1;
        if (d.leaving && onFile && own && bits % 8 == 0) {
            // The first bit from which the modulator's bits may follow the
            // file's with neither owing the other a one (a one too many or
            // too few there is a click of a bit's size, -31 dBFS in band
            // at DSD64); after long enough without one, the nearest to it,
            // and at last anywhere.
            const int64_t level = levelOf(d, c);
            const int64_t near = d.leaveChunks > kDsdLeaveExactChunks ? 1 : 0;
            const bool any = d.leaveChunks > 2 * kDsdLeaveExactChunks;
            int64_t r = d.owed[c];
            int at = -1;
            for (int t = 0; t < bits && at < 0; ++t) {
                if (t > 0) r += bitAt(own[c], t - 1) - bitAt(out[c], t - 1);
                if (t >= 8 && (any || std::llabs(r - level) <= near)) at = t;
            }
            if (at >= 0) {
                for (int t = at; t < bits; ++t) {
                    const uint8_t m = uint8_t(0x80u >> (t % 8));
                    out[c][t / 8] = uint8_t((out[c][t / 8] & ~m) | (own[c][t / 8] & m));
                }
                dsm.mSpliceCur[c] = dsm.mSpliceReq[c] = 0;
                dsm.mCutFlags[c] = 0;
                dsm.mSpliceRun[c] = 0;
                continue;
            }
        }
        if (!onFile) continue;
        // The difference at a few points of the chunk (its ends of
        // kDsdOwedPerChunk equal parts), each kept as a sample.
        int outOnes[kDsdOwedPerChunk];
        dsdHandover_countOnes(out[c], bytes, outOnes);
        for (int k = 0; k < kDsdOwedPerChunk; ++k)
            d.owedAt[c][(d.owedNext + k) % kDsdOwedSamples] = d.owed[c] + ownOnes[c][k] - outOnes[k];
        d.owed[c] += ownOnes[c][kDsdOwedPerChunk - 1] - outOnes[kDsdOwedPerChunk - 1];
    }
    d.owedNext = (d.owedNext + kDsdOwedPerChunk) % kDsdOwedSamples;
    d.owedCount = std::min(d.owedCount + kDsdOwedPerChunk, int(kDsdOwedSamples));
    if (d.leaving) ++d.leaveChunks;
}
