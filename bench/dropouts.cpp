// Whether a DSD file played as it is keeps its programme whole on a device
// in real time (as a sound card runs: it never waits for the producer): a
// 6 s DSD tone played to its end, again and again. A dropout is a stretch
// of at least 32 bytes of the idle pattern in both channels between the
// first and the last byte of the programme, where the device found the
// ring empty. Meant to run beside a load on the same cores, for example
// four busy loops on the two the benchmark is pinned to.
//
// Counters per case:
//   playbacks     playbacks played
//   with_gaps     playbacks with at least one dropout
//   gaps          dropouts in all
//   gap_ms        idle inserted in all, in milliseconds
//   worst_gap_ms  the longest dropout
//
// The "NormalPriority" cases leave the producer at the priority it started
// with, as a build that did not raise it would.
//
// Build optimised without sanitizers (SONVEX_BENCH=ON). Runs in real time:
// about 7 s per playback.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "devicebench.h"
#include "trace/debugclient.h"

namespace {

constexpr double kSeconds = 6.0;
constexpr size_t kGapBytes = 32;

struct Gaps {
    int playbacks = 0, withGaps = 0, gaps = 0;
    double ms = 0.0, worst = 0.0;
};

// The dropouts of one capture, per channel bytes.
void countGaps(const std::vector<uint8_t> out[2], uint32_t rate, Gaps *g) {
    const size_t n = std::min(out[0].size(), out[1].size());
    auto idle = [&](size_t i) { return out[0][i] == kDsdIdleByte && out[1][i] == kDsdIdleByte; };
    size_t first = 0, last = n;
    while (first < n && idle(first)) ++first;
    while (last > first && idle(last - 1)) --last;
    int found = 0;
    for (size_t i = first; i < last;) {
        if (!idle(i)) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < last && idle(j)) ++j;
        if (j - i >= kGapBytes) {
            const double ms = double(j - i) * 8000.0 / rate;
            ++found;
            g->ms += ms;
            g->worst = std::max(g->worst, ms);
        }
        i = j;
    }
    ++g->playbacks;
    g->gaps += found;
    if (found > 0) ++g->withGaps;
}

// One playback to its end; false when it did not end.
bool playToEnd(const devbench::ToneFile &file, bool dop, bool raise, Gaps *g) {
    devbench::Playback play(file, true, raise);
    std::vector<uint8_t> out[2];
    if (!play.started() || !play.waitEnded() || !play.capture(dop, out)) return false;
    countGaps(out, file.rate, g);
    return true;
}

void runCase(benchmark::State &state, uint32_t rate, const char *device, bool native, bool raise) {
    DebugClient::SetDebugLevel(0);
    const devbench::ToneFile file(rate, kSeconds, "sx_bench_gaps");
    Gaps g;
    devbench::onDevice(state, file, device, native, [&] { return playToEnd(file, !native, raise, &g); });
    state.counters["playbacks"] = g.playbacks;
    state.counters["with_gaps"] = g.withGaps;
    state.counters["gaps"] = g.gaps;
    state.counters["gap_ms"] = g.ms;
    state.counters["worst_gap_ms"] = g.worst;
}

void BM_PlayDsd256Native(benchmark::State &s) { runCase(s, 11289600, "ZOLT USB AUDIO DEVICE", true, true); }
void BM_PlayDsd256NativeNormalPriority(benchmark::State &s) {
    runCase(s, 11289600, "ZOLT USB AUDIO DEVICE", true, false);
}
void BM_PlayDsd64OverDop(benchmark::State &s) { runCase(s, 2822400, "Studio Interface", false, true); }
void BM_PlayDsd64OverDopNormalPriority(benchmark::State &s) { runCase(s, 2822400, "Studio Interface", false, false); }

BENCHMARK(BM_PlayDsd256Native)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayDsd256NativeNormalPriority)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayDsd64OverDop)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayDsd64OverDopNormalPriority)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
