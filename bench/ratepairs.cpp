// Cost of a whole export per rate pair and method, single core: a mono
// source of a 1 kHz sine is converted by morphexSub to a 24-bit WAV (PCM
// rates) or a DSDIFF (DSD rates) of one channel. The counter "cpu_per_s" is
// CPU seconds per second of source audio; the label says how the method's
// plan filters the pair (one direct filter, two direct stages, or the
// transform).
//
// Arguments: source rate, output rate, method (0 computed length, 2 the
// 32767-tap filter, 3 the FFT method). Every source rate the library converts (the rate table's PCM
// and DSD rates and DSD of the 48 kHz family) goes to every output rate of
// the rate table; equal rates, which filter nothing, are left out. A pair or
// a method alone: --benchmark_filter='RatePair/6144000/352800/'.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../morphex/audiogen.h"
#include "audiofile/audiohelpers.h"
#include "morphex/morphexjob.h"
#include "morphex/rateplan.h"
#include "testutil.h"

namespace {

constexpr double kSeconds = 0.5;
constexpr uint32_t kLowestDsdRate = 2822400;

const uint32_t kSourceRates[] = {44100,  48000,   88200,   96000,    176400,   192000,  352800,  384000,   705600,
                                 768000, 2822400, 5644800, 11289600, 22579200, 3072000, 6144000, 12288000, 24576000};
const uint32_t kOutRates[] = {44100,  48000,  88200,  96000,   176400,  192000,   352800,
                              384000, 705600, 768000, 2822400, 5644800, 11289600, 22579200};

int onBlock(uint64_t, int, int, int, int, void *, unsigned char **, int, int, int, unsigned int *) { return 0; }
int onStatus(int) { return 1; }
int onError(int) { return 0; }
int onWorking(long long *) { return 0; }

// One source file per rate, made on first use and kept for the run.
class Sources {
public:
    const std::string &get(uint32_t rate) {
        auto it = paths_.find(rate);
        if (it != paths_.end()) return it->second;
        const uint64_t frames = uint64_t(kSeconds * rate) / 8 * 8;
        std::string path;
        if (rate >= kLowestDsdRate) {
            // A sine at a quarter of the bits' range through a second-order loop.
            std::vector<uint8_t> bits(frames / 8, 0);
            double i1 = 0.0, i2 = 0.0, fb = 0.0;
            for (uint64_t n = 0; n < frames; ++n) {
                i1 += 0.25 * std::sin(2 * M_PI * 1000.0 * double(n) / rate) - fb;
                i2 += i1 - fb;
                fb = i2 >= 0.0 ? 1.0 : -1.0;
                if (i2 >= 0.0) bits[n / 8] |= uint8_t(0x80 >> (n % 8));
            }
            path = dir_.file("src" + std::to_string(rate) + ".dff");
            sxtest::writeAll(path, sxgen::dsdiff(rate, {bits}));
        } else {
            std::vector<int32_t> s(frames);
            for (uint64_t n = 0; n < frames; ++n)
                s[n] = int32_t(std::lrint(4194304.0 * std::sin(2 * M_PI * 1000.0 * double(n) / rate)));
            path = dir_.file("src" + std::to_string(rate) + ".wav");
            sxtest::writeAll(path, sxgen::wav(rate, 24, 1, s));
        }
        return paths_.emplace(rate, path).first->second;
    }
    const sxtest::TempDir &dir() const { return dir_; }

private:
    sxtest::TempDir dir_;
    std::map<uint32_t, std::string> paths_;
};

Sources &sources() {
    static Sources s;
    return s;
}

// How the job's plan filters: the same plan the job makes for this export.
std::string planLabel(uint32_t in, uint32_t out, uint32_t mode) {
    tRatePlanJob j;
    j.inRate = in;
    j.outRate = out;
    j.mode = mode;
    j.srcType = in >= kLowestDsdRate ? kAudioFileDSDIFF : kAudioFileWAV;
    j.outType = out >= kLowestDsdRate ? kAudioFileDSDIFF : kAudioFileWAV;
    j.writing = true;
    j.srcBits = in >= kLowestDsdRate ? 1 : 24;
    j.srcChannels = 1;
    j.outBits = out >= kLowestDsdRate ? 1 : 24;
    j.outChannels = 1;
    j.end = int64_t(kSeconds * in);
    j.totalFrames = j.end;
    tRatePlan p;
    if (ratePlanMake(j, &p) != kRatePlanOk) return "refused";
    if (p.staged) return "staged " + std::to_string(p.stage[0].taps) + "+" + std::to_string(p.stage[1].taps) + " taps";
    return std::string(p.fftSize > 0 ? "transform " : "direct ") + std::to_string(p.taps) + " taps";
}

void BM_RatePair(benchmark::State &state) {
    const uint32_t in = uint32_t(state.range(0)), out = uint32_t(state.range(1)), mode = uint32_t(state.range(2));
    const std::string &src = sources().get(in);
    const bool dsdOut = out >= kLowestDsdRate;
    const std::string dst = sources().dir().file(dsdOut ? "out.dff" : "out.wav");
    const std::vector<int16_t> src16 = sxtest::u16(src), dst16 = sxtest::u16(dst);
    const wchar16 *list[1] = {src16.data()};
    const int count = 1;
    double panVol[16] = {1.0, 0.0, 0.0, 1.0};
    tDspVolItem env[2];
    env[0].start = 0;
    env[0].level = 1.0;
    env[1].start = kDspVolEnd;
    env[1].level = 1.0;
    for (auto _ : state) {
        int progress = 0;
        tMorphexSendParams send;
        send.progress = &progress;
        send.rateIndex = uint32_t(getFreqIndexFromFsValue(int(out)));
        send.fileType = dsdOut ? 3 : 0;
        send.bits = dsdOut ? 1 : 24;
        send.outChannels = 1;
        send.mode = mode;
        send.command = kMorphexCmdExport;
        tMorphexCom com;
        com.command = kMorphexComWriteFile;
        com.endSample = INT64_MAX / 4;
        com.ringBlocks = 64;
        const int r = morphexSub(dst16.data(), list, nullptr, &send, panVol, &count, &com, onBlock, onStatus, env,
                                 onError, onWorking);
        if (r != 0) {
            state.SkipWithError(("job result " + std::to_string(r)).c_str());
            break;
        }
    }
    state.SetLabel(planLabel(in, out, mode));
    state.counters["cpu_per_s"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void allPairs(benchmark::internal::Benchmark *b) {
    for (uint32_t in : kSourceRates)
        for (uint32_t out : kOutRates)
            if (in != out)
                for (int64_t mode : {0, 2, 3}) b->Args({int64_t(in), int64_t(out), mode});
}

}  // namespace

BENCHMARK(BM_RatePair)->Apply(allPairs)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
