// The mixer-analysis thread's constants (the thread, its job and its record
// are declared in engine/engine.h). Per-track analysis rings and spectra are
// copied under chFftBufMutex and analysed outside it; the master rings are
// read without a lock.
#pragma once

#include "engine/engine.h"

enum : int {
    kMixerCycleMs = 40,
    kMixerMasterEqId = 1023,  // eqWindowClosed: the master equaliser window
    kMixerPeakSearchBins = 8192,
};
constexpr double kMixerSpectrumStart = -300.0;  // the thread's own spectrum outputs before the first analysis
constexpr double kMixerPeakFloor = -500.0;      // a bin must exceed this to be a peak
