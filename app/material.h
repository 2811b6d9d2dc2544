// What is loaded, as the records the main window's controllers share: the
// track records, the mixer record, the master equaliser, the first file's
// marks, the tag record and the envelope of single-track playback. The
// engine, the mixer window and the track view are handed pointers into
// these records, so they sit in one place whose addresses never change; the
// window owns the one instance and hands each controller a reference.
//
// Records only: what a controller does with them is the controller's. GUI
// thread only.
#pragma once

#include <array>
#include <cstdint>

#include "app/trackrecord.h"
#include "audiofile/tagrecord.h"
#include "dsp/dspvolume.h"
#include "engine/engine.h"
#include "morphex/morphexrecords.h"

class DialogPeq;
struct tPEQ;

enum : int {
    kMaterialTrackSlots = 32,
    kMaterialMarkBufferBytes = 2400,
};

struct tMaterial {
    std::array<tTrack, kMaterialTrackSlots> tracks;
    // Tracks that have an audio thread (slot 0's is made at start-up).
    int threadCount = 0;
    // The gains, routing and delays of every track and the master; the
    // mixer window and the engine read and write it.
    tMixParam mixParam{};
    // The master's equaliser record, and its window once it has been made
    // (null until then).
    tPEQ *masterPeq = nullptr;
    DialogPeq *masterPeqDialog = nullptr;
    // The in-out range: what EXPORT exports and where playback ends, in
    // samples of the first track's file. The export window keeps it here
    // once it is made.
    tWaveEditParam exportRegion{};
    // The first track's file: its marks as the library listed them, and its
    // tag.
    tAudioFileMarkAFile markBuffer[kMaterialMarkBufferBytes / sizeof(tAudioFileMarkAFile)] = {};
    int markCount = 0;
    tID3tagInfo id3tagInfo{};
    // Single-track playback fades and gains by this envelope (the in-out
    // range of the track view).
    tDspVolItem singleVolItems[kTrackEnvelopeItems] = {};

    // Every track's file description, in slot order.
    std::array<tAudioFileInfo, kMaterialTrackSlots> trackInfos() const {
        std::array<tAudioFileInfo, kMaterialTrackSlots> infos;
        for (int i = 0; i < kMaterialTrackSlots; ++i) infos[size_t(i)] = tracks[size_t(i)].fileInfo;
        return infos;
    }
};
