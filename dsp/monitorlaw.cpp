/*
 * Converts decibels to a linear factor: -20 gives 0.1, -100 gives 0.
 */
#include "dsp/monitorlaw.h"

#include <cmath>

double monitor_gain(double dB) { return monitor_audible(dB) ? std::pow(10.0, dB / 20.0) : 0.0; }
