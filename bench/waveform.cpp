// Waveform overview of hour-long files: a 96 kHz 24-bit stereo WAV and a
// DSD64 stereo DSF (2 and 2.5 GB), written into the temporary folder by the
// tests' generator, read with a warm page cache and removed afterwards.
// Reports bytes per second of wall time (the overview runs on several
// threads).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/morphex/audiogen.h"
#include "morphex/waveform.h"

namespace {

// Times the library's waveform overview on generated noise files, once at a single level for
// hour-long files and once at seven levels together for short ones. Each benchmark first makes
// sure its file exists, outside the timed loop, then calls the overview repeatedly and checks the
// returned point count. The hour-long files are deleted after their run, while the short ones stay
// in the temporary folder for later runs to reuse.
constexpr uint64_t kSeconds = 3600;

std::string benchFile(const char *name) { return (std::filesystem::temp_directory_path() / name).string(); }

// Writes header + bytes of generated noise in large pieces.
bool writeStreamed(const std::string &path, const std::vector<uint8_t> &header, uint64_t bytes) {
    // An existing file is accepted on its length alone. After a change to the header or noise that
    // keeps the length, delete the old file or the benchmark goes on reading it.
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) == header.size() + bytes) return true;
    FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp) return false;
    bool ok = std::fwrite(header.data(), 1, header.size(), fp) == header.size();
    // One piece is generated and written over and over, which keeps memory use small whatever the
    // file's length.
    const std::vector<uint8_t> piece = sxgen::noiseBytes(1 << 24, 12345);
    for (uint64_t done = 0; ok && done < bytes;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size(), bytes - done));
        ok = std::fwrite(piece.data(), 1, n, fp) == n;
        done += n;
    }
    // The close comes first in the condition so that it also happens after a failed write, and an
    // error while flushing counts as failure too.
    return std::fclose(fp) == 0 && ok;
}

void runOverview(benchmark::State &state, const std::string &path) {
    const auto path16 = sxtest::u16(path);
    std::vector<int64_t> counts = {4000};
    // Two doubles per point, so 4000 points need 8000 in each buffer.
    std::vector<double> mx(2 * counts[0]), mn(2 * counts[0]);
    double *pmx[1] = {mx.data()};
    double *pmn[1] = {mn.data()};
    const uint8_t abort = 0;
    int64_t progress = 0;
    const uint64_t size = std::filesystem::file_size(path);
    for (auto _ : state) {
        const int r = audioWaveForm(path16.data(), 0, INT64_MAX, counts.data(), pmx, pmn, &abort, &progress, 1);
        if (r != counts[0]) state.SkipWithError("overview failed");
        benchmark::DoNotOptimize(mx.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_WaveFormWav96k24(benchmark::State &state) {
    const std::string path = benchFile("sx_bench_60min_96k24.wav");
    // Six bytes per frame (two channels of 3 bytes) give 2,073,600,000 bytes, which fits the
    // header's 32-bit size. Beyond 7456 seconds the cast below would cut the value.
    const uint64_t bytes = kSeconds * 96000 * 6;
    if (!writeStreamed(path, sxtest::wavHeader(96000, 24, 2, static_cast<uint32_t>(bytes)), bytes)) {
        state.SkipWithError("cannot write the file");
        std::filesystem::remove(path);
        return;
    }
    runOverview(state, path);
    std::filesystem::remove(path);
}

void BM_WaveFormDsf64(benchmark::State &state) {
    const std::string path = benchFile("sx_bench_60min_dsd64.dsf");
    const uint64_t samples = kSeconds * 2822400;
    // Each channel's bytes are rounded up to whole 4096-byte blocks, then doubled for stereo:
    // 1,270,080,000 bytes become 310,079 blocks, so the payload is 2,540,167,168 bytes.
    const uint64_t payload = (samples / 8 + 4095) / 4096 * 4096 * 2;
    if (!writeStreamed(path, sxgen::dsfHeader(2822400, 2, samples), payload)) {
        state.SkipWithError("cannot write the file");
        std::filesystem::remove(path);
        return;
    }
    runOverview(state, path);
    std::filesystem::remove(path);
}

// The seven levels the main window asks for (a 700-pixel view: 4 to 2048
// points a pixel), for a file of `seconds` of stereo DSD64; `workers` as
// audioWaveFormWorkers takes it (0: one per core).
void runWindowLevels(benchmark::State &state, uint64_t seconds, int workers = 0) {
    // The length is part of the name, so the 10 and 60 second files don't replace each other, and
    // both 60 second benchmarks share one file.
    const std::string path = benchFile(("sx_bench_window_" + std::to_string(seconds) + "s_dsd64.dsf").c_str());
    const uint64_t samples = seconds * 2822400;
    const uint64_t payload = (samples / 8 + 4095) / 4096 * 4096 * 2;
    if (!writeStreamed(path, sxgen::dsfHeader(2822400, 2, samples), payload)) {
        state.SkipWithError("cannot write the file");
        return;
    }
    const int64_t factors[7] = {4, 8, 16, 32, 128, 1024, 2048};
    std::vector<int64_t> counts;
    std::vector<std::vector<double>> mx, mn;
    std::vector<double *> pmx, pmn;
    for (int64_t f : factors) {
        // Points per level run from 700 * 4 = 2800 to 700 * 2048 = 1,433,600, with two doubles for
        // each point.
        counts.push_back(700 * f);
        mx.emplace_back(2 * 700 * f);
        mn.emplace_back(2 * 700 * f);
    }
    for (int k = 0; k < 7; ++k) {
        // These pointers borrow the level buffers, so mx and mn must not be resized or destroyed
        // before the last call.
        pmx.push_back(mx[k].data());
        pmn.push_back(mn[k].data());
    }
    const auto path16 = sxtest::u16(path);
    const uint8_t abort = 0;
    int64_t progress = 0;
    for (auto _ : state) {
        const int r = audioWaveFormWorkers(workers, path16.data(), 0, INT64_MAX, counts.data(), pmx.data(),
                                           pmn.data(), &abort, &progress, 7);
        // With seven levels the success value is the last level's count, 1,433,600, so the largest
        // factor's entry is the one compared.
        if (r != counts[6]) state.SkipWithError("overview failed");
        benchmark::DoNotOptimize(mx[6].data());
    }
}

void BM_WaveFormDsf64WindowLevels10s(benchmark::State &state) { runWindowLevels(state, 10); }
void BM_WaveFormDsf64WindowLevels60s(benchmark::State &state) { runWindowLevels(state, 60); }
void BM_WaveFormDsf64WindowLevels60sOneWorker(benchmark::State &state) { runWindowLevels(state, 60, 1); }

}  // namespace

// Wall time is needed because the library works on several threads, whose processor time the main
// thread's clock would miss.
BENCHMARK(BM_WaveFormDsf64WindowLevels10s)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WaveFormDsf64WindowLevels60s)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WaveFormDsf64WindowLevels60sOneWorker)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WaveFormWav96k24)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WaveFormDsf64)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
