// The capture ring (app/capturering.h).
#include "app/capturering.h"

#include <algorithm>
#include <cstdio>

#include "app/sonvexcore.h"
#include "base/alignedalloc.h"
#include "engine/engine.h"

void CaptureRing::setInMonitor_RecBuffer(int row, int frames) {
    mDeviceBufferFrames = frames;
    if (row < 0 || row >= kCoreCaptureRows) return;
    int capacity = mCore.mCaptureBlockFrames;
    if (row == 0 && !mCore.captureRowMade()) {
        // Nothing monitored or recorded yet: the blocks are made when
        // something is, at the largest buffer met by then.
        capacity = std::max(capacity, frames);
        mCore.mCaptureBlockFrames = capacity;
        gAudioThread_setMonitorBufferSize(capacity);
        std::printf("rec buffer size = %d ¥¥\n", capacity);
        std::printf("asio buffer size = %d ¥¥\n", mDeviceBufferFrames);
        return;
    }
    if (capacity < frames) {
        // Every new block first; when one cannot be had the old blocks and
        // the old capacity stay, which the engine can go on using.
        const uint64_t byteBlock = (uint64_t(frames) + 7) / 8 * 8;
        double *stereo[kCoreCaptureBlocks] = {};
        uint8_t *bytes[2][kCoreCaptureBlocks] = {};
        bool ok = true;
        for (int slot = 0; slot < kCoreCaptureBlocks && ok; ++slot) {
            stereo[slot] = static_cast<double *>(_aligned_malloc(uint64_t(frames) * 16, 16));
            bytes[0][slot] = static_cast<uint8_t *>(_aligned_malloc(byteBlock, 8));
            bytes[1][slot] = static_cast<uint8_t *>(_aligned_malloc(byteBlock, 8));
            ok = stereo[slot] && bytes[0][slot] && bytes[1][slot];
        }
        if (!ok) {
            for (int slot = 0; slot < kCoreCaptureBlocks; ++slot) {
                _aligned_free(stereo[slot]);
                _aligned_free(bytes[0][slot]);
                _aligned_free(bytes[1][slot]);
            }
        } else {
            // The stream may be reading the old blocks right now: they are
            // kept until it next stops (changeFs) or the window goes.
            for (int slot = 0; slot < kCoreCaptureBlocks; ++slot) {
                void *old[3] = {mCore.mCaptureStereo[row][slot], mCore.mCaptureBytes[0][row][slot],
                                mCore.mCaptureBytes[1][row][slot]};
                for (void *block : old) {
                    if (block) mCore.mRetiredCaptureBlocks.emplace_back(block, &_aligned_free);
                }
                mCore.mCaptureStereo[row][slot] = stereo[slot];
                mCore.mCaptureBytes[0][row][slot] = bytes[0][slot];
                mCore.mCaptureBytes[1][row][slot] = bytes[1][slot];
            }
            capacity = frames;
        }
    }
    for (int slot = 0; slot < kCoreCaptureBlocks; ++slot)
        gAudioThread_setMonitorBuffer(row, slot, mCore.mCaptureStereo[row][slot], mCore.mCaptureBytes[0][row][slot],
                                      mCore.mCaptureBytes[1][row][slot]);
    gAudioThread_setMonitorBufferSize(capacity);
    mCore.mCaptureBlockFrames = capacity;
    std::printf("rec buffer size = %d ¥¥\n", capacity);
    std::printf("asio buffer size = %d ¥¥\n", mDeviceBufferFrames);
}

bool CaptureRing::makeCaptureRing() {
    if (mCore.captureRowMade()) return true;
    if (!mCore.makeCaptureRow(std::max<int>(mCore.mCaptureBlockFrames, kCoreCaptureBlockFrames))) return false;
    // The engine is handed the new blocks as a device boot hands them.
    setInMonitor_RecBuffer(0, mDeviceBufferFrames);
    return true;
}
