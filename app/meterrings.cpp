// The main window's level meters: the rings that delay them by one device
// buffer, and one tick's showing of them.
#include "app/meterrings.h"

#include <cstring>

#include "app/tickframe.h"
#include "app/transportlogic.h"
#include "base/alignedalloc.h"
#include "dsp/dynamics.h"
#include "engine/engine.h"
#include "meter/metergraphic.h"
#include "mixer/chstrip.h"
#include "mixer/dialogdynamics.h"
#include "mixer/masterstrip.h"
#include "mixer/mixer.h"

namespace {

// Each entry is a left and right pair of doubles, so index 65 is the last that fits, at elements
// 130 and 131.
constexpr int kMeterRingBytes = kMeterRingEntries * 2 * static_cast<int>(sizeof(double));  // 1,056
constexpr int kMasterPeakBytes = 48;

}  // namespace

MeterRings::MeterRings(tMaterial &material, SonvexCore &core, meterGraphic *meter)
    : mMaterial(material), mCore(core), mMeter(meter) {}

MeterRings::~MeterRings() { release(); }

void MeterRings::setWindows(tWindowRef<mixer> mixerWindow, tWindowRef<DialogDynamics> dynamicsWindow) {
    mMixer = mixerWindow;
    mDialogDynamics = dynamicsWindow;
}

// Blocks must come from an allocator whose memory _aligned_free accepts, since release() hands the
// master's ring to it. Only the peak block is zeroed here; the rings keep whatever the allocator
// left in them until resetRings() or clearDisplayRings() runs.
bool MeterRings::allocate(void *(*allocate)(uint64_t size, uint64_t alignment), bool memoryOk) {
    mMasterMeterRing = static_cast<double *>(allocate(kMeterRingBytes, 16));
    mMasterPeakBlock.reset(static_cast<double *>(allocate(kMasterPeakBytes, 16)));
    memoryOk = memoryOk && mMasterMeterRing && mMasterPeakBlock;
    if (mMasterPeakBlock) {
        std::memset(mMasterPeakBlock.get(), 0, kMasterPeakBytes);
        mMasterPeak = mMasterPeakBlock.get();
        // Two doubles on is 16 bytes, so the second pair keeps the block's 16-byte alignment.
        mPrevMasterPeak = mMasterPeakBlock.get() + 2;
    }
    // The first failure ends the loop, and an earlier one keeps it from starting; later slots are
    // then left untouched.
    for (int i = 0; i < kMaterialTrackSlots && memoryOk; ++i) {
        mMaterial.tracks[i].meterRing = static_cast<double *>(allocate(kMeterRingBytes, 16));
        if (!mMaterial.tracks[i].meterRing) memoryOk = false;
    }
    return memoryOk;
}

void MeterRings::release() {
    _aligned_free(mMasterMeterRing);
    // The null makes a second release, such as the destructor's, harmless, and makes tickMeters()
    // return at once.
    mMasterMeterRing = nullptr;
}

void MeterRings::resetRings() {
    mMeterRingIndex = 0;
    clearDisplayRings();
}

void MeterRings::clearDisplayRings() {
    for (const tTrack &track : mMaterial.tracks)
        if (track.meterRing) std::memset(track.meterRing, 0, kMeterRingBytes);
    if (mMasterMeterRing) std::memset(mMasterMeterRing, 0, kMeterRingBytes);
}

void MeterRings::clearMasterPeaks() {
    if (mMasterPeak) mMasterPeak[0] = mMasterPeak[1] = 0.0;
    if (mPrevMasterPeak) mPrevMasterPeak[0] = mPrevMasterPeak[1] = 0.0;
    if (mMeter) mMeter->clearPrevMeter();
    gAudioThread_clearPeakAudio();
}

// Meters are shown from the rings, as old as the counter, and this tick's
// peaks take their place in the ring.
void MeterRings::tickMeters(const tTickFrame &f) {
    if (!mMasterMeterRing) return;
    const tTickMeterMode &m = f.meter;
    // Entries are pairs: index 5 reads and writes elements 10 and 11.
    const int slot = 2 * mMeterRingIndex;
    // This points into the ring and is no copy, so the slot may be overwritten only after the
    // meters have been handed it.
    const double *shownMaster = mMasterMeterRing + slot;
    mMeter->setMeterData(shownMaster, m.mode, kTransportTickMs);
    DialogDynamics *dynamics = mDialogDynamics.built();
    // The compressor window gets the core's current levels, without the ring's delay.
    if (!m.dsd && mCore.mDynamics && dynamics) {
        dynamics->setMeterData(kDynamicsMeterIn, mCore.mDynamics->getInputMeterData());
        dynamics->setMeterData(kDynamicsMeterOut, mCore.mDynamics->getOutputMeterData());
        dynamics->setMeterData(kDynamicsMeterReduction, mCore.mDynamics->getReductionData());
    }
    mixer *mixerWindow = mMixer.built();
    if (mixerWindow) {
        for (int t = 0; t < f.tracks; ++t) {
            const double *ring = mMaterial.tracks[t].meterRing;
            if (!mixerWindow->mChStrip[t] || !ring) continue;
            // The rings hold unscaled peaks and the scale is applied on showing: a peak of 0.8
            // with a scale of 0.5 reaches the strip as 0.4.
            const double levels[2] = {ring[slot] * m.stripScale, ring[slot + 1] * m.stripScale};
            mixerWindow->mChStrip[t]->setMeterData(levels, m.mode, kTransportTickMs);
        }
        if (mixerWindow->mMasterStrip) mixerWindow->mMasterStrip->setMeterData(shownMaster, m.mode, kTransportTickMs);
    }
    // Only what moved is drawn again: a meter at rest costs nothing.
    mMeter->repaintChanged();
    if (mixerWindow) {
        emit mixerWindow->updateChMeter();
        emit mixerWindow->updateMasterMeter();
    }
    mMasterMeterRing[slot] = f.master[0];
    mMasterMeterRing[slot + 1] = f.master[1];
    // The rings are filled even while no mixer window exists, so one made later starts with
    // correctly delayed levels.
    for (int t = 0; t < f.tracks; ++t) {
        double *ring = mMaterial.tracks[t].meterRing;
        if (!ring) continue;
        ring[slot] = f.trackPeaks[t][0];
        ring[slot + 1] = f.trackPeaks[t][1];
    }
    mMeterRingIndex = tick_nextRingIndex(mMeterRingIndex, f.ringLength);
    // Unlike the rings, these pairs are not delayed: they hold this tick's master peaks and those
    // of the tick before, so the old pair must be moved first.
    if (mMasterPeak && mPrevMasterPeak) {
        mPrevMasterPeak[0] = mMasterPeak[0];
        mPrevMasterPeak[1] = mMasterPeak[1];
        mMasterPeak[0] = f.master[0];
        mMasterPeak[1] = f.master[1];
    }
}
