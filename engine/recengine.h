// The recorder's own constants (recEngineThread, ClassRecEngine and their
// records are declared in engine/engine.h).
//
// The real-time path fills the 64-block capture ring (row 0) while input
// monitoring is on and counts the blocks ready for the recorder; the job
// polls that count every kRecPollMs and writes the ready blocks once more
// than kRecBatchBlocks are waiting. The recordable count is raised by the
// real-time path and lowered here; the job reads a block while the
// real-time path writes newer ones (a recorder 64 blocks behind loses the
// oldest).
#pragma once

#include "engine/engine.h"

enum : int {
    kRecPollMs = 50,
    kRecBatchBlocks = 32,         // blocks are written once more than this many wait
    kRecWriteBufSamples = 12800,  // write buffer capacity, samples (8 bytes per sample and channel)
    kRecWriteBufBytesPerChannel = 102400,
};
