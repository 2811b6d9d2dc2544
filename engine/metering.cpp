#include "engine/metering.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "audiofile/audiohelpers.h"
#include "engine/audiothread.h"
#include "engine/engineparams.h"
#include "engine/enginestate.h"
#include "engine/memorder.h"

namespace {

constexpr uint64_t kSpectrumBytes = uint64_t(kSpectrumBins) * 8;
constexpr double kMeterCutoffMax = 50000.0;
constexpr double kMeterCutoffPerRate = 0.0078125;  // rate / 128
constexpr double kPcmPeakCutoff = 40000.0;
constexpr double kFadeLevelShown = 0.9;  // at DSD rates the meters show nothing below this fade level

// The filter histories (the engine's) hold the last T input frames before
// the current call.
static_assert(sizeof tEngine::dsdDecimFirSrcBuf >= 16 * kMeterFirTaps, "master history holds the filter's length");
static_assert(kDsdDecimHistoryBytes >= 16 * kTrackMeterFirTaps, "track history holds the filter's length");

// One output of a T-tap two-lane FIR whose window ends at frame i of x
// (inclusive); the window's frames before x come from hist, the T frames
// that preceded x. Coefficient 0 meets the oldest frame. Both lanes in one
// register: each lane is the same chain of products and sums as on its own.
void firWindowEnd(const double *__restrict coef, int taps, const double *__restrict hist, const double *__restrict x,
                  int i, double out[2]) {
    __m128d acc = _mm_setzero_pd();
    int k = 0;
    const int fromHist = taps - 1 - i;
    if (fromHist > 0) {
        const double *h = hist + 2 * (i + 1);
        for (; k < fromHist; ++k)
            acc = _mm_add_pd(acc, _mm_mul_pd(_mm_loadu_pd(coef + 2 * k), _mm_loadu_pd(h + 2 * k)));
    }
    const double *w = x + 2 * (i + 1 - taps);
    for (; k < taps; ++k) acc = _mm_add_pd(acc, _mm_mul_pd(_mm_loadu_pd(coef + 2 * k), _mm_loadu_pd(w + 2 * k)));
    _mm_storeu_pd(out, acc);
}

// N outputs whose windows lie inside x, ending at frames i, i + step, ...:
// N independent chains, so that the additions of one do not wait on
// another's, each summed in the order firWindowEnd sums it.
template <int N>
inline void firWindowEndsInside(const double *__restrict coef, int taps, const double *__restrict x, int i, int step,
                                double *__restrict out) {
    __m128d acc[N];
    const double *w[N];
    for (int j = 0; j < N; ++j) {
        acc[j] = _mm_setzero_pd();
        w[j] = x + 2 * (int64_t(i) + int64_t(j) * step + 1 - taps);
    }
    for (int k = 0; k < taps; ++k) {
        const __m128d c = _mm_loadu_pd(coef + 2 * k);
#pragma GCC unroll 8
        for (int j = 0; j < N; ++j) acc[j] = _mm_add_pd(acc[j], _mm_mul_pd(c, _mm_loadu_pd(w[j] + 2 * k)));
    }
    for (int j = 0; j < N; ++j) _mm_storeu_pd(out + 2 * j, acc[j]);
}

// hist becomes the last taps frames of (hist, x).
void keepHistory(double *hist, int taps, const double *x, int n) {
    if (n >= taps) {
        std::memcpy(hist, x + 2 * int64_t(n - taps), size_t(taps) * 16);
    } else if (n > 0) {
        std::memmove(hist, hist + 2 * n, size_t(taps - n) * 16);
        std::memcpy(hist + 2 * (taps - n), x, size_t(n) * 16);
    }
}

int meterInterval(tEngine &e) { return std::max(1, e.meterFirInterval.load(kRelaxed)); }

int ringPoint(const std::atomic<int32_t> &p, int size) {
    const int v = p.load(kRelaxed);
    return v >= 0 && v < size ? v : 0;
}

// The library designs into an array with its zero tail; the engine keeps
// the taps. Two lanes per coefficient.
void designInto(tSetDecimationFirParamFunc design, double *scratch, int taps, double rate, double cutoff, double *dst) {
    design(taps, scratch, rate, cutoff, 1.0);
    std::memcpy(dst, scratch, size_t(2 * taps) * sizeof(double));
}

audioThreadImpl *meterTrackThread(tEngine &e, int track) {
    const int id = e.audioIoThreadId[track].load(kRelaxed);
    return id >= 0 && id < kAudioThreadSlots ? e.audioThreads[id].load(std::memory_order_acquire) : nullptr;
}
audioThreadImpl *meterTrackThread(int track) { return meterTrackThread(engine(), track); }

// One track playing a mono source: its meters show the left channel twice.
bool monoAlone(int trackCount) { return trackCount == 1 && gAudioThread_isMonoSource(0); }

void fillDoubles(double *p, uint64_t count, double v) { std::fill(p, p + count, v); }

}  // namespace

void firWindowEnds(const double *coef, int taps, const double *hist, const double *x, int i0, int step, int count,
                   double *out) {
    int j = 0;
    // Windows that still reach into the history, one at a time.
    for (; j < count && int64_t(i0) + int64_t(j) * step < taps - 1; ++j)
        firWindowEnd(coef, taps, hist, x, i0 + j * step, out + 2 * j);
    for (; j + 8 <= count; j += 8) firWindowEndsInside<8>(coef, taps, x, i0 + j * step, step, out + 2 * j);
    for (; j + 4 <= count; j += 4) firWindowEndsInside<4>(coef, taps, x, i0 + j * step, step, out + 2 * j);
    for (; j < count; ++j) firWindowEnd(coef, taps, hist, x, i0 + j * step, out + 2 * j);
}

// ---- Per-rate set-up ----------------------------------------------------------------

void resetOutputFade(tEngine &e) {
    // No splice is under way on the offered stream, so no integrator
    // cutting is either: a cutting left active would hold the next splice
    // back for good.
    for (int c = 0; c < 2; ++c) {
        e.dsm5th.mSpliceReq[c] = 1;
        e.dsm5th.mSpliceCur[c] = 1;
        e.dsm5th.mCutFlags[c] = 0;
    }
    // Nothing of the last stream reaches the next one: not its integrators,
    // not the splice's history of its bits, and the pattern starts full, as
    // a stop's fade-out leaves it (at 0 the next fade-in clicks).
    e.dsm5th.initDsm5thIntegrators(std::max<int32_t>(1, e.playFs.load(kRelaxed)));
    e.dsm5th.setMutePatVolume(1.0);
    for (int c = 0; c < 2; ++c) {
        for (uint8_t &h : e.dsm5th.mSpliceHist[c]) h = tDsm5thProgramPolicy::kMuteByte;
        e.dsm5th.mSpliceRun[c] = 0;
    }
    const double zero[2] = {0.0, 0.0};
    e.fadeVolLpf.setXdiret(zero);
    e.fadeVolLpf.setY_1direct(zero);
}

bool designMeterFilters(const tMorphexBinding *library, int rate, tMeterFilters &f) {
    const tSetDecimationFirParamFunc design = library ? library->setDecimationFirParam : nullptr;
    if (!design) return false;
    // Room for the largest filter's design with its tail (about 2 MB),
    // only for as long as the designs take.
    std::unique_ptr<double[]> scratch(new (std::nothrow) double[2 * size_t(firCoefEntries(kMeterFirTaps))]);
    if (!scratch) return false;
    const double fs = rate;
    const double meterCut = std::min(kMeterCutoffMax, fs * kMeterCutoffPerRate);
    designInto(design, scratch.get(), kMeterFirTaps, fs, meterCut, f.master);
    designInto(design, scratch.get(), kPcmPeakFirTaps, fs, kPcmPeakCutoff, f.pcmPeak);
    designInto(design, scratch.get(), kTrackMeterFirTaps, fs, meterCut, f.track);
    designInto(design, scratch.get(), kLowFreqFirTaps, fs, rate / 4, f.lowFreq);
    return true;
}

// ---- Peaks --------------------------------------------------------------------------------

__m128d getPeakHoldAudio(int row, const double *inputPeaks) {
    double f[2] = {1.0, 1.0};
    if (engine().playFs.load(kRelaxed) >= kDsdRateMin) {
        const double y0 = engine().fadeLevel[0].load(kRelaxed);
        if (y0 > kFadeLevelShown) {
            f[0] = y0;
            f[1] = engine().fadeLevel[1].load(kRelaxed);
        } else {
            f[0] = f[1] = 0.0;
        }
    }
    const tEngineParamsHold params;
    const tMixParam *mix = engineMixOf(*params);
    const int count = mix ? mix->trackCount : 0;
    tAnalysisRings &a = engine().analysis;
    if (row == -1) {
        double l = a.peakHoldVal[0].load(kRelaxed) * f[0];
        double r = a.peakHoldVal[1].load(kRelaxed) * f[1];
        if (monoAlone(count)) r = l;
        engine().clearPeakHold.store(true, kRelaxed);
        return _mm_set_pd(r, l);
    }
    if (row > 0 && engine().inputMonitorEnable.load(kRelaxed)) {
        // The input measurement publishes two pairs.
        const double *m = inputPeaks;
        if (m && row < 2) return _mm_set_pd(m[2 * row + 1], m[2 * row]);
        return _mm_setzero_pd();
    }
    if (row >= 0 && row < count && row < kMaxTracks && meterTrackThread(row)) {
        double l = a.trackPeakHold[row][0].load(kRelaxed) * f[0];
        double r = a.trackPeakHold[row][1].load(kRelaxed) * f[1];
        if (monoAlone(count)) r = l;
        return _mm_set_pd(r, l);
    }
    return _mm_setzero_pd();
}

bool gAudioThread_isMonoSource(tEngine &e, int track) {
    if (engineTrackSlot(track) < 0) return false;
    const audioThreadImpl *t = meterTrackThread(e, track);
    return t && t->getSourceChannels() == 1;
}

bool gAudioThread_isMonoSource(int track) { return gAudioThread_isMonoSource(engine(), track); }

void gAudioThread_clearPeakAudio() {
    engine().analysis.peakHoldVal[0].store(0.0, kRelaxed);
    engine().analysis.peakHoldVal[1].store(0.0, kRelaxed);
}

void gAudioThread_clearPeakAudioTrack(int track) {
    if (engineTrackSlot(track) < 0) return;
    engine().analysis.trackPeakHold[track][0].store(0.0, kRelaxed);
    engine().analysis.trackPeakHold[track][1].store(0.0, kRelaxed);
}

void holdMasterPeak(tEngine &e, const double peak[2]) {
    std::atomic<double> *held = e.analysis.peakHoldVal;
    if (e.clearPeakHold.exchange(false, kRelaxed)) {
        held[0].store(peak[0], kRelaxed);
        held[1].store(peak[1], kRelaxed);
        return;
    }
    for (int c = 0; c < 2; ++c)
        if (peak[c] > held[c].load(kRelaxed)) held[c].store(peak[c], kRelaxed);
}

tMasterPcmMeter::tMasterPcmMeter(tEngine &e, const tEngineParams &params, const double *src, int frames, double full)
    : mEngine(e),
      mCoef(params.meter.pcmPeak),
      mSrc(src),
      mFrames(src && frames > 0 ? frames : 0),
      mFull(full),
      mFiltered(e.playFs.load(kRelaxed) >= kPcmPeakFilterRate) {}

void tMasterPcmMeter::firAt(int i, double out[2]) const {
    firWindowEnd(mCoef, kPcmPeakFirTaps, mEngine.pcmPeakFirSrcBuf, mSrc, i, out);
}

void tMasterPcmMeter::finish(bool floatOutput) {
    if (mFrames > 0) keepHistory(mEngine.pcmPeakFirSrcBuf, kPcmPeakFirTaps, mSrc, mFrames);
    if (floatOutput) {
        mPeak[0] *= kInt32FullScale;
        mPeak[1] *= kInt32FullScale;
    }
    holdMasterPeak(mEngine, mPeak);
}

// ---- Spectra and rings --------------------------------------------------------------------

double *getPlayingFftAnalyzing(int index, int which, int *size) {
    tAnalysisRings &a = engine().analysis;
    if (size) *size = a.backEndFftOrder.load(kRelaxed);
    const int side = which == 1 ? 1 : 0;
    if (index < 0) return nullptr;
    if (index < kMaxTracks) {
        // A window that shows a track's spectra holds their address: they
        // are made now if they were left to their first need.
        std::lock_guard<std::mutex> lock(engine().chFftBufMutex);
        (void)makeDueSpectra(a, index);
        return a.chFFTAmplitude[2 * index + side];
    }
    // A window that shows the master's spectra holds their address: they
    // are made now if nothing made them before.
    tMasterSpectra *spectra = analysisSpectra(engine());
    if (!spectra) return nullptr;
    return index == kLowFreqAnalysisIndex ? spectra->fftAmplitudeLowFreq[side] : spectra->fftAmplitude[side];
}

int gAudioThread_getCurFFTSamplePoint() { return engine().analysis.curFftSample.load(kRelaxed); }

int gAudioThread_getCurFFTSamplePointLowFreq() { return engine().analysis.curFftSampleLowFreq.load(kRelaxed); }

// The feed writes the ring from the moment a window asks for it.
double *gAudioThread_getLissajousBuf() { return analysisLissajous(engine()); }

int gAudioThread_getLissajousBufWrCount() { return engine().analysis.lissajousBufWrPoint.load(kRelaxed); }

namespace {

int allocateChFFTbuffers(int track, bool spectraOnNeed) {
    if (engineTrackSlot(track) < 0) return -17;
    int result = kEngineMemOk;
    tAnalysisRings &a = engine().analysis;
    // The pointers change only under the lock the readers take.
    std::lock_guard<std::mutex> lock(engine().chFftBufMutex);
    if (!a.chAnalyzeBuf[track]) {
        // Zeros from the system: a ring no track has written stays out of
        // the resident set.
        auto *ring = static_cast<double *>(_aligned_calloc(kChAnalyzeBufBytes, 16));
        if (!ring) result = kEngineErrMemory;
        a.chAnalyzeBuf[track] = ring;
        a.chAnalyzeWrite[track] = 0;
    }
    if (spectraOnNeed && !a.chFFTAmplitude[2 * track] && !a.chFFTAmplitude[2 * track + 1]) {
        // 1 MB that a track nobody plays or looks at never needs.
        a.chSpectraDue[track] = true;
        a.chSpectraDueLevel[track] = kSpectrumAllocLevel;
        return result;
    }
    a.chSpectraDue[track] = false;
    for (int s = 0; s < 2; ++s) {
        double *&spectrum = a.chFFTAmplitude[2 * track + s];
        if (!spectrum) {
            spectrum = static_cast<double *>(_aligned_malloc(kSpectrumBytes, 16));
            if (!spectrum) result = kEngineErrMemory;
        }
        if (spectrum) fillDoubles(spectrum, kSpectrumBins, kSpectrumAllocLevel);
    }
    return result;
}

}  // namespace

int allocateChFFTbuffer(int track) { return allocateChFFTbuffers(track, false); }

int reserveChFFTbuffer(int track) { return allocateChFFTbuffers(track, true); }

bool makeDueSpectra(tAnalysisRings &a, int track) {
    if (engineTrackSlot(track) < 0) return false;
    double **pair = &a.chFFTAmplitude[2 * track];
    if (a.chSpectraDue[track]) {
        for (int s = 0; s < 2; ++s) {
            if (!pair[s]) pair[s] = static_cast<double *>(_aligned_malloc(kSpectrumBytes, 16));
            if (pair[s]) fillDoubles(pair[s], kSpectrumBins, a.chSpectraDueLevel[track]);
        }
        // Asked for again at the next need when one could not be had.
        a.chSpectraDue[track] = !pair[0] || !pair[1];
    }
    return pair[0] && pair[1];
}

void freeChFFTbuffer(int track) {
    if (engineTrackSlot(track) < 0) return;
    tAnalysisRings &a = engine().analysis;
    std::lock_guard<std::mutex> lock(engine().chFftBufMutex);
    _aligned_free(a.chAnalyzeBuf[track]);
    a.chAnalyzeBuf[track] = nullptr;
    a.chAnalyzeWrite[track] = 0;
    a.chSpectraDue[track] = false;
    for (int s = 0; s < 2; ++s) {
        _aligned_free(a.chFFTAmplitude[2 * track + s]);
        a.chFFTAmplitude[2 * track + s] = nullptr;
    }
}

// ---- Master feed ------------------------------------------------------------------------------

void processFFT_MasterTrackLowFreq(tEngine &e, const tEngineParams &params, const double *frames, int n) {
    tMasterRings *b = masterRingsIfMade(e.analysis);
    if (!frames || n < 1) return;
    if (b) {
        std::atomic<int32_t> &point = e.analysis.curFftSampleLowFreq;
        int pos = ringPoint(point, kLowFreqRingFrames);
        const int points = (n + kLowFreqStep - 1) / kLowFreqStep;
        const uint32_t begun = ringWriteBegin(e.analysis.lowFreqPublish, uint32_t(std::min(points, int(kLowFreqRingFrames))));
        double y[2 * kFirBatch];
        for (int p0 = 0; p0 < points; p0 += kFirBatch) {
            const int c = std::min(int(kFirBatch), points - p0);
            firWindowEnds(params.meter.lowFreq, kLowFreqFirTaps, e.fftLowFreqDecimFirSrcBuf, frames,
                          p0 * kLowFreqStep, kLowFreqStep, c, y);
            for (int j = 0; j < c; ++j) {
                ringStore(&b->analyzeBufferLowFreq[2 * pos], y[2 * j]);
                ringStore(&b->analyzeBufferLowFreq[2 * pos + 1], y[2 * j + 1]);
                if (++pos >= kLowFreqRingFrames) pos = 0;
            }
        }
        ringWriteEnd(e.analysis.lowFreqPublish, point, pos, begun);
    }
    keepHistory(e.fftLowFreqDecimFirSrcBuf, kLowFreqFirTaps, frames, n);
}

void set0dataLowFreqFFT(tEngine &e, int n) {
    tMasterRings *b = masterRingsIfMade(e.analysis);
    if (!b || n < 1) return;
    std::atomic<int32_t> &point = e.analysis.curFftSampleLowFreq;
    int pos = ringPoint(point, kLowFreqRingFrames);
    const int points = std::min((n + 3) / 4, int(kLowFreqRingFrames));
    const uint32_t begun = ringWriteBegin(e.analysis.lowFreqPublish, uint32_t(points));
    for (int i = 0; i < points; ++i) {
        ringStore(&b->analyzeBufferLowFreq[2 * pos], 0.0);
        ringStore(&b->analyzeBufferLowFreq[2 * pos + 1], 0.0);
        if (++pos >= kLowFreqRingFrames) pos = 0;
    }
    ringWriteEnd(e.analysis.lowFreqPublish, point, pos, begun);
}

void processFFT_MasterTrack(tEngine &e, const tEngineParams &params, bool decimate, const double *frames, int n) {
    if (!frames || n < 1) return;
    tMasterRings *b = masterRingsIfMade(e.analysis);
    std::atomic<int32_t> &point = e.analysis.curFftSample;
    int pos = ringPoint(point, kMasterRingFrames);
    if (decimate) {
        const int step = meterInterval(e);
        const int points = int((int64_t(n) + step - 1) / step);
        const uint32_t begun =
            b ? ringWriteBegin(e.analysis.masterPublish, uint32_t(std::min(points, int(kMasterRingFrames)))) : 0;
        double peak[2] = {0.0, 0.0};
        double y[2 * kFirBatch];
        for (int p0 = 0; p0 < points; p0 += kFirBatch) {
            const int m = std::min(int(kFirBatch), points - p0);
            firWindowEnds(params.meter.master, kMeterFirTaps, e.dsdDecimFirSrcBuf, frames, p0 * step, step, m, y);
            for (int j = 0; j < m; ++j) {
                for (int c = 0; c < 2; ++c) {
                    const double v = y[2 * j + c] * kDsdWorkToFullScale;
                    if (b) ringStore(&b->analyzeBuffer[2 * pos + c], v);
                    peak[c] = std::max(peak[c], std::fabs(v));
                }
                if (++pos >= kMasterRingFrames) pos = 0;
            }
        }
        if (b) ringWriteEnd(e.analysis.masterPublish, point, pos, begun);
        keepHistory(e.dsdDecimFirSrcBuf, kMeterFirTaps, frames, n);
        holdMasterPeak(e, peak);
        return;
    }
    if (b) {
        constexpr int kHalf = kMasterRingFrames / 2;
        // A half-ring write does not go on from the write point: it counts
        // as the whole ring.
        const uint32_t begun = ringWriteBegin(e.analysis.masterPublish, uint32_t(n >= kHalf ? kMasterRingFrames : n));
        if (n >= kHalf) {
            // More than half the ring in one call: the newest half-ring of
            // frames fills the half the analysis window (the kFftOrder frames
            // ending at the write point) will read next.
            const int dst = pos == 0 ? 0 : kHalf;
            const double *src = frames + 2 * int64_t(n - kHalf);
            for (int i = 0; i < 2 * kHalf; ++i) ringStore(&b->analyzeBuffer[2 * dst + i], src[i]);
            pos = pos == 0 ? kHalf : 0;
        } else {
            for (int i = 0; i < n; ++i) {
                ringStore(&b->analyzeBuffer[2 * pos], frames[2 * i]);
                ringStore(&b->analyzeBuffer[2 * pos + 1], frames[2 * i + 1]);
                if (++pos >= kMasterRingFrames) pos = 0;
            }
        }
        ringWriteEnd(e.analysis.masterPublish, point, pos, begun);
    }
    processFFT_MasterTrackLowFreq(e, params, frames, n);
}

void feedLissajous(tEngine &e, const double *master, int frames, bool decimated) {
    tAnalysisRings &a = e.analysis;
    double *lissajous = lissajousIfMade(a);
    tMasterRings *b = masterRingsIfMade(a);
    if (!lissajous || !master || frames < 1) return;
    int wr = ringPoint(a.lissajousBufWrPoint, kLissajousFrames);
    if (!decimated) {
        for (int i = 0; i < frames; ++i) {
            lissajous[2 * wr] = master[2 * i];
            lissajous[2 * wr + 1] = master[2 * i + 1];
            if (++wr >= kLissajousFrames) wr = 0;
        }
        a.lissajousBufWrPoint.store(wr, kRelaxed);
        return;
    }
    if (!b) return;
    const int n = std::min(frames / meterInterval(e), int(kMasterRingFrames));
    const int cur = ringPoint(a.curFftSample, kMasterRingFrames);
    // When the master ring moved since the last call, follow it from n
    // frames behind its write point; otherwise continue where we stopped.
    // The ring wraps at kMasterRingFrames like its feed.
    int src;
    if (cur != a.prevCurFFTSample.load(kRelaxed)) {
        src = cur - n;
        if (src < 0) src += kMasterRingFrames;
    } else {
        src = ringPoint(a.curLissaSrcPoint, kMasterRingFrames);
    }
    for (int i = 0; i < n; ++i) {
        lissajous[2 * wr] = b->analyzeBuffer[2 * src] * 2.0;
        lissajous[2 * wr + 1] = b->analyzeBuffer[2 * src + 1] * 2.0;
        if (++wr >= kLissajousFrames) wr = 0;
        if (++src >= kMasterRingFrames) src = 0;
    }
    a.curLissaSrcPoint.store(src, kRelaxed);
    a.lissaDsdCount.store(0, kRelaxed);
    a.prevCurFFTSample.store(cur, kRelaxed);
    a.lissajousBufWrPoint.store(wr, kRelaxed);
}

bool gAudioThread_clearAnalysisStopped(tEngine &e, int frames) {
    std::memset(e.dsdDecimFirSrcBuf, 0, sizeof e.dsdDecimFirSrcBuf);
    for (double *h : e.dsdDecimFirSrcBufCh)
        if (h) std::memset(h, 0, kDsdDecimHistoryBytes);
    set0dataLowFreqFFT(e, frames);
    tAnalysisRings &a = e.analysis;
    const uint32_t begun = ringWriteBegin(a.masterPublish, kMasterRingFrames);
    if (tMasterRings *b = masterRingsIfMade(a))
        for (int i = 0; i < 2 * kMasterRingFrames; ++i) ringStore(&b->analyzeBuffer[i], 0.0);
    ringWriteEnd(a.masterPublish, a.curFftSample, 0, begun);
    // The track buffers may be freed by the GUI under the lock; the device
    // thread must not wait for it, so a busy lock skips this cycle's clear.
    std::unique_lock<std::mutex> lock(e.chFftBufMutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    for (int t = 0; t < kMaxTracks; ++t) {
        if (double *ring = a.chAnalyzeBuf[t]) std::memset(ring, 0, size_t(kTrackRingFrames) * 16);
        for (int s = 0; s < 2; ++s)
            if (double *p = a.chFFTAmplitude[2 * t + s]) fillDoubles(p, kSpectrumBins, kSpectrumStoppedLevel);
        if (a.chSpectraDue[t]) a.chSpectraDueLevel[t] = kSpectrumStoppedLevel;
    }
    return true;
}

void gAudioThread_keepAnalysisStopped(tEngine &e, int frames) {
    set0dataLowFreqFFT(e, frames);
    std::unique_lock<std::mutex> lock(e.chFftBufMutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    // Whoever writes a spectrum writes all of it, so its two ends tell
    // whether it still holds the stopped level.
    for (double *p : e.analysis.chFFTAmplitude)
        if (p && (p[0] != kSpectrumStoppedLevel || p[kSpectrumBins - 1] != kSpectrumStoppedLevel))
            fillDoubles(p, kSpectrumBins, kSpectrumStoppedLevel);
    // Spectra left to their first need start at the level a clear leaves.
    for (int t = 0; t < kMaxTracks; ++t)
        if (e.analysis.chSpectraDue[t]) e.analysis.chSpectraDueLevel[t] = kSpectrumStoppedLevel;
}

// On the current engine, with the newest snapshot.
void resetOutputFade() { resetOutputFade(engine()); }
void holdMasterPeak(const double peak[2]) { holdMasterPeak(engine(), peak); }
void processFFT_MasterTrack(bool decimate, const double *frames, int n) {
    const tEngineParamsHold params;
    processFFT_MasterTrack(engine(), *params, decimate, frames, n);
}
void processFFT_MasterTrackLowFreq(const double *frames, int n) {
    const tEngineParamsHold params;
    processFFT_MasterTrackLowFreq(engine(), *params, frames, n);
}
void set0dataLowFreqFFT(int n) { set0dataLowFreqFFT(engine(), n); }
void feedLissajous(const double *master, int frames, bool decimated) {
    feedLissajous(engine(), master, frames, decimated);
}
bool gAudioThread_clearAnalysisStopped(int frames) { return gAudioThread_clearAnalysisStopped(engine(), frames); }
