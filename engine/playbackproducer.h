// The playback producer: the callbacks through which the conversion library
// hands ClassMorphex, the one job of an audio thread (engine/audiothread.h),
// every block.
//
// apply prepares the real-time engine for the job (device rate, fade and
// modulator smoothing, the splice length, the fade request, the automation
// items) and calls the library's morphexert, which converts the source on
// this thread. For playback and mix-down feeds every block is published in
// the track's ring (engine/enginestate.h) and the producer is held back
// while it is more than kRingBlocks - 1 blocks ahead of its consumer (the
// real-time path, or the mix-down); for an export the library writes the
// file and the block callback only answers whether to go on.
//
// Threads: apply and the callbacks run on the audio thread; they meet the
// real-time path, the mix-down and the GUI only through the atomics of
// engine/enginestate.h.
#pragma once

#include <cstdint>

#include "engine/audiothread.h"

class CMorphexCallback {
public:
    // The library's block callback: 0 go on, -1 end the job. produced:
    // output frames so far; trackBlockFrames: frames of a full block;
    // blockBytes: bytes of a full block; pcmBlocks: the ring's list of
    // stereo-double blocks; dsdBlocks: its DSD bytes; filterLen: the
    // conversion filter length; rate: output Hz; com: the job's command
    // block (tMorphexCom, through its first word), whose ring count a
    // playback job's first block makes the device's. The block's own frame count and ring slot are not needed: the
    // consumer derives both from the counts.
    static int convert1blockFin(uint64_t produced, int blockFrames, int trackBlockFrames, int slot, int blockBytes,
                                void *pcmBlocks, unsigned char **dsdBlocks, int filterLen, int track, int rate,
                                unsigned int *com);
};

// The library's status callback at a job's end: 0 keeps the job (and its
// ring) alive while the engine plays, or in a mix-down feed until the
// mix-down is done; -1 lets it go. Waits 30 ms per call.
int checkPlayStatus(int track);
// The library's error callback: points the track's ring tables at the idle
// ones, marks the ring withdrawn (ringWithdrawn) and waits in 30 ms steps
// while the mixer reads the track, since the library frees the ring right
// after. 0.
int morphexErrCallback(int track);
// The library's read callback. 0; nothing depends on it.
int morphexWorkingCallback(long long *record);

// Mix-down hand-off.
void setFinishBounceFlag();    // the mix-down has all it needs: feed jobs may end
int getBounceFlag(int track);  // 1 when the track's feed job reached its end in bounce feed

void reqDspPlay(int request);  // engine().playRequest

// Producer counters for the mix-down (the GUI's traces read the others,
// engine/engine.h). A track slot outside 0..kMaxTracks-1 reads -1.
int getFirstConverted(int track);
int getBounceConvertStatus();  // 1 after a failed conversion job

// A track's ring as the time-stretch worker reads it.
struct tAudioThreadRingState {
    int64_t produced = 0;
    int64_t consumed = 0;
    double **pcmBlocks = nullptr;
    int32_t blockFrames = 0;
};
// 0, or kClassMorphexErrTrack (state untouched) for a bad slot or null state.
int getAudioThreadParam(int track, tAudioThreadRingState *state);

// clearBounceParam (engine/engine.h) clears the bounce flags, the
// failed-conversion mark, every bounced count and end byte.
