// Joins between a re-modulated DSD stream and the untouched source it was
// made from, for a DSD job at the source's own rate under a gain envelope.
// Wherever the envelope holds exactly unity the output carries the source's
// own bits; only the faded stretches (and a short stretch of unity at each
// end of them) carry the modulator's. The modulator runs on the source all
// the time (fed the source this far ahead: kDsdJoinModulatorLag), so at a
// join both streams describe the same audio and differ only in their noise.
//
// Why a join needs care: a 1-bit stream owes its decoded signal what its
// bits have not yet paid back of the input, and the modulator keeps that
// debt in its integrators. At a change from the modulated stream to the
// source's bits (or back) the decoded signal jumps by the difference
// between the two streams' debts: the source's, read from its bits, and
// the modulator's. Two things make that difference small:
//   1. The lattice. With the source as its only input (whole multiples of
//      full scale), each integrator moves on a lattice of its own, and the
//      part of its value off that lattice (a fraction of a bit, in the
//      first) never changes. No choice of bits can pay it back: a join then
//      clicks by that fraction (-31 dB at DSD64 for half a bit), whatever
//      the source holds. So before each unity stretch is entered, offsets
//      spread over the end of the fade-in (the area and the first moment of
//      a raised cosine, below 1e-5 of full scale) bring the first two
//      integrators onto their lattices (dsdJoinPlanPay, dsdJoinSettlePay).
//      Where the modulator reaches unity without a fade the output does not
//      carry (the output starts at unity, or carries the source's silence),
//      the same fractions are cleared at once while its stream is unheard.
//   2. The place. On the lattice the two debts differ by whole steps that
//      the streams pay back and run up again as they go. The join goes
//      where the difference of the two streams, run through a low-pass
//      filter over the audio band (dsdjoinweight.h), leaves the least
//      energy after it: the place in its window where the streams owe each
//      other least within the audio band.
//   3. The trajectory. The third integrator has no lattice point that is
//      right for the source, and where the modulator runs at DSD128 and
//      above (or on a near cycle, as on the idle pattern) its noise is so
//      low that the best place of one trajectory may still stand out.
//      Before each window copies of the modulator run through it, each
//      with a shape without area or first moment (below 1e-8 of full
//      scale) at another amplitude added to its input, and the real one
//      takes the amplitude whose stream offered the quietest join
//      (dsdJoinTrials).
//
// Where the source is silent (its bits repeat with a period of a few bytes
// and hold as many ones as zeros, as the idle pattern does), a gain changes
// nothing and the source's bits are the right output too: the output stays
// on the source through silence that lasts from its first frame into the
// first unity stretch, or from the last unity stretch's end to its last
// frame (or to where the run-out has the output on the idle pattern), and
// there is no join there at all. The plan reads those stretches of the
// source before the first block (cDsdJoins::plan).
//
// Frames are the job's output frames (bits per channel at the DSD rate).
// Nothing here allocates after dsdJoinPlan; one state per job, on the job's
// thread.
#pragma once

#include <cstdint>
#include <vector>

#include "audiofile/dsdlayout.h"
#include "dsp/dsdjoinweight.h"
#include "dsp/dsm5th.h"
#include "dsp/dspvolume.h"

enum : int64_t {
    // Bits searched for a join: at DSD64 about 2.9 ms.
    kDsdJoinWindow = 8192,
    // Pairs of envelope points looked at, as the job reads its list.
    kDsdJoinEnvelopePairs = 34,
    // Unity stretches (and so joins of each kind) a job plans for.
    kDsdJoinMaxStretches = 8,
    // Input frames a fade's payment takes in at a time, at most: 256 KiB
    // of doubles, which stay in the processor's cache between their
    // decoding and the sums (a job's whole block, 3 MiB at DSD64, was
    // written out to memory and read back).
    kDsdJoinInputPiece = 16384,
};

// A job that joins feeds the modulator the source this far ahead (its
// output's lag), so that the modulated stream lines up with the source's
// own bits. A plain number, not an enumerator: it is added to sample counts
// and offsets.
constexpr int64_t kDsdJoinModulatorLag = kDsmOutputLag;

enum : int {
    // Longest period, in bytes, of a source stretch taken for silence: a
    // balanced cycle of 8 bytes has its lowest line at 44.1 kHz at DSD64.
    kDsdSilencePeriodMax = 8,
    // Bytes of history kept for the period test across blocks.
    kDsdSilenceHistory = 2 * kDsdSilencePeriodMax,
    // Bytes a silent run must have lasted before a unity stretch's end for
    // the output to stay on it.
    kDsdSilenceMinRun = 32,
};

// The source's silence as the blocks pass, per channel: the current run of
// bytes that repeat with `period` (0: none) since output frame `runFrom`.
struct tDsdSilence {
    int period = 0;
    int64_t runFrom = -1;
    uint8_t hist[kDsdSilenceHistory] = {};  // the last bytes before the block, oldest first
    int histLen = 0;
};

// Whether a stretch of one channel's source is silent throughout: a single
// run from its first byte. Fed in pieces, in order.
struct tDsdSilenceRun {
    tDsdSilence s;
    int64_t bytes = 0;  // fed so far
    bool whole = true;
};
void dsdSilenceFeed(tDsdSilenceRun &r, const uint8_t *p, int64_t bytes);
[[nodiscard]] inline bool dsdSilenceWhole(const tDsdSilenceRun &r) {
    return r.whole && r.s.period > 0 && r.s.runFrom == 0;
}

// End of the envelope's last unity stretch; -1 when it has none.
[[nodiscard]] int64_t dsdJoinLastUnityEnd(const tDspVolItem *env);

// First unity stretch of the envelope that ends after `from`: frames
// [*start, *end) whose level is exactly 1.0 (a flat segment at 1.0). False
// when there is none.
[[nodiscard]] bool dsdJoinUnitySpan(const tDspVolItem *env, int64_t from, int64_t *start, int64_t *end);

// A payment of the first two integrators' fractions: offsets over input
// frames [from, to) that leave both on their lattices at `to`, planned when
// the modulator gets to `from` from what the input adds over the stretch
// (which does not depend on the bits). The joins pay over the end of the
// fade before each unity stretch, the run-out (dsdends.h) over its fade.
struct tDsdJoinPay {
    int64_t from = -1, to = -1;
    // What the input over [from, to) adds to the first two integrators,
    // modulo their quanta, per channel (2^56 and 2^52 units; dsdJoinPayInput).
    uint64_t addI1[2] = {0, 0}, addI2[2] = {0, 0};
    int64_t carry[2][16] = {};  // frames whose running sum's low four bits are e, per e
    int64_t fed = 0;            // input frames taken in so far
    bool known = false;         // every input frame has been taken in
    bool planned = false;       // coef holds the offsets
    bool done = false;          // the stretch is over and the fractions are gone
    double coef[2][2] = {};     // [channel][area, first moment], in full-scale samples
    double factor[2][2] = {};   // the same as factors of 1 - cos and sin over the stretch (2^55 units)
};

// One planned join window and the weighting filter run over it.
struct tDsdJoinWin {
    int64_t from = 0, to = 0;  // the window
    bool entering = false;     // into the source (else out of it)
    // The trials before it (dsdJoinTrials): over input frames [trialFrom,
    // trialFrom + trialLen) a shape without area or first moment at the
    // amplitude trialAmp[c] (full scale) that gave channel c its best join.
    int64_t trialFrom = -1, trialLen = 0;
    double trialAmp[2] = {0.0, 0.0};
    bool tried = false;
};

// One unity stretch [us, ue) of the envelope that the output joins: the
// output may take the source's bits from enterFrom on (at us where the
// output starts on unity, else where the payment before it ends), and
// must leave them in [leaveFrom, ue) unless the stretch reaches the end.
struct tDsdJoinStretch {
    int64_t us = 0, ue = 0;
    int64_t enterFrom = 0, enterTo = 0;
    int64_t leaveFrom = 0;
};

struct tDsdJoinState {
    bool onSource[2] = {false, false};  // the channel's output is the source
    int64_t doneUntil[2] = {-1, -1};    // stretches ending here or before are finished
    // On the source through its silence, outside a unity stretch: for as
    // long as the run since `carryFrom` lasts.
    bool carrying[2] = {false, false};
    int64_t carryFrom[2] = {-1, -1};
    tDsdSilence silence[2];
    int64_t first = -1;  // output frame of the first block
    // Set by the job before the first block: the source is silent from the
    // output's first frame to the first unity stretch's entry window's end
    // (the whole output when there is no unity stretch), and from
    // kDsdSilenceMinRun bytes before the last unity stretch's leave window
    // to the output's end (or to where the run-out is on the idle pattern),
    // which is at `lastUnityEnd` (-1: none).
    bool startSilent[2] = {false, false};
    bool endSilent[2] = {false, false};
    int64_t lastUnityEnd = -1;
    // From here on the run-out pays the modulator's fractions, from the
    // state it finds: nothing else may touch them, and the output leaves
    // the source's bits before it.
    int64_t runOutFrom = INT64_MAX;

    // The in-band measure and, per channel, its filter over the windows:
    // the state after the frames up to filterAt, and the last input frames
    // of the block before (the modulated stream at frame t follows input
    // frame t - kDsdJoinModulatorLag).
    cDsdJoinWeight weight;
    double filter[2][kDsdJoinWeightOrder] = {};
    int64_t filterAt[2] = {-1, -1};
    double lastIn[2][kDsdJoinModulatorLag] = {};
    int64_t lastInEnd[2] = {-1, -1};  // frame after the last of lastIn
    tDsdJoinWin win[2 * kDsdJoinMaxStretches];
    int winCount = 0;
    // The unity stretches joined, in order; a stretch not listed stays
    // modulated (too short to join in and out again).
    tDsdJoinStretch stretch[kDsdJoinMaxStretches];
    int stretchCount = 0;
    // The fades that lead into unity stretches.
    tDsdJoinPay pay[kDsdJoinMaxStretches];
    int payCount = 0;
    // Per channel, the costs to go of the frames of up to two windows in
    // the current block: togo[c][k][t - slotFrom[c][k]] for window
    // slotWin[c][k] (-1: free).
    int slotWin[2][2] = {{-1, -1}, {-1, -1}};
    int64_t slotFrom[2][2] = {};
    int64_t slotTo[2][2] = {};
    double togo[2][2][kDsdJoinWindow];
    // The trials' amplitude per step (trial k adds k steps), and the
    // modulator's output of the two trials weighed together, per channel.
    double trialStep = 0.0;
    std::vector<uint8_t> trialOut[2][2];
    std::vector<double> trialIn;     // the input frames, then the two trials'
    std::vector<double> trialDiff;   // their streams less their input, both channels
    std::vector<double> trialShape;  // the trials' shape over their stretch
};

// Sets up the joins of an output [first, last) at `rate` under `env`: the
// windows where the filter runs, and the fades before unity stretches whose
// fractions are paid back. leadTo: where a fade-in's lead stretch (in which
// the mute pattern leaves the modulator's input) ends. False when the rate
// has no weighting filter (the job then has no joins to make).
// blockFrames: the driver's blocks (from `first`; 0: no grid). A window
// lies within one block, so that the trials before it have its input.
[[nodiscard]] bool dsdJoinPlan(tDsdJoinState &st, const tDspVolItem *env, int64_t first, int64_t last, uint32_t rate,
                               int64_t leadTo, int64_t blockFrames = 0);

// A payment whose input is all taken in (known), planned from the
// modulator's integrators at its first frame; the offsets it adds to input
// frame t of each channel (full scale 2^55; 0 outside it); and, at its end,
// what rounding left of the two fractions set right (a few units of 2^0,
// far below anything a decoder shows). The run-out pays its fade with the
// same shapes.
void dsdJoinPlanPay(tDsdJoinPay &p, const classDsm5th &dsm);
void dsdJoinPayOffsets(const tDsdJoinPay &p, int64_t t, double off[2]);
// The same for input frames [t, t + n), both lanes interleaved.
void dsdJoinPayOffsetsRun(const tDsdJoinPay &p, int64_t t, int64_t n, double *off);
void dsdJoinSettlePay(const tDsdJoinPay &p, classDsm5th &dsm);

// A payment's input: the modulator's input frames [pay.from, pay.to) as it
// will be given them (without the payment's own offsets), both lanes
// interleaved, full scale 2^55, in order and in pieces; frame 0 at `at`.
void dsdJoinPayInput(tDsdJoinPay &pay, const double *in, int64_t frames, int64_t at);

// Frames of the block [pos, pos + n) where modulation must stop for the
// joins (a fade's payment starts or ends there): the first one after
// `from`, or pos + n.
[[nodiscard]] int64_t dsdJoinNextStop(const tDsdJoinState &st, int64_t from, int64_t end);

// At frame `at`, before the modulator runs on from there: plans the
// payment of a fade that starts here (from the modulator's integrators),
// sets the integrators exactly onto their lattices where one ends, and
// clears the fractions of a channel whose modulated stream nobody hears
// until its next leave window.
void dsdJoinAtStop(tDsdJoinState &st, classDsm5th &dsm, int64_t at);

// Trial trajectories before a join window, at the stop `at` where a
// window's trials begin: copies of the modulator run from here through the
// window, each with the shape at another amplitude added to the input (the
// first without), and the amplitude whose stream offers each channel the
// quietest join is kept for the real run (dsdJoinOffsets adds it). The
// chaos of a 1-bit loop makes the trials' streams wholly different a few
// hundred frames on, while their input differs by less than 1e-9 of full
// scale. The window must end before `limit`, where the block's plain
// modulation ends (else no trial is made):
//   in    the block's input frames (frame 0 at pos); those from `at` on
//         without the payments' offsets yet
//   out   the block's modulated streams, final before `at`
//   fade  whether the job's next call of the modulator takes its fade form
//   vol   the mute pattern's volumes it passes
// The trials call the modulator as the job will: up to the next stop, and
// on from there.
void dsdJoinTrials(tDsdJoinState &st, const classDsm5th &dsm, const double *in, const uint8_t *const out[2],
                   int64_t pos, int64_t limit, int64_t at, bool fade, const double vol[2]);

// Adds the payments' offsets to the block's input frames [from, to) (both
// lanes interleaved, full scale 2^55; frame 0 at pos).
void dsdJoinOffsets(const tDsdJoinState &st, double *in, int64_t pos, int64_t from, int64_t to);

// Before a block is modulated: clears the fractions of each channel whose
// output stays on the source through the block (and beyond the settling of
// what that does to its modulated stream) before its next leave window.
void dsdJoinBeforeBlock(tDsdJoinState &st, classDsm5th &dsm, int64_t pos, const tDspVolItem *env);

// Replaces the unity stretches of one channel's block by the source:
//   out     the block's modulated bytes, n bits from the most significant
//           bit of out[0]; rewritten in place
//   src     the source bytes of the same frames, aligned the same way
//   in      the block's input frames the modulator ran on (two lanes)
//   n       bits in the block
//   pos     output frame of the block's first bit
//   env     the job's envelope (positions in output frames)
// A stretch shorter than two join windows stays modulated, unless the
// output is on the source already (its first frame, or silence carried
// into it). Call it for channel 0, then channel 1, for every block.
void dsdJoinBlock(tDsdJoinState &st, int ch, uint8_t *out, const uint8_t *src, const double *in, int64_t n, int64_t pos,
                  const tDspVolItem *env);

// The joins of one job as the job sees them: the plan made before the first
// block from the source read ahead, then two steps per block (the plain
// modulation, stopping where the joins need the modulator, and the
// replacement of the unity stretches by the source's bits). The job reads
// and modulates; everything the joins decide lives here.
class cDsdJoins {
public:
    // What the plan reads ahead of the blocks, in order of position.
    class tSource {
    public:
        virtual ~tSource() = default;
        // The source's bits of output frames [p, p + n) (p on the output's
        // byte grid, n a multiple of 8), one stream per channel, first bit
        // in the most significant bit; valid until the next call.
        [[nodiscard]] virtual int bits(int64_t p, int64_t n, const uint8_t *out[2]) = 0;
        // The modulator's input frames [p, p + n) as the job will give them
        // (two lanes interleaved, full scale 2^55).
        [[nodiscard]] virtual int input(int64_t p, int64_t n, double *frames) = 0;
        // Frames the source hands over at most per call.
        [[nodiscard]] virtual int64_t piece() const = 0;
    };
    // How the job runs its modulator over a block's plain part.
    class tModulator {
    public:
        virtual ~tModulator() = default;
        // Block frames [a, b) through the job's modulation step.
        [[nodiscard]] virtual int part(int64_t a, int64_t b) = 0;
        // Whether the step's next call takes the modulator's fade form, and
        // the mute pattern's volumes it passes.
        [[nodiscard]] virtual bool fadesNext() const = 0;
        virtual void amounts(double vol[2]) const = 0;
    };

    // The plan of an output [first, last) at `rate` under `env`: leadTo,
    // where a fade-in's lead stretch ends; runOutFrom and runOutSilent,
    // where a run-out starts and where it has the output on the idle
    // pattern (-1: no run-out); blockFrames, the blocks the driver hands
    // over (from `first`; 0: no grid); reads the source
    // ahead for its silence and for the modulator's input over the fades
    // before unity stretches. A failure of the source is returned.
    [[nodiscard]] int plan(const tDspVolItem *env, int64_t first, int64_t last, uint32_t rate, int64_t leadTo,
                           int64_t runOutFrom, int64_t runOutSilent, tSource &source, int64_t blockFrames = 0);

    // The block's plain part, frames [from, to) of a block whose frame 0
    // lies at pos: in, its input frames (the payments' offsets are added);
    // out, its modulated streams; the modulator runs through m.part.
    [[nodiscard]] int modulate(classDsm5th &dsm, double *in, const uint8_t *const out[2], int64_t pos, int64_t from,
                               int64_t to, tModulator &m);

    // Before the block's modulation, and after it (once its partial last
    // byte is aligned): the unity stretches' bits taken from the source.
    void beforeBlock(classDsm5th &dsm, int64_t pos);
    void afterBlock(uint8_t *const out[2], const uint8_t *const src[2], const double *in, int64_t n, int64_t pos);

    [[nodiscard]] const tDsdJoinState &state() const { return mState; }

private:
    tDsdJoinState mState;
    const tDspVolItem *mEnv = nullptr;
};
