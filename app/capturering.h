// The capture ring: the blocks the engine writes monitored and recorded
// input into, sized for the device's buffer. The blocks themselves are the
// core's (app/sonvexcore.h); this sizes them, makes them the first time input
// is monitored or recorded, and hands them to the engine. GUI thread only.
#pragma once

class SonvexCore;

class CaptureRing {
public:
    explicit CaptureRing(SonvexCore &core) : mCore(core) {}

    // Sizes row `row` of the capture ring for frames per device buffer.
    void setInMonitor_RecBuffer(int row, int frames);
    // The capture ring's blocks, made the first time input is monitored or
    // recorded and handed to the engine; false when they could not be had.
    bool makeCaptureRing();
    // The device buffer's frames last sized for.
    int deviceBufferFrames() const { return mDeviceBufferFrames; }

private:
    SonvexCore &mCore;
    int mDeviceBufferFrames = 0;
};
