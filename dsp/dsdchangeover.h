// The change-overs of a DSD stream, in one place: wherever a stream hands
// over from one 1-bit stream to another at a bit (the modulator to a
// source's own bits and back, the idle pattern 0x96 to the modulator, the
// modulator to the idle pattern), the loop's debt is paid there by the same
// code. Its parts:
//   - the joins with a stream the modulator runs on (dsdjoin.h): the
//     payment of the integrators' fractions over the fade before an entry,
//     the trials of the trajectory before each window, and the place in the
//     window where the two streams owe each other least within the audio
//     band (the measure of dsdjoinweight.h);
//   - the ends (dsdends.h): the lead from the idle pattern into the
//     modulator, and the run-out from the modulator to the idle pattern,
//     with the same payment.
// cDsdChangeOver drives them block by block, as the conversion library's
// export does. The player renders its own change-overs with the same
// drive ahead of the device, on a thread of its own (nothing here runs on
// a device callback): the start of a source played as it is (the idle
// pattern, a fade-in and the join into the source's bits), its stop (the
// join out of them, a fade-out and the run-out), the run-out of a stream
// its own modulator makes, and the lead of one it is about to make.
//
// Streams are planar bytes per channel, the first bit in the most
// significant bit, 1 = positive. The modulator is the library's build of
// classDsm5thT: what the player renders it plays as bits, and a state it
// hands on carries the debt over whole.
#pragma once

#include <cstdint>

#include "dsp/dsdends.h"
#include "dsp/dsdjoin.h"
#include "dsp/dsm5th.h"
#include "dsp/dspvolume.h"

// One stream's change-overs: set up by its driver (joins.plan when it joins
// a source, ends.begin), then one call of block() for every block, in order.
class cDsdChangeOver {
public:
    cDsdJoins joins;  // with the source's own bits, when `joining`
    cDsdRunOut ends;  // the lead from the idle pattern and the run-out to it
    bool joining = false;

    // One block of the stream, output frames [pos, pos + n):
    //   dsm      the modulator, carried from block to block
    //   out      the block's output streams, n bits each; rewritten
    //   src      the source's own bits of the same frames (a joining stream)
    //   in       the modulator's input frames (two lanes, full scale 2^55)
    //   aligned  the block starts on a byte of the source: the joins act
    //            only on such blocks
    //   m        how the driver runs its modulator over a plain stretch
    // A failure of m is returned.
    [[nodiscard]] int block(classDsm5th &dsm, uint8_t *const out[2], const uint8_t *const src[2], double *in,
                            int64_t pos, int64_t n, bool aligned, cDsdJoins::tModulator &m);
};

// dsdLeadIn, for the modulator of a stream that writes or plays DSD: the
// same state, taken from a copy made once per process and DSD rate where dsm
// is as initDsm5thIntegrators(rate) and setMutePatVolume(1.0) leave a new
// modulator (the lead-in tries 54 starts, some 100 million instructions),
// else run on dsm itself. Any thread; it locks only while a rate's first
// lead-in is being made.
void dsdChangeOverLeadIn(classDsm5th &dsm, uint32_t rate);

enum : int {
    kDsdChangeOverOk = 0,
    kDsdChangeOverBadParams = -1,  // a rate without a measure, a length out of range
    kDsdChangeOverNoMemory = -2,
};

// The player's short fade, and what its renders need of the source.
enum : int64_t {
    kDsdChangeOverFadeMs = 100,
    // The modulator runs on the source this long before a stop's join out
    // of it, unheard, so that its lead is over and its state its own.
    kDsdChangeOverWarmMs = 60,
};

// Where a device may leave a lead or a start before its end: the
// modulator's state at every multiple of kDsdChangeOverMarkFrames inside it
// from 50 ms on (where the pattern's lead-in is over), from which the
// modulator goes on over the same faded programme.
enum : int64_t { kDsdChangeOverMarkFrames = 65536 };
struct tDsdChangeOverMarks {
    classDsm5th *state = nullptr;  // cap of them
    int cap = 0;
    int count = 0;  // made: state[k] at frame firstAt + k x kDsdChangeOverMarkFrames
    int64_t firstAt = 0;
};

// Frames a start renders at `rate` with a fade of fadeFrames: the fade,
// the payment and the join window; the source's bits follow from within
// them on.
[[nodiscard]] int64_t dsdChangeOverStartFrames(uint32_t rate, int64_t fadeFrames);

// The start of a source played as it is: out receives the first `frames`
// bits (dsdChangeOverStartFrames) of a stream that leaves the idle pattern,
// fades the source in over fadeFrames and joins its own bits. src: the
// source's bits from the play position on, frames + kDsmOutputLag of them
// (the idle pattern where the source has ended). *from: the first frame
// from which out holds the source's bits in both channels. marks
// (optional): the states to leave it from, within its fade (before the
// join, where the stream is still the modulator's own; the payment for the
// join runs over the fade, and a modulator that leaves there leaves it to
// its own run-out).
[[nodiscard]] int dsdChangeOverStart(uint32_t rate, const uint8_t *const src[2], int64_t frames, int64_t fadeFrames,
                                     uint8_t *const out[2], int64_t *from, tDsdChangeOverMarks *marks = nullptr);

// Frames a stop renders at `rate` after the stop's position with a fade of
// fadeFrames: the join window, the fade, the payment and the run-out.
[[nodiscard]] int64_t dsdChangeOverStopFrames(uint32_t rate, int64_t fadeFrames);

// The stop of a source played as it is, at a position S: out receives
// `frames` bits (dsdChangeOverStopFrames) from S on of a stream that keeps
// the source's bits until a join out of them inside its first join window,
// fades the source out over fadeFrames (0: the source ends at S) and runs
// out to the idle pattern. src: the source's bits from `warm` frames before
// S (at least kDsdChangeOverWarmMs) to frames + kDsmOutputLag after it (the
// idle pattern where the source has ended). *idleFrom: the first frame from
// which out holds the idle pattern in both channels.
[[nodiscard]] int dsdChangeOverStop(uint32_t rate, const uint8_t *const src[2], int64_t warm, int64_t frames,
                                    int64_t fadeFrames, uint8_t *const out[2], int64_t *idleFrom);

// Frames a join-out renders at `rate` after the stop's position: the join
// window, and as much again for the join's measure to read past it.
[[nodiscard]] int64_t dsdChangeOverJoinOutFrames(uint32_t rate);

// The join out of a source played as it is at a position S, for a device
// that fades the programme out on its own modulator: out receives `frames`
// bits (dsdChangeOverJoinOutFrames) from S on of a stream that keeps the
// source's bits until a join out of them inside its first join window and
// carries the modulator's from there, on the source at unity to the
// window's end and fading from there over fadeFrames. *state: the
// modulator's state after the last of them, from which a modulator goes on
// over the same fade. src, warm as for a stop.
[[nodiscard]] int dsdChangeOverJoinOut(uint32_t rate, const uint8_t *const src[2], int64_t warm, int64_t frames,
                                       int64_t fadeFrames, uint8_t *const out[2], classDsm5th *state);

// Frames the run-out of a modulated stream renders at `rate`.
[[nodiscard]] int64_t dsdChangeOverRunOutFrames(uint32_t rate);

// The run-out of a stream that a modulator makes, from a point where its
// programme has ended (silence from there on): out receives `frames` bits
// (dsdChangeOverRunOutFrames) of the modulator, started from `state`, paying
// its debt and falling into the idle pattern. *idleFrom as for a stop.
[[nodiscard]] int dsdChangeOverRunOut(uint32_t rate, const classDsm5th &state, int64_t frames, uint8_t *const out[2],
                                      int64_t *idleFrom);

// Frames the run-out of a modulated stream renders at `rate` that begins
// fadeFrames before its programme's fade goes quiet.
[[nodiscard]] int64_t dsdChangeOverFadeRunOutFrames(uint32_t rate, int64_t fadeFrames);

// The run-out of a stream that a modulator makes, begun while its programme
// still fades, so that the idle pattern comes in over the fade's last 50 ms
// rather than after it: out receives `frames` bits
// (dsdChangeOverFadeRunOutFrames) of the modulator, started from `state`,
// over programme frames `pcm` (two lanes, full scale 1.0, fadeFrames of
// them, at least 50 ms) at a level falling linearly from `level` at the
// first to nothing at the end of the last, then over silence, paying its
// debt and falling into the idle pattern. *idleFrom as for a stop.
[[nodiscard]] int dsdChangeOverFadeRunOut(uint32_t rate, const classDsm5th &state, const double *pcm,
                                          int64_t fadeFrames, double level, int64_t frames, uint8_t *const out[2],
                                          int64_t *idleFrom);

// The lead of a stream that a modulator is about to make from programme
// frames `pcm` (two lanes, full scale 1.0, `frames` of them): out receives
// the first `frames` bits, the stream leaving the idle pattern and fading
// the programme in over fadeFrames (shorter than frames); *state: the
// modulator's state after them, from which the modulator goes on with the
// programme's next frames. marks (optional): the states to leave it from.
[[nodiscard]] int dsdChangeOverLead(uint32_t rate, const double *pcm, int64_t frames, int64_t fadeFrames,
                                    uint8_t *const out[2], classDsm5th *state, tDsdChangeOverMarks *marks = nullptr);
