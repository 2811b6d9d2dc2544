// The device writers of the back-end the device callbacks use: silence, the
// test tone, the programme and the captured input, in the layouts the type
// code names. Every layout is interleaved, output channels per frame, and
// only the first two channels of a frame carry the signal.
//
//   PCM (18)              32-bit float (+-1.0) or integer (+-2147483647) samples
//   DoP in floats (0x8021) a float per 16 DSD bits: (marker << 24 | b1 << 16 | b2 << 8) x 2^-31,
//                         the marker 0x05 / 0xFA alternating frame by frame
//   DoP in 24 bits (33)   three bytes per 16 DSD bits: marker, b1, b2
//   native in floats (0x18021) a float per 16 DSD bits: (b1 << 24 | b2 << 16) x 2^-31;
//                         0x38021 (the device's start-up mute) is laid out alike
//   native bytes (0x10021) two bytes per 16 DSD bits; the programme writer leaves it alone
//
// Every float here is exact: a DoP word has 24 significant bits and a native
// word 16, so the host's x 2^31 gives the word back bit for bit.
//
// A type code is decoded once into a layout (prepareLayout: the silence, the
// programme's and the tone's packers, the input's unpacker); the device
// layer decides the stream's layouts before the stream starts, and the
// writers only look them up.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "audiofile/audiohelpers.h"
#include "dsp/oscillator.h"
#include "engine/analysisrings.h"
#include "engine/capturering.h"
#include "engine/coreaudiofunc.h"
#include "engine/devicestream.h"
#include "engine/dsdhandover.h"
#include "engine/dsdoutput.h"
#include "engine/engineparams.h"
#include "engine/enginestate.h"
#include "engine/memorder.h"
#include "engine/metering.h"
#include "engine/mixing.h"
#include "engine/rtdiag.h"

namespace {

constexpr double kWriterInt32Scale = 1.0 / 2147483648.0;  // 2^-31
constexpr double kInt32Full = 2147483647.0;
constexpr double kToneIntScale = 2137483647.0;         // the test tone's integer scale (not 2^31 - 1)
constexpr double kWriterDsdWorkScale = 36028797018963968.0;  // 2^55, one DSD bit in the work signal
constexpr double kWriterDsdToneScale = 18014398509481984.0;  // 2^54, the test tone's level
constexpr uint8_t kDopMarkerA = 0x05;
constexpr uint8_t kDopMarkerB = 0xFA;
constexpr uint32_t kNativeIdleWord = 0x96960000u;  // two idle bytes in a native container

enum tLayout {
    kLayoutNone,
    kLayoutPcm,
    kLayoutDopFloat,
    kLayoutDop24,
    kLayoutNativeFloat,
    kLayoutNativeBytes,
};

bool isDsdSample(int s, bool with8Bit) { return s == kSampleDsd || (with8Bit && s == kSampleDsd8); }

// The layout of a type code. The programme writer takes DSD as 33 only; the
// silence and test-tone writers also take 40.
tLayout layoutOf(int type, bool with8Bit) {
    const int s = type & kTypeSampleMask;
    if (s == kSampleInt32) return kLayoutPcm;
    if (!isDsdSample(s, with8Bit)) return kLayoutNone;
    const bool floats = (type & kTypeFloatContainer) != 0;
    if (type & kTypeNativeDsd) return floats ? kLayoutNativeFloat : kLayoutNativeBytes;
    return floats ? kLayoutDopFloat : kLayoutDop24;
}

// Device bytes per channel for 16 DSD bits.
int dsdBytesPer16(tLayout l) {
    switch (l) {
    case kLayoutDop24: return 3;
    case kLayoutNativeBytes: return 2;
    default: return 4;
    }
}

// Where frame `frames` of the buffer starts (DSD frames are bits).
int64_t outputBytes(tLayout l, int frames, int channels) {
    if (l == kLayoutPcm) return int64_t(frames) * channels * 4;
    return int64_t(frames / 16) * channels * dsdBytesPer16(l);
}

void putFloat(unsigned char *p, double v) {
    const float f = static_cast<float>(v);
    std::memcpy(p, &f, 4);
}

void putWordAsFloat(unsigned char *p, uint32_t word) { putFloat(p, static_cast<int32_t>(word) * kWriterInt32Scale); }

void putInt(unsigned char *p, int32_t v) { std::memcpy(p, &v, 4); }

int32_t saturateInt32(double v) {
    if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// The DoP marker of container frame k when the markers start afresh.
uint8_t freshMarker(int k) { return (k & 1) ? kDopMarkerB : kDopMarkerA; }

// Packs containerFrames x 16 DSD bits of the left and right byte streams
// into the output, at `channels` channels per frame. floatMarker and
// marker24 carry the DoP markers across calls; null starts them afresh (the
// test tone).
void packDsd(tLayout l, unsigned char *out, int channels, const uint8_t *const src[2], int containerFrames,
             uint32_t *floatMarker, uint8_t *marker24) {
    const int used = std::min(channels, 2);
    switch (l) {
    case kLayoutDopFloat:
        for (int k = 0; k < containerFrames; ++k) {
            const uint32_t m = floatMarker ? *floatMarker : uint32_t(freshMarker(k)) << 24;
            for (int c = 0; c < used; ++c)
                putWordAsFloat(out + (int64_t(k) * channels + c) * 4,
                               m | uint32_t(src[c][2 * k]) << 16 | uint32_t(src[c][2 * k + 1]) << 8);
            if (floatMarker) *floatMarker ^= 0xFF000000u;
        }
        break;
    case kLayoutDop24:
        for (int k = 0; k < containerFrames; ++k) {
            const uint8_t m = marker24 ? *marker24 : freshMarker(k);
            for (int c = 0; c < used; ++c) {
                unsigned char *p = out + (int64_t(k) * channels + c) * 3;
                p[0] = m;
                p[1] = src[c][2 * k];
                p[2] = src[c][2 * k + 1];
            }
            if (marker24) *marker24 = uint8_t(~*marker24);
        }
        break;
    case kLayoutNativeFloat:
        // Two bytes of a channel per container frame, the earlier byte high.
        for (int k = 0; k < containerFrames; ++k)
            for (int c = 0; c < used; ++c)
                putWordAsFloat(out + (int64_t(k) * channels + c) * 4,
                               uint32_t(src[c][2 * k]) << 24 | uint32_t(src[c][2 * k + 1]) << 16);
        break;
    default: break;
    }
}

// The input's unpacker.
enum tInputLayout {
    kInputNone,
    kInputInt16,
    kInputInt24,
    kInputFloat,     // 32-bit containers read as floats
    kInputZero,      // 255 channels: silence
    kInputDopFloat,  // DoP words in float containers
};

}  // namespace

const gCAudioThreadCoreAudioFunc::tLayoutOf &gCAudioThreadCoreAudioFunc::prepareLayout(int type) {
    tLayoutOf &l = mLayouts[mNextLayout];
    mNextLayout = (mNextLayout + 1) % 3;
    l = tLayoutOf();
    l.type = type;
    l.programme = ::layoutOf(type, false);
    l.tone = ::layoutOf(type, true);
    l.floats = (type & kTypeFloatContainer) != 0;
    const int s = type & kTypeSampleMask;
    l.pcmTone = s == kSampleInt32MSB || s == kSampleInt32;
    l.dsdTest = s == kSampleDsdLsb || s == kSampleDsd || s == kSampleDsd8;
    l.full = l.floats ? 1.0 : kInt32Full;
    if (s == kSampleDsd) {
        l.bits = 1;
        // Native bytes without float containers carry nothing but the bytes.
        const bool nativeBytes = (type & kTypeNativeDsd) && !l.floats;
        l.markBytes = l.floats ? 2 : nativeBytes ? 0 : 1;
    }
    switch (s) {
    case kSampleInt16: l.input = kInputInt16; break;
    case kSampleInt24: l.input = kInputInt24; break;
    case kSampleInt32:
    case kSampleFloat32: l.input = kInputFloat; break;
    case kSampleDsdLsb:
    case kSampleDsd: l.input = l.floats && !(type & kTypeNativeDsd) ? kInputDopFloat : kInputNone; break;
    default: l.input = kInputNone; break;
    }
    return l;
}

bool gCAudioThreadCoreAudioFunc::makeBuffers(int frames, uint8_t *dsd[2], double **work, int32_t *capacity) {
    const int32_t need = (std::max(frames, 1) + 7) / 8 * 8;
    dsd[0] = static_cast<uint8_t *>(_aligned_malloc(uint64_t(need), 16));
    dsd[1] = static_cast<uint8_t *>(_aligned_malloc(uint64_t(need), 16));
    *work = static_cast<double *>(_aligned_malloc(uint64_t(need) * 16, 16));
    if (!dsd[0] || !dsd[1] || !*work) {
        _aligned_free(dsd[0]);
        _aligned_free(dsd[1]);
        _aligned_free(*work);
        dsd[0] = dsd[1] = nullptr;
        *work = nullptr;
        *capacity = 0;
        return false;
    }
    std::memset(dsd[0], kDsdIdleByte, size_t(need));
    std::memset(dsd[1], kDsdIdleByte, size_t(need));
    *capacity = need;
    return true;
}

void gCAudioThreadCoreAudioFunc::swapBuffers(uint8_t *dsd[2], double *&work, int32_t &capacity) {
    std::swap(mDsdBuf[0], dsd[0]);
    std::swap(mDsdBuf[1], dsd[1]);
    std::swap(mWorkBuf, work);
    std::swap(mDsdBufCapacity, capacity);
}

void gCAudioThreadCoreAudioFunc::copy0DataToAudioDriverBuffer(int type, int frames, unsigned char *out, unsigned char *,
                                                              int channels) {
    if (!out || channels < 1 || frames < 1) return;
    const tLayoutOf &layout = layoutOf(type);
    const tLayout l = tLayout(layout.tone);
    const int cf = frames / 16;  // DSD container frames
    switch (l) {
    case kLayoutPcm: std::memset(out, 0, size_t(frames) * size_t(channels) * 4); break;
    case kLayoutDopFloat:
        for (int k = 0; k < cf; ++k)
            for (int c = 0; c < channels; ++c)
                putWordAsFloat(out + (int64_t(k) * channels + c) * 4, uint32_t(freshMarker(k)) << 24 | 0x969600u);
        // The idle words take their markers from their place in the buffer,
        // and the words played over them from here on must agree with them:
        // the carried marker would otherwise keep the parity of the last
        // playback, and one that ended on an odd word would leave the next
        // one repeating a marker where it starts and ends.
        mDopMarkerFloat = uint32_t(freshMarker(0)) << 24;
        break;
    case kLayoutDop24:
        for (int k = 0; k < cf; ++k)
            for (int c = 0; c < channels; ++c) {
                unsigned char *p = out + (int64_t(k) * channels + c) * 3;
                p[0] = freshMarker(k);
                p[1] = p[2] = kDsdIdleByte;
            }
        mDopMarker24 = freshMarker(0);  // as for the float words above
        break;
    case kLayoutNativeFloat:
        // The idle pattern during the device's start-up mute too: zero bytes
        // would reach the converter as a full-scale step at every start.
        for (int64_t i = 0; i < int64_t(cf) * channels; ++i) putWordAsFloat(out + 4 * i, kNativeIdleWord);
        break;
    case kLayoutNativeBytes:
        // Two bytes per channel for every 16 bits: the whole buffer, no more.
        std::memset(out, kDsdIdleByte, size_t(channels) * size_t(frames / 8));
        break;
    default: break;
    }
}

namespace {

// The PCM tone over the buffer: the pattern word itself in every sample,
// or the generator's wave (floats clamped at +-1, integers x 2137483647
// saturated). The container is decided once, by the template.
template <bool Floats, bool Pattern>
void putPcmTone(unsigned char *out, int channels, int frames, const double *sine, uint32_t word) {
    const int used = std::min(channels, 2);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < used; ++c) {
            unsigned char *p = out + (int64_t(i) * channels + c) * 4;
            if constexpr (Pattern) {
                if constexpr (Floats)
                    putWordAsFloat(p, word);
                else
                    putInt(p, int32_t(word));
            } else {
                const double v = sine[2 * i + c];
                if constexpr (Floats)
                    putFloat(p, std::clamp(v, -1.0, 1.0));
                else
                    putInt(p, saturateInt32(v * kToneIntScale));
            }
        }
}

void holdTonePeak(tEngine &e, double peak) {
    e.analysis.peakHoldVal[0].store(peak, kRelaxed);
    e.analysis.peakHoldVal[1].store(peak, kRelaxed);
}

}  // namespace

void gCAudioThreadCoreAudioFunc::sineWaveToAudioDriverBuffer(int type, int frames, unsigned char *out, unsigned char *,
                                                             tBufferSwitchParams *rec) {
    if (!rec || rec->outputChannels < 1 || !out || frames < 1) return;
    const int channels = rec->outputChannels;
    const tLayoutOf &layout = layoutOf(type);
    oscillatorMain &osc = oscillator();
    const int mode = osc.mWaveType;
    // The fixed pattern goes out as the word itself; every other wave (and
    // the noises) as the generator makes it. A wave type the generator does
    // not know also sends the pattern.
    const bool pattern = mode == kOscFixedPattern || mode > kOscPinkNoise || mode < 0;
    const uint32_t word = static_cast<uint32_t>(osc.mPattern);
    if (!layout.pcmTone) {
        writeDsdTone(tLayout(layout.tone), frames, out, channels, pattern, word);
        return;
    }
    if (pattern) {
        if (layout.floats)
            putPcmTone<true, true>(out, channels, frames, nullptr, word);
        else
            putPcmTone<false, true>(out, channels, frames, nullptr, word);
        holdTonePeak(*mEngine, static_cast<int32_t>(word));
        return;
    }
    double *sine = mEngine->sineWaveBuffer[0];
    const int n = std::min(frames, mEngine->sineWaveBufSize);
    if (!sine || n < 1) return;
    osc.generateSineWave(sine, n);
    if (layout.floats)
        putPcmTone<true, false>(out, channels, n, sine, word);
    else
        putPcmTone<false, false>(out, channels, n, sine, word);
    holdTonePeak(*mEngine, osc.getOscLevel() * kInt32Full);
}

// The DSD tone: the pattern's four bytes repeated, or the wave modulated
// at half full scale; then in the output's layout.
void gCAudioThreadCoreAudioFunc::writeDsdTone(int layout, int frames, unsigned char *out, int channels, bool pattern,
                                              uint32_t word) {
    const tLayout l = tLayout(layout);
    if (l == kLayoutNone) return;
    if (!fits(frames)) {
        rtDiag_raise(*mEngine, kRtDiagWorkBufferMissing, frames);
        return;
    }
    const int bytes = frames / 8;
    double peak;
    if (pattern) {
        const uint8_t b[4] = {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
        for (int i = 0; i < bytes; ++i) mDsdBuf[0][i] = mDsdBuf[1][i] = b[i & 3];
        peak = static_cast<int32_t>(word);
    } else {
        double *sine = mEngine->sineWaveBuffer[0];
        double *work = mEngine->sineWaveBuffer[1];
        const int n = std::min(frames, mEngine->sineWaveBufSize);
        if (!sine || !work || n < 1) return;
        oscillator().generateSineWave(sine, n);
        for (int i = 0; i < 2 * n; ++i) work[i] = sine[i] * kWriterDsdToneScale;
        uint8_t *const dsd[2] = {mDsdBuf[0], mDsdBuf[1]};
        const double noPattern[2] = {0.0, 0.0};
        mEngine->dsm5th.dsm5th(dsd, work, static_cast<uint32_t>(n), 0, noPattern);
        peak = oscillator().getOscLevel() * 0.5;
    }
    holdTonePeak(*mEngine, peak);
    const uint8_t *const src[2] = {mDsdBuf[0], mDsdBuf[1]};
    if (l == kLayoutNativeBytes) {
        // One left and one right byte per step.
        for (int i = 0; i < bytes; ++i) {
            out[2 * i] = src[0][i];
            if (channels > 1) out[2 * i + 1] = src[1][i];
        }
        return;
    }
    packDsd(l, out, channels, src, frames / 16, nullptr, l == kLayoutDop24 ? &mDopMarker24 : nullptr);
}

oscillatorMain &gCAudioThreadCoreAudioFunc::oscillator() { return engineOscillator(*mEngine); }
bool gCAudioThreadCoreAudioFunc::oscillatorOn() { return oscillator().getOscStatus(); }

int gCAudioThreadCoreAudioFunc::convertDataToAudioDriverBuffer(int type, int frames, const int *offsets,
                                                               double **const *blocks, const int *blockIndices,
                                                               unsigned char **outputs, unsigned char **dsdBlocks,
                                                               tBufferSwitchParams *rec) {
    const int result = writeProgramme(type, frames, offsets, blocks, blockIndices, outputs, dsdBlocks, rec);
    if (frames != 0) mCaptureOffset = 0;
    return result;
}

namespace {

// The PCM column of one chunk: per frame fade level x monitor volume (the
// monitor volume holds for the buffer, the fade level moves every frame),
// clipped to full scale, the meter, one smoother step. The container and the
// metering point are decided once, by the template. The last volume pair
// is returned in v.
template <bool Floats, bool MeterPost>
void putPcmColumn(tEngine &e, unsigned char *out, int channels, const double *src, int frames, double full,
                  const double monitor[2], tMasterPcmMeter &meter, double v[2]) {
    const int used = std::min(channels, 2);
    const double fullPair[2] = {full, full};
    for (int i = 0; i < frames; ++i) {
        v[0] = e.fadeVolLpf.getCoefY_1_ch(0) * monitor[0] * full;
        v[1] = e.fadeVolLpf.getCoefY_1_ch(1) * monitor[1] * full;
        for (int c = 0; c < used; ++c) {
            const double s = std::clamp(src[2 * i + c] * v[c], -full, full);
            unsigned char *at = out + (int64_t(i) * channels + c) * 4;
            if constexpr (Floats)
                putFloat(at, s);
            else
                putInt(at, static_cast<int32_t>(std::lrint(s)));
        }
        meter.frame(i, MeterPost ? v : fullPair);
        e.fadeVolLpf.proc_1stIir();
    }
}

}  // namespace

int gCAudioThreadCoreAudioFunc::writeProgramme(int type, int frames, const int *offsets, double **const *blocks,
                                               const int *blockIndices, unsigned char **outputs,
                                               unsigned char **dsdBlocks, tBufferSwitchParams *rec) {
    if (!rec || rec->outputChannels < 1 || frames < 1 || !outputs) return 0;
    // What the GUI set (patch, monitor volume, mixer record): the buffer's
    // snapshot, handed over in the record; a caller without one gets the
    // newest for this chunk.
    std::optional<tEngineParamsHold> own;
    const tEngineParams &params = rec->params ? *rec->params : *own.emplace();
    const int channels = rec->outputChannels;
    const int first = std::max(0, rec->firstOutputChannel);
    bool anyColumn = false;
    for (int j = first; j < first + channels && j < kOutputPatchSize; ++j)
        anyColumn = anyColumn || params.outputPatch[j] >= 0;
    if (!anyColumn) return 0;

    // The output's layout, decided when the stream started.
    const tLayoutOf &layout = layoutOf(type);
    const tLayout l = tLayout(layout.programme);
    if (l == kLayoutNone) return 0;
    if (!fits(frames)) {
        rtDiag_raise(*mEngine, kRtDiagWorkBufferMissing, frames);
        return -1;
    }
    double **masters = rec->masterBuffer ? rec->masterBuffer : mEngine->masterBuf;
    if (!masters[0] || frames > mEngine->masterBufFrames) return -1;

    engineApplyOutputRequests(*mEngine);
    audioThread_takeFadeRequests(*mEngine);
    tAudioMixingParams p{frames, offsets, blocks, blockIndices, masters, false, &params};
    unsigned char *out = outputs[0];
    if (!out) return 0;
    out += outputBytes(l, rec->outputOffset, channels);
    if (l == kLayoutPcm) return writePcmProgramme(params, layout, p, out, rec);
    return writeDsdProgramme(params, l, p, out, dsdBlocks, rec);
}

int gCAudioThreadCoreAudioFunc::writePcmProgramme(const tEngineParams &params, const tLayoutOf &layout,
                                                  tAudioMixingParams &p, unsigned char *out, tBufferSwitchParams *rec) {
    const int frames = p.frames;
    const int channels = rec->outputChannels;
    const int first = std::max(0, rec->firstOutputChannel);
    const double full = layout.full;
    const bool meterPost = mEngine->meteringPoint.load(kRelaxed) == kMeteringPostFader;
    const double monitor[2] = {params.masterVol[0], params.masterVol[1]};
    audioThread_ackPcmFades(*mEngine);
    for (int j = first; j < first + channels && j < kOutputPatchSize; ++j) {
        const int route = params.outputPatch[j];
        const double *src = nullptr;
        int busyTrack = -1;
        if (route == kOutputPatchMaster) {
            p.decimatedAnalysis = false;
            if (audioThreadMixing(*mEngine, &p) < 0) return -1;
            src = p.masters[0];
        } else if (route >= 0 && route < kMaxTracks) {
            // The track's block straight to the column; a track without a
            // job (or whose failed job takes its ring away) is silence.
            mEngine->mixBusy[route].store(true, std::memory_order_seq_cst);
            busyTrack = route;
            double **table = p.blocks ? p.blocks[route] : nullptr;
            const bool idle = !table || table == mEngine->dummyPlayTable ||
                              mEngine->ringWithdrawn[route].load(std::memory_order_seq_cst);
            double *block = idle ? nullptr : table[p.blockIndices ? p.blockIndices[route] : 0];
            if (block) {
                src = block + 2 * int64_t(p.offsets ? p.offsets[route] : 0);
            } else {
                std::memset(mWorkBuf, 0, size_t(frames) * 16);
                src = mWorkBuf;
            }
        } else {
            continue;
        }
        processFFT_MasterTrack(*mEngine, params, false, src, frames);
        tMasterPcmMeter meter(*mEngine, params, src, frames, full);
        double v[2] = {0.0, 0.0};
        if (layout.floats && meterPost)
            putPcmColumn<true, true>(*mEngine, out, channels, src, frames, full, monitor, meter, v);
        else if (layout.floats)
            putPcmColumn<true, false>(*mEngine, out, channels, src, frames, full, monitor, meter, v);
        else if (meterPost)
            putPcmColumn<false, true>(*mEngine, out, channels, src, frames, full, monitor, meter, v);
        else
            putPcmColumn<false, false>(*mEngine, out, channels, src, frames, full, monitor, meter, v);
        mEngine->totalVol[0].store(v[0], kRelaxed);
        mEngine->totalVol[1].store(v[1], kRelaxed);
        meter.finish(layout.floats);
        if (busyTrack >= 0) mEngine->mixBusy[busyTrack].store(false, std::memory_order_release);
    }
    return 0;
}

int gCAudioThreadCoreAudioFunc::writeDsdProgramme(const tEngineParams &params, int layout, tAudioMixingParams &p,
                                                  unsigned char *out, unsigned char **dsdBlocks,
                                                  tBufferSwitchParams *rec) {
    const int frames = p.frames;
    double *master = p.masters[0];
    const bool meterPost = mEngine->meteringPoint.load(kRelaxed) == kMeteringPostFader;
    const double m[2] = {meterPost ? mEngine->totalVol[0].load(kRelaxed) : 1.0,
                         meterPost ? mEngine->totalVol[1].load(kRelaxed) : 1.0};
    const bool oscillator = oscillatorOn();
    const int offset = p.offsets ? std::max(0, p.offsets[0]) : 0;
    const int index = p.blockIndices ? p.blockIndices[0] : rec->blockIndex;
    if (oscillator) {
        // The captured test signal as it is, into the master buffer (the
        // ring block stays as captured, for the recorder).
        double **table = p.blocks ? p.blocks[0] : nullptr;
        const double *block = table && table != mEngine->dummyPlayTable ? table[index] : nullptr;
        if (block)
            std::memcpy(master, block + 2 * int64_t(offset), size_t(frames) * 16);
        else
            std::memset(master, 0, size_t(frames) * 16);
    } else {
        p.decimatedAnalysis = true;
        if (audioThreadMixing(*mEngine, &p) < 0) return -1;
    }
    // The metering signal is the master x m. At m = 1 that is the master
    // itself before its volume: it is metered from there, and no copy is
    // written.
    const bool meterMaster = m[0] == 1.0 && m[1] == 1.0;
    if (meterMaster) processFFT_MasterTrack(*mEngine, params, true, master, frames);
    audioThread_dsdMasterVolume(*mEngine, params, master, meterMaster ? nullptr : mWorkBuf, frames, m);

    // Track 0's source bytes, unless its failed job is taking them away.
    mEngine->mixBusy[0].store(true, std::memory_order_seq_cst);
    const uint8_t *src[2] = {nullptr, nullptr};
    if (dsdBlocks && index >= 0 && index < kRingBlocks && !mEngine->ringWithdrawn[0].load(std::memory_order_seq_cst) &&
        dsdBlocks[2 * index] && dsdBlocks[2 * index + 1]) {
        src[0] = dsdBlocks[2 * index] + offset / 8;
        src[1] = dsdBlocks[2 * index + 1] + offset / 8;
    }
    uint8_t *const dsd[2] = {mDsdBuf[0], mDsdBuf[1]};
    const tDsdChunkPlan *plan = rec->dsdPlan;
    if (oscillator) {
        copyCapturedTone(src, frames);
    } else if (plan && plan->kind == tDsdChunkPlan::kBits) {
        // A change-over rendered ahead: its bits as they are.
        for (int c = 0; c < 2; ++c) std::memcpy(dsd[c], plan->bits[c], size_t(frames + 7) / 8);
    } else if (plan && plan->kind == tDsdChunkPlan::kRamp) {
        // The programme fading in or out on the modulator's input, frame by
        // frame, with no pattern and no splice: the change-over around it
        // is rendered.
        const double base = plan->step < 0.0 ? 1.0 : 0.0;
        for (int i = 0; i < frames; ++i) {
            const double g = std::clamp(base + (plan->gain + i) * plan->step, 0.0, 1.0);
            master[2 * i] *= g;
            master[2 * i + 1] *= g;
        }
        const double none[2] = {0.0, 0.0};
        mEngine->dsm5th.dsm5th(dsd, master, static_cast<uint32_t>(frames), offset % 8, none);
    } else {
        const int trackCount = params.haveMix ? params.mix.trackCount : 0;
        fadeAudio(*mEngine, params, dsd, master, src, mEngine->mutePatBuffer, frames, offset % 8, trackCount);
    }
    mEngine->mixBusy[0].store(false, std::memory_order_release);
    if (gAudioThread_isMonoSource(*mEngine, 0)) std::memcpy(dsd[1], dsd[0], size_t(frames) / 8);
    if (!meterMaster) processFFT_MasterTrack(*mEngine, params, true, mWorkBuf, frames);
    if (frames % 16) rtDiag_raise(*mEngine, kRtDiagOddDsdChunk, frames);

    const uint8_t *const packed[2] = {dsd[0], dsd[1]};
    packDsd(tLayout(layout), out, rec->outputChannels, packed, frames / 16, &mDopMarkerFloat, &mDopMarker24);
    return 0;
}

// The tone's bytes as the capture modulated them, through the first DSD
// blocks of the ring, into the DSD buffers.
void gCAudioThreadCoreAudioFunc::copyCapturedTone(const uint8_t *const src[2], int frames) {
    const size_t bytes = (size_t(frames) + 7) / 8;
    for (int c = 0; c < 2; ++c) {
        unsigned char *ring = c == 0 ? mEngine->dsdRecBuffer0[0][0] : mEngine->dsdRecBuffer1[0][0];
        if (src[c] && ring) {
            std::memcpy(ring, src[c], bytes);
            std::memcpy(mDsdBuf[c], ring, bytes);
        } else if (src[c]) {
            std::memcpy(mDsdBuf[c], src[c], bytes);
        } else {
            std::memset(mDsdBuf[c], kDsdIdleByte, bytes);
        }
    }
}

bool gCAudioThreadCoreAudioFunc::writesDsdTail(int type) {
    const tLayout l = tLayout(layoutOf(type).programme);
    return l == kLayoutDopFloat || l == kLayoutDop24 || l == kLayoutNativeFloat;
}

int gCAudioThreadCoreAudioFunc::writeDsdTail(int type, const uint8_t *const *lead, int leadBits, int room,
                                             unsigned char **outputs, tBufferSwitchParams *rec) {
    mTailBits = mTailFrom = 0;
    if (!rec || rec->outputChannels < 1 || !outputs || !outputs[0] || !writesDsdTail(type)) return 0;
    if (leadBits < 0 || leadBits % 8 || leadBits >= 32) return 0;
    // The splice's copy runs two bytes and the delay's place in its byte
    // behind the source (three whole bytes at a place of 0): the material's
    // last bit comes out that many bits after the lead's end.
    const int32_t delay = mEngine->delayConvFir.load(kRelaxed);
    if (delay < 0) return 0;
    const int lag = delay % 8 ? 16 + delay % 8 : 24;
    const int bits = (leadBits + lag + 15) / 16 * 16;
    if (bits > kDsdTailMaxBits || !fits(bits) || mEngine->dsm5th.mSpliceCur[0] != 1 ||
        mEngine->dsm5th.mSpliceCur[1] != 1 || mEngine->dsm5th.mSpliceReq[0] != 1 || mEngine->dsm5th.mSpliceReq[1] != 1)
        return 0;
    // The lead's bytes, then the mute pattern, which the delay turns into
    // the idle byte; the splice's history holds the bytes before the lead.
    uint8_t source[2][kDsdTailMaxBits / 8];
    std::memset(source, gMutePatTable[delay & 7], sizeof source);
    for (int c = 0; c < 2; ++c)
        if (lead && lead[c] && leadBits > 0) std::memcpy(source[c], lead[c], size_t(leadBits / 8));
    const uint8_t *const src[2] = {source[0], source[1]};
    uint8_t *const dsd[2] = {mDsdBuf[0], mDsdBuf[1]};
    for (int c = 0; c < 2; ++c) mEngine->dsm5th.compareDsm(dsd, src, bits, c, delay, true);
    if (gAudioThread_isMonoSource(*mEngine, 0)) std::memcpy(dsd[1], dsd[0], size_t(bits / 8));
    for (int c = 0; c < 2; ++c) std::memcpy(mTail[c], dsd[c], size_t(bits / 8));
    mTailBits = bits;
    const int now = std::clamp(room, 0, bits) / 16 * 16;
    const tLayout l = tLayout(layoutOf(type).programme);
    const int channels = rec->outputChannels;
    const uint8_t *const packed[2] = {mTail[0], mTail[1]};
    if (now > 0)
        packDsd(l, outputs[0] + outputBytes(l, rec->outputOffset, channels), channels, packed, now / 16,
                &mDopMarkerFloat, &mDopMarker24);
    mTailFrom = now;
    return bits - now;
}

void gCAudioThreadCoreAudioFunc::writeDsdTailRest(int type, int frames, unsigned char **outputs,
                                                 tBufferSwitchParams *rec) {
    const int bits = std::min(mTailBits - mTailFrom, frames / 16 * 16);
    if (bits > 0 && rec && rec->outputChannels >= 1 && outputs && outputs[0] && writesDsdTail(type)) {
        const tLayout l = tLayout(layoutOf(type).programme);
        const int channels = rec->outputChannels;
        const uint8_t *const packed[2] = {mTail[0] + mTailFrom / 8, mTail[1] + mTailFrom / 8};
        packDsd(l, outputs[0] + outputBytes(l, rec->outputOffset, channels), channels, packed, bits / 16,
                &mDopMarkerFloat, &mDopMarker24);
    }
    mTailBits = mTailFrom = 0;
}

bool gCAudioThreadCoreAudioFunc::dsdScratch(int frames, uint8_t *out[2]) {
    const bool ok = fits(frames) && mDsdBuf[0] && mDsdBuf[1];
    out[0] = ok ? mDsdBuf[0] : nullptr;
    out[1] = ok ? mDsdBuf[1] : nullptr;
    return ok;
}

void gCAudioThreadCoreAudioFunc::writeDsdBits(int type, int frames, const uint8_t *const *bits,
                                              unsigned char **outputs, tBufferSwitchParams *rec) {
    if (!rec || rec->outputChannels < 1 || !outputs || !outputs[0] || !bits || !bits[0] || !bits[1] || frames < 16)
        return;
    const tLayout l = tLayout(layoutOf(type).programme);
    if (l != kLayoutDopFloat && l != kLayoutDop24 && l != kLayoutNativeFloat) return;
    if (frames % 16) rtDiag_raise(*mEngine, kRtDiagOddDsdChunk, frames);
    const bool mono = gAudioThread_isMonoSource(*mEngine, 0);
    const uint8_t *const packed[2] = {bits[0], mono ? bits[0] : bits[1]};
    const int channels = rec->outputChannels;
    packDsd(l, outputs[0] + outputBytes(l, rec->outputOffset, channels), channels, packed, frames / 16,
            &mDopMarkerFloat, &mDopMarker24);
}

void gCAudioThreadCoreAudioFunc::convertAudioDriverToWorkBuffer(int type, int frames, double *work,
                                                                const unsigned char *in, const unsigned char *,
                                                                tBufferSwitchParams *rec) {
    if (!rec || rec->inputChannels < 1 || !work || !in || frames < 1) return;
    mCaptureOffset = rec->captureWriteOffsets ? std::max(0, rec->captureWriteOffsets[0].load(kRelaxed)) : 0;
    const int channels = rec->inputChannels;
    const int left = rec->firstInputChannel >= 0 && rec->firstInputChannel < channels ? rec->firstInputChannel : 0;
    const int right = left + 1 < channels ? left + 1 : left;  // mono: the one channel twice
    const int64_t start = std::max(0, rec->capturedFrames);   // frames of this input already captured
    double *dst = work + 2 * int64_t(mCaptureOffset);
    int input = layoutOf(type).input;
    if (input == kInputFloat && channels == 255) input = kInputZero;

    switch (input) {
    case kInputInt16:
        for (int i = 0; i < frames; ++i) {
            const unsigned char *f = in + (start + i) * channels * 2;
            for (int c = 0; c < 2; ++c) {
                const unsigned char *p = f + (c == 0 ? left : right) * 2;
                const int16_t v = int16_t(uint16_t(p[0] | p[1] << 8));
                dst[2 * i + c] = double(v) * 65536.0 * kWriterInt32Scale;
            }
        }
        break;
    case kInputInt24:
        for (int i = 0; i < frames; ++i) {
            const unsigned char *f = in + (start + i) * channels * 3;
            for (int c = 0; c < 2; ++c) {
                const unsigned char *p = f + (c == 0 ? left : right) * 3;
                const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
                dst[2 * i + c] = double(v) * kWriterInt32Scale;
            }
        }
        break;
    case kInputZero: std::memset(dst, 0, size_t(frames) * 16); break;
    case kInputFloat:
        for (int i = 0; i < frames; ++i) {
            const unsigned char *f = in + (start + i) * channels * 4;
            for (int c = 0; c < 2; ++c) {
                float v;
                std::memcpy(&v, f + (c == 0 ? left : right) * 4, 4);
                dst[2 * i + c] = v;
            }
        }
        break;
    case kInputDopFloat: {
        // DoP words in float containers: 16 DSD bits each, in bits 23..8.
        const int64_t firstWord = start / 16;
        for (int k = 0; k < frames / 16; ++k) {
            const unsigned char *f = in + (firstWord + k) * channels * 4;
            for (int c = 0; c < 2; ++c) {
                float v;
                std::memcpy(&v, f + (c == 0 ? left : right) * 4, 4);
                const int32_t w = saturateInt32(std::trunc(double(v) * 2147483648.0));
                for (int j = 0; j < 16; ++j)
                    dst[2 * (16 * k + j) + c] = (w >> (23 - j)) & 1 ? kWriterDsdWorkScale : -kWriterDsdWorkScale;
            }
        }
        break;
    }
    default: break;
    }
}

void gCAudioThreadCoreAudioFunc::SineWaveToWorkBuffer(int type, int frames, double *work, unsigned char *dsdLeft,
                                                      unsigned char *dsdRight, tBufferSwitchParams *rec) {
    if (!work || frames < 1) return;
    mTestIsDsd = layoutOf(type).dsdTest;
    mCaptureOffset = rec && rec->captureWriteOffsets ? std::max(0, rec->captureWriteOffsets[0].load(kRelaxed)) : 0;
    // The tone lands where the input would, at the capture offset; its DSD
    // bytes only into buffers that hold them.
    const bool fits = frames <= mEngine->dsdRecBufferBits;
    gSineWaveToWorkBuffer(*mEngine, mTestIsDsd, frames, work + 2 * int64_t(mCaptureOffset), fits ? dsdLeft : nullptr,
                          fits ? dsdRight : nullptr);
}
