/*
 * Maps a fader level to its kept value and label, and judges DSD purity from its arguments alone.
 */
#include "app/monitorvolume.h"

tMonitorVolume monitorVolume_fromLevel(int dB) {
    tMonitorVolume v;
    if (!monitor_audible(dB)) {
        v.db = kMonitorVolumeSilent;
        v.label = QStringLiteral("-inf");
    } else {
        v.db = dB;
        v.label = QString::number(dB);
    }
    v.label += QStringLiteral(" dB");
    return v;
}

bool monitorVolume_dsdPure(const tPEQ *master, double volumeDb, int playFs, int fileRate, int trackCount) {
    bool eqInPath = false;
    if (master && master->allOn && *master->allOn) {
        for (int b = 0; b < kEqBands; ++b) eqInPath = eqInPath || master->band[b].mBandOn;
    }
    // The volume test is exact, so 0.5 dB already fails; a track count of 0 passes like 1.
    return !eqInPath && volumeDb == 0.0 && playFs == fileRate && trackCount < 2;
}
