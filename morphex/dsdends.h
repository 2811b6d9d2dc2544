// The ends of a written DSD output whose gain envelope starts from silence
// or falls silent for good before the output ends: the modulated stream
// joins the idle pattern (0x96, DSD silence) there without a click.
//
// Why it needs care: a 1-bit stream owes its decoded signal the part of the
// input that its bits have not yet paid back, which the modulator carries
// in its integrators. Changing over to the idle pattern drops that debt,
// and the decoded signal jumps by it (about one bit's worth: -37 dBFS after
// a 20 kHz low-pass at 2.8 MHz, where the modulator's silence lies near
// -110 dB). With the exact pattern as its only input, each integrator moves
// on a lattice of its own, and the part of its value off that lattice (a
// fraction of a bit, in the first) is what no bit can pay back. So the
// run-out settles the debt where it does not show:
//   1. Over the last 50 ms of the fade the mute pattern comes into the
//      modulator's input as the programme leaves it (the two never add up
//      to more than full scale), in steps above the audio band, and the
//      fraction the input leaves in the first integrator is paid back by a
//      small offset spread over the fade (below 1e-4 of full scale).
//   2. Over the first millisecond of the silence the fractions of the next
//      two integrators are paid back by offsets without area (below 1e-7),
//      to lattice points that send the modulator into a cycle that joins
//      the idle pattern well; the last two integrators are set onto their
//      lattices.
//   3. Owing nothing, the modulator falls into a short cycle of its own
//      within a few bytes. Each channel changes over to the idle pattern at
//      the place in that cycle where the two streams join with the least
//      low-frequency difference, and carries it to the end.
// The lead-in is the same join the other way round: before the first sample
// the modulator runs on the pattern alone, from the one of a few starts
// whose cycle joins the idle pattern before the file best, and the pattern
// leaves its input over the first 50 ms as the programme comes in. An
// output that starts at full level gets the same warm start: a modulator
// started from empty integrators owes its first bits a debt of its own (a
// click of -31 dB at DSD64 in the first sample, and a burst some 60 ms
// later as its integrators settle). There the pattern leaves over the
// first 50 ms in steps, never taking more than the programme has left of
// full scale so far.
// The run-out serves in mid-stream too, where a fade-in meets the source's
// own idle pattern before the output changes over to the source: there the
// decoded silence leaves the input as the pattern comes in over 5 ms, on a
// copy of the modulator, which goes on with the programme for the fades
// that follow.
//
// Positions are the envelope's (output frames, the job's first output frame
// at `anchor`); the byte grid of the output runs from the anchor. The
// modulator is the library's; besides begin(), only the plan of the
// settling (once a job) allocates.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/dsm5th.h"
#include "dsp/dspvolume.h"

// Runs a freshly initialised modulator (its pattern volume 1.0) on the
// pattern alone until it cycles and then on to the point of its cycle that
// joins the idle pattern most quietly. rate: the output rate in hertz.
void dsdLeadIn(classDsm5th &dsm, uint32_t rate);

// Frames over which a mid-stream lead-in's pattern leaves, at `rate`.
[[nodiscard]] int64_t dsdMidLeadSpan(uint32_t rate);

// Frames of the source's silence a mid-stream run-out needs from its
// `quietFrom` to the idle pattern, at `rate` (with room for the cycle to
// show).
[[nodiscard]] int64_t dsdRunOutQuietNeeded(uint32_t rate);

class cDsdRunOut {
public:
    // Sets up the ends of an output [anchor, end) whose envelope `env` is
    // silent from `silentFrom` on (kDspVolEnd: never); fadesIn: it starts
    // from silence, else at a level above 0; led: the modulator has had its
    // lead-in. engaged() tells whether there is a run-out.
    void begin(int64_t anchor, int64_t silentFrom, int64_t end, uint32_t rate, const tDspVolItem *env, bool fadesIn,
               bool led);
    [[nodiscard]] bool engaged() const { return mEngaged; }

    // The same run-out in mid-stream, for a modulator whose stream the
    // output leaves for the source where the source is silent: the
    // programme is silent from `quietFrom` on (the source's silence, plus
    // the reach of what decodes it), so the pattern comes in over the 5 ms
    // after it in small steps as the decoded silence leaves the input, and
    // the settling and the cycle of the run-out follow. The
    // output must carry the idle pattern from the run-out until it joins
    // the source; dsdRunOutQuietNeeded() tells how long the source must be
    // silent before that. It runs on a copy of the modulator, taken at the
    // start of the block that holds from() (after any lead-in in it, where
    // the first call of run() starts) and no later than latestStart().
    void beginMidStream(int64_t anchor, int64_t quietFrom, uint32_t rate);
    [[nodiscard]] int64_t latestStart() const { return mRampFrom; }

    // The lead-in in mid-stream, for a modulator whose stream the output
    // takes up from the source's idle pattern before the run-out: from `at`
    // the modulator (led in by dsdLeadIn) runs on the pattern alone up to
    // `full`, and over the 5 ms after it the pattern leaves its input as the
    // decoded source comes in, up to from() on the job's modulator. carry()
    // modulates frames [first, e) of a block whose frame 0 lies at pos, from
    // `at` to from(), as lead() does.
    void leadFromPattern(int64_t at, int64_t full);
    void carry(classDsm5th &dsm, uint8_t *const out[2], const double *in, int64_t pos, int64_t first, int64_t e);

    // Over the first 50 ms of an output that fades in from silence the mute
    // pattern leaves the modulator's input as the programme comes in, in
    // small steps: position where that stretch ends (the anchor when there
    // is none).
    [[nodiscard]] int64_t leadTo() const { return mLeadTo; }
    // Modulates frames [first, e) of a block inside that stretch, as run()
    // does; e lies at or before leadTo().
    void lead(classDsm5th &dsm, uint8_t *const out[2], const double *in, int64_t pos, int64_t first, int64_t e);
    // First position the run-out modulates (on the byte grid); the
    // modulation before it is the job's own.
    [[nodiscard]] int64_t from() const { return mFrom; }

    // Modulates frames [first, n) of a block whose frame 0 lies at position
    // pos: in, the block's work frames (two lanes, full scale 2^55); out,
    // the two work streams of the block. first lies on the byte grid and
    // at or after from(). idleFrom[c] receives the block frame (on the byte
    // grid) from which channel c carries the idle pattern to the block's
    // end, or n; the caller writes those bytes once the final partial byte
    // has been aligned.
    void run(classDsm5th &dsm, uint8_t *const out[2], const double *in, int64_t pos, int64_t first, int64_t n,
             int64_t idleFrom[2]);

private:
    enum class Stage { Fade, Settle, Cycle, Idle };

    // The fade's frames [a, e) of the current block, with the pattern coming
    // in and I1's fraction paid back by e when the stretch is long enough
    // (or ends the fade).
    void fadeStretch(classDsm5th &dsm, uint8_t *const out[2], const double *in, int64_t a, int64_t e);
    // The offsets of the settling stretch, found by running copies of the
    // modulator over it.
    void planSettling(const classDsm5th &dsm);
    // An offset spread over block frames [from, from + length) in a raised
    // cosine, amount[c] in all on channel c.
    struct tOffset {
        double amount[2] = {0.0, 0.0};
        int64_t from = 0, length = 1;
    };
    // Frames [at, at + count) of the current block through the modulator at
    // the pattern volume of the chunk's end: in (null for silence) plus the
    // offset, plus the settling offsets when settling.
    void modulate(classDsm5th &dsm, uint8_t *const out[2], const double *in, int64_t at, int64_t count,
                  const tOffset *offset, bool settling);
    [[nodiscard]] double patternVolume(int64_t at) const;
    [[nodiscard]] double inputShare(int64_t p) const;  // of the programme at position p
    void watchCycles(const uint8_t *const out[2], int64_t at, int64_t count);

    bool mEngaged = false;
    bool mMidStream = false;    // the pattern's ramp follows the source's silence, not the envelope
    int64_t mMidLeadAt = -1;    // a mid-stream lead-in starts here,
    int64_t mMidLeadFrom = -1;  // and the pattern leaves its input from here (-1: none)
    const tDspVolItem *mEnv = nullptr;
    uint32_t mRate = 0;
    int64_t mAnchor = 0;
    int64_t mPos = 0;         // position of the current block's frame 0
    int64_t mFrom = 0;        // run-out start
    int64_t mRampFrom = 0;    // the pattern starts to come in
    int64_t mSilent = 0;      // first byte of the silence
    int64_t mSettled = 0;     // end of the settling stretch
    double mRampLevel = 0.0;  // the envelope's level at mRampFrom
    int64_t mLeadTo = 0;      // end of the lead stretch
    double mLeadLevel = 0.0;  // the envelope's level there
    bool mWarm = false;       // the lead stretch of an output that starts above silence
    int64_t mLeadSpan = 1;    // frames of the whole lead stretch, however soon the output ends
    double mLeadPeak = 0.0;   // the programme's peak so far in the lead stretch, of full scale
    double mGlide = 0.0;      // the modulator's own pattern glide, given back after the lead
    Stage mStage = Stage::Fade;
    // Offsets of the settling stretch per channel: shapes that pay back the
    // fractions of I1, I2 and I3 (the first with area, the others without).
    std::vector<double> mSettle[2];
    // The bytes of each channel since the settling ended, until it cycles;
    // then the byte (from the anchor) from which it carries the idle
    // pattern, or -2 when no cycle showed (it ends on the modulator).
    std::vector<uint8_t> mSeen[2];
    int64_t mIdleByte[2] = {-1, -1};
    std::vector<double> mWork;  // one chunk of input with the offsets added
};
