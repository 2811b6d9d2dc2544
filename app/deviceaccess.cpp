#include "app/deviceaccess.h"

#include "app/startupthreads.h"
#include "engine/engine.h"
#include "engine/enginethreads.h"
#include "platform/audiohost/audiohost.h"

tMainDeviceAccess mainDevices_forLayer(CContCoreAudioThread *control) {
    tMainDeviceAccess access;
    access.enumerate = [control](QStringList *outputs, QStringList *inputs) {
        engineDevice_enumerate(control, outputs, inputs);
    };
    access.rates = [control](int device) {
        const uint32_t id = engineDevice_outputId(control, device);
        if (id == 0) return QVector<int>();
        return engineDevice_rates(control, id);
    };
    access.bufferFrames = [control] { return engineDevice_bufferFrames(control); };
    access.select = [control](int play, int rec) {
        if (const uint32_t id = engineDevice_outputId(control, play)) (void)engineDevice_selectOutput(control, id);
        if (const uint32_t id = engineDevice_inputId(control, rec)) (void)engineDevice_selectInput(control, id);
    };
    access.channels = [control](int device, bool input) {
        const uint32_t id = input ? engineDevice_inputId(control, device) : engineDevice_outputId(control, device);
        if (id == 0) return 0;
        return engineDevice_channels(control, id, input);
    };
    access.restartAt = [control](int play, int rec, int rate) {
        const uint32_t playId = engineDevice_outputId(control, play);
        if (playId == 0) return false;
        // The callbacks let go of the buffers first; then the control thread
        // stops the stream, re-rates the device and starts the stream again.
        engineDevice_audioStopReq(control);
        control->addTransaction(engineJob_stopAudioQueue());
        startup_sleepMs(1);
        // Stored for the two jobs that follow; written after the stop job
        // was queued, read when each job starts.
        control->setSamplingFreq(int(playId), unsigned(rate));
        if (rec >= 0) control->setSamplingFreqRec(int(engineDevice_inputId(control, rec)), rate);
        control->addTransaction(engineJob_setSampleRate());
        startup_sleepMs(1);
        control->addTransaction(engineJob_startAudioQueue());
        // The device layer's settle waits take most of a second; the wait
        // is bounded, and a device that does not answer in time stays
        // silent until the watchdog reports it.
        startup_waitDeviceStop(engineDevice_callbackPath(), control);
        return !control->isBusy();
    };
    access.settles = [control](int device) {
        const uint32_t id = engineDevice_outputId(control, device);
        tAudioHostDeviceInfo info{};
        return id != 0 && audiohost_getDeviceInfo(id, &info) == kAudioHostOK && !info.mVirtual;
    };
    return access;
}
