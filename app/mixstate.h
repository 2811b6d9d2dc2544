// Start values of the mixer and equaliser records that the main window owns
// (tMixParam, tPEQ), as pure functions a test can call without a window.
// The mixer window keeps the gain matrices consistent afterwards
// (mixer/mixlaw.h); these only give the records their first values.
#pragma once

#include <cstdint>

#include "app/settingsfile.h"  // tEditorEqBand
#include "dsp/peqrecord.h"
#include "engine/engine.h"

struct tProjectEQParams;

// A track slot as it is when its file has just been added, before the mixer
// window recomputes it: unity gain, centre, fader 0 dB, sounding; a stereo
// file straight through (LL = RR = 1), any other channel count its left
// input on both outputs (LL = LR = 1). Delay, sends and channels are kept.
void mixState_newTrackSlot(tMixChParam *ch, int32_t channels);

// Gives a record an equaliser's default settings: bands[0..3] are EQ1 to
// EQ4 and go into bands 3 to 0; the on state goes where allOn points (when
// it points anywhere), the total gain into totalGainDb with totalGainLin
// 1.0. Coefficients are not recomputed: the next re-rating does that.
void mixState_applyEqDefaults(tPEQ *peq, const tEditorEqBand bands[kEqBands], bool allOn, double totalGainDb);

// What an equaliser window does to the record bound to it when it is told a
// new rate (sendPeqParam and setEqParamOfDialogEq), for a record whose
// window has not been made: a band at or above the graph's frequency limit
// for the rate moves to the limit, the top band (EQ4, band 0) is the high
// shelf, and every band is set up for the rate, in the window's order.
void mixState_rerateAsWindow(tPEQ *peq, int rate);

// Gives a record an equaliser read from a project as the equaliser window
// bound to it at `rate` would show it: the project's EQ1..EQ4 go into bands
// 3..0; each band's frequency, gain and Q are held to the window's ranges
// (a value that is not a number counts as 0, as the window reads its
// fields) and a frequency at or above the graph's limit for the rate moves
// to the limit; the band's type code is kept. The total gain is held to the
// knob's ±18 dB and its linear factor follows it. The on state goes where
// allOn points (when it points anywhere). Coefficients are not recomputed:
// the window recomputes them when it applies its settings, and the engine and
// an export design their own from these values.
void mixState_applyProjectEq(tPEQ *peq, const tProjectEQParams &p, int rate);
