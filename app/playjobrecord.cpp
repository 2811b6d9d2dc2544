// The job record of playback and mix-down (app/playjobrecord.h).
#include "app/playjobrecord.h"

#include <cstring>
#include <limits>

#include "app/jobrecord.h"
#include "app/overviewcontroller.h"
#include "audiofile/audiohelpers.h"
#include "editing/dialogedit.h"
#include "engine/enginesettings.h"
#include "widgets/trackgraphic.h"

PlayJobRecord::PlayJobRecord(SonvexCore &core, tMaterial &material, OverviewController &overview,
                             const tTransportCursor &cursor, trackGraphic *trackView)
    : mCore(core), mMaterial(material), mOverview(overview), mCursor(cursor), mTrackView(trackView) {}

int PlayJobRecord::getAudioParam(tMorphexParam *param, QString path, int track) {
    // Every caller passes a slot it owns; one outside the arrays is refused
    // as undescribable rather than written past them.
    if (!param || track < 0 || track >= kMaterialTrackSlots) return kJobRecordNoLibrary;

    param->srcPath = path.toStdU16String();
    const int32_t rate = engineSettings().playRate();
    jobRecord_setFeedFormat(param, rate, uint32_t(getFreqIndexFromFsValue(rate)));

    std::memset(mMaterial.markBuffer, 0, sizeof mMaterial.markBuffer);
    mLibFileInfo.marks = mMaterial.markBuffer;
    trackGraphic *view = mTrackView;
    if (track == 0) {
        // No marks are drawn while the file is read.
        view->mMarkCount = 0;
        view->mMaterialLength = std::numeric_limits<int64_t>::max();
    }

    if (!mCore.getAudioFileInformation) return kJobRecordNoLibrary;
    const int result = mCore.getAudioFileInformation(reinterpret_cast<const wchar16 *>(path.utf16()), &mLibFileInfo);
    if (result < 0) return result;

    // Described into a copy first: a description that cannot be used leaves
    // the slot's previous information whole.
    tAudioFileInfo info = mMaterial.tracks[track].fileInfo;
    const int described = jobRecord_fileInfo(mLibFileInfo, &info);
    if (described < 0) return described;
    mMaterial.tracks[track].fileInfo = info;

    param->srcChannels = info.channels;
    mMaterial.mixParam.ch[track].channels = int32_t(info.channels);
    mOverview.arrays().length[track] = int64_t(info.totalSamples);

    if (track == 0) {
        mMaterial.markCount = int(mLibFileInfo.markCount);
        view->mMarkCount = int32_t(mLibFileInfo.markCount);
        view->mMaterialLength = int64_t(info.totalSamples);
        view->mShortMaterial = jobRecord_isShortFile(info.seconds);
    }
    view->mChannels[track] = int32_t(info.channels);

    tJobRecordFeed feed;
    feed.track = track;
    feed.cursorSample = mCursor.sample;
    feed.delayMs = mMaterial.mixParam.ch[track].delayMs;
    feed.peq = mMaterial.tracks[track].peq;
    const DialogEdit *edit = mEdit.built();
    feed.dither = edit ? uint32_t(edit->mDitherMode) : 0u;
    jobRecord_fillFeed(param, info, feed);
    return result;
}
