// What the engine measures of what it plays: the master and per-track peak
// holds, the master analysis feed (with its low-frequency ring), the
// Lissajous feed, the per-rate set-up of the metering filters, and the
// accessors the GUI timer, the equaliser windows and the mixer-analysis
// thread read (the GUI's accessors are declared in engine/engine.h). The
// rings themselves are in engine/analysisrings.h.
//
// At DSD rates (and for the PCM peak above 352.8 kHz) the signals first
// pass a low-pass FIR that is evaluated only at every meterFirInterval-th
// frame, so the rings hold a signal at about 176.4 kHz whatever the device
// rate. The coefficients are designed by the conversion library once per
// device rate (initDsdParameters); without the library they stay zero and
// the filtered feeds read silence.
//
// Threads: the feeds and the meter run on the device's thread (or the
// mix-down thread), take no lock and allocate nothing; the accessors run on
// the GUI thread; allocateChFFTbuffer and freeChFFTbuffer change the
// per-track buffers under chFftBufMutex.
#pragma once

struct tEngine;

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "engine/analysisrings.h"
#include "engine/engine.h"
#include "engine/engineparams.h"

// getPlayingFftAnalyzing's indices besides the tracks' 0..31.
constexpr int kLowFreqAnalysisIndex = 1022;
constexpr int kMasterAnalysisIndex = 1023;

// Where the master and low-frequency analysis rings are written to next.
int gAudioThread_getCurFFTSamplePoint();
int gAudioThread_getCurFFTSamplePointLowFreq();

enum : int {
    kFirZeroTail = 131084,        // zero entries the library's design writes behind the taps
    kLowFreqStep = 4,             // the low-frequency ring takes every 4th master frame
    kChAnalyzeBufBytes = 262160,  // a track's analysis ring as allocated (16385 stereo frames)
    kMeterIntervalRate = 176400,  // rates above this are decimated by rate / 176400
    kPcmPeakFilterRate = 352800,  // from here the PCM peak is filtered
    kDsdRateMin = 2822400,
};

// Two-lane entries the library's design writes for a filter of T taps, zero
// tail included: what a design must be given room for.
constexpr int firCoefEntries(int taps) { return 2 * (taps / 2) + 1 + kFirZeroTail; }

// Outputs of a T-tap two-lane FIR evaluated at frames i0, i0 + step, ...
// (count of them) of x, into out (two-lane, 2 x count doubles). The window
// of frame i ends at i (inclusive) and coefficient 0 meets its oldest
// frame; frames before x come from hist, the T frames that preceded x. Each
// lane of each output is summed in tap order from 0.0, so the values do not
// depend on how many outputs are formed together.
void firWindowEnds(const double *coef, int taps, const double *hist, const double *x, int i0, int step, int count,
                   double *out);
enum : int { kFirBatch = 64 };  // outputs a caller forms per firWindowEnds call

// The metering filters of `rate` as `library` designs them (the
// coefficients initDsdParameters hands to the engine), into f. False, and f
// untouched, without the library, its design entry or the room to design.
bool designMeterFilters(const tMorphexBinding *library, int rate, tMeterFilters &f);

// The held peak pair of `row` as getPeakHoldAudioPair hands it out, in one
// register (left in the low lane). getPeakHoldAudio(row) reads the input
// back-end's measured peaks (gAutioThread_getInputMeasurePeakP) for a
// monitored input row; the second form is handed them (four values, two
// pairs; null reads zeros).
__m128d getPeakHoldAudio(int row);
__m128d getPeakHoldAudio(int row, const double *inputPeaks);

constexpr double kDsdWorkToFullScale = 1.0 / 36028797018963968.0;  // 2^-55
constexpr double kInt32FullScale = 2147483647.0;
constexpr double kSpectrumAllocLevel = -500.0;  // a track's spectra before the first analysis
constexpr double kSpectrumStoppedLevel = -300.0;

// The part of the per-rate set-up (initDsdParameters, engine/engine.h: both
// modulator channels on the offered stream, mSpliceReq = mSpliceCur = 1, no
// cutting) that a playback changes: the fade level back to 0, both
// modulator channels on the offered stream and no integrator cutting, so
// that the next playback fades in and splices as the first one did.
// Device thread (or while no stream runs).
void resetOutputFade();
void resetOutputFade(tEngine &e);

// The master analysis feed, with the metering filters of `params`.
// decimate false (PCM, the mixed master before volume and fade): the frames
// go into the master ring and every 4th frame through the low-frequency
// filter into the low-frequency ring. decimate true (DSD, the processed
// master at 2^55 full scale): the 511-tap filter at every
// meterFirInterval-th frame, scaled to full scale 1, goes into the master
// ring, and its magnitude is the buffer's master peak, held into the
// engine's peakHoldVal. Nothing goes into rings the engine has not made.
void processFFT_MasterTrack(bool decimate, const double *frames, int n);
void processFFT_MasterTrack(tEngine &e, const tEngineParams &params, bool decimate, const double *frames, int n);
// The low-frequency part of the PCM feed alone.
void processFFT_MasterTrackLowFreq(const double *frames, int n);
void processFFT_MasterTrackLowFreq(tEngine &e, const tEngineParams &params, const double *frames, int n);
// Clears (n + 3) / 4 low-frequency points from the write point and moves it
// past them.
void set0dataLowFreqFFT(int n);
void set0dataLowFreqFFT(tEngine &e, int n);
// The Lissajous feed at the end of the master equaliser: every master frame
// (decimated false), or with decimated analysis the newest
// frames / meterFirInterval frames of the master ring, doubled.
void feedLissajous(const double *master, int frames, bool decimated);
void feedLissajous(tEngine &e, const double *master, int frames, bool decimated);
// The stopped branch of the buffer switch: the metering filter histories,
// (frames + 3) / 4 low-frequency points and the master ring cleared; each
// allocated track ring cleared and its spectra set to kSpectrumStoppedLevel
// (skipped in this call when the GUI or the analysis thread holds
// chFftBufMutex). True when the track buffers were reached too.
bool gAudioThread_clearAnalysisStopped(int frames);
bool gAudioThread_clearAnalysisStopped(tEngine &e, int frames);
// The stopped branch once a clear has reached everything: nothing feeds the
// rings while stopped, so they stay clear; only (frames + 3) / 4
// low-frequency points are cleared as the write point moves on, and a
// track spectrum that something wrote since (the analysis thread, a new
// track's set-up) is set back to kSpectrumStoppedLevel. The same state as
// a whole clear, without rewriting some 2 MB on every device buffer.
void gAudioThread_keepAnalysisStopped(tEngine &e, int frames);

// True when the track's audio thread plays a mono source (its left channel
// then stands for both: the meters and the DSD output duplicate it).
bool gAudioThread_isMonoSource(int track);
bool gAudioThread_isMonoSource(tEngine &e, int track);

// Folds a buffer's peak pair into the engine's peakHoldVal: replaces it when a reader
// asked for that (clearPeakHold, cleared here), else keeps the larger.
void holdMasterPeak(const double peak[2]);
void holdMasterPeak(tEngine &e, const double peak[2]);

// The master PCM peak of one output chunk, measured inside the back-end's
// per-frame loop. Per frame the meter value is |clamp(source x m, -full,
// +full)| (m the metering gain of that frame); from kPcmPeakFilterRate on it
// is instead |25-tap filter output x m| at every second frame. finish()
// keeps the filter history, scales a float output's peak to 32-bit integer
// units and holds it.
class tMasterPcmMeter {
public:
    // src: the chunk's stereo frames before volume; full: 1.0 for float
    // output, 2147483647 for integer output. e: the engine whose rate,
    // filter history and peak hold it uses; params: the snapshot with the
    // filter.
    tMasterPcmMeter(tEngine &e, const tEngineParams &params, const double *src, int frames, double full);
    void frame(int i, const double m[2]) {
        double v[2];
        if (mFiltered) {
            if (i & 1) return;
            firAt(i, v);
            v[0] = std::fabs(v[0] * m[0]);
            v[1] = std::fabs(v[1] * m[1]);
        } else {
            v[0] = std::fabs(std::clamp(mSrc[2 * i] * m[0], -mFull, mFull));
            v[1] = std::fabs(std::clamp(mSrc[2 * i + 1] * m[1], -mFull, mFull));
        }
        mPeak[0] = std::max(mPeak[0], v[0]);
        mPeak[1] = std::max(mPeak[1], v[1]);
    }
    void finish(bool floatOutput);
    const double *peak() const { return mPeak; }

private:
    void firAt(int i, double out[2]) const;

    tEngine &mEngine;
    const double *mCoef;
    const double *mSrc;
    int mFrames;
    double mFull;
    bool mFiltered;
    double mPeak[2] = {0.0, 0.0};
};

// reserveChFFTbuffer (engine/engine.h) is for a track that may never be
// played or analysed (the first track at start-up): it makes the ring now
// and leaves the spectra to the first window handed them
// (getPlayingFftAnalyzing) or the track's first analysis, which find them
// reading what they would read had they been made with the ring (-500.0,
// or -300.0 once the stopped device has cleared the track buffers).
// Under chFftBufMutex: makes the spectra of a track that reserveChFFTbuffer
// left to their first need, at the level they would read now. True when the
// track has both spectra afterwards. GUI or the mixer-analysis thread,
// never the device thread.
bool makeDueSpectra(tAnalysisRings &a, int track);

// What the door's metering calls do here: initDsdParameters puts both
// modulator channels on the offered stream, the fade smoother at 0 with a
// 0.01 s glide at the rate, no fade requested or acknowledged, pure DSD off,
// the metering decimation for the rate and (when the library is bound) the
// four metering filters designed for it. The master spectra and the
// Lissajous ring are made at the first query when no device stream has made
// them before. allocateChFFTbuffer zeroes the ring; what it cannot have
// stays null.
