// The ends of a written DSD output whose gain envelope starts from silence
// or falls silent for good before the output ends, or whose programme ends
// quiet: the modulated stream joins the idle pattern (0x96, DSD silence)
// there without a click.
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
//      to more than full scale), and the fractions the input leaves in the
//      first two integrators are paid back by small offsets spread over
//      the fade (an area and a first moment, below 1e-4 of full scale; the
//      joins' payments, dsdjoin.h): over the whole fade where its input is
//      known ahead, else over each block's part of it.
//   2. Over the first 5 ms of the silence the fractions of the next two
//      integrators are paid back by offsets without area (below 1e-7),
//      the second and third brought to lattice points that send the
//      modulator into a cycle that joins the idle pattern well; the last
//      integrator is set onto its lattice.
//   3. Owing nothing, the modulator falls into a short cycle of its own
//      within a few bytes. Each channel changes over to the idle pattern at
//      the place in that cycle where the two streams join with the least
//      low-frequency difference, and carries it to the end.
// The pattern comes and goes frame by frame: the modulator changes its own
// pattern's volume at whole bytes only, and every such step puts a
// fraction of a bit into the audio band (the pattern's first moment times
// the step: a ramp over 50 ms in byte steps lies at -103 dBFS at DSD64,
// 16 dB above the modulator's silence). Changed a little each frame, the
// pattern leaves nothing there.
// The lead-in is the same join the other way round: before the first sample
// the modulator runs on the pattern alone, from the one of a few starts
// whose cycle joins the idle pattern before the file best, and the pattern
// leaves its input over the first 50 ms as the programme comes in. An
// output that starts at full level gets the same warm start: a modulator
// started from empty integrators owes its first bits a debt of its own (a
// click of -31 dB at DSD64 in the first sample, and a burst some 60 ms
// later as its integrators settle). There the pattern leaves over the
// first 50 ms, never taking more than the programme has left of full scale
// so far; where the programme takes its room at once, the pattern leaves
// along a half cosine over a quarter of a millisecond.
//
// Positions are the envelope's (output frames, the job's first output frame
// at `anchor`); the byte grid of the output runs from the anchor. The
// modulator is the library's; besides begin(), only the plan of the
// settling (once a job) allocates.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/dsdjoin.h"
#include "dsp/dsdjoinweight.h"
#include "dsp/dsm5th.h"
#include "dsp/dspvolume.h"

// Runs a freshly initialised modulator (its pattern volume 1.0) on the
// pattern alone until it cycles and then on to the point of its cycle that
// joins the idle pattern most quietly. rate: the output rate in hertz.
void dsdLeadIn(classDsm5th &dsm, uint32_t rate);

enum : int64_t {
    kDsdRunOutChunk = 64,  // frames per modulator call: pattern volumes step above the audio band
};

// The envelope's level at position p, as the rate converter steps it: the
// start level of a segment plus its slope per frame.
[[nodiscard]] double dsdEnvelopeLevelAt(const tDspVolItem *env, int64_t p);

// The envelope's piece that holds at position p, to `until` (exclusive; a
// loop over many frames looks it up once a piece): its level at a position
// q within it is level(q), the same value dsdEnvelopeLevelAt gives there.
struct tDsdEnvelopePiece {
    double start = 0.0;
    double slope = 0.0;
    bool ramp = false;
    int64_t from = 0;
    int64_t until = INT64_MAX;
    [[nodiscard]] double level(int64_t q) const {
        return ramp ? start + slope * static_cast<double>(q - from) : start;
    }
};
[[nodiscard]] tDsdEnvelopePiece dsdEnvelopePieceAt(const tDspVolItem *env, int64_t p);

// How many threads at most try the candidates of a run-out's settling
// (0, the default: as many as the process's cores, up to four). The plan
// is the same with any number; only its time differs.
void dsdRunOutSetPlanWorkers(unsigned workers);

// Frames a run-out takes at `rate` from the start of its silence to the
// idle pattern (its settling and the modulator's cycle), whole chunks: an
// output whose silence starts later than this before its end runs out as
// a tail.
[[nodiscard]] int64_t dsdRunOutRoom(uint32_t rate);

class cDsdRunOut {
public:
    // Sets up the ends of an output [anchor, end) whose envelope `env` is
    // silent from `silentFrom` on (kDspVolEnd: never); fadesIn: it starts
    // from silence, else at a level above 0; led: the modulator has had its
    // lead-in; tailFrom (not -1): a tail, where the output ends quiet (its
    // programme after the envelope) or its envelope falls silent too close
    // to the end: the programme leaves along a half cosine from tailFrom to
    // silentFrom as the pattern comes in, and the first two integrators'
    // fractions are paid over the kRunOutMs before the silence, programme
    // and all (its input must be known ahead: fadeInput). notBefore: the
    // run-out starts no earlier (where the output leaves the source's own
    // bits for the last time). engaged() tells whether there is a run-out.
    void begin(int64_t anchor, int64_t silentFrom, int64_t end, uint32_t rate, const tDspVolItem *env, bool fadesIn,
               bool led, int64_t tailFrom = -1, int64_t notBefore = -1);
    [[nodiscard]] bool engaged() const { return mEngaged; }

    // The programme's input frames over the fade [from(), payTo()), known
    // ahead (a job that reads its source ahead), in order and in pieces
    // (two lanes interleaved, full scale 2^55, frame 0 at position `at`).
    // Once all have come, the fractions they leave in the first two
    // integrators are paid back over the whole fade at once rather than
    // block by block.
    void fadeInput(const double *in, int64_t frames, int64_t at);

    // Over the first 50 ms of an output that fades in from silence the mute
    // pattern leaves the modulator's input as the programme comes in:
    // position where that stretch ends (the anchor when there is none).
    [[nodiscard]] int64_t leadTo() const { return mLeadTo; }
    // Modulates frames [first, e) of a block inside that stretch, as run()
    // does; e lies at or before leadTo().
    void lead(classDsm5th &dsm, uint8_t *const out[2], const double *in, int64_t pos, int64_t first, int64_t e);
    // First position the run-out modulates (on the byte grid); the
    // modulation before it is the job's own.
    [[nodiscard]] int64_t from() const { return mFrom; }
    // Where the silence starts (on the byte grid), and where the run-out's
    // payment ends (at or after it) and its settling begins.
    [[nodiscard]] int64_t silent() const { return mSilent; }
    [[nodiscard]] int64_t payTo() const { return mPayTo; }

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
    // in and I1's fraction paid back: over the whole fade when its input is
    // known, else by e when the stretch is long enough (or ends the fade).
    void fadeStretch(classDsm5th &dsm, uint8_t *const out[2], const double *in, int64_t a, int64_t e);
    // The modulator's input, frames [p, p + count) with count <=
    // kDsdRunOutChunk: the programme `in` (null: silence) at its share, plus
    // the pattern at volumes `vol` (null: none), plus the offsets `off`
    // (null: none), into x.
    void inputFrames(const double *in, int64_t p, int64_t count, const double *vol, const double *off, double *x) const;
    // The modulator's input frames [at, at + count) of a payment (the
    // programme's, or silence when in is null, and the pattern), taken in.
    void feedPay(tDsdJoinPay &pay, const double *in, int64_t at, int64_t count) const;
    // The pattern's volume over positions [p, p + count): the run-out's
    // course of it at the chunk grid from the anchor, in a straight line
    // between, so that it depends on nothing but the position.
    void gridVolumes(int64_t p, int64_t count, double *vol) const;
    // A warm start's pattern volumes for the frames [p, p + count) into mVol.
    void warmVolumes(int64_t p, int64_t count, const double *in, int64_t at);
    // The offsets of the settling stretch, found by running copies of the
    // modulator over it.
    void planSettling(const classDsm5th &dsm);
    // Frames [at, at + count) of the current block through the modulator:
    // in (null for silence) plus the payment's offsets, plus the settling
    // offsets when settling, and the pattern at its volume frame by frame.
    void modulate(classDsm5th &dsm, uint8_t *const out[2], const double *in, int64_t at, int64_t count,
                  const tDsdJoinPay *pay, bool settling);
    [[nodiscard]] double patternVolume(int64_t at) const;
    [[nodiscard]] double inputShare(int64_t p) const;  // of the programme at position p
    void watchCycles(const uint8_t *const out[2], int64_t at, int64_t count);
    [[nodiscard]] int64_t idleSwitch(const std::vector<uint8_t> &seen, int P, double *cost = nullptr) const;

    bool mEngaged = false;
    bool mTail = false;  // a quiet programme, not an envelope, ends the output
    const tDspVolItem *mEnv = nullptr;
    uint32_t mRate = 0;
    int64_t mAnchor = 0;
    int64_t mPos = 0;         // position of the current block's frame 0
    int64_t mFrom = 0;        // run-out start
    int64_t mRampFrom = 0;    // the pattern starts to come in
    int64_t mSilent = 0;      // first byte of the silence
    int64_t mPayTo = 0;       // end of the payment, at or after mSilent
    int64_t mSettled = 0;     // end of the settling stretch
    double mRampLevel = 0.0;  // the envelope's level at mRampFrom
    int64_t mLeadTo = 0;      // end of the lead stretch
    double mLeadLevel = 0.0;  // the envelope's level there
    bool mWarm = false;       // the lead stretch of an output that starts above silence
    int64_t mLeadSpan = 1;    // frames of the whole lead stretch, however soon the output ends
    double mLeadPeak = 0.0;   // the programme's peak so far in the lead stretch, of full scale
    double mLeadVol = 1.0;    // a warm start's pattern volume after the last frame
    int64_t mExitFrom = -1;   // a warm start's quick exit of the pattern started here (-1: none)
    double mExitV0 = 0.0, mExitTo = 0.0;
    int64_t mExitLen = 64;
    double mGlide = 0.0;                // the modulator's own pattern glide, given back after the lead
    bool mKnown = false;                // the whole fade's input is in mPay
    tDsdJoinPay mPay;                   // the payment over the whole fade
    double mVol[kDsdRunOutChunk] = {};  // the pattern's volume per frame of the current chunk
    Stage mStage = Stage::Fade;
    // Offsets of the settling stretch per channel: shapes that pay back the
    // fractions of I1, I2 and I3 (the first with area, the others without).
    std::vector<double> mSettle[2];
    // The bytes of each channel since the settling ended, until it cycles;
    // then the byte (from the anchor) from which it carries the idle
    // pattern, or -2 when no cycle showed (it ends on the modulator).
    std::vector<uint8_t> mSeen[2];
    int64_t mIdleByte[2] = {-1, -1};
    int mIdleBits[2] = {0, 0};  // bits of the cycle kept in the byte before mIdleByte (0: none)
    cDsdJoinWeight mWeight;     // the audio band's measure of the change
    std::vector<double> mWork;  // one chunk of input with the offsets added
    std::vector<double> mPayOff;  // the payment's offsets over that chunk
};
