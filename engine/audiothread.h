// The audio thread's engine-side state (the class itself, its jobs and
// their records are declared in engine/engine.h).
//
// The first audio thread of the process sets up the engine-wide state of
// the real-time path (engine/enginestate.h) and creates the driver
// back-ends; every audio thread takes the two entry points of its jobs from
// the library's binding and enters itself in the thread registry, through
// which the real-time path finds a track's source rate, length and start
// offset.
#pragma once

#include <atomic>

#include "engine/engine.h"
#include "engine/enginestate.h"

// The library binding the engine's analysis and filter set-up take their
// entry points from (initAudioIO_parameters): the filter design for the
// metering filters, the spectrum analysis and its set-up. Null until then.
// Process-wide and set once at start-up, before any device runs; read by
// the rate's set-up, the jobs and the mixer-analysis thread.
const tMorphexBinding *engineLibrary();
