#include "app/mixstate.h"

#include <algorithm>
#include <cmath>

#include "edit/projectfile.h"
#include "mixer/widgeteq.h"  // eqGraph_bandFreqLimit

void mixState_newTrackSlot(tMixChParam *ch, int32_t channels) {
    const bool stereo = channels == 2;
    ch->LL = 1.0;
    ch->LR = stereo ? 0.0 : 1.0;
    ch->RL = 0.0;
    ch->RR = stereo ? 1.0 : 0.0;
    ch->gain = 1.0;
    ch->pan = 0.0;
    ch->faderDb = 0.0f;
    ch->mute = 1.0f;
}

void mixState_applyEqDefaults(tPEQ *peq, const tEditorEqBand bands[kEqBands], bool allOn, double totalGainDb) {
    for (int i = 0; i < kEqBands; ++i) {
        peakEq &band = peq->band[kEqBands - 1 - i];
        band.mBandOn = bands[i].on;
        band.mFreq = bands[i].frequency;
        band.mQ = bands[i].q;
        band.mGain = bands[i].gainDb;
        band.mType = tEqType(bands[i].type);
    }
    if (peq->allOn) *peq->allOn = allOn;
    peq->totalGainDb = totalGainDb;
    peq->totalGainLin = 1.0;
}

void mixState_rerateAsWindow(tPEQ *peq, int rate) {
    if (!peq) return;
    const double fs = static_cast<double>(rate);
    // The graph's points hold the bands' frequencies and gains; a point at
    // or above the limit is moved there and the window applies it to its
    // band (window band n is record band 3 - n).
    const double limit = eqGraph_bandFreqLimit(rate);
    for (int n = 0; n < kEqBands; ++n) {
        peakEq &b = peq->band[kEqBands - 1 - n];
        if (b.mFreq < limit) continue;
        b.mFreq = limit;
        b.setupParam(b.mGain, b.mFreq, b.mQ, fs, b.mType);
    }
    for (int n = 0; n < kEqBands; ++n) {
        peakEq &b = peq->band[kEqBands - 1 - n];
        if (n == kEqBands - 1) b.setShelvLo(false);
        b.setupParam(b.mGain, b.mFreq, b.mQ, fs, b.mType);
    }
}

void mixState_applyProjectEq(tPEQ *peq, const tProjectEQParams &p, int rate) {
    if (!peq) return;
    if (peq->allOn) *peq->allOn = p.allOn;
    // A project file is input like any other: a gain of a million dB would
    // make the linear factor infinite and every sample after it NaN.
    peq->totalGainDb = peakEq_clampGain(p.allGain);
    peq->totalGainLin = std::pow(10.0, peq->totalGainDb / 20.0);
    const double limit = eqGraph_bandFreqLimit(rate);
    for (int i = 0; i < kEqBands; ++i) {
        peakEq &b = peq->band[kEqBands - 1 - i];
        b.mBandOn = p.band[i].on;
        b.mFreq = std::min(peakEq_clampFreq(p.band[i].freq), limit);
        b.mQ = peakEq_clampQ(p.band[i].q);
        b.mGain = peakEq_clampGain(p.band[i].gain);
        b.mType = static_cast<tEqType>(p.band[i].type);
    }
}
