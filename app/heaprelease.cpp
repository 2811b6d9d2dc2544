/*
 * Steers glibc's malloc; does nothing elsewhere.
 */
#include "app/heaprelease.h"

#include <malloc.h>

void heap_setReleasePolicy() {
#if defined(__GLIBC__)
    (void)mallopt(M_MMAP_THRESHOLD, kHeapMmapBytes);
#endif
}

// Padding 0 keeps minimal heap-top slack.
void heap_releaseFreed() {
#if defined(__GLIBC__)
    (void)malloc_trim(0);
#endif
}
