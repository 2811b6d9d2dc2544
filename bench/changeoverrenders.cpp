// What the renders a playback waits for take, per DSD rate: a STOP's join
// out of a file played as it is (its 60 ms warm-up on the file's bits, the
// join window and the join's measure after it), which places the STOP's
// fade, and the whole stop of a file's end. The source is a DSD file's
// stream as the converter writes it: two sines at -6 and -10 dBFS through
// the library's own modulator. Each render runs on the benchmark's
// thread, as the playback's producer makes them one after another (a
// run-out's settling planned on as many threads as the program takes, or
// on one with --plan-workers=1), with the heap set up as the program sets
// it: blocks of a megabyte and more mapped on their own (and so faulted in
// afresh each time). Time it in real time: the CPU column is the
// benchmark thread's alone.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <vector>

#include "dsp/dsdchangeover.h"
#include "dsp/dsm5th.h"
#include "planworkers.h"

namespace {

constexpr double kFullScale = 36028797018963968.0;  // 2^55
constexpr int kProgramMmapBytes = 1 << 20;          // the program's heap setting

int64_t msFrames(uint32_t rate, int64_t ms) { return int64_t(rate) * ms / 1000 / 8 * 8; }

struct Source {
    std::vector<uint8_t> ch[2];
};

Source makeSource(uint32_t rate, int64_t frames) {
    constexpr int64_t kChunk = 4096;
    const int64_t n = (frames + kChunk - 1) / kChunk * kChunk;
    Source s;
    for (auto &c : s.ch) c.assign(size_t(n / 8), 0);
    classDsm5th dsm;
    dsm.initDsm5thIntegrators(int32_t(rate));
    const double none[2] = {0.0, 0.0};
    std::vector<double> in(2 * kChunk);
    for (int64_t n0 = 0; n0 < n; n0 += kChunk) {
        for (int64_t i = 0; i < kChunk; ++i) {
            const double t = double(n0 + i) / rate;
            in[2 * i] = 0.5 * std::sin(2 * M_PI * 1000.0 * t) * kFullScale;
            in[2 * i + 1] = 0.3 * std::sin(2 * M_PI * 1500.0 * t) * kFullScale;
        }
        uint8_t *const out[2] = {s.ch[0].data() + n0 / 8, s.ch[1].data() + n0 / 8};
        dsm.dsm5th(out, in.data(), uint32_t(kChunk), 0, none);
    }
    return s;
}

// One kind of render at the benchmark's rate: its source from its warm
// stretch on, and its output.
struct Render {
    uint32_t rate;
    int64_t warm, fade, frames;
    Source source;
    std::vector<uint8_t> o[2];
    const uint8_t *src[2];
    uint8_t *out[2];

    Render(const Render &) = delete;
    Render &operator=(const Render &) = delete;
    Render(const benchmark::State &state, bool stop)
        : rate(uint32_t(state.range(0))),
          warm(msFrames(rate, kDsdChangeOverWarmMs)),
          fade(msFrames(rate, kDsdChangeOverFadeMs)),
          frames(stop ? dsdChangeOverStopFrames(rate, fade) : dsdChangeOverJoinOutFrames(rate)),
          source(makeSource(rate, warm + frames + kDsmOutputLag + 64)) {
        for (int c = 0; c < 2; ++c) {
            o[c].assign(size_t(frames / 8 + 8), 0);
            src[c] = source.ch[c].data();
            out[c] = o[c].data();
        }
    }
};

void BM_JoinOut(benchmark::State &state) {
    Render r(state, false);
    for (auto _ : state) {
        classDsm5th end;
        if (dsdChangeOverJoinOut(r.rate, r.src, r.warm, r.frames, r.fade, r.out, &end) != kDsdChangeOverOk) {
            state.SkipWithError("the join-out failed");
            return;
        }
        benchmark::DoNotOptimize(r.out[0][0]);
    }
}

void BM_Stop(benchmark::State &state) {
    Render r(state, true);
    for (auto _ : state) {
        int64_t idle = 0;
        if (dsdChangeOverStop(r.rate, r.src, r.warm, r.frames, r.fade, r.out, &idle) != kDsdChangeOverOk) {
            state.SkipWithError("the stop failed");
            return;
        }
        benchmark::DoNotOptimize(idle);
    }
}

// The run-out of a stream the device modulates: from its modulator's state
// after the fade (here, a modulator that played the tone and then 20 ms of
// silence) to the idle pattern.
void BM_RunOut(benchmark::State &state) {
    const uint32_t rate = uint32_t(state.range(0));
    classDsm5th dsm;
    dsm.initDsm5thIntegrators(int32_t(rate));
    {
        const int64_t n = msFrames(rate, 40);
        std::vector<double> in(size_t(2 * n), 0.0);
        for (int64_t i = 0; i < n / 2; ++i) {
            const double t = double(i) / rate;
            in[size_t(2 * i)] = in[size_t(2 * i + 1)] = 0.5 * std::sin(2 * M_PI * 1000.0 * t) * kFullScale;
        }
        std::vector<uint8_t> b[2];
        for (auto &c : b) c.assign(size_t(n / 8 + 8), 0);
        uint8_t *const out[2] = {b[0].data(), b[1].data()};
        const double none[2] = {0.0, 0.0};
        dsm.dsm5th(out, in.data(), uint32_t(n), 0, none);
    }
    const int64_t frames = dsdChangeOverRunOutFrames(rate);
    std::vector<uint8_t> o[2];
    for (auto &c : o) c.assign(size_t(frames / 8 + 8), 0);
    uint8_t *const out[2] = {o[0].data(), o[1].data()};
    for (auto _ : state) {
        int64_t idle = 0;
        if (dsdChangeOverRunOut(rate, dsm, frames, out, &idle) != kDsdChangeOverOk) {
            state.SkipWithError("the run-out failed");
            return;
        }
        benchmark::DoNotOptimize(idle);
    }
}

void rates(benchmark::internal::Benchmark *b) {
    for (int64_t r : {2822400, 5644800, 11289600, 22579200}) b->Arg(r);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_JoinOut)->Apply(rates);
BENCHMARK(BM_Stop)->Apply(rates);
BENCHMARK(BM_RunOut)->Apply(rates);

int main(int argc, char **argv) {
    (void)mallopt(M_MMAP_THRESHOLD, kProgramMmapBytes);
    return runBenchmarks(argc, argv);
}
