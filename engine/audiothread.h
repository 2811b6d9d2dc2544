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

// The entry points the engine's analysis and filter set-up take from the
// binding (initAudioIO_parameters), with the binding they came from.
// Written by the GUI thread before the device starts; read by the real-time
// path's set-up, the jobs and the mixer-analysis thread.
extern const tMorphexBinding *sMorphexlib;
extern std::atomic<tSetDecimationFirParamFunc> sDecimFirParamFunc;
extern std::atomic<tSetMeterFirParamFunc> sDecimMeterFirParamFunc;
extern std::atomic<tAudioDecimationFirFunc> sDecimFirFunc;
extern std::atomic<tAnalyzeFFTspectrumFunc> sAnalyzeFFTspectrumFunc;
extern std::atomic<tInitAnalyzingFFTparamsFunc> sInitAnalyzingFFTparamsFunc;
