#include "engine/analysisrings.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "audiofile/audiohelpers.h"
#include "engine/enginestate.h"
#include "engine/memorder.h"

tAnalysisRings::~tAnalysisRings() {
    _aligned_free(masterRings.load(kRelaxed));
    _aligned_free(spectra.load(kRelaxed));
    _aligned_free(lissajousBuf.load(kRelaxed));
    for (double *&p : chAnalyzeBuf) {
        _aligned_free(p);
        p = nullptr;
    }
    for (double *&p : chFFTAmplitude) {
        _aligned_free(p);
        p = nullptr;
    }
}

namespace {

// The block in `slot`, or a new one of `bytes` made by `make` (which may
// fill it) and published; the GUI and the control thread may both come
// first: one block stays.
template <typename T>
T *madeOnce(std::atomic<T *> &slot, uint64_t bytes, void (*fill)(T *)) {
    if (T *b = slot.load(std::memory_order_acquire)) return b;
    auto *b = static_cast<T *>(_aligned_calloc(bytes, 16));
    if (!b) return nullptr;
    fill(b);
    T *none = nullptr;
    if (!slot.compare_exchange_strong(none, b, std::memory_order_acq_rel)) {
        _aligned_free(b);
        return none;
    }
    return b;
}

void setUpSpectra(tMasterSpectra *s) {
    for (auto &spectrum : s->fftAmplitude) std::fill(std::begin(spectrum), std::end(spectrum), kSpectrumSetUpLevel);
}

}  // namespace

tMasterRings *analysisMasterRings(tEngine &e) {
    // Written whole here: the device thread then writes into pages that are
    // already the process's.
    return madeOnce<tMasterRings>(e.analysis.masterRings, sizeof(tMasterRings),
                                  [](tMasterRings *r) { std::memset(r, 0, sizeof(tMasterRings)); });
}

tMasterSpectra *analysisSpectra(tEngine &e) {
    // Written by the mixer-analysis thread: the low-frequency pair takes
    // memory once it is analysed.
    return madeOnce<tMasterSpectra>(e.analysis.spectra, sizeof(tMasterSpectra), &setUpSpectra);
}

double *analysisLissajous(tEngine &e) {
    constexpr uint64_t kBytes = uint64_t(kLissajousFrames) * 16;
    return madeOnce<double>(e.analysis.lissajousBuf, kBytes, [](double *p) { std::memset(p, 0, kBytes); });
}

void resetAnalysisRings(tEngine &e) {
    tAnalysisRings &a = e.analysis;
    if (tMasterSpectra *s = spectraIfMade(a)) setUpSpectra(s);
    // The mixer-analysis thread may be copying a window: the clear and the
    // jump of the write points are published as writes of whole rings.
    const uint32_t master = ringWriteBegin(a.masterPublish, kMasterRingFrames);
    const uint32_t low = ringWriteBegin(a.lowFreqPublish, kLowFreqRingFrames);
    if (tMasterRings *r = masterRingsIfMade(a))
        for (double &slot : r->analyzeBuffer) ringStore(&slot, 0.0);
    if (double *l = lissajousIfMade(a)) std::memset(l, 0, size_t(kLissajousFrames) * 16);
    ringWriteEnd(a.masterPublish, a.curFftSample, 0, master);
    ringWriteEnd(a.lowFreqPublish, a.curFftSampleLowFreq, 0, low);
    a.prevCurFFTSample.store(0, kRelaxed);
    a.curLissaSrcPoint.store(0, kRelaxed);
    a.lissaDsdCount.store(0, kRelaxed);
    a.curFFTSide.store(0, kRelaxed);
    for (auto &c : a.curFftSampleCh) c.store(0, kRelaxed);
    a.lissajousBufWrPoint.store(0, kRelaxed);
}

void appendTrackRing(tAnalysisRings &a, int track, const double *src, int count, int step) {
    double *ring = a.chAnalyzeBuf[track];
    if (!ring || !src || count < 1) return;
    // Only the newest frames fit when a call brings more than the ring holds.
    const int skip = count > kTrackRingFrames ? count - kTrackRingFrames : 0;
    int w = a.chAnalyzeWrite[track];
    if (w < 0 || w >= kTrackRingFrames) w = 0;
    for (int i = skip; i < count; ++i) {
        const int64_t s = int64_t(i) * step;
        ring[2 * w] = src[2 * s];
        ring[2 * w + 1] = src[2 * s + 1];
        if (++w == kTrackRingFrames) w = 0;
    }
    a.chAnalyzeWrite[track] = w;
}

bool copyTrackRing(const tAnalysisRings &a, int track, double *dst) {
    const double *ring = a.chAnalyzeBuf[track];
    if (!ring || !dst) return false;
    int w = a.chAnalyzeWrite[track];
    if (w < 0 || w >= kTrackRingFrames) w = 0;
    const size_t older = size_t(kTrackRingFrames - w);
    std::memcpy(dst, ring + 2 * size_t(w), older * 16);
    std::memcpy(dst + 2 * older, ring, size_t(w) * 16);
    return true;
}

void processFFT(tEngine &e, bool decimate, int track, const double *frames, int n) {
    if (engineTrackSlot(track) < 0 || !frames || n < 1) return;
    const int step = decimate ? std::max(1, e.meterFirInterval.load(kRelaxed)) : 1;
    int count = n / step;
    if (count < 1) return;
    tAnalysisRings &a = e.analysis;
    // The ring may be freed by the GUI under the lock at any time, so it is
    // only touched under it. Both feeds run on the device thread (the
    // decimated one with a DSD test tone), which never waits: a busy lock
    // drops this call's frames.
    std::unique_lock<std::mutex> lock(e.chFftBufMutex, std::try_to_lock);
    if (!lock.owns_lock() || !a.chAnalyzeBuf[track]) return;
    appendTrackRing(a, track, frames, count, step);
    count = std::min(count, int(kTrackRingFrames));
    int32_t window = a.curFftSampleCh[track].load(kRelaxed) + count;
    if (decimate) {
        if (window > kTrackRingFrames) window = 0;
    } else {
        const int64_t interval = std::max(1, e.meterFirInterval.load(kRelaxed));
        const int64_t limit = static_cast<int64_t>(e.playFs.load(kRelaxed)) * 55 / (interval * 1000);
        if (window > limit) window = 0;
    }
    a.curFftSampleCh[track].store(window, kRelaxed);
}

bool copyRingWindow(const double *ring, int ringFrames, const tRingPublish &publish,
                    const std::atomic<int32_t> &point, int window, double *dst) {
    if (!ring || !dst || window < 1 || window > ringFrames) return false;
    const uint32_t done = publish.done.load(std::memory_order_acquire);
    int writePoint = point.load(std::memory_order_acquire);
    if (writePoint < 0 || writePoint > ringFrames) writePoint = 0;
    int src = writePoint - window;
    if (src < 0) src += ringFrames;
    for (int i = 0; i < window; ++i) {
        dst[2 * i] = ringLoad(&ring[2 * src]);
        dst[2 * i + 1] = ringLoad(&ring[2 * src + 1]);
        if (++src == ringFrames) src = 0;
    }
    // A slot this copy took from a later write made that write's begun
    // count visible here.
    const uint32_t since = publish.begun.load(kRelaxed) - done;
    // What was written since went on from the write point the copy ended
    // at: the window is whole while it stayed short of the window's oldest
    // frame. The write point may even be newer than `done`, which only
    // makes `since` larger.
    return since <= uint32_t(ringFrames - window);
}

void copytoFFTbuffer(tEngine &e, const double *frames, int n, int stride, double scale) {
    tMasterRings *b = masterRingsIfMade(e.analysis);
    if (!b || !frames || n < 1) return;
    if (stride < 1) stride = 1;
    std::atomic<int32_t> &point = e.analysis.curFftSample;
    int32_t pos = point.load(kRelaxed);
    if (pos < 0 || pos >= kMasterRingFrames) pos = 0;
    const uint32_t begun = ringWriteBegin(e.analysis.masterPublish, uint32_t(std::min(n, int(kMasterRingFrames))));
    for (int i = 0; i < n; ++i) {
        ringStore(&b->analyzeBuffer[2 * pos], frames[2 * i * stride] * scale);
        ringStore(&b->analyzeBuffer[2 * pos + 1], frames[2 * i * stride + 1] * scale);
        if (++pos >= kMasterRingFrames) pos = 0;
    }
    ringWriteEnd(e.analysis.masterPublish, point, pos, begun);
}
