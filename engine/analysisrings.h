// The analysis and display rings that the real-time path fills and the GUI
// timer and the mixer-analysis thread read: the master analysis ring and its
// low-frequency twin, the per-track analysis rings, the spectra computed from
// them and the Lissajous ring; the held peaks; plus the two plain feeds that
// append to the rings (the metering feeds are in engine/metering.h). All of
// it is the engine's (tEngine::analysis, engine/enginestate.h).
//
// Memory: each of the master rings (written by the device thread), the
// master spectra (written by the mixer-analysis thread) and the Lissajous
// ring (written by the device thread) is made at its first need and kept
// for the engine's life: the master rings when a device stream is set up,
// the spectra and the Lissajous ring when a window is handed them to show.
// What the device thread writes is zeroed when it is made, so that its
// pages are the process's before the device thread touches them. A
// track's ring and spectra are made with the track (allocateChFFTbuffer);
// the first track's spectra at their first need (reserveChFFTbuffer).
//
// Threads: the rings, write points and peaks are written on the device's
// thread (or the mix-down thread) and read by the GUI and the mixer-analysis
// thread without locks. The two master rings' slots are only ever touched
// as relaxed atomics (ringStore, ringLoad), and each write is framed by its
// ring's tRingPublish, so that a reader can tell a window the device thread
// overtook while it was copied from a whole one (readers: copyRingWindow
// and its callers); the blocks are made on the GUI or
// the control thread, never on the device thread, which skips the feeds
// into a block that is not there. The per-track rings, their write indices
// and spectra are allocated and freed by the GUI under chFftBufMutex;
// whoever else touches them holds the mutex (the decimated feed and the
// mixer-analysis thread wait for it, the device thread's plain feeds and
// clears skip a cycle when it is busy).
#pragma once

struct tEngine;

#include <atomic>
#include <cstdint>

#include "engine/engine.h"  // kFftOrder, kSpectrumBins, kLissajousFrames

enum : int {
    kMasterRingFrames = 32768,  // master analysis ring, write point wraps here
    kMasterRingAlloc = 32770,   // stereo frames allocated for it
    kLowFreqRingFrames = 32768,
    kTrackRingFrames = 16384,  // per-track analysis ring
};

constexpr double kSpectrumSetUpLevel = -10000.0;  // master spectra before the first analysis

// The master analysis ring and its every-4th-frame low-frequency twin
// (stereo frames).
struct tMasterRings {
    double analyzeBuffer[2 * kMasterRingAlloc];
    double analyzeBufferLowFreq[2 * kLowFreqRingFrames];
};
// The master spectra (first and second) and the low-frequency spectra.
struct tMasterSpectra {
    double fftAmplitude[2][kSpectrumBins];
    double fftAmplitudeLowFreq[2][kSpectrumBins];
};

// How a master ring's writes are published. The device thread is the
// rings' one writer and must never wait, so a reader does not lock it out:
// it copies, then checks how far the writer has come since the write whose
// end it started from (a sequence lock counted in frames).
//   writer: ringWriteBegin (begun += frames), the slots (release),
//           ringWriteEnd (write point, then done = begun, both release);
//   reader: done (acquire), write point (acquire), the slots (acquire),
//           begun: a slot the reader took from a later write brings that
//           write's begun count with it, so what may have been written
//           into the copy is at most begun - done frames, on from the write
//           point the reader used.
// A write that does not go on from the write point (a clear, a jump) counts
// as the ring's whole size. Both counts wrap round 2^32.
struct tRingPublish {
    std::atomic<uint32_t> begun{};  // frames whose writing has begun
    std::atomic<uint32_t> done{};   // begun as it stood when the last write ended
};

// A slot of a master ring: an atomic access to the double (release store,
// acquire load), a plain move on x86-64, so that the device thread pays
// nothing for it.
inline void ringStore(double *slot, double v) { __atomic_store(slot, &v, __ATOMIC_RELEASE); }
inline double ringLoad(const double *slot) {
    double v;
    __atomic_load(slot, &v, __ATOMIC_ACQUIRE);
    return v;
}
// The writer's frame of a write of `frames` slots; what ringWriteBegin
// returns goes to ringWriteEnd.
inline uint32_t ringWriteBegin(tRingPublish &p, uint32_t frames) {
    return p.begun.fetch_add(frames, std::memory_order_relaxed) + frames;
}
inline void ringWriteEnd(tRingPublish &p, std::atomic<int32_t> &point, int32_t writePoint, uint32_t begun) {
    point.store(writePoint, std::memory_order_release);
    p.done.store(begun, std::memory_order_release);
}

struct tAnalysisRings {
    tAnalysisRings() = default;
    ~tAnalysisRings();  // frees the blocks and the tracks' buffers
    tAnalysisRings(const tAnalysisRings &) = delete;
    tAnalysisRings &operator=(const tAnalysisRings &) = delete;

    // The blocks, null while nothing needed them. Each is published with
    // release once made and never replaced.
    std::atomic<tMasterRings *> masterRings{nullptr};
    std::atomic<tMasterSpectra *> spectra{nullptr};
    std::atomic<double *> lissajousBuf{nullptr};  // kLissajousFrames stereo frames

    // Write and read points. Writer: the real-time path. Readers: the GUI.
    std::atomic<int32_t> curFftSample{};
    std::atomic<int32_t> curFftSampleLowFreq{};
    // The writes of analyzeBuffer and analyzeBufferLowFreq.
    tRingPublish masterPublish;
    tRingPublish lowFreqPublish;
    std::atomic<int32_t> prevCurFFTSample{};
    std::atomic<int32_t> curLissaSrcPoint{};
    std::atomic<int32_t> lissaDsdCount{};
    std::atomic<int32_t> curFFTSide{};
    std::atomic<int32_t> lissajousBufWrPoint{};
    // Per-track window counters: frames appended since the track's last analysis window.
    std::atomic<int32_t> curFftSampleCh[kMaxTracks]{};

    // Per-track analysis rings of kTrackRingFrames stereo frames, written
    // round at chAnalyzeWrite (where the next frame goes, so also where the
    // oldest lies), and spectra (two per track: 2 x track and 2 x track + 1).
    // Under chFftBufMutex.
    double *chAnalyzeBuf[kMaxTracks]{};
    int32_t chAnalyzeWrite[kMaxTracks]{};
    double *chFFTAmplitude[2 * kMaxTracks]{};
    // A track whose spectra are made at their first need
    // (reserveChFFTbuffer, makeDueSpectra), and the level they then start
    // at: the level the set-up and the stopped device's clears would have
    // left in them. Under chFftBufMutex.
    bool chSpectraDue[kMaxTracks]{};
    double chSpectraDueLevel[kMaxTracks]{};

    // Held master peak, left and right: PCM in 32-bit integer units
    // (2147483647 = full scale), DSD as a fraction of full scale. Writers: the
    // back-ends' output writers (device thread), gAudioThread_clearPeakAudio
    // (GUI). Reader: getPeakHoldAudio (GUI).
    std::atomic<double> peakHoldVal[2]{};
    // Held peak of each track (left, right; PCM full scale 1.0, DSD as a
    // fraction of full scale). Writers: the mixing step,
    // gAudioThread_clearPeakAudioTrack (GUI). Reader: getPeakHoldAudio.
    std::atomic<double> trackPeakHold[kMaxTracks][2]{};
    // Points of the spectrum analysis of the back-end the device runs. Writer:
    // the buffer switch (getFFTorder of its back-end). Reader:
    // getPlayingFftAnalyzing.
    std::atomic<int32_t> backEndFftOrder{kFftOrder};
};

// The engine's blocks, each made now if there is none (GUI or control
// thread, never the device thread): the master rings zeroed, the spectra
// with the master's at kSpectrumSetUpLevel (the low-frequency ones zero),
// the Lissajous ring zeroed. Null only when one cannot be had.
tMasterRings *analysisMasterRings(tEngine &e);
tMasterSpectra *analysisSpectra(tEngine &e);
double *analysisLissajous(tEngine &e);
// The blocks as they are (any thread; null while none was made).
inline tMasterRings *masterRingsIfMade(const tAnalysisRings &a) {
    return a.masterRings.load(std::memory_order_acquire);
}
inline tMasterSpectra *spectraIfMade(const tAnalysisRings &a) { return a.spectra.load(std::memory_order_acquire); }
inline double *lissajousIfMade(const tAnalysisRings &a) { return a.lissajousBuf.load(std::memory_order_acquire); }

// Set-up state of the rings: master spectra at kSpectrumSetUpLevel, the
// master ring and the Lissajous ring cleared (where they are made), every
// write point and window counter 0.
void resetAnalysisRings();
void resetAnalysisRings(tEngine &e);

// Appends frames to track's analysis ring (writing over the oldest) and
// advances its window counter: all n frames, or with decimate every
// meterFirInterval-th of them. Nothing for a track without a ring or n < 1.
// Both run on the device thread and skip the call when chFftBufMutex is
// busy (the GUI may be freeing the ring under it): analysis samples are
// dropped, never waited for.
void processFFT(bool decimate, int track, const double *frames, int n);
void processFFT(tEngine &e, bool decimate, int track, const double *frames, int n);
// Under chFftBufMutex: writes `count` frames, every step-th frame of src
// from frame 0 on, into track's ring (the newest kTrackRingFrames of them
// when there are more).
void appendTrackRing(tAnalysisRings &a, int track, const double *src, int count, int step);
// Under chFftBufMutex: the track's ring, oldest frame first, into dst
// (kTrackRingFrames stereo frames): what the analysis of the track reads.
// False, and nothing copied, for a track without a ring.
bool copyTrackRing(const tAnalysisRings &a, int track, double *dst);

// The `window` frames of a master ring (ringFrames stereo frames, written
// under `publish`) that end at its write point, oldest first, into dst (2 x
// window doubles). False when the device thread may have written over some
// of them while they were copied: dst is then not a window of the signal.
// A write point outside the ring counts as 0. Any thread.
bool copyRingWindow(const double *ring, int ringFrames, const tRingPublish &publish,
                    const std::atomic<int32_t> &point, int window, double *dst);

// Appends n frames to the master analysis ring at curFftSample, taking every
// stride-th frame of the source and multiplying by scale (2^-55 brings DSD
// work values to full scale 1).
void copytoFFTbuffer(const double *frames, int n, int stride, double scale);
void copytoFFTbuffer(tEngine &e, const double *frames, int n, int stride, double scale);
