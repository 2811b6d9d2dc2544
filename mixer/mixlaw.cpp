/*
 * Turns levels in dB, pan and mute factors into linear gains and 2x2 matrices. The track and send
 * matrices both come from mixLaw_matrix and so share one pan law; they differ in the gain passed
 * in.
 */
#include "mixer/mixlaw.h"

#include <cmath>

namespace {

constexpr double kLawPi = 3.14159265358979323846;

}  // namespace

tMixMatrix mixLaw_matrix(double g, double pan, int32_t channels) {
    tMixMatrix m{0.0, 0.0, 0.0, 0.0};
    if (channels == 2) {
        m.ll = g;
        m.rr = g;
        // At pan 50 the left side gets g·cos(π/4), about 0.707·g, while the right keeps g.
        if (pan < 0.0)
            m.rr = g * std::cos(pan * kLawPi / 200.0);
        else if (pan > 0.0)
            m.ll = g * std::cos(pan * kLawPi / 200.0);
    } else {
        // The angle runs from 0 at pan -100 to π/2 at +100, so ll² + lr² equals g² throughout.
        const double theta = (pan + 100.0) * kLawPi / 400.0;
        m.ll = g * std::cos(theta);
        m.lr = g * std::sin(theta);
    }
    return m;
}

double mixLaw_dbToGain(double dB) { return std::pow(10.0, dB / 20.0); }

float mixLaw_masterFader(float dB) { return static_cast<float>(mixLaw_dbToGain(dB)); }

float mixLaw_masterGain(float fader, float mute) { return fader * mute; }

float mixLaw_muteFactor(bool soloed, bool muted, bool soloMuted) {
    if (soloed) return 1.0f;
    return (muted || soloMuted) ? 0.0f : 1.0f;
}

void mixLaw_applyGain(tMixChParam *ch) {
    // The float mute factor is widened before the product.
    const double g = static_cast<double>(ch->mute) * ch->gain;
    const tMixMatrix m = mixLaw_matrix(g, ch->pan, ch->channels);
    ch->LL = m.ll;
    ch->LR = m.lr;
    ch->RL = m.rl;
    ch->RR = m.rr;
}

void mixLaw_applySend(tMixChParam *ch, int levelDb) {
    const tMixMatrix m = mixLaw_matrix(mixLaw_dbToGain(levelDb), ch->pan, ch->channels);
    ch->fxLL = m.ll;
    ch->fxLR = m.lr;
    ch->fxRL = m.rl;
    ch->fxRR = m.rr;
}
