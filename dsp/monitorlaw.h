// The monitor volume's law, the only one: the fader's label, the windows
// that show the volume and the engine that applies it all decide silence and
// gain here, so they cannot disagree about where "-inf" begins.
//
// A level is in dB; above kMonitorFloorDb it plays at 10^(dB/20), at or
// below it (and NaN) it is silence, which is kept as kMonitorSilentDb.
#pragma once

constexpr double kMonitorFloorDb = -100.0;
constexpr double kMonitorSilentDb = -300.0;

// False at or below the floor and for NaN.
inline bool monitor_audible(double dB) { return dB > kMonitorFloorDb; }

// Linear gain of a level: 10^(dB/20), or 0 when it is not audible.
double monitor_gain(double dB);

// The level as it is kept and shown: dB, or kMonitorSilentDb when it is not
// audible.
inline double monitor_keptDb(double dB) { return monitor_audible(dB) ? dB : kMonitorSilentDb; }
