/*
 * Sets the default output routing during static initialisation.
 */
#include "engine/engine.h"

namespace {

struct OutputPatchInit {
    OutputPatchInit() {
        gOutputPatch[0] = kOutputPatchMaster;
        // Left at zero, these columns would play track 0.
        for (int i = 1; i < kOutputPatchSize; ++i) gOutputPatch[i] = -1;
    }
};

}  // namespace

int32_t gOutputPatch[kOutputPatchSize];

static OutputPatchInit sOutputPatchInit;
