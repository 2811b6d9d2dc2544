// The play cursor: where playback starts and where the counter and the
// waveform's cursor line stand. The transport owns it; the counter, the
// recorder and the in-out range read and move it through a reference.
// GUI thread only, except that the overview's cursor line reads the
// fraction through a pointer on the same thread's paints.
#pragma once

#include <cstdint>

struct tTransportCursor {
    int64_t sample = 0;     // samples of the first track's file from its start
    double fraction = 0.0;  // the same place as a fraction of the material
};
