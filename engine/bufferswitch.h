// The real-time buffer switch: called once for every device buffer on the
// device's thread. It keeps the buffer bookkeeping, carries out a stop with
// its fade and time-out, opens the play gate once enough of the longest
// track waits, then takes exactly one of four branches (input monitor, test
// oscillator, playing, stopped) and finally ends playback when the longest
// track's material is through. Every write into a device buffer goes
// through the back-end's operations (engine/audiothreadfunc.h).
//
// Frames: PCM buffers count frames; DSD buffers (DoP and native) count DSD
// bits per channel, 16 to a 32-bit container frame. A buffer is played in
// chunks that never cross a track's ring block; chunks longer than 32 frames
// are multiples of 32, so that DSD bytes and DoP words stay whole.
//
// At DSD rates a playback leaves and reaches the idle pattern through the
// change-overs track 0's producer renders ahead (engine/dsdhandover.h): the
// playing branch then plays their bits where they are due, and a stop or
// the end of the material is over once the last of them has reached the
// idle pattern.
//
// Threads: the device callbacks call bufferSwitchCoreAudioQueue. One
// thread works on the engine: a separate input device's callback only hands
// its buffer over to the output's (engine/devicestream.h). Nothing on this
// path waits, locks, allocates, prints or traces; what other threads ask
// for (parameter snapshots, oscillator changes, grown buffers) waits in the
// engine's stream ring until a buffer's start takes it. A device buffer
// larger than the stream reserved goes out silent and asks the GUI thread
// (engine/rtdiag.h) to grow the buffers; what the path has to report goes
// the same way. The getters run on the GUI thread.
#pragma once

#include <cstdint>

#include "dsp/dspvolume.h"
#include "engine/engine.h"
#include "engine/audiothreadfunc.h"

struct tEngine;

enum : int {
    kCoreAudioMaxBuffers = 32,  // buffers per direction of one I/O cycle
};

// The buffer layout of one I/O cycle, built by the device layer's callback
// on its stack and handed over with every buffer.
struct tCoreAudioParams {
    int32_t outChannels = 0;  // output channels of the device
    int32_t outBuffers = 0;   // output buffers in the cycle
    int32_t outBufChannels[kCoreAudioMaxBuffers] = {};
    int32_t outBufFrames[kCoreAudioMaxBuffers] = {};
    int32_t outChannelOffset = 0;  // first output channel of the buffer handed over
    int32_t inChannels = 0;        // input channels of the device
    int32_t inBuffers = 0;
    int32_t inBufChannels[kCoreAudioMaxBuffers] = {};
    int32_t inBufFrames[kCoreAudioMaxBuffers] = {};
    int32_t inChannelOffset = 0;
    int32_t inFrames = 0;  // input frames handed over with this buffer; 0 = none
};

// The device callbacks' entry. e: the engine the stream was handed as its
// client. rate: ignored (the engine's own rate word is the one that counts;
// the device passes its own). type: the output's type code
// (audiothreadfunc.h). frames: output frames (DSD: bits per channel). out:
// the interleaved output buffer, or null; in: the interleaved input, or null,
// with inChannels channels and params->inFrames frames. outChannels: the
// output buffer's channels. recType: the input's type code. Both buffers are
// the device's single interleaved buffer of their direction, so every entry
// of the lists handed to bufferSwitchCommon names it.
void bufferSwitchCoreAudioQueue(tEngine &e, unsigned int rate, int type, int frames, unsigned char *out,
                                unsigned char *in, int inChannels, tCoreAudioParams *params, int outChannels,
                                unsigned int recType);

// One device buffer of engine `e` through back-end `backEnd` (bound to `e`;
// the engine's stream's own for the device callbacks). It first carries out
// the requests waiting for the engine's stream and takes its newest
// parameter snapshot, which it hands down to every step of the buffer
// (tBufferSwitchParams::params). outputs and inputs are lists
// of kSwitchListEntries pointers. The record's input channels, output
// channels, first channels and input frames are the caller's; the rest is
// filled here.
void bufferSwitchCommon(tEngine &e, CAudioThreadFunc *backEnd, int unused, int type, int frames,
                        unsigned char **outputs, unsigned char **inputs, tBufferSwitchParams *rec, int recType);

// Grows every buffer the real-time path needs for device buffers of up to
// `frames` frames (DSD: bits per channel) at the engine's current rate, or
// at a DSD rate when `dsd` (the master, test-signal, DSD mute, mixing and
// the Core Audio writers' buffers), on the caller's thread, never the
// device's. The device layer sets up a DSD stream before a play job sets
// the engine's rate: it says so, or the mute pattern would not hold the
// stream's buffers (at DSD512 twice the main window's), which would play
// nothing until the timer's drain had grown it. The device layer
// calls it before it starts a stream, so that the stream's buffers allocate
// and first touch nothing; a device that then delivers larger buffers gets
// silence for them until the GUI thread's timer has grown the buffers
// (rtDiag_drain). While the engine's stream runs, the grown buffers are
// handed over through its ring and swapped in at the next buffer's start
// (the replaced ones come back to be freed); nobody waits.
void bufferSwitchReserve(int frames, bool dsd = false);

// Decides the engine's stream's writers' layouts of the three type codes
// (two outputs and an input) before the stream starts.
void bufferSwitchPrepareLayouts(int outType, int outType2, int inType);

// The frames of the next chunk of a buffer that a lone track's ring gives
// the writers at once (each one call of the DSD modulator): `remaining` at
// most, to the ring's next block end (`offset` frames into a block of
// `blockFrames`) where the buffer's `framesToPlay` frames, counted from
// there, pass it. The hand-over repeats a fade of the device's in the same
// calls: the modulator's last byte of a call is quantised apart.
int64_t bufferSwitch_chunkFrames(int64_t offset, int64_t blockFrames, int64_t framesToPlay, int64_t remaining);

// Automation level at output sample x from the first kRtVolItems items, and
// its segment (-1 before the first item). Exposed for the tests.
double bufferSwitch_automationLevel(const tDspVolItem *items, double x, int *segment);

// Input channels of the running device, and the ring blocks of the running
// job.
int gAutioThread_getInputChannels();
int getNumBufBlks();
