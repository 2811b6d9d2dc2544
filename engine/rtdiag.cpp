/*
 * Carries reports from the device thread to the GUI thread without locks. Raising stores a value
 * and sets a bit, and taking fetches and clears the bits in one step. Reporting turns the taken
 * bits into trace messages, and needs the values from the same take.
 */
#include "engine/rtdiag.h"

#include <QString>

#include <atomic>

#include "engine/enginestate.h"
#include "trace/debugclient.h"

void rtDiag_raise(tEngine &e, tRtDiag diag, int64_t value) {
    const int i = rtDiag_index(diag);
    // A combined mask or 0 has no single value slot and is ignored.
    if (i < 0) return;
    // The value first: the take that sees the bit (acquire) sees it too.
    e.rtDiag.values[i].store(value, std::memory_order_relaxed);
    e.rtDiag.raised.fetch_or(diag, std::memory_order_release);
}

uint32_t rtDiag_take(tEngine &e, int64_t values[kRtDiagCount]) {
    tRtDiagWords &w = e.rtDiag;
    // Reading and clearing in one step means that a bit raised during the take is kept for the
    // next one.
    const uint32_t raised = w.raised.exchange(0, std::memory_order_acquire);
    for (int i = 0; i < kRtDiagCount; ++i)
        if (values) values[i] = w.values[i].load(std::memory_order_relaxed);
    // The values are not cleared, so values[i] means something only where bit i is set.
    return raised;
}

void rtDiag_report(uint32_t raised, const int64_t v[kRtDiagCount]) {
    if (DebugClient::sDebugLevel < 10) return;
    auto send = [](const QString &text, const char *function) {
        DebugClient::SendTrace(text, "MAIN", 10, "../audioThread", 0, function);
    };
    if (raised & kRtDiagStopTimedOut) send(QStringLiteral("Time Out Play Stop..."), "check_thread_stopRequest");
    if (raised & kRtDiagOddDsdChunk)
        send(QStringLiteral("DSD chunk of %1 bits is no whole number of words").arg(v[rtDiag_index(kRtDiagOddDsdChunk)]),
             "writeProgramme");
    if (raised & kRtDiagBufferTooLarge)
        send(QStringLiteral("Device buffer of %1 frames beyond the reserved size: buffers grown")
                 .arg(v[rtDiag_index(kRtDiagBufferTooLarge)]),
             "bufferSwitchCommon");
    if (raised & kRtDiagInputDropped)
        send(QStringLiteral("Input buffer of %1 frames dropped: no room to hand it over")
                 .arg(v[rtDiag_index(kRtDiagInputDropped)]),
             "bufferSwitchCoreAudioQueue");
    if (raised & kRtDiagWorkBufferMissing)
        send(QStringLiteral("Work buffers short for a chunk of %1 frames").arg(v[rtDiag_index(kRtDiagWorkBufferMissing)]),
             "writeProgramme");
}
