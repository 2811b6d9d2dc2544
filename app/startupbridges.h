// What the mixer-analysis thread asks of the factory test window, as the
// main window hands it over: the number of steps of the loaded sequence.
#pragma once

#include <atomic>

#include "engine/engine.h"
#include "engine/enginethreads.h"

class DialogTlTest;

class tMainTestSequence : public tTestSequenceSource {
public:
    // Set on the GUI thread when the window is made; read on the analysis
    // thread (no window yet: no sequence).
    std::atomic<DialogTlTest *> mDialog{nullptr};
    int getMaxSeq() const override;
};
