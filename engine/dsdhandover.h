// The device's DSD stream where it leaves the idle pattern and reaches it
// again: PLAY, STOP (a rate chosen while playing stops first) and the
// material's end. Each is one change-over of the DSD change-over module
// (dsp/dsdchangeover.h), rendered ahead of the device on track 0's playback
// producer into a slot, and played by the device thread bit for bit:
//   - PLAY of a DSD file played as it is: the idle pattern, the player's
//     short fade-in and the join into the file's bits (dsdChangeOverStart);
//     from the slot's end on the device copies the file's bits itself, as it
//     always has (the modulator's splice, engine/dsdoutput.h). A STOP
//     during the fade-in leaves the start at a mark, as a lead's does.
//   - PLAY of a stream the device's modulator makes (PCM at a DSD rate, a
//     DSD file that may not pass as it is, several tracks): the lead
//     (dsdChangeOverLead) from the programme's first frames, mixed as the
//     device would mix them; the device's modulator goes on from the state
//     the lead ends in. A mix the producer cannot repeat (equalisers, the
//     effect, several tracks) leads in from silence, and the device fades
//     the programme in over the player's short fade.
//   - STOP of a DSD file played as it is: the join out of the file's bits
//     (dsdChangeOverJoinOut) at a position ahead of the device, from the
//     file's bits still in the ring, a short render that a STOP waits for.
//     With a device in real time it is made as STOP is pressed, placed as
//     if the device had asked in the buffer it plays, rather than once the
//     device sees the STOP at its next buffer; the device's ask then finds
//     it made. The device plays the file's bits to there, then the slot,
//     and from the slot's end on fades the programme out on its own
//     modulator from the render's state there, and runs out as a modulated
//     stream does. A STOP never waits for that render: where none lies
//     before the end of the buffer after the one that saw the STOP (or
//     kDsdStopAnswerMs where buffers are shorter), as in a slow read or on
//     a busy machine, the device leaves the file's bits on its own. Its
//     modulator has run on the file all along (the splice rests on the
//     file's bits, engine/dsdoutput.h), its bits as good as the file's but
//     for where their ones fall; the device keeps count of how many ones
//     each stream has had, and goes over to the modulator's bits, channel
//     by channel, at a bit where the two stand level, as they mostly do
//     (one too many or too few there would click, a bit's size, -31 dBFS
//     in band at DSD64). Its input fades out from there, and it runs out
//     as a modulated stream does. The render, when it comes, is passed by.
//   - Its end: a whole stop (dsdChangeOverStop: the join, the fade and the
//     run-out), rendered once the file has been read, placed so that its
//     fade ends at the last bit
//     (the file's bits pass until the join before the fade, the short fade
//     and a join window before the end). A stop without a fade at the last
//     bit would keep every bit, but a DSD file's last bits owe what its own
//     modulator never paid back: followed by anything but their own
//     continuation they click, -36 dBFS in band at DSD64, whatever comes
//     after. A file's last read so late that the device is past where
//     that render starts (or passes it before it is made) ends with a
//     STOP's join-out where the device will not yet be, its fade on the
//     device's modulator shortened to end at the last bit. Where not even
//     that can be made in time (its shortest fade and its join no longer
//     fit), the device leaves the file's bits on its own, as for a late
//     STOP, and fades over what is left, rather than play them to the last
//     and cut into the idle pattern.
//   - STOP and end of a modulated stream: the device fades its modulator's
//     input to silence over the short fade (or its programme has ended) and
//     snapshots the modulator where the fade or the programme ends, inside
//     a buffer (at a buffer's start when it asks again); the producer runs
//     a copy on over silence, in the device's pieces, to a later buffer's
//     start and renders the run-out (dsdChangeOverRunOut, which
//     brings the idle pattern in over its first 50 ms) from there. The
//     device takes it only if its own modulator is in that same state
//     there; else it snapshots again. Until it comes the device plays its
//     modulator over silence, quiet and safe however late the render is,
//     and the stop waits for it past its time-out (kDsdRunOutGraceMs).
//     It asks the hand-over's own thread for the same run-out as well
//     (tDsdHandover::own), which nothing else keeps busy: a producer in a
//     slow read or a long render (what made a STOP late in the first
//     place) does not keep the device over silence; it takes whichever
//     run-out lies where it is, from the state it is in.
//     A STOP's fade (after a file's join-out too) need not wait for that
//     ask: where the producer can repeat the device's mix bit for bit, it
//     repeats the fade from the state the device tells it as the fade
//     begins (or the join-out's) and makes the run-out ahead, taken under
//     the same rule: from the fade's last 50 ms on, the idle pattern coming
//     in over them (dsdChangeOverFadeRunOut), when it expects to be done
//     before the device gets there; else from the first of the device's
//     buffers that begins in them and that it is in time for, the fade's
//     rest drawn out to 50 ms; else where the fade goes quiet. A fade
//     begun on leaving a file while the producer is still busy with the
//     STOP's render (it cannot be told of it then) is repeated the same way
//     on the hand-over's own thread, into `own`: the device keeps the ring
//     from the fade's first frame on from being refilled until that is
//     done (ringHold), and the job's end waits for the helper's reading of
//     the ring (ringReading) before the ring goes.
//   - STOP during a lead that the producer mixed: the lead keeps its
//     modulator's state at marks (dsdChangeOverLead); the device leaves
//     the lead at its next mark and fades out from the lead's level there
//     on its own modulator, as after the lead's end. So does a STOP during
//     a pure file's fade-in (dsdChangeOverStart keeps marks within its
//     fade); one after its last mark waits for the start's end and asks for
//     its stop then.
// Positions are ring frames of track 0 (DSD bits per channel), 0 at the
// job's first frame; a file's bits reach the device late by the splice's
// delay (17 for a file at its own rate), and the module's renders are given
// the file's bits shifted the same way, so that both line up as the device
// plays them. Slot boundaries lie on a 32-frame grid, which keeps the
// device's chunks whole 16-bit words. A render the device asks for is
// placed where the device will not yet be when it is done: at the first of
// the device's buffers that begins once it is done, by the last such
// render's time with room to spare, counted from the buffer that asked by
// the clock (a device in real time begins one every buffer's time; one
// paced on the producer waits, and takes it after the buffer it asked in);
// or, for a stop whose render would take longer than the ring is ahead, as
// far ahead as the ring reaches once it is as deep as it gets. A device
// that comes too late for it plays on (over silence, for a run-out) and
// asks again.
//
// Threads. The producer side runs on track 0's playback producer (the job's
// thread, in its block callback, its waits and its end), allocates and takes
// milliseconds per render. The device side runs in the buffer switch on the
// device thread and only copies prepared bits and runs the modulator over
// silence: nothing there allocates, locks or waits. A slot is the
// producer's while Free, Missed or Done (it writes it, then publishes it as
// Ready with release) and the device's while Ready or Taken (it acquires
// it, and hands it back as Done or Missed with release). The device asks
// for a stop render or a run-out through `asked` (its ask record written
// before the count's release); the producer answers with a slot and
// `answered`. Only one ask is open at a time. The device's own run-outs
// go the same way, through `ownAsked` and `ownAnswered`, to the hand-over's
// own thread (started with the first play job at a DSD rate), which
// writes the `own` slot.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "dsp/dsm5th.h"

struct tEngine;

enum : int {
    kDsdSlotFree = 0,
    kDsdSlotReady = 1,
    kDsdSlotTaken = 2,
    kDsdSlotMissed = 3,  // the device was past its start when it looked
    kDsdSlotDone = 4,
};

enum : int64_t {
    kDsdHandoverGrid = 32,      // ring frames: slot boundaries and the modulator's copies line up on it
    kDsdQuietCallFrames = 256,  // the device's modulator runs over silence in calls of this many frames
    kDsdLeaveChunkFrames = 256,  // the writer's chunks while the device leaves a file on its own
};
enum : int {
    kDsdOwedSamples = 64,      // the last differences of a file's bits from the modulator's, at chunks' parts' ends
    kDsdOwedPerChunk = 8,      // parts of a chunk whose ends are sampled
    kDsdLeaveExactChunks = 16,  // chunks a device leaving a file looks for a level place in before it takes a near one
};
enum : int {
    kDsdLeadMarks = 40,  // a lead's marks kept (kDsdChangeOverMarkFrames apart: 100 ms at DSD512)
    kDsdLateEndFadeMs = 10,  // the shortest fade a late end is given (less room: the device fades on its own)
    // A STOP's fade starts in the buffer after the one that saw it (within
    // two buffers of the STOP), or within this long where buffers are
    // shorter (no render is that quick): else the device leaves the file's
    // bits on its own.
    kDsdStopAnswerMs = 30,
    // A STOP's run-out made during its fade begins this long before the
    // fade's end: the idle pattern comes in over the fade's last part.
    kDsdRunOutOverlapMs = 50,
};

// How much longer than the last run-out's render a fade's run-out, made
// during the fade, may take to be placed inside it. One the device has
// passed when it is done is lost, and the device runs out only after the
// fade, a render and a buffer or more later; one placed a buffer later
// still brings the idle pattern in over the fade. On a busy machine one
// render takes up to half as long again as the one before it.
constexpr double kDsdFadeRunOutMargin = 1.6;

// Bits per channel that a producer allocates; grow-only.
struct tDsdBits {
    std::unique_ptr<uint8_t[]> bytes[2];
    int64_t capacity = 0;  // bytes per channel
    [[nodiscard]] bool reserve(int64_t frames);
};

// Both channels' samples, interleaved, that a producer allocates; grow-only.
// Each page is written as it grows: a render that must be done before the
// device reaches it cannot wait for the system to map the pages it fills
// (tens of milliseconds for a fade run-out's programme at DSD512, and the
// program's heap maps such blocks afresh each time).
struct tDsdPcm {
    std::unique_ptr<double[]> samples;
    int64_t capacity = 0;  // frames
    [[nodiscard]] bool reserve(int64_t frames);
};

// One prepared change-over: the bits the device plays from ring frame `at`.
struct tDsdSlot {
    std::atomic<int> state{kDsdSlotFree};
    // Read by the device before it takes the slot; written by the producer
    // only while the slot is its own.
    std::atomic<uint32_t> job{0};  // the play job it belongs to
    std::atomic<uint32_t> ask{0};  // the device's ask it answers (stop and run-out slots)
    std::atomic<int64_t> at{0};    // on the grid
    int64_t frames = 0;            // bits per channel in `bits`
    int64_t mark = 0;              // start: where the programme goes on (== frames); the others: idle from here
    bool pure = false;             // start: the file's bits follow
    bool rampIn = false;           // lead: rendered from silence; the device fades the programme in
    // stop: a join out of the file's bits, whose fade the device goes on
    // with on its own modulator from the slot's end (from the state `dsm`),
    // the fade having started `fadeAt` frames into the slot.
    bool fadesOut = false;
    int64_t fadeAt = 0;
    int64_t fadeLen = 1;  // the fade's frames (a late end's is shorter)
    // start slot, once the start has played: the run-out for the end of a
    // STOP's fade, made during the fade (the device takes it only from the
    // state `dsm`, at `at`).
    bool fadeRunOut = false;
    uint8_t hist[2][3] = {};       // start, pure: the file's bytes before `at + frames`
    // lead and a stop that fades out: the modulator's state after it;
    // run-out: the state the device's modulator must be in at `at` for the
    // slot to follow on.
    classDsm5thApp dsm;
    // start and lead: where the device may leave it for its own modulator
    // (a STOP during the fade-in): the state at markFirst + k x
    // kDsdChangeOverMarkFrames, k < markCount.
    classDsm5thApp marks[kDsdLeadMarks];
    int markCount = 0;
    int64_t markFirst = 0;
    tDsdBits bits;
};

// What the device asks for.
enum : int {
    kDsdAskStop = 1,    // a stop of the file played as it is, ahead of `pos`
    kDsdAskRunOut = 2,  // a run-out from `dsm`, the modulator at `pos` over silence
    kDsdAskPace = 3,    // nothing: answered once the producer knows whether the device plays on meanwhile
    kDsdAskFade = 4,    // nothing waited for: the device's fade-out begins at `pos` from `dsm`, its gain 1 at `rampFrom`
};
struct tDsdAsk {
    int kind = 0;
    int64_t pos = 0;
    int32_t bufferFrames = 0;  // run-out: the device's buffers, each one call sequence over silence
    int64_t bufferPos = 0;     // where the device's buffer that asked begins
    int64_t rampFrom = 0;      // fade: where the fade's gain was 1
    int64_t rampLen = 1;       // an own fade's: its frames
    // A stop: where the device leaves the file on its own unless a stop
    // lies before it (tDsdDevice::stopBy).
    int64_t stopBy = 0;
    std::chrono::steady_clock::time_point posted;
    classDsm5thApp dsm;
    uint32_t job = 0;   // an own run-out's: the device's play job
    uint32_t rate = 0;  // and its rate
};

// The device's modes.
enum : int {
    kDsdDevOff = 0,   // not engaged for this playback (the engine's own fades)
    kDsdDevStart,     // playing the start slot
    kDsdDevRampIn,    // the programme fading in after a lead from silence
    kDsdDevOn,        // the programme, as the engine always makes it
    kDsdDevStopWait,  // the file's bits until the stop slot
    kDsdDevRampOut,   // the modulator's input fading out
    kDsdDevQuiet,     // the modulator over silence, until its run-out
    kDsdDevRunOut,    // playing a stop, end or run-out slot
    kDsdDevDone,      // reached the idle pattern: the playback ends with this buffer
};

struct tDsdDevice {
    int mode = kDsdDevOff;
    uint32_t job = 0;
    int64_t pos = 0;
    bool pure = false;
    tDsdSlot *slot = nullptr;  // the slot being played
    int64_t rampFrom = 0;
    int64_t rampLen = 1;
    bool quietOnGrid = false;  // this buffer's silence was modulated at its start
    bool wantAsk = false;      // an ask is due once the last one is answered
    int32_t lastFrames = 0;
    int64_t bufferFrom = 0;  // where this buffer began
    bool ended = false;      // a modulated stream's material is through
    int leaveMark = -1;  // a STOP during a lead: the mark it leaves at, at ring frame leaveAt
    int64_t leaveAt = -1;
    // A file played as it is that the device leaves on its own: no stop
    // render in time for a STOP, or no end render it can still reach. Its
    // chunks go over to the modulator, which has run on the file all along,
    // where the two streams stand level (dsdHandover_fileChunk), and the
    // short fade starts once both channels have.
    bool leaving = false;
    bool fadeTold = false;  // its fade was told to the producer (kDsdAskFade)
    int leaveChunks = 0;
    int64_t stopBy = 0;  // STOP: a stop slot placed before this frame is in time
    // The modulator's ones less the file's since the file's bits began, per
    // channel, and its values at the ends of the last chunks' parts.
    int64_t owed[2] = {0, 0};
    int64_t owedAt[2][kDsdOwedSamples] = {};
    int owedNext = 0;
    int owedCount = 0;
};

// The producer's side of one play job (its thread's alone).
struct tDsdJob {
    bool active = false;
    bool pure = false;
    bool started = false;
    bool endDone = false;
    bool lateEndTried = false;  // the end was made anew once the device had passed it
    bool joinOutTimed = false;  // a STOP's render was made to learn what it takes
    bool runOutTimed = false;   // a run-out was made to learn what it takes
    bool stopAsked = false;     // the device asked for a stop of this playback
    bool earlyTried = false;    // a stop was rendered, or tried, as the STOP was pressed
    bool earlySlot = false;     // that stop is in the slot, not asked for by the device
    uint32_t job = 0;
    uint32_t rate = 0;
    int lag = 17;
    int64_t predicted = -1;  // ring frames the job makes, when known
    int misses = 0;          // slots of this job the device was too late for
    uint32_t seenAsk = 0;
    std::chrono::steady_clock::time_point askSeen;  // when it was first seen
    // A stop placed as far ahead as the ring allows waits for the ring to
    // be as deep as it gets: its lead (the producer's last frame less the
    // device's) when last looked at, and the device's frame then (-1: not
    // looked at for this ask yet).
    int64_t askLead = 0;
    int64_t askDevice = -1;
    tDsdBits src;                                   // the file's bits shifted for a render
    tDsdBits work;                                  // a render's output before it goes to its slot
    // The run-out made during a STOP's fade: where the device's fade goes
    // quiet (-1: none made) and its modulator's state there, which the
    // device's ask from there must show for the run-out to serve it.
    int64_t fadeQuiet = -1;
    classDsm5thApp fadeState;
    // A join-out published whose run-out is still to be made, once no ask
    // of the device's waits: the grid of the device's buffers it was placed by.
    bool fadePending = false;
    int64_t fadeBufferPos = 0;
    int32_t fadeBufferFrames = 0;
    // Or the fade-out of a stream the device's modulator makes, which it
    // told as it began (kDsdAskFade): from where and from what state, and
    // where its gain was 1.
    bool fadeAsked = false;
    int64_t fadeFrom = 0;
    int64_t fadeRampFrom = 0;
    classDsm5thApp fadeFromState;
};

// Wakes the producer from its wait for room in the ring when the device
// asks for something (posting does not block: the device's callback may).
struct tDsdWake {
    sem_t sem;
    tDsdWake() { (void)sem_init(&sem, 0, 0); }
    ~tDsdWake() { (void)sem_destroy(&sem); }
    tDsdWake(const tDsdWake &) = delete;
    tDsdWake &operator=(const tDsdWake &) = delete;
};

struct tDsdHandover {
    std::atomic<uint32_t> job{0};  // the play job the slots are for (producer)
    tDsdSlot start, stop, end;
    std::atomic<uint32_t> asked{0};     // device
    std::atomic<uint32_t> answered{0};  // producer
    tDsdAsk ask;                        // device, before `asked`
    // Ring frames the device should keep behind the producer's last frame
    // until the job has ended (where the end's render must start); for
    // devices that are paced on the producer (tests). Producer.
    std::atomic<int64_t> reserve{0};
    std::atomic<int64_t> devicePos{0};  // device, after every buffer
    // What the last render of a stop (0) and of a run-out (1) took,
    // seconds, to place the next one far enough ahead of a device that runs
    // in real time. Producers.
    std::atomic<double> renderSeconds[2]{{0.25}, {0.1}};
    std::atomic<double> devicePace{-1.0};  // device frames a second during the last render (-1: none yet)
    // The programme under a STOP's run-out made during its fade, and under
    // a PLAY's lead, mixed (the producer's, as the slots' bits are; the
    // helper has its own): kept from one playback to the next.
    tDsdPcm fadePcm;
    std::atomic<bool> deviceRuns{false};   // the device was seen to play on during a render or an open ask
    // Ends of a file played as it is whose render came too late for their
    // full fade (a late end, or the device leaving the file on its own):
    // their run-out may follow the last bit by a render's time. Counted for
    // tests, by the producer and by the device.
    std::atomic<uint32_t> lateEnds{0};
    // The device's latest buffer, for a STOP's render begun before the
    // device sees the STOP: the play job it belongs to, where it begins,
    // its frames and when it began (the steady clock's nanoseconds). The
    // sequence count makes the four one record: odd while the device writes
    // them.
    std::atomic<uint32_t> bufferSeq{0};
    std::atomic<uint32_t> bufferJob{0};  // the play job the device played it in
    std::atomic<int64_t> bufferAt{0};
    std::atomic<int32_t> bufferLen{0};
    std::atomic<int64_t> bufferNs{0};
    tDsdDevice dev;                        // the device thread's alone
    tDsdWake wake;
    // The device's own run-out: while it plays its modulator over silence
    // it asks for the run-out here too, answered on a thread of the
    // hand-over's own rather than the producer's, which may be in a slow
    // read or a long render (a late STOP is what leaves the device there).
    // Asked and answered as the producer's are; the slot is the helper's
    // while Free, Missed or Done.
    tDsdSlot own;
    std::atomic<uint32_t> ownAsked{0};     // device
    std::atomic<uint32_t> ownAnswered{0};  // helper
    tDsdAsk ownAsk;                        // device, before `ownAsked`
    tDsdWake ownWake;
    std::atomic<bool> ownQuit{false};
    // While the helper repeats a fade from the ring (an own ask of kind
    // kDsdAskFade): the ring frame from which the producer refills no block
    // (-1: none; set by the device before it plays on past it, let go by
    // the helper), and whether it reads the ring now (a job's end waits for
    // it before the ring goes).
    std::atomic<int64_t> ringHold{-1};
    std::atomic<bool> ringReading{false};
    std::once_flag ownOnce;  // the helper is started with the first play job at a DSD rate
    std::thread ownThread;
    std::atomic<bool> ownRunning{false};  // it was started (nothing holds the ring for a helper that is not there)
    tDsdHandover() = default;
    ~tDsdHandover();
    tDsdHandover(const tDsdHandover &) = delete;
    tDsdHandover &operator=(const tDsdHandover &) = delete;
};

// ---- Producer side (track 0's play job at a DSD rate) -------------------------------

// At the job's start, before the library runs: whether the job's
// change-overs are the module's (a play job of track 0 at a DSD rate), and
// what it plays. predicted: the ring frames the job will make (-1: unknown).
void dsdHandover_jobBegin(tEngine &e, tDsdJob &j, int32_t playFs, uint32_t srcRate, int64_t predicted);
// Every block, in the producer's waits, and at the job's end (done, the
// ring complete): prepares the start, the end and what the device asks
// for. False while the start is not prepared: the job does not switch the
// engine to playing yet.
[[nodiscard]] bool dsdHandover_produce(tEngine &e, tDsdJob &j, bool done);

// STOP was pressed: wakes the producer, which makes the stop of a file
// played as it is from there, before the device sees the STOP at its next
// buffer (the device takes it where it lies, or asks anew if it is late).
void dsdHandover_stopPressed(tEngine &e);

// The producer's wait while the ring is full: up to ms milliseconds, over
// as soon as the device asks for a render (a STOP's render is placed by
// when it is seen; a sleep would see it up to its whole length late).
void dsdHandover_wait(tEngine &e, int ms);

// Whether the producer, with `made` ring frames of track 0 published, must
// not fill its next block yet, `limit` frames being all it may be ahead of
// what is kept: the hand-over's helper reads the ring from a frame that
// block would refill.
[[nodiscard]] bool dsdHandover_ringHeld(const tEngine &e, int64_t made, int64_t limit);
// Whether the helper reads track 0's ring (after its withdrawal, the job's
// end waits for this to be false).
[[nodiscard]] bool dsdHandover_ringInUse(const tEngine &e);

// ---- Device side (the buffer switch) ---------------------------------------------------

// How the DSD programme writer makes a chunk's bits while the change-overs
// are engaged (tBufferSwitchParams::dsdPlan).
struct tDsdChunkPlan {
    enum Kind { kFade, kBits, kRamp };
    Kind kind = kFade;
    const uint8_t *bits[2] = {nullptr, nullptr};  // kBits: the chunk's first byte
    // kRamp: the chunk's first frame's place in the ramp (frames from its
    // start), and +1 / its length for a fade-in, -1 / its length for a
    // fade-out. The gain at frame i, (gain + i) x step (plus 1 going out),
    // clamped to [0, 1], depends on the frame's place alone: however the
    // device cuts its buffers into chunks, the ramp's bits are the same,
    // so that the producer can repeat them.
    double gain = 0.0;
    double step = 0.0;
};

// One step of a device buffer: a chunk through the programme writer (which
// mixes and meters) with its plan, bits the device writes as they are
// (consuming the ring frames under them, if any), or nothing more.
struct tDsdStep {
    enum Kind { kWriter, kBits, kNone };
    Kind kind = kNone;
    int64_t limit = 0;  // frames at most
    tDsdChunkPlan plan;
    const uint8_t *bits[2] = {nullptr, nullptr};
};

// The first buffer of a playback: takes the running job's start slot, if
// one was prepared, and readies the fade and the modulator for it. pos: the
// ring frame the buffer starts at. False: the engine's own fades play it.
bool dsdHandover_engage(tEngine &e, int64_t pos);
[[nodiscard]] bool dsdHandover_engaged(const tEngine &e);
// The running job's start is prepared and the device has not taken it yet.
[[nodiscard]] bool dsdHandover_startReady(const tEngine &e);
// At a buffer's start: decides on a stop (asked for with stopAsked), takes a
// run-out that is due, asks again for one that was missed, and modulates a
// quiet buffer. scratch: the back-end's bits for a whole buffer (null: none;
// a quiet buffer then cannot be made and the playback ends). pureSteady,
// modSteady: the modulator's splice rests on the file's bits, or on its own.
void dsdHandover_beginBuffer(tEngine &e, int frames, bool stopAsked, bool pureSteady, bool modSteady,
                             uint8_t *const scratch[2]);
// The next step of the buffer: `left` frames of the buffer, `ring` of them
// in the ring (ringEnded: the ring holds all the job makes). scratch as
// above (the quiet rest of a buffer is modulated into it at `done`).
[[nodiscard]] tDsdStep dsdHandover_step(tEngine &e, int64_t left, int64_t ring, bool ringEnded, int64_t done,
                                        bool pureSteady, uint8_t *const scratch[2]);
// After a step of n frames: hand-overs and slots taken at the new position.
void dsdHandover_advance(tEngine &e, int64_t n, bool pureSteady);
// After the buffer: the material is through as the engine counts it; a
// stream the modulator makes (not pureSteady) runs out from here.
void dsdHandover_materialEnded(tEngine &e, bool pureSteady);
// While the device plays a file as it is (tracksFile), the writer's chunk
// of `bits` as it goes out (the splice has put the file's bits in), with
// the ones of the modulator's own bits of it (and those bits, while the
// device leaves the file): the two streams' difference is kept, and a
// leaving device's chunk goes over to the modulator's bits where neither
// owes the other a one.
[[nodiscard]] bool dsdHandover_tracksFile(const tEngine &e);
// The ones of a chunk's `bytes` up to the end of each of its
// kDsdOwedPerChunk equal parts.
void dsdHandover_countOnes(const uint8_t *b, int bytes, int ones[kDsdOwedPerChunk]);
[[nodiscard]] bool dsdHandover_leavingFile(const tEngine &e);
void dsdHandover_fileChunk(tEngine &e, const uint8_t *const own[2], const int ownOnes[2][kDsdOwedPerChunk],
                           uint8_t *const out[2], int bits);
// The device plays its own modulator over silence until the run-out it
// asked for comes: a state it can hold as long as it must, quiet and safe,
// where cutting it to the idle pattern would click.
[[nodiscard]] bool dsdHandover_awaitingRunOut(const tEngine &e);
// That, or it fades out or plays a run-out: a stop lets it reach the idle
// pattern for this long past its time-out (a cut there would be a click).
[[nodiscard]] bool dsdHandover_runningOut(const tEngine &e);
enum : int32_t { kDsdRunOutGraceMs = 7000 };
// The playback reached the idle pattern: the engine stops with this buffer.
[[nodiscard]] bool dsdHandover_done(const tEngine &e);
// The playback ended (stopped, forced, or its end played): the device lets
// its slot go and is no longer engaged.
void dsdHandover_release(tEngine &e);

// ---- For devices paced on the producer (tests) -------------------------------------------

// Holds back the producer's renders of run-outs and of the end while set,
// as a late producer would (tests of the device's fallbacks).
void dsdHandover_holdRenders(bool runOuts, bool ends);
// Makes the producer late with its stops while seconds > 0: before each
// answer it takes its last stop render to have taken `seconds` while the
// device played on at its rate, and the render itself lets the device play
// `frames` ring frames before it is published, as a render that long would.
void dsdHandover_lateStops(double seconds, int64_t frames);
// The producer holds a late stop render back until the device has played
// on; false once the device has played the render's frames.
[[nodiscard]] bool dsdHandover_lateStopHeld(const tEngine &e);
// Makes one read of the file slow: the block that takes the producer to
// `at` ring frames or past them comes only once the device has played
// `frames` more (a read that long of a disk, as a device in real time sees
// it); the producer answers no render meanwhile. at < 0: no slow read.
// frames < 0: until the device is -frames short of that block's end (no
// further than the ring reaches without it, less a buffer).
void dsdHandover_slowRead(int64_t at, int64_t frames);
// Calls `hook(arg)` on the producer after each piece of a STOP's fade it
// repeats to make the run-out ahead (a device that goes on meanwhile, in a
// test that drives it from there); null: none.
void dsdHandover_onRepeatPiece(void (*hook)(void *), void *arg);
// The producer's block, `produced` ring frames with it, before it is
// published: held there while a slow read is due.
void dsdHandover_readBlock(const tEngine &e, int64_t produced);
// The producer is in a slow read and the device has not played its frames.
[[nodiscard]] bool dsdHandover_readHeld(const tEngine &e);
// The device waits for a render it asked for.
[[nodiscard]] bool dsdHandover_deviceWaits();
// The device asked for its own run-out, and it is not held back: a device
// in real time plays on only for that render's few milliseconds.
[[nodiscard]] bool dsdHandover_ownRunOutDue();
// The producer is about to make, or makes, the run-out of a STOP's fade
// (a test's device paced on the producer waits for it as a device in real
// time, whose renders take a few milliseconds, plays on only that long).
[[nodiscard]] bool dsdHandover_fadeRunOutDue();
// Ring frames a paced device stays behind the producer's last frame.
[[nodiscard]] int64_t dsdHandover_reserve();

// The modulator's trajectory state of one build copied into another (the
// integrators, registers, pattern volumes and overload state); the builds
// differ only in a few quantiser and cutting constants.
template <class A, class B>
void dsdHandover_copyState(const A &from, B &to) {
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 5; ++k) to.mInteg[k][c] = from.mInteg[k][c];
        to.mFirstOrder[c] = from.mFirstOrder[c];
        to.mShiftReg[c] = from.mShiftReg[c];
        to.mFirstOrderShiftReg[c] = from.mFirstOrderShiftReg[c];
        for (int j = 0; j < 8; ++j) to.mMutePat[j][c] = from.mMutePat[j][c];
        to.mBitConv[c] = from.mBitConv[c];
        to.mMutePatVolCoef[c] = from.mMutePatVolCoef[c];
        to.mMutePatVol[c] = from.mMutePatVol[c];
        to.mMutePatVolTarget[c] = from.mMutePatVolTarget[c];
        to.mCutFlags[c] = from.mCutFlags[c];
    }
    to.mOverload = from.mOverload;
    to.mOverloadPrev = from.mOverloadPrev;
    to.mOverloadSevere = from.mOverloadSevere;
    to.mMuteFull = from.mMuteFull;
    to.mOverloadHold = from.mOverloadHold;
}
// Whether two modulators go on alike from here over the same input.
[[nodiscard]] bool dsdHandover_sameState(const classDsm5thApp &a, const classDsm5thApp &b);
// The modulator over n frames of silence with its pattern off, in calls of
// kDsdQuietCallFrames (n a multiple of 8), as the device runs it.
void dsdHandover_quiet(classDsm5thApp &dsm, uint8_t *const out[2], int64_t n);
