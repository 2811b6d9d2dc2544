// The door's own functions: the few queries and registrations through which
// the layers above reach state that stays private to the engine (the
// engine object's words, the device layer's tables and class-wide flags).
// Everything else engine/engine.h declares is defined beside the state it
// works on.
#include "engine/engine.h"

#include "engine/coreaudioio.h"
#include "engine/enginestate.h"

namespace {

// Relaxed order makes each load or store atomic but orders no other memory around it, so a flag
// read or set through these functions must not be used to signal that other data is ready.
constexpr auto kRelaxed = std::memory_order_relaxed;

// The device layer's id of list position `position` (0: none).
uint32_t idAt(const uint32_t *ids, int count, int position) {
    // With count 3, positions 0 to 2 give an id; 3, or the -1 of an empty selection, gives 0
    // instead of reading past the table.
    return position >= 0 && position < count ? ids[position] : 0;
}

}  // namespace

// ---- Engine state -------------------------------------------------------------------

bool gAudioThread_getMonitorStatus() { return engine().inputMonitorEnable.load(kRelaxed); }

int gAudioThread_getMeterFirInterval() { return int(engine().meterFirInterval.load(kRelaxed)); }

void gAudioThread_clearStopRequest() { engine().stopRequest.store(false, kRelaxed); }

void gAudioThread_setMutePatBuffer(uint8_t *block) {
    tEngine &e = engine();
    e.mutePatBuffer[0] = block;
    // Each half is 131072 / 2 = 65536 bytes, exactly the kMutePatFillBytes that fadeAudio
    // requires. Null is kept null here because an offset added to it would pass for a usable right
    // half.
    e.mutePatBuffer[1] = block ? block + kMutePatBlockBytes / 2 : nullptr;
}

void gAudioThread_setSineWaveBuffers(double *left, double *right, int frames) {
    tEngine &e = engine();
    e.sineWaveBuffer[0] = left;
    e.sineWaveBuffer[1] = right;
    e.sineWaveBufSize = frames;
}

void gAudioThread_releaseMutePatBuffer(const uint8_t *block) {
    tEngine &e = engine();
    // The right pointer lies inside the same block, so comparing the left one decides for both. If
    // another block has been registered since, the comparison fails and its pointers stay.
    if (e.mutePatBuffer[0] == block) e.mutePatBuffer[0] = e.mutePatBuffer[1] = nullptr;
}

void gAudioThread_releaseSineWaveBuffer(int channel, const double *block) {
    if (channel < 0 || channel > 1) return;
    tEngine &e = engine();
    // Each channel has a block of its own, so only the channel whose address matches is forgotten.
    if (e.sineWaveBuffer[channel] == block) e.sineWaveBuffer[channel] = nullptr;
    e.sineWaveBufSize = 0;
}

// ---- The sound devices ------------------------------------------------------------------

void engineDevice_enumerate(CContCoreAudioThread *control, QStringList *outputs, QStringList *inputs) {
    CCoreAudioIOThread *io = control->ioThread();
    io->getDevNames();
    outputs->clear();
    inputs->clear();
    // Row i of a list is index i of the device tables, the position engineDevice_outputId and
    // engineDevice_inputId expect. A window that sorts or filters the names must keep that index.
    for (int i = 0; i < io->mOutDevCount; ++i) *outputs << io->mOutDevNames[i];
    for (int i = 0; i < io->mInDevCount; ++i) *inputs << io->mInDevNames[i];
}

uint32_t engineDevice_outputId(CContCoreAudioThread *control, int position) {
    const CCoreAudioIOThread *io = control->ioThread();
    return idAt(io->mOutDevIds, io->mOutDevCount, position);
}

uint32_t engineDevice_inputId(CContCoreAudioThread *control, int position) {
    const CCoreAudioIOThread *io = control->ioThread();
    return idAt(io->mInDevIds, io->mInDevCount, position);
}

QVector<int> engineDevice_rates(CContCoreAudioThread *control, uint32_t id) {
    CCoreAudioIOThread *io = control->ioThread();
    QVector<int> rates;
    io->getDevSystemInfo(int(id));
    // A null rate list ends the loop at once and gives an empty result. The rates are copied, so
    // the caller's vector does not change when another device is queried.
    for (int i = 0; i < io->mRateCount && io->mRateList; ++i) rates << io->mRateList[i];
    return rates;
}

int engineDevice_bufferFrames(CContCoreAudioThread *control) { return control->ioThread()->getBufferSize(); }

int engineDevice_selectOutput(CContCoreAudioThread *control, uint32_t id) {
    return control->ioThread()->selectDevice(int(id));
}

int engineDevice_selectInput(CContCoreAudioThread *control, uint32_t id) {
    return control->ioThread()->selectRecDevice(int(id));
}

int engineDevice_channels(CContCoreAudioThread *control, uint32_t id, bool input) {
    // The direction is passed along with the id because the channel count is asked for one
    // direction at a time.
    return int(control->ioThread()->getPlayRecChannels(id, input ? kAudioHostInput : kAudioHostOutput));
}

void engineDevice_audioStopReq(CContCoreAudioThread *control) { control->ioThread()->AudioStopReq(); }

bool engineDevice_callbackPath() { return CCoreAudioIOThread::mAUHALEnable; }

void engineDevice_setDsdNative(bool native) { CCoreAudioIOThread::mZoltVx_DsdNative = native; }
