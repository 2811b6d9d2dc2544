// How the program's heap gives memory back to the system. The large blocks
// (a playback job's conversion ring, the overview arrays, the overview's
// read windows) are made on several threads and freed when their job ends;
// the C library would otherwise keep what it once mapped for the next
// allocation of that size, and the process would stay at the size of its
// busiest moment.
//
// GUI thread; process-wide (the allocator's settings are the process's).
#pragma once

// Blocks of kHeapMmapBytes and more are mapped on their own and unmapped
// when freed, whatever was freed before (the library would otherwise raise
// that bound to the largest block freed so far). Idempotent.
void heap_setReleasePolicy();

// Hands the wholly free pages of every thread's heap back to the system;
// called once a job that freed much has ended (a few milliseconds).
void heap_releaseFreed();

enum : int { kHeapMmapBytes = 1 << 20 };
