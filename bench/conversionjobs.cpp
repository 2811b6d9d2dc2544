// Speed of whole conversion jobs through the engine (morphexSub), single
// core: a 2 s source file is read, unpacked, converted and handed to a block
// callback that does nothing (a playback feed), or written as a file (an
// export). The counter "x_realtime" is seconds of source audio converted per
// second. The pairs are those whose filter is long in time or in taps: DSD of
// the 48 kHz family to 44.1 kHz-family rates, PCM between the families at
// large ratios, and DSD64 of the 44.1 kHz family as a reference.
//
// The argument is the rate-conversion method (0 computed length, 2 the
// 32767-tap FIR, 3 the frequency-domain filter).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "../morphex/audiogen.h"
#include "audiofile/audiohelpers.h"
#include "dsp/dspvolume.h"
#include "morphex/morphexjob.h"
#include "testutil.h"

namespace {

constexpr double kSeconds = 2.0;

int onBlock(uint64_t, int, int, int, int, void *, unsigned char **, int, int, int, unsigned int *) { return 0; }
int onStatus(int) { return 1; }
int onError(int) { return 0; }
int onWorking(long long *) { return 0; }

// A DSD source of a 1 kHz sine at a quarter of the bits' range, through a
// second-order loop; stereo.
std::vector<uint8_t> dsdChannel(uint32_t rate, uint64_t samples) {
    std::vector<uint8_t> out(samples / 8, 0);
    double i1 = 0.0, i2 = 0.0, fb = 0.0;
    for (uint64_t n = 0; n < samples; ++n) {
        i1 += 0.25 * std::sin(2 * M_PI * 1000.0 * double(n) / rate) - fb;
        i2 += i1 - fb;
        fb = i2 >= 0.0 ? 1.0 : -1.0;
        if (i2 >= 0.0) out[n / 8] |= uint8_t(0x80 >> (n % 8));
    }
    return out;
}

std::string makeSource(const sxtest::TempDir &dir, uint32_t rate, double seconds = kSeconds) {
    const uint64_t frames = uint64_t(seconds * rate) / 8 * 8;
    if (rate >= 2822400) {
        const std::vector<uint8_t> ch = dsdChannel(rate, frames);
        const std::string path = dir.file("src.dff");
        sxtest::writeAll(path, sxgen::dsdiff(rate, {ch, ch}));
        return path;
    }
    std::vector<int32_t> s(2 * frames);
    for (uint64_t n = 0; n < frames; ++n)
        s[2 * n] = s[2 * n + 1] = int32_t(std::lrint(4194304.0 * std::sin(2 * M_PI * 1000.0 * double(n) / rate)));
    const std::string path = dir.file("src.wav");
    sxtest::writeAll(path, sxgen::wav(rate, 24, 2, s));
    return path;
}

// outType 0: WAV of 24 bits; 3: DSDIFF. write: an export, else a feed.
// faded: the export window's short fades over the whole file (a DSD export
// at its own rate then joins the source's own bits between them).
// ownThread: each job on a thread of its own, as the program runs its
// exports (what a job keeps per thread is made afresh every time).
void runJob(benchmark::State &state, uint32_t in, uint32_t out, uint32_t outType, bool write, bool faded = false,
            double seconds = kSeconds, bool ownThread = false) {
    sxtest::TempDir dir;
    const std::string src = makeSource(dir, in, seconds);
    const std::string dst = dir.file(outType == 0 ? "out.wav" : "out.dff");
    const std::vector<int16_t> src16 = sxtest::u16(src), dst16 = sxtest::u16(dst);
    const wchar16 *list[1] = {src16.data()};
    const int count = 1;
    double panVol[16] = {1.0, 0.0, 0.0, 1.0};
    tDspVolItem env[2];
    env[0].start = 0;
    env[0].level = 1.0;
    env[1].start = kDspVolEnd;
    env[1].level = 1.0;
    std::vector<tDspVolItem> fades(kDspVolItems);
    if (faded) {
        tWaveEditParam w;
        w.inPoint = 0;
        w.outPoint = int64_t(seconds * in) / 8 * 8;
        w.fadeInLength = w.fadeOutLength = in / 10;
        w.gain = 1.0;
        tDspVolumeParam opt;
        opt.shortFade = 1;
        if (dspVolume::setDspVolume(0, &w, in, out, in / 10, fades.data(), 0, &opt) != kDspVolOk) {
            state.SkipWithError("envelope");
            return;
        }
    }
    for (auto _ : state) {
        int progress = 0;
        tMorphexSendParams send;
        send.progress = &progress;
        send.rateIndex = uint32_t(getFreqIndexFromFsValue(int(out)));
        send.fileType = outType;
        send.bits = outType == 0 ? 24 : 1;
        send.outChannels = 2;
        send.mode = uint32_t(state.range(0));
        send.command = write ? kMorphexCmdExport : kMorphexCmdPlay;
        tMorphexCom com;
        com.command = write ? kMorphexComWriteFile : kMorphexComFeedOnly;
        com.endSample = INT64_MAX / 4;
        // An export has a ring of one block, as the program's own exports
        // have; a feed the program's whole ring.
        com.ringBlocks = write ? 1 : 64;
        com.envelopeActive = faded ? 1 : 0;
        int r = -1;
        auto job = [&] {
            r = morphexSub(dst16.data(), list, nullptr, &send, panVol, &count, &com, onBlock, onStatus,
                           faded ? fades.data() : env, onError, onWorking);
        };
        if (ownThread)
            std::thread(job).join();
        else
            job();
        if (r != 0) {
            state.SkipWithError(("job result " + std::to_string(r)).c_str());
            break;
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * seconds, benchmark::Counter::kIsRate);
}

void BM_Dsd64x48To44k1Feed(benchmark::State &s) { runJob(s, 3072000, 44100, 0, false); }
void BM_Dsd64x48To88k2Feed(benchmark::State &s) { runJob(s, 3072000, 88200, 0, false); }
void BM_Dsd64x48To176k4Feed(benchmark::State &s) { runJob(s, 3072000, 176400, 0, false); }
void BM_Dsd256x48To44k1Feed(benchmark::State &s) { runJob(s, 12288000, 44100, 0, false); }
void BM_Dsd256x48ToDsd64Export(benchmark::State &s) { runJob(s, 12288000, 2822400, 3, true); }
void BM_Pcm44k1To768kFeed(benchmark::State &s) { runJob(s, 44100, 768000, 0, false); }
void BM_Pcm768kTo44k1Feed(benchmark::State &s) { runJob(s, 768000, 44100, 0, false); }
void BM_Pcm48kToDsd512Feed(benchmark::State &s) { runJob(s, 48000, 22579200, 0, false); }
void BM_Dsd64To44k1Feed(benchmark::State &s) { runJob(s, 2822400, 44100, 0, false); }
void BM_Pcm44k1To48kFeed(benchmark::State &s) { runJob(s, 44100, 48000, 0, false); }
void BM_Dsd64FadedExport(benchmark::State &s) { runJob(s, 2822400, 2822400, 3, true, true); }
// The same over a 30 s track: what the joins cost once a job weighs less.
void BM_Dsd64FadedExport30s(benchmark::State &s) { runJob(s, 2822400, 2822400, 3, true, true, 30.0); }
void BM_Pcm44k1ToDsd64Export(benchmark::State &s) { runJob(s, 44100, 2822400, 3, true); }
// The window's short fades on a PCM track written as DSD64: its fade-out
// reaches silence at the last frame, and the output runs out to the idle
// pattern there.
void BM_Pcm44k1ToDsd64FadedExport30s(benchmark::State &s) { runJob(s, 44100, 2822400, 3, true, true, 30.0); }
// Five minutes: a faded export's ends cost the same at any length, its body
// grows with it.
void BM_Dsd64FadedExport5min(benchmark::State &s) { runJob(s, 2822400, 2822400, 3, true, true, 300.0); }
void BM_Pcm44k1ToDsd64FadedExport5min(benchmark::State &s) { runJob(s, 44100, 2822400, 3, true, true, 300.0); }
// DSD written at another DSD rate: the source re-modulated from end to end.
void BM_Dsd64ToDsd128Export(benchmark::State &s) { runJob(s, 2822400, 5644800, 3, true); }
void BM_Dsd64ToDsd128Export30s(benchmark::State &s) { runJob(s, 2822400, 5644800, 3, true, false, 30.0); }
void BM_Dsd256ToDsd64Export30s(benchmark::State &s) { runJob(s, 11289600, 2822400, 3, true, false, 30.0); }
void BM_Pcm44k1ToDsd64Export30s(benchmark::State &s) { runJob(s, 44100, 2822400, 3, true, false, 30.0); }
// Written as PCM, from DSD and from PCM.
void BM_Dsd64To88k2Export30s(benchmark::State &s) { runJob(s, 2822400, 88200, 0, true, false, 30.0); }
void BM_Pcm44k1To96kExport30s(benchmark::State &s) { runJob(s, 44100, 96000, 0, true, false, 30.0); }
// A 50 ms source: what an export costs whatever its length (the set-up of
// its filters, modulators and joins, and the ends of the file).
void BM_Pcm44k1ToDsd64ExportShort(benchmark::State &s) { runJob(s, 44100, 2822400, 3, true, false, 0.05); }
void BM_Dsd64ToDsd128ExportShort(benchmark::State &s) { runJob(s, 2822400, 5644800, 3, true, false, 0.05); }
void BM_Dsd64FadedExportShort(benchmark::State &s) { runJob(s, 2822400, 2822400, 3, true, true, 0.05); }
void BM_Pcm44k1To96kExportShort(benchmark::State &s) { runJob(s, 44100, 96000, 0, true, false, 0.05); }
// The window's short fades leave a 50 ms DSD range silent throughout (the
// output is the idle pattern), so the row above pays for no fade, join or
// run-out: a 0.5 s track has all of them (100 ms fades, 100 ms at unity
// joined in and out, the 200 ms pull-in run out to the idle pattern) and
// little else.
void BM_Dsd64FadedExportHalfSecond(benchmark::State &s) { runJob(s, 2822400, 2822400, 3, true, true, 0.5); }
// The same as the program runs it, each export's job on a thread of its
// own; and at DSD512, where what a run-out's settling shares is largest.
void BM_Dsd64FadedExportHalfSecondOwnThread(benchmark::State &s) {
    runJob(s, 2822400, 2822400, 3, true, true, 0.5, true);
}
void BM_Dsd512FadedExportHalfSecondOwnThread(benchmark::State &s) {
    runJob(s, 22579200, 22579200, 3, true, true, 0.5, true);
}

}  // namespace

BENCHMARK(BM_Dsd64x48To44k1Feed)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dsd64x48To88k2Feed)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dsd64x48To176k4Feed)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dsd256x48To44k1Feed)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dsd256x48ToDsd64Export)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcm44k1To768kFeed)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcm768kTo44k1Feed)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcm48kToDsd512Feed)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dsd64To44k1Feed)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcm44k1To48kFeed)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dsd64FadedExport)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dsd64FadedExport30s)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcm44k1ToDsd64Export)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcm44k1ToDsd64FadedExport30s)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dsd64FadedExport5min)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcm44k1ToDsd64FadedExport5min)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dsd64ToDsd128Export)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dsd64ToDsd128Export30s)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dsd256ToDsd64Export30s)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcm44k1ToDsd64Export30s)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dsd64To88k2Export30s)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcm44k1To96kExport30s)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcm44k1ToDsd64ExportShort)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dsd64ToDsd128ExportShort)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dsd64FadedExportShort)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcm44k1To96kExportShort)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dsd64FadedExportHalfSecond)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dsd64FadedExportHalfSecondOwnThread)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dsd512FadedExportHalfSecondOwnThread)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
