// Joins between a re-modulated DSD stream and the untouched source it was
// made from, for a DSD job at the source's own rate under a gain envelope.
// Wherever the envelope holds exactly unity the output carries the source's
// own bits; only the faded stretches (and a short run-in before each fade)
// carry the modulator's. The modulator runs on the decoded source all the
// time, so at a join both streams describe the same audio and differ only
// in their noise; the join is placed where the running sum of that
// difference sits at its local mean, so the jump from one stream to the
// other leaves no step in the decoded signal.
//
// Where the source is silent (its bits repeat with a period of a few bytes
// and hold as many ones as zeros, as the idle pattern and a modulator's own
// silence do), a gain changes nothing and the source's bits are the right
// output too. A join there cannot be made quiet: the two streams then
// repeat short cycles of their own, and the running difference of two such
// cycles keeps a fraction of a bit away from every place a switch could
// take (a click of -31 dB at DSD64 against a silence 70 dB lower). So the
// output stays on the source through silence that lasts from its first
// frame into the first unity stretch, or from the last unity stretch's end
// to its last frame: a silent fade-in or fade-out, or a silent source,
// needs no join at all. Where the envelope falls silent before the output
// ends, the silence after the last unity stretch need only last until the
// run-out has the output on the idle pattern: from there a source on the
// idle pattern and the output agree. The job looks at those stretches of
// the source before the first block (dsdSilenceFeed); where the silence
// ends inside them the modulator keeps them, with the joins where they
// were, since carrying the silence would only move the join into it.
// Where the source lies on the idle pattern from inside the fade-in into
// the first unity stretch, the job ends the modulated fade on the idle
// pattern with its debt paid (a run-out in mid-stream, dsdends.h), and the
// join into the source then finds the two streams equal. Where the source
// lies on the idle pattern at the last unity stretch's end and the
// programme comes back before the output's end, a modulator led in on the
// pattern takes the output up in the leave window the same way.
//
// Frames are the job's output frames (bits per channel at the DSD rate).
// Nothing here allocates; one state per job, on the job's thread.
#pragma once

#include <cstdint>

#include "dsp/dspvolume.h"

enum : int64_t {
    // Bits searched for a join: at DSD64 about 2.9 ms, so that a fade-out's
    // run-in is short and the local mean of the difference is well defined.
    kDsdJoinWindow = 8192,
    // Pairs of envelope points looked at, as the job reads its list.
    kDsdJoinEnvelopePairs = 34,
};

// The modulator's output lags its input by this many samples (the lag its
// splices against another stream assume). A job that joins feeds the
// modulator the source this far ahead, so that the modulated ends line up
// with the source's own bits. A plain number, not an enumerator: it is
// added to sample counts and offsets.
constexpr int64_t kDsdJoinModulatorLag = 17;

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

// Replaces the unity stretches of one channel's block by the source:
//   out     the block's modulated bytes, n bits from the most significant
//           bit of out[0]; rewritten in place
//   src     the source bytes of the same frames, aligned the same way
//   n       bits in the block
//   pos     output frame of the block's first bit
//   env     the job's envelope (positions in output frames)
// A stretch shorter than two join windows stays modulated, unless the
// output is on the source already (its first frame, or silence carried
// into it).
void dsdJoinBlock(tDsdJoinState &st, int ch, uint8_t *out, const uint8_t *src, int64_t n, int64_t pos,
                  const tDspVolItem *env);
