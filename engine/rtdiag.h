// What the device thread has to report, without reporting it there: it
// raises a bit (and keeps a value) in lock-free words, and the GUI thread's
// timer drains them into the trace client and carries out what they ask
// (a buffer grown for a device that delivered more frames than were
// reserved). Raising never allocates, locks or waits; a diagnostic raised
// again before it was drained is reported once, with the last value.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/engine.h"

enum tRtDiag : uint32_t {
    kRtDiagStopTimedOut = 1u << 0,     // a stop ran out of time and was forced
    kRtDiagOddDsdChunk = 1u << 1,      // a DSD chunk not a whole number of 16-bit words (value: bits)
    kRtDiagBufferTooLarge = 1u << 2,   // a device buffer beyond the reserved size went out silent (value: frames)
    kRtDiagWorkBufferMissing = 1u << 3,  // a writer's buffers were too small for a chunk (value: frames)
    kRtDiagInputDropped = 1u << 4,  // a separate input device's buffer found no room to be handed over (value: frames)
};
enum : int { kRtDiagCount = 5 };

struct tEngine;

// The words of one engine (tEngine::rtDiag): the raised bits, and per bit
// its last value.
struct tRtDiagWords {
    std::atomic<uint32_t> raised{0};
    std::atomic<int64_t> values[kRtDiagCount]{};
};

// Device thread: raise `diag` with `value` on engine e.
void rtDiag_raise(tEngine &e, tRtDiag diag, int64_t value = 0);
// Any thread: the raised bits of the current engine since the last take,
// and their values (values[i] for bit i), cleared.
uint32_t rtDiag_take(int64_t values[kRtDiagCount]);
// rtDiag_drain, the GUI timer's side, is in engine/engine.h; it sends each
// drained diagnostic to the trace client at trace level 10.
