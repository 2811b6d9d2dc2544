// The tag record: title, artist and the other texts and numbers of a file's
// tag as the handlers read and write them, and as it crosses into the
// conversion library. Stateless; any thread may call gInitTagInfo on its own
// record, or copy a record that no other thread is writing.
#pragma once

#include <cstdint>
#include <vector>

#include "base/wstring.h"

// Capacities (in 16-bit units, terminator included) of the text buffers that
// the creators of a tag record allocate.
enum : int {
    kTagTextUnits = 256,     // title, artist, album, genre, picture path
    kTagCommentUnits = 512,  // comment
};

// The tag record. It does not own its texts: whoever creates a record also
// creates its six buffers (see the capacities above) and keeps them for the
// record's life; writers copy at most capacity - 1 units and terminate.
struct tID3tagInfo {
    int32_t trackNo;      // 0 when not set
    int32_t totalTracks;  // left alone by gInitTagInfo
    wchar16 *title;
    wchar16 *artist;
    wchar16 *album;
    int32_t year;    // -1 when not set
    int32_t month;   // 1..12, 0 when not set
    int32_t day;     // 1..31, 0 when not set
    int32_t hour;    // -1 when not set
    int32_t minute;  // -1 when not set
    wchar16 *comment;
    wchar16 *genre;
    wchar16 *picturePath;  // file holding the album art as a whole PNG/JPEG
    uint8_t hasPicture;    // 1 when the picture file holds the album art
    int32_t second;        // -1 when not set
    int32_t frame;         // frame of the start timecode, -1 when not set
    uint64_t startSample;  // start timecode as a sample position
};

// Resets a tag record to "nothing set"; total tracks, the picture path and
// the start sample stay, and the text buffers are kept (emptied).
void gInitTagInfo(tID3tagInfo *tag);

// A self-contained copy of a tag record, for whoever reads a tag later or on
// another thread than the record's owner: a format module's registration,
// a conversion job. info()'s text pointers point into the copy and stay
// valid while it lives and is not changed.
class cTagCopy {
public:
    cTagCopy();
    cTagCopy(const cTagCopy &other);
    cTagCopy &operator=(const cTagCopy &other);

    // Copies the numbers (the start sample too) and the six texts of tag
    // (null texts become empty). Each text is read up to its terminator but
    // never beyond the capacity its creator allocates (kTagTextUnits,
    // kTagCommentUnits for the comment), so at most capacity - 1 units are
    // kept.
    void assign(const tID3tagInfo &tag);
    const tID3tagInfo &info() const { return mInfo; }

private:
    void relink();

    tID3tagInfo mInfo;
    std::vector<wchar16> mTitle, mArtist, mAlbum, mComment, mGenre, mPicture;
};
