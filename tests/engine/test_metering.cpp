// Metering and analysis feeds: the per-rate decimation and the filters the
// library designs for it, master and track peak holds as the GUI reads
// them, the spectrum buffers, the master analysis ring and its
// low-frequency twin, the Lissajous feed, and the stopped-engine clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/analysisrings.h"
#include "engine/audiothread.h"
#include "engine/dsdoutput.h"
#include "engine/engineparams.h"
#include "engine/enginestate.h"
#include "engine/metering.h"
#include "enginetestutil.h"

namespace {

constexpr double k2p55 = 36028797018963968.0;

double lane0(__m128d v) { return _mm_cvtsd_f64(v); }
double lane1(__m128d v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }

// The centre tap of a designed two-lane filter of T taps.
double centreTap(const double *coef, int taps) { return coef[2 * (taps / 2)]; }

// The metering filters as the engine's threads take them now.
tMeterFilters publishedFilters() {
    const tEngineParamsHold held;
    return held->meter;
}

class Metering : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        engtest::useBuiltLibrary();
        (void)initAudioIO_parameters();
    }
    static void TearDownTestSuite() { freeAudhioThreadMemories(); }
    engtest::FreshEngine mEngine;
    void SetUp() override {
        ASSERT_NE(analysisMasterRings(engine()), nullptr);  // as a stream's set-up makes them
        sThread = new audioThreadImpl;  // registered with this test's engine
        mix.trackCount = 1;
        gAudioThread_setMixParam(&mix);
        for (auto &id : engine().audioIoThreadId) id.store(-1);
        engine().clearPeakHold.store(false);
        gAudioThread_clearPeakAudio();
        initDsdParameters(44100);
        engine().playFs.store(44100);
    }
    void TearDown() override {
        gAudioThread_setMixParam(nullptr);
        initDsdParameters(44100);
        delete sThread;
        sThread = nullptr;
    }
    // Maps track 0 to the test's audio thread playing a source of the
    // given channels.
    static void trackZeroPlays(uint32_t channels) {
        tMorphexParam job;
        tAudioFileInfo info;
        info.sampleRate = 44100;
        info.channels = channels;
        sThread->setAudioThreadParam(kMorphexCmdPlay, &job, &info, nullptr, nullptr, 0, nullptr, 0);
        setAudioIoThreadId(sThread->getThreadIndex(), 0);
    }

    tMixParam mix;
    static audioThreadImpl *sThread;
};
audioThreadImpl *Metering::sThread = nullptr;

TEST_F(Metering, DecimationIntervalsAndFilterCutOffsPerRate) {
    ASSERT_NE(engineLibrary()->setDecimationFirParam, nullptr) << "the built library is bound";
    const struct {
        int rate, interval;
        double meterCut;
    } rows[] = {
        {44100, 1, 344.53125},  {48000, 1, 375.0},       {176400, 1, 1378.125},    {352800, 2, 2756.25},
        {384000, 2, 3000.0},    {705600, 4, 5512.5},     {768000, 4, 6000.0},      {2822400, 16, 22050.0},
        {5644800, 32, 44100.0}, {11289600, 64, 50000.0}, {22579200, 128, 50000.0},
    };
    for (const auto &row : rows) {
        initDsdParameters(row.rate);
        EXPECT_EQ(engine().meterFirInterval.load(), row.interval) << row.rate;
        // A windowed-sinc design's centre tap is 2 x cut-off / rate.
        const tMeterFilters f = publishedFilters();
        EXPECT_DOUBLE_EQ(centreTap(f.master, kMeterFirTaps), 2 * row.meterCut / row.rate) << row.rate;
        EXPECT_DOUBLE_EQ(centreTap(f.track, kTrackMeterFirTaps), 2 * row.meterCut / row.rate);
        EXPECT_DOUBLE_EQ(centreTap(f.pcmPeak, kPcmPeakFirTaps), 2 * 40000.0 / row.rate);
        EXPECT_DOUBLE_EQ(centreTap(f.lowFreq, kLowFreqFirTaps), 2.0 * (row.rate / 4) / row.rate);
    }
}

TEST_F(Metering, MasterPcmPeakHoldsUntilReadThenTheNextBufferReplacesIt) {
    auto chunk = [](double level, double full, bool floatOut, bool postFader = false) {
        std::vector<double> src(2 * 64, 0.0);
        src[2 * 7] = level;
        src[2 * 9 + 1] = -level / 2;
        const tEngineParamsHold params;
        tMasterPcmMeter meter(engine(), *params, src.data(), 64, full);
        const double fullPair[2] = {full, full}, half[2] = {0.5 * full, 0.5 * full};
        for (int i = 0; i < 64; ++i) meter.frame(i, postFader ? half : fullPair);
        meter.finish(floatOut);
    };
    chunk(0.5, kInt32FullScale, false);
    EXPECT_DOUBLE_EQ(engine().analysis.peakHoldVal[0].load(), 0.5 * kInt32FullScale);
    EXPECT_DOUBLE_EQ(engine().analysis.peakHoldVal[1].load(), 0.25 * kInt32FullScale);
    chunk(0.25, kInt32FullScale, false);
    EXPECT_DOUBLE_EQ(engine().analysis.peakHoldVal[0].load(), 0.5 * kInt32FullScale) << "held";
    const __m128d read = getPeakHoldAudio(-1);
    EXPECT_DOUBLE_EQ(lane0(read), 0.5 * kInt32FullScale);
    EXPECT_TRUE(engine().clearPeakHold.load());
    chunk(0.25, 1.0, true);  // float output: scaled to integer units
    EXPECT_DOUBLE_EQ(engine().analysis.peakHoldVal[0].load(), 0.25 * kInt32FullScale) << "replaced after the read";
    EXPECT_FALSE(engine().clearPeakHold.load());
    chunk(1.5, kInt32FullScale, false);
    EXPECT_DOUBLE_EQ(engine().analysis.peakHoldVal[0].load(), kInt32FullScale) << "clipped at full scale";
    getPeakHoldAudio(-1);
    chunk(0.8, 1.0, true, true);  // metered after the volume (0.5)
    EXPECT_DOUBLE_EQ(engine().analysis.peakHoldVal[0].load(), 0.4 * kInt32FullScale);

    // From 352.8 kHz on: the 25-tap filter at every second frame. A steady
    // level reads as itself (the designed filter passes DC).
    engine().playFs.store(384000);
    initDsdParameters(384000);
    getPeakHoldAudio(-1);
    std::vector<double> steady(2 * 256, 0.6);
    const tEngineParamsHold params;
    tMasterPcmMeter meter(engine(), *params, steady.data(), 256, 1.0);
    const double one[2] = {1.0, 1.0};
    for (int i = 0; i < 256; ++i) meter.frame(i, one);
    meter.finish(true);
    EXPECT_NEAR(engine().analysis.peakHoldVal[0].load() / kInt32FullScale, 0.6, 0.006);
}

TEST_F(Metering, PeaksAsTheGuiReadsThem) {
    for (int c = 0; c < 2; ++c) {
        engine().analysis.peakHoldVal[c].store(c ? 0.2 : 0.4);
        engine().analysis.trackPeakHold[0][c].store(c ? 0.1 : 0.3);
    }
    EXPECT_EQ(lane0(getPeakHoldAudio(0)), 0.0) << "track 0 has no thread";
    trackZeroPlays(2);
    EXPECT_DOUBLE_EQ(lane0(getPeakHoldAudio(0)), 0.3);
    EXPECT_DOUBLE_EQ(lane1(getPeakHoldAudio(0)), 0.1);
    EXPECT_EQ(lane0(getPeakHoldAudio(1)), 0.0) << "beyond the track count";
    EXPECT_DOUBLE_EQ(lane1(getPeakHoldAudio(-1)), 0.2);

    trackZeroPlays(1);  // a mono source alone: its left value twice
    EXPECT_DOUBLE_EQ(lane1(getPeakHoldAudio(0)), 0.3);
    EXPECT_DOUBLE_EQ(lane1(getPeakHoldAudio(-1)), 0.4);
    mix.trackCount = 2;
    gAudioThread_publishMixParam();
    EXPECT_DOUBLE_EQ(lane1(getPeakHoldAudio(-1)), 0.2) << "not with a second track";
    mix.trackCount = 1;
    gAudioThread_publishMixParam();
    trackZeroPlays(2);

    // At DSD rates the fade level scales the reading, and below 0.9 hides it.
    engine().playFs.store(2822400);
    const double y[2] = {0.95, 0.92};
    engine().fadeVolLpf.setY_1direct(y);
    engineShowFadeLevel(engine());  // as the device does after every buffer
    EXPECT_DOUBLE_EQ(lane0(getPeakHoldAudio(0)), 0.3 * 0.95);
    EXPECT_DOUBLE_EQ(lane1(getPeakHoldAudio(-1)), 0.2 * 0.92);
    const double low[2] = {0.9, 1.0};
    engine().fadeVolLpf.setY_1direct(low);
    engineShowFadeLevel(engine());
    EXPECT_EQ(lane0(getPeakHoldAudio(-1)), 0.0);
    EXPECT_EQ(lane1(getPeakHoldAudio(0)), 0.0);

    gAudioThread_clearPeakAudioTrack(0);
    gAudioThread_clearPeakAudio();
    EXPECT_EQ(engine().analysis.trackPeakHold[0][0].load(), 0.0);
    EXPECT_EQ(engine().analysis.peakHoldVal[1].load(), 0.0);
}

TEST_F(Metering, DsdMasterFeedIsDecimatedFilteredAndScaled) {
    engine().playFs.store(2822400);
    engine().meterFirInterval.store(16);
    // The centre tap alone: the ring gets the input 255 frames late.
    auto f = std::make_unique<tMeterFilters>();
    f->master[2 * 255] = f->master[2 * 255 + 1] = 1.0;
    engineParams_setMeterFilters(*f);
    std::vector<double> in(2 * 1024);
    for (int i = 0; i < 1024; ++i) {
        in[2 * i] = (i % 100) * 0.01 * k2p55;
        in[2 * i + 1] = -0.5 * k2p55;
    }
    gAudioThread_clearAnalysisStopped(0);  // empty filter history
    tAnalysisRings &a = engine().analysis;
    a.curFftSample.store(kMasterRingFrames - 10);  // wraps inside the call
    processFFT_MasterTrack(true, in.data(), 1024);
    EXPECT_EQ(a.curFftSample.load(), 64 - 10);
    // Output k is frame 16 k, which shows frame 16 k - 255.
    const int k = 40;  // ring position 30 after the wrap
    const double *ring = analysisMasterRings(engine())->analyzeBuffer;
    EXPECT_DOUBLE_EQ(ring[2 * 30], ((16 * k - 255) % 100) * 0.01);
    EXPECT_DOUBLE_EQ(ring[2 * 30 + 1], -0.5);
    double expectPeak = 0.0;  // outputs before frame 255 read the (empty) history
    for (int j = 16; j < 64; ++j) expectPeak = std::max(expectPeak, ((16 * j - 255) % 100) * 0.01);
    EXPECT_DOUBLE_EQ(a.peakHoldVal[0].load(), expectPeak) << "the largest filtered magnitude";
    EXPECT_DOUBLE_EQ(a.peakHoldVal[1].load(), 0.5);
    engine().meterFirInterval.store(1);
}

TEST_F(Metering, SpectrumBuffersByIndex) {
    int size = 0;
    tMasterSpectra *b = analysisSpectra(engine());
    const struct {
        int index, which;
        double *expect;
    } rows[] = {
        {1023, 0, b->fftAmplitude[0]},
        {1023, 1, b->fftAmplitude[1]},
        {40, 0, b->fftAmplitude[0]},
        {32, 5, b->fftAmplitude[0]},
        {1022, 1, b->fftAmplitudeLowFreq[1]},
        {3, 0, nullptr},
        {-1, 0, nullptr},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(getPlayingFftAnalyzing(row.index, row.which, &size), row.expect) << row.index << " " << row.which;
        EXPECT_EQ(size, 16384);
    }
    ASSERT_EQ(allocateChFFTbuffer(3), kEngineMemOk);
    double *right = getPlayingFftAnalyzing(3, 1, &size);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right, engine().analysis.chFFTAmplitude[7]);
    EXPECT_EQ(right[0], -500.0);
    EXPECT_EQ(right[kSpectrumBins - 1], -500.0);
    // The whole ring reads as silence until a track writes it (the analysis
    // copies it whole): a block whose pages were not zeroed shows here (the
    // sanitizer build fills fresh blocks with a pattern).
    const double *ring = engine().analysis.chAnalyzeBuf[3];
    size_t nonZero = 0;
    for (size_t i = 0; i < kChAnalyzeBufBytes / sizeof(double); ++i) nonZero += ring[i] != 0.0;
    EXPECT_EQ(nonZero, 0u);
    EXPECT_EQ(allocateChFFTbuffer(kMaxTracks), -17);
    freeChFFTbuffer(3);
    EXPECT_EQ(getPlayingFftAnalyzing(3, 1, &size), nullptr);
    EXPECT_EQ(engine().analysis.chAnalyzeBuf[3], nullptr);
}

TEST_F(Metering, PcmMasterFeedAndLowFrequencyRing) {
    auto f = std::make_unique<tMeterFilters>();
    f->lowFreq[0] = f->lowFreq[1] = 1.0;  // the oldest tap: 80 frames late
    engineParams_setMeterFilters(*f);
    std::vector<double> in(2 * 20000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = double(i / 2) + (i & 1 ? 0.5 : 0.0);

    tAnalysisRings &a = engine().analysis;
    const tMasterRings &b = *analysisMasterRings(engine());
    a.curFftSample.store(kMasterRingFrames - 3);
    a.curFftSampleLowFreq.store(0);
    processFFT_MasterTrack(false, in.data(), 100);
    EXPECT_EQ(a.curFftSample.load(), 97);
    EXPECT_EQ(b.analyzeBuffer[2 * (kMasterRingFrames - 3)], 0.0);
    EXPECT_EQ(b.analyzeBuffer[2 * 96 + 1], 99.5);
    EXPECT_EQ(a.curFftSampleLowFreq.load(), 25) << "every 4th frame";
    EXPECT_EQ(b.analyzeBufferLowFreq[2 * 24], 96.0 - 80.0);

    // A call of half the ring or more fills one half with its newest frames.
    processFFT_MasterTrack(false, in.data(), 20000);
    EXPECT_EQ(a.curFftSample.load(), 0);
    EXPECT_EQ(b.analyzeBuffer[2 * (kMasterRingFrames - 1)], 19999.0);
    processFFT_MasterTrack(false, in.data(), 20000);
    EXPECT_EQ(a.curFftSample.load(), kMasterRingFrames / 2);
    EXPECT_EQ(b.analyzeBuffer[0], 20000.0 - kMasterRingFrames / 2);

    set0dataLowFreqFFT(9);  // (9 + 3) / 4 points
    const int lf = a.curFftSampleLowFreq.load();
    EXPECT_EQ(b.analyzeBufferLowFreq[2 * (lf - 1)], 0.0);
    EXPECT_NE(b.analyzeBufferLowFreq[2 * (lf - 4)], 0.0);
}

// The mixer-analysis thread copies the newest kFftOrder frames of each
// master ring while the device thread writes on, and may be lapped. The
// writer here numbers its frames (left n, right n + 0.5): the master ring
// through the plain feed (which laps it fastest), the low ring through the
// low-frequency feed, which keeps every 4th frame unchanged (the filter's
// newest tap alone). A window the reader keeps must be one run of
// consecutive numbers: a seam of two laps or a stale write point shows as a
// break.
TEST_F(Metering, AWindowCopiedWhileTheDeviceThreadWritesIsOneRunOfItsFrames) {
    auto f = std::make_unique<tMeterFilters>();
    f->lowFreq[2 * (kLowFreqFirTaps - 1)] = f->lowFreq[2 * (kLowFreqFirTaps - 1) + 1] = 1.0;
    engineParams_setMeterFilters(*f);
    resetAnalysisRings();
    tAnalysisRings &a = engine().analysis;
    const tMasterRings &b = *analysisMasterRings(engine());

    constexpr int kBlock = 8192;  // a quarter of the master ring: past a window in three calls
    std::vector<double> block(2 * kBlock);
    double master = 0.0, low = 0.0;  // the number of each ring's next frame
    const auto numbered = [&](double &next) {
        for (int i = 0; i < kBlock; ++i) {
            block[2 * i] = next + i;
            block[2 * i + 1] = next + i + 0.5;
        }
        next += kBlock;
        return block.data();
    };
    const auto write = [&] {
        for (int i = 0; i < kLowFreqStep; ++i) copytoFFTbuffer(numbered(master), kBlock, 1, 1.0);
        processFFT_MasterTrackLowFreq(numbered(low), kBlock);
    };
    // Both rings full of numbered frames before the reader looks.
    while (low < double(kLowFreqStep) * kLowFreqRingFrames) write();

    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::thread device([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            write();
            calls.fetch_add(1, std::memory_order_relaxed);
        }
    });

    struct Ring {
        const char *name;
        const double *data;
        int frames;
        const tRingPublish &publish;
        const std::atomic<int32_t> &point;
        double step;  // number between neighbouring frames
        int kept = 0, refused = 0, broken = 0;
    } rings[] = {
        {"master", b.analyzeBuffer, kMasterRingFrames, a.masterPublish, a.curFftSample, 1.0},
        {"low-frequency", b.analyzeBufferLowFreq, kLowFreqRingFrames, a.lowFreqPublish, a.curFftSampleLowFreq,
         double(kLowFreqStep)},
    };
    std::vector<double> window(2 * kFftOrder);
    // Until each ring kept some windows while the writer went round both
    // rings several times (the master ring four times as often); the bound
    // on tries only reports a hang.
    constexpr int kKeep = 50, kLaps = 16, kMaxTries = 200000;
    const int lapCalls = kLaps * kLowFreqStep * kLowFreqRingFrames / kBlock;
    for (int t = 0; t < kMaxTries && (rings[0].kept < kKeep || rings[1].kept < kKeep || calls.load() < lapCalls);
         ++t) {
        Ring &r = rings[t & 1];
        if (!copyRingWindow(r.data, r.frames, r.publish, r.point, kFftOrder, window.data())) {
            ++r.refused;
            continue;
        }
        ++r.kept;
        for (int i = 0; i < kFftOrder; ++i) {
            if (window[2 * i] != window[0] + r.step * i || window[2 * i + 1] != window[2 * i] + 0.5) {
                if (r.broken++ == 0)
                    ADD_FAILURE() << r.name << " window breaks at frame " << i << ": " << window[2 * std::max(i - 1, 0)] << ", "
                                  << window[2 * i] << " / " << window[2 * i + 1];
                break;
            }
        }
    }
    stop.store(true);
    device.join();
    for (const Ring &r : rings) {
        EXPECT_EQ(r.broken, 0) << r.name << ": windows of two laps kept";
        EXPECT_GE(r.kept, kKeep) << r.name << " (" << r.refused << " copies overtaken)";
        std::printf("%s ring: %d windows kept, %d overtaken, writer calls %d\n", r.name, r.kept, r.refused,
                    calls.load());
    }
    EXPECT_GE(calls.load(), lapCalls);
    resetAnalysisRings();
}

TEST_F(Metering, LissajousFeed) {
    std::vector<double> m(2 * 100);
    for (size_t i = 0; i < m.size(); ++i) m[i] = double(i);
    tAnalysisRings &a = engine().analysis;
    tMasterRings &b = *analysisMasterRings(engine());
    double *lissajous = gAudioThread_getLissajousBuf();  // a window asks for it: fed from now on
    ASSERT_NE(lissajous, nullptr);
    a.lissajousBufWrPoint.store(kLissajousFrames - 40);
    feedLissajous(m.data(), 100, false);
    EXPECT_EQ(gAudioThread_getLissajousBufWrCount(), 60);
    EXPECT_EQ(gAudioThread_getLissajousBuf()[2 * 59 + 1], 199.0);

    // Decimated: the newest frames / interval frames of the master ring,
    // doubled; the ring is followed around its wrap at 32768.
    engine().meterFirInterval.store(16);
    for (int i = 0; i < 8; ++i) b.analyzeBuffer[2 * i] = 100.0 + i;
    for (int i = 0; i < 8; ++i) b.analyzeBuffer[2 * (kMasterRingFrames - 8 + i)] = 10.0 + i;
    a.curFftSample.store(4);
    a.prevCurFFTSample.store(0);
    a.lissajousBufWrPoint.store(0);
    feedLissajous(m.data(), 160, true);  // 10 frames: ring positions 32762 .. 3
    EXPECT_EQ(a.lissajousBufWrPoint.load(), 10);
    EXPECT_EQ(lissajous[0], 2 * 12.0);
    EXPECT_EQ(lissajous[2 * 5], 2 * 17.0);
    EXPECT_EQ(lissajous[2 * 6], 2 * 100.0) << "straight after the ring's last frame";
    EXPECT_EQ(a.curLissaSrcPoint.load(), 4);
    // Unchanged write point: continue where the last call stopped.
    feedLissajous(m.data(), 32, true);
    EXPECT_EQ(lissajous[2 * 10], 2 * 104.0);
    engine().meterFirInterval.store(1);
}

// A track whose spectra wait for their first need (the first track at
// start-up) has its ring at once; the first window handed its spectra gets
// buffers that read what buffers made with the ring would read by then:
// the set-up's -500, or -300 once the stopped device has cleared the track
// buffers (the first stopped buffer) or kept them clear (every further one);
// made meanwhile, they keep what was written into them.
TEST_F(Metering, ReservedTrackSpectraReadAtTheirFirstNeedWhatTheyWouldHaveRead) {
    struct Case {
        const char *what;
        void (*before)();
        double level;
    } cases[] = {
        {"nothing ran", [] {}, -500.0},
        {"the stopped device cleared", [] { (void)gAudioThread_clearAnalysisStopped(512); }, -300.0},
        {"the stopped device kept them clear", [] { gAudioThread_keepAnalysisStopped(engine(), 512); }, -300.0},
        {"made after all, then analysed",
         [] {
             ASSERT_EQ(allocateChFFTbuffer(3), kEngineMemOk);
             std::lock_guard<std::mutex> lock(engine().chFftBufMutex);
             for (int s = 6; s < 8; ++s) std::fill_n(engine().analysis.chFFTAmplitude[s], kSpectrumBins, -80.0);
         },
         -80.0},
    };
    tAnalysisRings &a = engine().analysis;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(reserveChFFTbuffer(3), kEngineMemOk);
        ASSERT_NE(a.chAnalyzeBuf[3], nullptr) << "the ring is made at once";
        const double *ring = a.chAnalyzeBuf[3];
        EXPECT_TRUE(std::all_of(ring, ring + 2 * kTrackRingFrames, [](double v) { return v == 0.0; }));
        c.before();
        int size = 0;
        const double *left = getPlayingFftAnalyzing(3, 0, &size);
        const double *right = getPlayingFftAnalyzing(3, 1, &size);
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        for (const double *s : {left, right})
            EXPECT_TRUE(std::all_of(s, s + kSpectrumBins, [&c](double v) { return v == c.level; }));
        // Handed out once, they are the buffers the device and the analysis
        // write from then on.
        EXPECT_EQ(getPlayingFftAnalyzing(3, 1, &size), right);
        (void)gAudioThread_clearAnalysisStopped(512);
        EXPECT_EQ(right[kSpectrumBins - 1], -300.0);
        freeChFFTbuffer(3);
        EXPECT_EQ(getPlayingFftAnalyzing(3, 1, &size), nullptr);
    }
    EXPECT_EQ(reserveChFFTbuffer(kMaxTracks), -17);
}

TEST_F(Metering, StoppedClearLeavesTrackBuffersAloneWhileTheirLockIsHeld) {
    ASSERT_EQ(allocateChFFTbuffer(2), kEngineMemOk);
    tAnalysisRings &a = engine().analysis;
    tMasterRings &b = *analysisMasterRings(engine());
    a.chAnalyzeBuf[2][100] = 1.0;
    b.analyzeBuffer[10] = 1.0;
    a.curFftSample.store(77);

    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        std::lock_guard<std::mutex> lock(engine().chFftBufMutex);
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(engtest::waitFor([&] { return held.load(); }));
    gAudioThread_clearAnalysisStopped(512);
    EXPECT_EQ(b.analyzeBuffer[10], 0.0);
    EXPECT_EQ(a.curFftSample.load(), 0);
    EXPECT_EQ(a.chAnalyzeBuf[2][100], 1.0) << "not touched under another thread's lock";
    EXPECT_EQ(a.chFFTAmplitude[4][0], -500.0);
    release = true;
    holder.join();

    gAudioThread_clearAnalysisStopped(512);
    EXPECT_EQ(a.chAnalyzeBuf[2][100], 0.0);
    EXPECT_EQ(a.chFFTAmplitude[4][0], -300.0);
    EXPECT_EQ(a.chFFTAmplitude[5][kSpectrumBins - 1], -300.0);
    freeChFFTbuffer(2);
}

}  // namespace
