/*
 * Makes and frees the chunk buffers of the device back-end, looks up a type's sample size and
 * steps the output pointer past the frames written.
 */
#include "engine/coreaudiofunc.h"

#include <cstring>

#include "audiofile/audiohelpers.h"

gCAudioThreadCoreAudioFunc::gCAudioThreadCoreAudioFunc(tEngine &e) : CAudioThreadFunc(e) { makeInitialBuffers(); }

gCAudioThreadCoreAudioFunc::gCAudioThreadCoreAudioFunc() { makeInitialBuffers(); }

void gCAudioThreadCoreAudioFunc::makeInitialBuffers() {
    mDsdBuf[0] = static_cast<uint8_t *>(_aligned_malloc(kDsdBufInitialBytes, 16));
    mDsdBuf[1] = static_cast<uint8_t *>(_aligned_malloc(kDsdBufInitialBytes, 16));
    mWorkBuf = static_cast<double *>(_aligned_malloc(uint64_t(kDsdBufInitialBytes) * 16, 16));
    // Capacity stays 0 here unless all three buffers exist, and fits then refuses every chunk
    // size.
    if (mDsdBuf[0] && mDsdBuf[1] && mWorkBuf) {
        std::memset(mDsdBuf[0], 0, kDsdBufInitialBytes);
        std::memset(mDsdBuf[1], 0, kDsdBufInitialBytes);
        mDsdBufCapacity = kDsdBufInitialBytes;
    }
}

gCAudioThreadCoreAudioFunc::~gCAudioThreadCoreAudioFunc() {
    _aligned_free(mDsdBuf[0]);
    _aligned_free(mDsdBuf[1]);
    _aligned_free(mWorkBuf);
}

int gCAudioThreadCoreAudioFunc::getBitLength(int type) {
    const tLayoutOf &l = layoutOf(type);
    // Kept for getDopMarkSize, so call this for the type first.
    mDopMarkSize = l.markBytes;
    return l.bits;
}

void gCAudioThreadCoreAudioFunc::incPlayBufferAddress(unsigned char **outputs, int frames, int bits, int channels,
                                                      int mark) {
    if (!outputs || !outputs[0]) return;
    // 512 stereo DSD frames with mark 2 give 128 + 128 = 256 bytes; the int64_t casts widen the
    // products before they can overflow int.
    const int64_t n = int64_t(frames) * bits * channels / 8 + int64_t(mark) * frames * channels / 16;
    outputs[0] += n;
}
