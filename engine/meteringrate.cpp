// The GUI thread's metering calls that reach past the meters themselves
// (declared in engine/engine.h): the per-rate set-up, which designs the
// filters with the conversion library and resets the device thread's fade
// through its stream, and the held peaks read with the input back-end's
// measurement. engine/metering.cpp is handed what these fetch, so the
// meters never call up into the stream, the library binding or a back-end.
#include <memory>

#include "engine/asiofunc.h"
#include "engine/audiothread.h"
#include "engine/devicestream.h"
#include "engine/engineparams.h"
#include "engine/enginestate.h"
#include "engine/memorder.h"
#include "engine/metering.h"

namespace {

constexpr double kFadeGlideSeconds = 0.01;

}  // namespace

void initDsdParameters(int rate) {
    // The smoother and the modulator are the device thread's: it resets
    // them at its next buffer's start, before it reads the cleared requests.
    engine().fadeCoefRequest.store(lpf::coefFor(kFadeGlideSeconds, rate), kRelaxed);
    engine().stream->postFadeReset();
    for (int c = 0; c < 2; ++c) {
        engine().fadeReq[c].store(0, kRelaxed);
        engine().fadeAck[c].store(0, kRelaxed);
    }
    engine().dsdPure.store(false, kRelaxed);
    engine().dsdPureJob.store(false, kRelaxed);
    engine().dsdPureFade.store(false, kRelaxed);
    engine().meterFirInterval.store(rate < kMeterIntervalRate ? 1 : rate / kMeterIntervalRate, kRelaxed);

    // The coefficients the device thread filters with are never written
    // under it: a new set is designed aside and reaches the engine's
    // threads in the next parameter snapshot, which each takes at its next
    // buffer (or block).
    auto f = std::make_unique<tMeterFilters>();
    if (designMeterFilters(engineLibrary(), rate, *f)) engineParams_setMeterFilters(*f);
}

__m128d getPeakHoldAudio(int row) { return getPeakHoldAudio(row, gAutioThread_getInputMeasurePeakP()); }

void getPeakHoldAudioPair(int row, double pair[2]) { _mm_storeu_pd(pair, getPeakHoldAudio(row)); }
