#include "app/transportlogic.h"

#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>

bool transport_isNormalEnd(int code) { return code >= 0 || code == -30 || code == -254 || code == -255; }

const char *transport_failureText(int code) {
    switch (code) {
    case -4:
    case -5:
    case -11:
    case -12:
    case -15:
    case -19:
    case -22:
    case -36:
    case -122: return QT_TRANSLATE_NOOP("MainWindow", "Insufficient memory.");
    case -38:
        return QT_TRANSLATE_NOOP("MainWindow",
                                 "Write file failed.\nIt seems that no disk space left.\nPlease free up disk space.");
    case -7:
    case -8:
    case -9:
    case -33:
    case -34:
    case -35: return QT_TRANSLATE_NOOP("MainWindow", "Unsupported audio file.");
    case -16:
    case -17:
    case -18:
    case -20:
    case -21:
    case -23:
    case -24:
    case -25:
    case -27:
    case -32: return QT_TRANSLATE_NOOP("MainWindow", "Convert format failed.");
    case -28:
    case -29: return QT_TRANSLATE_NOOP("MainWindow", "Write file failed.");
    case -3:
    case -26: return QT_TRANSLATE_NOOP("MainWindow", "Export failed.");
    case -13:
    case -14: return QT_TRANSLATE_NOOP("MainWindow", "Read file failed.");
    case -10: return QT_TRANSLATE_NOOP("MainWindow", "Create file failid.");
    case -2: return QT_TRANSLATE_NOOP("MainWindow", "File not opened.");
    case -1: return QT_TRANSLATE_NOOP("MainWindow", "Open file failed.");
    default: return QT_TRANSLATE_NOOP("MainWindow", "Unexpected failure.");
    }
}

tTimeInfo transport_timeInfo(int64_t cursor, int rate) {
    tTimeInfo t;
    if (rate <= 0 || cursor < 0) return t;
    t.minutes = uint8_t(cursor / (int64_t(rate) * 60));
    t.seconds = uint8_t((cursor / rate) % 60);
    t.hundredths = uint8_t((cursor * 100 / rate) % 100);
    return t;
}

uint64_t transport_trackEnd(const tAudioFileInfo &info, double delayMs) {
    const double end = double(info.totalSamples) + double(info.sampleRate) * delayMs / 1000.0;
    return end <= 0.0 ? 0 : uint64_t(end);
}

tTransportMaterial transport_material(const tAudioFileInfo *info, const tMixParam &mix, int tracks) {
    tTransportMaterial m;
    tracks = std::clamp(tracks, 0, int(kMaxTracks));
    for (int t = 0; t < tracks; ++t) {
        const uint64_t end = transport_trackEnd(info[t], mix.ch[t].delayMs);
        if (end > m.length) {
            m.length = end;
            m.longestTrack = t;
        }
    }
    return m;
}

bool transport_zeroPlayTooSoon(uint32_t tick, uint32_t lastTick) {
    return uint32_t((tick - lastTick) * uint32_t(kTransportTickMs)) < uint32_t(kTransportZeroPlayDebounceMs);
}

int transport_ringLength(int bufferFrames, int playFs) {
    if (playFs <= 0) return 1;
    const float ticks = float(bufferFrames) * 1000.0f / (float(playFs) * float(kTransportTickMs)) + 1.0f;
    return std::clamp(int(ticks), 1, 66);
}

namespace {

int typedField(const QString &text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

// A fraction of the view carries a few rounding errors of 2^-53 of the
// material (the division that made it; a difference and a sum when a point
// moves the other along), and its product with the length one more. The
// slack is some hundred times that, and under 1/16 frame for any material
// shorter than 2^40 frames (more than twelve hours at the highest DSD rate):
// a dragged point goes to the next frame only from that close below it,
// closer than any pointer can place it.
constexpr double kFrameSlack = 0x1p-44;

}  // namespace

tTypedClock transport_typedClock(const QString &text) {
    const QStringList fields = text.split(QLatin1Char(':'));
    const int n = int(fields.size());
    tTypedClock c;
    c.seconds = n >= 1 ? typedField(fields[n - 1]) : 0;
    c.minutes = n >= 2 ? typedField(fields[n - 2]) : 0;
    c.hours = n >= 3 ? typedField(fields[n - 3]) : 0;
    return c;
}

int64_t transport_typedTimeFrame(const QString &text, int unitsPerSecond, int rate) {
    if (rate <= 0 || unitsPerSecond <= 0) return 0;
    const int dot = int(text.indexOf(QLatin1Char('.')));
    const tTypedClock clock = transport_typedClock(dot < 0 ? text : text.left(dot));
    int64_t units = 0;
    if (dot >= 0) {
        const QString after = text.mid(dot + 1).section(QLatin1Char('.'), 0, 0);
        if (!after.isEmpty()) {
            // Scaled before it is divided: "29" / 100 × 100 is 28.999... in
            // binary, which truncated would lose a unit; 29 × 100 / 100 is
            // exact, as is every fraction the counter can hold.
            const double scaled = after.toDouble() * unitsPerSecond / std::pow(10.0, double(after.size()));
            if (std::fabs(scaled) < 0x1p62) units = static_cast<int64_t>(scaled);
        }
    }
    const __int128 seconds = __int128(clock.hours) * 3600 + __int128(clock.minutes) * 60 + clock.seconds;
    // Frames times units: the nearest frame, a tie going to the earlier.
    const __int128 n = (seconds * unitsPerSecond + units) * rate;
    if (n <= 0) return 0;
    const __int128 frame = (2 * n + unitsPerSecond - 1) / (2 * __int128(unitsPerSecond));
    return frame > std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::max() : int64_t(frame);
}

int64_t transport_frameAt(double fraction, uint64_t length) {
    const double L = static_cast<double>(length);
    const double x = fraction * L;
    const double nearest = std::round(x);
    if (std::fabs(x - nearest) <= L * kFrameSlack) return static_cast<int64_t>(nearest);
    return static_cast<int64_t>(x);
}
