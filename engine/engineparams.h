// The engine's side of what the GUI configures (the setters themselves are
// declared in engine/engine.h): the snapshot through which the GUI's
// settings reach the engine threads, the reverb ring's allocation, and the
// time-stretch worker's hand-over of its output slots.
//
// Threads: every setter runs on the GUI thread. What the engine reads of
// them reaches it as one snapshot (below), which the device thread takes
// once per buffer; the GUI side serialises its publications with a lock of
// its own that no engine thread ever takes.
#pragma once

#include <cstdint>

#include "dsp/peqrecord.h"
#include "engine/engine.h"

// ---- What the GUI changes while audio runs, handed over whole ----------------------
//
// The mixer record, the equalisers' settings, the monitor volume, the DSD
// purity the GUI allows, the polarity, the processor word and the output
// patch reach the engine as one complete, immutable snapshot. The GUI thread
// builds a new one from its records and setters and publishes it (release);
// an engine thread takes the newest once per device buffer (or mix-down
// chunk, or GUI query) and reads only that one until it is done with it.
// Retired snapshots are freed on the GUI thread once no engine thread
// holds them. Nothing on the engine side waits, locks or allocates.

// One equaliser band's settings as the window left them.
struct tEqBandSetting {
    int32_t on = 0;
    int32_t type = 0;     // tEqType
    int32_t shelvLo = 1;  // type 1: low shelf
    int32_t unused = 0;
    int32_t gainChanging = 0;  // the record's gain-change status as it stands
    int32_t unused2 = 0;
    double gainChangeStatus = 1.0;
    double gain = 0.0;     // target gain, dB
    double gainCur = 0.0;  // the gain the record's coefficients were made for
    double freq = 100.0;
    double q = 0.7;
    double fs = 44100.0;
};

// One equaliser (a track's or the master's).
struct tEqSetting {
    // The GUI's record and the registration it came with: another record, or
    // a new registration, starts the engine's filters afresh from the record.
    const void *source = nullptr;
    uint64_t registration = 0;
    int32_t present = 0;  // 0: no record (bypassed)
    int32_t on = 0;       // the window's on switch
    double totalGainLin = 1.0;
    tEqBandSetting band[kEqBands];
};

struct tEngineParams {
    int32_t haveMix = 0;  // a mixer record is registered
    tMixParam mix;
    tEqSetting trackEq[kMaxTracks];
    tEqSetting masterEq;
    double masterVol[2] = {1.0, 1.0};  // monitor volume, linear
    int32_t dsdPure = 0;               // the GUI allows pure DSD output
    int32_t polarityInvert = 0;
    uint32_t cpuid = 0;
    int32_t outputPatch[kOutputPatchSize] = {};
};

// Keeps the newest published snapshot for the calling thread for the
// holder's life; nested holders on one thread share the outer one's, so a
// device buffer reads one snapshot from its start to its end. Any engine
// thread; never waits.
class tEngineParamsHold {
public:
    tEngineParamsHold();
    ~tEngineParamsHold();
    tEngineParamsHold(const tEngineParamsHold &) = delete;
    tEngineParamsHold &operator=(const tEngineParamsHold &) = delete;
    const tEngineParams &operator*() const { return *mParams; }
    const tEngineParams *operator->() const { return mParams; }

private:
    const tEngineParams *mParams;
};

// Inside a tEngineParamsHold: the held snapshot's mixer record, or null
// when none is registered. Outside one: null.
const tMixParam *engineMixParam();
// GUI thread: snapshots published and not yet freed (the current one
// included); for the tests of the hand-over.
int engineParamsLiveCount();
// The reverb's input ring of kReverbRingFrames stereo frames (zeroed) and
// its write point 0. kEngineMemOk or kEngineErrMemory (no ring then).
// Call only while the effect bus is not running (device stopped or effect
// off), as freeReverbBuffer.
[[nodiscard]] int allocateReverbBuffer();
// The time-stretch worker's two output slots with their ready flags, sizes
// and speeds, and the slot it marked ready.
void repVsaParamArray(double **slots, bool *ready, int *sizes, float *speeds);
void vsaReady(int slot);
