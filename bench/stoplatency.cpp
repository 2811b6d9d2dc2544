// How soon a STOP answers on a DSD file played as it is: the virtual
// device in real time (as a sound card runs: it never waits for the
// producer), a 6 s DSD tone, STOP at a random device cycle 0.1-4.4 s into
// each playback. Measured from the STOP to the last of the file's bits the
// device plays unchanged, the point where its fade begins; the goal is two
// device buffers.
//
// Two more cases play the same DSD64 and DSD256 files with their bits not
// allowed through as they are: the device modulates them and fades its own
// modulator out at STOP; they have only the idle counters. So have the
// cases that STOP the file played as it is in its first device cycles
// (0-3 after PLAY, the fade-in and the start's join), where there are no
// file bits to measure to. And two whose producer is late with the STOP's
// render (a test's hook holds it for half a second of the device's time):
// the device leaves the file on its own, and its run-out is made during
// the fade off the producer.
//
// Counters per case (each case starts a fresh engine, whose first STOP is
// counted apart: it is the one that must learn, or has learnt as the
// playback started, whether the device runs in real time):
//   first_ms      STOP -> fade of the case's first STOP
//   median_ms     of the other STOPs
//   worst_ms      of the other STOPs
//   buffer_ms     one device buffer
//   within_2buf   share of all STOPs whose fade began within two buffers
//   idle_median_ms, idle_worst_ms
//                 STOP -> the idle pattern for good, of all STOPs (the goal:
//                 the short fade and two buffers)
//   idle_within   share of all STOPs that reached it within that goal
//   measured      STOPs with a figure (a STOP before the start's join has
//                 no file bits to measure to)
//
// Build optimised without sanitizers (SONVEX_BENCH=ON). Runs in real time:
// about 8 s per playback. Pin it to cores that carry no other load.
// --plan-workers=1 plans each run-out's settling on one thread, to compare
// with the threads the program takes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "devicebench.h"
#include "dsp/dsdchangeover.h"
#include "engine/dsdhandover.h"
#include "planworkers.h"
#include "trace/debugclient.h"

namespace {

constexpr double kSeconds = 6.0;
constexpr int kProgramMmapBytes = 1 << 20;  // the program's heap setting

struct Figures {
    double first = -1.0;
    std::vector<double> rest;
    std::vector<double> idle;
    double buffer = 0.0;
    int within = 0, stops = 0;
};

int bitAt(const std::vector<uint8_t> &b, int64_t n) { return (b[size_t(n / 8)] >> (7 - n % 8)) & 1; }

// Where the output carries the source's bits unchanged: the lag of the
// output behind the source, found from 1024 source bits at the earliest of
// 0.15 s, 0.2 s, ... that the output holds (the start's join lies before
// that, a STOP's fade may come soon after it), near where the output
// leaves the idle pattern; and where that run ends, in source bits.
bool unchangedRun(const std::vector<uint8_t> &out, const std::vector<uint8_t> &src, uint32_t rate, int64_t perCycle,
                  int64_t *lag, int64_t *until) {
    const int64_t outBits = int64_t(out.size()) * 8, srcBits = int64_t(src.size()) * 8, len = 1024;
    size_t first = 0;
    while (first < out.size() && out[first] == kDsdIdleByte) ++first;
    const int64_t lead = int64_t(first) * 8;
    for (int k = 3; k * 0.05 < kSeconds - 0.5; ++k) {
        const int64_t p = int64_t(k * 0.05 * rate) / 8 * 8;
        const int64_t to = std::min(outBits - len, p + lead + 2 * perCycle);
        for (int64_t start = std::max<int64_t>(0, p + lead - 2 * perCycle); start < to; ++start) {
            int64_t n = 0;
            while (n < len && bitAt(out, start + n) == bitAt(src, p + n)) ++n;
            if (n < len) continue;
            *lag = start - p;
            int64_t u = p + len;
            while (u < srcBits && u + *lag < outBits && bitAt(out, u + *lag) == bitAt(src, u)) ++u;
            *until = u;
            return true;
        }
    }
    return false;
}

// One playback stopped at a random cycle; false when it did not end.
bool playAndStop(const devbench::ToneFile &file, bool dop, bool pure, bool early, Figures *f) {
    const uint32_t rate = file.rate;
    devbench::Playback play(file, pure, true);
    if (!play.started()) return false;
    if (!engtest::waitFor([&] { return engine().engineStatus.load() == kEnginePlaying; }, 120000)) return false;
    // The STOP: 0.1-4.4 s of device cycles after PLAY, or 0-3 cycles.
    const uint64_t c0 = vdev_cycles();
    const uint64_t wait = early ? uint64_t(std::rand() % 4) : 3 + uint64_t(std::rand() % 100);
    if (!engtest::waitFor([&] { return vdev_cycles() >= c0 + wait; }, 120000)) return false;
    const uint64_t stopCycle = vdev_cycles();
    play.thread().stop();
    std::vector<uint8_t> out[2];
    if (!play.waitEnded() || !play.capture(dop, out)) return false;
    const int64_t perCycle = int64_t(play.cycleFrames()) * 16;
    f->buffer = double(perCycle) * 1000.0 / rate;
    const int64_t stopBit = int64_t(stopCycle - play.firstCycle()) * perCycle;
    size_t busy = 0;
    for (const auto &o : out)
        for (size_t i = o.size(); i > busy; --i)
            if (o[i - 1] != kDsdIdleByte) {
                busy = i;
                break;
            }
    const double idle = double(int64_t(busy) * 8 - stopBit) * 1000.0 / rate;
    // A stream the device modulates has no file bits to find, nor has one
    // stopped in its start: only its way to the idle pattern is counted.
    if (!pure || early) {
        if (busy > 0) f->idle.push_back(idle);
        return true;
    }
    int64_t lag = 0, until = 0;
    if (!unchangedRun(out[0], file.left, rate, perCycle, &lag, &until)) return true;
    if (busy > 0) f->idle.push_back(idle);
    const double ms = double(until + lag - stopBit) * 1000.0 / rate;
    if (ms <= 0.0) return true;
    if (f->first < 0.0)
        f->first = ms;
    else
        f->rest.push_back(ms);
    ++f->stops;
    if (ms <= 2.0 * f->buffer) ++f->within;
    return true;
}

void runCase(benchmark::State &state, uint32_t rate, const char *device, bool native, bool pure = true,
             bool early = false, bool late = false) {
    DebugClient::SetDebugLevel(0);
    // The heap as the program sets it: blocks of a megabyte and more mapped
    // on their own, so that a render's large buffers are faulted in afresh
    // each time unless the playback keeps them.
    (void)mallopt(M_MMAP_THRESHOLD, kProgramMmapBytes);
    const devbench::ToneFile file(rate, kSeconds, "sx_bench_stop");
    Figures f;
    std::srand(1);
    // A producer whose STOP's render takes half a second of the device's
    // time, and is known to: the device leaves the file on its own.
    if (late) dsdHandover_lateStops(5.0, int64_t(rate) / 2);
    devbench::onDevice(state, file, device, native, [&] { return playAndStop(file, !native, pure, early, &f); });
    dsdHandover_lateStops(0.0, 0);
    std::vector<double> rest = f.rest;
    std::sort(rest.begin(), rest.end());
    std::vector<double> idle = f.idle;
    std::sort(idle.begin(), idle.end());
    state.counters["first_ms"] = f.first;
    state.counters["median_ms"] = rest.empty() ? -1.0 : rest[rest.size() / 2];
    state.counters["worst_ms"] = rest.empty() ? -1.0 : rest.back();
    state.counters["buffer_ms"] = f.buffer;
    state.counters["within_2buf"] = f.stops ? double(f.within) / f.stops : 0.0;
    state.counters["measured"] = f.stops;
    state.counters["idle_median_ms"] = idle.empty() ? -1.0 : idle[idle.size() / 2];
    state.counters["idle_worst_ms"] = idle.empty() ? -1.0 : idle.back();
    const double goal = kDsdChangeOverFadeMs + 2.0 * f.buffer;
    const auto reached = std::count_if(idle.begin(), idle.end(), [goal](double ms) { return ms <= goal; });
    state.counters["idle_within"] = idle.empty() ? 0.0 : double(reached) / double(idle.size());
}

void BM_StopDsd64OverDop(benchmark::State &state) { runCase(state, 2822400, "Studio Interface", false); }
void BM_StopDsd256Native(benchmark::State &state) { runCase(state, 11289600, "ZOLT USB AUDIO DEVICE", true); }
void BM_StopDsd512Native(benchmark::State &state) { runCase(state, 22579200, "ZOLT USB AUDIO DEVICE", true); }
// The same files with their bits not allowed through as they are: the
// device fades its own modulator out and runs out to the idle pattern.
void BM_StopDsd64Modulated(benchmark::State &state) {
    runCase(state, 2822400, "Studio Interface", false, false);
}
void BM_StopDsd256Modulated(benchmark::State &state) {
    runCase(state, 11289600, "ZOLT USB AUDIO DEVICE", true, false);
}
// STOP in the file's first device cycles.
void BM_StopDsd64OverDopEarly(benchmark::State &state) {
    runCase(state, 2822400, "Studio Interface", false, true, true);
}
void BM_StopDsd256NativeEarly(benchmark::State &state) {
    runCase(state, 11289600, "ZOLT USB AUDIO DEVICE", true, true, true);
}

// A STOP whose render comes late.
void BM_StopDsd64OverDopLateRender(benchmark::State &state) {
    runCase(state, 2822400, "Studio Interface", false, true, false, true);
}
void BM_StopDsd256NativeLateRender(benchmark::State &state) {
    runCase(state, 11289600, "ZOLT USB AUDIO DEVICE", true, true, false, true);
}

BENCHMARK(BM_StopDsd64OverDop)->Iterations(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopDsd256Native)->Iterations(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopDsd512Native)->Iterations(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopDsd64Modulated)->Iterations(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopDsd256Modulated)->Iterations(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopDsd64OverDopEarly)->Iterations(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopDsd256NativeEarly)->Iterations(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopDsd64OverDopLateRender)->Iterations(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopDsd256NativeLateRender)->Iterations(16)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) { return runBenchmarks(argc, argv); }
