// The engine's side of what the GUI configures (the setters themselves are
// declared in engine/engine.h): the snapshot through which the GUI's
// settings reach the engine threads, the reverb ring's allocation, and the
// time-stretch worker's hand-over of its output slots.
//
// Threads: every setter runs on the GUI thread. What the engine reads of
// them reaches it as one snapshot (below): the device callback gets each
// new one through its stream's ring and takes the newest at a buffer's
// start; other engine threads hold one for a block. The GUI side serialises
// its publications with a lock of its own that no engine thread ever takes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "dsp/monitorlaw.h"
#include "dsp/peqrecord.h"
#include "engine/engine.h"

struct tEngine;

// ---- What the GUI changes while audio runs, handed over whole ----------------------
//
// The mixer record, the equalisers' settings, the monitor volume, the DSD
// purity the GUI allows, the polarity, the processor word and the output
// patch reach the engine as one complete, immutable snapshot. The GUI thread
// builds a new one from its records and setters, publishes it (release) and
// posts it to the device stream; an engine thread takes the newest once per
// device buffer (or mix-down block, or GUI query), hands it down as an
// argument and reads only that one until it is done with it. Retired
// snapshots are freed on the GUI thread once no engine thread holds them.
// Nothing on the engine side waits, locks or allocates.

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

// The metering filters of the device rate (engine/metering.h), as the
// conversion library designed them for it: two lanes, each coefficient
// twice, coefficient 0 meeting the oldest frame. Zero until the first
// rate's set-up (initDsdParameters), or without the library: the filtered
// feeds then read silence.
enum : int {
    kMeterFirTaps = 511,       // master metering filter at DSD rates
    kPcmPeakFirTaps = 25,      // master PCM peak filter from 352.8 kHz on
    kTrackMeterFirTaps = 81,   // track metering filter (decimated analysis)
    kLowFreqFirTaps = 81,      // low-frequency analysis filter
};
struct tMeterFilters {
    double master[2 * kMeterFirTaps];
    double pcmPeak[2 * kPcmPeakFirTaps];
    double track[2 * kTrackMeterFirTaps];
    double lowFreq[2 * kLowFreqFirTaps];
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
    tMeterFilters meter = {};
};

// The GUI side of the hand-over, one per engine: the published snapshot,
// the hazard slots of the holders, the snapshots retired and not yet
// freed, how many device streams hold each, and the GUI's own values that
// go into the next snapshot. Everything but the published pointer and the
// slots is changed only under mMutex, which no engine thread takes.
class tParamsPublisher {
public:
    enum : int { kHoldSlots = 64 };
    tParamsPublisher();
    // Frees what it published; no stream and no holder may have any of it.
    ~tParamsPublisher();
    tParamsPublisher(const tParamsPublisher &) = delete;
    tParamsPublisher &operator=(const tParamsPublisher &) = delete;

    // For the device stream's hand-backs (under mMutex).
    static void releaseFromStream(void *publisher, const tEngineParams *p);

    const tEngineParams mDefault;
    std::atomic<const tEngineParams *> mPublished;
    std::atomic<const tEngineParams *> mHazard[kHoldSlots] = {};
    std::atomic<bool> mSlotClaimed[kHoldSlots] = {};
    std::mutex mMutex;
    tMixParam *mMixSource = nullptr;
    std::vector<const tEngineParams *> mRetired;
    std::unordered_map<const tEngineParams *, int> mDeviceRefs;
    bool mGuiDsdPure = false;
    uint64_t mEqRegistration = 0;  // setPEQClassToDSP calls so far
    tMeterFilters mMeterFilters = {};  // designed for the last rate set up
    // The output routing the GUI set (setOutputPatch): column 0 the master,
    // the rest silent until it sets them.
    int32_t mOutputPatch[kOutputPatchSize] = {};
};

// The newest published snapshot, kept for the holder's life: a reader
// other than the device callback (the mix-down, a producer's job start, a
// GUI query) makes one and hands its snapshot down to what it calls, so
// that one block or query reads one snapshot throughout. Any thread; never
// waits. (The device callback gets its snapshots through its stream's
// ring, engine/devicestream.h.)
class tEngineParamsHold {
public:
    tEngineParamsHold();
    ~tEngineParamsHold();
    tEngineParamsHold(const tEngineParamsHold &) = delete;
    tEngineParamsHold &operator=(const tEngineParamsHold &) = delete;
    const tEngineParams &operator*() const { return *mParams; }
    const tEngineParams *operator->() const { return mParams; }

private:
    tParamsPublisher &mPublisher;
    const tEngineParams *mParams;
    int mSlot = -1;
};

// A snapshot's mixer record, or null when none is registered.
const tMixParam *engineMixOf(const tEngineParams &p);
// The device stream's side of the hand-over (GUI thread): the published
// snapshot for a new stream (counted as the stream's), and everything a
// stream that no callback runs any more still has, back.
class tDeviceStream;
const tEngineParams *engineParamsAttach(tEngine &e);
void engineParamsDetach(tDeviceStream &stream);
// GUI timer: posts to the device stream what found its ring full (the
// newest snapshot, oscillator changes, fade requests) and frees what it
// handed back.
void engineRequestsFlush();
// Its publisher's half (GUI thread): the published snapshot to the stream
// unless it has it, and what the stream handed back freed. The stream's
// own waiting requests are its half.
void engineParamsPostPublished(tEngine &e);
// GUI thread: snapshots published and not yet freed (the current one
// included); for the tests of the hand-over.
int engineParamsLiveCount();
// GUI thread: the metering filters of a new device rate, in every snapshot
// from now on (initDsdParameters designs them).
void engineParams_setMeterFilters(const tMeterFilters &filters);
// The reverb's input ring of kReverbRingFrames stereo frames (zeroed) and
// its write point 0. kEngineMemOk or kEngineErrMemory (no ring then).
// Call only while the effect bus is not running (device stopped or effect
// off), as freeReverbBuffer.
[[nodiscard]] int allocateReverbBuffer();
// The time-stretch worker's two output slots with their ready flags, sizes
// and speeds, and the slot it marked ready.
void repVsaParamArray(double **slots, bool *ready, int *sizes, float *speeds);
void vsaReady(int slot);
// The output patch's route of `column` (setOutputPatch), -1 outside
// 0..kOutputPatchSize-1.
int32_t getOutputPatch(int column);
// Monitor volume in dB through the monitor law (dsp/monitorlaw.h): at and
// below kMonitorFloorDb silence (snapshot). Its owner is EngineSettings.
void setMasterVolDsp(double dB);

// Monitor volume: levels at and below the floor give silence (and the
// silent value is recorded as the level in dB); the law is dsp/monitorlaw.h.
constexpr double kMasterVolFloorDb = kMonitorFloorDb;
constexpr double kMasterVolSilentDb = kMonitorSilentDb;

// setCpuid's feature bits.
enum : uint32_t { kCpuidSsse3 = 0x8 };

// What the door's setters do here besides publishing: setReverbClassToDSP
// tells the reverb the input ring's size; reserveReverbBuffer keeps a ring
// that exists as it is (the device may be writing it); rezeroReverbBuffer
// also zeroes the reverb's own buffers; gAudioThread_clearTrackInfo points
// the track's PCM ring table at the idle table (one frame of silence);
// gAudioThread_clearEQparam clears the master bands from band 4 down.
