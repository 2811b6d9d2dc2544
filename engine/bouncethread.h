// The mix-down's own constants (bounceThread, ClassBounce and their records
// are declared in engine/engine.h).
//
// The job runs on the mix-down thread and reads the tracks' rings through
// the engine's bounce hand-off (engine/playbackproducer.h) while each audio
// thread produces; its default steps are the engine's bounceMixing
// (engine/mixing.h) and fadeAudio (engine/dsdoutput.h).
#pragma once

#include "engine/engine.h"
#include "engine/mixing.h"  // kBounceNotReady

enum : int {
    kBounceChunkFrames = 20480,     // frames per write
    kBounceWavWriteBytes = 327680,  // write buffer of a WAV mix-down
    kBounceDsdWriteBytes = 40960,   // write buffer of a DSDIFF mix-down
    kBounceDsdBytes = 20480,        // each of the two DSD byte buffers
    kBounceFirstBlockChecks = 10,
    kBounceFirstBlockWaitMs = 500,
    kBouncePollMs = 10,
};
