/*
 * Turns a fader position into a whole-dB level through the fader's own table, then into a label
 * and a kept value, and hands that value to the engine's settings together with the DSD purity
 * worked out for it. Pair changes go straight to the same settings. Channel counts travel from the
 * device controller to the windows, and only to those that exist when setupInOutChMenu runs.
 */
#include "app/monitorcontroller.h"

#include <QLabel>

#include "app/devicecontroller.h"
#include "app/monitorvolume.h"
#include "editing/dialogrecsetup.h"
#include "engine/engine.h"
#include "engine/enginesettings.h"
#include "mixer/dialogoscillator.h"
#include "mixer/mixer.h"
#include "widgets/faders.h"

MonitorController::MonitorController(tMaterial &material, const DeviceController &devices,
                                     const tMonitorWidgets &widgets)
    : mMaterial(material), mDevices(devices), mWidgets(widgets) {}

double MonitorController::monitorVolumeDb() const { return engineSettings().monitorVolumeDb(); }

void MonitorController::setMonitorVolumeDb(double dB) {
    // The label keeps its old text here; only changeMonitorVolume writes it.
    engineSettings().setMonitorVolume(dB, mDevices.dsdPurityAt(dB));
}

void MonitorController::changeMonitorVolume(int dB) {
    const tMonitorVolume v = monitorVolume_fromLevel(dB);
    mWidgets.volumeLabel->setText(v.label);
    // Purity is judged on v.db, the value kept, so a silenced level is tested as
    // kMonitorVolumeSilent and not as the raw dB.
    engineSettings().setMonitorVolume(v.db, mDevices.dsdPurityAt(v.db));
}

void MonitorController::monitorVolumeMoved(int position) {
    changeMonitorVolume(faderLevelAtPosition(mWidgets.fader->mVolTable, position));
}

// The mixer's input strips and the set-up window's pair list follow the pair.
void MonitorController::changeInputMonitorCh(int pair) { engineSettings().setInputMonitorPair(pair); }

void MonitorController::changeOutputMonitorCh(int pair) {
    engineSettings().setOutputMonitorPair(pair, mDevices.outputChannels());
}

void MonitorController::setupInOutChMenu() {
    const int inputs = mDevices.inputChannels(), outputs = mDevices.outputChannels();
    if (DialogOscillator *oscillator = mWindows.oscillator.built()) oscillator->setAsioInputCh(unsigned(inputs));
    if (mWindows.recSetup) {
        mWindows.recSetup.setInputCh(unsigned(inputs));
        mWindows.recSetup.setOutputCh(unsigned(outputs));
    }
    if (mixer *window = mWindows.mixerWindow.built()) {
        window->setInputChannels(inputs);
        window->setOutputChannels(outputs);
    }
}
