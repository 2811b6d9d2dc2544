#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audiofile/tagrecord.h"
#include "support/tagrecord.h"

TEST(TagRecord, InitKeepsTotalsPictureAndStart) {
    wchar16 title[kTagTextUnits] = {'T', 0}, artist[kTagTextUnits] = {'A', 0}, album[kTagTextUnits] = {'B', 0},
            genre[kTagTextUnits] = {'G', 0}, picture[kTagTextUnits] = {'P', 0}, comment[kTagCommentUnits] = {'C', 0};
    tID3tagInfo tag{};
    tag.title = title;
    tag.artist = artist;
    tag.album = album;
    tag.genre = genre;
    tag.picturePath = picture;
    tag.comment = comment;
    tag.trackNo = 3;
    tag.totalTracks = 12;
    tag.year = 2024;
    tag.month = 5;
    tag.day = 6;
    tag.hour = 7;
    tag.minute = 8;
    tag.second = 9;
    tag.frame = 10;
    tag.hasPicture = 1;
    tag.startSample = 123456789;

    gInitTagInfo(&tag);
    EXPECT_EQ(title[0], 0);
    EXPECT_EQ(artist[0], 0);
    EXPECT_EQ(album[0], 0);
    EXPECT_EQ(genre[0], 0);
    EXPECT_EQ(comment[0], 0);
    EXPECT_EQ(picture[0], 'P');
    EXPECT_EQ(tag.title, title);
    EXPECT_EQ(tag.trackNo, 0);
    EXPECT_EQ(tag.totalTracks, 12);
    EXPECT_EQ(tag.year, -1);
    EXPECT_EQ(tag.month, 0);
    EXPECT_EQ(tag.day, 0);
    EXPECT_EQ(tag.hour, -1);
    EXPECT_EQ(tag.minute, -1);
    EXPECT_EQ(tag.second, -1);
    EXPECT_EQ(tag.frame, -1);
    EXPECT_EQ(tag.hasPicture, 0);
    EXPECT_EQ(tag.startSample, 123456789u);
}

// A copy is what a job reads long after its owner handed it over: nothing of
// it may lead back into the original's buffers, and the start time comes
// along (a job writes it as the file's start).
TEST(TagCopy, OwnsEveryTextAndKeepsTheNumbers) {
    auto original = std::make_unique<sxtest::TagRecord>();
    sxtest::TagRecord::set(original->title, "Title");
    sxtest::TagRecord::set(original->artist, "Artist");
    sxtest::TagRecord::set(original->album, "Album");
    sxtest::TagRecord::set(original->genre, "Genre");
    sxtest::TagRecord::set(original->picture, "/tmp/picture");
    sxtest::TagRecord::set(original->comment, "Comment");
    original->info.trackNo = 4;
    original->info.totalTracks = 9;
    original->info.year = 2024;
    original->info.frame = 12;
    original->info.hasPicture = 1;
    original->info.startSample = 987654321;

    cTagCopy copy;
    copy.assign(original->info);
    const cTagCopy constructed(copy);
    cTagCopy assigned;
    assigned = constructed;
    // The owner reuses its record, then lets it go.
    sxtest::TagRecord::set(original->title, "Other");
    gInitTagInfo(&original->info);
    original.reset();

    const cTagCopy *copies[] = {&copy, &constructed, &assigned};
    for (const cTagCopy *c : copies) {
        const tID3tagInfo &t = c->info();
        EXPECT_EQ(sxtest::s16(t.title), u"Title");
        EXPECT_EQ(sxtest::s16(t.artist), u"Artist");
        EXPECT_EQ(sxtest::s16(t.album), u"Album");
        EXPECT_EQ(sxtest::s16(t.genre), u"Genre");
        EXPECT_EQ(sxtest::s16(t.picturePath), u"/tmp/picture");
        EXPECT_EQ(sxtest::s16(t.comment), u"Comment");
        EXPECT_EQ(t.trackNo, 4);
        EXPECT_EQ(t.totalTracks, 9);
        EXPECT_EQ(t.year, 2024);
        EXPECT_EQ(t.frame, 12);
        EXPECT_EQ(t.hasPicture, 1);
        EXPECT_EQ(t.startSample, 987654321u);
    }
    EXPECT_NE(constructed.info().title, copy.info().title) << "a copy of a copy has its own texts";
    EXPECT_NE(assigned.info().title, constructed.info().title);
}

// Texts are read up to their creator's capacity, never past it; a record
// without a text gives an empty one.
TEST(TagCopy, ReadsNoTextPastItsCapacity) {
    // No terminator anywhere: a reader that looked for one would run off.
    std::vector<wchar16> title(kTagTextUnits, 'x'), comment(kTagCommentUnits, 'y');
    tID3tagInfo tag{};
    tag.title = title.data();
    tag.comment = comment.data();
    cTagCopy copy;
    copy.assign(tag);
    EXPECT_EQ(sxtest::s16(copy.info().title), std::u16string(kTagTextUnits - 1, u'x'));
    EXPECT_EQ(sxtest::s16(copy.info().comment), std::u16string(kTagCommentUnits - 1, u'y'));
    ASSERT_NE(copy.info().artist, nullptr);
    EXPECT_EQ(copy.info().artist[0], 0);
    ASSERT_NE(copy.info().picturePath, nullptr);
    EXPECT_EQ(copy.info().picturePath[0], 0);
}
