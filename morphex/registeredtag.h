// A tag record registered for the next file a format module writes (the DSF
// and DSDIFF modules each keep one). A registration and the write that uses
// it are usually separate calls, often on different threads (a tag query
// registers, the next export job writes), so the store is shared on purpose
// and guarded by a mutex. It keeps its own copy (cTagCopy): the caller's
// buffers may be gone or reused by the time the tag is written.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "audiofile/tagrecord.h"

class cRegisteredTag {
public:
    // Replaces any waiting registration.
    void registerTag(const tID3tagInfo &tag);
    // Drops the waiting registration.
    void clear();
    bool isRegistered() const;
    // Copies the waiting registration into out and gives its generation in
    // *generation. False (out untouched) when nothing waits.
    bool take(cTagCopy *out, uint64_t *generation) const;
    // Drops the registration once it has been written, unless a newer one
    // arrived meanwhile.
    void clearIfGeneration(uint64_t generation);

private:
    mutable std::mutex mMutex;
    cTagCopy mTag;
    bool mRegistered = false;
    uint64_t mGeneration = 0;
};
