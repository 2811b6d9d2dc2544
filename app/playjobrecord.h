// The job record of playback and mix-down: describes a track's file through
// the conversion library (the slot's file information, the first track's
// marks and length in the track view) and fills the feed record a track's
// audio thread converts from (app/jobrecord.h holds the arithmetic).
//
// GUI thread only. It reads the play rate (the engine's settings), the
// cursor and the dither mode and writes the material's track records and the
// view's mark and length fields; it calls no other controller.
#pragma once

#include <QString>

#include "app/lazywindow.h"
#include "app/material.h"
#include "app/sonvexcore.h"
#include "app/transportcursor.h"
#include "engine/engine.h"
#include "morphex/morphexrecords.h"

class DialogEdit;
class OverviewController;
class trackGraphic;

class PlayJobRecord {
public:
    PlayJobRecord(SonvexCore &core, tMaterial &material, OverviewController &overview, const tTransportCursor &cursor,
                  trackGraphic *trackView);
    PlayJobRecord(const PlayJobRecord &) = delete;
    PlayJobRecord &operator=(const PlayJobRecord &) = delete;

    // The export window, whose dither mode a feed takes; none until the
    // window is made.
    void setEditWindow(const tWindowRef<DialogEdit> &edit) { mEdit = edit; }

    // Describes the file at path as track slot track (the slot's file
    // information, the first track's marks and length in the track view)
    // and fills param for a playback feed of that track. 0, the library's
    // negative code, or kJobRecordNoLibrary when the library is not bound.
    int getAudioParam(tMorphexParam *param, QString path, int track);

    // The record a play start or mix-down refills for each track.
    tMorphexParam &playJob() { return mPlayJob; }

private:
    SonvexCore &mCore;
    tMaterial &mMaterial;
    OverviewController &mOverview;
    const tTransportCursor &mCursor;
    trackGraphic *mTrackView;
    tWindowRef<DialogEdit> mEdit;

    tAudioFileInfoAFile mLibFileInfo{};  // the library's record of the file last described
    tMorphexParam mPlayJob;              // refilled for each track of a play start or mix-down
};
