// What the device's callback does that a real-time callback must not:
// allocate or free memory, take a lock, write to a file or the terminal.
// tests/support/rtwatch.cpp stands in front of the C library's calls for
// them in the test program that links it, and counts those made on the
// virtual device's clock thread while it is inside the stream's callback
// (vdev_inCallback). It is linked only into the optimised build: the
// sanitizers put their own allocators in the same place.
#pragma once

#include <cstdint>

extern "C" {
struct tRtWatchCounts {
    uint64_t allocs;  // malloc, calloc, realloc, the aligned forms; operator new comes through malloc
    uint64_t frees;
    uint64_t locks;   // pthread mutex and rwlock locks (a try-lock does not wait and is not counted)
    uint64_t writes;  // write, and the stdio calls that print
    void *firstAt;    // the return address of the first call counted
    const char *firstWhat;
};
// The counts since the last call, cleared. Weak: null where the watch is
// not linked.
__attribute__((weak)) tRtWatchCounts sxRtWatchTake();
}

namespace rtwatch {
inline bool linked() { return &sxRtWatchTake != nullptr; }
}  // namespace rtwatch
