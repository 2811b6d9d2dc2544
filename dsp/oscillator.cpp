/*
 * Synthesises test signals block by block from state kept between calls, so consecutive blocks
 * join without a break. The setters feed calcCoefs, which prepares the sine recursion and the pink
 * filters, and generateSineWave runs whichever wave is selected. Changes to the global generator
 * are also reported to one listener, after the new state is in place.
 */
#include "dsp/oscillator.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "base/noisereg.h"

oscillatorMain COscClass;

namespace {
std::atomic<tOscListener> sListener{nullptr};
}

void oscillatorSetListener(tOscListener listener) { sListener.store(listener, std::memory_order_release); }

void oscillatorMain::tell(tOscChange change, double value) const {
    // Other generators stay silent, so one driven from the listener cannot report back into it.
    if (this != &COscClass) return;
    if (tOscListener l = sListener.load(std::memory_order_acquire)) l(*this, change, value);
}

namespace {

constexpr double kOscTwoPi = 6.283185307179586;
constexpr double kOscFullScale = 2147483647.0;
constexpr double kOscDsdRate = 2822400.0;

struct PinkSection {
    double cornerHz;
    double weight;
};
// Four one-pole sections whose weighted sum falls about 3 dB per octave;
// the top section moves up above 48 kHz and is dropped at DSD rates.
constexpr PinkSection kPink[3] = {{15.0, 0.6675}, {200.0, 0.22}, {3000.0, 0.0325}};
constexpr PinkSection kPinkTopLow = {10000.0, 0.044};
constexpr PinkSection kPinkTopHigh = {20000.0, 0.04};

double frac(double v) { return v - std::floor(v); }

}  // namespace

oscillatorMain::oscillatorMain() { calcCoefs(); }

void oscillatorMain::calcCoefs() {
    // The rate must not be zero. At 1000 Hz and 44100 Hz, w is about 0.1425 radians per sample.
    const double w = kOscTwoPi * mFreq / mRate;
    mSin2Cos[0] = mSin2Cos[1] = 2.0 * std::cos(w);
    mSinW[0] = mSinW[1] = std::sin(w);

    for (int k = 0; k < kPinkSections; ++k) {
        PinkSection s;
        if (k < 3)
            s = kPink[k];
        else if (mRate >= kOscDsdRate)
            s = {0.0, 0.0};
        else
            s = (mRate <= 48000.0) ? kPinkTopLow : kPinkTopHigh;
        double g = 0.0, c = 0.0;
        // A section without weight keeps g and c at 0, so its output becomes 0 from the next
        // sample.
        if (s.weight != 0.0) {
            const double d = std::tan(kOscTwoPi * s.cornerHz / mRate);
            // The steady-state gain is 2g / (1 - c), which reduces to the section's weight.
            g = s.weight * d / (1.0 + d);
            c = (1.0 - d) / (1.0 + d);
        }
        mPinkG[k][0] = mPinkG[k][1] = g;
        mPinkC[k][0] = mPinkC[k][1] = c;
    }
}

void oscillatorMain::setOscFS(double rateHz) {
    mRate = rateHz;
    calcCoefs();
    tell(kOscChangeRate, rateHz);
}

void oscillatorMain::setOscFreq(double hz) {
    mFreq = hz;
    calcCoefs();
    tell(kOscChangeFreq, hz);
}

void oscillatorMain::setOscLevel(double dB) {
    // The level is stored linear, but the listener receives the decibels, ready to pass to another
    // generator's setOscLevel.
    mLevel = std::pow(10.0, dB / 20.0);
    calcCoefs();
    tell(kOscChangeLevel, dB);
}

void oscillatorMain::sOscOn() {
    mKick = true;
    mOn = true;
    tell(kOscChangeOn, 0.0);
}

void oscillatorMain::sOscOff() {
    mOn = false;
    // The next sOscOn adds its kick to this state; only from zero does the sine restart at phase 0
    // with amplitude 1.
    std::memset(mSinS1, 0, sizeof mSinS1);
    std::memset(mSinS2, 0, sizeof mSinS2);
    tell(kOscChangeOff, 0.0);
}

uint32_t oscillatorMain::calcMseqence() {
    mShift = lfsr32Step(mShift);
    return mShift;
}

// Runs from 0 to 2L: the register is read unsigned, so the noise carries an
// offset of L.
double oscillatorMain::nextWhite() { return static_cast<double>(calcMseqence()) / kOscFullScale * mLevel; }

// Does not look at mOn, so the caller decides whether the generator is heard.
void oscillatorMain::generateSineWave(double *out, int frames) {
    if (!out || frames <= 0) return;
    const double L = mLevel;
    switch (mWaveType) {
    case kOscSine:
        for (int i = 0; i < frames; ++i) {
            for (int ch = 0; ch < 2; ++ch) {
                const double k = mKick ? mSinW[ch] : 0.0;
                // Uses sin((n+1)w) = 2 cos w sin(nw) - sin((n-1)w). From zero state the kick
                // yields sin w, then 2 cos w sin w = sin 2w, and so on. The level stays outside
                // the recursion, so changing it leaves the oscillation undisturbed.
                const double s = mSin2Cos[ch] * mSinS1[ch] - mSinS2[ch] + k;
                mSinS2[ch] = mSinS1[ch];
                mSinS1[ch] = s;
                out[2 * i + ch] = L * s;
            }
            // Cleared after both channels have taken the kick, so that they stay identical.
            mKick = false;
        }
        break;
    case kOscFixedPattern: {
        // The level is not applied: a pattern of 0x40000000 comes out as about 0.5 at any setting.
        const double v = static_cast<double>(mPattern) / kOscFullScale;
        for (int i = 0; i < 2 * frames; ++i) out[i] = v;
        break;
    }
    case kOscSawtooth: {
        const double step = mFreq / mRate;
        for (int i = 0; i < frames; ++i) {
            // The phase comes from the sample count, not a running sum, so rounding errors do not
            // pile up. At a quarter of the rate the values are -L, -L/2, 0, L/2.
            const double v = frac(step * static_cast<double>(mCounter)) * 2.0 * L - L;
            ++mCounter;
            out[2 * i] = out[2 * i + 1] = v;
        }
        break;
    }
    case kOscTriangle: {
        const double step = mFreq / mRate;
        for (int i = 0; i < frames; ++i) {
            // Starts at the top: phases 0, 0.25, 0.5 and 0.75 give L, 0, -L and 0.
            const double v = std::fabs(frac(step * static_cast<double>(mCounter)) * 4.0 * L - 2.0 * L) - L;
            ++mCounter;
            out[2 * i] = out[2 * i + 1] = v;
        }
        break;
    }
    case kOscWhiteNoise:
        for (int i = 0; i < frames; ++i) {
            const double v = nextWhite();
            out[2 * i] = out[2 * i + 1] = v;
        }
        break;
    case kOscPinkNoise: {
        const double post = (mRate < kOscDsdRate) ? 1.0 : 8.0;
        for (int i = 0; i < frames; ++i) {
            // One draw per frame feeds both channels; a draw for each would make them differ.
            const double x = nextWhite();
            for (int ch = 0; ch < 2; ++ch) {
                double sum = 0.0;
                for (int k = 0; k < kPinkSections; ++k) {
                    // Each section needs its own previous output and input, which carry over to
                    // the next block.
                    mPinkY[k][ch] = mPinkC[k][ch] * mPinkY[k][ch] + mPinkG[k][ch] * (x + mPinkXPrev[k][ch]);
                    mPinkXPrev[k][ch] = x;
                    sum += mPinkY[k][ch];
                }
                out[2 * i + ch] = sum * post;
            }
        }
        break;
    }
    default: break;
    }
}
