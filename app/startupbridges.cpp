/*
 * Loads the window pointer once, so the null test and the call use the same window.
 */
#include "app/startupbridges.h"

#include "mixer/dialogtltest.h"

int tMainTestSequence::getMaxSeq() const {
    const DialogTlTest *dialog = mDialog.load(std::memory_order_acquire);
    return dialog ? dialog->getMaxSeq() : 0;
}
