// The mixer-analysis thread: which tracks a cycle analyses, the peak
// frequency it reports to the mixer strips, the master spectra, the window
// taken from a wrapping ring, and a loop that runs and stops without the
// library.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "audiofile/audiohelpers.h"
#include "engine/analysisrings.h"
#include "engine/enginestate.h"
#include "engine/morphexbinding.h"
#include "engine/mixerthread.h"
#include "enginetestutil.h"

namespace {

struct FakeMixer : tMixerStripAccess {
    std::mutex m;
    std::vector<std::pair<int, float>> peaks;
    int inputCh = -1;
    void setStripFFTPeakFreq(int strip, float hz) override {
        std::lock_guard<std::mutex> g(m);
        peaks.emplace_back(strip, hz);
    }
    void setStripInputCh(int channel) override { inputCh = channel; }
    std::vector<int> stripsAndClear() {
        std::lock_guard<std::mutex> g(m);
        std::vector<int> s;
        for (const auto &p : peaks) s.push_back(p.first);
        peaks.clear();
        return s;
    }
};

struct FakeTestDialog : tTestSequenceSource {
    int getMaxSeq() const override { return 12; }
};

// Per-track analysis rings and spectra as the engine allocates them (a
// ring's window then starts at its first frame), freed again after the
// test; a track without spectra has its spectra freed.
struct TrackBuffers {
    explicit TrackBuffers(int tracks, bool spectra = true) {
        for (int t = 0; t < tracks; ++t) {
            EXPECT_EQ(allocateChFFTbuffer(t), kEngineMemOk);
            if (spectra) continue;
            std::lock_guard<std::mutex> lock(engine().chFftBufMutex);
            for (int s = 0; s < 2; ++s) {
                _aligned_free(rings().chFFTAmplitude[2 * t + s]);
                rings().chFFTAmplitude[2 * t + s] = nullptr;
            }
        }
    }
    ~TrackBuffers() {
        for (int t = 0; t < kMaxTracks; ++t) freeChFFTbuffer(t);
    }
    static tAnalysisRings &rings() { return engine().analysis; }
    static double *ring(int t) { return rings().chAnalyzeBuf[t]; }
    static double *spectrum(int i) { return rings().chFFTAmplitude[i]; }
};

// A sine centred on bin `bin` of a kFftOrder-point analysis.
void fillSine(double *frames, int count, int bin, double amplitude) {
    for (int i = 0; i < count; ++i) {
        const double v = amplitude * std::sin(2.0 * M_PI * bin * i / kFftOrder);
        frames[2 * i] = v;
        frames[2 * i + 1] = v;
    }
}

int argmax(const double *s, int n) { return static_cast<int>(std::max_element(s, s + n) - s); }

class MixerThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        engtest::useBuiltLibrary();
        params.trackCount = 1;
        params.sampleRate = &rate;
        params.mixer = &mixer;
        params.testDialog = &dialog;
    }
    std::atomic<int> rate{44100};  // the play rate's word, as the engine's settings keep it
    FakeMixer mixer;
    FakeTestDialog dialog;
    tMixerTransactParams params;
};

// The first case is a fresh thread's first cycle, which makes the work
// buffers and prepares the library's analysis tables (ctest runs each test
// in a process of its own, so nothing else has prepared them).
TEST_F(MixerThreadTest, APeakInABinReportsThatBinsCentreFrequency) {
    TrackBuffers buffers(1);
    mixerThreadImpl m;
    ASSERT_TRUE(m.isLibraryBound());
    m.setParams(&params);
    struct Case {
        int32_t rate;
        int32_t interval;  // meterFirInterval
        int bin;
        float hz;
    } cases[] = {
        {44100, 1, 100, 270.51086f},     // (2 x 100 + 1) x 44100 / 32768: 270.5 Hz
        {192000, 1, 1000, 11724.609f},   // (2 x 1000 + 1) x 192000 / 32768
        {768000, 4, 8000, 375023.44f},   // no integer overflow at the top of the search; PCM is not decimated
        {2822400, 16, 139, 1501.9409f},  // DSD64: the rings hold every 16th frame, (2 x 139 + 1) x 176400 / 32768
    };
    for (const Case &c : cases) {
        rate = c.rate;
        engine().meterFirInterval.store(c.interval);
        fillSine(buffers.ring(0), kTrackRingFrames, c.bin, 0.5);
        m.cyclicEvent();
        ASSERT_EQ(mixer.peaks.size(), 1u) << c.rate;
        EXPECT_EQ(mixer.peaks[0].first, 0);
        EXPECT_NEAR(mixer.peaks[0].second, c.hz, c.hz * 1e-6) << c.rate;
        if (c.rate == 44100) {
            EXPECT_NEAR(mixer.peaks[0].second, 270.5f, 0.05f);
        }
        EXPECT_EQ(m.getFFTPeak(0), mixer.peaks[0].second);
        // The engine's spectrum pair holds the analysis: the tone at its
        // own level (a Hann-windowed sine of amplitude 0.5 centred on its
        // bin reads -6.02 dB), and the bins past the analysis' 16384 at the
        // thread's start level, not the -500 the track's set-up left.
        EXPECT_EQ(argmax(buffers.spectrum(1), kMixerPeakSearchBins), c.bin);
        for (int side = 0; side < 2; ++side) {
            EXPECT_NEAR(buffers.spectrum(side)[c.bin], 20.0 * std::log10(0.5), 0.01) << c.rate;
            EXPECT_EQ(buffers.spectrum(side)[kFftOrder], -300.0) << c.rate;
            EXPECT_EQ(buffers.spectrum(side)[kSpectrumBins - 1], -300.0) << c.rate;
        }
        EXPECT_EQ(buffers.spectrum(0)[c.bin], m.getSpectrum(0)[c.bin]);
        mixer.peaks.clear();
    }
    engine().meterFirInterval.store(1);
}

// The track's ring is written round, in chunks of any size: its analysis
// reads the newest frames as one piece, oldest first. A tone between two
// bins (so not periodic in the window) fed past the ring's end several
// times, in uneven chunks, analyses as one piece: the window tapers its
// ends, and 20 bins away it is some 86 dB down; read in the ring's order
// instead, the seam where old meets new spreads it to about -29 dB there.
TEST_F(MixerThreadTest, AToneFedAcrossTheTrackRingsEndAnalysesAsOnePiece) {
    TrackBuffers buffers(1);
    mixerThreadImpl m;
    m.setParams(&params);
    constexpr double kBin = 100.5;
    const int sizes[] = {1000, 333, 4096, 17, 2048, 5000, 1};
    std::vector<double> chunk(2 * 5000);
    int64_t fed = 0;
    for (int k = 0; fed < 3 * kTrackRingFrames + 5555; ++k) {
        const int n = sizes[k % 7];
        for (int i = 0; i < n; ++i) {
            const double v = 0.5 * std::sin(2.0 * M_PI * kBin * double(fed + i) / kFftOrder);
            chunk[2 * i] = chunk[2 * i + 1] = v;
        }
        processFFT(false, 0, chunk.data(), n);
        fed += n;
    }
    ASSERT_NE(fed % kTrackRingFrames, 0) << "the window must wrap";
    m.cyclicEvent();
    ASSERT_EQ(mixer.peaks.size(), 1u);
    const double *s = buffers.spectrum(1);
    const int peak = argmax(s, kMixerPeakSearchBins);
    EXPECT_TRUE(peak == 100 || peak == 101) << peak;
    EXPECT_LT(s[120], s[peak] - 70.0) << "spread by a seam in the window";
    EXPECT_LT(s[80], s[peak] - 70.0);
}

TEST_F(MixerThreadTest, OneTrackInTurnPlusOpenEqualisersOrEveryTrackDuringATest) {
    TrackBuffers buffers(3);
    mixerThreadImpl m;
    m.setParams(&params);
    EXPECT_EQ(m.getAnalysedTrackCount(), 1);
    m.adddelTrackEvent(1);
    m.adddelTrackEvent(1);
    ASSERT_EQ(m.getAnalysedTrackCount(), 3);

    std::vector<std::vector<int>> cycles;
    auto run = [&](int n) {
        cycles.clear();
        for (int i = 0; i < n; ++i) {
            m.cyclicEvent();
            cycles.push_back(mixer.stripsAndClear());
        }
    };
    using V = std::vector<std::vector<int>>;
    run(4);
    EXPECT_EQ(cycles, (V{{0}, {1}, {2}, {0}}));

    m.mixerEqButtonClickEvent(2);
    run(3);
    EXPECT_EQ(cycles, (V{{1, 2}, {2}, {0, 2}}));
    m.eqWindowClosed(2);
    EXPECT_FALSE(m.isEqWindowOpen(2));

    m.startTLTest();
    EXPECT_EQ(m.getTLTestCurSeq(), 0);
    EXPECT_EQ(m.getTLTestLastSeq(), 12);
    run(2);
    EXPECT_EQ(cycles, (V{{0, 1, 2}, {0, 1, 2}}));

    // Analysis off (the main window is adding or removing tracks): cycles
    // are counted and do nothing else.
    const int64_t before = m.getCycleCount();
    m.setAnalysisOn(false);
    run(2);
    EXPECT_EQ(cycles, (V{{}, {}}));
    EXPECT_EQ(m.getCycleCount(), before + 2);
    m.setAnalysisOn(true);

    // A removed track is no longer analysed; the count stays within the
    // engine's track slots.
    m.adddelTrackEvent(-1);
    run(1);
    EXPECT_EQ(cycles, (V{{0, 1}}));
    for (int i = 0; i < 40; ++i) m.adddelTrackEvent(1);
    EXPECT_EQ(m.getAnalysedTrackCount(), kMaxTracks);
    for (int i = 0; i < 40; ++i) m.adddelTrackEvent(-1);
    EXPECT_EQ(m.getAnalysedTrackCount(), 0);
    run(1);
    EXPECT_EQ(cycles, (V{{}}));
}

// A window whose samples have not changed since its last analysis (as while
// nothing plays) is not analysed again; any change of its samples, of the
// rate or of the tracks, the factory test, and a master window opened again
// bring a fresh analysis. Whether a spectrum was computed is seen in the
// engine's spectra, overwritten between the cycles with a mark that only an
// analysis replaces (the stopped device does the same with -300).
TEST_F(MixerThreadTest, AWindowThatHasNotChangedIsNotAnalysedAgain) {
    TrackBuffers buffers(1);
    mixerThreadImpl m;
    m.setParams(&params);
    tAnalysisRings &a = engine().analysis;
    fillSine(a.chAnalyzeBuf[0], kTrackRingFrames, 100, 0.5);
    m.cyclicEvent();
    ASSERT_EQ(argmax(a.chFFTAmplitude[1], kMixerPeakSearchBins), 100);
    mixer.peaks.clear();

    constexpr double kMark = -300.0;
    auto mark = [&] {
        std::fill_n(a.chFFTAmplitude[0], kSpectrumBins, kMark);
        std::fill_n(a.chFFTAmplitude[1], kSpectrumBins, kMark);
    };
    struct Step {
        const char *what;
        std::function<void()> change;
        bool analysed;
        int bin;    // the spectrum's peak when analysed
        float hz;   // what the strip hears
    } steps[] = {
        {"nothing changed", [] {}, false, 0, 270.51086f},
        {"nothing changed, again", [] {}, false, 0, 270.51086f},
        {"one sample changed", [&] { a.chAnalyzeBuf[0][2 * 9000 + 1] += 1e-9; }, true, 100, 270.51086f},
        {"a new tone", [&] { fillSine(a.chAnalyzeBuf[0], kTrackRingFrames, 200, 0.5); }, true, 200, 539.67590f},
        {"the rate changed", [this] { rate = 48000; }, true, 200, 587.40234f},
        {"the same window at the same rate", [] {}, false, 0, 587.40234f},
        {"a track added", [&m] { m.adddelTrackEvent(1); m.adddelTrackEvent(-1); }, true, 200, 587.40234f},
        {"analysis paused and resumed", [&m] { m.setAnalysisOn(false); m.cyclicEvent(); m.setAnalysisOn(true); },
         true, 200, 587.40234f},
        {"the factory test runs", [&m] { m.startTLTest(); }, true, 200, 587.40234f},
        {"the factory test, nothing changed", [] {}, true, 200, 587.40234f},
    };
    for (const Step &step : steps) {
        mark();
        step.change();
        mixer.peaks.clear();
        m.cyclicEvent();
        if (step.analysed) {
            EXPECT_EQ(argmax(a.chFFTAmplitude[1], kMixerPeakSearchBins), step.bin) << step.what;
        } else {
            EXPECT_TRUE(std::all_of(a.chFFTAmplitude[1], a.chFFTAmplitude[1] + kSpectrumBins,
                                    [&](double v) { return v == kMark; }))
                << step.what << ": analysed again";
        }
        ASSERT_EQ(mixer.peaks.size(), 1u) << step.what << ": the strip is told every cycle";
        EXPECT_NEAR(mixer.peaks[0].second, step.hz, step.hz * 1e-6) << step.what;
    }
}

// The master windows the same way, while the master equaliser window is
// open; opened again, it gets a fresh analysis.
TEST_F(MixerThreadTest, AnUnchangedMasterWindowIsNotAnalysedAgain) {
    tMasterRings &b = *analysisMasterRings(engine());
    tMasterSpectra &sp = *analysisSpectra(engine());
    resetAnalysisRings();
    mixerThreadImpl m;
    m.setParams(&params);
    fillSine(b.analyzeBuffer, kFftOrder, 300, 0.5);
    engine().analysis.curFftSample = kFftOrder;
    m.setMasterAnalysis(true);
    m.cyclicEvent();
    ASSERT_EQ(argmax(sp.fftAmplitude[0], kFftOrder / 2), 300);

    const double kMark = 1234.0;
    sp.fftAmplitude[0][0] = kMark;
    m.cyclicEvent();
    EXPECT_EQ(sp.fftAmplitude[0][0], kMark) << "analysed again, nothing had changed";
    b.analyzeBufferLowFreq[2 * (kLowFreqRingFrames - 7)] = 0.25;  // inside the low band's window
    m.cyclicEvent();
    EXPECT_NE(sp.fftAmplitude[0][0], kMark);

    sp.fftAmplitude[0][0] = kMark;
    m.eqWindowClosed(kMixerMasterEqId);
    m.cyclicEvent();
    m.setMasterAnalysis(true);
    m.cyclicEvent();
    EXPECT_NE(sp.fftAmplitude[0][0], kMark) << "opened again: analysed afresh";
    EXPECT_EQ(argmax(sp.fftAmplitude[0], kFftOrder / 2), 300);

    m.eqWindowClosed(kMixerMasterEqId);
    resetAnalysisRings();
    std::fill(std::begin(b.analyzeBufferLowFreq), std::end(b.analyzeBufferLowFreq), 0.0);
}

TEST_F(MixerThreadTest, ATrackWithoutRingIsSkippedAndOneWithoutSpectraReportsBinZero) {
    TrackBuffers buffers(1, /*spectra=*/false);
    mixerThreadImpl m;
    m.setParams(&params);
    m.adddelTrackEvent(1);
    m.startTLTest();
    fillSine(buffers.ring(0), kTrackRingFrames, 100, 0.5);
    m.cyclicEvent();
    ASSERT_EQ(mixer.peaks.size(), 1u);
    EXPECT_EQ(mixer.peaks[0].first, 0);
    EXPECT_FLOAT_EQ(mixer.peaks[0].second, 44100.0f / 32768.0f);
}

// The first track's spectra wait for their first need at start-up; its
// first analysis makes them, and the strip hears the tone's bin, not the
// bin zero of a track without spectra.
TEST_F(MixerThreadTest, AReservedTracksFirstAnalysisMakesItsSpectraWithTheTone) {
    ASSERT_EQ(reserveChFFTbuffer(0), kEngineMemOk);
    mixerThreadImpl m;
    m.setParams(&params);
    fillSine(TrackBuffers::ring(0), kTrackRingFrames, 100, 0.5);
    m.cyclicEvent();
    ASSERT_EQ(mixer.peaks.size(), 1u);
    EXPECT_NEAR(mixer.peaks[0].second, 270.51086f, 270.51086f * 1e-6) << "(2 x 100 + 1) x 44100 / 32768";
    int size = 0;
    const double *right = getPlayingFftAnalyzing(0, 1, &size);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right, TrackBuffers::spectrum(1)) << "the analysis wrote the spectra a window is handed";
    EXPECT_EQ(argmax(right, kMixerPeakSearchBins), 100);
    EXPECT_NEAR(right[100], 20.0 * std::log10(0.5), 0.01);
    EXPECT_EQ(right[kSpectrumBins - 1], -300.0);
    freeChFFTbuffer(0);
}

TEST_F(MixerThreadTest, MasterSpectraKeepTheirSetUpValueUntilTheMasterWindowOpens) {
    tMasterRings &b = *analysisMasterRings(engine());
    tMasterSpectra &spectra = *analysisSpectra(engine());
    resetAnalysisRings();
    mixerThreadImpl m;
    m.setParams(&params);
    for (int which = 0; which < 2; ++which)
        EXPECT_EQ(m.getSpectrum(which)[0], kMixerSpectrumStart) << "the thread's own outputs start at -300";

    // A tone in the master ring whose window wraps (write point below 16384).
    const int writePoint = 5000;
    std::vector<double> tone(2 * kFftOrder);
    fillSine(tone.data(), kFftOrder, 300, 0.5);
    const int tail = kFftOrder - writePoint;
    std::copy(tone.begin(), tone.begin() + 2 * tail, b.analyzeBuffer + 2 * (kMasterRingFrames - tail));
    std::copy(tone.begin() + 2 * tail, tone.end(), b.analyzeBuffer);
    engine().analysis.curFftSample = writePoint;

    for (int i = 0; i < 3; ++i) m.cyclicEvent();
    for (int which = 0; which < 2; ++which)
        EXPECT_TRUE(std::all_of(spectra.fftAmplitude[which], spectra.fftAmplitude[which] + kSpectrumBins,
                                [](double v) { return v == kSpectrumSetUpLevel; }));

    m.setMasterAnalysis(true);
    m.cyclicEvent();
    EXPECT_EQ(argmax(spectra.fftAmplitude[0], kFftOrder / 2), 300);
    EXPECT_EQ(argmax(spectra.fftAmplitude[1], kFftOrder / 2), 300);
    EXPECT_NEAR(spectra.fftAmplitude[0][300], 20.0 * std::log10(0.5), 0.01) << "a whole window, no seam";
    EXPECT_NE(spectra.fftAmplitudeLowFreq[0][0], 0.0);

    m.eqWindowClosed(kMixerMasterEqId);
    EXPECT_FALSE(m.getMasterAnalysis());
    engine().analysis.curFftSample = 0;
    std::fill(std::begin(b.analyzeBuffer), std::end(b.analyzeBuffer), 0.0);
}

TEST(MixerThreadWindow, TheNewestFramesOfARingComeWholeOrAssembledAcrossItsEnd) {
    constexpr int kRing = 32768;
    std::vector<double> ring(2 * kRing), scratch(2 * kFftOrder);
    for (int i = 0; i < kRing; ++i) ring[2 * i] = ring[2 * i + 1] = i;
    struct Case {
        int writePoint;
        int first;  // ring frame of window frame 0
    } cases[] = {
        {20000, 20000 - kFftOrder}, {kFftOrder, 0},          {kRing, kRing - kFftOrder}, {100, kRing - kFftOrder + 100},
        {0, kRing - kFftOrder},     {-5, kRing - kFftOrder}, {40000, kRing - kFftOrder},  // outside the ring: as 0
    };
    for (const Case &c : cases) {
        const tRingPublish publish;
        const std::atomic<int32_t> point{c.writePoint};
        ASSERT_TRUE(copyRingWindow(ring.data(), kRing, publish, point, kFftOrder, scratch.data()));
        const double *w = scratch.data();
        for (int i : {0, 1, kFftOrder / 2, kFftOrder - 1}) {
            const double expect = (c.first + i) % kRing;
            EXPECT_EQ(w[2 * i], expect) << "write point " << c.writePoint << ", frame " << i;
            EXPECT_EQ(w[2 * i + 1], expect);
        }
    }
}

TEST_F(MixerThreadTest, WithoutTheLibraryTheLoopRunsAndStopsButAnalysesNothing) {
    setMorphexLibraryPath(QStringLiteral("/nonexistent/libmorphex.so.1"));
    TrackBuffers buffers(1);
    fillSine(buffers.ring(0), kTrackRingFrames, 100, 0.5);
    mixerThreadImpl m;
    EXPECT_FALSE(m.isLibraryBound());
    m.setParams(&params);
    m.setMasterAnalysis(true);
    m.addTransaction(new ClassMixer);
    ASSERT_TRUE(engtest::waitFor([&] { return m.getCycleCount() >= 3; }));
    EXPECT_TRUE(m.isRunningFlag());
    m.stop();
    ASSERT_TRUE(engtest::waitFor([&] { return !m.isRunningFlag(); }, 120000)) << "the loop never ended";
    EXPECT_TRUE(mixer.peaks.empty());
    EXPECT_EQ(buffers.spectrum(1)[100], -500.0);
    EXPECT_EQ(m.getFFTPeak(0), 0.0f);

    // Nothing connects the input channel slot, but it reaches the window.
    m.setInputChEvent(4);
    EXPECT_EQ(mixer.inputCh, 4);
}

// The shut-down joins the loop: the stop wakes its sleep, holds even when
// it comes before the thread has started, and stopAndWait returns once run
// has returned (a lost stop would keep the loop cycling and the wait would
// report it).
TEST_F(MixerThreadTest, StopAndWaitEndsTheLoopAlsoBeforeItHasStarted) {
    TrackBuffers buffers(1);
    mixerThreadImpl m;
    m.setParams(&params);
    m.addTransaction(new ClassMixer);
    ASSERT_TRUE(m.stopAndWait(120000)) << "a stop right after the queueing was lost";
    EXPECT_FALSE(m.isRunning());
    EXPECT_FALSE(m.isRunningFlag());

    // A loop asleep until somebody looks ends on the stop as well.
    m.addTransaction(new ClassMixer);
    ASSERT_TRUE(engtest::waitFor([&] { return m.isRunningFlag(); }));
    ASSERT_TRUE(m.stopAndWait(120000)) << "the stop did not wake a loop that nobody looked at";
    EXPECT_EQ(m.getCycleCount(), 0);

    m.openMixerWindowEvent();
    m.addTransaction(new ClassMixer);
    ASSERT_TRUE(engtest::waitFor([&] { return m.getCycleCount() >= 2; }));
    ASSERT_TRUE(m.stopAndWait(120000));
    EXPECT_FALSE(m.isRunning());
    const int64_t cycles = m.getCycleCount();
    // Nothing runs after the wait: the thread's spectra are the caller's.
    m.cyclicEvent();
    EXPECT_EQ(m.getCycleCount(), cycles + 1);

    // A thread that never ran counts as ended at once.
    mixerThreadImpl idle;
    EXPECT_TRUE(idle.stopAndWait(0));
}

// The loop analyses only for somebody who looks: until the mixer window has
// been opened, an equaliser window is open or the factory test runs, it
// sleeps instead of waking every 40 ms, and each of them wakes it. The
// measure is the loop's own cycle count; a slow machine can only lower it,
// so the wait while nobody looks cannot make a working loop fail.
TEST_F(MixerThreadTest, TheLoopSleepsUntilSomebodyLooks) {
    TrackBuffers buffers(1);
    struct Row {
        const char *who;
        std::function<void(mixerThread &)> look;
    } rows[] = {
        {"the mixer window", [](mixerThread &m) { m.openMixerWindowEvent(); }},
        {"a track's equaliser window", [](mixerThread &m) { m.mixerEqButtonClickEvent(0); }},
        {"the master equaliser window", [](mixerThread &m) { m.setMasterAnalysis(true); }},
        {"the factory test", [](mixerThread &m) { m.startTLTest(); }},
    };
    for (const Row &row : rows) {
        mixerThreadImpl m;
        m.setParams(&params);
        m.addTransaction(new ClassMixer);
        ASSERT_TRUE(engtest::waitFor([&] { return m.isRunningFlag(); })) << row.who;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(m.getCycleCount(), 0) << "cycles while nobody looked, before " << row.who;
        row.look(m);
        EXPECT_TRUE(engtest::waitFor([&] { return m.getCycleCount() >= 3; })) << row.who << " did not wake the loop";
        ASSERT_TRUE(m.stopAndWait(120000)) << row.who;
    }
    // Closing the last window puts it back to sleep.
    mixerThreadImpl m;
    m.setParams(&params);
    m.mixerEqButtonClickEvent(0);
    m.addTransaction(new ClassMixer);
    ASSERT_TRUE(engtest::waitFor([&] { return m.getCycleCount() >= 1; }));
    m.eqWindowClosed(0);
    // The cycle that was under way when the window closed may still end.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t asleep = m.getCycleCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m.getCycleCount(), asleep) << "cycles after the last window closed";
    ASSERT_TRUE(m.stopAndWait(120000));
}

TEST(MixerThreadJob, ApplyWaitsWhileTheStatusAsksForAnalysis) {
    tMixerTransactParams p;
    p.status = 0;
    ClassMixer job;
    std::atomic<bool> returned{false}, gaveZero{false};
    std::thread t([&] {
        gaveZero = job.apply(&p) == 0;
        returned = true;
    });
    QThread::msleep(60);
    EXPECT_FALSE(returned);
    __atomic_store_n(&p.status, -1, __ATOMIC_RELAXED);
    // The bound only reports a hang (a thread left running at the failed
    // assertion ends the program).
    ASSERT_TRUE(engtest::waitFor([&] { return returned.load(); })) << "apply never returned";
    t.join();
    EXPECT_TRUE(gaveZero);
}

}  // namespace
