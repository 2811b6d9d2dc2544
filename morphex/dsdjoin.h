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

struct tDsdJoinState {
    bool onSource[2] = {false, false};  // the channel's output is the source
    int64_t doneUntil[2] = {-1, -1};    // stretches ending here or before are finished
};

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
// A stretch shorter than two join windows stays modulated.
void dsdJoinBlock(tDsdJoinState &st, int ch, uint8_t *out, const uint8_t *src, int64_t n, int64_t pos,
                  const tDspVolItem *env);
