// The main window's level meters and the delay that lines them up with what
// is heard: the master's meter ring and peak pair, the tracks' rings (in
// their track records), the ring index, and what a tick shows on the main
// meter, the mixer's strips and the compressor window. GUI thread only; the
// engine's peak words are read without a lock, which only affects displays.
#pragma once

#include <QObject>

#include <cstdint>

#include "app/lazywindow.h"
#include "app/material.h"
#include "app/sonvexcore.h"

class DialogDynamics;
class meterGraphic;
class mixer;
struct tTickFrame;

enum : int {
    kMeterRingEntries = 66,  // ticks one ring holds at most
};

class MeterRings : public QObject {
    Q_OBJECT

public:
    MeterRings(tMaterial &material, SonvexCore &core, meterGraphic *meter);
    MeterRings(const MeterRings &) = delete;
    MeterRings &operator=(const MeterRings &) = delete;
    ~MeterRings();

    // The windows a tick also feeds; each may be null.
    void setWindows(tWindowRef<mixer> mixerWindow, tWindowRef<DialogDynamics> dynamicsWindow);

    // The master's ring and peak pair, then (while every block so far was
    // had, `memoryOk` included) a ring per track slot, from `allocate`;
    // false when a block could not be had. What was had is kept for
    // release.
    bool allocate(void *(*allocate)(uint64_t size, uint64_t alignment), bool memoryOk);
    // The master's ring; the tracks' rings go with their slots.
    void release();

    // Every ring zeroed and the index back to the first slot.
    void resetRings();
    // The tracks' and the master's rings zeroed (the index is kept).
    void clearDisplayRings();
    // The master peak pairs, the main meter's held bars and the engine's
    // peak holds.
    void clearMasterPeaks();

    // One tick: the meters show the peaks of `ringLength` ticks ago, and
    // this tick's peaks take their place.
    void tickMeters(const tTickFrame &f);

    double *masterRing() const { return mMasterMeterRing; }
    double *masterPeak() const { return mMasterPeak; }
    double *prevMasterPeak() const { return mPrevMasterPeak; }
    int meterRingIndex() const { return mMeterRingIndex; }

private:
    tMaterial &mMaterial;
    SonvexCore &mCore;
    meterGraphic *mMeter = nullptr;
    tWindowRef<mixer> mMixer;                           // fed once it is made
    tWindowRef<DialogDynamics> mDialogDynamics;         // fed once it is made
    double *mMasterMeterRing = nullptr;                 // 66 peak pairs
    tOwned<double, tCoreAlignedFree> mMasterPeakBlock;  // 48 bytes: mMasterPeak, then mPrevMasterPeak
    double *mMasterPeak = nullptr;
    double *mPrevMasterPeak = nullptr;
    int mMeterRingIndex = 0;
};
