/*
 * Resets tag records and makes deep copies of them. A cTagCopy keeps the numbers in mInfo and the
 * texts in six vectors, and whatever changes the vectors ends with relink(), which points mInfo's
 * text pointers at the copy's own buffers. Each vector holds at least a terminator, so those
 * pointers are never null.
 */
#include "audiofile/tagrecord.h"

void gInitTagInfo(tID3tagInfo *tag) {
    if (!tag) return;
    wchar16 *texts[] = {tag->title, tag->artist, tag->album, tag->comment, tag->genre};
    for (wchar16 *t : texts)
        if (t) t[0] = 0;
    tag->trackNo = 0;
    tag->year = -1;
    tag->month = 0;
    tag->day = 0;
    // Zero is a valid hour, minute, second and frame, so these need -1 for "not set"; month and
    // day start at 1.
    tag->hour = -1;
    tag->minute = -1;
    tag->second = -1;
    tag->frame = -1;
    tag->hasPicture = 0;
}

namespace {

// The bound is tested before src[i], so 256 units without a terminator give 255 plus the added
// zero. src must not point into *dst, which is cleared first.
void copyText(std::vector<wchar16> *dst, const wchar16 *src, int capacity) {
    dst->clear();
    if (src) {
        for (int i = 0; i < capacity - 1 && src[i] != 0; ++i) dst->push_back(src[i]);
    }
    dst->push_back(0);
}

}  // namespace

cTagCopy::cTagCopy() : mInfo() {
    mInfo.year = -1;
    mInfo.hour = -1;
    mInfo.minute = -1;
    mInfo.second = -1;
    mInfo.frame = -1;
    for (auto *v : {&mTitle, &mArtist, &mAlbum, &mComment, &mGenre, &mPicture}) v->assign(1, 0);
    relink();
}

cTagCopy::cTagCopy(const cTagCopy &other)
    : mInfo(other.mInfo),
      mTitle(other.mTitle),
      mArtist(other.mArtist),
      mAlbum(other.mAlbum),
      mComment(other.mComment),
      mGenre(other.mGenre),
      mPicture(other.mPicture) {
    relink();
}

cTagCopy &cTagCopy::operator=(const cTagCopy &other) {
    if (this != &other) {
        // Brings in other's text pointers too; they are wrong for this object until relink() runs.
        mInfo = other.mInfo;
        mTitle = other.mTitle;
        mArtist = other.mArtist;
        mAlbum = other.mAlbum;
        mComment = other.mComment;
        mGenre = other.mGenre;
        mPicture = other.mPicture;
        relink();
    }
    return *this;
}

void cTagCopy::assign(const tID3tagInfo &tag) {
    mInfo = tag;
    copyText(&mTitle, tag.title, kTagTextUnits);
    copyText(&mArtist, tag.artist, kTagTextUnits);
    copyText(&mAlbum, tag.album, kTagTextUnits);
    copyText(&mComment, tag.comment, kTagCommentUnits);
    copyText(&mGenre, tag.genre, kTagTextUnits);
    copyText(&mPicture, tag.picturePath, kTagTextUnits);
    relink();
}

void cTagCopy::relink() {
    mInfo.title = mTitle.data();
    mInfo.artist = mArtist.data();
    mInfo.album = mAlbum.data();
    mInfo.comment = mComment.data();
    mInfo.genre = mGenre.data();
    mInfo.picturePath = mPicture.data();
}
