/*
 * Generates the test tone once per call, feeds it unscaled to the spectrum analysis, then delivers
 * it as PCM doubles or through the engine's modulator as DSD bytes.
 */
#include "engine/audiothreadfunc.h"

#include <algorithm>

#include "dsp/oscillator.h"
#include "engine/devicestream.h"
#include "engine/analysisrings.h"
#include "engine/enginestate.h"

CAudioThreadFunc::CAudioThreadFunc() : mEngine(&engine()) {}

void gSineWaveToWorkBuffer(tEngine &e, bool dsd, int frames, double *work, unsigned char *dsdLeft,
                           unsigned char *dsdRight) {
    double *sine = e.sineWaveBuffer[0];
    // Counts stereo frames, so the copies below touch 2 * n doubles: 512 frames are 1024 values.
    const int n = std::min(frames, e.sineWaveBufSize);
    if (!sine || !work || n < 1) return;
    engineOscillator(e).generateSineWave(sine, n);
    // The analysis of a DSD tone sees every meterFirInterval-th frame, as
    // the decimated feeds do.
    processFFT(e, dsd, 0, sine, n);
    if (!dsd) {
        std::copy(sine, sine + 2 * n, work);
        return;
    }
    constexpr double kDsdToneScale = 18014398509481984.0;  // 2^54: half the modulator's full scale
    for (int i = 0; i < 2 * n; ++i) work[i] = sine[i] * kDsdToneScale;
    // With either byte buffer null, the scaled work frames are still delivered but the modulator
    // is not run.
    if (!dsdLeft || !dsdRight) return;
    uint8_t *const bytes[2] = {dsdLeft, dsdRight};
    const double noPattern[2] = {0.0, 0.0};
    e.dsm5th.dsm5th(bytes, work, static_cast<uint32_t>(n), 0, noPattern);
}
