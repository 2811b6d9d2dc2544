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

// The index of diagnostic bit `diag` in tRtDiagWords::values; -1 for
// anything but a single diagnostic bit.
constexpr int rtDiag_index(uint32_t diag) {
    for (int i = 0; i < kRtDiagCount; ++i)
        if (diag == (1u << i)) return i;
    return -1;
}

struct tEngine;

// The words of one engine (tEngine::rtDiag): the raised bits, and per bit
// its last value.
struct tRtDiagWords {
    std::atomic<uint32_t> raised{0};
    std::atomic<int64_t> values[kRtDiagCount]{};
};

// Device thread: raise `diag` with `value` on engine e.
void rtDiag_raise(tEngine &e, tRtDiag diag, int64_t value = 0);
// Any thread: the raised bits of engine e since the last take, and their
// values (values[i] for bit i, when values is not null), cleared.
uint32_t rtDiag_take(tEngine &e, int64_t values[kRtDiagCount]);
// GUI thread: sends each of the `raised` diagnostics, with its value, to
// the trace client at trace level 10.
void rtDiag_report(uint32_t raised, const int64_t values[kRtDiagCount]);
// rtDiag_drain, the GUI timer's side, is in engine/engine.h: it takes the
// diagnostics, carries out what they ask of the device stream (grown
// buffers, the requests that found its ring full) and reports them. It
// lives with the buffer switch, whose buffers it grows, so that this file
// stays below the stream and the buffer switch that raise diagnostics.
