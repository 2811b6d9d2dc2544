// The settings several windows follow (EngineSettings).
//
// Each setter hands its value to the device thread the way the engine has
// always taken it (the master gain and the purity through the published
// snapshot, the monitor pairs as words) before it announces it, so that a
// window reacting to the signal never sees the engine behind. The play rate
// reaches the device with its restart (the device controller's changeFs),
// which is announced once the device runs at it.
#include "engine/enginesettings.h"

#include "dsp/monitorlaw.h"
#include "engine/capturering.h"
#include "engine/engine.h"
#include "engine/engineparams.h"

void EngineSettings::setPlayRate(int rate) { mPlayRate.store(rate, std::memory_order_relaxed); }

void EngineSettings::deviceRestartedAt(int rate) { emit playRateChanged(rate); }

void EngineSettings::setMonitorVolume(double dB, bool dsdPure) {
    mMonitorVolumeDb = monitor_keptDb(dB);
    mDsdPure.store(dsdPure, std::memory_order_relaxed);
    setDsdPureOrNot(dsdPure);
    setMasterVolDsp(mMonitorVolumeDb);
    emit monitorVolumeChanged(mMonitorVolumeDb);
}

void EngineSettings::setInputMonitorPair(int pair) {
    if (pair < 0) return;
    mInputPair.store(pair, std::memory_order_relaxed);
    gAudioThread_setInputMonitorChannel(2 * pair);
    emit inputMonitorPairChanged(pair);
}

void EngineSettings::setOutputMonitorPair(int pair, int channels) {
    mOutputPair.store(pair, std::memory_order_relaxed);
    gAudioThread_setOutputMonitorChannel(2 * pair, channels);
    emit outputMonitorPairChanged(pair);
}

EngineSettings &engineSettings() {
    static EngineSettings settings;
    return settings;
}
