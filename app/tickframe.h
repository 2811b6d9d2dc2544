// What one tick of the main window's 45 ms timer reads once and its steps
// share: the delay rings' length, the track count, the rates, the counter's
// display offset and answer, the meter mode, this tick's peaks and the
// tracks' overview jobs. MainWindow::takeSeveralHundredMili fills it and
// hands it to the controllers' tick steps in its order.
#pragma once

#include <cstdint>

#include "app/material.h"
#include "app/tickpresenters.h"

struct tTickFrame {
    int ringLength = 1;
    int tracks = 0;
    int firstRate = 0;
    int recordingRate = 0;
    int64_t offset = 0;  // the counter's display offset
    tTickCounterView counter;
    tTickMeterMode meter;
    double master[2] = {0.0, 0.0};
    double trackPeaks[kMaterialTrackSlots][2] = {};
    tTickOverviewJob overviews[kMaterialTrackSlots];
};
