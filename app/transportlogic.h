// The arithmetic of the transport, of the end of a playback job and of the
// 45 ms timer: what a result code means, the start position handed with a
// job, the length of the material, the zero-play debounce and the length of the display delay rings;
// and the frame that a typed time or a point of the track view stands for.
//
// Pure functions; the main window calls them on the GUI thread.
#pragma once

#include <QString>
#include <QVector>

#include <cstdint>

#include "engine/engine.h"

// Transport commands as the main window records the last one
// (TransportController::transportCommand).
enum tTransportCommand : int {
    kTransportNone = 36,   // before the first play start
    kTransportStop = 7,    // after a stop or the end of playback
    kTransportPlay = 8,    // after a play start
    kTransportBounce = 84  // after a mix-down (the library's kMorphexCmdBounceFeed)
};

// The timer's period; the device watchdog's reload in ms.
constexpr int kTransportTickMs = 45;
constexpr int kTransportWatchdogMs = 20000;
// Presses of zero play closer together than this are ignored.
constexpr int kTransportZeroPlayDebounceMs = 300;

// A job's result that ends playback normally: 0 and above, and the
// engine's three stop codes -30, -254 and -255.
bool transport_isNormalEnd(int code);
// The failure text of any other code (untranslated source text).
const char *transport_failureText(int code);

// The start position of a job: minutes (one byte), seconds and hundredths
// of `cursor` samples at `rate` Hz, in integer arithmetic. A rate of 0
// gives zeroes.
tTimeInfo transport_timeInfo(int64_t cursor, int rate);

// The end of track t's material in first-track samples: its length plus its
// start delay, in double precision, truncated.
uint64_t transport_trackEnd(const tAudioFileInfo &info, double delayMs);
// The greatest end over the first `tracks` tracks and the first track that
// reaches it (only a strictly greater end replaces an earlier one). 0 and
// track 0 without tracks.
struct tTransportMaterial {
    uint64_t length = 0;
    int longestTrack = 0;
};
tTransportMaterial transport_material(const tAudioFileInfo *info, const tMixParam &mix, int tracks);

// True when a zero play at tick `tick` comes too soon after the one accepted
// at `lastTick` (the span counted as unsigned 32-bit, so a wrapped counter
// still compares).
bool transport_zeroPlayTooSoon(uint32_t tick, uint32_t lastTick);

// Ticks by which the counter and the meters follow the engine: the ticks one
// device buffer of `bufferFrames` lasts at `playFs`, plus one, at most 66,
// at least 1.
int transport_ringLength(int bufferFrames, int playFs);

// Hours, minutes and seconds of the ":"-separated part of a position typed
// into the counter: the last three fields count, two fields are minutes and
// seconds, one is seconds; a field that is not an integer counts 0.
struct tTypedClock {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
};
tTypedClock transport_typedClock(const QString &text);

// The frame at `rate` Hz that a time typed into the counter in time mode
// means: the clock before the first "." (transport_typedClock), and after it
// a fraction of a second read to the counter's resolution, `unitsPerSecond`
// (100, 1000 or 10000) units, further digits dropped. The time means its
// nearest frame, of two equally near the earlier: at a rate that is a whole
// number of frames per unit, the exact frame. 0 for a negative time or a
// rate of 0 or less; a time beyond the 64-bit range gives its largest value.
int64_t transport_typedTimeFrame(const QString &text, int unitsPerSecond, int rate);

// The frame at `fraction` (0..1) of a material `length` frames long, as the
// export region and a click take their frames from the track view: the
// product, truncated, except that a product within rounding error of a whole
// frame is that frame. The view keeps its points as fractions, and a frame p
// put there (a typed time, the cursor) is p / length; times the length that
// can come out just under p, which truncated would be the frame before, and
// on a DSD source, whose range is cut at whole bytes, a byte less.
int64_t transport_frameAt(double fraction, uint64_t length);
