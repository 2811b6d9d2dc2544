/*
 * Holds one tag record under a mutex; take hands out a copy with its generation number, which
 * clearIfGeneration later compares before dropping the record.
 */
#include "morphex/registeredtag.h"

void cRegisteredTag::registerTag(const tID3tagInfo &tag) {
    // Copy outside the lock; the caller's record is the caller's business.
    cTagCopy copy;
    copy.assign(tag);
    std::lock_guard<std::mutex> lock(mMutex);
    mTag = copy;
    mRegistered = true;
    ++mGeneration;
}

void cRegisteredTag::clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    // The generation is not reset, so an earlier take's number cannot match a later registration.
    mRegistered = false;
}

bool cRegisteredTag::isRegistered() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRegistered;
}

bool cRegisteredTag::take(cTagCopy *out, uint64_t *generation) const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mRegistered) return false;
    *out = mTag;
    *generation = mGeneration;
    return true;
}

void cRegisteredTag::clearIfGeneration(uint64_t generation) {
    std::lock_guard<std::mutex> lock(mMutex);
    // If take gave 4 and registerTag has since counted to 5, the newer tag stays waiting.
    if (mGeneration == generation) mRegistered = false;
}
